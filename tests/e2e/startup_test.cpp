// Starting the editor as a host does: the start-up line, the commands from
// the environment and from mode lines, and the host's file written back
// whatever its name.
#include "harness.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using e2e::Term;

// The editor on `name` in dir, past the novice prompt.
::testing::AssertionResult start(Term &t, e2e::TempDir &dir, const std::string &name,
                                 const std::vector<std::string> &env = {})
{
    e2e::StartOptions o;
    o.cwd = dir.path;
    o.env = env;
    ::testing::AssertionResult r = t.start({e2e::dalmo_ansi(), "24", "80", "0", name}, o);
    if (!r)
        return r;
    // The novice prompt has to be on the screen before ESC is typed to leave it. The wait after
    // that is on bytes sent rather than on screen text, and callers may type commands once it
    // succeeds.
    r = t.wait_text("for editor help.");
    if (!r)
        return r;
    r = t.type("\x1b");
    if (!r)
        return r;
    return t.wait_bytes("for help [velko3.69/DALMO-ansi]");
}

// The changed parameters as ":set" lists them.
std::string changed(Term &t)
{
    if (!t.type(":set\r") || !t.wait_text("Press RETURN to continue"))
        return "(no listing)";
    // The screen is copied before RETURN is typed, because that key answers the prompt under the
    // listing.
    std::string s = t.screen_text();
    t.type("\r");
    return s;
}

TEST(StartUp, TheLineOnTheErrorStream)
{
    e2e::TempDir dir;
    Term t;
    ASSERT_TRUE(start(t, dir, "m.txt"));
    // The whole stream is compared, so any other output there fails the test. 24, 80 and 0 are the
    // arguments start() passes.
    EXPECT_EQ(t.stderr_text(), "RowsXCols=24X80, Restrict=0\n");
    ASSERT_TRUE(t.type(":q\r"));
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(t.exit_code(), 0);
}

TEST(StartUp, ExinitWithLines)
{
    struct Row { std::vector<std::string> env; std::vector<std::string> shown, absent; };
    // LINES counts only beside EXINIT: alone, in the third row, it changes nothing. In the last
    // row the values are 8 + 80 + 2 = 90 and 40 + 2 = 42 characters long. The leading zeros leave
    // the number at 20, while a value cut short would list some other number.
    const Row rows[] = {
        {{"EXINIT=set ts=4 sm", "LINES=20"}, {"tabstop=4", "showmatch", "lines=20"}, {}},
        {{"EXINIT=set ts=4"}, {"tabstop=4"}, {"lines="}},
        {{"LINES=20"}, {}, {"tabstop=", "lines="}},
        // too long for the command buffer together: EXINIT alone, never a cut value
        {{"EXINIT=set ts=4" + std::string(80, ' ') + "sm", "LINES=" + std::string(40, '0') + "20"},
         {"tabstop=4", "showmatch"}, {"lines="}},
    };
    for (const Row &r : rows) {
        e2e::TempDir dir;
        Term t;
        ASSERT_TRUE(start(t, dir, "m.txt", r.env));
        std::string listing = changed(t);
        for (const std::string &s : r.shown)
            EXPECT_NE(listing.find(s), std::string::npos) << s << " in\n" << listing;
        for (const std::string &s : r.absent)
            EXPECT_EQ(listing.find(s), std::string::npos) << s << " in\n" << listing;
    }
}

TEST(StartUp, ModeLinesSetButRunNothingElse)
{
    e2e::TempDir dir;
    // Five lines, so "last" still on row 4 shows that the ex:1,$d line deleted nothing.
    ASSERT_TRUE(e2e::write_file(dir.file("m.txt"),
                                "first\n/* vi:set ts=4: */\nvi:!touch pwned:\nex:1,$d:\nlast\n"));
    Term t;
    // EXINIT sets only ml, so the tabstop=4 found below can come only from the mode line in the
    // text.
    ASSERT_TRUE(start(t, dir, "m.txt", {"EXINIT=set ml"}));
    ASSERT_TRUE(t.wait_text("Only set commands allowed in mode lines"));
    EXPECT_EQ(t.row(0), "first");
    EXPECT_EQ(t.row(4), "last");
    std::string listing = changed(t);
    EXPECT_NE(listing.find("tabstop=4"), std::string::npos) << listing;
    // The editor runs with dir as its working directory, so the touch would have made the file
    // here.
    EXPECT_FALSE(e2e::file_exists(dir.file("pwned")));
}

// The host's file, whatever its name, is the one read and written back.
TEST(StartUp, TheHostFileIsWrittenBack)
{
    const char *const names[] = {
        "notes", "LongMessageName.Text", "msg.dir/Reply To All", "a.b.c", "UPPER.MSG",
    };
    for (const char *name : names) {
        e2e::TempDir dir;
        std::string path = dir.file(name);
        // "msg.dir/Reply To All" gives "msg.dir", which must exist before the file is written.
        // Without a slash find() returns npos, sub equals name and no directory is made.
        std::string sub = std::string(name).substr(0, std::string(name).find('/'));
        if (sub != name) {
            ASSERT_EQ(mkdir(dir.file(sub).c_str(), 0755), 0);
        }
        ASSERT_TRUE(e2e::write_file(path, "old line\n"));
        // Taken once the message exists and before the editor starts, so a leftover or renamed
        // entry shows up in the comparison at the end.
        std::vector<std::string> before = e2e::list_dir(dir.path);
        Term t;
        ASSERT_TRUE(start(t, dir, name));
        EXPECT_EQ(t.row(0), "old line") << name;
        ASSERT_TRUE(t.type("Onew line\x1b"));
        ASSERT_TRUE(t.type(":wq\r"));
        ASSERT_TRUE(t.wait_exit());
        std::string bytes;
        ASSERT_TRUE(e2e::read_file(path, &bytes));
        // The old line went in with a bare \n and comes back with \r\n: the write ends both lines
        // that way, not just the typed one.
        EXPECT_EQ(bytes, "new line\r\nold line\r\n") << name;
        EXPECT_EQ(e2e::list_dir(dir.path), before) << name;
    }
}

TEST(StartUp, NewFileIsCreatedUnderTheHostName)
{
    e2e::TempDir dir;
    Term t;
    ASSERT_TRUE(start(t, dir, "Fresh.Message"));
    ASSERT_TRUE(t.type("ihello\x1b"));
    ASSERT_TRUE(t.type(":wq\r"));
    ASSERT_TRUE(t.wait_exit());
    std::string bytes;
    ASSERT_TRUE(e2e::read_file(dir.file("Fresh.Message"), &bytes));
    EXPECT_EQ(bytes, "hello\r\n");
    // The exact list checks the upper-case letters of the name and that nothing else stays beside
    // the file.
    EXPECT_EQ(e2e::list_dir(dir.path), std::vector<std::string>({"Fresh.Message"}));
}

}  // namespace
