// The ANSI byte stream: buffering and write boundaries, every sequence,
// colours, screen modes and the two hint texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dalmo.h"
#include "writes.h"

using W = std::vector<std::string>;

TEST(AnsiOut, CursorAddressing)
{
    struct { int r, c; const char *bytes; } rows[] = {
        {0, 0, "\x1b[H"},
        {23, 79, "\x1b[24;80H"},
        {98, 131, "\x1b[99;132H"},
        {9, 0, "\x1b[10H"},
    };
    for (auto &t : rows)
        EXPECT_EQ(capture_bytes([&] { windgoto(t.r, t.c); }), t.bytes) << t.r << "," << t.c;
}

TEST(AnsiOut, FixedSequences)
{
    struct { void (*op)(void); const char *bytes; } rows[] = {
        {t_ed, "\x1b[2J"}, {t_el, "\x1b[K"}, {t_sc, "\x1b[s"}, {t_rc, "\x1b[u"},
        {t_ci, ""}, {t_cv, ""}, {beep, "\x07"},
    };
    for (auto &t : rows)
        EXPECT_EQ(capture_bytes(t.op), t.bytes);
    EXPECT_EQ(capture_bytes([] { t_il(3, 2); }), "\x1b[2L");
    EXPECT_EQ(capture_bytes([] { t_il(3, 1); }), "\x1b[L");
    EXPECT_EQ(capture_bytes([] { t_dl(0, 3); }), "\x1b[3M");
}

TEST(AnsiOut, FullBufferIsOneWrite)
{
    W w = capture_writes([] {
        for (int i = 0; i < 2048; i++)
            outchar('a' + i % 26);
        flushbuf();                 // nothing left: no second write
    }, false);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].size(), 2048u);
}

TEST(AnsiOut, NothingIsWrittenUntilFlushed)
{
    W w = capture_writes([] { outstr("abc"); }, false);
    EXPECT_TRUE(w.empty());
    EXPECT_EQ(capture_bytes([] {}), "abc");
}

// A cursor sequence never straddles two writes.
TEST(AnsiOut, CursorSequenceNeverSplit)
{
    // 7 bytes free: flush first, then the whole 8-byte sequence.
    W w = capture_writes([] {
        for (int i = 0; i < 2041; i++)
            outchar('x');
        windgoto(23, 79);
    });
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0], std::string(2041, 'x'));
    EXPECT_EQ(w[1], "\x1b[24;80H");

    // 8 bytes free: still flushed first, though the sequence would fit.
    w = capture_writes([] {
        for (int i = 0; i < 2040; i++)
            outchar('x');
        windgoto(23, 79);
    });
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].size(), 2040u);
    EXPECT_EQ(w[1], "\x1b[24;80H");

    // 9 free and a 9-byte sequence: it fills the buffer, which goes at once.
    w = capture_writes([] {
        for (int i = 0; i < 2039; i++)
            outchar('x');
        windgoto(98, 131);
    }, false);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0], std::string(2039, 'x') + "\x1b[99;132H");
}

// Colour sequences go byte by byte and may be split where the buffer fills.
TEST(AnsiOut, ColourSequenceMaySplit)
{
    W w = capture_writes([] {
        for (int i = 0; i < 2045; i++)
            outchar('x');
        setcolor(0x07);
    });
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(w[0].substr(2045), "\x1b[0");
    EXPECT_EQ(w[1].substr(0, 7), ";37;40m");
}

TEST(AnsiOut, ColourMapping)
{
    struct { int attr; const char *bytes; } rows[] = {
        {0x07, "\x1b[0;37;40m"},
        {0x1E, "\x1b[0;33;44;1m"},
        {0xCF, "\x1b[0;37;41;1;5m"},
        {0x00, "\x1b[0;30;40m"},
        {0x01, "\x1b[0;34;40m"},
        {0x02, "\x1b[0;32;40m"},
        {0x03, "\x1b[0;36;40m"},
        {0x04, "\x1b[0;31;40m"},
        {0x05, "\x1b[0;35;40m"},
        {0x06, "\x1b[0;33;40m"},
        {0x70, "\x1b[0;30;47m"},
        {0x107, "\x1b[0;37;40m"},  // only the low 8 bits count
        {-1, "\x1b[0;37;47;1;5m"},
    };
    // The screen is redrawn in the new colour after the sequence.
    for (auto &t : rows) {
        std::string out = capture_bytes([&] { setcolor(t.attr); });
        EXPECT_EQ(out.substr(0, strlen(t.bytes)), t.bytes) << t.attr;
        EXPECT_EQ(P(PI_COLOR), t.attr);
    }
}

// Leaving, nothing is sent for the colour: the caller's own colours follow.
TEST(AnsiOut, NoColourWhileLeaving)
{
    quitting_now = 1;
    EXPECT_EQ(capture_bytes([] { setcolor(0x1E); }), "");
    EXPECT_EQ(P(PI_COLOR), 0x1E);
    quitting_now = 0;
}

TEST(AnsiOut, ScreenModes)
{
    bgn_mode = 3;
    EXPECT_EQ(capture_bytes([] { set_mode(25); }), "\x1b[3h");
    EXPECT_EQ(capture_bytes([] { set_mode(43); }), "\x1b[3h\x1b[43h");
    struct { int ask, got; const char *bytes; } rows[] = {
        {24, 24, "\x1b[3h"},
        {25, 25, "\x1b[3h"},
        {26, 26, "\x1b[3h\x1b[43h"},
        {50, 50, "\x1b[3h\x1b[43h"},
        {60, 50, "\x1b[3h\x1b[43h"},
    };
    for (auto &t : rows) {
        int got = 0;
        EXPECT_EQ(capture_bytes([&] { got = setrows(t.ask); }), t.bytes) << t.ask;
        EXPECT_EQ(got, t.got);
    }
    bgn_mode = (signed char)0x83;   // taken unsigned
    EXPECT_EQ(capture_bytes(set_25), "\x1b[131h");
}

TEST(AnsiOut, HintTextsCarryHostColourCodes)
{
    EXPECT_EQ(std::string(banner_text),
              "\x03" "6<ESC>:help<CR>\x03" "0 for help [velko3.69/DALMO-ansi]");
    EXPECT_EQ(std::string(novice_text),
              "\x03" "0Type \x03" "3ESC\x03" "0ape for editor or any \x03"
              "3other key\x03" "0 for editor help.");
    Rows = 25;
    Columns = 80;
    EXPECT_EQ(capture_bytes([] { hostmsg(novice_text); }),
              std::string("\x1b[25H\x1b[K") + novice_text);
}

// A plain terminal shows each code's digit: cut to the row, neither hint
// wraps at any width, and the cut never leaves a colour on.
TEST(AnsiOut, HintTextsFitEveryWidth)
{
    Rows = 25;
    for (const char *text : {banner_text, novice_text}) {
        for (Columns = 1; Columns <= 132; Columns++) {
            std::string out = capture_bytes([&] { hostmsg(text); });
            ASSERT_EQ(out.compare(0, 8, "\x1b[25H\x1b[K"), 0);
            out.erase(0, 8);
            int cells = 0;
            char colour = '0';
            for (size_t i = 0; i < out.size(); i++) {
                if (out[i] == '\x03')
                    colour = out[i + 1];
                else
                    cells++;
            }
            EXPECT_LE(cells, Columns - 1) << Columns;
            EXPECT_EQ(colour, '0') << Columns;
            if (Columns > 70) {
                EXPECT_EQ(out, text);
            }
        }
    }
}
