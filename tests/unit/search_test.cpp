// Searches, the substitute command and the pattern preparation, run
// in-process over small buffers.
#include <gtest/gtest.h>

#include "testbuf.h"

using V = std::vector<std::string>;

namespace {


// Runs searches, the substitute command and the global command on small buffers and compares the
// text and the cursor with expected values. A table test builds the buffer first, then turns the
// row's line numbers into positions in it, calls the command and reads the result back as text and
// line numbers, so that order must be kept. The fixture sets the parameters in P and the interrupt
// flag got_int before each test, because these are globals and a value set by one test would
// otherwise reach the next.
class Search : public ::testing::Test {
protected:
    void SetUp() override
    {
        P(PI_WRAPSCAN) = 1;
        P(PI_IGNORECASE) = 0;
        P(PI_REPORT) = 5;
        got_int = 0;
    }
};

// ---------------------------------------------------------------- mapping

TEST_F(Search, MapString)
{
    // The strings are C++ literals, so "a\\/b" stands for the four typed characters a\/b, which
    // map to the three characters a/b. A typed \< becomes a group that matches the character
    // before the word or the line start, and bw is the value begword must have afterwards.
    struct Row {
        const char *typed, *mapped;
        int bw;
    } rows[] = {
        {"abc", "abc", 0},
        {"a\\/b", "a/b", 0},
        {"\\<foo", "([^a-zA-Z0-9_]|^)foo", 1},
        {"foo\\>", "foo([^a-zA-Z0-9_]|$)", 0},
        {"a\\.b\\n", "a\\.b\\n", 0},
        {"ab\\", "ab\\", 0},
        {"", "", 0},
    };
    for (const Row &r : rows) {
        char *m = mapstring(r.typed);
        ASSERT_NE(m, nullptr) << r.typed;
        EXPECT_STREQ(m, r.mapped) << r.typed;
        // begword is compared for each row, not just for the one that sets it: the row after \<foo
        // expects 0, so a value left over from the previous call would show.
        EXPECT_EQ(begword, r.bw) << r.typed;
    }
    // Five word escapes grow past the 80 characters the buffer holds.
    EXPECT_EQ(mapstring("\\<a\\<b\\<c\\<d\\<e"), nullptr);
    // The limit counts characters after mapping, and 80 itself still fits. Each \< grows to 17
    // characters, so the 15 typed characters of the call above would need 5 * 17 + 5 = 90.
    EXPECT_NE(mapstring(std::string(80, 'x').c_str()), nullptr);
    EXPECT_EQ(mapstring(std::string(81, 'x').c_str()), nullptr);
}

// ---------------------------------------------------------------- searches

struct Find {
    const char *name;
    V text;
    // Lines count from 1 and columns from 0, so 1, 3 in "xx foo yy" is the f of foo.
    int line, col;      // cursor
    int dir;
    const char *pat;
    // Copied into P(PI_WRAPSCAN) and P(PI_IGNORECASE) before the search, replacing what SetUp
    // chose.
    int wrap, ic;
    int fl, fc;         // where the cursor ends; 0 0: not found, cursor kept
};

const Find finds[] = {
    {"only occurrence under the cursor wraps to itself", {"xx foo yy", "zz"}, 1, 3, FORWARD, "foo", 1, 0, 1, 3},
    {"only occurrence under the cursor, no wrap", {"xx foo yy", "zz"}, 1, 3, FORWARD, "foo", 0, 0, 0, 0},
    {"forward to the next line", {"abc", "xabc"}, 1, 0, FORWARD, "abc", 1, 0, 2, 1},
    {"forward after the cursor on its line", {"abcabc"}, 1, 0, FORWARD, "abc", 1, 0, 1, 3},
    {"caret never on the cursor line", {"foo", "foo"}, 1, 0, FORWARD, "^foo", 0, 0, 2, 0},
    {"caret on the cursor line only by wrapping", {"foo", "bar"}, 1, 0, FORWARD, "^foo", 1, 0, 1, 0},
    {"dollar is the end of the cursor line", {"abc", "de"}, 1, 0, FORWARD, "$", 1, 0, 1, 3},
    {"from a line's end the search goes on", {"abc", "de"}, 1, 3, FORWARD, "$", 1, 0, 2, 2},
    {"empty cursor line is skipped", {"", "x"}, 1, 0, FORWARD, "x*", 1, 0, 2, 0},
    {"wrap finds a match above", {"foo", "bar", "baz"}, 3, 0, FORWARD, "foo", 1, 0, 1, 0},
    {"no wrap, nothing below", {"foo", "bar", "baz"}, 3, 0, FORWARD, "foo", 0, 0, 0, 0},
    {"ignorecase", {"a", "xFOO"}, 1, 0, FORWARD, "foo", 1, 1, 2, 1},
    {"case kept without ignorecase", {"a", "xFOO"}, 1, 0, FORWARD, "foo", 1, 0, 0, 0},
    {"start of word", {"xfoo _foo", "foo"}, 1, 0, FORWARD, "\\<foo", 0, 0, 2, 0},
    {"start of word after punctuation", {"a", "xfoo (foo"}, 1, 0, FORWARD, "\\<foo", 0, 0, 2, 6},
    {"end of word", {"a", "foox foo."}, 1, 0, FORWARD, "foo\\>", 0, 0, 2, 5},
    {"escaped slash", {"a", "x/y"}, 1, 0, FORWARD, "x\\/y", 0, 0, 2, 0},
    {"backward from the buffer start, no wrap", {"ab", "xb", "cb"}, 1, 0, BACKWARD, "b", 0, 0, 3, 1},
    {"backward: last match before the cursor", {"a a a a"}, 1, 5, BACKWARD, "a", 0, 0, 1, 4},
    {"backward: strictly before the cursor", {"a a a a"}, 1, 4, BACKWARD, "a", 0, 0, 1, 2},
    {"backward to an earlier line", {"xa ya", "b"}, 2, 0, BACKWARD, "a", 0, 0, 1, 4},
    {"backward wraps to the last line", {"a", "a", "ab"}, 2, 0, BACKWARD, "b", 1, 0, 3, 1},
    {"backward without wrap", {"a", "a", "ab"}, 2, 0, BACKWARD, "b", 0, 0, 0, 0},
    {"backward only occurrence under the cursor", {"x foo", "y"}, 1, 2, BACKWARD, "foo", 1, 0, 1, 2},
    {"backward start of word not found again", {"foo x", "foo"}, 2, 0, BACKWARD, "\\<foo", 0, 0, 1, 0},
    {"backward start of word inside a line", {"a foo foo"}, 1, 6, BACKWARD, "\\<foo", 0, 0, 1, 2},
    {"backward empty matches", {"baaa", "x"}, 2, 0, BACKWARD, "a*", 0, 0, 1, 4},
    {"invalid pattern", {"abc"}, 1, 0, FORWARD, "a**", 1, 0, 0, 0},
    {"pattern too long after mapping", {"abc"}, 1, 0, FORWARD, "\\<a\\<b\\<c\\<d\\<e", 1, 0, 0, 0},
};

// Deriving from Search as well keeps its SetUp, which runs before the test body, so the body can
// override single parameters.
class FindCase : public Search, public ::testing::WithParamInterface<Find> {};

TEST_P(FindCase, CursorEndsAt)
{
    const Find &f = GetParam();
    tb_make(f.text);
    P(PI_WRAPSCAN) = f.wrap;
    P(PI_IGNORECASE) = f.ic;
    tb_at(Curschar, f.line, f.col);
    int r = dosearch(f.dir, f.pat);
    // Lines start at 1, so 0 is free to mark a search that must fail. In that case both line and
    // column have to be the ones set above.
    if (f.fl == 0) {
        EXPECT_EQ(r, FALSE);
        EXPECT_EQ(tb_lineno(Curschar->linep), f.line);
        EXPECT_EQ(Curschar->index, f.col);
    } else {
        EXPECT_EQ(r, TRUE);
        EXPECT_EQ(tb_lineno(Curschar->linep), f.fl);
        EXPECT_EQ(Curschar->index, f.fc);
    }
}

// The rows have no name generator, so the tests are numbered by their place in the table; a row
// inserted in the middle shifts the numbers of those after it.
INSTANTIATE_TEST_SUITE_P(Table, FindCase, ::testing::ValuesIn(finds));

TEST_F(Search, RepeatKeepsTheDirection)
{
    tb_make({"foo", "x", "foo", "y", "foo"});
    tb_at(Curschar, 3, 0);
    ASSERT_TRUE(dosearch(FORWARD, "foo"));
    EXPECT_EQ(tb_lineno(Curschar->linep), 5);
    ASSERT_TRUE(repsearch(TRUE));          // N: backwards
    EXPECT_EQ(tb_lineno(Curschar->linep), 3);
    ASSERT_TRUE(repsearch(FALSE));         // n: forwards again
    EXPECT_EQ(tb_lineno(Curschar->linep), 5);
    ASSERT_TRUE(dosearch(BACKWARD, nullptr));   // empty pattern: previous one
    EXPECT_EQ(tb_lineno(Curschar->linep), 3);
    ASSERT_TRUE(repsearch(FALSE));         // now n goes backwards
    EXPECT_EQ(tb_lineno(Curschar->linep), 1);
}

TEST_F(Search, InterruptEndsTheSearch)
{
    tb_make({"a", "b", "c", "d"});
    got_int = 1;
    tb_at(Curschar, 1, 0);
    EXPECT_EQ(fwdsearch("d"), nullptr);
    EXPECT_EQ(bcksearch("zz"), nullptr);
    got_int = 0;
    // The same search from the same place now succeeds, so the null result above came from got_int
    // and not from a missing match.
    EXPECT_NE(fwdsearch("d"), nullptr);
}

// ---------------------------------------------------------------- substitute

struct Sub {
    const char *name;
    V text;
    int l1, l2;         // range; 0: none (cursor line), l2 0: lower end only
    int cur;            // cursor line
    // Starts at the first slash, without a command letter or a range; the range is passed
    // separately.
    const char *cmd;
    V after;
};

const std::string longline(1500, 'a');
const std::string longer(3000, 'a');

const Sub subs[] = {
    {"first match only", {"a a a"}, 0, 0, 1, "/a/b/", {"b a a"}},
    {"all matches", {"a a a"}, 0, 0, 1, "/a/b/g", {"b b b"}},
    {"other flags ignored", {"a a"}, 0, 0, 1, "/a/b/x", {"b a"}},
    {"whole match", {"foo bar"}, 0, 0, 1, "/o+/[&&]/", {"f[oooo] bar"}},
    {"groups", {"ab cd"}, 0, 0, 1, "/(a)(b)/\\2\\1/", {"ba cd"}},
    {"escaped ampersand and backslash", {"x"}, 0, 0, 1, "/x/\\&\\\\/", {"&\\"}},
    {"escaped slash in the replacement stays", {"x"}, 0, 0, 1, "/x/a\\/b/", {"a\\/b"}},
    {"escaped slash in the pattern", {"a/b c"}, 0, 0, 1, "/a\\/b/X/", {"X c"}},
    {"backslash n is two characters", {"x"}, 0, 0, 1, "/x/\\n/", {"\\n"}},
    {"word escapes are literal", {"<x> x"}, 0, 0, 1, "/\\<x\\>/y/", {"y x"}},
    {"empty matches everywhere", {"abc"}, 0, 0, 1, "/x*/-/g", {"-a-b-c-"}},
    {"caret once per line", {"aaa"}, 0, 0, 1, "/^a/b/g", {"baa"}},
    {"no second slash", {"abc"}, 0, 0, 1, "/b", {"ac"}},
    {"no third slash", {"abc"}, 0, 0, 1, "/b/X", {"aXc"}},
    {"cursor line only", {"a", "a", "a"}, 0, 0, 2, "/a/b/", {"a", "b", "a"}},
    {"lower end only", {"a", "a", "a"}, 3, 0, 1, "/a/b/", {"a", "a", "b"}},
    {"a range", {"a", "a", "a", "a"}, 2, 3, 1, "/a/b/", {"a", "b", "b", "a"}},
    {"null pattern", {"a"}, 0, 0, 1, "//b/", {"a"}},
    {"invalid pattern", {"a"}, 0, 0, 1, "/a**/b/", {"a"}},
    {"no match", {"a"}, 0, 0, 1, "/z/b/", {"a"}},
    {"longer than the first work buffer", {longline, "a"}, 1, 2, 1, "/a/aa/g", {longer, "aa"}},
    {"case kept without ignorecase", {"ABC"}, 0, 0, 1, "/b/x/", {"ABC"}},
};

class SubCase : public Search, public ::testing::WithParamInterface<Sub> {};

TEST_P(SubCase, LinesAfter)
{
    const Sub &s = GetParam();
    tb_make(s.text);
    tb_at(Curschar, s.cur, 0);
    // A null linep stands for an address that was not given, so a row with l1 0 passes two empty
    // positions and one with l2 0 passes only the lower.
    LPTR lo = {nullptr, 0}, hi = {nullptr, 0};
    if (s.l1) {
        tb_at(&lo, s.l1, 0);
        if (s.l2)
            tb_at(&hi, s.l2, 0);
    }
    std::string cmd = s.cmd;
    std::vector<char> buf(cmd.begin(), cmd.end());
    // The iterators copy the characters without the terminator, so it has to be added before the
    // data can be used as a C string.
    buf.push_back('\0');
    dosub(&lo, &hi, buf.data());
    // The whole buffer is compared, so the rows with a range also prove that the lines outside it
    // were left alone.
    EXPECT_EQ(tb_lines(), s.after);
}

INSTANTIATE_TEST_SUITE_P(Table, SubCase, ::testing::ValuesIn(subs));

TEST_F(Search, SubstituteIgnoresCaseWhenSet)
{
    // The last row of the table runs the same command on the same text with ignorecase off and
    // expects no change. Here b matches B, and the replacement keeps its own case.
    tb_make({"ABC"});
    P(PI_IGNORECASE) = 1;
    char cmd[] = "/b/x/";
    LPTR none = {nullptr, 0};
    dosub(&none, &none, cmd);
    EXPECT_EQ(tb_lines(), V{"AxC"});
}

TEST_F(Search, SubstituteIsUndoneAndKeepsTheCursorInside)
{
    tb_make({"one", "abcdef", "three"});
    // Column 5 is the last character of "abcdef". After the substitution the line is just "x", so
    // the old index would lie outside it, and 0 is expected.
    tb_at(Curschar, 2, 5);
    char cmd[] = "/abcdef/x/";
    LPTR none = {nullptr, 0};
    Changed = FALSE;
    dosub(&none, &none, cmd);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into several macro arguments.
    EXPECT_EQ(tb_lines(), (V{"one", "x", "three"}));
    EXPECT_TRUE(Changed);
    EXPECT_EQ(Curschar->index, 0);
    u_undo();
    EXPECT_EQ(tb_lines(), (V{"one", "abcdef", "three"}));
}

// ---------------------------------------------------------------- global

struct Glob {
    const char *name;
    V text;
    int l1, l2;         // range; 0: none (whole buffer), l2 0: lower end only
    int cl, cc;         // cursor before
    const char *cmd;
    V after;
    int al, ac;         // cursor after
};

const Glob globs[] = {
    {"every empty line, nothing past the last", {"a", "", "b", "", ""}, 0, 0, 1, 0, "/^$/d", {"a", "b"}, 1, 0},
    {"a range", {"x", "x", "x", "x"}, 2, 3, 1, 0, "/x/d", {"x", "x"}, 1, 0},
    {"lower end only", {"x", "x", "x"}, 2, 0, 1, 0, "/x/d", {"x", "x"}, 1, 0},
    {"upper end is the last line", {"a", "x", "x"}, 2, 3, 1, 0, "/x/d", {"a"}, 1, 0},
    {"every line: one empty line stays", {"x", "x"}, 0, 0, 1, 0, "/x/d", {""}, 1, 0},
    {"cursor elsewhere is restored", {"a", "x", "bcd"}, 0, 0, 3, 2, "/x/d", {"a", "bcd"}, 2, 2},
    {"cursor line deleted", {"a", "x", "b"}, 0, 0, 2, 0, "/x/d", {"a", "b"}, 2, 0},
    {"escaped slash", {"a/b", "c"}, 0, 0, 2, 0, "/a\\/b/d", {"c"}, 1, 0},
    {"invalid command character", {"x"}, 0, 0, 1, 0, "/x/q", {"x"}, 1, 0},
    {"invalid pattern", {"x"}, 0, 0, 1, 0, "/x**/d", {"x"}, 1, 0},
    {"no match", {"x"}, 0, 0, 1, 0, "/y/d", {"x"}, 1, 0},
};

class GlobCase : public Search, public ::testing::WithParamInterface<Glob> {};

TEST_P(GlobCase, LinesAndCursorAfter)
{
    const Glob &g = GetParam();
    tb_make(g.text);
    tb_at(Curschar, g.cl, g.cc);
    LPTR lo = {nullptr, 0}, hi = {nullptr, 0};
    if (g.l1) {
        tb_at(&lo, g.l1, 0);
        if (g.l2)
            tb_at(&hi, g.l2, 0);
    }
    std::string cmd = g.cmd;
    std::vector<char> buf(cmd.begin(), cmd.end());
    buf.push_back('\0');
    doglob(&lo, &hi, buf.data());
    EXPECT_EQ(tb_lines(), g.after);
    EXPECT_EQ(tb_lineno(Curschar->linep), g.al);
    EXPECT_EQ(Curschar->index, g.ac);
    // SetUp cleared the flag, so a value other than 0 would mean that the command left an
    // interrupt pending, as the rows with an invalid command or pattern could show.
    EXPECT_EQ(got_int, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, GlobCase, ::testing::ValuesIn(globs));

TEST_F(Search, GlobalDeleteIsUndone)
{
    tb_make({"a", "x1", "b", "x2"});
    tb_at(Curschar, 3, 0);
    char cmd[] = "/x/d";
    LPTR none = {nullptr, 0};
    doglob(&none, &none, cmd);
    ASSERT_EQ(tb_lines(), (V{"a", "b"}));
    // One undo has to bring back both deleted lines, although they were not next to each other, so
    // the whole command counts as a single change.
    u_undo();
    EXPECT_EQ(tb_lines(), (V{"a", "x1", "b", "x2"}));
    // A second undo reverses the first one and so deletes the lines again; it does not go further
    // back.
    u_undo();
    EXPECT_EQ(tb_lines(), (V{"a", "b"}));
}

} // namespace
