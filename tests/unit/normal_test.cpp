// Normal-mode commands that can be seen without the operators: motions,
// the commands that push keys, and the operator state machine.
#include "editfix.h"

namespace {

// Checks Normal-mode commands mostly through tables, each row becoming a test case named after its
// first field. The first table hands one key to normal and looks at the text it pushed on the
// input queue; the move and operator tables play whole key strings through ef_keys and compare the
// cursor, and for operators also the buffer and the repeat text. Commands work on shared state
// such as Prenum, operator_, Redobuff and Topchar, so a case begins with ef_start. Lines count
// from 1 and columns from 0.
struct StuffCase {
    const char *name;
    std::vector<std::string> before;
    int col;
    long count;
    int key;
    std::string queued;
};

// Several commands are only shorthand for an operator and a motion: x with count 5 queues 5d. and
// s with count 2 queues 2c. while D and C drop their count. The tag command takes the whole word
// from any position inside it, and on a blank queues an empty name. A word of 95 letters still
// goes through, making 100 characters with ":ta " and the newline; at 96 nothing is queued, rather
// than a shortened name.
const StuffCase stuff_cases[] = {
    {"x", {"abc"}, 0, 0, 'x', "d."},
    {"x_count", {"abc"}, 0, 5, 'x', "5d."},
    {"x_empty_line", {""}, 0, 3, 'x', ""},
    {"D", {"abc"}, 0, 4, 'D', "d$"},
    {"C", {"abc"}, 0, 4, 'C', "c$"},
    {"Y", {"abc"}, 0, 0, 'Y', "yy"},
    {"Y_count", {"abc"}, 0, 3, 'Y', "3yy"},
    {"s", {"abc"}, 0, 0, 's', "c."},
    {"s_count", {"abc"}, 0, 2, 's', "2c."},
    {"ctrl_f", {"abc"}, 0, 0, CTRL('F'), "Lz\nM"},
    {"ctrl_b", {"abc"}, 0, 1, CTRL('B'), "Hz-M"},
    {"altfile", {"abc"}, 0, 0, KEY_ALTFILE, ":e #\n"},
    {"tag_mid_word", {"x = foo_bar2(y);"}, 6, 0, CTRL(']'), ":ta foo_bar2\n"},
    {"tag_word_start", {"foo_bar2("}, 0, 0, CTRL(']'), ":ta foo_bar2\n"},
    {"tag_line_end", {"call abc"}, 7, 0, CTRL(']'), ":ta abc\n"},
    {"tag_on_blank", {"a  bc"}, 1, 0, CTRL(']'), ":ta \n"},
    {"tag_longest_word", {"x " + std::string(95, 'w')}, 50, 0, CTRL(']'), ":ta " + std::string(95, 'w') + "\n"},
    {"tag_word_too_long", {"x " + std::string(96, 'w')}, 50, 0, CTRL(']'), ""},
};

class Stuff : public ::testing::TestWithParam<StuffCase> {};

TEST_P(Stuff, Row)
{
    const StuffCase &c = GetParam();
    ef_start(c.before, 1, c.col);
    // normal receives one key and no digits, so the count is put where typed digits would have
    // left it.
    Prenum = c.count;
    normal(c.key);
    // The queued text is only read back here, not run, which is why the buffer and cursor can stay
    // as they were.
    EXPECT_EQ(ef_queue(), c.queued);
    EXPECT_EQ(Curschar->index, c.col);      // none of them moves the cursor
}

// gtest needs these names to be unique and made of letters, digits and underscores, so the name of
// a new row must keep to that.
INSTANTIATE_TEST_SUITE_P(Keys, Stuff, ::testing::ValuesIn(stuff_cases),
                         [](const auto &i) { return std::string(i.param.name); });

struct MoveCase {
    const char *name;
    std::vector<std::string> before;
    int line, col;
    const char *keys;
    int toline, tocol;
};

const MoveCase move_cases[] = {
    {"h", {"abcd"}, 1, 3, "h", 1, 2},
    {"h_count_stops_at_0", {"abcd"}, 1, 2, "5h", 1, 0},
    {"bs_is_h", {"abcd"}, 1, 2, "\b", 1, 1},
    {"left_key", {"abcd"}, 1, 2, "\x86", 1, 1},
    {"l_space_right", {"abcd"}, 1, 0, "l \x87", 1, 3},
    {"l_stops_at_last", {"abcd"}, 1, 0, "9l", 1, 3},
    {"j_k", {"ab", "cd", "ef"}, 1, 1, "jjk", 2, 1},
    {"ctrl_n_p_keys", {"ab", "cd", "ef"}, 1, 0, "\016\x85\x84\020", 1, 0},
    {"j_count", {"a", "b", "c", "d"}, 1, 0, "10j", 4, 0},
    {"plus_first_nonblank", {"a", "  b"}, 1, 0, "+", 2, 2},
    {"cr_nl", {"a", " b", "  c"}, 1, 0, "\r\n", 3, 2},
    {"minus", {"  a", "b"}, 2, 0, "-", 1, 2},
    {"underscore", {"a", "b", "c"}, 1, 0, "3_", 3, 0},
    {"zero", {"abc"}, 1, 2, "0", 1, 0},
    {"caret", {"  abc"}, 1, 4, "^", 1, 2},
    {"dollar", {"abc"}, 1, 0, "$", 1, 2},
    {"dollar_then_j", {"abc", "abcdefgh", "x"}, 1, 0, "$jj", 3, 0},
    {"dollar_then_j_long", {"abc", "abcdefgh"}, 1, 0, "$j", 2, 7},
    {"bar_col", {"abcdefghijkl"}, 1, 0, "5|", 1, 4},
    {"bar_short_line", {"abcdefghij", "x", "abcdefghijklmnopqrstuvwxyz"}, 1, 0, "20|jj", 3, 19},
    {"bar_no_count", {"abc"}, 1, 2, "|", 1, 0},
    {"G_last", {"a", "b", "c"}, 1, 0, "G", 3, 0},
    {"G_count", {"a", " b", "c"}, 3, 0, "2G", 2, 1},
    {"G_beyond", {"a", "b", "c"}, 1, 0, "99G", 3, 0},
    {"H_top", {"a", "b", "c"}, 3, 0, "H", 1, 0},
    {"H_count", {"a", "b", "c", "d"}, 1, 0, "2H", 3, 0},
    {"L_bottom", {"a", "b", "c"}, 1, 0, "L", 3, 0},
    {"L_count", {"a", "b", "c"}, 1, 0, "2L", 1, 0},
    {"M", {"a", "b", "c"}, 1, 0, "M", 3, 0},
    {"mark_line", {"a", "  b", "c"}, 2, 0, "majj'a", 2, 2},
    {"mark_exact", {"a", "  b", "c"}, 2, 1, "mxG`x", 2, 1},
    {"mark_unknown", {"a", "b"}, 2, 0, "'q", 2, 0},
    {"pcmark_back", {"a", "b", "c"}, 1, 0, "mz`z3G'z''", 3, 0},
};

class Move : public ::testing::TestWithParam<MoveCase> {};

TEST_P(Move, Row)
{
    const MoveCase &c = GetParam();
    ef_start(c.before, c.line, c.col);
    ef_keys(c.keys);
    EXPECT_EQ(ef_lineno(), c.toline);
    EXPECT_EQ(Curschar->index, c.tocol);
    // A motion typed alone must neither leave an operator pending nor mark the file as changed.
    EXPECT_EQ(operator_, 0);
    EXPECT_FALSE(Changed);
}

INSTANTIATE_TEST_SUITE_P(Keys, Move, ::testing::ValuesIn(move_cases),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(OperatorState, KeyRecordsAndWaits)
{
    ef_start({"abc def"}, 1, 2);
    ef_keys("3d");
    EXPECT_EQ(operator_, 1);
    // startop keeps the place where d was typed, which serves as one end of the range once a
    // motion gives the other.
    EXPECT_EQ(startop.index, 2);
    EXPECT_EQ(startop.linep, Curschar->linep);
}

TEST(OperatorState, CancellingKeys)
{
    // The pending operator is dropped by a key that is no motion, by a mark that was not set, and
    // by ESC, whether typed directly or given to a find, a search or a colon prompt.
    const char *cancels[] = {"dq", "dg", "dK", "d\033", "yv", "cf\033", "d'q", "d]x", "d:\033", "d/\033", "dmz", "d\x0c"};
    for (const char *k : cancels) {
        ef_start({"abc def", "x"}, 1, 1);
        ef_keys(k);
        EXPECT_EQ(operator_, 0) << k;
        EXPECT_EQ(tb_lines()[0], "abc def") << k;
    }
}

TEST(OperatorState, TildeopMakesTildeAnOperator)
{
    ef_start({"abc"});
    // With this option on, ~ changes nothing by itself but waits for a motion like d does, so ESC
    // can still call it off.
    P(PI_TILDEOP) = 1;
    ef_keys("~");
    EXPECT_EQ(operator_, 7);
    ef_keys("\033");
    EXPECT_EQ(operator_, 0);
    EXPECT_EQ(tb_lines()[0], "abc");
}

TEST(OperatorState, DotPendingWithDeleteIsAMotion)
{
    ef_start({"abcdef"}, 1, 1);
    ef_keys("d");
    Prenum = 3;
    normal('.');
    EXPECT_EQ(operator_, 0);        // it ran
    EXPECT_EQ(mtype, MT_CHAR);
    EXPECT_EQ(mincl, TRUE);
    EXPECT_FALSE(anyinput());
}

TEST(Dot, StuffsTheRepeatBufferAndDropsTheCount)
{
    ef_start({"abc"});
    // Filled by hand so that the result does not depend on a real delete. The count 5 set next
    // must not appear in the queued text, which stays d3d.
    strcpy(Redobuff, "d3d");
    Prenum = 5;
    normal('.');
    EXPECT_EQ(ef_queue(), "d3d");
}

TEST(NoCommand, KeysBeepAndChangeNothing)
{
    const int keys[] = {CTRL('C'), '\t', CTRL('K'), CTRL('Q'), CTRL('R'), CTRL('S'), CTRL('T'), CTRL('V'),
                        CTRL('W'), CTRL('X'), CTRL('Z'), ESC, 0x1C, 0x1E, 0x1F, 0x7F, 0, 1, 0x83, 0x89,
                        0xFF, '"', '#', '&', '*', '=', '@', 'K', 'Q', 'S', 'V', '\\', 'g', 'q', 'v'};
    for (int k : keys) {
        // A fresh buffer for each key keeps one key's effects from hiding or causing a failure at
        // the next.
        ef_start({"abc", "def"}, 1, 1);
        normal(k);
        EXPECT_EQ(tb_lines(), (std::vector<std::string>{"abc", "def"})) << k;
        EXPECT_EQ(Curschar->index, 1) << k;
        EXPECT_FALSE(anyinput()) << k;
        EXPECT_EQ(State, NORMAL) << k;
    }
}

TEST(Scroll, CtrlDSetsScrollWithinTheWindow)
{
    ef_start({"a", "b", "c"});
    int old = P(PI_SCROLL);
    Prenum = 500;
    normal(CTRL('D'));
    EXPECT_EQ(P(PI_SCROLL), Rows - 1);
    EXPECT_EQ(ef_lineno(), 3);
    Prenum = 2;
    normal(CTRL('U'));
    EXPECT_EQ(P(PI_SCROLL), 2);
    EXPECT_EQ(ef_lineno(), 1);
    // The setting belongs to the whole process, so later tests would otherwise scroll by 2.
    P(PI_SCROLL) = old;
}

TEST(Scroll, CtrlEAndCtrlYMoveTheTopLine)
{
    ef_start({"a", "b", "c", "d"});
    ef_keys("\005\005");
    EXPECT_EQ(Topchar->linep, tb_line(3));
    EXPECT_EQ(ef_lineno(), 3);      // the cursor left the window with its line
    ef_keys("9\031");
    EXPECT_EQ(Topchar->linep, tb_line(1));
}

TEST(ZCommand, CrMakesTheCursorLineTheTop)
{
    ef_start({"a", "b", "c"}, 2);
    ef_keys("z\r");
    EXPECT_EQ(Topchar->linep, tb_line(2));
    // x names no window position, so the top line must stay where z and CR put it.
    ef_keys("zx");
    EXPECT_EQ(Topchar->linep, tb_line(2));
}

}  // namespace

namespace {

// One key string with the text, cursor and repeat buffer it must leave. An empty redo means that
// the keys recorded nothing to repeat, as with a yank or a cancelled operator.
struct OpCase {
    const char *name;
    std::vector<std::string> before;
    int line, col;
    const char *keys;
    std::vector<std::string> after;
    int toline, tocol;
    const char *redo;
};

const OpCase op_cases[] = {
    {"dd", {"a", "b", "c"}, 2, 0, "dd", {"a", "c"}, 2, 0, "dd"},
    {"3dd", {"a", "b", "c", "d", "e"}, 1, 0, "3dd", {"d", "e"}, 1, 0, "d3d"},
    {"d3d", {"a", "b", "c", "d", "e"}, 1, 0, "d3d", {"d", "e"}, 1, 0, "d3d"},
    {"2d3d_count_before_wins", {"a", "b", "c", "d", "e"}, 1, 0, "2d3d", {"c", "d", "e"}, 1, 0, "d2d"},
    {"dj_on_last_line", {"a", "b"}, 2, 0, "dj", {"a"}, 1, 0, "dj"},
    {"dh_column_0", {"abc"}, 1, 0, "dh", {"abc"}, 1, 0, "dh"},
    {"dl", {"abc"}, 1, 0, "dl", {"bc"}, 1, 0, "dl"},
    {"d_dollar", {"abcdef"}, 1, 2, "d$", {"ab"}, 1, 1, "d$"},
    {"D", {"abcdef"}, 1, 2, "D", {"ab"}, 1, 1, "d$"},
    {"x", {"abc"}, 1, 1, "x", {"ac"}, 1, 1, "d."},
    {"5x_three_left", {"abcd"}, 1, 1, "5x", {"a"}, 1, 0, "d5."},
    {"x_empty_line", {""}, 1, 0, "x", {""}, 1, 0, ""},
    {"X", {"abc"}, 1, 2, "X", {"ac"}, 1, 1, "X"},
    {"X_column_0", {"abc"}, 1, 0, "X", {"abc"}, 1, 0, ""},
    {"dot_after_3dd", {"a", "b", "c", "d", "e", "f", "g"}, 1, 0, "3dd" NEXT ".", {"g"}, 1, 0, "d3d"},
    {"count_dot_dropped", {"a", "b", "c", "d", "e", "f", "g"}, 1, 0, "3dd" NEXT "5.", {"g"}, 1, 0, "d3d"},
    {"dq_deletes_nothing", {"abc"}, 1, 1, "dq", {"abc"}, 1, 1, ""},
    {"d_escape", {"abc"}, 1, 1, "d\033" NEXT "x", {"ac"}, 1, 1, "d."},
    {"df_escape", {"abc"}, 1, 1, "df\033", {"abc"}, 1, 1, ""},
    {"J", {"abc", "   def"}, 1, 0, "J", {"abc def"}, 1, 4, "J"},
    {"J_last_line", {"abc"}, 1, 0, "J", {"abc"}, 1, 0, "J"},
    {"yy_p", {"a", "b"}, 1, 0, "yyp", {"a", "a", "b"}, 2, 0, ""},
    {"Y_keeps_cursor", {"ab", "cd", "ef"}, 1, 1, "3YG", {"ab", "cd", "ef"}, 3, 0, ""},
    {"x_then_p", {"abc"}, 1, 0, "x" NEXT "p", {"bac"}, 1, 1, "d."},
    {"cc", {"a", "b", "c"}, 2, 0, "ccxy\033", {"a", "xy", "c"}, 2, 1, "ccxy\033"},
    {"C", {"abcd"}, 1, 1, "C" NEXT "xy\033", {"axy"}, 1, 2, "c$xy\033"},
    {"s", {"abcd"}, 1, 1, "2s" NEXT "Z\033", {"aZd"}, 1, 2, "c2.Z\033"},
    {"rshift", {"a", "b"}, 1, 0, ">>", {"\ta", "b"}, 1, 0, ">>"},
    {"lshift_count", {"\ta", "\tb", "c"}, 1, 0, "3<<", {"a", "b", "c"}, 1, 0, "<3<"},
    {"dd_u", {"a", "b", "c"}, 2, 0, "ddu", {"a", "b", "c"}, 2, 0, "dd"},
    {"different_op_runs_at_once", {"abc"}, 1, 1, "dyl", {"abc"}, 1, 2, ""},
    {"3dw", {"a b c d e"}, 1, 0, "3dw", {"d e"}, 1, 0, "d3w"},
    {"d3w", {"a b c d e"}, 1, 0, "d3w", {"d e"}, 1, 0, "d3w"},
    {"2d3w", {"a b c d e"}, 1, 0, "2d3w", {"c d e"}, 1, 0, "d2w"},
    {"dw_to_next_line_joins", {"ab", "cd"}, 1, 0, "dw", {"cd"}, 1, 0, "dw"},
    {"dfc", {"abcd"}, 1, 0, "dfc", {"d"}, 1, 0, "dfc"},
    {"dtc", {"abcd"}, 1, 0, "dtc", {"cd"}, 1, 0, "dtc"},
    {"dfx_missing", {"abc"}, 1, 0, "dfx", {"abc"}, 1, 0, ""},
    {"d3fx_partly_missing", {"axbxc"}, 1, 0, "d3fx", {"axbxc"}, 1, 3, ""},
    {"d_search_escape", {"abc"}, 1, 0, "d/\033", {"abc"}, 1, 0, ""},
    {"cw_is_ce", {"foo bar"}, 1, 0, "cwnew\033", {"new bar"}, 1, 2, "cwnew\033"},
    {"dot_after_cw", {"aa bb"}, 1, 0, "cwfoo\033w.", {"foo foo"}, 1, 6, "cwfoo\033"},
    {"dot_after_x_count", {"abcdef"}, 1, 0, "2x" NEXT ".", {"ef"}, 1, 0, "d2."},
    {"tildeop_tilde_tilde", {"aBc", "x"}, 1, 1, "~~", {"AbC", "x"}, 1, 1, "~~"},
};

class Operators : public ::testing::TestWithParam<OpCase> {};

TEST_P(Operators, Row)
{
    const OpCase &c = GetParam();
    ef_start(c.before, c.line, c.col);
    // The start of a row's name also chooses its set-up: one beginning with tildeop runs with the
    // option on. It is cleared after the keys, so other rows see the plain ~.
    if (strncmp(c.name, "tildeop", 7) == 0)
        P(PI_TILDEOP) = 1;
    ef_keys(c.keys);
    P(PI_TILDEOP) = 0;
    EXPECT_EQ(tb_lines(), c.after);
    EXPECT_EQ(ef_lineno(), c.toline);
    EXPECT_EQ(Curschar->index, c.tocol);
    EXPECT_STREQ(Redobuff, c.redo);
    // Whatever the keys did, a row must end idle, with no operator pending and insert mode left.
    EXPECT_EQ(operator_, 0);
    EXPECT_EQ(State, NORMAL);
}

INSTANTIATE_TEST_SUITE_P(Keys, Operators, ::testing::ValuesIn(op_cases),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(Operators, XOnEmptyLineLeavesUndoAndYankAlone)
{
    ef_start({"abc", ""}, 1, 0);
    ef_keys("yljx" NEXT "kP");
    EXPECT_EQ(tb_lines(), (std::vector<std::string>{"aabc", ""}));
}

}  // namespace
