// Searches and the global command stopped by the keyboard interrupt: the
// editor says "Interrupt" and goes on.  On lines of a and b in no order the
// pattern gives the matcher's automata new states at nearly every
// character, so it matches with the Pike VM and many threads on every
// line; the file is long, so the commands run long enough (several
// seconds, even on a loaded machine) to be interrupted.
#include <signal.h>

#include <string>

#include "harness.h"

namespace {

const char kSlow[] = "[ab]*a................................[c]";
constexpr int kLines = 400000;
constexpr int kWidth = 50;

// Line n (from 0) of the file.
std::string slow_line(int n)
{
    unsigned seed = 7u + (unsigned)n * 2654435761u;
    std::string line;
    for (int k = 0; k < kWidth; k++) {
        seed = seed * 1103515245u + 12345u;
        line += (seed >> 16) & 1 ? 'a' : 'b';
    }
    return line;
}

std::string slow_file()
{
    std::string text;
    for (int i = 0; i < kLines; i++)
        text += slow_line(i) + "\n";
    return text;
}

struct Session {
    e2e::TempDir dir;
    e2e::Term t;

    ::testing::AssertionResult start()
    {
        if (!e2e::write_file(dir.file("m.txt"), slow_file()))
            return ::testing::AssertionFailure() << "cannot write the file";
        e2e::StartOptions o;
        o.cwd = dir.path;
        auto r = t.start({e2e::dalmo_ansi(), "24", "80", "0", "m.txt"}, o);
        if (!r)
            return r;
        r = t.enter_editor(60000);
        if (!r)
            return r;
        // The file is read after the first prompt: a signal sent before it
        // is in would stop the read, not the command.
        return t.wait_row(0, slow_line(0), 60000);
    }
};

TEST(SearchInterrupt, SlashStopsWithInterruptAndTheEditorGoesOn)
{
    Session s;
    ASSERT_TRUE(s.start());
    size_t mark = s.t.output().size();
    s.t.send(std::string("/") + kSlow + "\r");
    ASSERT_TRUE(s.t.wait_text(std::string("/") + kSlow));
    s.t.signal(SIGINT);
    ASSERT_TRUE(s.t.wait_row(-1, "Interrupt"));
    // It stopped the search, not one that had finished.
    EXPECT_EQ(s.t.output_since(mark).find("Pattern not found"), std::string::npos);
    ASSERT_TRUE(s.t.wait_until([&] { return s.t.cursor_row() == 0; }, "the cursor back in the text"));
    ASSERT_TRUE(s.t.type("x"));
    EXPECT_EQ(s.t.row(0), slow_line(0).substr(1));
    ASSERT_TRUE(s.t.type(":q!\r"));
    ASSERT_TRUE(s.t.wait_exit());
    EXPECT_EQ(s.t.exit_code(), 0);
}

TEST(SearchInterrupt, GlobalStopsWithInterruptAndDeletesNothing)
{
    Session s;
    ASSERT_TRUE(s.start());
    size_t mark = s.t.output().size();
    s.t.send(std::string(":g/") + kSlow + "/d\r");
    // The echo, then the command clears the message row and starts
    // looking; the echo may be gone from the screen before it is read.
    ASSERT_TRUE(s.t.wait_bytes(std::string(":g/") + kSlow + "/d"));
    ASSERT_TRUE(s.t.wait_row(-1, ""));
    s.t.signal(SIGINT);
    ASSERT_TRUE(s.t.wait_row(-1, "Interrupt"));
    EXPECT_EQ(s.t.output_since(mark).find("No match"), std::string::npos);
    ASSERT_TRUE(s.t.type(":wq\r"));
    ASSERT_TRUE(s.t.wait_exit(60000));
    EXPECT_EQ(s.t.exit_code(), 0);
    std::string bytes;
    ASSERT_TRUE(e2e::read_file(s.dir.file("m.txt"), &bytes));
    EXPECT_EQ(bytes.size(), (size_t)kLines * (kWidth + 2u));
}

} // namespace
