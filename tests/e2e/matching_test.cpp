// Patterns that are costly for a backtracking matcher give the whole, right
// result over large files and long lines; and a Ctrl-C typed while a search,
// a global, a substitute, a read or a write runs interrupts it, while the
// keys typed with it stay keys.  The inputs are made here.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using e2e::repeat;

// n lines, each made by line(i) for i from 1, each ended by a newline.
template <class F> std::string lines(int n, F line)
{
    std::string t;
    for (int i = 1; i <= n; i++)
        t += line(i) + "\n";
    return t;
}

const std::string kAbc = repeat("abc", 14);

struct Session {
    e2e::TempDir dir;
    e2e::Term t;

    ::testing::AssertionResult start(const std::string &text)
    {
        if (!e2e::write_file(dir.file("m.txt"), text))
            return ::testing::AssertionFailure() << "cannot write the file";
        e2e::StartOptions o;
        o.cwd = dir.path;
        auto r = t.start({e2e::dalmo_ansi(), "24", "80", "0", "m.txt"}, o);
        if (!r)
            return r;
        return t.enter_editor(30000);
    }

    // :wq, and the file as lines without their CR LF.
    std::vector<std::string> saved()
    {
        std::vector<std::string> v;
        EXPECT_TRUE(t.type(":wq\r"));
        EXPECT_TRUE(t.wait_exit(30000));
        std::string bytes;
        EXPECT_TRUE(e2e::read_file(dir.file("m.txt"), &bytes));
        size_t at = 0;
        while (at < bytes.size()) {
            size_t nl = bytes.find("\r\n", at);
            if (nl == std::string::npos)
                nl = bytes.size();
            v.push_back(bytes.substr(at, nl - at));
            at = nl + 2;
        }
        return v;
    }
};

// ---------------------------------------------------------------- whole results

TEST(Matching, SubstituteOverEveryLineOfALargeFile)
{
    Session s;
    ASSERT_TRUE(s.start(lines(20000, [](int) { return kAbc + " z"; })));
    ASSERT_TRUE(s.t.type(":%s/(a|b|c)*z/Z/\r"));
    ASSERT_TRUE(s.t.wait_row(-1, "20000 substitutions", 30000));
    std::vector<std::string> got = s.saved();
    ASSERT_EQ(got.size(), 20000u);
    for (size_t i = 0; i < got.size(); i++)
        ASSERT_EQ(got[i], kAbc + " Z") << "line " << i + 1;
}

TEST(Matching, EveryMatchingLineIsCounted)
{
    Session s;
    ASSERT_TRUE(s.start(lines(210, [](int i) { return "look for " + std::string(i % 30, 'o') + " at the Z end"; })));
    ASSERT_TRUE(s.t.type(":set report=1\r"));
    ASSERT_TRUE(s.t.type(":%s/(o|.)*(o|.)*(o|.)*Z/X/\r"));
    ASSERT_TRUE(s.t.wait_row(-1, "210 substitutions", 30000));
    std::vector<std::string> got = s.saved();
    ASSERT_EQ(got.size(), 210u);
    for (size_t i = 0; i < got.size(); i++)
        ASSERT_EQ(got[i], "X end") << "line " << i + 1;
}

std::string one_match_at_15000()
{
    return lines(20000, [](int i) { return i == 15000 ? kAbc + "z" : kAbc + " y"; });
}

TEST(Matching, SearchReachesTheOneMatchingLine)
{
    Session s;
    ASSERT_TRUE(s.start(one_match_at_15000()));
    ASSERT_TRUE(s.t.type("/(a|b|c)+z\r"));
    ASSERT_TRUE(s.t.type(":f\r"));
    ASSERT_TRUE(s.t.wait_text("line 15000 of 20000", 30000));
}

TEST(Matching, GlobalDeletesTheOneMatchingLine)
{
    Session s;
    ASSERT_TRUE(s.start(one_match_at_15000()));
    ASSERT_TRUE(s.t.type(":set report=1\r"));
    ASSERT_TRUE(s.t.type(":g/(a|b|c)+z/d\r"));
    ASSERT_TRUE(s.t.wait_row(-1, "1 fewer line", 30000));
    std::vector<std::string> got = s.saved();
    ASSERT_EQ(got.size(), 19999u);
    for (const std::string &l : got)
        ASSERT_EQ(l, kAbc + " y");
}

TEST(Matching, NoMatchAnywhereIsSaidSo)
{
    Session s;
    ASSERT_TRUE(s.start(lines(20000, [](int) { return kAbc + " y"; })));
    ASSERT_TRUE(s.t.type("/(a|b|c)+z\r"));
    ASSERT_TRUE(s.t.wait_row(-1, "Pattern not found", 30000));
    ASSERT_TRUE(s.t.type(":g/(a|b|c)+z/d\r"));
    ASSERT_TRUE(s.t.wait_row(-1, "No match", 30000));
}

TEST(Matching, LongJoinedLine)
{
    // 12 lines of 250 "a" joined: 3,013 characters with the " c" at the end.
    Session s;
    ASSERT_TRUE(s.start(lines(12, [](int i) { return std::string(250, 'a') + (i == 12 ? " c" : ""); })));
    ASSERT_TRUE(s.t.type(repeat("J", 11) + "0"));
    ASSERT_TRUE(s.t.type("/(a| )*c\r"));
    ASSERT_TRUE(s.t.wait_row(-1, "/(a| )*c"));
    ASSERT_EQ(s.t.cursor_col(), 1);     // the first match after the cursor
    ASSERT_TRUE(s.t.type(":s/(a| )*c/X/\r"));
    ASSERT_TRUE(s.t.wait_row(0, "X"));
    EXPECT_EQ(s.saved(), (std::vector<std::string>{"X"}));
}

// ---------------------------------------------------------------- Ctrl-C

// The Ctrl-C comes in the same write as the command, so it is waiting
// when the command starts: the command stops within a few lines (maybe
// before the first: the keyboard is looked at every few lines).
TEST(CtrlC, StopsASubstituteWhichSaysHowFarItGot)
{
    Session s;
    ASSERT_TRUE(s.start(lines(20000, [](int) { return kAbc + " z"; })));
    s.t.send(":%s/z/Z/\r\x03");
    ASSERT_TRUE(s.t.wait_text("Interrupt", 30000));
    std::string row = s.t.row(-1);
    int n = row == "Interrupt" ? 0 : atoi(row.c_str() + strlen("Interrupt: "));
    if (n > 0)
        EXPECT_EQ(row, "Interrupt: " + std::to_string(n) + " substitution" + (n > 1 ? "s" : " "));
    else
        EXPECT_EQ(row, "Interrupt");
    std::vector<std::string> got = s.saved();
    ASSERT_EQ(got.size(), 20000u);
    ASSERT_LT(n, 20000);
    for (int i = 0; i < 20000; i++)
        ASSERT_EQ(got[(size_t)i], kAbc + (i < n ? " Z" : " z")) << "line " << i + 1;
}

TEST(CtrlC, StopsASearchAndAGlobalAndKeepsTheKeysAfterIt)
{
    Session s;
    ASSERT_TRUE(s.start(lines(20000, [](int) { return kAbc + " y"; })));
    size_t mark = s.t.output().size();
    s.t.send("/(a|b|c)+z\r\x03" "ix\x1b");
    ASSERT_TRUE(s.t.wait_row(0, "x" + kAbc + " y", 30000));
    EXPECT_NE(s.t.output_since(mark).find("Interrupt"), std::string::npos);
    EXPECT_EQ(s.t.output_since(mark).find("Pattern not found"), std::string::npos);
    mark = s.t.output().size();
    s.t.send(":g/b/d\r\x03" "iy\x1b");
    ASSERT_TRUE(s.t.wait_until([&] { return s.t.row(0) == "y" + kAbc + " y"; }, "the insert", 30000));
    EXPECT_NE(s.t.output_since(mark).find("Interrupt"), std::string::npos);
    std::vector<std::string> got = s.saved();
    ASSERT_GT(got.size(), 0u);          // stopped before the end
    EXPECT_EQ(got[0], "y" + kAbc + " y");
}

TEST(CtrlC, StopsARead)
{
    Session s;
    ASSERT_TRUE(e2e::write_file(s.dir.file("big.txt"), lines(20000, [](int) { return kAbc; })));
    ASSERT_TRUE(s.start("one\n"));
    s.t.send(":r big.txt\r\x03");
    ASSERT_TRUE(s.t.wait_row(-1, "\"big.txt\" Interrupt", 30000));
    std::vector<std::string> got = s.saved();
    ASSERT_LT(got.size(), 20001u);
}

TEST(CtrlC, StopsAWriteAndTheFileStaysAsItWas)
{
    Session s;
    const std::string text = lines(20000, [](int) { return kAbc; });
    ASSERT_TRUE(s.start(text));
    ASSERT_TRUE(s.t.type("dd"));
    s.t.send(":w\r\x03");
    ASSERT_TRUE(s.t.wait_row(-1, "\"m.txt\" Interrupt: not written", 30000));
    std::string bytes;
    ASSERT_TRUE(e2e::read_file(s.dir.file("m.txt"), &bytes));
    EXPECT_EQ(bytes.size(), text.size());
    EXPECT_TRUE(bytes == text);
    EXPECT_EQ(e2e::list_dir(s.dir.path), (std::vector<std::string>{"m.txt"}));
    ASSERT_TRUE(s.t.type(":q!\r"));
    ASSERT_TRUE(s.t.wait_exit());
}

TEST(CtrlC, WhileWaitingForAKeyItIsAKey)
{
    Session s;
    ASSERT_TRUE(s.start("one\n"));
    ASSERT_TRUE(s.t.type("i\x03\x1b"));
    EXPECT_EQ(s.t.row(0), "^Cone");
    EXPECT_EQ(s.saved(), (std::vector<std::string>{"\x03one"}));
}

} // namespace
