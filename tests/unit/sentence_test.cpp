// Bracket, word, sentence, paragraph and function motions over small
// buffers: where each one stops, and when it fails.
#include <gtest/gtest.h>

#include "testbuf.h"

using V = std::vector<std::string>;

namespace {


// "line:col" of a position, "fail" for none.
std::string where(const LPTR *p)
{
    // Some motions return a position or null, others move the cursor and return a flag. Turning
    // both into text lets a table hold one expected string for success and failure alike, and the
    // null check has to come before p is read.
    if (!p)
        return "fail";
    return std::to_string(tb_lineno(p->linep)) + ":" + std::to_string(p->index);
}

std::string cursor_after(int moved)
{
    // On failure the cursor is not looked at, so "fail" says nothing about where it is; callers
    // that need it unmoved compare line and column themselves.
    return moved ? where(Curschar) : "fail";
}

TEST(Motion, MatchingBracket)
{
    // Nesting decides the match: in "f(a(b)c)" the brackets are at 1, 3, 5 and 7, so from 1 the
    // inner pair 3 and 5 is passed over and 7 is the answer. A cursor that is not on a bracket, or
    // a bracket without a partner, gives "fail".
    struct Row {
        V text;
        int line, col;
        const char *want;
    } rows[] = {
        {{"f(a(b)c)"}, 1, 1, "1:7"},
        {{"f(a(b)c)"}, 1, 7, "1:1"},
        {{"f(a(b)c)"}, 1, 3, "1:5"},
        {{"f(a(b)c)"}, 1, 2, "fail"},
        {{"{", "  [x]", "}"}, 1, 0, "3:0"},
        {{"{", "  [x]", "}"}, 2, 4, "2:2"},
        {{"(\")\")"}, 1, 0, "1:2"},          // quotes do not hide brackets
        {{"((", "x)"}, 1, 0, "fail"},
        {{"a)"}, 1, 1, "fail"},
    };
    for (const Row &r : rows) {
        tb_make(r.text);
        tb_at(Curschar, r.line, r.col);
        // showmatch starts from the global cursor set above and hands back the partner's position.
        EXPECT_EQ(where(showmatch()), r.want) << r.text[0] << " at " << r.col;
    }
}

TEST(Motion, Classes)
{
    EXPECT_EQ(cls(' '), 0);
    EXPECT_EQ(cls('\t'), 0);
    // The end-of-line byte counts as blank here, while inclass below puts the same byte in a class
    // of its own together with control and non-ASCII characters.
    EXPECT_EQ(cls(0), 0);
    EXPECT_EQ(cls('_'), 1);
    EXPECT_EQ(cls('9'), 1);
    EXPECT_EQ(inclass('.'), 1);
    EXPECT_EQ(inclass('?'), 1);
    EXPECT_EQ(inclass(0), 2);
    EXPECT_EQ(inclass(0x7F), 2);
    // Passed as a positive int. A plain char holding this byte may be negative, which would be a
    // different argument.
    EXPECT_EQ(inclass(0xE9), 2);
    EXPECT_EQ(inclass('a'), 3);
    EXPECT_EQ(inclass('\t'), 0);
}

struct Word {
    const char *name;
    V text;
    int line, col;
    char fn;            // 'w', 'b', 'e'
    // type 1 selects the blank-separated words of W, B and E, where punctuation belongs to the
    // word. in_change reaches end_word only, so it has no effect on the w and b rows.
    int type, in_change;
    const char *want;
};

// Empty lines are treated differently: w and b stop on one, e passes over it. in_change matters
// when the cursor is already on a word's last character: in "foo bar" from column 2, e goes on to
// 6, but with in_change set it stays at 2, so that a change does not take in the next word.
const Word words[] = {
    {"w stops at punctuation", {"foo.bar"}, 1, 0, 'w', 0, 0, "1:3"},
    {"W skips to the next blank-separated word", {"foo.bar baz"}, 1, 0, 'w', 1, 0, "1:8"},
    {"w over blanks", {"foo   bar"}, 1, 1, 'w', 0, 0, "1:6"},
    {"w from punctuation to a word", {"..ab"}, 1, 0, 'w', 0, 0, "1:2"},
    {"w to the next line", {"foo", "  bar"}, 1, 0, 'w', 0, 0, "2:2"},
    {"w stops on an empty line", {"foo", "", "bar"}, 1, 0, 'w', 0, 0, "2:0"},
    {"w fails from the last word", {"foo", "bar"}, 2, 0, 'w', 0, 0, "fail"},
    {"w fails from trailing blanks", {"foo  "}, 1, 3, 'w', 0, 0, "fail"},
    {"b to the start of the word", {"x", "foo bar"}, 2, 6, 'b', 0, 0, "2:4"},
    {"b to the previous word", {"x", "foo bar"}, 2, 4, 'b', 0, 0, "2:0"},
    {"b over punctuation", {"x", "foo.bar"}, 2, 4, 'b', 0, 0, "2:3"},
    {"B over punctuation", {"x", "a foo.bar"}, 2, 6, 'b', 1, 0, "2:2"},
    {"b to the previous line", {"x", "foo", "  bar"}, 3, 2, 'b', 0, 0, "2:0"},
    {"b stops on an empty line", {"x", "foo", "", "bar"}, 4, 0, 'b', 0, 0, "3:0"},
    {"b fails inside the first word", {"foo bar"}, 1, 2, 'b', 0, 0, "fail"},
    {"e to the end of the word", {"foo bar"}, 1, 0, 'e', 0, 0, "1:2"},
    {"e from a word's end goes to the next", {"foo bar"}, 1, 2, 'e', 0, 0, "1:6"},
    {"e over lines and empty lines", {"foo", "", "  bar"}, 1, 2, 'e', 0, 0, "3:4"},
    {"e over punctuation", {"foo.."}, 1, 2, 'e', 0, 0, "1:4"},
    {"E over punctuation", {"a foo.. x"}, 1, 2, 'e', 1, 0, "1:6"},
    {"change from a word's end ends there", {"foo bar"}, 1, 2, 'e', 0, 1, "1:2"},
    {"change from a blank ends there", {"foo  bar"}, 1, 3, 'e', 0, 1, "1:3"},
    {"change inside a word goes to its end", {"foo bar"}, 1, 0, 'e', 0, 1, "1:2"},
    {"e fails at the buffer end", {"foo  "}, 1, 2, 'e', 0, 0, "fail"},
};

class WordCase : public ::testing::TestWithParam<Word> {};

TEST_P(WordCase, StopsAt)
{
    const Word &w = GetParam();
    tb_make(w.text);
    LPTR p;
    // The word motions take their start as an argument, so a local position is enough and the
    // global cursor plays no part.
    tb_at(&p, w.line, w.col);
    LPTR *r = w.fn == 'w' ? fwd_word(&p, w.type)
            : w.fn == 'b' ? bck_word(&p, w.type)
                          : end_word(&p, w.type, w.in_change);
    EXPECT_EQ(where(r), w.want);
}

INSTANTIATE_TEST_SUITE_P(Table, WordCase, ::testing::ValuesIn(words));

TEST(Motion, BlankLines)
{
    // In the third line a control character follows the leading blank, and that alone makes the
    // line count as blank although an x comes after it. The hex escape ends before that x, which
    // is not a hex digit.
    tb_make({"", "  \t ", " \x01x", " a", "\t."});
    LPTR p;
    const int want[] = {TRUE, TRUE, TRUE, FALSE, FALSE};
    // Lines count from 1 and the array from 0, hence the i + 1 in the position and in the failure
    // message.
    for (int i = 0; i < 5; i++) {
        tb_at(&p, i + 1, 0);
        EXPECT_EQ(blankline(&p), want[i]) << i + 1;
    }
    EXPECT_EQ(blankline(nullptr), TRUE);
}

TEST(Motion, SkipToText)
{
    tb_make({"  ..", "", "  ab"});
    LPTR p;
    tb_at(&p, 1, 0);
    // Blanks, periods and the empty line are all passed over, so the stop is the a of the last
    // line.
    EXPECT_EQ(where(skiptotext(&p, FORWARD)), "3:2");
    tb_at(&p, 3, 3);
    // Already on text, so the position does not move at all.
    EXPECT_EQ(where(skiptotext(&p, FORWARD)), "3:3");
    tb_at(&p, 2, 0);
    EXPECT_EQ(where(skiptotext(&p, BACKWARD)), "2:0");     // nothing before: index 0
    tb_make({"ab .."});
    tb_at(&p, 1, 3);
    EXPECT_EQ(where(skiptotext(&p, FORWARD)), "1:5");      // nothing after: line end
}

struct Move {
    const char *name;
    V text;
    int line, col;
    char fn;            // 's' sentence, 'p' paragraph, 'f' function
    int dir;
    const char *want;   // cursor afterwards, or "fail" (cursor unchanged)
};

// Column results may lie one past the last character: } in the last paragraph, "cd", ends at
// column 2. Blanks after a sentence end belong to the gap, so in "Zero.  One." column 5 leads to
// 7. For the function motions only a brace in column 0 counts, which is why ]] passes "  {" and
// stops on the line below it.
const Move moves[] = {
    {") from inside the first sentence", {"Zero. One. Two."}, 1, 1, 's', FORWARD, "1:6"},
    {") from the blanks after a sentence", {"Zero.  One."}, 1, 5, 's', FORWARD, "1:7"},
    {") across a line end", {"Zero.", "  One"}, 1, 0, 's', FORWARD, "2:2"},
    {") with no text after the end", {"a. "}, 1, 0, 's', FORWARD, "1:3"},
    {") without a sentence end", {"abc", "def"}, 1, 0, 's', FORWARD, "fail"},
    {"( from the start of a sentence", {"Zero. One. Two."}, 1, 11, 's', BACKWARD, "1:6"},
    {"( from inside a sentence", {"Zero. One. Two."}, 1, 12, 's', BACKWARD, "1:11"},
    {"( in the first sentence fails", {"Zero. One."}, 1, 2, 's', BACKWARD, "fail"},
    {"( at the buffer start fails", {"Zero. One."}, 1, 0, 's', BACKWARD, "fail"},
    {"( across lines", {"Zero.", "One"}, 2, 2, 's', BACKWARD, "2:0"},
    {"} to the next paragraph", {"a", "b", "", "  c", "d"}, 1, 0, 'p', FORWARD, "4:2"},
    {"} over a run of blank lines", {"a", "", " ", "c"}, 1, 0, 'p', FORWARD, "4:0"},
    {"} from the last paragraph", {"a", "", "cd"}, 3, 0, 'p', FORWARD, "3:2"},
    {"} at the end already", {"a", "", "cd"}, 3, 2, 'p', FORWARD, "fail"},
    {"} to trailing blank lines", {"a", "", ""}, 1, 0, 'p', FORWARD, "2:0"},
    {"} control character line is a boundary", {"a", " \x02", "c"}, 1, 0, 'p', FORWARD, "3:0"},
    {"{ to the start of this paragraph", {"a", "", " c", "d"}, 4, 0, 'p', BACKWARD, "3:1"},
    {"{ from a paragraph's first line", {"a", "b", "", "c", "d"}, 4, 0, 'p', BACKWARD, "1:0"},
    {"{ from the first paragraph's first line", {"a", "b"}, 1, 0, 'p', BACKWARD, "fail"},
    {"]] to a brace line", {"x", "  {", "{ y", "z"}, 1, 0, 'f', FORWARD, "3:0"},
    {"[[ to a brace line", {"{", "x", "{ y", "z"}, 4, 2, 'f', BACKWARD, "3:0"},
    {"[[ not from the brace line itself", {"x", "{ y", "z"}, 2, 0, 'f', BACKWARD, "fail"},
    {"]] none below", {"{", "x"}, 1, 0, 'f', FORWARD, "fail"},
};

class MoveCase : public ::testing::TestWithParam<Move> {};

TEST_P(MoveCase, CursorEndsAt)
{
    const Move &m = GetParam();
    tb_make(m.text);
    tb_at(Curschar, m.line, m.col);
    // These motions move the global cursor themselves and return only whether they succeeded,
    // unlike the word motions above.
    int r = m.fn == 's' ? findsent(m.dir) : m.fn == 'p' ? findpara(m.dir) : findfunc(m.dir);
    EXPECT_EQ(cursor_after(r), m.want);
    // A failed motion must leave the cursor where it was, since "fail" alone would also match one
    // that had moved it and then given up.
    if (!r) {
        EXPECT_EQ(tb_lineno(Curschar->linep), m.line);
        EXPECT_EQ(Curschar->index, m.col);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MoveCase, ::testing::ValuesIn(moves));

// ---------------------------------------------------------------- finds

TEST(Motion, CharacterFinds)
{
    // type 1 stops one character short of the one sought: from column 1 of "abxcx" the x at 2 is
    // already adjacent, so the x at 4 counts and the cursor goes to 3. The last row's literal is
    // split in two because b is a hex digit and would otherwise join the escape. It also checks
    // that the int 0xE9 matches the byte in the text, whatever the sign of char.
    struct Row {
        const char *text;
        int col;
        int c, dir, type;
        const char *want;
    } rows[] = {
        {"abxcx", 1, 'x', FORWARD, 0, "1:2"},
        {"abxcx", 1, 'x', FORWARD, 1, "1:3"},     // the x next to the cursor is skipped
        {"abxcx", 0, 'x', FORWARD, 1, "1:1"},
        {"abxcx", 4, 'b', BACKWARD, 0, "1:1"},
        {"abxcx", 4, 'b', BACKWARD, 1, "1:2"},
        {"abxcx", 1, 'q', FORWARD, 0, "fail"},    // the line's end: the cursor stays
        {"abxcx", 1, 'a', FORWARD, 0, "fail"},
        {"abxcx", 4, 'x', FORWARD, 0, "fail"},
        {"a\xe9" "b", 0, 0xE9, FORWARD, 0, "1:1"},
    };
    for (const Row &r : rows) {
        // Each row gets a new buffer, but what searchc remembers for repeats is not reset between
        // rows.
        tb_make({r.text});
        tb_at(Curschar, 1, r.col);
        int ok = searchc(r.c, r.dir, r.type);
        EXPECT_EQ(cursor_after(ok), r.want) << r.text << " " << (char)r.c << r.type;
        if (!ok) {
            EXPECT_EQ(Curschar->index, r.col);
        }
    }
}

TEST(Motion, RepeatedFindKeepsItsDirection)
{
    // The x characters are at 0, 2, 4 and 6, so each jump below is two columns.
    tb_make({"x.x.x.x"});
    tb_at(Curschar, 1, 2);
    // The cursor is already on an x, and the search starts behind it, so the result is 4 and not
    // 2.
    ASSERT_TRUE(searchc('x', FORWARD, 0));
    EXPECT_EQ(Curschar->index, 4);
    ASSERT_TRUE(crepsearch(FALSE));            // ;
    EXPECT_EQ(Curschar->index, 6);
    ASSERT_TRUE(crepsearch(TRUE));             // ,
    EXPECT_EQ(Curschar->index, 4);
    // Going forward again shows that the reversed repeat did not change the stored direction.
    ASSERT_TRUE(crepsearch(FALSE));            // ; still forwards
    EXPECT_EQ(Curschar->index, 6);
    // Nothing follows the x at 6, so the repeat fails and the cursor has to stay there.
    EXPECT_FALSE(crepsearch(FALSE));
    EXPECT_EQ(Curschar->index, 6);
    // A repeated "t" moves on instead of sticking.
    tb_at(Curschar, 1, 0);
    ASSERT_TRUE(searchc('x', FORWARD, 1));
    EXPECT_EQ(Curschar->index, 1);
    // The cursor stands at 1, right before the x at 2. Searching for that one again would end at 1
    // once more, so it is skipped and the x at 4 gives column 3.
    ASSERT_TRUE(crepsearch(FALSE));
    EXPECT_EQ(Curschar->index, 3);
}

} // namespace
