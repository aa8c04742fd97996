// The screen: the window in display form, the bytes a refresh costs,
// cursor placement, and row insertion and deletion on the wire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charset.h"
#include "dalmo.h"
#include "testbuf.h"
#include "writes.h"

namespace {

struct Screen : ::testing::Test {
    // A drawn screen of the given size showing the given lines.
    void show(const std::vector<std::string> &lines, int rows = 25, int cols = 80)
    {
        ASSERT_EQ(screen_size(rows, cols), 0);
        tb_make(lines);
        *Topchar = *Filemem;
        interactive = TRUE;
        capture_bytes([] {
            screenclear();
            updatescreen();
        });
    }

    static std::string row(const char *img, int r)
    {
        return std::string(img + r * Columns, (size_t)Columns);
    }
    static std::string pad(const std::string &s)
    {
        return s + std::string((size_t)Columns - s.size(), ' ');
    }
    static std::vector<std::string> lines_n(int n, const char *fmt = "line %d")
    {
        std::vector<std::string> v;
        char b[32];
        for (int i = 1; i <= n; i++) {
            snprintf(b, sizeof b, fmt, i);
            v.push_back(b);
        }
        return v;
    }
    static void go(int line)
    {
        Curschar->linep = tb_line(line);
        Curschar->index = 0;
    }
};

TEST_F(Screen, ShortFileThenTildes)
{
    show({"one", "two", "three"});
    EXPECT_EQ(row(Realscreen, 0), pad("one"));
    EXPECT_EQ(row(Realscreen, 2), pad("three"));
    for (int r = 3; r < 24; r++)
        EXPECT_EQ(row(Realscreen, r), pad("~")) << r;
    EXPECT_EQ(Botchar->linep, Fileend->linep);
}

TEST_F(Screen, EmptyBufferShowsOneBlankRow)
{
    show({});
    EXPECT_EQ(row(Nextscreen, 0), pad(""));
    EXPECT_EQ(row(Nextscreen, 1), pad("~"));
    EXPECT_EQ(row(Nextscreen, 23), pad("~"));
}

TEST_F(Screen, FirstDrawSendsOnlyNonBlankCells)
{
    ASSERT_EQ(screen_size(5, 10), 0);
    tb_make({"ab d", "x"});
    *Topchar = *Filemem;
    interactive = TRUE;
    std::string out = capture_bytes([] {
        screenclear();
        updatescreen();
    });
    // "b" then the blank resent to reach "d"; each row below by CR LF.
    EXPECT_EQ(visible(out), "E[2JE[Hab d\\x0d\\x0ax\\x0d\\x0a~\\x0d\\x0a~");
}

TEST_F(Screen, LineThatDoesNotFitShowsAtRows)
{
    std::vector<std::string> v = lines_n(22);
    v.push_back(std::string(200, 'y'));      // needs 3 rows, 2 left
    show(v);
    EXPECT_EQ(row(Nextscreen, 21), pad("line 22"));
    EXPECT_EQ(row(Nextscreen, 22), pad("@"));
    EXPECT_EQ(row(Nextscreen, 23), pad("@"));
    EXPECT_EQ(Botchar->linep, tb_line(23));
}

TEST_F(Screen, LineEndingInLastCellCountsAsShown)
{
    std::vector<std::string> v = lines_n(22);
    v.push_back(std::string(160, 'z'));      // exactly rows 22 and 23
    v.push_back("after");
    show(v);
    EXPECT_EQ(row(Nextscreen, 23), std::string(80, 'z'));
    EXPECT_EQ(Botchar->linep, tb_line(24));
}

// A cell holds the byte; where the terminal shows glyphs, one of 128..255
// is a cell of its own, and the output sends it in the terminal's form.
TEST_F(Screen, DisplayForms)
{
    struct { const char *charset, *text; int list, number; const char *shown; } rows[] = {
        {"ascii", "a\tb", 1, 0, "a^Ib$"},
        {"ascii", "a\tb", 0, 0, "a       b"},
        {"ascii", "\x01x\x7f", 0, 0, "^Ax^?"},
        {"ascii", "a\nb", 0, 0, "a[ERROR]b"},
        {"ascii", "\x9c\xff", 0, 0, "<9c><ff>"},
        {"ascii", "", 1, 0, "$"},
        {"ascii", "text", 0, 1, "     1  text"},
        {"cp437", "caf\x82\t!", 0, 0, "caf\x82    !"},
        {"utf8", "caf\x82\t!", 0, 0, "caf\x82    !"},
        {"utf8", "\x9b\x1a\x7f", 1, 0, "\x9b^Z^?$"},
        {"cp437", "\x01\x9c", 0, 0, "^A\x9c"},
    };
    for (auto &t : rows) {
        CharsetAs cs(t.charset);
        P(PI_LIST) = t.list;
        P(PI_NUMBER) = t.number;
        show({t.text});
        EXPECT_EQ(row(Nextscreen, 0), pad(t.shown)) << t.charset << " " << t.text;
    }
}

TEST_F(Screen, LineNumbersOnlyOnFirstRowOfALine)
{
    P(PI_NUMBER) = 1;
    std::vector<std::string> v = lines_n(6);
    v.push_back(std::string(100, 'q'));
    show(v);
    EXPECT_EQ(row(Nextscreen, 6), "     7  " + std::string(72, 'q'));
    EXPECT_EQ(row(Nextscreen, 7), pad(std::string(28, 'q')));
    EXPECT_EQ(std::string(mkline(7)), "  7     ");
}

// The field has room for eight digits: up to six the number ends in
// column 5; longer ones take the blanks after it.
TEST_F(Screen, LineNumbersShownWholeUpToEightDigits)
{
    struct { long n; const char *field; } rows[] = {
        {7, "     7  "},
        {99999, " 99999  "},
        {999999, "999999  "},
        {1000000, "1000000 "},
        {12345678, "12345678"},
        {99999999, "99999999"},
    };
    for (auto &t : rows) {
        const char *b = mkline(t.n);
        std::string shown;
        for (int i = 7; i >= 0; i--)        // the display reads it back to front
            shown += b[i];
        EXPECT_EQ(shown, t.field) << t.n;
    }
}

// Every byte of 128..255 on a screen and in a listing: under ascii none
// reaches the wire; under utf8 each goes as its glyph and every byte over
// 127 is part of a UTF-8 sequence; under cp437 each goes as it is.
TEST_F(Screen, HighBytesOnTheWire)
{
    std::string all;
    for (int c = 128; c < 256; c++)
        all += (char)c;
    std::string glyphs;
    for (int c = 128; c < 256; c++) {
        char u[4];
        glyphs.append(u, (size_t)plat_cp437_utf8(c, u));
    }
    for (const char *charset : {"ascii", "utf8", "cp437"}) {
        CharsetAs cs(charset);
        ASSERT_EQ(screen_size(25, 80), 0);
        tb_make({all});
        *Topchar = *Filemem;
        interactive = TRUE;
        std::string out = capture_bytes([] {
            screenclear();
            updatescreen();
            prt_line(Filemem->linep->s);
        });
        std::string name = charset;
        if (name == "ascii") {
            for (unsigned char c : out)
                EXPECT_TRUE(c < 0x7F) << (int)c;
            continue;
        }
        EXPECT_EQ(row(Nextscreen, 0), all.substr(0, 80)) << charset;
        EXPECT_EQ(row(Nextscreen, 1), pad(all.substr(80))) << charset;
        if (name == "cp437") {
            EXPECT_NE(out.find(all), std::string::npos) << "the listing, byte for byte";
            continue;
        }
        EXPECT_NE(out.find(glyphs), std::string::npos) << "the listing, glyph by glyph";
        for (size_t i = 0; i < out.size(); i++) {
            unsigned char c = (unsigned char)out[i];
            if (c < 0x80)
                continue;
            int n = c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
            ASSERT_GT(n, 0) << "a byte " << (int)c << " that starts no sequence, at " << i;
            for (int k = 1; k < n; k++)
                ASSERT_EQ((unsigned char)out[i + k] & 0xC0, 0x80) << i;
            i += (size_t)n - 1;
        }
    }
}

TEST_F(Screen, RowsOfALine)
{
    struct { std::string text; int list, number, rows; } rows[] = {
        {"", 0, 0, 1},
        {std::string(80, 'a'), 0, 0, 1},
        {std::string(81, 'a'), 0, 0, 2},
        {std::string(72, 'a'), 0, 1, 1},
        {std::string(73, 'a'), 0, 1, 2},
        {std::string(79, 'a'), 1, 0, 1},
        {std::string(80, 'a'), 1, 0, 2},
        {std::string(40, '\x01'), 0, 0, 1},
        {std::string(41, '\x01'), 0, 0, 2},
        {std::string(10, '\t'), 0, 0, 1},
        {std::string(11, '\t'), 0, 0, 2},
        {std::string(20, '\x9c'), 0, 0, 1},
        {std::string(21, '\x9c'), 0, 0, 2},
    };
    Columns = 80;
    for (auto &t : rows) {
        P(PI_LIST) = t.list;
        P(PI_NUMBER) = t.number;
        tb_make({t.text});
        EXPECT_EQ(plines(Filemem), t.rows) << t.text.size() << " list " << t.list << " nu " << t.number;
    }
    // A glyph is one cell.
    struct { const char *charset; int n, rows; } glyphs[] = {
        {"utf8", 80, 1}, {"utf8", 81, 2}, {"cp437", 80, 1}, {"cp437", 160, 2}, {"ascii", 40, 2},
    };
    P(PI_LIST) = 0;
    P(PI_NUMBER) = 0;
    for (auto &g : glyphs) {
        CharsetAs cs(g.charset);
        tb_make({std::string((size_t)g.n, '\xb0')});
        EXPECT_EQ(plines(Filemem), g.rows) << g.charset << " " << g.n;
    }
}

// With the terminal's cursor far from the change (below it, so that only an
// address reaches it).
TEST_F(Screen, OneChangedCellCostsOneMoveAndOneByte)
{
    show(lines_n(10));
    auto away = [] { capture_bytes([] { windgoto(20, 0); }); };
    away();
    tb_line(5)->s[3] = 'X';
    EXPECT_EQ(visible(capture_bytes(updatescreen)), "E[5;4HX");
    away();
    tb_line(5)->s[3] = 'A';
    tb_line(5)->s[4] = 'B';
    EXPECT_EQ(visible(capture_bytes(updatescreen)), "E[5;4HAB");
    away();
    tb_line(5)->s[3] = 'C';
    tb_line(5)->s[5] = 'D';          // one unchanged cell between: resent
    EXPECT_EQ(visible(capture_bytes(updatescreen)), "E[5;4HCBD");
    away();
    tb_line(5)->s[0] = 'E';
    tb_line(5)->s[5] = 'F';          // four between: resent, still cheaper than a move
    EXPECT_EQ(visible(capture_bytes(updatescreen)), "E[5HEinCBF");
    EXPECT_EQ(capture_bytes(updatescreen), "");
}

// Resending a cell to step over it costs what the cell costs on the wire:
// one byte for a code page 437 glyph sent as it is, three for a box-drawing
// glyph in UTF-8.  So over four such cells the cursor is resent under
// cp437 and addressed under utf8.
TEST_F(Screen, StepsOverGlyphsAtTheirCost)
{
    struct { const char *charset, *bytes; } rows[] = {
        {"cp437", "E[5HE\\xc4\\xc4\\xc4\\xc4F"},
        {"utf8", "E[5HEE[4CF"},
    };
    for (auto &t : rows) {
        CharsetAs cs(t.charset);
        std::vector<std::string> v = lines_n(10);
        v[4] = "a\xc4\xc4\xc4\xc4" "b";
        show(v);
        capture_bytes([] { windgoto(20, 0); });
        tb_line(5)->s[0] = 'E';
        tb_line(5)->s[5] = 'F';
        EXPECT_EQ(visible(capture_bytes(updatescreen)), t.bytes) << t.charset;
    }
}

// The cursor is known from one refresh to the next.
TEST_F(Screen, RefreshStartsWhereTheCursorIs)
{
    show(lines_n(10));
    struct { int r, c, cell; const char *bytes; } rows[] = {
        {4, 3, 3, "X"},                         // on the cell: no move
        {4, 5, 3, "\\x08\\x08X"},               // two to the right: two backspaces
        {3, 7, 3, "\\x0d\\x0alinX"},            // the row above: CR LF

        {2, 0, 2, "\\x0a\\x0aliX"},              // line feeds from column 0
        {0, 0, 3, "E[5;4HX"},                   // further: an address is cheaper
    };
    for (auto &t : rows) {
        capture_bytes([&] { windgoto(t.r, t.c); });
        tb_line(5)->s[t.cell] = tb_line(5)->s[t.cell] == 'X' ? 'Y' : 'X';
        std::string want = t.bytes;
        if (tb_line(5)->s[t.cell] == 'Y')
            want.back() = 'Y';
        EXPECT_EQ(visible(capture_bytes(updatescreen)), want) << t.r << "," << t.c;
        EXPECT_EQ(row(Realscreen, 4), pad(tb_line(5)->s));
    }
}

// A row whose text got shorter is ended with erase-to-end when that is
// cheaper than blanks over the old tail.
TEST_F(Screen, StaleTailErasedWhenShorterThanBlanks)
{
    show({"a long line of text", "second"});
    capture_bytes([] { windgoto(20, 0); });
    tb_line(1)->s[6] = '\0';            // "a long"
    EXPECT_EQ(visible(capture_bytes(updatescreen)), "E[1;8HE[K");
    capture_bytes([] { windgoto(20, 0); });
    tb_line(1)->s[4] = '\0';            // "a lo": two blanks are cheaper
    EXPECT_EQ(visible(capture_bytes(updatescreen)), "E[1;5H  ");
    EXPECT_EQ(row(Realscreen, 0), pad("a lo"));
}

// No terminal here says how wide it is: its wrap may fall elsewhere, so
// the next row is addressed.
TEST_F(Screen, ChangesOnTwoRowsRideNoWrapOfAnUnknownWidth)
{
    show({std::string(79, 'a') + "b", "cd"});
    tb_line(1)->s[79] = 'Z';
    tb_line(2)->s[0] = 'Y';
    EXPECT_EQ(visible(capture_bytes(updatescreen)), "E[1;80HZE[2HY");
}

TEST_F(Screen, NothingSentWhileStuffedInputPending)
{
    show(lines_n(5));
    tb_line(2)->s[0] = 'X';
    stuffin("j");
    EXPECT_EQ(capture_bytes(updatescreen), "");
    EXPECT_TRUE(screen_owed());
    stuffin(nullptr);
    EXPECT_EQ(visible(capture_bytes(updatescreen)), "E[2HX");
}

TEST_F(Screen, NothingSentBeforeTheEditorRuns)
{
    show(lines_n(3));
    interactive = FALSE;
    tb_line(1)->s[0] = 'X';
    EXPECT_EQ(capture_bytes(updatescreen), "");
    EXPECT_EQ(capture_bytes(updateline), "");
}

TEST_F(Screen, LineRefreshSendsOnlyTheCursorLine)
{
    show(lines_n(5));
    go(3);
    capture_bytes(cursupdate);
    tb_line(3)->s[2] = 'N';
    tb_line(4)->s[0] = 'X';          // not the cursor line: not looked at
    EXPECT_EQ(visible(capture_bytes(updateline)), "E[3;3HN");
}

TEST_F(Screen, LineRefreshFallsBackWhenTheLineGrowsARow)
{
    show({std::string(80, 'a'), "next"});
    go(1);
    capture_bytes(cursupdate);
    std::string longer(81, 'a');
    char *s = textalloc(longer.size() + 1);
    strcpy(s, longer.c_str());
    line_settext(tb_line(1), s, (int)longer.size() + 1);
    std::string out = capture_bytes(updateline);
    EXPECT_EQ(row(Realscreen, 1), pad("a"));
    EXPECT_EQ(row(Realscreen, 2), pad("next"));
    EXPECT_EQ(Botchar->linep, Fileend->linep);
    // The line below is moved down a row, not drawn again.
    EXPECT_NE(visible(out).find("E[L"), std::string::npos) << visible(out);
    EXPECT_EQ(out.find("next"), std::string::npos) << visible(out);
}

// ---------------------------------------------------------------- cursor

TEST_F(Screen, CursorOnTabsAndWideCharacters)
{
    struct { std::string text; int index, state, number, row, col, vcol; const char *charset = "ascii"; } rows[] = {
        {"a\tb", 1, NORMAL, 0, 0, 7, 7},
        {"a\tb", 1, INSERT, 0, 0, 1, 1},
        {"a\tb", 2, NORMAL, 0, 0, 8, 8},
        {"abc", 0, NORMAL, 1, 0, 8, 0},
        {"abc", 3, INSERT, 0, 0, 3, 3},
        {std::string(79, 'x') + "\x01" "y", 79, NORMAL, 0, 0, 79, 79},
        {std::string(79, 'x') + "\x01" "y", 80, NORMAL, 0, 1, 1, 81},
        {std::string(85, 'x'), 84, NORMAL, 0, 1, 4, 84},
        {"\x9cz", 1, NORMAL, 0, 0, 4, 4},
        {"\x9cz", 1, NORMAL, 0, 0, 1, 1, "utf8"},
        {"caf\x82", 4, INSERT, 0, 0, 4, 4, "cp437"},
        {std::string(79, '\xc4') + "\x01" "y", 80, NORMAL, 0, 1, 1, 81, "utf8"},
        {std::string(100, '\xdb'), 85, NORMAL, 0, 1, 5, 85, "cp437"},
    };
    for (auto &t : rows) {
        CharsetAs cs(t.charset);
        State = t.state;
        P(PI_NUMBER) = t.number;
        show({t.text});
        Curschar->index = t.index;
        capture_bytes(cursupdate);
        EXPECT_EQ(Cursrow, t.row) << t.text.size() << "@" << t.index;
        EXPECT_EQ(Curscol, t.col) << t.text.size() << "@" << t.index;
        EXPECT_EQ(Cursvcol, t.vcol) << t.text.size() << "@" << t.index;
    }
}

TEST_F(Screen, EmptyBufferCursorAtOrigin)
{
    for (int nu = 0; nu <= 1; nu++) {
        P(PI_NUMBER) = nu;
        show({});
        capture_bytes(cursupdate);
        EXPECT_EQ(Cursrow, 0);
        EXPECT_EQ(Curscol, nu ? 8 : 0);
    }
}

TEST_F(Screen, WantedColumnTakenOnlyWhenAsked)
{
    show({"abcdef"});
    Curschar->index = 4;
    Curswant = 0;
    set_want_col = FALSE;
    capture_bytes(cursupdate);
    EXPECT_EQ(Curswant, 0);
    set_want_col = TRUE;
    capture_bytes(cursupdate);
    EXPECT_EQ(Curswant, 4);
    EXPECT_FALSE(set_want_col);
}

TEST_F(Screen, CursorRowCountsWrappedLinesAbove)
{
    show({std::string(100, 'a'), "b", "c"});
    go(3);
    capture_bytes(cursupdate);
    EXPECT_EQ(Cursrow, 3);
}

TEST_F(Screen, OneLineAboveInsertsOneRowAndDrawsTheTopLine)
{
    show(lines_n(40));
    *Topchar = *Filemem;
    Topchar->linep = tb_line(2);
    capture_bytes(updatescreen);
    capture_bytes([] { windgoto(10, 0); });
    go(1);
    std::string out = capture_bytes(cursupdate);
    // The last text row is deleted first: the status row comes up and goes
    // back down with the insert, whatever it shows.
    EXPECT_EQ(visible(out), "E[HE[Lline 1E[25HE[K");
    EXPECT_EQ(Topchar->linep, tb_line(1));
    EXPECT_EQ(row(Realscreen, 1), pad("line 2"));
}

TEST_F(Screen, FarAboveRedrawsWithTheCursorAThirdDown)
{
    show(lines_n(200));
    Topchar->linep = tb_line(100);
    capture_bytes(updatescreen);
    go(20);
    capture_bytes(cursupdate);
    EXPECT_EQ(Topchar->linep, tb_line(12));
    EXPECT_EQ(Cursrow, 8);
}

TEST_F(Screen, FarBelowRedrawsWithTheCursorTwoThirdsDown)
{
    show(lines_n(1000));
    go(500);
    capture_bytes(cursupdate);
    EXPECT_EQ(Topchar->linep, tb_line(484));
    EXPECT_EQ(Cursrow, 16);
}

TEST_F(Screen, FarBelowStopsAtTheFirstLine)
{
    std::vector<std::string> v(3, std::string(640, 'a'));   // 8 rows each
    for (int i = 0; i < 9; i++)
        v.push_back("s");
    show(v);
    EXPECT_EQ(Botchar->linep, tb_line(4));
    go(12);
    capture_bytes(cursupdate);
    // Stepping back stops at line 1, where the long lines would hide the
    // cursor line; the window then comes down until it shows.
    EXPECT_EQ(Topchar->linep, tb_line(3));
    EXPECT_EQ(Cursrow, 16);
}

// Lines of several rows: whichever way the window moves, the cursor line
// ends up on the screen, on the same row as it is drawn.
TEST_F(Screen, MovedWindowAlwaysShowsTheCursorLine)
{
    struct { int from, to, len, top, row; } rows[] = {
        {1, 20, 200, 13, 21},       // far below: 16 lines back take 48 rows
        {1, 9, 200, 3, 18},         // just below: one line scrolled is not enough
        {30, 12, 200, 5, 21},       // far above: 8 lines above take 24 rows
        {1, 40, 60, 24, 16},        // one-row lines: two thirds down as before
    };
    for (auto &t : rows) {
        std::vector<std::string> v;
        for (int i = 1; i <= 60; i++) {
            char b[8];
            snprintf(b, sizeof b, "L%02d ", i);
            // the second case: a short first line, a taller ninth
            int len = t.to == 9 && i == 1 ? 10 : t.to == 9 && i == 9 ? 250 : t.len;
            v.push_back(b + std::string((size_t)len - 4, 'x'));
        }
        show(v);
        go(t.from);
        capture_bytes(cursupdate);
        go(t.to);
        capture_bytes(cursupdate);
        EXPECT_EQ(Topchar->linep, tb_line(t.top)) << t.from << ">" << t.to;
        EXPECT_EQ(Cursrow, t.row) << t.from << ">" << t.to;
        capture_bytes(cursupdate);      // and it stays put
        EXPECT_EQ(Topchar->linep, tb_line(t.top)) << t.from << ">" << t.to;
        EXPECT_EQ(Nextscreen[Cursrow * Columns], 'L') << t.from << ">" << t.to;
    }
}

// A line longer than the whole window can never be drawn; with the cursor
// on it the window stays there, and so does the cursor, key after key.
TEST_F(Screen, CursorStaysOnALineTooLongForTheWindow)
{
    for (int from : {1, 20}) {
        std::vector<std::string> v = lines_n(20);
        v[9] = std::string(300, 'a');       // 4 rows on a 3-row window
        show(v, 4, 80);
        go(from);
        capture_bytes(cursupdate);
        go(10);
        for (int i = 0; i < 3; i++) {
            capture_bytes(cursupdate);
            EXPECT_EQ(Curschar->linep, tb_line(10)) << from << " #" << i;
            EXPECT_EQ(Topchar->linep, tb_line(10)) << from << " #" << i;
        }
    }
}

// What a scroll by one line costs: the top row deleted, only the new bottom
// line drawn.  A message on the status row is moved back down.
TEST_F(Screen, ScrollByOneDeletesTheTopRowAndDrawsTheBottomLine)
{
    show(lines_n(40));
    std::string out = capture_bytes([] {
        s_del(0, 1);
        Topchar->linep = tb_line(2);
        updatescreen();
    });
    EXPECT_EQ(visible(out), "E[HE[ME[24Hline 25");
    EXPECT_EQ(row(Realscreen, 0), pad("line 2"));
    capture_bytes([] { msg("note"); });
    out = capture_bytes([] {
        s_del(0, 1);
        Topchar->linep = tb_line(3);
        updatescreen();
    });
    EXPECT_EQ(visible(out), "E[HE[ME[24HE[Lline 26");
    EXPECT_EQ(row(Realscreen, 0), pad("line 3"));
    EXPECT_EQ(row(Realscreen, 23), pad("line 26"));
}

// A row shift goes out with the refresh it belongs to, never before it.
TEST_F(Screen, RowsShiftedWithTheirRefresh)
{
    std::vector<std::string> v;
    for (const char *w : {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"})
        v.push_back(std::string(w) + " " + w + " " + w);
    show(v, 6, 24);
    EXPECT_EQ(capture_bytes([] { s_ins(1, 2); }), "");
    EXPECT_EQ(row(Realscreen, 1), pad(v[1]));
    std::vector<std::string> ins = v;
    ins.insert(ins.begin() + 1, {"new 1", "new 2"});
    tb_make(ins);
    *Topchar = *Filemem;
    capture_bytes([] { windgoto(0, 0); });
    EXPECT_EQ(visible(capture_bytes(updatescreen)), "\\x0a\\x0a\\x0aE[2ME[2HE[2Lnew 1\\x0d\\x0anew 2");
    for (int r = 0; r < 5; r++)
        EXPECT_EQ(row(Realscreen, r), pad(ins[(size_t)r])) << r;

    EXPECT_EQ(capture_bytes([] { s_del(1, 2); }), "");
    tb_make(v);
    *Topchar = *Filemem;
    capture_bytes([] { windgoto(0, 0); });
    EXPECT_EQ(visible(capture_bytes(updatescreen)), "\\x0aE[2M\\x0a\\x0adelta delta delta\\x0d\\x0aecho echo echo");
    for (int r = 0; r < 5; r++)
        EXPECT_EQ(row(Realscreen, r), pad(v[(size_t)r])) << r;
}

TEST_F(Screen, RowCountsBeyondTheWindow)
{
    show(lines_n(40), 6, 10);
    EXPECT_EQ(capture_bytes([] { s_ins(0, 0); s_del(2, 0); }), "");
    EXPECT_FALSE(screen_owed());
    // More lines than the window holds: the terminal never gets more row
    // operations than the screen has rows.
    EXPECT_EQ(capture_bytes([] { s_del(2, 100); }), "");
    tb_make({"line 1", "line 2"});
    *Topchar = *Filemem;
    std::string out = visible(capture_bytes(updatescreen));
    size_t ops = 0;
    // Row operations, each with its count.
    for (size_t at = out.find("E["); at != std::string::npos; at = out.find("E[", at + 1)) {
        size_t end = at + 2;
        while (end < out.size() && out[end] >= '0' && out[end] <= '9')
            end++;
        if (end < out.size() && out[end] == 'M')
            ops += end == at + 2 ? 1 : (size_t)atoi(out.c_str() + at + 2);
    }
    EXPECT_LT(ops, (size_t)Rows) << out;
    EXPECT_EQ(row(Realscreen, 1), pad("line 2"));
    for (int r = 2; r < 5; r++)
        EXPECT_EQ(row(Realscreen, r), pad("~")) << r;
}

TEST_F(Screen, ClearBlanksBothImages)
{
    show(lines_n(3));
    EXPECT_EQ(capture_bytes(screenclear), "\x1b[2J");
    for (int r = 0; r < Rows; r++) {
        EXPECT_EQ(row(Realscreen, r), pad(""));
        EXPECT_EQ(row(Nextscreen, r), pad(""));
    }
}

TEST_F(Screen, PrintLine)
{
    P(PI_LIST) = 1;
    EXPECT_EQ(capture_bytes([] { prt_line("a\tb\x01"); }), "a^Ib^A$");
    P(PI_LIST) = 0;
    EXPECT_EQ(capture_bytes([] { prt_line("ab\tc"); }), "ab      c");
}

TEST_F(Screen, BadTabstopDoesNotDivideByZero)
{
    P(PI_TABSTOP) = 0;
    show({"a\tb"});
    EXPECT_EQ(row(Nextscreen, 0), pad("a       b"));
    EXPECT_EQ(plines(Filemem), 1);
}

}  // namespace

namespace {

// A new colour clears the screen and redraws every cell on it.
TEST_F(Screen, ColourChangeRedrawsTheWholeScreen)
{
    show({"ab", "c"}, 4, 10);
    std::string out = capture_bytes([] { setcolor(0x1E); });
    EXPECT_EQ(visible(out), "E[0;33;44;1mE[2JE[Hab\\x0d\\x0ac\\x0d\\x0a~");
    EXPECT_EQ(P(PI_COLOR), 0x1E);
}

}  // namespace
