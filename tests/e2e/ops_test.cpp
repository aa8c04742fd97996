// The filter operator through the real editor: the command run in both
// modes, its failures, undo after it, and the temporary files it must not
// leave behind.
#include "harness.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// An editor on file.txt in a fresh directory, past the first screen.
class Filter : public ::testing::Test {
protected:
    // t is declared after dir and so destroyed before it: the terminal has gone by the time the
    // directory goes.
    e2e::TempDir dir;
    e2e::Term t;

    // Any nonzero mode is passed as "1". The ASSERT macros leave only this helper when they fail;
    // the calling test goes on to its next line.
    void start(const std::string &text, int mode)
    {
        ASSERT_TRUE(e2e::write_file(dir.file("file.txt"), text));
        e2e::StartOptions o;
        o.cwd = dir.path;
        ASSERT_TRUE(t.start({e2e::dalmo_ansi(), "24", "80", mode ? "1" : "0", "file.txt"}, o));
        ASSERT_TRUE(t.wait_text("Type ESCape for editor")) << t.describe();
        ASSERT_TRUE(t.type("\x1b"));
    }

    void keys(const std::string &k) { ASSERT_TRUE(t.type(k)) << t.describe(); }

    // Compares from the top row down and waits for each one, since the screen may still be
    // changing. Rows below the list are not looked at.
    void expect_rows(const std::vector<std::string> &rows)
    {
        for (size_t i = 0; i < rows.size(); i++)
            EXPECT_TRUE(t.wait_row((int)i, rows[i])) << "row " << i << "\n" << t.describe();
    }

    // Names the filter makes: its directory, "dalmo" and six more
    // characters, or (before it had one) "vi" or "vo" and six more.
    std::vector<std::string> temps()
    {
        // Two letters and six characters make 8, "dalmo" and six make 11. file.txt is 8 long as
        // well, so the prefix has to be checked along with the length.
        std::vector<std::string> found;
        for (const std::string &n : e2e::list_dir(dir.path))
            if ((n.size() == 8 && (n.rfind("vi", 0) == 0 || n.rfind("vo", 0) == 0))
                || (n.size() == 11 && n.rfind("dalmo", 0) == 0))
                found.push_back(n);
        return found;
    }

    // Ends the editor, so t takes no more keys afterwards. The file is read after the exit, when
    // the write is complete. EXPECT is used because ASSERT cannot stand in a function that returns
    // a value.
    std::string saved()
    {
        keys(":wq\r");
        EXPECT_TRUE(t.wait_exit()) << t.describe();
        std::string bytes;
        EXPECT_TRUE(e2e::read_file(dir.file("file.txt"), &bytes));
        return bytes;
    }
};

TEST_F(Filter, SortReplacesTheLines)
{
    // 2j takes the first line and the two below it. The second u takes back the first u, so the
    // sorted lines return.
    start("c\nb\na\nz\n", 0);
    keys("!2jsort\r");
    expect_rows({"a", "b", "c", "z"});
    EXPECT_TRUE(temps().empty());
    keys("u");
    expect_rows({"c", "b", "a", "z"});
    keys("u");
    expect_rows({"a", "b", "c", "z"});
    // The file went in with bare LF; the saved lines are expected to end in CR LF.
    EXPECT_EQ(saved(), "a\r\nb\r\nc\r\nz\r\n");
    EXPECT_TRUE(temps().empty());
}

TEST_F(Filter, OneLineThroughTrAndTheRepeatedCommand)
{
    // !! covers the current line alone, so def has to stay lower case until the second command
    // reaches it.
    start("abc\ndef\n", 0);
    keys("!!tr a-z A-Z\r");
    expect_rows({"ABC", "def"});
    keys("j!!!\r");                 // "!" stands for the previous command
    expect_rows({"ABC", "DEF"});
    EXPECT_EQ(saved(), "ABC\r\nDEF\r\n");
}

TEST_F(Filter, ParagraphThroughFmt)
{
    // The range of !} stops at the blank line: fmt joins three lines into one, and the blank line
    // and "after" stay as they were.
    start("one\ntwo\nthree\n\nafter\n", 0);
    keys("!}fmt\r");
    expect_rows({"one two three", "", "after"});
    EXPECT_TRUE(temps().empty());
}

TEST_F(Filter, NoPreviousCommand)
{
    // The editor has just started, so the third ! has no earlier command to stand for.
    start("abc\n", 0);
    keys("!!!\r");
    EXPECT_TRUE(t.wait_row(-1, "No previous command")) << t.describe();
    expect_rows({"abc"});
    EXPECT_TRUE(temps().empty());
}

TEST_F(Filter, FailingCommandChangesNothing)
{
    // The command prints nothing and exits with 3. If its status were ignored, both lines would be
    // replaced by empty output.
    start("abc\ndef\n", 0);
    keys("!jexit 3\r");
    EXPECT_TRUE(t.wait_row(-1, "Filter command failed")) << t.describe();
    expect_rows({"abc", "def"});
    EXPECT_TRUE(temps().empty());
    keys(":q\r");                   // nothing changed: q is allowed
    EXPECT_TRUE(t.wait_exit()) << t.describe();
}

// Insert mode does not wrap, and J joins: lines longer than the reader's
// 255 characters are common, and the filter keeps them whole.
TEST_F(Filter, LongLinesComeBackWhole)
{
    // 150 characters, the blank that J puts in, and 149 more make 300.
    const std::string half(150, 'a'), line = half + " " + std::string(149, 'a');
    // Each mode gets a directory and a terminal of its own, not those of the fixture, so the
    // second round starts from nothing.
    for (int mode : {0, 1}) {
        e2e::TempDir fresh;
        ASSERT_TRUE(e2e::write_file(fresh.file("file.txt"), half + "\n" + std::string(149, 'a') + "\nnext\n"));
        e2e::Term term;
        e2e::StartOptions o;
        o.cwd = fresh.path;
        ASSERT_TRUE(term.start({e2e::dalmo_ansi(), "24", "80", mode ? "1" : "0", "file.txt"}, o));
        ASSERT_TRUE(term.wait_text("Type ESCape for editor"));
        ASSERT_TRUE(term.type("\x1b"));
        ASSERT_TRUE(term.type("J"));                    // 300 characters
        ASSERT_TRUE(term.type(mode ? "!!x\r" : "!!tr a A\r"));
        // 300 characters at 80 columns fill rows 0 to 3, the last with 60, so the following line
        // is on row 4.
        ASSERT_TRUE(term.wait_row(4, "next")) << mode << "\n" << term.describe();
        EXPECT_EQ(term.row(0), std::string(80, mode ? 'N' : 'A')) << mode;
        EXPECT_EQ(e2e::list_dir(fresh.path), std::vector<std::string>{"file.txt"}) << mode;
        // Mode 1 repeats the same keys, because a second pass restores the text; tr needs its two
        // letters swapped.
        ASSERT_TRUE(term.type(mode ? "!!x\r" : "!!tr A a\r"));   // and back
        ASSERT_TRUE(term.wait_row(0, std::string(80, 'a'))) << mode;
        ASSERT_TRUE(term.type(":wq\r"));
        ASSERT_TRUE(term.wait_exit());
        std::string bytes;
        EXPECT_TRUE(e2e::read_file(fresh.file("file.txt"), &bytes));
        EXPECT_EQ(bytes, line + "\r\nnext\r\n") << mode;
        EXPECT_EQ(e2e::list_dir(fresh.path), std::vector<std::string>{"file.txt"}) << mode;
    }
}

TEST_F(Filter, ManyLinesAreReported)
{
    // G reaches from the first line to the last, hence a count of 6 in the message.
    start("6\n5\n4\n3\n2\n1\n", 0);
    keys("!Gsort\r");
    EXPECT_TRUE(t.wait_row(-1, "6 lines filtered")) << t.describe();
    expect_rows({"1", "2", "3", "4", "5", "6"});
}

TEST_F(Filter, RestrictedScramblesWhateverWasTyped)
{
    // The typed command would create a file if it were run, so the absence of pwned shows that it
    // was not.
    start("Hello World 123\nsecond line\n", 1);
    keys("!!touch pwned\r");
    EXPECT_TRUE(t.wait_row(1, "second line")) << t.describe();
    // Kept for the comparison after the abandoned command. The exact scrambled text is not spelled
    // out; it has to differ and keep its length.
    std::string scrambled = t.row(0);
    EXPECT_NE(scrambled, "Hello World 123");
    EXPECT_EQ(scrambled.size(), std::string("Hello World 123").size());
    EXPECT_FALSE(e2e::file_exists(dir.file("pwned")));
    EXPECT_TRUE(temps().empty());
    keys("!!\x1b");                 // abandoned: nothing happens
    EXPECT_EQ(t.row(0), scrambled);
    keys("!!sort\r");               // a second pass restores the text
    expect_rows({"Hello World 123", "second line"});
    EXPECT_EQ(saved(), "Hello World 123\r\nsecond line\r\n");
    EXPECT_TRUE(temps().empty());
}

// After the undo the buffer holds abc again, so the repeated filter has to give the same scrambled
// text as the first time. Had the undo not reached the buffer, the second pass would have given
// abc.
TEST_F(Filter, RestrictedUndoAndRepeat)
{
    start("abc\n", 1);
    keys("!!x\r");
    std::string scrambled = t.row(0);
    EXPECT_NE(scrambled, "abc");
    keys("u");
    expect_rows({"abc"});
    keys("!!!\r");
    expect_rows({scrambled});
}

}  // namespace

namespace {

TEST_F(Filter, IntoAnEmptyBuffer)
{
    // An empty file shows as one empty line. The output takes its place, so ~ follows "hi"
    // directly, and after the undo that one empty line is saved as CR LF.
    start("", 0);
    keys("!!echo hi\r");
    expect_rows({"hi", "~"});
    keys("u");
    expect_rows({"", "~"});
    EXPECT_EQ(saved(), "\r\n");
}

// The scrambling filter beside the editor wins over the one on the search
// path, also in a directory whose name needs quoting.
TEST_F(Filter, RestrictedRunsTheFilterBesideTheEditor)
{
    // The name holds blanks and single quotes. In the shell line below, each quote is written '\''
    // : close the string, an escaped quote, open it again.
    std::string bin = dir.file("my 'bin' dir");
    ASSERT_EQ(system(("mkdir '" + dir.file("my '\\''bin'\\'' dir") + "'").c_str()), 0);
    std::string editor;
    // The editor is copied so that its neighbour is the txflip written here. Only the bytes are
    // carried over, hence the chmod calls.
    ASSERT_TRUE(e2e::read_file(e2e::dalmo_ansi(), &editor));
    ASSERT_TRUE(e2e::write_file(bin + "/dalmo-ansi", editor));
    // This filter turns letters into capitals, so ABC on the screen tells that it ran and not the
    // scrambling one.
    ASSERT_TRUE(e2e::write_file(bin + "/txflip", "#!/bin/sh\ntr a-z A-Z <\"$1\" >\"$2\"\n"));
    ASSERT_EQ(chmod((bin + "/dalmo-ansi").c_str(), 0755), 0);
    ASSERT_EQ(chmod((bin + "/txflip").c_str(), 0755), 0);

    ASSERT_TRUE(e2e::write_file(dir.file("file.txt"), "abc\n"));
    e2e::StartOptions o;
    // The working directory is the one above bin, so a txflip looked up in the current directory
    // would not be found.
    o.cwd = dir.path;
    ASSERT_TRUE(t.start({bin + "/dalmo-ansi", "24", "80", "1", "file.txt"}, o));
    ASSERT_TRUE(t.wait_text("Type ESCape for editor")) << t.describe();
    keys("\x1b");
    keys("!!sort\r");
    expect_rows({"ABC"});
    EXPECT_TRUE(temps().empty());
}

}  // namespace
