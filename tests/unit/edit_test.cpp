// Insert and replace mode, the insert record and what it leaves in the
// repeat buffer, the count, and the small cursor motions.
#include "editfix.h"
#include "writes.h"

namespace {

// Feeds keys to the editor and checks the text, the cursor and Redobuff, the record that the dot
// command types again. The table covers single inserts and replacements; later tests cover
// repeating, automatic indent, inserts too long to record, counts and cursor motions. Keys go in
// through ef_type or ef_keys, and the choice matters: automatic indent applies to the first and
// not to the second, which counts as replay. Tests start from ef_start, which sets the text and
// the cursor.
struct InsCase {
    const char *name;
    std::vector<std::string> before;
    // Index of the cursor within the first line before the keys are sent.
    int col;
    const char *keys;
    std::vector<std::string> after;
    int line, curcol;       // cursor afterwards
    // The record is a cleaned form of the keys: a carriage return is stored as a newline, Ctrl-D
    // as a backspace, and a refused backspace is left out. It stays empty when nothing was
    // changed.
    const char *redo;
};

const InsCase ins_cases[] = {
    {"i_mid", {"abc"}, 1, "ix\033", {"axbc"}, 1, 1, "ix\033"},
    {"a_end", {"abc"}, 2, "ax\033", {"abcx"}, 1, 3, "ax\033"},
    {"i_before_last", {"abc"}, 2, "ix\033", {"abxc"}, 1, 3, "ix\033"},
    {"i_esc_steps_back", {"abcdef"}, 3, "i\033", {"abcdef"}, 1, 2, "i\033"},
    {"a_esc_before_last_rests_on_last", {"abc"}, 1, "a\033", {"abc"}, 1, 2, "a\033"},
    {"a_empty_line", {""}, 0, "a\033", {""}, 1, 0, "a\033"},
    {"A_appends", {"ab", "x"}, 0, "Acd\033", {"abcd", "x"}, 1, 3, "Acd\033"},
    {"I_first_nonblank", {"  ab"}, 3, "Ix\033", {"  xab"}, 1, 2, "Ix\033"},
    {"insert_key", {"ab"}, 1, "\x82z\033", {"azb"}, 1, 2, "\x82z\033"},
    {"backspace_deletes", {"abc"}, 2, "aqr\b\033", {"abcq"}, 1, 3, "aqr\b\033"},
    {"ctrl_d_is_backspace", {"abc"}, 2, "aqr\004\033", {"abcq"}, 1, 3, "aqr\b\033"},
    {"backspace_at_start_refused", {"abc"}, 1, "i\bz\033", {"azbc"}, 1, 1, "iz\033"},
    {"tab_is_text", {"ab"}, 0, "i\t\033", {"\tab"}, 1, 0, "i\t\033"},
    {"replace_over", {"abc"}, 0, "Rxy\033", {"xyc"}, 1, 2, "Rxy\033"},
    {"replace_mid", {"abcd"}, 0, "Rxy\033", {"xycd"}, 1, 1, "Rxy\033"},
    {"replace_backspace_moves_only", {"abc"}, 0, "Rxy\b\bq\033", {"qyc"}, 1, 0, "Rxy\b\bq\033"},
    {"replace_extends_line", {"abc"}, 2, "Rxy\033", {"abxy"}, 1, 3, "Rxy\033"},
    {"replace_line_break", {"abc"}, 1, "R\r\033", {"a", "c"}, 2, 0, "R\n\033"},
    {"insert_line_break", {"abcd"}, 2, "i\r\033", {"ab", "cd"}, 2, 0, "i\n\033"},
    {"nl_recorded_as_nl", {"abcd"}, 2, "i\n\033", {"ab", "cd"}, 2, 0, "i\n\033"},
    {"no_backspace_over_break", {"abcd"}, 2, "i\r\bx\033", {"ab", "xcd"}, 2, 0, "i\nx\033"},
    {"digits_are_text", {""}, 0, "i12\033", {"12"}, 1, 1, "i12\033"},
    {"o_opens_below", {"ab", "cd"}, 0, "oxy\033", {"ab", "xy", "cd"}, 2, 1, "oxy\033"},
    {"O_opens_above", {"ab", "cd"}, 0, "Oxy\033", {"xy", "ab", "cd"}, 1, 1, "Oxy\033"},
    {"r_char", {"abc"}, 1, "rz", {"azc"}, 1, 1, "rz"},
    {"r_escape_nothing", {"abc"}, 1, "r\033", {"abc"}, 1, 1, ""},
    {"r_line_break", {"abc"}, 1, "r\r", {"a", "c"}, 2, 0, "R\n\033"},
    {"r_high_byte", {"abc"}, 1, "r\xe9", {"a\xe9""c"}, 1, 1, "r\xe9"},
    {"r_control_byte", {"abc"}, 1, "r\x01", {"a\x01""c"}, 1, 1, "r\x01"},
    {"r_empty_line", {""}, 0, "r", {""}, 1, 0, ""},
    {"tilde_toggles", {"aB1"}, 0, "~~~", {"Ab1"}, 1, 2, "~"},
    {"tilde_empty_line", {""}, 0, "~", {""}, 1, 0, ""},
};

class Insert : public ::testing::TestWithParam<InsCase> {};

TEST_P(Insert, Row)
{
    const InsCase &c = GetParam();
    ef_start(c.before, 1, c.col);
    ef_keys(c.keys);
    EXPECT_EQ(tb_lines(), c.after);
    EXPECT_EQ(ef_lineno(), c.line);
    EXPECT_EQ(Curschar->index, c.curcol);
    EXPECT_STREQ(Redobuff, c.redo);
    // Each row has to end back in command mode, including those where r was refused or escaped.
    EXPECT_EQ(State, NORMAL);
}

INSTANTIATE_TEST_SUITE_P(Keys, Insert, ::testing::ValuesIn(ins_cases),
                         [](const auto &i) { return std::string(i.param.name); });

// Toggling a digit leaves the text as it was, yet the buffer still counts as changed.
TEST(Insert, ChangedAfterTilde)
{
    ef_start({"1"});
    ef_keys("~");
    EXPECT_EQ(tb_lines()[0], "1");
    EXPECT_TRUE(Changed);
}

TEST(Insert, RepeatRetypesTheInsert)
{
    ef_start({"abc"}, 1, 0);
    ef_keys("ix\by\033");
    EXPECT_EQ(tb_lines()[0], "yabc");
    ef_keys(".");
    EXPECT_EQ(tb_lines()[0], "yyabc");
    // Replaying types the backspace again as well, and the record comes out the same, so the dot
    // can be used repeatedly.
    EXPECT_STREQ(Redobuff, "ix\by\033");
}

TEST(Insert, RepeatBeforeAnyChangeDoesNothing)
{
    ef_start({"abc"}, 1, 1);
    ef_keys(".");
    EXPECT_FALSE(anyinput());
    EXPECT_EQ(tb_lines()[0], "abc");
}

TEST(Autoindent, NewLineTakesTheIndentAndEscEmptiesIt)
{
    ef_start({"    foo"}, 1, 5);
    P(PI_AUTOINDENT) = 1;
    // The o copies four blanks and sets did_ai; Escape with nothing typed takes them out again.
    // The second o starts from that empty line, so "bar" gets no indent.
    ef_type("o");
    EXPECT_EQ(Curschar->index, 4);
    EXPECT_TRUE(did_ai);
    ef_type("\033");
    EXPECT_EQ(tb_lines(), (std::vector<std::string>{"    foo", ""}));
    ef_type("obar\033");
    EXPECT_EQ(tb_lines(), (std::vector<std::string>{"    foo", "", "bar"}));
}

TEST(Autoindent, TypedTextKeepsTheIndent)
{
    ef_start({"\tfoo"}, 1, 0);
    P(PI_AUTOINDENT) = 1;
    ef_type("obar\rbaz\033");
    EXPECT_EQ(tb_lines(), (std::vector<std::string>{"\tfoo", "\tbar", "\tbaz"}));
}

// The line left holding nothing but its indent is emptied, but the indent still carries over to
// the line after it.
TEST(Autoindent, BreakOnIndentOnlyLineEmptiesIt)
{
    ef_start({"  x"}, 1, 0);
    P(PI_AUTOINDENT) = 1;
    ef_type("o\rz\033");
    EXPECT_EQ(tb_lines(), (std::vector<std::string>{"  x", "", "  z"}));
}

// Text carried down by a split keeps its own leading blank and gets no indent added in front.
TEST(Autoindent, SplitPartGetsNoIndent)
{
    ef_start({"    foo bar"}, 1, 7);
    P(PI_AUTOINDENT) = 1;
    ef_type("i\r\033");
    EXPECT_EQ(tb_lines(), (std::vector<std::string>{"    foo", " bar"}));
}

// Recorded keys already contain what was typed, so replay adds no indent of its own.
TEST(Autoindent, NoneDuringReplay)
{
    ef_start({"    foo"}, 1, 0);
    P(PI_AUTOINDENT) = 1;
    ef_keys("ox\033");
    EXPECT_EQ(tb_lines(), (std::vector<std::string>{"    foo", "x"}));
}

// The record holds "i" and 1021 keys: such an insert is repeated whole; a
// longer one goes into the text all the same, and "." then refuses it.
TEST(InsertRecord, LongestRecordedInsertIsRepeated)
{
    ef_start({""});
    ef_type("i" + std::string(1021, 'a') + "\033");
    EXPECT_EQ(std::string(Redobuff), "i" + std::string(1021, 'a') + "\033");
    EXPECT_FALSE(redo_lost());
    ef_type(".");
    // The second insert goes in before the last a, where the cursor rests, and twice 1021 gives
    // 2042.
    EXPECT_EQ(tb_lines(), std::vector<std::string>{std::string(2042, 'a')});
}

TEST(InsertRecord, LongerInsertStaysTextAndDotRefuses)
{
    struct Row { const char *what; std::string keys; std::vector<std::string> lines; };
    const Row rows[] = {
        {"characters", std::string(1100, 'a'), {std::string(1100, 'a')}},
        {"breaks", std::string(1100, '\r'), std::vector<std::string>(1101, "")},
        {"backspaces", std::string(1021, 'a') + "\b\bz", {std::string(1019, 'a') + "z"}},
    };
    for (const Row &r : rows) {
        ef_start({""});
        ef_type("i" + r.keys + "\033");
        EXPECT_EQ(State, NORMAL) << r.what;
        EXPECT_EQ(tb_lines(), r.lines) << r.what;
        EXPECT_STREQ(Redobuff, "") << r.what;
        // An empty record alone would look like having nothing to repeat, so this flag tells that
        // an insert was lost.
        EXPECT_TRUE(redo_lost()) << r.what;
        long bells = 0;
        std::string out = capture_bytes([] { normal('.'); });
        for (char c : out)
            bells += c == 7;
        // Byte 7 is the terminal bell: the refusal has to sound once, queue no keys and leave the
        // text alone.
        EXPECT_EQ(bells, 1) << r.what;
        EXPECT_FALSE(anyinput()) << r.what;
        EXPECT_EQ(tb_lines(), r.lines) << r.what;
    }
    ef_type("ix\033");                 // the next change is repeated again
    EXPECT_FALSE(redo_lost());
    EXPECT_STREQ(Redobuff, "ix\033");
}

TEST(Count, DigitsBuildItAndHugeOnesAreClamped)
{
    ef_start({"a"});
    ef_type("12");
    EXPECT_EQ(Prenum, 12);
    // Cleared by hand because no command has used up the 12, and the nines would otherwise be
    // added to it.
    Prenum = 0;
    for (int i = 0; i < 12; i++)
        edit_key('9');
    // Twelve nines would overflow a 32-bit long, so the count stops at nine of them.
    EXPECT_EQ(Prenum, 999999999L);
    edit_key('G');
    EXPECT_EQ(Prenum, 0);
    EXPECT_EQ(ef_lineno(), 1);
}

TEST(Count, ZeroWithoutCountIsAMotion)
{
    ef_start({"abcdef"}, 1, 4);
    ef_type("0");
    EXPECT_EQ(Curschar->index, 0);
    // A zero that follows another digit belongs to the count. Taken as a motion, it would send the
    // cursor back to the start; as 10l it runs against the end of the line and stays at 5.
    ef_type("5l10l");
    EXPECT_EQ(Curschar->index, 5);
}

TEST(Motions, OneUpAndDown)
{
    ef_start({"1", "2", "3", "4"}, 3);
    // Moving fewer lines than asked still succeeds; failure means that the cursor was already on
    // the first or last line.
    EXPECT_TRUE(oneup(5));
    EXPECT_EQ(ef_lineno(), 1);
    EXPECT_FALSE(oneup(1));
    EXPECT_EQ(ef_lineno(), 1);
    EXPECT_TRUE(onedown(2));
    EXPECT_EQ(ef_lineno(), 3);
    EXPECT_TRUE(onedown(999999999L));
    EXPECT_EQ(ef_lineno(), 4);
    EXPECT_FALSE(onedown(1));
}

TEST(Motions, OneRightAndLeftStayInTheLine)
{
    ef_start({"ab", "", "cd"}, 1, 1);
    // The step right stops at the last character, not on the terminator, and does not go on to the
    // next line.
    EXPECT_FALSE(oneright());
    EXPECT_EQ(Curschar->index, 1);
    EXPECT_TRUE(oneleft());
    EXPECT_FALSE(oneleft());
    Curschar->linep = tb_line(2);
    Curschar->index = 0;
    EXPECT_FALSE(oneright());
    EXPECT_FALSE(oneleft());
    EXPECT_EQ(ef_lineno(), 2);
}

TEST(Motions, BeginLine)
{
    ef_start({" \t x y", "   "}, 1, 5);
    beginline(FALSE);
    EXPECT_EQ(Curschar->index, 0);
    beginline(TRUE);
    EXPECT_EQ(Curschar->index, 3);
    Curschar->linep = tb_line(2);
    beginline(TRUE);
    // A line of three blanks has no other character to find, so the cursor rests on the last
    // blank, index 2, rather than on the terminator at 3.
    EXPECT_EQ(Curschar->index, 2);
}

}  // namespace

namespace {

// A motion may leave the cursor on the end of a line (a paragraph motion
// at the end of the buffer does): r and ~ then have nothing to change.
// On the end position (where a search for "$" leaves the cursor) r and ~
// change the last character.
TEST(Insert, ReplaceAndToggleOnTheEndOfALine)
{
    ef_start({"ab"}, 1, 2);
    stuffin("z");
    normal('r');
    EXPECT_EQ(tb_lines(), std::vector<std::string>{"az"});
    EXPECT_STREQ(Redobuff, "rz");
    Curschar->index = 2;    // normal() itself leaves it on the last character
    normal('~');
    EXPECT_EQ(tb_lines(), std::vector<std::string>{"aZ"});
    EXPECT_STREQ(Redobuff, "~");
}

}  // namespace
