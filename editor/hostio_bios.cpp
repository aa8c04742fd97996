// The output half of hostio for dalmo-bios: the screen is drawn through the
// PC's video services (interrupt 10h, or 49h on the TI Professional).
// Printable text is gathered and shown in blocks; control bytes are carried
// out at once by the teletype service.
#include "dalmo.h"
#include "platform.h"

const char *const prog_name = "dalmo-bios";
const char *const banner_text = "<ESC>:help<CR> for help [velko3.69/DALMO-bios]";
const char *const novice_text = "Type ESCape for editor or any other key for editor help.";

static constexpr int OUTBUF_SIZE = 256;
static constexpr unsigned TI_CHARMEM = 0xDE00;
static constexpr int TI_ROWCELLS = 80;     // the TI's rows lie this far apart in its memory, whatever we show
static constexpr uint16_t CURSOR_OFF = 0x2000;

static char outbuf[OUTBUF_SIZE];
static int bpos;
static uint16_t sav_curattr;        // cursor shape while bios_t_ci hides it
static uint16_t sav_curpos;         // position saved by bios_t_sc

static int attr(void) { return P(PI_COLOR) & 0xFF; }

static Regs video(int ah, int al)
{
    Regs r{};
    r.ax = reg_make(ah, al);
    r.bx = reg_make(bgn_page, 0);
    return r;
}

static void call(Regs *r) { plat_int86(crt_int, r); }

// Service 02h and 03h carry the row and column swapped on the TI.
static uint16_t pos_regs(int row, int col)
{
    return host_type == hTIPRO ? reg_make(col, row) : reg_make(row, col);
}

static void read_cursor(int *row, int *col, uint16_t *dx, uint16_t *shape)
{
    Regs r = video(0x03, 0);
    call(&r);
    if (host_type == hTIPRO) {
        *row = reg_lo(r.dx);
        *col = reg_hi(r.dx);
    } else {
        *row = reg_hi(r.dx);
        *col = reg_lo(r.dx);
    }
    if (dx)
        *dx = r.dx;
    if (shape)
        *shape = r.cx;
}

static void set_cursor_regs(uint16_t dx)
{
    Regs r = video(0x02, 0);
    r.dx = dx;
    call(&r);
}

static void put_blanks(int count)
{
    if (count <= 0)
        return;
    Regs r = video(0x09, ' ');
    r.bx = reg_make(bgn_page, attr());
    r.cx = (uint16_t)count;
    call(&r);
}

static void teletype(int c)
{
    Regs r = video(0x0E, c);
    call(&r);
}

// The pending bytes go to the screen at the cursor.  On the PC the first
// cell of the block gets the current attribute; the rest keep the one
// their cells already have.
static void showbuf(void)
{
    if (bpos == 0)
        return;
    if (host_type == hTIPRO) {
        int row, col;
        read_cursor(&row, &col, nullptr, nullptr);
        Regs r = video(0x10, attr());
        r.ptr = outbuf;
        r.cx = (uint16_t)bpos;
        call(&r);
        set_cursor_regs(pos_regs(row, col + bpos));
    } else {
        Regs r = video(0x09, (unsigned char)outbuf[0]);
        r.bx = reg_make(bgn_page, attr());
        r.cx = 1;
        call(&r);
        for (int i = 0; i < bpos; i++)
            teletype((unsigned char)outbuf[i]);
    }
    bpos = 0;
}

// Every caller of flushbuf is about to wait or has finished something the
// user should see, so the local screen is brought up to date too.
void flushbuf(void)
{
    showbuf();
    plat_video_present();
}

// On the TI a newline erases the rest of its row first.  After a carriage
// return that would wipe the row just written ("text\r\n"), so the erase
// starts where the carriage return found the cursor.
static int cr_col = -1;

static void ti_erase_before_newline(int from)
{
    if (from < 0) {
        bios_t_el();
        return;
    }
    int row, col;
    read_cursor(&row, &col, nullptr, nullptr);
    set_cursor_regs(pos_regs(row, from));
    bios_t_el();
    set_cursor_regs(pos_regs(row, col));
}

static void write_tty(int c)
{
    showbuf();
    int after_cr = cr_col;
    cr_col = -1;
    switch (c) {
    case '\t': {
        put_blanks(1);
        teletype(' ');
        int ts = P(PI_TABSTOP) > 0 ? P(PI_TABSTOP) : 1;
        // a wrap to the next row brings the column to 0 and ends it
        for (int guard = 0; guard < 256; guard++) {
            int row, col;
            read_cursor(&row, &col, nullptr, nullptr);
            if (col % ts == 0)
                break;
            teletype(' ');
        }
        break;
    }
    case '\n':
        if (host_type == hTIPRO)
            ti_erase_before_newline(after_cr);
        teletype(c);
        break;
    case '\r':
        if (host_type == hTIPRO) {
            int row;
            read_cursor(&row, &cr_col, nullptr, nullptr);
        }
        teletype(c);
        break;
    default:
        teletype(c);
        break;
    }
}

// The PC's own screen shows every byte from 80h up as its glyph: such
// bytes are text, gathered with the rest.
int out_glyphs(void) { return TRUE; }

void outchar(int c)
{
    c &= 0xFF;
    if (c < 0x20) {                 // control bytes
        write_tty(c);
        return;
    }
    cr_col = -1;
    outbuf[bpos++] = (char)c;
    if (bpos >= OUTBUF_SIZE)
        showbuf();
}

void outstr(const char *s)
{
    while (*s)
        outchar((unsigned char)*s++);
}

void windgoto(int r, int c)
{
    cr_col = -1;
    if (bpos > 0)
        showbuf();
    set_cursor_regs(pos_regs(r, c));
}

// Row by row: the adapter's rows may be wider than the editor's, and one
// run of Rows x Columns blanks would then stop short of the bottom rows.
void bios_t_ed(void)
{
    for (int r = Rows - 1; r >= 0; r--) {
        windgoto(r, 0);
        put_blanks(Columns);
    }
    plat_video_invalidate();        // a cleared screen is also how a garbled terminal is put right
}

// Text still held is shown first: it belongs before the erased part.
void bios_t_el(void)
{
    showbuf();
    int row, col;
    read_cursor(&row, &col, nullptr, nullptr);
    put_blanks(Columns - col);
}

// A clear here costs calls, not bytes on a line: it is always made.
int t_cleared(void) { return FALSE; }

// The adapter always knows where its cursor is.
int t_where(int *row, int *col)
{
    showbuf();
    read_cursor(row, col, nullptr, nullptr);
    return TRUE;
}

// Rows r to the status row on the PC; on the TI the memory move stops
// above the status row.  Counts are cut to the rows there are, so the
// scroll service never sees 0 (which would blank the window) or a count
// that wraps in AL.
static int rows_below(int row, int last) { return last - row + 1; }

static void ti_move(int row, int n, int down)
{
    Regs r = video(0x17, 0);
    call(&r);
    unsigned start = r.dx;
    int last = Rows - 2;
    auto at = [&](int rr, int cc) { return start + (unsigned)(rr * TI_ROWCELLS + cc); };
    if (down) {
        for (int rr = last; rr >= row + n; rr--)
            for (int cc = Columns - 1; cc >= 0; cc--)
                plat_pokeb(TI_CHARMEM, at(rr, cc), plat_peekb(TI_CHARMEM, at(rr - n, cc)));
        for (int rr = row; rr < row + n; rr++)
            for (int cc = 0; cc < Columns; cc++)
                plat_pokeb(TI_CHARMEM, at(rr, cc), ' ');
    } else {
        for (int rr = row; rr + n <= last; rr++)
            for (int cc = 0; cc < Columns; cc++)
                plat_pokeb(TI_CHARMEM, at(rr, cc), plat_peekb(TI_CHARMEM, at(rr + n, cc)));
        for (int rr = last - n + 1; rr <= last; rr++)
            for (int cc = 0; cc < Columns; cc++)
                plat_pokeb(TI_CHARMEM, at(rr, cc), ' ');
    }
}

static void shift_rows(int row, int n, int down)
{
    if (n <= 0 || row < 0)
        return;
    if (host_type == hTIPRO) {
        int height = rows_below(row, Rows - 2);
        if (height <= 0)
            return;
        ti_move(row, n < height ? n : height, down);
        return;
    }
    int height = rows_below(row, Rows - 1);
    if (height <= 0)
        return;
    Regs r = video(down ? 0x07 : 0x06, n < height ? n : height);
    r.bx = reg_make(attr(), 0);
    r.cx = reg_make(row, 0);
    r.dx = reg_make(Rows - 1, Columns - 1);
    call(&r);
}

void bios_t_il(int row, int n) { shift_rows(row, n, TRUE); }
void bios_t_dl(int row, int n) { shift_rows(row, n, FALSE); }

// Pending bytes are not flushed: they do not count in the saved position.
void bios_t_sc(void)
{
    int row, col;
    read_cursor(&row, &col, &sav_curpos, nullptr);
}

void bios_t_rc(void) { set_cursor_regs(sav_curpos); }

static void set_shape(uint16_t shape)
{
    Regs r = video(0x01, 0);
    r.cx = shape;
    call(&r);
}

// A shape that reads as 0 could never be told apart from "nothing saved",
// so such a cursor is left alone rather than hidden for good.
void bios_t_ci(void)
{
    if (sav_curattr != 0)
        return;
    int row, col;
    uint16_t shape;
    read_cursor(&row, &col, nullptr, &shape);
    if (shape == 0)
        return;
    sav_curattr = shape;
    set_shape(CURSOR_OFF);
}

void bios_t_cv(void)
{
    if (sav_curattr == 0)
        return;
    set_shape(sav_curattr);
    sav_curattr = 0;
}

// ---------------------------------------------------------------- what the calls cost

// Counted in video service calls.  A character is one teletype call; an
// erase reads the cursor and writes the blanks; a row shift of any count is
// one scroll; a clear sets and fills every row.  The teletype's CR and LF
// are no cheaper than setting the cursor, and on the TI a LF erases: they
// are not used as moves.
long tc_goto(int, int) { return 1; }
long tc_cell(int) { return 1; }
long tc_el(void) { return 2; }
long tc_ed(void) { return 2L * (Rows > 0 ? Rows : 1); }
long tc_rows(int) { return 1; }
long tc_cr(void) { return NOCOST; }
long tc_lf(void) { return NOCOST; }
// Setting the cursor is one call whatever the distance: no relative moves.
long tc_up(int) { return NOCOST; }
long tc_down(int) { return NOCOST; }
long tc_right(int) { return NOCOST; }
long tc_left(int) { return NOCOST; }
long tc_wrap(void) { return NOCOST; }
void tc_measure(void) {}

static void move_by(int dr, int dc)
{
    showbuf();
    int row, col;
    read_cursor(&row, &col, nullptr, nullptr);
    windgoto(row + dr, col + dc);
}

void t_up(int n) { move_by(-n, 0); }
void t_down(int n) { move_by(n, 0); }
void t_right(int n) { move_by(0, n); }
void t_left(int n) { move_by(0, -n); }

// The PC's scroll service takes the window down to the status row and
// brings in blanks; the TI's memory move stops above it.
int t_row_reach(void) { return host_type == hTIPRO ? ROWS_TEXT : ROWS_SCREEN; }

void t_ed(void) { bios_t_ed(); }
void t_el(void) { bios_t_el(); }
void t_il(int row, int n) { bios_t_il(row, n); }
void t_dl(int row, int n) { bios_t_dl(row, n); }
void t_sc(void) { bios_t_sc(); }
void t_rc(void) { bios_t_rc(); }
void t_ci(void) { bios_t_ci(); }
void t_cv(void) { bios_t_cv(); }

// The TI keeps only its colour bits and reverse video, and always sets
// the visible bit.
void setcolor(int color)
{
    P(PI_COLOR) = host_type == hTIPRO ? (color & 0x17) | 0x08 : color;
    if (!quitting_now) {
        screenclear();
        updatescreen();
    }
}

void set_25(void)
{
    if (host_type == hTIPRO) {
        windgoto(0, 0);
        put_blanks(80 * 25);
        return;
    }
    Regs r = video(0x00, (unsigned char)bgn_mode);
    call(&r);
}

void set_43(void)
{
    if (host_type == hTIPRO)
        return;                     // no such mode there
    Regs r = video(0x11, 0x12);     // 8x8 font, block 0
    r.bx = 0;
    call(&r);
    r = video(0x12, 0x00);          // alternate print-screen routine
    r.bx = 0x20;
    call(&r);
    set_shape(0x0707);
}

// The screen has only so many cells: a larger size from the command line
// would write past its rows and wrap its columns, so it is cut to fit.
void out_setup(void)
{
    int rows = plat_video_rows(), cols = plat_video_cols();
    if (Rows > rows) {
        Rows = rows;
        P(PI_LINES) = Rows;
    }
    if (Columns > cols)
        Columns = cols;
}

void out_restore(void) { plat_video_finish(); }

// The command's output lands where the adapter's cursor is; our text follows
// it as a plain stream until the screen is drawn by position again.
void out_lend(void)
{
    plat_video_lend();
    plat_lend_terminal();
}

// ---------------------------------------------------------------- reset

// What was not shown is dropped, as a fresh process has nothing to show.
void out_reset(void)
{
    bpos = 0;
    sav_curattr = sav_curpos = 0;
    cr_col = -1;
}
