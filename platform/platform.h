// The host layer: the DOS and PC services the editor was written against,
// provided on Linux.  Only platform/*.cpp may include system headers beyond
// the C and C++ standard libraries.
#ifndef DALMO_PLATFORM_H
#define DALMO_PLATFORM_H

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- console
// Keys arrive as DOS delivers them: a plain byte, or 0 followed by a scan
// code for an extended key.  Escape sequences that terminals send for the
// special keys are turned into that form here (the rest of a key is waited
// for up to DALMO_KEYWAIT milliseconds, 300 by default); telnet's CR NUL
// and CR LF are one CR; under the utf8 character set a UTF-8 letter is its
// code page 437 byte, and one the code page lacks an extended key we do not
// know (the bell).
void plat_console_open(void);       // raw keyboard while editing
void plat_console_close(void);      // put the terminal back (safe to call twice)
void plat_console_end(void);        // the same on the way out, keyboard signals ignored
int plat_readkey(void);             // 0..255, or -1 once the caller has hung up
int plat_hungup(void);              // SIGHUP/SIGTERM seen, or input closed
int plat_keys_waiting(void);        // a typed byte is ready to be read
void plat_lend_terminal(void);      // the next command shows its own output: keys typed then are echoed
int plat_break_typed(void);         // a Ctrl-C was typed ahead: taken out, the other keys kept
void plat_keys_give(const unsigned char *s, int n);  // typed keys someone else read: read next, in order

// Standard output, the "device" of the ANSI build.
void plat_write_out(const char *buf, int n);   // writes it all; errors ignored
void plat_output_raw(int on);       // OPOST off while editing, restored after

// ---------------------------------------------------------------- the terminal at start
// Standard input and output open (a closed one would be taken by a file);
// standard error gets /dev/null when closed.
int plat_terminal_usable(void);
// The terminal's size: the window size of the tty on standard input (or
// output); failing that, with ask, the terminal's own answer to a cursor-
// position report, waited for briefly.  TRUE when found.
int plat_termsize(int *rows, int *cols, int ask);

// ---------------------------------------------------------------- character set
// Bytes 128..255 are code page 437 text.  What the caller's terminal takes
// for them: DALMO_CHARSET ("cp437", "utf8", "ascii"), else UTF-8 when the
// first of LC_ALL, LC_CTYPE, LANG that is set names it, else ASCII.
enum { CS_ASCII, CS_CP437, CS_UTF8 };
int plat_charset(void);             // read once, then kept
int plat_charset_reload(void);      // read the environment again
uint32_t plat_cp437_ucs(int c);     // the glyph of byte c as a code point (c < 128: itself)
int plat_cp437_utf8(int c, char *out);  // its UTF-8 form into out (room for 3); the length
int plat_ucs_cp437(uint32_t ucs);   // the byte whose glyph it is, -1 if code page 437 has none

// ---------------------------------------------------------------- PC services
// An emulated PC: ROM bytes and the video services of interrupts 10h and 49h.
struct Regs {
    uint16_t ax, bx, cx, dx;
    const char *ptr;                // stands in for a segment:offset data pointer
};
inline int reg_hi(uint16_t r) { return (r >> 8) & 0xFF; }
inline int reg_lo(uint16_t r) { return r & 0xFF; }
inline uint16_t reg_make(int hi, int lo) { return (uint16_t)(((hi & 0xFF) << 8) | (lo & 0xFF)); }

void plat_int86(int intno, Regs *r);        // in and out
int plat_peekb(unsigned seg, unsigned off);
void plat_pokeb(unsigned seg, unsigned off, int b);
void plat_video_present(void);      // draw changed cells on the local terminal
void plat_video_finish(void);       // last drawing at exit: terminal colours and cursor back
void plat_video_invalidate(void);   // the terminal's picture is lost: redraw every cell next time
void plat_video_lend(void);         // another program writes to the terminal until the next clear
int plat_video_rows(void);          // the size of the screen in its present mode
int plat_video_cols(void);
// Looking at the adapter (tests) and catching what the presentation writes.
void plat_video_reset(void);        // power on again, host from DALMO_HOST
void plat_video_sink(void (*out)(const char *buf, int n));   // null: plat_write_out
int plat_video_cell(int row, int col);      // character | attribute << 8, -1 off the screen
void plat_video_cursor(int *row, int *col, int *shape);
long plat_video_bells(void);

// ---------------------------------------------------------------- files
// Names given here may be DOS names (from fixname): they are mapped back to
// the host file they stand for.
struct PFILE;
PFILE *plat_fopen(const char *name, const char *mode);   // "r" text, "rb", "w", "wb"
int plat_fgetc(PFILE *f);                   // byte, or -1 at the end or on error
char *plat_fgets(char *buf, int n, PFILE *f);
int plat_fwrite(PFILE *f, const char *buf, size_t n);    // TRUE when all written
int plat_fclose(PFILE *f);                  // TRUE when flushed and closed cleanly
int plat_stat(const char *name, unsigned *mode);         // TRUE when it exists
int plat_rename(const char *from, const char *to);       // TRUE on success; fails when "to" exists, as on DOS
int plat_replace(const char *from, const char *to);      // rename over an existing "to" in one step
int plat_remove(const char *name);
void plat_note_dosname(const char *orig, const char *dosname);

// Writing where others share the directory: a name that must not be a
// link is never followed, a new file is made exclusively, and what is made
// is used through its descriptor.
enum { PK_NONE, PK_PLAIN, PK_LINK, PK_BADLINK, PK_OTHER };
// What stands at name: nothing, a plain file, a link to a plain file (real
// gets that file's path), a link to nothing or to no plain file, or
// anything else.  mode: the plain file's permission bits.
int plat_filekind(const char *name, unsigned *mode, char *real, size_t size);
PFILE *plat_fcreate(const char *name, unsigned mode);   // a new file, "wb"; never over a name or through a link
int plat_fchmod(PFILE *f, unsigned mode);
unsigned plat_newmode(unsigned mode);       // the bits a file made now with mode gets

// Where a stranger may have put something at the name: "r" (text), never
// through a link, and only a plain file of this user with no other name.  why:
// PO_OPEN, PO_NONE (nothing there), PO_REFUSED (something else is).
enum { PO_OPEN, PO_NONE, PO_REFUSED };
PFILE *plat_fopen_own(const char *name, int *why);
// Which file an open one is, to know it again.
struct PFileId {
    unsigned long long dev, ino;
};
int plat_fileid(PFILE *f, PFileId *id);

// Overwriting a plain file in place ("wb", never through a link), so that
// it holds its old text or its new one, never less: room for size bytes is
// had before anything is touched, the file is cut to its new end when
// closed, and its old text comes back when a write, the flush or the cut
// fails, or on plat_fabandon.  strict: only the file was (one name, the
// same file; was null: none is).  why: PW_OPEN, PW_FULL (no room: nothing
// changed), PW_REFUSED (not that file), PW_FAILED.
enum { PW_OPEN, PW_FULL, PW_REFUSED, PW_FAILED };
PFILE *plat_foverwrite(const char *name, size_t size, int strict, const PFileId *was, int *why);
void plat_fabandon(PFILE *f);               // a write given up: closed, nothing of it kept where it can be undone
// A write, a flush, a create or a reservation failed for want of room on
// the disk since the last clear.
void plat_nospace_clear(void);
int plat_nospace(void);

// One private directory at a time (mode 0700, made beside a file) for the
// files of one operation.  Once made it is reached only through its
// descriptor (another user may rename it and put a link under its name):
// plat_fopen, plat_replace, plat_remove and the filters know its names and
// go through the descriptor; a command is given its files as descriptors.
int plat_privdir(const char *beside, char *path, size_t size);     // path: its name
PFILE *plat_privtemp(const char *prefix, char *name, size_t size); // prefix + 6 characters, "wb"
void plat_privdir_remove(void);     // whatever is in it, and itself, wherever it was moved

// ---------------------------------------------------------------- processes
int plat_system(const char *cmd);   // through the interpreter; exit status, -1 if it could not run
// Filters over two files of the private directory, each given as a
// descriptor, never by a name: the command through the interpreter, with
// the input as its standard input and the output as its standard output;
// or a program run directly, without the interpreter, as "prog infile
// outfile" with names that reach those descriptors.  Exit status as above.
int plat_filter(const char *cmd, const char *in, const char *out);
int plat_filter_prog(const char *prog, const char *in, const char *out);
// A program installed beside the running one (a plain file we may run);
// its path.  Neither the search path nor the current directory is asked.
int plat_beside_me(const char *prog, char *path, size_t size);
int plat_getswitch(void);
void plat_setswitch(int c);
[[noreturn]] void plat_exit(int status);   // ends the program with that status
const char *plat_exe_dir(void);     // directory of the running program, "" if unknown

// ---------------------------------------------------------------- tests
// Every platform file back to the state a fresh process starts in (the
// terminal's modes put back); the fuzz targets' seams keep their settings.
void plat_reset(void);

#endif
