// The emulated PC: ROM bytes and a colour text-mode video adapter, shown on
// the terminal the editor runs in.
//
// Two machines are modelled; DALMO_HOST=tipro selects the second:
// - an IBM PC with a VGA: interrupt 10h, eight pages, mode 3 (80 x 25) at
//   power-on; loading the 8x8 font gives 50 rows (28 with the 8x14 font).
//   Its monitor is the terminal: a terminal with fewer rows or columns
//   makes the text modes that much smaller.
// - a TI Professional: interrupt 49h, one 80 x 25 screen whose characters
//   live in a 4 KB circular memory at segment DE00h (one byte per cell,
//   addresses taken modulo 4 KB); scrolling moves the start of the screen
//   in that memory, and service 17h tells where it starts.  Attributes sit
//   in a parallel memory: bits 0-2 colour, bit 3 visible, bit 4 reverse,
//   bit 5 underline, bit 6 blink.
// Bytes outside printable ASCII are drawn as their code page 437 glyphs,
// in the form the terminal takes.
//
// The adapter's cells are the screen.  plat_video_present brings the
// terminal up to date with them: only changed cells are drawn, then the
// terminal cursor goes where the adapter's cursor is.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/ioctl.h>
#include <unistd.h>

#include "platform.h"
#include "reset.h"

namespace {

constexpr int kCols = 80;
constexpr int kMaxRows = 50;
constexpr int kPages = 8;
constexpr int kPageCells = kMaxRows * kCols;
constexpr int kTiMem = 4096;        // character memory of the TI screen
constexpr int kTiRows = 25;
constexpr uint16_t kHidden = 0x2000;

struct Cell {
    uint8_t ch;
    uint8_t attr;
};

struct Adapter {
    bool on;                        // set up from DALMO_HOST
    bool tipro;
    // IBM PC
    int mode;
    int rows, cols;
    int page;                       // active page
    Cell mem[kPages][kPageCells];
    uint8_t currow[kPages], curcol[kPages];
    // TI Professional
    uint8_t timem[kTiMem], tiattr[kTiMem];
    int tistart;                    // offset of the first cell in timem
    uint8_t tirow, ticol;
    // both
    uint16_t shape;
    long bells;
};

Adapter vga;

struct Shown {
    bool valid;
    Cell cell;
};

// What the terminal shows, as far as the presentation knows.
struct Terminal {
    bool fresh;                     // nothing drawn yet, or the picture is lost
    Shown cells[kMaxRows][kCols];
    int row, col;                   // -1: unknown
    int sgr;                        // attribute in force, -1 unknown
    int cursor_on;                  // -1 unknown
    int rows, cols;                 // the part of the screen it shows
    int below;                      // rows the cursor stands below that part
    // Lent to another program (a shell command): what it shows is unknown,
    // so until the screen is cleared text goes out as a plain stream after
    // that program's output, as the console of DOS would carry on.
    bool lent;
    char stream[4096];
    int nstream;
    int next_row, next_col;         // where the stream goes on
};

Terminal term;
void (*sink)(const char *, int) = nullptr;
int shown_as = -1;                  // CS_*: what the terminal takes, read at power-on

void power_on(void);

Adapter &adapter(void)
{
    if (!vga.on)
        power_on();
    return vga;
}

void fill_page(int p, uint8_t attr)
{
    for (Cell &c : vga.mem[p])
        c = Cell{' ', attr};
}

// The monitor is the terminal: a screen never has more rows or columns
// than the terminal shows (when its size is known).
int fit(int want, bool rows)
{
    if (sink != nullptr)
        return want;
    struct winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0)
        return want;
    int have = rows ? ws.ws_row : ws.ws_col;
    return have > 0 && have < want ? have : want;
}

void set_mode(int mode)
{
    vga.mode = mode & 0x7F;
    vga.cols = fit(vga.mode <= 1 ? 40 : kCols, false);
    vga.rows = fit(25, true);
    vga.page = 0;
    for (int p = 0; p < kPages; p++) {
        fill_page(p, 0x07);
        vga.currow[p] = vga.curcol[p] = 0;
    }
    vga.shape = vga.mode == 7 ? 0x0B0C : 0x0607;
    term.fresh = true;
}

void power_on(void)
{
    const char *h = getenv("DALMO_HOST");
    vga.on = true;
    shown_as = plat_charset_reload();
    vga.tipro = h != nullptr && strcmp(h, "tipro") == 0;
    vga.bells = 0;
    set_mode(3);
    memset(vga.timem, ' ', sizeof vga.timem);
    memset(vga.tiattr, 0x0F, sizeof vga.tiattr);
    vga.tistart = 0;
    vga.tirow = vga.ticol = 0;
    if (vga.tipro) {
        vga.rows = fit(kTiRows, true);
        vga.cols = fit(kCols, false);
    }
}

// ---------------------------------------------------------------- cells
int ti_offset(int r, int c)
{
    return (vga.tistart + r * kCols + c) & (kTiMem - 1);
}

Cell get_cell(int page, int r, int c)
{
    if (vga.tipro) {
        int o = ti_offset(r, c);
        return Cell{vga.timem[o], vga.tiattr[o]};
    }
    return vga.mem[page][r * vga.cols + c];
}

void put_cell(int page, int r, int c, Cell v)
{
    if (vga.tipro) {
        int o = ti_offset(r, c);
        vga.timem[o] = v.ch;
        vga.tiattr[o] = v.attr;
        return;
    }
    vga.mem[page][r * vga.cols + c] = v;
}

uint8_t &cur_row(int page) { return vga.tipro ? vga.tirow : vga.currow[page & 7]; }
uint8_t &cur_col(int page) { return vga.tipro ? vga.ticol : vga.curcol[page & 7]; }

// n cells from the cursor on, running on into the next rows; what would
// fall past the last row is dropped.
void write_run(int page, const char *text, int ch, int attr, int n)
{
    int r = cur_row(page), c = cur_col(page);
    if (r >= vga.rows || c >= vga.cols)
        return;
    long at = (long)r * vga.cols + c;
    long end = (long)vga.rows * vga.cols;
    for (int i = 0; i < n && at < end; i++, at++) {
        int b = text ? (unsigned char)text[i] : ch;
        put_cell(page, (int)(at / vga.cols), (int)(at % vga.cols), Cell{(uint8_t)b, (uint8_t)attr});
    }
}

// Rows top..bottom, columns left..right, n rows up (n > 0) or down (n < 0);
// a count of 0 or one as large as the window blanks it.
void scroll(int page, int top, int left, int bottom, int right, int n, uint8_t attr)
{
    if (bottom >= vga.rows)
        bottom = vga.rows - 1;
    if (right >= vga.cols)
        right = vga.cols - 1;
    if (top > bottom || left > right)
        return;
    int height = bottom - top + 1;
    int by = n < 0 ? -n : n;
    if (by == 0 || by > height)
        by = height;
    const Cell blank{' ', attr};
    if (n >= 0) {
        for (int r = top; r <= bottom; r++)
            for (int c = left; c <= right; c++)
                put_cell(page, r, c, r + by <= bottom ? get_cell(page, r + by, c) : blank);
    } else {
        for (int r = bottom; r >= top; r--)
            for (int c = left; c <= right; c++)
                put_cell(page, r, c, r - by >= top ? get_cell(page, r - by, c) : blank);
    }
}

void line_feed(int page)
{
    uint8_t &r = cur_row(page);
    if (r + 1 < vga.rows) {
        r++;
        return;
    }
    r = (uint8_t)(vga.rows - 1);
    uint8_t attr = get_cell(page, r, cur_col(page) < vga.cols ? cur_col(page) : 0).attr;
    if (vga.tipro) {                // the hardware moves the start of the screen
        vga.tistart = (vga.tistart + kCols) & (kTiMem - 1);
        for (int c = 0; c < kCols; c++)
            put_cell(page, r, c, Cell{' ', attr});
    } else {
        scroll(page, 0, 0, vga.rows - 1, vga.cols - 1, 1, attr);
    }
}

void ring(void)
{
    vga.bells++;
    if (sink)
        sink("\a", 1);
    else
        plat_write_out("\a", 1);
}

void stream_put(int ch)
{
    if (term.lent && term.nstream < (int)sizeof term.stream)
        term.stream[term.nstream++] = (char)ch;
}

void teletype_move(int page, int ch);

void teletype(int page, int ch)
{
    if (ch != 0x07)
        stream_put(ch);
    teletype_move(page, ch);
    term.next_row = cur_row(page);
    term.next_col = cur_col(page);
}

void teletype_move(int page, int ch)
{
    uint8_t &r = cur_row(page);
    uint8_t &c = cur_col(page);
    if (r >= vga.rows)
        r = (uint8_t)(vga.rows - 1);
    switch (ch) {
    case 0x07:
        ring();
        return;
    case 0x08:
        if (c > 0)
            c--;
        return;
    case 0x0D:
        c = 0;
        return;
    case 0x0A:
        line_feed(page);
        return;
    default:
        break;
    }
    if (c >= vga.cols) {
        c = 0;
        line_feed(page);
    }
    Cell v = get_cell(page, r, c);
    v.ch = (uint8_t)ch;
    put_cell(page, r, c, v);
    if (++c >= vga.cols) {
        c = 0;
        line_feed(page);
    }
}

// ---------------------------------------------------------------- services
// A cursor placed anywhere but where the stream goes on ends the lending:
// the editor draws by position again, on a freshly drawn terminal.
void placed(int r, int c)
{
    if (term.lent && (r != term.next_row || (c & 0xFF) != (term.next_col & 0xFF)))
        term.fresh = true;
}

void int10(Regs *rg)
{
    int page = reg_hi(rg->bx) & 7;
    switch (reg_hi(rg->ax)) {
    case 0x00:
        set_mode(reg_lo(rg->ax));
        break;
    case 0x01:
        vga.shape = rg->cx;
        break;
    case 0x02:
        vga.currow[page] = (uint8_t)reg_hi(rg->dx);
        vga.curcol[page] = (uint8_t)reg_lo(rg->dx);
        placed(vga.currow[page], vga.curcol[page]);
        break;
    case 0x03:
        rg->dx = reg_make(vga.currow[page], vga.curcol[page]);
        rg->cx = vga.shape;
        break;
    case 0x05:
        vga.page = reg_lo(rg->ax) & 7;
        term.fresh = true;
        break;
    case 0x06:
    case 0x07: {
        int n = reg_lo(rg->ax);
        scroll(vga.page, reg_hi(rg->cx), reg_lo(rg->cx), reg_hi(rg->dx), reg_lo(rg->dx),
               reg_hi(rg->ax) == 0x06 ? n : -n, (uint8_t)reg_hi(rg->bx));
        break;
    }
    case 0x08: {
        int r = vga.currow[page], c = vga.curcol[page];
        Cell v = r < vga.rows && c < vga.cols ? get_cell(page, r, c) : Cell{' ', 0x07};
        rg->ax = reg_make(v.attr, v.ch);
        break;
    }
    case 0x09:
        write_run(page, nullptr, reg_lo(rg->ax), reg_lo(rg->bx), rg->cx);
        break;
    case 0x0E:
        teletype(vga.page, reg_lo(rg->ax));
        break;
    case 0x0F:
        rg->ax = reg_make(vga.cols, vga.mode);
        rg->bx = reg_make(vga.page, reg_lo(rg->bx));
        break;
    case 0x11: {
        // loading a font sets the rows the 400 scan lines give
        int rows = 0;
        switch (reg_lo(rg->ax)) {
        case 0x12: rows = 50; break;
        case 0x11: rows = 28; break;
        case 0x14: rows = 25; break;
        default: break;
        }
        if (rows != 0 && vga.mode != 7) {
            rows = fit(rows, true);
            vga.rows = rows;
            for (int p = 0; p < kPages; p++)
                if (vga.currow[p] >= rows)
                    vga.currow[p] = (uint8_t)(rows - 1);
            term.fresh = true;
        }
        break;
    }
    case 0x12:                      // alternate print-screen: nothing to show
    default:
        break;
    }
}

void int49(Regs *rg)
{
    switch (reg_hi(rg->ax)) {
    case 0x01:
        vga.shape = rg->cx;
        break;
    case 0x02:                      // column in DH, row in DL
        vga.ticol = (uint8_t)reg_hi(rg->dx);
        vga.tirow = (uint8_t)reg_lo(rg->dx);
        placed(vga.tirow, vga.ticol);
        break;
    case 0x03:
        rg->dx = reg_make(vga.ticol, vga.tirow);
        rg->cx = vga.shape;
        break;
    case 0x09:
        write_run(0, nullptr, reg_lo(rg->ax), reg_lo(rg->bx), rg->cx);
        break;
    case 0x0E:
        teletype(0, reg_lo(rg->ax));
        break;
    case 0x10:                      // the cursor stays where it is
        if (rg->ptr != nullptr) {
            write_run(0, rg->ptr, 0, reg_lo(rg->ax), rg->cx);
            for (int i = 0; i < rg->cx; i++)
                stream_put((unsigned char)rg->ptr[i]);
            term.next_row = vga.tirow;
            term.next_col = vga.ticol + rg->cx;
        }
        break;
    case 0x17:
        rg->dx = (uint16_t)vga.tistart;
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- presentation
// Code page 437 glyphs of the control bytes; those of 128..255 come from
// the host layer's table.
constexpr char16_t kLowGlyphs[] =
    u" \u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640\u266A\u266B\u263C"
    u"\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193\u2192\u2190\u221F\u2194\u25B2\u25BC";
static_assert(sizeof kLowGlyphs / sizeof kLowGlyphs[0] == 33, "32 control glyphs");

// For a terminal that takes neither: the ASCII character each of 128..255
// looks most like, so that text stays readable and box drawing stays a box.
constexpr char kLookalike[] =
    "CueaaaaceeeiiiAA" "EaAooouuyOUcLYPf" "aiounNao?--?" "?!<>" "###|++++++|+++++"
    "++++-++++++++=++" "+++++++++++#####" "aBGpSsutFOOd8fen" "=+><()/~o..vn2# ";
static_assert(sizeof kLookalike == 129, "128 look-alikes");

char obuf[8192];
int opos;

void oflush(void)
{
    if (opos > 0) {
        if (sink)
            sink(obuf, opos);
        else
            plat_write_out(obuf, opos);
    }
    opos = 0;
}

void oput(const char *s, int n)
{
    if (opos + n > (int)sizeof obuf)
        oflush();
    memcpy(obuf + opos, s, (size_t)n);
    opos += n;
}

void oputs(const char *s) { oput(s, (int)strlen(s)); }

void outf8(unsigned u)
{
    char s[3];
    if (u < 0x80) {
        s[0] = (char)u;
        oput(s, 1);
    } else if (u < 0x800) {
        s[0] = (char)(0xC0 | (u >> 6));
        s[1] = (char)(0x80 | (u & 0x3F));
        oput(s, 2);
    } else {
        s[0] = (char)(0xE0 | (u >> 12));
        s[1] = (char)(0x80 | ((u >> 6) & 0x3F));
        s[2] = (char)(0x80 | (u & 0x3F));
        oput(s, 3);
    }
}

// A cell's glyph in the form the terminal takes (DALMO_CHARSET, else the
// locale): UTF-8; the byte itself to a code page 437 terminal, for which
// the control bytes would be controls; else an ASCII look-alike.  One cell
// each way.
void oglyph(uint8_t b)
{
    char c = (char)b;
    if (b >= 0x20 && b < 0x7F) {
        oput(&c, 1);
    } else if (shown_as == CS_UTF8) {
        outf8(b < 0x20 ? kLowGlyphs[b] : b == 0x7F ? 0x2302u : plat_cp437_ucs(b));
    } else if (b >= 0x80) {
        c = shown_as == CS_CP437 ? (char)b : kLookalike[b - 0x80];
        oput(&c, 1);
    } else {
        c = b == 0 ? ' ' : '?';
        oput(&c, 1);
    }
}

// The ANSI colour digit of a PC colour: the blue, green, red bits reversed.
int ansi_digit(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc >> 2) & 1); }

void osgr(uint8_t attr)
{
    char s[32];
    if (vga.tipro)
        snprintf(s, sizeof s, "\x1b[0;3%d%s%s%sm", ansi_digit(attr & 7), attr & 0x10 ? ";7" : "",
                 attr & 0x20 ? ";4" : "", attr & 0x40 ? ";5" : "");
    else
        snprintf(s, sizeof s, "\x1b[0;3%d;4%d%s%sm", ansi_digit(attr & 7), ansi_digit((attr >> 4) & 7),
                 attr & 0x08 ? ";1" : "", attr & 0x80 ? ";5" : "");
    oputs(s);
}

void omove(int r, int c)
{
    char s[32];
    snprintf(s, sizeof s, "\x1b[%d;%dH", r + 1, c + 1);
    oputs(s);
    term.row = r;
    term.col = c;
}

bool same(Cell a, Cell b) { return a.ch == b.ch && a.attr == b.attr; }

void present(void)
{
    Adapter &a = adapter();
    int rows = a.rows, cols = a.cols;
    if (sink == nullptr) {          // the terminal may be smaller than the screen
        struct winsize ws;
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
            if (ws.ws_row < rows)
                rows = ws.ws_row;
            if (ws.ws_col < cols)
                cols = ws.ws_col;
        }
    }
    if (rows != term.rows || cols != term.cols) {   // resized: its picture is gone
        term.rows = rows;
        term.cols = cols;
        term.fresh = true;
    }
    if (term.lent && !term.fresh) {
        for (int i = 0; i < term.nstream; i++) {
            uint8_t b = (uint8_t)term.stream[i];
            if (b == '\r' || b == '\n' || b == '\b')
                oput(&term.stream[i], 1);
            else
                oglyph(b);
        }
        term.nstream = 0;
        oflush();
        return;
    }
    term.lent = false;
    if (term.fresh) {
        oputs("\x1b[0m\x1b[H\x1b[2J");
        for (auto &row : term.cells)
            for (Shown &s : row)
                s.valid = false;
        term.row = term.col = -1;
        term.sgr = -1;
        term.cursor_on = -1;
        term.fresh = false;
    }
    int page = a.tipro ? 0 : a.page;
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < cols; c++) {
            Cell v = get_cell(page, r, c);
            Shown &s = term.cells[r][c];
            if (s.valid && same(s.cell, v))
                continue;
            if (term.row != r || term.col != c)
                omove(r, c);
            if (term.sgr != v.attr) {
                osgr(v.attr);
                term.sgr = v.attr;
            }
            oglyph(a.tipro && !(v.attr & 0x08) ? ' ' : v.ch);
            s.valid = true;
            s.cell = v;
            if (++term.col >= cols)     // a pending wrap: never trust it
                term.row = term.col = -1;
        }
    }
    int cr = cur_row(page), cc = cur_col(page);
    term.below = cr >= rows ? cr - rows + 1 : 0;
    if (cr >= rows)
        cr = rows - 1;
    if (cc >= cols)
        cc = cols - 1;
    if (term.row != cr || term.col != cc)
        omove(cr, cc);
    int on = (a.shape & kHidden) ? 0 : 1;
    if (term.cursor_on != on) {
        oputs(on ? "\x1b[?25h" : "\x1b[?25l");
        term.cursor_on = on;
    }
    oflush();
}

}  // namespace

int plat_peekb(unsigned seg, unsigned off)
{
    Adapter &a = adapter();
    static const char sig[] = "SYS";
    if (seg == 0xF400 && off >= 0x800D && off < 0x800D + 3)
        return a.tipro ? sig[off - 0x800D] : 0xFF;
    if (seg == 0xDE00 && a.tipro)
        return a.timem[off & (kTiMem - 1)];
    return 0xFF;                    // nothing there
}

void plat_pokeb(unsigned seg, unsigned off, int b)
{
    Adapter &a = adapter();
    if (seg == 0xDE00 && a.tipro)
        a.timem[off & (kTiMem - 1)] = (uint8_t)b;
}

void plat_int86(int intno, Regs *r)
{
    Adapter &a = adapter();
    if (intno == 0x10 && !a.tipro)
        int10(r);
    else if (intno == 0x49 && a.tipro)
        int49(r);
}

void plat_video_present(void) { present(); }

// The terminal scrolls where the cursor has gone below what it shows, so
// that what comes after the editor starts on a line of its own.
void plat_video_finish(void)
{
    present();
    oputs("\x1b[0m\x1b[?25h");
    for (int i = 0; i < term.below; i++)
        oputs("\r\n");
    if (term.below > 0)
        term.fresh = true;
    oflush();
    term.sgr = -1;
    term.cursor_on = 1;
}

void plat_video_invalidate(void) { term.fresh = true; }

void plat_video_lend(void)
{
    present();
    Adapter &a = adapter();
    int page = a.tipro ? 0 : a.page;
    term.lent = true;
    term.nstream = 0;
    term.fresh = false;
    term.next_row = cur_row(page);
    term.next_col = cur_col(page);
}

void plat_video_sink(void (*out)(const char *, int)) { sink = out; }

void plat_video_reset(void)
{
    vga.on = false;
    adapter();
}

int plat_video_rows(void) { return adapter().rows; }
int plat_video_cols(void) { return adapter().cols; }

int plat_video_cell(int row, int col)
{
    Adapter &a = adapter();
    if (row < 0 || row >= a.rows || col < 0 || col >= a.cols)
        return -1;
    Cell v = get_cell(a.tipro ? 0 : a.page, row, col);
    return v.ch | v.attr << 8;
}

void plat_video_cursor(int *row, int *col, int *shape)
{
    Adapter &a = adapter();
    int page = a.tipro ? 0 : a.page;
    *row = cur_row(page);
    *col = cur_col(page);
    *shape = a.shape;
}

long plat_video_bells(void) { return adapter().bells; }

// ---------------------------------------------------------------- reset

// Off until it is next used, as at start; what was not presented is dropped.
void video_reset(void)
{
    vga = Adapter{};
    term = Terminal{};
    sink = nullptr;
    shown_as = -1;
    opos = 0;
}
