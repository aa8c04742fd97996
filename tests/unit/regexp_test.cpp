// The matcher against a table of patterns and texts: the span of the
// match, the groups that were set, or the message of a refused pattern.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dalmo.h"

namespace {

// One row takes one of three paths: with err set, only pat, ic and err count and the text is never
// matched; with s at -1 the match must fail, and e and groups are ignored; otherwise span and
// groups must both agree.
struct ReCase {
    const char *pat;
    const char *text;
    int bol;            // text is the start of a line
    int ic;             // reg_ic
    int s, e;           // span of the match; -1 for no match
    const char *groups; // "n:s-e" for each set group, space separated
    const char *err;    // compile error instead of a match
};

constexpr int NO = -1;

// A repeated group reports its last round only: "(abc)*" on "abcabcab" spans 0-6 while group 1 is
// 3-6. The strings are C strings, so neither a pattern nor a text can hold a zero byte.
const ReCase cases[] = {
    // the empty pattern and plain literals
    {"", "abc", 1, 0, 0, 0, "", nullptr},
    {"abc", "xxabcx", 1, 0, 2, 5, "", nullptr},
    {"abc", "abxabc", 1, 0, 3, 6, "", nullptr},
    {"abc", "ab", 1, 0, NO, 0, "", nullptr},
    {"b", "abcb", 1, 0, 1, 2, "", nullptr},
    {"]{}<>", "x]{}<>", 1, 0, 1, 6, "", nullptr},
    // repetition
    {"abc*", "abccc", 1, 0, 0, 5, "", nullptr},
    {"abc*", "abd", 1, 0, 0, 2, "", nullptr},
    {"abc*", "abcabc", 1, 0, 0, 3, "", nullptr},
    {"(abc)*", "abcabcab", 1, 0, 0, 6, "1:3-6", nullptr},
    {"(abc)*x", "abcabcx", 1, 0, 0, 7, "1:3-6", nullptr},
    {"x+", "axxxb", 1, 0, 1, 4, "", nullptr},
    {"x+", "ab", 1, 0, NO, 0, "", nullptr},
    {"(ab)+", "ababx", 1, 0, 0, 4, "1:2-4", nullptr},
    {"(a+)+", "aaa", 1, 0, 0, 3, "1:0-3", nullptr},
    {"a?b", "b", 1, 0, 0, 1, "", nullptr},
    {"x?", "y", 1, 0, 0, 0, "", nullptr},
    {"(a*)?", "aa", 1, 0, 0, 2, "1:0-2", nullptr},
    {"a*a", "aaa", 1, 0, 0, 3, "", nullptr},
    {"a.*b", "axbxbx", 1, 0, 0, 5, "", nullptr},
    {"(a|b)*b", "abab", 1, 0, 0, 4, "1:2-3", nullptr},
    {"[0-9]+x", "12 345x", 1, 0, 3, 7, "", nullptr},
    // alternatives: leftmost, then first branch
    {"a|ab", "ab", 1, 0, 0, 1, "", nullptr},
    {"ab|a", "ab", 1, 0, 0, 2, "", nullptr},
    {"a|b|c", "xc", 1, 0, 1, 2, "", nullptr},
    {"(a)|(b)", "b", 1, 0, 0, 1, "2:0-1", nullptr},
    {"x(a|)y", "xy", 1, 0, 0, 2, "1:1-1", nullptr},
    // anchors and any character
    {"a.c", "abc", 1, 0, 0, 3, "", nullptr},
    {"a.c", "ac", 1, 0, NO, 0, "", nullptr},
    {"a$", "aba", 1, 0, 2, 3, "", nullptr},
    {"$", "abc", 1, 0, 3, 3, "", nullptr},
    {"^a", "a", 1, 0, 0, 1, "", nullptr},
    {"^a", "a", 0, 0, NO, 0, "", nullptr},
    {"^a", "ba", 1, 0, NO, 0, "", nullptr},
    {"a^b", "a^b", 1, 0, NO, 0, "", nullptr},
    {"(^|x)a", "xa", 0, 0, 0, 2, "1:0-1", nullptr},
    {"^$", "", 1, 0, 0, 0, "", nullptr},
    // bracket expressions
    {"[]a]", "x]", 1, 0, 1, 2, "", nullptr},
    {"[]a]", "a", 1, 0, 0, 1, "", nullptr},
    {"[a-]", "-", 1, 0, 0, 1, "", nullptr},
    {"[a-]", "b", 1, 0, NO, 0, "", nullptr},
    {"[^-a]", "-ab", 1, 0, 2, 3, "", nullptr},
    {"[a-a]", "ba", 1, 0, 1, 2, "", nullptr},
    {"[a-a]", "b", 1, 0, NO, 0, "", nullptr},
    {"[a-cx]", "zbx", 1, 0, 1, 2, "", nullptr},
    {"[^a-z]", "ab1", 1, 0, 2, 3, "", nullptr},
    {"[^a]", "a", 1, 0, NO, 0, "", nullptr},
    // escapes
    {"\\n", "n", 1, 0, 0, 1, "", nullptr},
    {"\\.", "a.b", 1, 0, 1, 2, "", nullptr},
    {"a\\*", "aa*", 1, 0, 1, 3, "", nullptr},
    {"\\(x\\)", "(x)", 1, 0, 0, 3, "", nullptr},
    // case folding: literals fold, sets do not
    {"ABC", "xabc", 1, 1, 1, 4, "", nullptr},
    {"abc", "xABC", 1, 1, 1, 4, "", nullptr},
    {"ABC", "xabc", 1, 0, NO, 0, "", nullptr},
    {"x*Y", "xxy", 1, 1, 0, 3, "", nullptr},
    {"X*", "xxXb", 1, 1, 0, 3, "", nullptr},
    {"[A-Z]", "a", 1, 1, NO, 0, "", nullptr},
    {"\xe9", "a\xe9", 1, 1, 1, 2, "", nullptr},
    {"\xe9", "\xc9", 1, 1, NO, 0, "", nullptr},
    // groups
    {"(a)(b)(c)(d)(e)(f)(g)(h)(i)", "abcdefghi", 1, 0, 0, 9,
     "1:0-1 2:1-2 3:2-3 4:3-4 5:4-5 6:5-6 7:6-7 8:7-8 9:8-9", nullptr},
    {"((a)b)", "ab", 1, 0, 0, 2, "1:0-2 2:0-1", nullptr},
    // refused patterns
    {"a**", "", 1, 0, NO, 0, "", "nested *?+"},
    {"a*?", "", 1, 0, NO, 0, "", "nested *?+"},
    {"*a", "", 1, 0, NO, 0, "", "?+* follows nothing"},
    {"a|*b", "", 1, 0, NO, 0, "", "?+* follows nothing"},
    {"(+a)", "", 1, 0, NO, 0, "", "?+* follows nothing"},
    {"(a*)*", "", 1, 0, NO, 0, "", "*+ operand could be empty"},
    {"^*", "", 1, 0, NO, 0, "", "*+ operand could be empty"},
    {"$+", "", 1, 0, NO, 0, "", "*+ operand could be empty"},
    {"[b-a]", "", 1, 0, NO, 0, "", "invalid [] range"},
    {"[abc", "", 1, 0, NO, 0, "", "unmatched []"},
    {"[^]", "", 1, 0, NO, 0, "", "unmatched []"},
    {"(ab", "", 1, 0, NO, 0, "", "unmatched ()"},
    {"ab)", "", 1, 0, NO, 0, "", "unmatched ()"},
    {"\\", "", 1, 0, NO, 0, "", "trailing \\"},
    {"ab\\", "", 1, 0, NO, 0, "", "trailing \\"},
    {"((((((((((a))))))))))", "", 1, 0, NO, 0, "", "too many ()"},
    {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "", 1, 0, NO, 0, "", "too many ()"},
};

// Group 0 is left out because the caller checks it as the span. Groups come out in rising number,
// so a row must list them in that order. The offsets are pointer differences, so text has to be
// the very pointer given to regexec, not a copy of the string.
std::string groups_of(const regexp *r, const char *text)
{
    std::string out;
    for (int i = 1; i < NSUBEXP; i++) {
        // Null ends mean the group took no part: "(a)|(b)" on "b" gives just "2:0-1". An empty
        // group is still set, as in "x(a|)y" on "xy", which gives "1:1-1".
        if (!r->startp[i] || !r->endp[i])
            continue;
        if (!out.empty())
            out += ' ';
        out += std::to_string(i) + ":" + std::to_string(r->startp[i] - text) + "-"
            + std::to_string(r->endp[i] - text);
    }
    return out;
}

class RegexpCase : public ::testing::TestWithParam<ReCase> {};

TEST_P(RegexpCase, SpanGroupsOrError)
{
    const ReCase &c = GetParam();
    // Folding is a global, not an argument. It is set before compiling and stays the same through
    // regexec, so both work under the row's setting.
    reg_ic = c.ic;
    // Cleared so that a message left by an earlier row cannot pass for this one's.
    reg_errmsg = nullptr;
    regexp *r = regcomp(c.pat);
    if (c.err) {
        EXPECT_EQ(r, nullptr);
        ASSERT_NE(reg_errmsg, nullptr);
        EXPECT_STREQ(reg_errmsg, c.err);
        // Normally r is null here and free does nothing; it matters when the pattern compiled
        // against expectation, since EXPECT_EQ lets the test run on.
        free(r);
        return;
    }
    ASSERT_NE(r, nullptr) << (reg_errmsg ? reg_errmsg : "");
    EXPECT_EQ(r->program[0], 0x9C);
    int m = regexec(r, c.text, c.bol);
    if (c.s == NO) {
        EXPECT_EQ(m, 0);
    } else {
        // An assertion that ends the test, because the pointers read below mean something only
        // after a match.
        ASSERT_EQ(m, 1);
        EXPECT_EQ(r->startp[0] - c.text, c.s);
        EXPECT_EQ(r->endp[0] - c.text, c.e);
        EXPECT_EQ(groups_of(r, c.text), c.groups);
    }
    free(r);
    reg_ic = 0;
}

// Each row becomes a test of its own, named by its zero-based position in cases; inserting a row
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Table, RegexpCase, ::testing::ValuesIn(cases));

// Compiles with case folding off and leaves it off for the regexec calls that follow. A refused
// pattern gives null; otherwise the caller frees the result.
regexp *comp(const char *pat)
{
    reg_ic = 0;
    return regcomp(pat);
}

// ---------------------------------------------------------------- program

TEST(Regexp, ProgramLayoutAndHints)
{
    // "ab": magic, ALT (next +9 to END), LITERAL "ab" (next +6 to END), END.
    regexp *r = comp("ab");
    ASSERT_NE(r, nullptr);
    // A node is an opcode, a two-byte offset with the high byte first, then its operand. Offsets
    // count from the node's own opcode: ALT at index 1 plus 9 and LITERAL at index 4 plus 6 both
    // reach END at index 10. The literal text ends with a zero byte.
    const unsigned char want[] = {0x9C, 6, 0, 9, 8, 0, 6, 'a', 'b', 0, 0, 0, 0};
    EXPECT_EQ(memcmp(r->program, want, sizeof want), 0);
    // The program lies directly behind the struct in the same block, so a single free(r) releases
    // both.
    EXPECT_EQ(r->program, (unsigned char *)(r + 1));
    EXPECT_EQ(r->regstart, 'a');
    EXPECT_EQ(r->reganch, 0);
    EXPECT_EQ(r->regmust, nullptr);
    free(r);

    r = comp("^x");
    EXPECT_EQ(r->reganch, 1);
    EXPECT_EQ(r->regstart, 0);
    free(r);

    // A pattern that may start with nothing gets the longest literal.
    r = comp("x*abc.de");
    ASSERT_NE(r->regmust, nullptr);
    // The candidates are "abc" and "de"; three bytes win over two.
    EXPECT_EQ(r->regmlen, 3);
    EXPECT_EQ(std::string(r->regmust, 3), "abc");
    free(r);

    // More than one branch: no hints.
    r = comp("ab|cd");
    EXPECT_EQ(r->regstart, 0);
    EXPECT_EQ(r->regmust, nullptr);
    free(r);
}

TEST(Regexp, StarOverOneCharacterAndLoopForms)
{
    // x* over one character is RE_STAR with its operand node behind it.
    regexp *r = comp("x*");
    ASSERT_NE(r, nullptr);
    // Index 4 is the first node inside the ALT that starts at index 1. The node behind it, at
    // index 7, is the LITERAL holding x.
    EXPECT_EQ(r->program[4], 10);
    EXPECT_EQ(r->program[7], 8);
    free(r);
    r = comp("x+");
    EXPECT_EQ(r->program[4], 11);
    free(r);
    // A group under * becomes an alternative with a loop back.
    r = comp("(x)*");
    ASSERT_NE(r, nullptr);
    // This is the ALT opcode again, where "x*" had RE_STAR at the same index.
    EXPECT_EQ(r->program[4], 6);
    EXPECT_EQ(r->program[7], 21);
    free(r);
}

TEST(Regexp, MustLiteralRejectsLineEarly)
{
    // The pattern can begin with r as well as a, so the useful hint is the literal "radio", which
    // "aaa radix" does not contain.
    regexp *r = comp("a*radio");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(regexec(r, "aaa radix", 1), 0);
    ASSERT_EQ(regexec(r, "a radio", 1), 1);
    // Start minus end is the negated length. The a at 0 is followed by a blank, so the match is
    // "radio" at 2-7 with nothing taken by a*.
    EXPECT_EQ(r->startp[0] - r->endp[0], -5);
    free(r);
}

TEST(Regexp, LaterSearchesFromMatchEnd)
{
    // The way callers look for further matches on one line.
    regexp *r = comp("^a|b");
    const char *t = "abab";
    ASSERT_EQ(regexec(r, t, 1), 1);
    EXPECT_EQ(r->startp[0], t);
    // The spans point into the searched text itself, so the end of one match can be passed
    // straight in as the next text. After an empty match that pointer would not have moved, and a
    // caller looping this way must step on by itself.
    const char *from = r->endp[0];
    // With bol 0 the "^" fails even though from is the first byte regexec is given; the b at 1
    // matches instead.
    ASSERT_EQ(regexec(r, from, 0), 1);
    EXPECT_EQ(r->startp[0], t + 1);
    ASSERT_EQ(regexec(r, r->endp[0], 0), 1);     // "^" cannot match at 2
    EXPECT_EQ(r->startp[0], t + 3);
    free(r);
}

TEST(Regexp, NullArgumentsAndDamage)
{
    reg_errmsg = nullptr;
    EXPECT_EQ(regcomp(nullptr), nullptr);
    EXPECT_STREQ(reg_errmsg, "NULL argument");
    EXPECT_EQ(regexec(nullptr, "x", 1), 0);
    EXPECT_STREQ(reg_errmsg, "NULL parameter");
    regexp *r = comp("a");
    EXPECT_EQ(regexec(r, nullptr, 1), 0);
    EXPECT_STREQ(reg_errmsg, "NULL parameter");
    // Both regexec and regsub check the first program byte, so overwriting it is enough to make
    // each refuse the program. The block itself is still whole and can be freed.
    r->program[0] = 0;
    EXPECT_EQ(regexec(r, "a", 1), 0);
    EXPECT_STREQ(reg_errmsg, "corrupted program");
    char buf[8];
    EXPECT_EQ(regsub(r, "x", buf, sizeof buf), FALSE);
    EXPECT_STREQ(reg_errmsg, "damaged regexp fed to regsub");
    EXPECT_EQ(regsub(nullptr, "x", buf, sizeof buf), FALSE);
    EXPECT_STREQ(reg_errmsg, "NULL parm to regsub");
    free(r);
}

TEST(Regexp, TooBig)
{
    // Each "[a-z]" takes 30 bytes of program.
    std::string p;
    // The loop ends at 1200 sets; at 30 bytes each they need 36000 bytes of program, more than
    // regcomp accepts.
    while (p.size() < 6000)
        p += "[a-z]";
    reg_errmsg = nullptr;
    EXPECT_EQ(comp(p.c_str()), nullptr);
    EXPECT_STREQ(reg_errmsg, "regexp too big");
}

TEST(Regexp, LongLinesGetTheWholeAnswer)
{
    // Nothing recurses per character or per group: a huge line is matched
    // to its end, whatever the pattern.
    std::string line(200000, 'a');
    regexp *r = comp("(a|b)*c");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(regexec(r, line.c_str(), 1), 0);
    std::string withc = line + "c";
    ASSERT_EQ(regexec(r, withc.c_str(), 1), 1);
    EXPECT_EQ(r->startp[0], withc.c_str());
    EXPECT_EQ(r->endp[0] - r->startp[0], 200001);
    // Group 1 holds the last a before the c, byte 199999, and not the whole run.
    EXPECT_EQ(r->startp[1] - withc.c_str(), 199999);
    EXPECT_EQ(r->endp[1] - withc.c_str(), 200000);
    free(r);
    std::string ab;
    for (int i = 0; i < 20000; i++)
        ab += "ab";
    r = comp("(ab)*$");
    // All 20000 rounds have to be taken from the first byte, since "$" matches only at the end.
    ASSERT_EQ(regexec(r, ab.c_str(), 1), 1);
    EXPECT_EQ(r->endp[0] - r->startp[0], 40000);
    free(r);
    r = comp("a*c");
    EXPECT_EQ(regexec(r, line.c_str(), 1), 0);
    free(r);
    // Exponential for a backtracker.
    r = comp("(a|aa)*(a|aa)*[c]");
    EXPECT_EQ(regexec(r, std::string(5000, 'a').c_str(), 1), 0);
    // The temporary string is gone after this statement and the spans in r then point at freed
    // memory, so only the return value is looked at.
    ASSERT_EQ(regexec(r, (std::string(5000, 'a') + "c").c_str(), 1), 1);
    free(r);
}

TEST(Regexp, InterruptStopsALongLine)
{
    // Within one long line the matcher looks at the interrupt now and then.
    std::string line(1000000, 'a');
    line += 'c';
    regexp *r = comp("(a|aa)*(a|aa)*[c]");
    ASSERT_NE(r, nullptr);
    got_int = 1;
    // This line does match, as the last call in the test shows, so 0 can mean "interrupted" as
    // well as "no match". A caller has to look at got_int to tell them apart, and can, because
    // regexec leaves it set.
    EXPECT_EQ(regexec(r, line.c_str(), 1), 0);
    EXPECT_EQ(got_int, 1);
    // A short line does not look at it.
    EXPECT_EQ(regexec(r, "aaac", 1), 1);
    got_int = 0;
    EXPECT_EQ(regexec(r, line.c_str(), 1), 1);
    free(r);
}

TEST(Regexp, FoldingHelpers)
{
    reg_ic = 1;
    EXPECT_EQ(cstrncmp("ABc", "abC", 3), 0);
    EXPECT_NE(cstrncmp("abd", "abc", 3), 0);
    // The count may exceed the strings: comparing stops at the terminator, as with strncmp.
    EXPECT_EQ(cstrncmp("ab", "ab", 5), 0);
    const char *s = "xyZ";
    EXPECT_EQ(cstrchr(s, 'z'), s + 2);
    EXPECT_EQ(cstrchr(s, 'q'), nullptr);
    // The same helpers follow reg_ic at the time of the call, so with it off z no longer finds Z.
    reg_ic = 0;
    EXPECT_EQ(cstrchr(s, 'z'), nullptr);
    EXPECT_NE(cstrncmp("ABc", "abC", 3), 0);
}

// ---------------------------------------------------------------- regsub

struct SubCase {
    // The pattern must match text; want is what regsub writes for source.
    const char *pat, *text, *source, *want;
};

// The result is the replacement alone, without the text around the match: "b+" on "abbc" with "&&"
// gives "bbbb". "&" and "\0" stand for the whole match, "\1" and up for a group, and an unset
// group adds nothing. A backslash before & or another backslash is dropped; before n or / it is
// kept.
const SubCase subs[] = {
    {"b+", "abbc", "&&", "bbbb"},
    {"b", "abc", "\\&", "&"},
    {"b", "abc", "\\\\", "\\"},
    {"b", "abc", "x\\5y", "xy"},
    {"b", "abc", "\\n", "\\n"},
    {"b", "abc", "a\\/b", "a\\/b"},
    {"(a)(b)", "ab", "\\2\\1\\0", "baab"},
    {"(x)|b", "b", "[\\1]", "[]"},
    {"b", "abc", "", ""},
};

TEST(Regsub, Table)
{
    for (const SubCase &c : subs) {
        regexp *r = comp(c.pat);
        ASSERT_NE(r, nullptr) << c.pat;
        // regsub takes its text through the spans this call leaves in r, so the match must come
        // first and the text must still exist when regsub runs.
        ASSERT_EQ(regexec(r, c.text, 1), 1) << c.pat;
        char buf[64];
        EXPECT_EQ(regsub(r, c.source, buf, sizeof buf), TRUE) << c.source;
        EXPECT_STREQ(buf, c.want) << c.source;
        free(r);
    }
}

TEST(Regsub, NeverWritesPastDestination)
{
    regexp *r = comp("b+");
    const char *t = "abbbbbc";
    ASSERT_EQ(regexec(r, t, 1), 1);
    // The full result "xbbbbby" has 7 characters and a terminator, so 8 is the smallest size that
    // succeeds.
    for (int size = 1; size <= 12; size++) {
        char buf[32];
        // The filler makes a write at or beyond size visible in the check further down.
        memset(buf, '#', sizeof buf);
        int ok = regsub(r, "x&y", buf, size);
        EXPECT_EQ(ok, size >= 8 ? TRUE : FALSE) << size;
        // A destination that is too small still gets a terminator within its size.
        EXPECT_NE(memchr(buf, '\0', size), nullptr) << size;
        for (int i = size; i < (int)sizeof buf; i++) {
            ASSERT_EQ(buf[i], '#') << size;
        }
        if (ok) {
            EXPECT_STREQ(buf, "xbbbbby");
        }
    }
    free(r);
}

// Random patterns, texts and replacements: whatever compiles must match and
// substitute without touching memory it does not own.
TEST(Regexp, RandomPatternsStayInBounds)
{
    const char alphabet[] = "ab^$.[]()|?+*\\-";
    unsigned seed = 12345;
    auto rnd = [&](unsigned n) {
        // The seed is fixed, so every run makes the same patterns and a failure can be repeated.
        // Unsigned arithmetic wraps by definition, and the result comes from the upper bits
        // because the low bits of such a generator repeat quickly.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    // Lengths run from 0 to len inclusive, so empty patterns, texts and replacements turn up too.
    // It draws from the same seed as rnd; an added call changes everything generated after it.
    auto randstr = [&](const char *from, unsigned len) {
        std::string r;
        unsigned n = rnd(len + 1);
        for (unsigned i = 0; i < n; i++)
            r += from[rnd((unsigned)strlen(from))];
        return r;
    };
    int compiled = 0, matched = 0;
    for (int i = 0; i < 5000; i++) {
        std::string pat = randstr(alphabet, 10);
        reg_ic = (int)rnd(2);
        regexp *r = regcomp(pat.c_str());
        if (!r)
            continue;
        compiled++;
        for (int k = 0; k < 4; k++) {
            std::string text = randstr("abAB-]", 12);
            if (!regexec(r, text.c_str(), (int)rnd(2)))
                continue;
            matched++;
            // Spans may reach the terminator but not pass it, since an end lies one past the last
            // matched byte.
            const char *end = text.c_str() + text.size();
            for (int g = 0; g < NSUBEXP; g++) {
                if (r->startp[g]) {
                    ASSERT_GE(r->startp[g], text.c_str());
                    ASSERT_LE(r->startp[g], end);
                }
                if (r->endp[g]) {
                    ASSERT_GE(r->endp[g], text.c_str());
                    ASSERT_LE(r->endp[g], end);
                }
            }
            std::string src = randstr("x&\\0123", 6);
            char buf[8];
            // Sizes run from 1 to 8, often too small for the replacement. Both results are
            // acceptable, so the return value is not checked.
            regsub(r, src.c_str(), buf, (int)(1 + rnd(sizeof buf)));
        }
        free(r);
    }
    reg_ic = 0;
    // Without these floors the test would pass even if nearly every pattern were refused or no
    // text matched.
    EXPECT_GT(compiled, 500);
    EXPECT_GT(matched, 500);
}

} // namespace
