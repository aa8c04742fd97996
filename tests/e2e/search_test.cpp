// Searches and the global command stopped by the keyboard interrupt: the
// editor says "Interrupt" and goes on.  The pattern keeps many threads alive
// on every line and the file is long, so the commands run long enough (a
// several seconds, even on a loaded machine) to be interrupted.
#include <signal.h>

#include <string>

#include "harness.h"

namespace {

const char kSlow[] = "(a|aa)*(a|aa)*(a|aa)*(a|aa)*(a|aa)*(a|aa)*(a|aa)*(a|aa)*[c]";
constexpr int kLines = 300000;

std::string slow_file()
{
    std::string text;
    for (int i = 0; i < kLines; i++)
        text += std::string(40, 'a') + "\n";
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
        return t.wait_row(0, std::string(40, 'a'), 60000);
    }
};

TEST(SearchInterrupt, SlashStopsWithInterruptAndTheEditorGoesOn)
{
    Session s;
    ASSERT_TRUE(s.start());
    s.t.send(std::string("/") + kSlow + "\r");
    ASSERT_TRUE(s.t.wait_text(std::string("/") + kSlow));
    s.t.signal(SIGINT);
    ASSERT_TRUE(s.t.wait_row(-1, "Interrupt"));
    ASSERT_TRUE(s.t.wait_until([&] { return s.t.cursor_row() == 0; }, "the cursor back in the text"));
    ASSERT_TRUE(s.t.type("x"));
    EXPECT_EQ(s.t.row(0), std::string(39, 'a'));
    ASSERT_TRUE(s.t.type(":q!\r"));
    ASSERT_TRUE(s.t.wait_exit());
    EXPECT_EQ(s.t.exit_code(), 0);
}

TEST(SearchInterrupt, GlobalStopsWithInterruptAndDeletesNothing)
{
    Session s;
    ASSERT_TRUE(s.start());
    s.t.send(std::string(":g/") + kSlow + "/d\r");
    // The echo, then the command clears the message row and starts
    // looking; the echo may be gone from the screen before it is read.
    ASSERT_TRUE(s.t.wait_bytes(std::string(":g/") + kSlow + "/d"));
    ASSERT_TRUE(s.t.wait_row(-1, ""));
    s.t.signal(SIGINT);
    ASSERT_TRUE(s.t.wait_row(-1, "Interrupt"));
    ASSERT_TRUE(s.t.type(":wq\r"));
    ASSERT_TRUE(s.t.wait_exit(60000));
    EXPECT_EQ(s.t.exit_code(), 0);
    std::string bytes;
    ASSERT_TRUE(e2e::read_file(s.dir.file("m.txt"), &bytes));
    EXPECT_EQ(bytes.size(), (size_t)kLines * 42u);
}

} // namespace
