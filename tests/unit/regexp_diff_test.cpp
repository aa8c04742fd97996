// The matcher against the backtracker it replaced (tests/oracle): the same
// match and the same groups, for patterns and lines made from a small
// grammar and for the rows kept below.  Where the backtracker gives up
// (its step or depth limit) there is nothing to compare.  The engines
// behind the matcher are held against each other too: the whole path
// (automata, then the Pike VM over the stretch) against the VM alone, and
// the forward and backward automata alone against the VM's match.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dalmo.h"
#include "oracle/backtrack.h"
#include "regprog.h"

namespace {

// Nested repeats can make a backtracker take exponential time or recurse very deeply; past these
// limits it returns a negative result.
constexpr long ORACLE_STEPS = 2000000;
constexpr int ORACLE_DEPTH = 10000;

struct Spans {
    int m;
    // Offsets from the start of the line, with -1 for a group that took no part.
    long s[NSUBEXP], e[NSUBEXP];
};

Spans spans_of(const regexp *r, const char *text, int m)
{
    Spans o = {m, {}, {}};
    for (int i = 0; i < NSUBEXP; i++) {
        // Without a match the pointers are not looked at, so leftovers from an earlier search
        // cannot count as a difference.
        o.s[i] = m && r->startp[i] ? r->startp[i] - text : -1;
        o.e[i] = m && r->endp[i] ? r->endp[i] - text : -1;
    }
    return o;
}

std::string show(const Spans &o)
{
    if (!o.m)
        return "no match";
    std::string t;
    for (int i = 0; i < NSUBEXP; i++)
        if (o.s[i] >= 0 || o.e[i] >= 0)
            t += " " + std::to_string(i) + ":" + std::to_string(o.s[i]) + "-" + std::to_string(o.e[i]);
    return t;
}

// The engines one by one against the whole path's answer got: "" when
// they agree, else what differs.
std::string engines(regexp *r, const char *text, const char *from, int at_bol, const Spans &got)
{
    int pm = vm_pikeexec(r, from, at_bol);
    Spans vm = spans_of(r, text, pm);
    if (memcmp(&vm, &got, sizeof vm) != 0)
        return "got" + show(got) + ", the VM alone" + show(vm);
    const char *end = nullptr, *start = nullptr;
    int dm = dfa_exec(r, from, at_bol, &end);
    if (dm >= 0 && dm != pm)
        return std::string("the forward automaton says ") + (dm ? "match" : "no match");
    if (dm == 1 && end - text != vm.e[0])
        return "the forward automaton ends at " + std::to_string(end - text) + ", the VM" + show(vm);
    if (dm == 1 && dfa_startof(r, from, at_bol, end, &start) == 1 && start - text != vm.s[0])
        return "the backward automaton starts at " + std::to_string(start - text) + ", the VM" + show(vm);
    if (regscan(r, from, at_bol, RM_ANY) != pm)
        return "regscan RM_ANY differs";
    int sm = regscan(r, from, at_bol, RM_SPAN);
    Spans span = spans_of(r, text, sm);
    if (sm != pm || (pm && (span.s[0] != vm.s[0] || span.e[0] != vm.e[0])))
        return "regscan RM_SPAN gives" + show(span) + ", the VM" + show(vm);
    // Leave the record as the whole path left it.
    regexec(r, from, at_bol);
    return "";
}

// Compares both matchers on text and, as the callers look for further
// matches, from the end of each match on; false when the two differ.
// *compared counts the attempts the backtracker finished.
::testing::AssertionResult same(const char *pat, const char *text, int bol, int ic, int *compared)
{
    reg_ic = ic;
    regexp *r = regcomp(pat);
    if (!r) {
        reg_ic = 0;
        return ::testing::AssertionSuccess();
    }
    const char *from = text;
    int at_bol = bol;
    for (int round = 0; round < 6; round++) {
        int m = regexec(r, from, at_bol);
        Spans got = spans_of(r, text, m);
        std::string why = engines(r, text, from, at_bol, got);
        if (!why.empty()) {
            free(r);
            reg_ic = 0;
            return ::testing::AssertionFailure() << "pattern \"" << pat << "\" text \"" << text << "\" from "
                                                 << from - text << " bol " << at_bol << " ic " << ic << ": " << why;
        }
        int om = backtrack_regexec(r, from, at_bol, ORACLE_STEPS, ORACLE_DEPTH);
        if (om < 0)
            break;
        ++*compared;
        Spans want = spans_of(r, text, om);
        if (memcmp(&got, &want, sizeof got) != 0) {
            free(r);
            reg_ic = 0;
            return ::testing::AssertionFailure()
                << "pattern \"" << pat << "\" text \"" << text << "\" from " << from - text
                << " bol " << at_bol << " ic " << ic << ": got" << show(got) << ", backtracker"
                << show(want);
        }
        if (!m)
            break;
        from = r->endp[0];
        if (from == r->startp[0]) {
            if (*from == '\0')
                break;
            from++;
        }
        at_bol = 0;
    }
    free(r);
    reg_ic = 0;
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------- kept rows

struct Row {
    const char *pat, *text;
};

// Hand-made and found by the generator and the fuzz target: the places where
// a thread order or a group boundary could go wrong.
const Row rows[] = {
    {"(a|ab)(c|bcd)(d*)", "abcd"},
    {"(a*)*", "aa"},
    {"(a*)+b", "aab"},
    {"(a|b)*b", "abab"},
    {"((a)|b)*", "ab"},
    {"((a)|(b))*", "aba"},
    {"(a|(b))+", "ab"},
    {"(a+|b)*", "ab"},
    {"(a+|b+)*c", "aabbc"},
    {"(a?)(a?)(a?)aaa", "aaaa"},
    {"(x?)*y", "xxy"},
    {"(.*)(.*)", "abc"},
    {"(.*)c(.*)", "abcabc"},
    {"(a.*b)|(a.*c)", "axxc"},
    {"a*a*a*b", "aaaa"},
    {"(ab|a)(bc|c)", "abc"},
    {"(a|ab)(bc|c)?", "abc"},
    {"x(a|)y", "xy"},
    {"(^|x)a", "xa"},
    {"(^a|b)*", "aab"},
    {"(a$|b)+", "bba"},
    {"^*", "a"},
    {"$$", "a"},
    {"(a)|b", "b"},
    {"((a)|b)+", "aab"},
    {"(a(b)?)+", "aba"},
    {"(a(b)?)+c", "abac"},
    {"((ab)*c)*", "ababcabc"},
    {"(a|b|c)*z", "abcabcz"},
    {"(a|aa)*b", "aaaab"},
    {"(x+x+)+y", "xxxxy"},
    {"(a| )*c", "aa a c"},
    {"[ab]*a", "abab"},
    {"a+a", "aaa"},
    {"(aa|a)+$", "aaa"},
    {"(a|aa)+$", "aaa"},
    {"(A|b)*B", "abAB"},
    {"\\(a*\\)", "(aa)"},
    {"[]a]*]", "a]a]"},
    {"[^a]*b", "ccab"},
    {"(ab)*ab", "ababab"},
    {"(a*b)*c", "abbabc"},
    {"((a*)b)*", "aabab"},
    {"(.)(.)(.)(.)(.)(.)(.)(.)(.)", "abcdefghij"},
};

TEST(RegexpDiff, KeptRows)
{
    int compared = 0;
    for (const Row &r : rows)
        for (int bol = 0; bol < 2; bol++)
            for (int ic = 0; ic < 2; ic++)
                EXPECT_TRUE(same(r.pat, r.text, bol, ic, &compared));
    // The 44 rows make 176 calls, so passing 200 also requires the follow-up searches within a
    // line to have run.
    EXPECT_GT(compared, 200);
}

// ---------------------------------------------------------------- generated

struct Gen {
    // Patterns, lines and flags all draw on this one state, so a change to any draw alters
    // everything generated after it.
    unsigned seed;
    unsigned rnd(unsigned n)
    {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    }

    std::string atom(int depth)
    {
        static const char *const simple[] = {
            "a", "b", "c", "A", "ab", "ba", "abc", ".", "[ab]", "[^a]", "[a-c]", "[]a]", "[a-]",
            "\\.", "\\a", "^", "$", " ",
        };
        // The list holds 18 atoms; numbers from 18 to 23 ask for a group, a quarter of the draws.
        // At depth 3 the range shrinks to 18, which ends the nesting. Both figures must follow the
        // length of the list.
        unsigned k = rnd(depth < 3 ? 24 : 18);
        if (k < 18)
            return simple[k];
        return "(" + pattern(depth + 1) + ")";
    }

    std::string piece(int depth)
    {
        std::string a = atom(depth);
        // Half of the atoms stay unrepeated. After an atom such as "ab" the repeat applies to its
        // last character, not to both.
        switch (rnd(6)) {
        case 0:
            return a + "*";
        case 1:
            return a + "+";
        case 2:
            return a + "?";
        default:
            return a;
        }
    }

    std::string branch(int depth)
    {
        std::string b;
        // The top level gets one to four pieces; inside a group there may be none, which yields
        // empty alternatives such as "(a|)".
        for (unsigned n = rnd(4) + (depth == 0); n > 0; n--)
            b += piece(depth);
        return b;
    }

    std::string pattern(int depth)
    {
        std::string p = branch(depth);
        // At most two further alternatives at the outer two levels and one below them, to keep
        // patterns small.
        for (unsigned n = rnd(depth < 2 ? 3 : 2); n > 0; n--)
            p += "|" + branch(depth);
        return p;
    }

    std::string text()
    {
        static const char alphabet[] = "aaabbcA. ]-";
        std::string t;
        // Lines have 0 to 13 characters. Repeated letters in the alphabet make "a" and "b" more
        // likely, so that patterns match often; the subtraction leaves out the final NUL.
        for (unsigned n = rnd(14); n > 0; n--)
            t += alphabet[rnd(sizeof alphabet - 1)];
        return t;
    }
};

// Explore further with REGEXP_DIFF_SEED=n REGEXP_DIFF_PATTERNS=n.
TEST(RegexpDiff, GeneratedPatternsAndLines)
{
    const char *seed = getenv("REGEXP_DIFF_SEED");
    const char *count = getenv("REGEXP_DIFF_PATTERNS");
    // The fixed default makes ordinary runs repeatable.
    Gen g = {seed ? (unsigned)strtoul(seed, nullptr, 10) : 20240613u};
    long patterns = count ? atol(count) : 6000;
    int compared = 0;
    for (long i = 0; i < patterns; i++) {
        std::string pat = g.pattern(0);
        for (int k = 0; k < 4; k++) {
            std::string text = g.text();
            ASSERT_TRUE(same(pat.c_str(), text.c_str(), (int)g.rnd(2), (int)g.rnd(2), &compared));
        }
    }
    // By default this asks for more than 18000 finished comparisons from 24000 calls, so the test
    // cannot pass by having most patterns rejected or given up.
    EXPECT_GT(compared, patterns * 3);
}

// ---------------------------------------------------------------- the cache

std::string random_ab(unsigned *seed, size_t n)
{
    std::string t;
    for (size_t i = 0; i < n; i++) {
        *seed = *seed * 1103515245u + 12345u;
        t += (*seed >> 16) & 1 ? 'a' : 'b';
    }
    return t;
}

// A pattern with a state for nearly every character of text in no order:
// the automata's cache fills before it pays, they give the lines up, and
// the VM answers.
TEST(RegexpDiff, AutomataGiveUpAndTheVMAnswers)
{
    const char *pat = "[ab]*a.............b";
    regexp *r = regcomp(pat);
    ASSERT_NE(r, nullptr);
    unsigned seed = 99;
    int gaveup = 0, compared = 0;
    for (int i = 0; i < 300; i++) {
        std::string text = random_ab(&seed, 200) + (i % 3 == 0 ? "c" : "");
        const char *end;
        gaveup += dfa_exec(r, text.c_str(), 1, &end) < 0;
        int m = regexec(r, text.c_str(), 1);
        Spans got = spans_of(r, text.c_str(), m);
        int pm = vm_pikeexec(r, text.c_str(), 1);
        Spans vm = spans_of(r, text.c_str(), pm);
        ASSERT_EQ(memcmp(&got, &vm, sizeof got), 0) << "line " << i << ": got" << show(got) << ", the VM" << show(vm);
        compared++;
    }
    EXPECT_GT(gaveup, 0);
    free(r);
    // The same lines, each with its own program: the automata begin afresh
    // on each, and on every round the whole path is the VM's.
    seed = 99;
    for (int i = 0; i < 20; i++)
        EXPECT_TRUE(same(pat, random_ab(&seed, 200).c_str(), 1, 0, &compared));
}

// A long run of one state before a stretch in no order, and again after
// it: the cache is emptied once, that has paid, and the automata go on to
// the answer.
TEST(RegexpDiff, AFullCacheThatPaidIsBuiltAgain)
{
    unsigned seed = 5;
    std::string text = std::string(300000, 'a') + random_ab(&seed, 20000) + std::string(300000, 'a') + "b";
    const char *pat = "[ab]*a...............b";
    regexp *r = regcomp(pat);
    ASSERT_NE(r, nullptr);
    const char *end = nullptr;
    EXPECT_EQ(dfa_exec(r, text.c_str(), 1, &end), 1);
    EXPECT_EQ(end, text.c_str() + text.size());
    free(r);
    int compared = 0;
    EXPECT_TRUE(same(pat, text.c_str(), 1, 0, &compared));
    EXPECT_TRUE(same("(a|b)*(a...............b)", text.c_str(), 0, 1, &compared));
}

// Ctrl-C reaches the VM within a line the automata gave up.
TEST(RegexpDiff, InterruptStopsTheVMOnALineTheAutomataGaveUp)
{
    unsigned seed = 3;
    std::string text = random_ab(&seed, 1000000) + "c";
    regexp *r = regcomp("[ab]*a.............c");
    ASSERT_NE(r, nullptr);
    const char *end;
    for (int i = 0; i < 4; i++)     // after a few, the program is left to the VM
        EXPECT_EQ(dfa_exec(r, text.c_str(), 1, &end), -1);
    got_int = 1;
    EXPECT_EQ(regexec(r, text.c_str(), 1), 0);
    EXPECT_EQ(got_int, 1);
    got_int = 0;
    EXPECT_EQ(regexec(r, text.c_str(), 1), 1);
    free(r);
}

} // namespace
