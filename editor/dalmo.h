// The editor's one shared header: records, parameter indices, key codes,
// directions, and every global and operation that one module offers another.
// Modules reach the host only through platform/platform.h.
#ifndef DALMO_H
#define DALMO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <csignal>

#define TRUE 1
#define FALSE 0

// ---------------------------------------------------------------- buffer
// Widths are wider than the original 16 bits on purpose: a line made long
// by joins, or a file of more than 32767 lines, must not wrap.
typedef struct line LINE;
struct line {
    LINE *prev;     // null only for the top sentinel
    LINE *next;     // null only for the end sentinel
    char *s;        // NUL-terminated text, owned by the record
    int size;       // bytes allocated for s
    uint32_t num;   // ordering key, compared unsigned
};

typedef struct lptr LPTR;
struct lptr {
    LINE *linep;
    int index;      // 0 .. strlen(linep->s); the length itself is the terminator
};

#define ENDSENTINEL_NUM 4294967295u

extern LPTR *Filemem, *Filetop, *Fileend, *Curschar, *Topchar, *Botchar, *Insstart;

// alloc.cpp
char *alloc(size_t size);
char *textalloc(size_t size);       // line texts and records: restricted, within the budget
void textfree(void *p, size_t size);    // what textalloc gave, and the size asked
void textbudget(void);              // restricted: the budget from now on
size_t textroom(void);              // what textalloc may still give (SIZE_MAX: no bound)
int textgrow(char **buf, size_t *cap);  // a line's work buffer doubled, within that room
char *strsave(const char *s);
LINE *newline(int nchars);
char *mkstr(int c);
int canincrease(int n, int len = -1);  // len: strlen of the cursor line, when known
int posalloc(void);                 // the seven position records, at start-up
void filealloc(void);
void freeall(void);
int bufempty(void);
int buf1line(void);
int lineempty(void);
int endofline(const LPTR *p);
long cntllines(const LPTR *pbegin, const LPTR *pend);
void renum(void);

// ptrfunc.cpp
int inc(LPTR *lp);
int dec(LPTR *lp);
int gchar(const LPTR *lp);          // 0..255 (never negative), 0 on the terminator
void pchar(LPTR *lp, int c);
void pswap(LPTR *a, LPTR *b);
int lt(const LPTR *a, const LPTR *b);
int equal(const LPTR *a, const LPTR *b);
int ltoreq(const LPTR *a, const LPTR *b);

// linefunc.cpp
LPTR *nextline(const LPTR *curr);
LPTR *prevline(const LPTR *curr);
LPTR *coladvance(const LPTR *p, int col);
LPTR *nextchar(LPTR *curr);
LPTR *prevchar(LPTR *curr);

// mark.cpp
int setmark(int c);
void setpcmark(void);
LPTR *getmark(int c);               // none for a mark whose line left the buffer
void clrall(void);
void clrmark(const LINE *line);

// ---------------------------------------------------------------- start-up
// main.cpp
extern int Rows, Columns, Res;
extern char *Filename;
extern char **files;
extern int numfiles, curfile;
extern int interactive;
void usage(void);
int stuffin(const char *s);         // whole or not at all (FALSE); null empties the queue
int stuffnum(long n);
int vgetc(void);                    // 0..255
int anyinput(void);
void novice(void);

// enveval.cpp: environment references and mode lines
int EnvEval(char *s, int len);
void do_mlines(void);
void chk_mline(const char *s);

// version.cpp
extern const char *Version;

// param.cpp
struct param {
    const char *fullname;
    const char *shortname;
    int value;
    int flags;
};
#define PARAM_BOOL 1
#define PARAM_NUM 2
#define PARAM_CHANGED 4

enum {
    PI_TABSTOP, PI_SCROLL, PI_REPORT, PI_LINES, PI_VBELL, PI_SHOWMATCH,
    PI_WRAPSCAN, PI_ERRORBELLS, PI_SHOWMODE, PI_BACKUP, PI_RETURN, PI_LIST,
    PI_IGNORECASE, PI_AUTOINDENT, PI_NUMBER, PI_MODELINES, PI_TILDEOP,
    PI_TERSE, PI_TAGSTACK, PI_COLOR
};
extern param params[];
#define P(n) (params[n].value)
void doset(char *arg);
void showparms(int all);

// ---------------------------------------------------------------- terminal
// Key codes that inchar returns for special keys; 0x80 (help) and 0x81
// (undo) have commands but no key produces them.
#define KEY_HELP 0x80
#define KEY_UNDO 0x81
#define KEY_INSERT 0x82
#define KEY_UP 0x84
#define KEY_DOWN 0x85
#define KEY_LEFT 0x86
#define KEY_RIGHT 0x87
#define KEY_ALTFILE 0x88

#define ESC 0x1B
#define CTRL(c) ((c) & 0x1F)

enum hostval_e { hIBMPC = 0, hTIPRO = 1 };

// hostio.cpp (shared by both builds)
extern volatile sig_atomic_t got_int;
extern hostval_e host_type;
extern int crt_int;
extern signed char bgn_page, bgn_mode, bgn_color;
extern unsigned char quitting_now;
int inchar(void);
int textchar(void);                 // a character of text (r, f, t, m, '): a special key gives ESC
#define KEY_EXT 0x100               // rawkey: an extended key, with its scan code
int rawkey(void);                   // one key, extended keys not yet mapped
const char *keytext(int scan);      // the command text an extended key queues, or null
int typeahead(void);                // queued text, or keys already typed and not yet read
int poll_int(void);                 // got_int, raised first by a Ctrl-C typed meanwhile
void beep(void);
void pause_(void);            // "pause": the name is taken by the C library here
void sig(int);
void windinit(void);
[[noreturn]] void windexit(int status);
int setrows(int r);
void set_mode(int mode);
int getswitch(void);
void setswitch(int c);
struct PFILE;
PFILE *fopenb(const char *name, const char *mode);
char *fixname(const char *name);
void doshell(const char *cmd);

// hostio_ansi.cpp / hostio_bios.cpp: the output half, one per build
void outchar(int c);
void outstr(const char *s);
void flushbuf(void);
void windgoto(int r, int c);
void t_ed(void);
void t_el(void);
void t_il(int row, int n);
void t_dl(int row, int n);
void t_sc(void);
void t_rc(void);
void t_ci(void);
void t_cv(void);
void setcolor(int color);
void set_25(void);
void set_43(void);
void out_setup(void);               // last step of windinit (raw output in the ANSI build)
void out_restore(void);             // windexit, just before the program ends
void out_lend(void);                // a command is about to write to the terminal itself
int t_where(int *row, int *col);    // the terminal's cursor, when the output knows where it is
int out_glyphs(void);               // bytes 128..255 reach the screen as their glyphs, one cell each
int t_cleared(void);                // nothing has been shown since the last t_ed
// What each operation costs on this build's own wire (bytes of the ANSI
// stream, service calls of the adapter), for the refresh's planner.
// NOCOST: the byte does not move the cursor here.
constexpr long NOCOST = -1;
long tc_goto(int r, int c);         // windgoto
long tc_cell(int c);                // one display character
long tc_el(void);
long tc_ed(void);
long tc_rows(int n);                // t_il or t_dl of n rows
long tc_cr(void);                   // a carriage return, as a move
long tc_lf(void);                   // a line feed from column 0, as a move (never on the bottom row)
long tc_up(int n);                  // the relative moves below
long tc_down(int n);
long tc_right(int n);
long tc_left(int n);
// A character written after the last column of a row goes to the first
// cell of the next: what reaching that cell costs then (0), or NOCOST where
// the output does not wrap there.  Terminals wrap at once or at the next
// character, so only a character or an address may follow the last column.
long tc_wrap(void);
void tc_measure(void);              // before a refresh: look again at what tc_wrap depends on
void t_up(int n);                   // the cursor n rows up, down, columns right, left
void t_down(int n);
void t_right(int n);
void t_left(int n);
// How far t_il and t_dl move rows: within the text window; down to the
// status row, blanks coming in; or down to the terminal's last row, which
// may lie below ours, so that what an insertion pushes off our last row
// comes back with a deletion.
enum { ROWS_TEXT, ROWS_SCREEN, ROWS_TERMINAL };
int t_row_reach(void);
extern const char *const banner_text;   // start-up banner of this build
extern const char *const novice_text;   // first-screen prompt of this build
extern const char *const prog_name;     // this build's program name, for the usage text
// hostio_bios.cpp: the terminal operations of dalmo-bios behind the t_ names
void bios_t_ed(void);
void bios_t_el(void);
void bios_t_il(int row, int n);
void bios_t_dl(int row, int n);
void bios_t_sc(void);
void bios_t_rc(void);
void bios_t_ci(void);
void bios_t_cv(void);

// ---------------------------------------------------------------- screen
struct charinfo {
    signed char ch_size;
    const char *ch_str;             // null: shown as itself
};
extern const charinfo chars[256];   // hexchars.cpp; 128..255 have a form of our own
const charinfo &charform(int c);    // what the terminal shows: 128..255 as glyphs where it can

// screen.cpp
extern char *Nextscreen, *Realscreen;
extern int Cursrow, Curscol, Cursvcol, Curswant;
extern int set_want_col;
// The one door for the screen's size: Rows, Columns and both images change
// together.  Until the images are first made (start-up) Rows and Columns
// hold the size asked for; from then on only screen_size sets them.
int screen_size(int rows, int cols);    // 0, or -1 with everything as it was
void updatescreen(void);
void updateline(void);
void screenclear(void);
void prt_line(const char *s);
char *mkline(long n);
int plines(const LPTR *p);
// The cursor line's layout, kept across typed characters (insertchar):
void layout_forget(void);           // any key but a typed character: the line may change
void layout_freed(const void *p);   // a line or text block freed (line_free, line_settext)
int layout_take(void);              // before a character goes in: the line's length
void layout_keep(void);             // nothing went in
void layout_typed(void);            // it went in before the cursor, which stepped past it
void cursupdate(void);
void screen_wait(void);             // before a wait for a key: the terminal shows the screen
// What the other modules tell the refresh, and may ask it:
void screen_draw_at_waits(void);    // the edit loop runs: refreshes go out when it waits
void screen_wait_in_text(void);     // a turn of the loop: its wait shows the cursor in the text
void screen_glance(const LPTR *p);  // at the coming wait the cursor visits p a moment (showmatch)
void screen_lend(void);             // another's text goes on the terminal until screenclear
void status_show(const char *cells, int n); // the status row shows these cells; the cursor belongs after them
void status_flush(void);            // that row sent now
void status_hold(int on);           // messages go out at the next wait, not at once
void screen_busy(void);             // an operation polls for an interrupt: when it runs long, the row goes out
void status_cursor(void);           // sent, and the cursor put after it now
void screen_raw(void);              // text of another's goes out from there (a listing, a command's output)
void screen_leave(void);            // the last message out, the cursor to the status row's start (the end)
void status_goto(int clr);          // the cursor to the status row (erased with clr), for text of one's own
void status_unseen(void);           // what the status row shows is not known (host colour codes)
int screen_owed(void);              // the text window is owed to the terminal
int screen_lent(void);
int screen_waits_in_text(void);
// screenplan.cpp: the encoder and planner of the screen module
// A cell of Realscreen whose content is not known (a display cell never
// holds it: no line holds a NUL).
constexpr unsigned char UNSEEN = 0;
void enc_window(int then_r, int then_c);    // the screen from Realscreen to Nextscreen, the cheapest way,
                                            // then the cursor to then_r, then_c (row -1: left alone)
void enc_rows(int lo, int hi, int then_r, int then_c);  // those rows, cell by cell, then the cursor
void enc_cursor(int r, int c);      // the cursor there, the cheapest way
void enc_reset(void);               // its part of screen_reset
#ifdef DALMO_FUZZ
void screen_redrawn(char *img);     // the image a full redraw would show now
#endif
void s_ins(int row, int nlines);
void s_del(int row, int nlines);

// ---------------------------------------------------------------- editing
#define FORWARD 4
#define BACKWARD 5

#define NORMAL 0
#define INSERT 2
#define REPLACE 3

#define INSBUFF_SIZE 1024
#define REDOBUFF_SIZE 1024

// edit.cpp
extern int State;
extern long Prenum;
extern char Insbuff[INSBUFF_SIZE];
extern char *Insptr;
extern char Redobuff[REDOBUFF_SIZE];
extern int did_ai;
[[noreturn]] void edit(void);
void edit_init(void);               // what edit does once on entry
void edit_turn(void);               // one turn of the loop: refresh, read a key, run it
void edit_key(int c);               // the key's share of a turn: count, normal or insert
void startinsert(const char *initstr, int startln);
void insertchar(int c);
int redo_lost(void);                // the last insert was too long for "." to repeat
[[noreturn]] void getout(void);
int oneright(void);
int oneleft(void);
void beginline(int flag);
int oneup(long n);
int onedown(long n);
int downlines(long n);                // as onedown, the window left where it is
void scrollup(long nlines);
void scrolldown(long nlines);

// normal.cpp ("operator" is a C++ keyword, hence the trailing underscore)
// The pending operator (doshift takes OP_LSHIFT or OP_RSHIFT), and the
// kind of the last motion in mtype.
enum { OP_NONE, OP_DELETE, OP_YANK, OP_CHANGE, OP_LSHIFT, OP_RSHIFT, OP_FILTER, OP_TILDE };
enum { MT_CHAR, MT_LINE };
extern int operator_;
extern LPTR startop;
extern int mtype, mincl;
void normal(int c);

// misccmds.cpp
extern int Changed;
void opencmd(int dir, int can_ai);
void fileinfo(void);
LPTR *gotoline(long n);
int inschar(int c, int len = -1);   // FALSE: no room, nothing inserted; len as canincrease
int delchar(int fixpos);
void delline(long nlines, int can_update);
// The one door for a line leaving the buffer, whoever takes it out:
void line_leaves(LINE *lp, LINE *to);   // off its marks; positions on it go to `to`
void line_free(LINE *lp);               // undo's frame, the layout memo, text and record
void line_settext(LINE *lp, char *s, int size);    // a new text block; the old one freed

// ops.cpp
void dodelete(int c1, int c2, long num);
int doyank(void);
void dochange(int c1, int c2, long num);
void doshift(int op, int c1, int c2, long num);
void dotilde(int c1, int c2, long num);
void dofilter(int c1, int c2, long num);
void doput(int dir);
int dojoin(int join_cmd);

// undo.cpp
void u_save(LINE *l, LINE *u);
void u_saveline(void);
void u_undo(void);
void u_clear(void);
void u_lundo(void);
void u_lcheck(void);
void u_linefreed(const LINE *lp);   // a line goes (line_free): no frame or U copy of it stays

// ---------------------------------------------------------------- command line
// cmdline.cpp
char *getcmdln(int firstc);
void docmdln(const char *cmdline);
void get_range(char **cp, LPTR *lower, LPTR *upper);
LPTR *get_line(char **cp);
int doecmd(const char *arg, int force);
void doxit(void);
void badcmd(void);
void gotocmd(int clr, int firstc);
void msg(const char *s);
void hostmsg(const char *s);        // an editor text with the host's colour codes
// How the host's colour codes in those texts reach the terminal.
enum { HC_HOST, HC_ANSI, HC_NONE };
void set_hint_colours(int how);
void emsg(const char *s);
void smsg(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void wait_return(void);

// fileio.cpp
int readfile(const char *fname, const LPTR *fromp, int nochangename);
int readfilter(const char *fname, const LPTR *fromp);  // TRUE: read whole, lines of any length
int readcut(void);                  // the last read stopped before the end of its file
int readnote(void);                 // its report must stay in sight: cut short, refused, or bytes left out
int readrefused(void);              // the last read refused what stood at the name (its message shows)
int writeit(const char *fname, const LPTR *start, const LPTR *end);
void filemess(const char *s);

// tagcmd.cpp
void dotag(const char *tag, int force);
void dountag(int suffix);
int tagkeys(const char *cmd, char *out, int outlen);  // search field -> keys

// help.cpp
extern int lastscreen;              // page shown first by the next help
extern int helprow;                 // row the next text line goes to
int help(void);
void longline(const char *s);
void hparm(int n);
int helpkey(int n);                 // next page, or -1 when leaving

// ---------------------------------------------------------------- searching
#define NSUBEXP 10
struct regexp {
    const char *startp[NSUBEXP];
    const char *endp[NSUBEXP];
    char regstart;
    char reganch;
    const char *regmust;
    int regmlen;
    unsigned char *program;         // points just behind the record, same block
};

// regexp.cpp
extern int reg_ic;
extern const char *reg_errmsg;      // text of the latest regerror
regexp *regcomp(const char *exp);
int regexec(regexp *prog, const char *string, int at_bol);
// What a caller needs of a match: whether there is one (startp and endp
// not set), where it lies (entry 0 only), or its groups too (regexec).
enum { RM_ANY, RM_SPAN, RM_GROUPS };
int regscan(regexp *prog, const char *string, int at_bol, int want);
int cstrncmp(const char *s1, const char *s2, int n);
const char *cstrchr(const char *s, int c);
void regerror(const char *s);

// regsub.cpp: FALSE (and dest left terminated) when the result would not fit
int regsub(regexp *prog, const char *source, char *dest, int destlen);

// search.cpp
extern int begword;
int dosearch(int dir, const char *str);
int repsearch(int flag);
LPTR *ssearch(int dir, const char *str);
LPTR *fwdsearch(const char *str);
LPTR *bcksearch(const char *str);
char *mapstring(const char *s);
void dosub(LPTR *lp, LPTR *up, char *cmd);
void doglob(LPTR *lp, LPTR *up, char *cmd);

// sentence.cpp
int searchc(int c, int dir, int type);
int crepsearch(int flag);
LPTR *showmatch(void);
int isident(int c);                 // a letter, a digit or '_'
int cls(int c);
LPTR *fwd_word(const LPTR *p, int type);
LPTR *bck_word(const LPTR *p, int type);
LPTR *end_word(const LPTR *p, int type, int in_change);
int inclass(int c);
int blankline(const LPTR *line);
LPTR *skiptotext(const LPTR *lp, int dir);
int findsent(int dir);
int findpara(int dir);
int findfunc(int dir);

// ---------------------------------------------------------------- reset
// Tests start from the state a fresh process is in before main runs:
// dalmo_reset (main.cpp) calls every module's reset, and each puts its own
// globals and statics back to their start-up values, freeing what they
// hold.  A new global goes into its module's reset, next to its
// definition; scratch that no later call reads (the result records of the
// stepping functions, formatting buffers) needs none.
void dalmo_reset(void);
void alloc_reset(void);
void mark_reset(void);
void enveval_reset(void);
void param_reset(void);
void hostio_reset(void);
void out_reset(void);               // the output half of this build
void screen_reset(void);
void edit_reset(void);
void normal_reset(void);
void misccmds_reset(void);
void ops_reset(void);
void undo_reset(void);
void cmdline_reset(void);
void fileio_reset(void);
void help_reset(void);
void regexp_reset(void);
void search_reset(void);
void sentence_reset(void);

#endif
