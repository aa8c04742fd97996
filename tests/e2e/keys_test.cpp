// Keys as they come over a caller's line: telnet's Enter (CR NUL, CR LF),
// key sequences split by a slow link, ESC followed at once by commands,
// and UTF-8 letters from a UTF-8 terminal.
#include "harness.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Ed {
    e2e::TempDir dir;
    e2e::Term t;

    ::testing::AssertionResult start(const std::string &text, std::vector<std::string> env = {}, bool utf8 = false)
    {
        if (!e2e::write_file(dir.file("m.txt"), text))
            return ::testing::AssertionFailure() << "cannot write m.txt";
        e2e::StartOptions o;
        o.cwd = dir.path;
        o.env = env;
        o.utf8 = utf8;
        ::testing::AssertionResult r = t.start({e2e::dalmo_ansi(), "24", "80", "0", "m.txt"}, o);
        if (!r)
            return r;
        return t.enter_editor();
    }

    // The pieces in writes of their own, gap_ms apart.
    void spaced(const std::vector<std::string> &pieces, int gap_ms)
    {
        for (size_t i = 0; i < pieces.size(); i++) {
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
            t.send(pieces[i]);
        }
    }

    ::testing::AssertionResult saved(const std::string &want)
    {
        ::testing::AssertionResult r = t.type(":wq\r");
        if (!r)
            return r;
        r = t.wait_exit();
        if (!r)
            return r;
        std::string bytes;
        if (!e2e::read_file(dir.file("m.txt"), &bytes))
            return ::testing::AssertionFailure() << "m.txt is gone";
        if (bytes != want)
            return ::testing::AssertionFailure() << "m.txt holds \"" << e2e::escape(bytes) << "\", not \""
                                                 << e2e::escape(want) << "\"";
        return ::testing::AssertionSuccess();
    }
};

const std::string kNul("\0", 1);

// ---------------------------------------------------------------- telnet's Enter

struct EnterRow {
    const char *name;
    std::string enter;              // what the client sends for Enter
    bool pasted;                    // all in one write, or a write per key
};

const EnterRow kEnters[] = {
    {"CrNulTyped", "\r" + kNul, false},
    {"CrNulPasted", "\r" + kNul, true},
    {"CrLfTyped", "\r\n", false},
    {"CrLfPasted", "\r\n", true},
};

// Send text with each "|" an Enter, a key to a write or all at once.
void send_with_enters(Ed &e, const std::string &text, const EnterRow &r)
{
    std::vector<std::string> keys;
    for (char c : text)
        keys.push_back(c == '|' ? r.enter : std::string(1, c));
    if (r.pasted) {
        std::string all;
        for (const std::string &k : keys)
            all += k;
        e.t.send(all);
    } else {
        for (const std::string &k : keys)
            e.t.send(k);
    }
}

class TelnetEnter : public ::testing::TestWithParam<EnterRow> {};

// Typed text keeps every letter: the NUL is not the start of a PC key that
// eats the next one, and CR LF makes no empty line.
TEST_P(TelnetEnter, InsertModeKeepsEveryLetter)
{
    Ed e;
    ASSERT_TRUE(e.start("\n"));
    e.t.send("i");
    send_with_enters(e, "Dear sysop,|this is a test|]Don't|Done.\x1b", GetParam());
    ASSERT_TRUE(e.t.wait_row(3, "Done."));
    EXPECT_EQ(e.t.bells(), 0);
    EXPECT_TRUE(e.saved("Dear sysop,\r\nthis is a test\r\n]Don't\r\nDone.\r\n"));
}

// In normal mode Enter then D is Enter and D, not F10 (":x"), and Enter
// then ] is not Shift-F10 (":q!").
TEST_P(TelnetEnter, NormalModeEnterThenCommands)
{
    Ed e;
    ASSERT_TRUE(e.start("one\ntwo\nthree\nfour\nfive\n"));
    send_with_enters(e, "|D|x|]", GetParam());
    e.t.send("\x1b");               // ends the ] waiting for its second key
    ASSERT_TRUE(e.t.wait_row(2, "hree"));
    ASSERT_TRUE(e.t.running());
    EXPECT_TRUE(e.saved("one\r\n\r\nhree\r\nfour\r\nfive\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Keys, TelnetEnter, ::testing::ValuesIn(kEnters),
                         [](const ::testing::TestParamInfo<EnterRow> &i) { return std::string(i.param.name); });

// The CR drawn on its own before its NUL or LF comes in the next write.
TEST(TelnetEnterSplit, SecondHalfInTheNextWrite)
{
    for (const std::string &second : {kNul, std::string("\n")}) {
        Ed e;
        ASSERT_TRUE(e.start("\n"));
        ASSERT_TRUE(e.t.type("iabc\r"));
        ASSERT_TRUE(e.t.wait_until([&] { return e.t.cursor_row() == 1; }, "the line break"));
        ASSERT_TRUE(e.t.type(second + "def\x1b"));
        ASSERT_TRUE(e.t.wait_row(1, "def"));
        EXPECT_TRUE(e.saved("abc\r\ndef\r\n")) << e2e::escape(second);
    }
}

// ---------------------------------------------------------------- split sequences

struct SplitKey {
    const char *name;
    std::vector<std::string> pieces;
};

const SplitKey kUp = {"Up", {"\x1b", "O", "A"}};
const SplitKey kDel = {"Del", {"\x1b", "[", "3", "~"}};
const SplitKey kF1 = {"F1", {"\x1b", "[", "1", "1", "~"}};

class SplitSequences : public ::testing::TestWithParam<int> {};

// The wait is far longer than the gaps, so that a loaded machine cannot
// make a gap outlast it.
TEST_P(SplitSequences, NormalModeKeysDoTheirCommands)
{
    const int gap = GetParam();
    Ed e;
    ASSERT_TRUE(e.start("one\ntwo\nthree\n", {"DALMO_KEYWAIT=2000"}));
    ASSERT_TRUE(e.t.type("G"));
    e.spaced(kUp.pieces, gap);
    ASSERT_TRUE(e.t.wait_until([&] { return e.t.cursor_row() == 1; }, "the cursor on line 2"));
    e.spaced(kDel.pieces, gap);
    ASSERT_TRUE(e.t.wait_row(1, "wo"));
    e.spaced(kF1.pieces, gap);
    ASSERT_TRUE(e.t.wait_text("PAGE 0 OF HELP"));
    ASSERT_TRUE(e.t.type("q"));
    ASSERT_TRUE(e.t.wait_row(1, "wo"));
    EXPECT_EQ(e.t.bells(), 0);
    EXPECT_TRUE(e.saved("one\r\nwo\r\nthree\r\n"));
}

// Refused in insert mode: the bell, and the insert goes on.
TEST_P(SplitSequences, InsertModeRingsAndGoesOn)
{
    const int gap = GetParam();
    Ed e;
    ASSERT_TRUE(e.start("one\ntwo\n", {"DALMO_KEYWAIT=2000"}));
    ASSERT_TRUE(e.t.type("Aab"));
    int bells = 0;
    for (const SplitKey *k : {&kUp, &kDel, &kF1}) {
        e.spaced(k->pieces, gap);
        ASSERT_TRUE(e.t.wait_until([&] { return e.t.bells() == bells + 1; }, std::string("the bell for ") + k->name));
        bells++;
        e.t.send("c");
    }
    ASSERT_TRUE(e.t.type("\x1b"));
    ASSERT_TRUE(e.t.wait_row(0, "oneabccc"));
    EXPECT_EQ(e.t.bells(), 3);
    EXPECT_TRUE(e.saved("oneabccc\r\ntwo\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Keys, SplitSequences, ::testing::Values(60, 120, 250),
                         [](const ::testing::TestParamInfo<int> &i) { return "Gap" + std::to_string(i.param); });

// With the default wait, a key split by 50 ms is still the key.
TEST(SplitSequencesDefault, FiftyMillisecondsApartIsOneKey)
{
    Ed e;
    ASSERT_TRUE(e.start("one\ntwo\nthree\n"));
    ASSERT_TRUE(e.t.type("G"));
    e.spaced(kUp.pieces, 50);
    ASSERT_TRUE(e.t.wait_until([&] { return e.t.cursor_row() == 1; }, "the cursor on line 2"));
    EXPECT_TRUE(e.saved("one\r\ntwo\r\nthree\r\n"));
}

// ---------------------------------------------------------------- ESC and what follows it

struct EscRow {
    const char *name;
    std::vector<std::string> env;
    std::vector<std::string> pieces; // 150 ms apart
    std::vector<std::string> rows;   // the screen from row 0 afterwards
    std::string file;                // saved by :wq
};

const EscRow kEscRows[] = {
    // Leave the insert, open a line above, type: nothing of it is lost.
    {"OpenAboveAtOnce", {}, {"A!\x1bOhello\x1b"}, {"hello", "one!", "two"}, "hello\r\none!\r\ntwo\r\n"},
    {"OpenAboveSplit", {"DALMO_KEYWAIT=2000"}, {"A!", "\x1b", "O", "hello\x1b"}, {"hello", "one!", "two"},
     "hello\r\none!\r\ntwo\r\n"},
    // ESC O and a letter that ends no key
    {"EscOThenLetterEndsNoKey", {}, {"ix\x1bOy\x1b"}, {"y", "xone", "two"}, "y\r\nxone\r\ntwo\r\n"},
    {"CommandsAtOnce", {}, {"Ax\x1bjdd"}, {"onex", "~"}, "onex\r\n"},
    {"ColonAtOnce", {}, {"iz\x1b:s/z/Z/\r"}, {"Zone", "two"}, "Zone\r\ntwo\r\n"},
    {"TwoEscapes", {}, {"iq\x1b\x1bx"}, {"one", "two"}, "one\r\ntwo\r\n"},
    {"EscThenUp", {}, {"jAw\x1b\x1b[Ax"}, {"on", "twow"}, "on\r\ntwow\r\n"},
};

class EscapeFollowed : public ::testing::TestWithParam<EscRow> {};

TEST_P(EscapeFollowed, EveryKeyIsWhatItIs)
{
    const EscRow &r = GetParam();
    Ed e;
    ASSERT_TRUE(e.start("one\ntwo\n", r.env));
    e.spaced(r.pieces, 150);
    for (size_t i = 0; i < r.rows.size(); i++)
        ASSERT_TRUE(e.t.wait_row((int)i, r.rows[i]));
    EXPECT_TRUE(e.saved(r.file));
}

INSTANTIATE_TEST_SUITE_P(Keys, EscapeFollowed, ::testing::ValuesIn(kEscRows),
                         [](const ::testing::TestParamInfo<EscRow> &i) { return std::string(i.param.name); });

// An ESC with nothing after it ends the insert once the wait has run out,
// with nothing more typed; a key long after it is a command.
TEST(LoneEscape, ActsWhenTheWaitRunsOut)
{
    Ed e;
    ASSERT_TRUE(e.start("one\n"));
    ASSERT_TRUE(e.t.type(":set showmode\r"));
    ASSERT_TRUE(e.t.type("Axy"));
    ASSERT_TRUE(e.t.wait_row(-1, "Insert Mode"));
    e.t.send("\x1b");
    ASSERT_TRUE(e.t.wait_row(-1, ""));
    ASSERT_TRUE(e.t.wait_until([&] { return e.t.cursor_col() == 4; }, "the cursor on the y"));
    ASSERT_TRUE(e.t.type("OA\x1b"));        // open a line above and type A
    ASSERT_TRUE(e.t.wait_row(0, "A"));
    EXPECT_TRUE(e.saved("A\r\nonexy\r\n"));
}

// ---------------------------------------------------------------- UTF-8 keys

// Under the utf8 character set a letter typed on a UTF-8 terminal is its
// code page 437 byte; one the code page lacks rings the bell; r takes it too.
TEST(Utf8Keys, LettersBecomeCodePageBytes)
{
    Ed e;
    ASSERT_TRUE(e.start("abc\n", {"DALMO_CHARSET=utf8"}, true));
    ASSERT_TRUE(e.t.type("A caf\xc3\xa9 \xe2\x82\xac\xe2\x94\x80!\x1b"));
    ASSERT_TRUE(e.t.wait_until([&] { return e.t.bells() == 1; }, "the bell for the euro sign"));
    ASSERT_TRUE(e.t.type("0r\xc3\x89"));
    ASSERT_TRUE(e.t.type("lr\xe2\x82\xac"));       // refused: r is cancelled
    ASSERT_TRUE(e.t.wait_until([&] { return e.t.bells() == 2; }, "the bell for r"));
    ASSERT_TRUE(e.t.type("r\xc2\xbd"));
    EXPECT_TRUE(e.saved("\x90\xab" "c caf\x82 \xc4!\r\n"));
}

// A command waiting for a character of text (r, f, t, F, T, a mark's name,
// an operator's f) is cancelled by one that is refused, as by ESC: the key
// after it is a command again, never taken for the character.
TEST(Utf8Keys, RefusedCharacterCancelsTheCommandWaitingForIt)
{
    struct Row { const char *cmd; const char *refused; bool utf8; };
    const Row rows[] = {
        {"r", "\xe2\x82\xac", true}, {"f", "\xe2\x82\xac", true}, {"t", "\xe2\x82\xac", true},
        {"F", "\xe2\x82\xac", true}, {"T", "\xe2\x82\xac", true}, {"m", "\xe2\x82\xac", true},
        {"'", "\xe2\x82\xac", true}, {"`", "\xe2\x82\xac", true}, {"df", "\xe2\x82\xac", true},
        {"f", "\x1bOP", false},          // F1: its text is not taken for the target either
        {"m", "\x1b[A", false},          // Up
    };
    for (const Row &r : rows) {
        Ed e;
        std::vector<std::string> env = {r.utf8 ? "DALMO_CHARSET=utf8" : "DALMO_CHARSET=ascii"};
        ASSERT_TRUE(e.start("abcd\nefgh\n", env, r.utf8));
        ASSERT_TRUE(e.t.type(std::string(r.cmd) + r.refused));
        ASSERT_TRUE(e.t.wait_until([&] { return e.t.bells() == 1; }, "the bell")) << r.cmd;
        ASSERT_TRUE(e.t.type("lx"));
        EXPECT_EQ(e.t.bells(), 1) << r.cmd;
        EXPECT_TRUE(e.saved("acd\r\nefgh\r\n")) << r.cmd;
    }
}

// Elsewhere a byte from 128 to 255 is the key it is, for r as for insert.
TEST(Utf8Keys, EightBitBytesUnderOtherCharsets)
{
    for (const char *cs : {"DALMO_CHARSET=cp437", "DALMO_CHARSET=ascii"}) {
        Ed e;
        ASSERT_TRUE(e.start("abc\n", {cs}));
        ASSERT_TRUE(e.t.type("r\x82lr\xe9"));
        ASSERT_TRUE(e.t.type("A\xc3\xa9\x1b"));
        EXPECT_EQ(e.t.bells(), 0) << cs;
        EXPECT_TRUE(e.saved("\x82\xe9" "c\xc3\xa9\r\n")) << cs;
    }
}

}  // namespace
