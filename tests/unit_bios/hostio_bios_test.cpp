// The BIOS output half against the emulated adapter: what the operations
// leave in the adapter's cells and cursor, on both hosts.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "dalmo.h"
#include "platform.h"
#include "unit/testbuf.h"

namespace {

// Bytes the adapter emulation sends on to the terminal, gathered by capture(). Tests search it for
// the bell and the cursor sequences; text and colours are read from the cells instead.
std::string drawn;
void capture(const char *buf, int n) { drawn.append(buf, (size_t)n); }

// A cell has the character in its low byte and the attribute above it: 1E41h is 'A' with attribute
// 1Eh.
int ch_at(int r, int c) { return plat_video_cell(r, c) & 0xFF; }
int attr_at(int r, int c) { return plat_video_cell(r, c) >> 8; }

// Reads from column from up to, but not including, to: row_text(2, 5, 8) gives three cells.
std::string row_text(int r, int from = 0, int to = 80)
{
    std::string s;
    for (int c = from; c < to; c++)
        s += (char)ch_at(r, c);
    return s;
}

void cursor(int *r, int *c)
{
    int shape;
    plat_video_cursor(r, c, &shape);
}

int shape_now(void)
{
    int r, c, shape;
    plat_video_cursor(&r, &c, &shape);
    return shape;
}

// The variable is set or removed first, so it already names the right host when the adapter is
// reset. No variable stands for the PC.
void power_on(hostval_e host)
{
    if (host == hTIPRO)
        setenv("DALMO_HOST", "tipro", 1);
    else
        unsetenv("DALMO_HOST");
    plat_video_reset();
}

// Runs every test once per host, with ti() choosing the expected value where the two differ. Tests
// call the editor's output operations and then look at the adapter's cells and cursor. Plain text
// waits in the output buffer, so it shows up there only after something flushes it.
class BiosOut : public ::testing::TestWithParam<hostval_e> {
protected:
    bool ti() const { return GetParam() == hTIPRO; }

    void SetUp() override
    {
        host_type = GetParam();
        // Each host has its own video interrupt, and fill_rows() calls it directly.
        crt_int = ti() ? 0x49 : 0x10;
        bgn_page = 0;
        bgn_mode = 3;
        quitting_now = 1;           // setcolor must not repaint here
        Rows = 25;
        Columns = 80;
        P(PI_COLOR) = ti() ? 15 : 7;
        P(PI_TABSTOP) = 8;
        plat_video_sink(capture);
        // The first reset gives the leftovers of an earlier test an adapter to land on: flushbuf()
        // sends pending text and t_cv() ends a hidden cursor. The second reset then wipes what
        // they left, and drawn is emptied last.
        power_on(GetParam());
        flushbuf();                 // nothing left over from another test
        t_cv();
        power_on(GetParam());
        drawn.clear();
    }

    void TearDown() override
    {
        // Flushed while capture() is still in place, so pending text doesn't reach the next sink.
        flushbuf();
        plat_video_sink(nullptr);
        unsetenv("DALMO_HOST");
    }

    // Row r reads A + r across, written straight through the video
    // service (the teletype would scroll at the last cell).
    void fill_rows(void)
    {
        for (int r = 0; r < 25; r++) {
            Regs g{};
            g.ax = reg_make(0x02, 0);
            // The hosts take row and column in opposite halves of DX: the TI has the row in the
            // low byte, the PC in the high byte.
            g.dx = ti() ? reg_make(0, r) : reg_make(r, 0);
            plat_int86(crt_int, &g);
            Regs w{};
            // Function 09h writes CX copies without moving the cursor, so each row needs its own
            // cursor call first. Row 24 gets 'A' + 24 = 'Y'.
            w.ax = reg_make(0x09, 'A' + r);
            w.bx = reg_make(0, P(PI_COLOR));
            w.cx = 80;
            plat_int86(crt_int, &w);
        }
        windgoto(0, 0);
    }
};

TEST_P(BiosOut, PendingTextLandsAtTheOldCursorBeforeAMove)
{
    P(PI_COLOR) = 0x1E;
    windgoto(2, 5);
    outstr("abc");
    EXPECT_EQ(' ', ch_at(2, 5)) << "held in the buffer until something flushes";
    // The move has to flush first; done after the move, "abc" would land on row 10.
    windgoto(10, 0);
    EXPECT_EQ("abc", row_text(2, 5, 8));
    EXPECT_EQ(0x1E, attr_at(2, 5));
    // the PC's teletype keeps the attribute of the cells after the first
    EXPECT_EQ(ti() ? 0x1E : 0x07, attr_at(2, 6));
    EXPECT_EQ(ti() ? 0x1E : 0x07, attr_at(2, 7));
    int r, c;
    cursor(&r, &c);
    EXPECT_EQ(10, r);
    EXPECT_EQ(0, c);
}

TEST_P(BiosOut, TextContinuesAfterABlock)
{
    windgoto(4, 10);
    outstr("one");
    flushbuf();
    // The first flush leaves the cursor at column 13, and the second block has to carry on from
    // there, ending at 10 + 6 = 16.
    outstr("two");
    flushbuf();
    EXPECT_EQ("onetwo", row_text(4, 10, 16));
    int r, c;
    cursor(&r, &c);
    EXPECT_EQ(4, r);
    EXPECT_EQ(16, c);
}

TEST_P(BiosOut, BufferShowsItselfWhenFull)
{
    windgoto(0, 0);
    for (int i = 0; i < 255; i++)
        outchar('x');
    EXPECT_EQ(' ', ch_at(0, 0));
    // The 256th character triggers the flush and goes out with the rest. Row 3 starts at character
    // 240, so the last 'x' is in column 14 and 'y' in column 15.
    outchar('y');
    EXPECT_EQ('x', ch_at(0, 0));
    EXPECT_EQ('x', ch_at(3, 14));
    EXPECT_EQ('y', ch_at(3, 15));
}

TEST_P(BiosOut, TabFillsToTheNextStop)
{
    // first and last are the columns the tab blanks, both included, and the cursor ends at last +
    // 1. From column 3 with stops of 8 that is 3 to 7; from column 8, already a stop, it is the
    // whole way to 15.
    struct Case { int tabstop, col, first, last; };
    const Case cases[] = {
        {8, 3, 3, 7},
        {8, 8, 8, 15},
        {8, 0, 0, 7},
        {4, 5, 5, 7},
        {1, 6, 6, 6},               // always at least one blank
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "tabstop " << k.tabstop << " col " << k.col);
        P(PI_TABSTOP) = k.tabstop;
        windgoto(6, 0);
        // The dots show which cells the tab overwrites and which it leaves alone.
        outstr(std::string(40, '.').c_str());
        windgoto(6, k.col);
        outchar('\t');
        for (int c = 0; c < 40; c++)
            EXPECT_EQ(c >= k.first && c <= k.last ? ' ' : '.', ch_at(6, c)) << "column " << c;
        int r, c;
        cursor(&r, &c);
        EXPECT_EQ(6, r);
        EXPECT_EQ(k.last + 1, c);
    }
}

TEST_P(BiosOut, TabAtTheRowEndStopsAtTheWrap)
{
    P(PI_TABSTOP) = 8;
    Columns = 80;
    windgoto(6, 77);
    // The next stop after 77 is 80, the row width: three blanks fill the row and the cursor wraps
    // to the start of row 7.
    outchar('\t');
    int r, c;
    cursor(&r, &c);
    EXPECT_EQ(7, r);
    EXPECT_EQ(0, c);
}

TEST_P(BiosOut, ControlBytesActAtOnceAfterTheBuffer)
{
    long bells = plat_video_bells();
    windgoto(3, 0);
    outstr("ab");
    outchar(7);
    EXPECT_EQ("ab", row_text(3, 0, 2)) << "flushed before the bell";
    EXPECT_EQ(bells + 1, plat_video_bells());
    EXPECT_NE(std::string::npos, drawn.find('\a')) << "the bell reaches the terminal at once";
    outchar('\b');
    outchar('Z');
    outchar('\r');
    EXPECT_EQ("aZ", row_text(3, 0, 2));
    outchar(0xB0);                  // from 80h up: a glyph, gathered with the text
    EXPECT_EQ("aZ", row_text(3, 0, 2));
    flushbuf();
    EXPECT_EQ("\xB0Z", row_text(3, 0, 2));
}

TEST_P(BiosOut, NewlineOnlyClearsTheRestOfTheRowOnTheTi)
{
    windgoto(3, 0);
    outstr("hello");
    windgoto(3, 2);
    // A bare newline keeps the column, so on both hosts the cursor goes from (3, 2) to (4, 2).
    outchar('\n');
    EXPECT_EQ(ti() ? "he   " : "hello", row_text(3, 0, 5));
    int r, c;
    cursor(&r, &c);
    EXPECT_EQ(4, r);
    EXPECT_EQ(2, c);
}

TEST_P(BiosOut, LinesEndedWithCarriageReturnAndNewlineStay)
{
    fill_rows();
    windgoto(3, 0);
    // The carriage return has put the cursor at column 0 when the newline comes. A clear from
    // there would wipe the text just written, so on the TI only the cells to its right may go
    // blank; on the PC they keep their old letters.
    outstr("Parameters:\r\n\tlines=24\r\n");
    EXPECT_EQ(ti() ? "Parameters:" + std::string(69, ' ') : "Parameters:" + std::string(69, 'D'), row_text(3));
    EXPECT_EQ(ti() ? "        lines=24" + std::string(64, ' ') : "        lines=24" + std::string(64, 'E'),
              row_text(4));
    int r, c;
    cursor(&r, &c);
    EXPECT_EQ(5, r);
    EXPECT_EQ(0, c);
}

TEST_P(BiosOut, ClearScreenUsesTheColourAndTheEditorsSize)
{
    fill_rows();
    // Leaves row 24 outside the editor's area, so its 'Y' cells must survive the clear.
    Rows = 24;
    P(PI_COLOR) = ti() ? 0x1F : 0x1E;
    t_ed();
    for (int r = 0; r < 24; r++) {
        ASSERT_EQ(std::string(80, ' '), row_text(r)) << "row " << r;
        ASSERT_EQ(P(PI_COLOR), attr_at(r, 79));
    }
    EXPECT_EQ(std::string(80, 'Y'), row_text(24)) << "below the editor's rows";
    int r, c;
    cursor(&r, &c);
    EXPECT_EQ(0, r);
    EXPECT_EQ(0, c);
}

// Narrower than the adapter: every row is cleared across the editor's
// width, down to the last row.
TEST_P(BiosOut, ClearScreenNarrowerThanTheAdapter)
{
    fill_rows();
    Rows = 24;
    Columns = 40;
    t_ed();
    // The adapter's rows are 80 cells wide, so one run of 24 * 40 = 960 cells would reach only 12
    // rows down. Each row needs its own clear.
    for (int r = 0; r < 24; r++)
        ASSERT_EQ(std::string(40, ' '), row_text(r, 0, 40)) << "row " << r;
    EXPECT_EQ(std::string(80, 'Y'), row_text(24));
    int r, c;
    cursor(&r, &c);
    EXPECT_EQ(0, r);
    EXPECT_EQ(0, c);
    Columns = 80;
}

TEST_P(BiosOut, EraseToEndOfRowLeavesTheCursor)
{
    fill_rows();
    P(PI_COLOR) = 0x1E;
    windgoto(5, 30);
    t_el();
    EXPECT_EQ(std::string(30, 'F') + std::string(50, ' '), row_text(5));
    EXPECT_EQ(0x1E, attr_at(5, 79));
    // The erase covers 50 cells, columns 30 to 79, and must not run on into the next row.
    EXPECT_EQ(std::string(80, 'G'), row_text(6));
    int r, c;
    cursor(&r, &c);
    EXPECT_EQ(5, r);
    EXPECT_EQ(30, c);
}

// Rows as letters: what t_il / t_dl leave, '.' for a blank row.
std::string screen_letters(void)
{
    std::string s;
    for (int r = 0; r < 25; r++) {
        std::string t = row_text(r);
        // A row of mixed cells gives '?', so a row that was moved only in part can't match.
        s += t == std::string(80, ' ') ? '.' : t == std::string(80, t[0]) ? t[0] : '?';
    }
    return s;
}

TEST_P(BiosOut, InsertAndDeleteRows)
{
    // pc and ti are the 25 rows expected on each host. The PC moves rows down to row 24, while the
    // TI stops at row 23 and keeps 'Y' at the bottom. Inserting 3 at row 2 therefore ends in 'V'
    // on the PC, and in 'U' and then 'Y' on the TI. A count of 300 is cut to the rows available, 5
    // or 4 from row 20. A count of 0 must do nothing, though the PC's scroll call takes 0 as
    // clearing the whole window.
    struct Case { bool insert; int row, n; const char *pc, *ti; };
    const Case cases[] = {
        {true, 2, 3, "AB...CDEFGHIJKLMNOPQRSTUV", "AB...CDEFGHIJKLMNOPQRSTUY"},
        {false, 2, 3, "ABFGHIJKLMNOPQRSTUVWXY...", "ABFGHIJKLMNOPQRSTUVWX...Y"},
        {true, 0, 1, ".ABCDEFGHIJKLMNOPQRSTUVWX", ".ABCDEFGHIJKLMNOPQRSTUVWY"},
        {false, 23, 1, "ABCDEFGHIJKLMNOPQRSTUVWY.", "ABCDEFGHIJKLMNOPQRSTUVW.Y"},
        {true, 5, 0, "ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRSTUVWXY"},
        {false, 5, 0, "ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRSTUVWXY"},
        {true, 20, 300, "ABCDEFGHIJKLMNOPQRST.....", "ABCDEFGHIJKLMNOPQRST....Y"},
        {false, 20, 300, "ABCDEFGHIJKLMNOPQRST.....", "ABCDEFGHIJKLMNOPQRST....Y"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << (k.insert ? "insert " : "delete ") << k.n << " at " << k.row);
        fill_rows();
        windgoto(k.row, 0);
        if (k.insert)
            t_il(k.row, k.n);
        else
            t_dl(k.row, k.n);
        EXPECT_EQ(ti() ? k.ti : k.pc, screen_letters());
    }
}

// A separate name for the suite, so that its tests can be instantiated for the TI alone.
class BiosOutTi : public BiosOut {};

TEST_P(BiosOutTi, InsertRowsFollowsTheScreenStart)
{
    windgoto(24, 0);
    for (int i = 0; i < 30; i++)    // the screen start moves round its memory
        outchar('\n');
    fill_rows();
    t_il(1, 2);
    EXPECT_EQ("A..BCDEFGHIJKLMNOPQRSTUVY", screen_letters());
    // Starts from the rows t_il() left: 'A', the two blanks and 'B' go, 'C' comes up to row 0 and
    // rows 20 to 23 turn blank.
    t_dl(0, 4);
    EXPECT_EQ("CDEFGHIJKLMNOPQRSTUV....Y", screen_letters());
}

// The TI's memory keeps its rows 80 cells apart whatever width the editor
// shows: the rows move whole at any column count.
TEST_P(BiosOutTi, RowsMoveByTheAdaptersRowWidthAtAnyColumnCount)
{
    // Like screen_letters(), but compares just the first cols cells of a row; fill_rows() still
    // writes all 80.
    auto letters = [](int cols) {
        std::string s;
        for (int r = 0; r < 25; r++) {
            std::string t = row_text(r, 0, cols);
            s += t == std::string((size_t)cols, ' ') ? '.' : t == std::string((size_t)cols, t[0]) ? t[0] : '?';
        }
        return s;
    };
    // If rows were moved by Columns cells instead of 80, letters would mix within a row and show
    // as '?'.
    for (int cols : {40, 79, 20}) {
        SCOPED_TRACE(cols);
        Columns = cols;
        fill_rows();
        t_dl(2, 1);
        EXPECT_EQ("ABDEFGHIJKLMNOPQRSTUVWX.Y", letters(cols));
        fill_rows();
        t_il(1, 2);
        EXPECT_EQ("A..BCDEFGHIJKLMNOPQRSTUVY", letters(cols));
    }
    Columns = 80;
}

TEST_P(BiosOut, SaveAndRestoreTheCursor)
{
    windgoto(5, 7);
    outstr("ab");                   // still pending: not in the saved position
    t_sc();
    // This move flushes "ab" into columns 7 and 8, yet t_rc() must go back to 7, where the cursor
    // stood when t_sc() ran.
    windgoto(20, 3);
    t_rc();
    int r, c;
    cursor(&r, &c);
    EXPECT_EQ(5, r);
    EXPECT_EQ(7, c);
    EXPECT_EQ("ab", row_text(5, 7, 9));
}

TEST_P(BiosOut, HidingTheCursorNests)
{
    int shape = shape_now();
    t_ci();
    EXPECT_EQ(0x2000, shape_now());
    // The second hide must not save 2000h as the shape to bring back. One t_cv() ends both hides,
    // and a further one changes nothing.
    t_ci();
    EXPECT_EQ(0x2000, shape_now());
    t_cv();
    EXPECT_EQ(shape, shape_now());
    t_cv();
    EXPECT_EQ(shape, shape_now());
}

TEST_P(BiosOut, HiddenCursorIsHiddenOnTheTerminal)
{
    t_ci();
    flushbuf();
    EXPECT_NE(std::string::npos, drawn.find("\x1b[?25l"));
    drawn.clear();
    t_cv();
    flushbuf();
    EXPECT_NE(std::string::npos, drawn.find("\x1b[?25h"));
}

TEST_P(BiosOut, SetColorStoresTheHostsAttribute)
{
    struct Case { int color, pc, ti; };
    const Case cases[] = {
        {0x1E, 0x1E, 0x1E},
        {0x07, 0x07, 0x0F},
        {0xFF, 0xFF, 0x1F},
        {0x70, 0x70, 0x18},
    };
    for (const Case &k : cases) {
        // quitting_now is still 1, so this only stores the attribute. The PC keeps each value as
        // given, while the TI changes three of the four, such as 70h to 18h.
        setcolor(k.color);
        EXPECT_EQ(ti() ? k.ti : k.pc, P(PI_COLOR)) << "color " << k.color;
    }
}

TEST_P(BiosOut, NewColourRepaintsEveryCell)
{
    tb_make({"alpha", "beta"});
    *Topchar = *Filemem;
    ASSERT_EQ(0, screen_size(Rows, Columns));
    interactive = 1;
    quitting_now = 0;
    setcolor(0x1E);
    interactive = 0;
    EXPECT_EQ("alpha", row_text(0, 0, 5));
    EXPECT_EQ("beta", row_text(1, 0, 4));
    EXPECT_EQ('~', ch_at(2, 0));
    for (int r = 0; r < 25; r++)
        for (int c = 0; c < 80; c++)
            ASSERT_EQ(0x1E, attr_at(r, c)) << "row " << r << " column " << c;
}

TEST_P(BiosOut, ScreenModes)
{
    fill_rows();
    set_25();
    if (ti()) {
        EXPECT_EQ(25, plat_video_rows());
        EXPECT_EQ(std::string(80, ' '), row_text(24));
        // The cleared cells take the TI's colour from SetUp(), which is 15.
        EXPECT_EQ(15, attr_at(24, 79));
        set_43();
        EXPECT_EQ(25, plat_video_rows()) << "no such mode: skipped";
        return;
    }
    EXPECT_EQ(std::string(80, ' '), row_text(0)) << "setting the mode clears the screen";
    set_43();
    EXPECT_EQ(50, plat_video_rows()) << "the 8x8 font on a VGA";
    // The two bytes are the cursor's first and last scan line: 0707h is just the bottom line of an
    // 8-line character, and 0607h below is two lines.
    EXPECT_EQ(0x0707, shape_now());
    set_25();
    EXPECT_EQ(25, plat_video_rows());
    EXPECT_EQ(0x0607, shape_now());
}

TEST_P(BiosOut, StartUpCutsTheSizeToTheScreen)
{
    struct Case { int rows, cols, want_rows, want_cols; };
    const Case cases[] = {
        {24, 80, 24, 80},
        {30, 132, 25, 80},
        {0, 0, 0, 0},               // left for the allocation check to refuse
        {99, 40, 25, 40},
    };
    for (const Case &k : cases) {
        Rows = k.rows;
        Columns = k.cols;
        P(PI_LINES) = k.rows;
        // Each dimension is cut on its own: 30x132 loses both, 99x40 only rows. PI_LINES has to
        // follow Rows, or the option would disagree with the screen in use.
        out_setup();
        EXPECT_EQ(k.want_rows, Rows) << k.rows << "x" << k.cols;
        EXPECT_EQ(k.want_cols, Columns) << k.rows << "x" << k.cols;
        EXPECT_EQ(k.want_rows, P(PI_LINES));
    }
}

TEST_P(BiosOut, RowCountsPickTheMode)
{
    // get is what setrows() returns on both hosts; the other two are the adapter's own rows. On
    // the PC a request above 25 brings the 50-row mode, so 26 is kept as 26 and 60 is cut to 50.
    // The TI stays at 25 rows, even where setrows() returns more.
    struct Case { int ask, get, pc_rows, ti_rows; };
    const Case cases[] = {
        {43, 43, 50, 25},           // the 8x8 font on a VGA; the editor keeps 43
        {24, 24, 25, 25},
        {26, 26, 50, 25},
        {60, 50, 50, 25},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(k.get, setrows(k.ask)) << k.ask;
        EXPECT_EQ(ti() ? k.ti_rows : k.pc_rows, plat_video_rows()) << k.ask;
    }
}

TEST_P(BiosOut, TextsCarryNoColourCodes)
{
    EXPECT_STREQ("<ESC>:help<CR> for help [velko3.69/DALMO-bios]", banner_text);
    EXPECT_STREQ("Type ESCape for editor or any other key for editor help.", novice_text);
}

// The lambda names the runs IbmPc and TiPro, so a failure shows its host and not just an index.
INSTANTIATE_TEST_SUITE_P(Hosts, BiosOut, ::testing::Values(hIBMPC, hTIPRO),
                         [](const testing::TestParamInfo<hostval_e> &i) {
                             return std::string(i.param == hTIPRO ? "TiPro" : "IbmPc");
                         });

INSTANTIATE_TEST_SUITE_P(Hosts, BiosOutTi, ::testing::Values(hTIPRO),
                         [](const testing::TestParamInfo<hostval_e> &) { return std::string("TiPro"); });

}  // namespace
