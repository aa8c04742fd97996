// The emulated video adapter: its services, its character memory and how
// it brings the terminal up to date.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform.h"

namespace {

// Drives the emulated adapter through its interrupts, 0x10 normally and 0x49 when DALMO_HOST is
// tipro, then checks cells, cursor and terminal output. The fixture installs capture as the sink,
// so what the adapter sends collects in drawn, which tests empty before the step they want to
// compare. Cell changes reach it when the screen is presented or finished; the bell and text on a
// lent terminal need no drawing by position. Adapter and environment outlast a test, so both are
// reset around each one.
std::string drawn;
void capture(const char *buf, int n) { drawn.append(buf, (size_t)n); }

class Adapter : public ::testing::Test {
protected:
    // The variable is set before the reset so that the adapter comes up as the wanted machine;
    // clearing drawn last drops anything sent on the way.
    void power_on(bool tipro)
    {
        if (tipro)
            setenv("DALMO_HOST", "tipro", 1);
        else
            unsetenv("DALMO_HOST");
        plat_video_reset();
        drawn.clear();
    }
    void SetUp() override
    {
        plat_video_sink(capture);
        power_on(false);
    }
    void TearDown() override
    {
        plat_video_sink(nullptr);
        unsetenv("DALMO_HOST");
        plat_video_reset();
    }

    // Runs one service with the unnamed registers zero and returns the registers as it left them.
    // Services that take a pointer need their own Regs.
    static Regs call(int intno, int ah, int al, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0)
    {
        Regs r{};
        r.ax = reg_make(ah, al);
        r.bx = bx;
        r.cx = cx;
        r.dx = dx;
        plat_int86(intno, &r);
        return r;
    }
    static void at(int row, int col) { call(0x10, 0x02, 0, 0, 0, reg_make(row, col)); }
    static void tty(const char *s)
    {
        while (*s)
            call(0x10, 0x0E, (unsigned char)*s++);
    }
    // Columns run from `from` up to but not including `to`. A cell holds the character in its low
    // byte and the attribute in its high byte.
    static std::string row_text(int r, int from, int to)
    {
        std::string s;
        for (int c = from; c < to; c++)
            s += (char)(plat_video_cell(r, c) & 0xFF);
        return s;
    }
    static void cursor(int *r, int *c)
    {
        int shape;
        plat_video_cursor(r, c, &shape);
    }
};

TEST_F(Adapter, StartsInMode3WithAttribute7)
{
    Regs m = call(0x10, 0x0F, 0);
    EXPECT_EQ(3, reg_lo(m.ax));
    EXPECT_EQ(80, reg_hi(m.ax));
    EXPECT_EQ(0, reg_hi(m.bx));
    Regs c = call(0x10, 0x08, 0);
    EXPECT_EQ(7, reg_hi(c.ax));
    EXPECT_EQ(25, plat_video_rows());
}

TEST_F(Adapter, RomSignatureOnlyOnTheTi)
{
    std::string sig;
    for (unsigned o = 0x800D; o < 0x8010; o++)
        sig += (char)plat_peekb(0xF400, o);
    EXPECT_NE("SYS", sig);
    power_on(true);
    sig.clear();
    for (unsigned o = 0x800D; o < 0x8010; o++)
        sig += (char)plat_peekb(0xF400, o);
    EXPECT_EQ("SYS", sig);
}

TEST_F(Adapter, TeletypeActsOnControlBytes)
{
    at(2, 0);
    tty("abc\bX\rY\nZ");
    // X replaces c after the backspace and Y replaces a after the return. The line feed keeps
    // column 1, so Z lands under the b.
    EXPECT_EQ("YbX", row_text(2, 0, 3));
    EXPECT_EQ(" Z", row_text(3, 0, 2));
    long bells = plat_video_bells();
    tty("\a");
    EXPECT_EQ(bells + 1, plat_video_bells());
    // The bell goes out at once, without a present, and the text before it has not been drawn yet.
    EXPECT_EQ("\a", drawn);
    int r, c;
    cursor(&r, &c);
    EXPECT_EQ(3, r);
    EXPECT_EQ(2, c);
}

TEST_F(Adapter, TeletypeWrapsAndScrollsAtTheBottom)
{
    at(0, 0);
    tty("top");
    at(24, 78);
    tty("xyz");
    // y fills column 79 of the last row, which scrolls at once: xy moves up to row 23, z starts
    // row 24 and "top" is gone from row 0.
    EXPECT_EQ("xy", row_text(23, 78, 80)) << "the last cell scrolled the screen";
    EXPECT_EQ("z", row_text(24, 0, 1));
    EXPECT_EQ("   ", row_text(0, 0, 3));
}

TEST_F(Adapter, WriteCharacterRunsOnWithoutMovingTheCursor)
{
    at(1, 78);
    // Four cells from column 78 fill the last two of row 1 and the first two of row 2.
    call(0x10, 0x09, '#', reg_make(0, 0x1E), 4);
    EXPECT_EQ("##", row_text(1, 78, 80));
    EXPECT_EQ("##", row_text(2, 0, 2));
    EXPECT_EQ(0x1E, plat_video_cell(2, 1) >> 8);
    int r, c;
    cursor(&r, &c);
    EXPECT_EQ(1, r);
    EXPECT_EQ(78, c);
    at(24, 79);
    call(0x10, 0x09, '#', reg_make(0, 0x1E), 500);   // nothing past the last cell
    EXPECT_EQ('#', plat_video_cell(24, 79) & 0xFF);
}

TEST_F(Adapter, ScrollStaysInsideItsWindow)
{
    for (int r = 0; r < 5; r++) {
        at(r, 0);
        call(0x10, 0x09, 'a' + r, 0x07, 80);
    }
    // One line up within rows 1 to 3, columns 10 to 19. Row 1 therefore keeps its b's on the left
    // and gets c's on the right, and the freed part of row 3 takes attribute 0x70.
    call(0x10, 0x06, 1, reg_make(0x70, 0), reg_make(1, 10), reg_make(3, 19));
    EXPECT_EQ("bbbbbbbbbbcccccccccc", row_text(1, 0, 20));
    EXPECT_EQ("dddddddddd" "          ", row_text(3, 0, 20));
    EXPECT_EQ(0x70, plat_video_cell(3, 10) >> 8);
    EXPECT_EQ("eeee", row_text(4, 8, 12));
    call(0x10, 0x07, 0, reg_make(0x07, 0), reg_make(0, 0), reg_make(24, 79));   // 0 blanks it
    EXPECT_EQ("    ", row_text(0, 0, 4));
}

TEST_F(Adapter, FontsChangeTheRows)
{
    call(0x10, 0x11, 0x12);
    EXPECT_EQ(50, plat_video_rows());
    // Setting the mode again also undoes the font's 50 rows.
    call(0x10, 0x00, 3);
    EXPECT_EQ(25, plat_video_rows());
}

TEST_F(Adapter, TiSwapsRowAndColumnAndScrollsItsMemory)
{
    power_on(true);
    call(0x10, 0x0F, 0);            // not this machine's interrupt
    // The high byte is the column here, the reverse of what at() sends, so at() cannot be used on
    // this machine.
    call(0x49, 0x02, 0, 0, 0, reg_make(7, 3));   // column 7, row 3
    int r, c;
    cursor(&r, &c);
    EXPECT_EQ(3, r);
    EXPECT_EQ(7, c);
    Regs rd = call(0x49, 0x03, 0);
    EXPECT_EQ(reg_make(7, 3), rd.dx);

    Regs s{};
    s.ax = reg_make(0x10, 0x0F);
    s.cx = 5;
    s.ptr = "hello";
    plat_int86(0x49, &s);
    EXPECT_EQ("hello", row_text(3, 7, 12));
    cursor(&r, &c);
    EXPECT_EQ(7, c) << "the string service leaves the cursor";

    unsigned start = call(0x49, 0x17, 0).dx;
    // Character memory is read from the display's start address: row 3, column 7 is 3 * 80 + 7 =
    // 247 bytes on.
    EXPECT_EQ('h', plat_peekb(0xDE00, start + 3 * 80 + 7));
    call(0x49, 0x02, 0, 0, 0, reg_make(0, 24));
    call(0x49, 0x0E, '\n');
    unsigned moved = call(0x49, 0x17, 0).dx;
    // A scroll moves the start by one row of 80, wrapping at 4096, instead of copying text;
    // "hello" is thereby seen one row higher.
    EXPECT_EQ((start + 80) % 4096, moved);
    EXPECT_EQ("hello", row_text(2, 7, 12));
    plat_pokeb(0xDE00, moved + 2 * 80 + 7, 'J');
    EXPECT_EQ("Jello", row_text(2, 7, 12));
}

TEST_F(Adapter, PresentsOnlyWhatChanged)
{
    at(0, 0);
    call(0x10, 0x09, 'A', 0x1E, 1);
    plat_video_present();
    EXPECT_EQ(0u, drawn.find("\x1b[0m\x1b[H\x1b[2J")) << "the first drawing starts clean";
    // In 0x1E the low digit is bright yellow, giving 33 and 1, and the high digit is blue, giving
    // 44.
    EXPECT_NE(std::string::npos, drawn.find("\x1b[0;33;44;1mA"));
    drawn.clear();
    plat_video_present();
    EXPECT_EQ("", drawn) << "nothing changed";
    at(5, 10);
    call(0x10, 0x09, 'z', 0xCF, 1);
    plat_video_present();
    // Terminal positions count from 1, so row 5, column 10 is 6;11. In 0xCF the top bit is blink
    // (5), the 4 below it is red (41), and F is bright white (37;1). The last move puts the cursor
    // back on its cell, as drawing the z advanced it.
    EXPECT_EQ("\x1b[6;11H\x1b[0;37;41;1;5mz\x1b[6;11H", drawn);
}

// The terminal takes what DALMO_CHARSET says, else what the locale says:
// UTF-8, the bytes of code page 437, or ASCII only, where each glyph of
// 128..255 shows as the letter or line it looks most like.
TEST_F(Adapter, GlyphsInTheFormTheTerminalTakes)
{
    struct Case { const char *charset, *locale; int byte; std::string glyph; };
    const Case cases[] = {
        {nullptr, "C.UTF-8", 0xB0, "\xE2\x96\x91"},
        {nullptr, "en_US.utf8", 0x01, "\xE2\x98\xBA"},
        {nullptr, "C.UTF-8", 0x82, "\xC3\xA9"},
        {nullptr, "C", 0xB0, "#"},
        {nullptr, "C", 0x82, "e"},
        {nullptr, "C", 0xC9, "+"},
        {nullptr, "C", 0xCD, "="},
        {nullptr, "C", 0x01, "?"},
        {nullptr, "C", 'q', "q"},
        {"utf8", "C", 0xE1, "\xC3\x9F"},
        {"cp437", "C.UTF-8", 0x82, "\x82"},
        {"cp437", "C.UTF-8", 0x9B, "\x9B"},
        {"cp437", "C.UTF-8", 0x1B, "?"},
        {"ascii", "C.UTF-8", 0x9B, "c"},
        {"ascii", "C.UTF-8", 0xFF, " "},
    };
    const char *had = getenv("DALMO_CHARSET");
    std::string was = had != nullptr ? had : "";
    for (const Case &k : cases) {
        setenv("LC_ALL", k.locale, 1);
        if (k.charset != nullptr)
            setenv("DALMO_CHARSET", k.charset, 1);
        else
            unsetenv("DALMO_CHARSET");
        power_on(false);
        plat_video_present();
        drawn.clear();
        at(1, 1);
        call(0x10, 0x09, k.byte, 0x07, 1);
        plat_video_present();
        EXPECT_EQ("\x1b[2;2H" + k.glyph + "\x1b[2;2H", drawn)
            << (k.charset ? k.charset : "-") << " " << k.locale << " " << k.byte;
    }
    unsetenv("LC_ALL");
    if (had != nullptr)
        setenv("DALMO_CHARSET", was.c_str(), 1);
    else
        unsetenv("DALMO_CHARSET");
    plat_charset_reload();
}

TEST_F(Adapter, PresentsTheCursorShape)
{
    plat_video_present();
    drawn.clear();
    // Cursor shape 0x2000 means hidden; finishing must show the cursor again for whoever uses the
    // terminal next.
    call(0x10, 0x01, 0, 0, 0x2000);
    at(3, 4);
    plat_video_present();
    EXPECT_EQ("\x1b[4;5H\x1b[?25l", drawn);
    drawn.clear();
    plat_video_invalidate();
    plat_video_finish();
    EXPECT_EQ(0u, drawn.find("\x1b[0m\x1b[H\x1b[2J"));
    // The two closing sequences are 4 and 6 characters long, hence the 10.
    EXPECT_EQ("\x1b[0m\x1b[?25h", drawn.substr(drawn.size() - 10));
}

TEST_F(Adapter, FinishingBelowTheShownRowsScrollsTheTerminal)
{
    plat_video_present();
    drawn.clear();
    at(30, 0);                      // past the rows a terminal may show
    plat_video_finish();
    // Only 25 rows are shown, so the cursor goes to the last, row 24 from zero, and six line feeds
    // make up the distance to row 30.
    EXPECT_EQ("\x1b[25;1H\x1b[0m\x1b[?25h\r\n\r\n\r\n\r\n\r\n\r\n", drawn);
}

TEST_F(Adapter, LentTerminalTakesAPlainStreamUntilTheCursorIsPlaced)
{
    at(23, 10);
    plat_video_present();
    plat_video_lend();              // a shell command writes to the terminal now
    drawn.clear();
    tty("Press RETURN");
    plat_video_present();
    EXPECT_EQ("Press RETURN", drawn) << "after the command's output, wherever that ended";
    drawn.clear();
    // Twelve characters from column 10 end at column 22, so this asks for the place the cursor
    // already has and does not end the plain stream.
    at(23, 22);                     // where the text goes on: still lent
    tty("!\r\n");
    plat_video_present();
    EXPECT_EQ("!\r\n", drawn);
    drawn.clear();
    at(0, 0);                       // drawing by position again
    plat_video_present();
    EXPECT_EQ(0u, drawn.find("\x1b[0m\x1b[H\x1b[2J"));
}

TEST_F(Adapter, LentTiTerminalFollowsItsStringService)
{
    power_on(true);
    plat_video_present();
    plat_video_lend();
    drawn.clear();
    Regs s{};
    s.ax = reg_make(0x10, 0x0F);
    s.cx = 5;
    s.ptr = "Press";
    plat_int86(0x49, &s);
    // The string service leaves the cursor at column 0, so the caller moves it by the 5 characters
    // written. That matches the end of the text and must not cause a redraw.
    call(0x49, 0x02, 0, 0, 0, reg_make(5, 0));  // the cursor moved past the string
    plat_video_present();
    EXPECT_EQ("Press", drawn);
    drawn.clear();
    plat_video_invalidate();        // the screen cleared: drawn afresh
    plat_video_present();
    EXPECT_EQ(0u, drawn.find("\x1b[0m\x1b[H\x1b[2J"));
}

}  // namespace
