// The output half of hostio for dalmo-ansi: one byte stream on standard output.
// The stream is a wire format for terminals we do not control, often on slow
// lines, so every sequence is fixed and output goes out in large blocks.
#include <cstdio>

#include "dalmo.h"
#include "platform.h"

#define OUTBUF_SIZE 2048

static char outbuf[OUTBUF_SIZE];
static int bpos;                    // bytes held in outbuf

// ---------------------------------------------------------------- buffering

void flushbuf(void)
{
    if (bpos != 0)
        plat_write_out(outbuf, bpos);
    bpos = 0;
}

void outchar(int c)
{
    outbuf[bpos++] = (char)c;
    if (bpos >= OUTBUF_SIZE)
        flushbuf();
}

void outstr(const char *s)
{
    if (s == nullptr)
        return;
    while (*s != '\0')
        outchar((unsigned char)*s++);
}

// ---------------------------------------------------------------- sequences

// A cursor sequence is never split between two writes: a terminal reading
// half of one could act on the first half alone.
void windgoto(int r, int c)
{
    if (r == Rows - 1)
        status_blank = FALSE;
    char seq[32];
    if (r < 0)
        r = 0;
    if (c < 0)
        c = 0;
    int n = snprintf(seq, sizeof seq, "\x1b[%d;%dH", r + 1, c + 1);
    if (n <= 0 || n >= (int)sizeof seq)
        return;
    int room = OUTBUF_SIZE - bpos;
    if (room <= 8 || room < n)
        flushbuf();
    for (int i = 0; i < n; i++)
        outbuf[bpos++] = seq[i];
    if (bpos >= OUTBUF_SIZE)
        flushbuf();
}

void t_ed(void) { outstr("\x1b[2J"); }
void t_el(void) { outstr("\x1b[K"); }
void t_sc(void) { outstr("\x1b[s"); }
void t_rc(void) { outstr("\x1b[u"); }

// The cursor is already at column 0 of the row.
void t_il(int row, int n)
{
    (void)row;
    for (int i = 0; i < n; i++)
        outstr("\x1b[L");
}

void t_dl(int row, int n)
{
    (void)row;
    for (int i = 0; i < n; i++)
        outstr("\x1b[M");
}

// A terminal keeps showing its cursor; hiding it would cost bytes.
void t_ci(void) {}
void t_cv(void) {}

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
    snprintf(seq, sizeof seq, "\x1b[0;3%d;4%d%s%sm", ansi_colour(a), ansi_colour(a >> 4),
             (a & 0x08) ? ";1" : "", (a & 0x80) ? ";5" : "");
    outstr(seq);
    P(PI_COLOR) = color;
    if (!quitting_now) {
        screenclear();
        updatescreen();
    }
}

// ---------------------------------------------------------------- screen modes

static void send_setmode(int mode)
{
    char seq[16];
    snprintf(seq, sizeof seq, "\x1b[%dh", mode);
    outstr(seq);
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
void out_restore(void) { setraw(0); }
void out_lend(void) {}              // the stream simply goes on after the command's output

// ---------------------------------------------------------------- hint texts

// Byte 3 and a digit are the host's colour codes; the host turns them into
// colours for the caller, so they pass through untouched.
extern const char *const banner_text =
    "\x03" "6" "<ESC>:help<CR>" "\x03" "0" " for help [velko3.69/DALMO-ansi]";
extern const char *const novice_text =
    "\x03" "0" "Type " "\x03" "3" "ESC" "\x03" "0" "ape for editor or any "
    "\x03" "3" "other key" "\x03" "0" " for editor help.";
