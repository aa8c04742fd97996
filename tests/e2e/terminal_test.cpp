// The ANSI editor as a terminal sees it: the start-up stream, what a change
// costs on the wire, keys from terminals, and the caller hanging up.
#include "harness.h"

#include <signal.h>

#include <chrono>
#include <string>

namespace {

using e2e::Term;

const char kNovice[] = "\x03" "0Type \x03" "3ESC\x03" "0ape for editor or any \x03"
                       "3other key\x03" "0 for editor help.";
const char kBanner[] = "\x03" "6<ESC>:help<CR>\x03" "0 for help [velko3.69/DALMO-ansi]";

// The editor on file m.txt holding `text`, past the novice prompt.
::testing::AssertionResult start(Term &t, e2e::TempDir &dir, const std::string &text,
                                 int rows = 24, int cols = 80)
{
    if (!e2e::write_file(dir.file("m.txt"), text))
        return ::testing::AssertionFailure() << "cannot write m.txt";
    e2e::StartOptions o;
    o.cwd = dir.path;
    o.rows = rows;
    o.cols = cols;
    ::testing::AssertionResult r = t.start({e2e::dalmo_ansi(), std::to_string(rows),
                                            std::to_string(cols), "0", "m.txt"}, o);
    if (!r)
        return r;
    r = t.wait_bytes(kNovice);
    if (!r)
        return r;
    return t.type("\x1b");
}

std::string lines(int n)
{
    std::string s;
    for (int i = 1; i <= n; i++)
        s += "line " + std::to_string(i) + "\n";
    return s;
}

TEST(AnsiStream, StartUpClearsThenPromptsThenShowsTheBanner)
{
    e2e::TempDir dir;
    ASSERT_TRUE(e2e::write_file(dir.file("m.txt"), "one\n"));
    Term t;
    e2e::StartOptions o;
    o.cwd = dir.path;
    ASSERT_TRUE(t.start({e2e::dalmo_ansi(), "24", "80", "0", "m.txt"}, o));
    ASSERT_TRUE(t.wait_bytes(kNovice));
    ASSERT_TRUE(t.wait_quiet());
    // A terminal cleared and shown nothing since is not cleared again, and
    // a blank row is not erased.
    EXPECT_EQ(t.output(), std::string("\x1b[2J\x1b[24H") + kNovice)
        << e2e::escape(t.output());
    size_t m = t.mark();
    ASSERT_TRUE(t.type("\x1b"));
    ASSERT_TRUE(t.wait_quiet());
    // The read's report, which the banner replaces before the first wait,
    // is never sent; the banner goes to the cleared row as it is.
    std::string after = t.output_since(m);
    std::string lead = std::string("\x1b[2J\x1b[24H") + kBanner;
    EXPECT_EQ(after.substr(0, lead.size()), lead) << e2e::escape(after);
    EXPECT_EQ(after.find("\"m.txt\""), std::string::npos) << e2e::escape(after);
    EXPECT_EQ(t.row(0), "one");
    EXPECT_EQ(t.row(1), "~");
}

TEST(AnsiStream, OneChangedCellCostsOneMoveAndOneByte)
{
    e2e::TempDir dir;
    Term t;
    ASSERT_TRUE(start(t, dir, "abcdef\nsecond\n"));
    ASSERT_TRUE(t.type("ll"));
    ASSERT_TRUE(t.type("rX"));
    // The cursor stood on the cell; back onto it by a backspace.
    EXPECT_EQ(t.last_output(), "X\b") << e2e::escape(t.last_output());
    EXPECT_EQ(t.row(0), "abXdef");
    EXPECT_EQ(t.cursor_col(), 2);
}

TEST(AnsiStream, OneLineBelowTheWindowScrollsByOneRow)
{
    e2e::TempDir dir;
    Term t;
    ASSERT_TRUE(start(t, dir, lines(40)));
    ASSERT_TRUE(t.type("22j"));
    ASSERT_EQ(t.cursor_row(), 22);
    std::string status = t.row(-1);
    ASSERT_NE(status, "");
    ASSERT_TRUE(t.type("j"));
    // The banner on the status row came up with the delete and goes back
    // down with an insert above it, where the new line is then drawn.
    EXPECT_EQ(t.last_output(), "\x1b[H\x1b[M\x1b[23H\x1b[Lline 24\r")
        << e2e::escape(t.last_output());
    EXPECT_EQ(t.row(0), "line 2");
    EXPECT_EQ(t.row(22), "line 24");
    EXPECT_EQ(t.row(-1), status);
}

TEST(AnsiStream, OneLineAboveTheWindowInsertsOneRow)
{
    e2e::TempDir dir;
    Term t;
    ASSERT_TRUE(start(t, dir, lines(40)));
    ASSERT_TRUE(t.type("23j"));
    ASSERT_EQ(t.row(0), "line 2");
    ASSERT_TRUE(t.type("22k"));
    ASSERT_EQ(t.cursor_row(), 0);
    std::string status = t.row(-1);
    ASSERT_TRUE(t.type("k"));
    // The last text row goes first, so that the insert brings the status
    // row back where it was.
    EXPECT_EQ(t.last_output(), "\x1b[23H\x1b[M\x1b[H\x1b[Lline 1\r")
        << e2e::escape(t.last_output());
    EXPECT_EQ(t.row(0), "line 1");
    EXPECT_EQ(t.row(1), "line 2");
    EXPECT_EQ(t.row(22), "line 23");
    EXPECT_EQ(t.row(-1), status);
}

TEST(AnsiStream, HighBytesShowInHexAndNeverRaw)
{
    e2e::TempDir dir;
    Term t;
    ASSERT_TRUE(start(t, dir, "x\n"));
    size_t m = t.mark();
    ASSERT_TRUE(t.type("i\x9b\xe9\x1b"));
    EXPECT_EQ(t.row(0), "<9b><e9>x");
    for (unsigned char c : t.output_since(m))
        EXPECT_TRUE(c < 0x7F) << (int)c;
    EXPECT_EQ(t.cursor_col(), 8);   // on the x: the wide forms count in full
    ASSERT_TRUE(t.type("h"));
    EXPECT_EQ(t.cursor_col(), 4);
}

// ---------------------------------------------------------------- keys

TEST(AnsiKeys, TerminalSequencesActAsTheDosKeys)
{
    e2e::TempDir dir;
    Term t;
    ASSERT_TRUE(start(t, dir, lines(5)));
    struct { const char *keys; int row, col; } rows[] = {
        {"\x1b[B", 1, 0},           // Down
        {"\x1bOB", 2, 0},           // Down, application mode
        {"\x1b[C", 2, 1},           // Right
        {"\x1b[D", 2, 0},           // Left
        {"\x1b[A", 1, 0},           // Up
        {"\x1b[F", 4, 0},           // End: G
        {"\x1b[H", 0, 0},           // Home: 1G
        {"\x1b[4~", 4, 0},          // End, VT220
        {"\x1b[1~", 0, 0},          // Home, VT220
    };
    for (auto &r : rows) {
        ASSERT_TRUE(t.type(r.keys));
        EXPECT_EQ(t.cursor_row(), r.row) << e2e::escape(r.keys);
        EXPECT_EQ(t.cursor_col(), r.col) << e2e::escape(r.keys);
    }
    ASSERT_TRUE(t.type("\x1b[3~"));     // Del: x
    EXPECT_EQ(t.row(0), "ine 1");
    EXPECT_EQ(t.bells(), 0);
    ASSERT_TRUE(t.type("\x1b[99~"));    // no such key: the bell, nothing else
    EXPECT_EQ(t.last_output(), "\x07");
}

TEST(AnsiKeys, EscapeAloneThenOIsTwoKeys)
{
    e2e::TempDir dir;
    Term t;
    ASSERT_TRUE(start(t, dir, "one\n"));
    ASSERT_TRUE(t.type("\x1b"));
    ASSERT_TRUE(t.type("Onew\x1b"));
    EXPECT_EQ(t.row(0), "new");
    EXPECT_EQ(t.row(1), "one");
}

TEST(AnsiKeys, FunctionKeyInsertModeRingsAndInsertsNothing)
{
    e2e::TempDir dir;
    Term t;
    ASSERT_TRUE(start(t, dir, "one\n"));
    ASSERT_TRUE(t.type("i"));
    ASSERT_TRUE(t.type("\x1bOP"));
    EXPECT_EQ(t.last_output(), "\x07");
    ASSERT_TRUE(t.type("z\x1b"));
    EXPECT_EQ(t.row(0), "zone");
}

// The tty is raw: no signals, no flow control, no echo, no CR mapping.
TEST(AnsiKeys, ControlKeysArriveAsBytes)
{
    e2e::TempDir dir;
    Term t;
    ASSERT_TRUE(start(t, dir, "x\n"));
    ASSERT_TRUE(t.type("i\x13\x11\x03\x1c\x1a\x16\x0f\x1b"));
    EXPECT_EQ(t.row(0), "^S^Q^C^\\^V^Ox");   // Ctrl-Z reaches the editor, which refuses it
    EXPECT_EQ(t.bells(), 1);
    EXPECT_TRUE(t.running());
}

// ---------------------------------------------------------------- hang-up

enum Ending { CLOSE, HUP, TERM };

TEST(AnsiHangUp, EndsWithinASecondLeavingTheFile)
{
    for (Ending how : {CLOSE, HUP, TERM}) {
        e2e::TempDir dir;
        Term t;
        ASSERT_TRUE(start(t, dir, "keep me\n"));
        ASSERT_TRUE(t.type("ichanged"));
        auto begin = std::chrono::steady_clock::now();
        if (how == CLOSE)
            t.hangup();
        else
            t.signal(how == HUP ? SIGHUP : SIGTERM);
        ASSERT_TRUE(t.wait_exit(3000)) << how;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - begin).count();
        EXPECT_LT(ms, 1000) << how;
        EXPECT_EQ(t.exit_code(), 1) << how << " " << t.status_text();
        std::string bytes;
        ASSERT_TRUE(e2e::read_file(dir.file("m.txt"), &bytes));
        EXPECT_EQ(bytes, "keep me\n") << how;
        EXPECT_EQ(e2e::list_dir(dir.path), std::vector<std::string>{"m.txt"}) << how;
        // no spinning on the dead line
        double cpu = t.usage().ru_utime.tv_sec + t.usage().ru_utime.tv_usec / 1e6;
        EXPECT_LT(cpu, 0.5) << how;
    }
}

// The terminal's own colours come back after the last screen: a caller
// whose terminal was black on white keeps it, however the editor ends.
TEST(AnsiStream, EveryEndResetsTheColours)
{
    struct Row { const char *how, *keys; int signal, status; };
    const Row table[] = {
        {"quit", ":q\r", 0, 0},
        {"quit after :set color", ":set color=30\r:q\r", 0, 0},
        {"write and quit", ":wq\r", 0, 0},
        {"told to stop", "", SIGTERM, 1},
    };
    for (const Row &r : table) {
        e2e::TempDir dir;
        Term t;
        ASSERT_TRUE(start(t, dir, "x\n"));
        if (*r.keys != '\0') {
            ASSERT_TRUE(t.type(r.keys)) << r.how;
        }
        if (r.signal != 0)
            t.signal(r.signal);
        ASSERT_TRUE(t.wait_exit()) << r.how;
        EXPECT_EQ(t.exit_code(), r.status) << r.how;
        std::string out = t.output();
        std::string tail = "\x1b[0m";
        ASSERT_GE(out.size(), tail.size()) << r.how;
        EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << r.how << "\n" << e2e::escape(out);
    }
}

// A change on a row's last column and the next row's first goes out as two
// characters in a row where the terminal is as wide as the screen: the
// terminal wraps there.  A wider one does not, and gets an address.  After
// the last column only a character or an address may come: the erase that
// a shorter next row needs is addressed too.
TEST(AnsiStream, TextRidesTheWrapOnlyWhereTheTerminalIsAsWide)
{
    struct Row { const char *how; int term_cols; const char *keys, *bytes, *row0_end, *row1; };
    const Row table[] = {
        {"as wide", 80, ":%s/[bc]/X/\r", "\x1b[1;80HXX", "X", "Xdefghijkl"},
        {"wider", 100, ":%s/[bc]/X/\r", "\x1b[1;80HX\x1b[2HX", "X", "Xdefghijkl"},
        {"an erase after the last column", 80, ":%s/[bc][d-l]*$//\r", "\x1b[1;80H \x1b[2H\x1b[K", "", ""},
    };
    for (const Row &r : table) {
        e2e::TempDir dir;
        Term t;
        ASSERT_TRUE(e2e::write_file(dir.file("m.txt"), std::string(79, 'a') + "b\ncdefghijkl\n"));
        e2e::StartOptions o;
        o.cwd = dir.path;
        o.cols = r.term_cols;
        ASSERT_TRUE(t.start({e2e::dalmo_ansi(), "24", "80", "0", "m.txt"}, o)) << r.how;
        ASSERT_TRUE(t.wait_bytes(kNovice)) << r.how;
        ASSERT_TRUE(t.type("\x1b")) << r.how;
        ASSERT_TRUE(t.wait_row(1, "cdefghijkl")) << r.how;
        ASSERT_TRUE(t.wait_quiet()) << r.how;
        size_t m = t.mark();
        ASSERT_TRUE(t.type(r.keys)) << r.how;
        ASSERT_TRUE(t.wait_row(1, r.row1)) << r.how;
        ASSERT_TRUE(t.wait_quiet()) << r.how;
        std::string out = t.output_since(m);
        EXPECT_NE(out.find(r.bytes), std::string::npos) << r.how << ": " << e2e::escape(out);
        EXPECT_EQ(t.row(0), std::string(79, 'a') + r.row0_end) << r.how;
    }
}

}  // namespace
