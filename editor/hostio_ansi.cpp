// The output half of hostio for dalmo-ansi: one byte stream on standard output.
// The stream is a wire format for terminals we do not control, often on slow
// lines, so every sequence is fixed and output goes out in large blocks.
#include <cstdio>

#include "dalmo.h"
#include "platform.h"

#define OUTBUF_SIZE 2048

static char outbuf[OUTBUF_SIZE];
static int bpos;                    // bytes held in outbuf

// Where the terminal's cursor is, followed through every byte we send, so
// that the refresh can start from it: -1 when we cannot tell.  After the
// last column a terminal either wraps at once or waits for the next
// character, so from there only an address is trusted.
static int crow = -1, ccol = -1;
// The row whose last column was just written: a character that follows
// lands at the start of the next, on either kind of terminal.  -1: none.
static int wrap_row = -1;
static int wraps_here;              // the terminal is as wide as our rows (tc_measure)
static int saved_row = -1, saved_col = -1;  // t_sc
static int fresh;                   // nothing has been shown since t_ed

static void lost(void)
{
    crow = ccol = -1;
    wrap_row = -1;
}

int t_where(int *row, int *col)
{
    if (crow < 0 || ccol < 0)
        return FALSE;
    *row = crow;
    *col = ccol;
    return TRUE;
}

static void track(int c)
{
    int text = (c >= 0x20 && c < 0x7F) || c >= 0x80;   // one cell, whatever its bytes
    if (text && wrap_row >= 0) {
        crow = wrap_row + 1;
        ccol = 0;
        wrap_row = -1;
    }
    if (crow < 0) {
        wrap_row = -1;
        return;
    }
    if (text) {
        if (++ccol >= Columns) {
            int r = crow;
            lost();
            if (wraps_here && r + 1 < Rows)     // on the bottom row it would scroll
                wrap_row = r;
        }
    } else if (c == '\r') {
        ccol = 0;
    } else if (c == '\n') {
        // Some terminals take a line feed for a new line: only from the
        // first column do both readings agree.  On the bottom row it scrolls.
        if (ccol != 0 || crow >= Rows - 1)
            lost();
        else
            crow++;
    } else if (c == '\b') {
        if (ccol > 0)
            ccol--;
    } else if (c != 7) {
        lost();                     // a tab, a host colour code, anything else
    }
}

// ---------------------------------------------------------------- buffering

void flushbuf(void)
{
    if (bpos != 0)
        plat_write_out(outbuf, bpos);
    bpos = 0;
}

static void put(int c)
{
    fresh = FALSE;
    outbuf[bpos++] = (char)c;
    if (bpos >= OUTBUF_SIZE)
        flushbuf();
}

// Bytes 128 to 255 are code page 437 text, sent as the caller's terminal
// takes it (DALMO_CHARSET): as they are to an ANSI-BBS terminal, as the
// UTF-8 form of their glyph to a UTF-8 one.  To any other none goes out:
// the display forms keep them off the wire, and one that comes here all
// the same shows as '?', since bytes 128 to 159 are controls to a terminal.
int out_glyphs(void)
{
    return plat_charset() != CS_ASCII;
}

void outchar(int c)
{
    c &= 0xFF;
    track(c);
    if (c < 0x80 || plat_charset() == CS_CP437) {
        put(c);
    } else if (plat_charset() == CS_UTF8) {
        char u[4];
        int n = plat_cp437_utf8(c, u);
        if (OUTBUF_SIZE - bpos < n)
            flushbuf();             // one character never split between two writes
        for (int i = 0; i < n; i++)
            put((unsigned char)u[i]);
    } else {
        put('?');
    }
}

void outstr(const char *s)
{
    if (s == nullptr)
        return;
    while (*s != '\0')
        outchar((unsigned char)*s++);
}

// A control sequence, which moves the cursor only as its caller says.
static void sequence(const char *s)
{
    fresh = FALSE;
    wrap_row = -1;
    while (*s != '\0')
        put((unsigned char)*s++);
}

// ---------------------------------------------------------------- sequences

// A cursor sequence is never split between two writes: a terminal reading
// half of one could act on the first half alone.
static long digits(int v)
{
    long n = 1;
    for (; v >= 10; v /= 10)
        n++;
    return n;
}

static void whole(const char *seq, int n)
{
    if (n <= 0)
        return;
    wrap_row = -1;
    int room = OUTBUF_SIZE - bpos;
    if (room <= 8 || room < n)
        flushbuf();
    for (int i = 0; i < n; i++)
        outbuf[bpos++] = seq[i];
    if (bpos >= OUTBUF_SIZE)
        flushbuf();
}

// A number left out is 1: the first column, the top row.
void windgoto(int r, int c)
{
    char seq[32];
    if (r < 0)
        r = 0;
    if (c < 0)
        c = 0;
    int n;
    if (c > 0)
        n = snprintf(seq, sizeof seq, "\x1b[%d;%dH", r + 1, c + 1);
    else if (r > 0)
        n = snprintf(seq, sizeof seq, "\x1b[%dH", r + 1);
    else
        n = snprintf(seq, sizeof seq, "\x1b[H");
    if (n <= 0 || n >= (int)sizeof seq)
        return;
    whole(seq, n);
    crow = r;
    ccol = c;
    if (crow >= Rows || ccol >= Columns)
        lost();
}

// Some terminals home the cursor on a clear, others leave it.
void t_ed(void)
{
    sequence("\x1b[2J");
    lost();
    fresh = TRUE;
}

int t_cleared(void) { return fresh; }

void t_el(void) { sequence("\x1b[K"); }

void t_sc(void)
{
    sequence("\x1b[s");
    saved_row = crow;
    saved_col = ccol;
}

void t_rc(void)
{
    sequence("\x1b[u");
    crow = saved_row;
    ccol = saved_col;
}

// The relative moves of the DOS console driver, and the backspace, which
// every terminal takes as a column to the left.  The callers keep them
// inside the screen, where every terminal agrees; a count of 1 is left out.
static void relative(int n, char final)
{
    char seq[16];
    int len = n == 1 ? snprintf(seq, sizeof seq, "\x1b[%c", final)
                     : snprintf(seq, sizeof seq, "\x1b[%d%c", n, final);
    if (len > 0 && len < (int)sizeof seq)
        whole(seq, len);
}

static long relcost(int n) { return n == 1 ? 3 : 3 + digits(n); }  // ESC [ n A, B, C or D

// The cursor is already at column 0 of the row.
void t_il(int row, int n)
{
    (void)row;
    relative(n, 'L');
}

void t_dl(int row, int n)
{
    (void)row;
    relative(n, 'M');
}

// A terminal keeps showing its cursor; hiding it would cost bytes.
void t_ci(void) {}
void t_cv(void) {}


void t_up(int n)
{
    relative(n, 'A');
    if (crow >= 0)
        crow -= n;
}

void t_down(int n)
{
    relative(n, 'B');
    if (crow >= 0)
        crow += n;
}

void t_right(int n)
{
    relative(n, 'C');
    if (crow >= 0)
        ccol += n;
}

void t_left(int n)
{
    if (n < relcost(n)) {
        wrap_row = -1;
        for (int i = 0; i < n; i++)
            put('\b');
    } else {
        relative(n, 'D');
    }
    if (crow >= 0)
        ccol -= n;
}

// The terminal's rows may go on below ours: what an insertion pushes off
// our last row stays there, and a deletion pulls it up again.
int t_row_reach(void) { return ROWS_TERMINAL; }

// ---------------------------------------------------------------- what the sequences cost

long tc_goto(int r, int c)        // ESC [ r ; c H, ESC [ r H, ESC [ H
{
    return c > 0 ? 4 + digits(r + 1) + digits(c + 1) : r > 0 ? 3 + digits(r + 1) : 3;
}
long tc_cell(int c)                 // a glyph in UTF-8 takes 2 or 3
{
    c &= 0xFF;
    if (c < 0x80 || plat_charset() != CS_UTF8)
        return 1;
    char u[4];
    return plat_cp437_utf8(c, u);
}
long tc_el(void) { return 3; }                                              // ESC [ K
long tc_ed(void) { return 4; }                                              // ESC [ 2 J
long tc_rows(int n) { return relcost(n); }                                      // ESC [ L or ESC [ M, each
long tc_cr(void) { return 1; }
long tc_lf(void) { return 1; }
long tc_up(int n) { return relcost(n); }
long tc_down(int n) { return relcost(n); }
long tc_right(int n) { return relcost(n); }
long tc_left(int n) { return n < relcost(n) ? n : relcost(n); }
// Only a terminal as wide as our screen wraps where our rows end; the
// caller may have made the window wider since the last refresh.
void tc_measure(void)
{
    int r, c;
    wraps_here = plat_termsize(&r, &c, FALSE) && c == Columns;
}
long tc_wrap(void) { return wraps_here ? 0 : NOCOST; }

// ---------------------------------------------------------------- colour

// PC colour bits are blue, green, red from bit 0; ANSI numbers the other way.
static int ansi_colour(int pc)
{
    return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2);
}

void setcolor(int color)
{
    int a = color & 0xFF;
    char seq[32];
    P(PI_COLOR) = color;
    // Leaving, the caller's own colours follow at once (out_restore).
    if (quitting_now)
        return;
    snprintf(seq, sizeof seq, "\x1b[0;3%d;4%d%s%sm", ansi_colour(a), ansi_colour(a >> 4),
             (a & 0x08) ? ";1" : "", (a & 0x80) ? ";5" : "");
    sequence(seq);
    screenclear();
    updatescreen();
}

// ---------------------------------------------------------------- screen modes

static void send_setmode(int mode)
{
    char seq[16];
    snprintf(seq, sizeof seq, "\x1b[%dh", mode);
    sequence(seq);
    lost();                         // a console may clear the screen for it
}

void set_25(void) { send_setmode((unsigned char)bgn_mode); }
void set_43(void) { send_setmode(43); }

// ---------------------------------------------------------------- raw output

// The tty's output processing stands in for the DOS device's raw bit:
// off while editing, so the stream leaves exactly as written.
static void setraw(int flag)
{
    plat_output_raw(flag);
}

void out_setup(void) { setraw(1); }

// The caller's own colours come back after the last screen, whatever the
// colour parameter was at start.
void out_restore(void)
{
    sequence("\x1b[0m");
    flushbuf();
    setraw(0);
}
// The stream simply goes on after the command's output.
void out_lend(void)
{
    lost();
    fresh = FALSE;
    plat_lend_terminal();
}

// ---------------------------------------------------------------- hint texts

extern const char *const prog_name = "dalmo-ansi";

// Byte 3 and a digit are the host's colour codes; the host turns them into
// colours for the caller (or the status row makes them ANSI colours, or
// leaves them out, as DALMO_COLOURS says).
extern const char *const banner_text =
    "\x03" "6" "<ESC>:help<CR>" "\x03" "0" " for help [velko3.69/DALMO-ansi]";
extern const char *const novice_text =
    "\x03" "0" "Type " "\x03" "3" "ESC" "\x03" "0" "ape for editor or any "
    "\x03" "3" "other key" "\x03" "0" " for editor help.";

// ---------------------------------------------------------------- reset

// What was not sent is dropped, as a fresh process has nothing to send.
void out_reset(void)
{
    bpos = 0;
    crow = ccol = -1;
    wrap_row = -1;
    wraps_here = FALSE;
    saved_row = saved_col = -1;
    fresh = FALSE;
}
