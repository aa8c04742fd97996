// The host's side of the editor: the usage text, the screen size taken from
// the terminal, a start that fails, and the colour codes of the two hints.
#include "harness.h"

#include <string>
#include <vector>

namespace {

using e2e::Term;

std::string usage_text(const std::string &name)
{
    return " usage : " + name + " rows cols mode file\n"
           "  rows : number of rows for window\n"
           "  cols : number of cols for window\n"
           "  res  : 1 = restricted, 0 = unrestricted\n"
           "  file : file to edit\n"
           "ex:\n"
           "remote : " + name + " 24 80 1 input.msg\n"
           "  local: " + name + " 24 80 0 input.msg\n";
}

const char kBanner[] = "<ESC>:help<CR> for help [velko3.69/DALMO-ansi]";
const char kQuery[] = "\x1b[999;999H\x1b[6n";

TEST(Usage, EveryBadCommandLineInBothPrograms)
{
    const std::vector<std::string> rows[] = {
        {},
        {"24", "80", "0"},
        {"24", "80", "1", "f", "extra"},
        {"24", "80", "2", "f"},
        {"24", "80", "-1", "f"},
        {"100", "80", "1", "f"},
        {"-1", "80", "1", "f"},
        {"24", "133", "1", "f"},
        {"24", "-1", "1", "f"},
        {"99999999999999999999", "80", "1", "f"},
    };
    struct Program { const char *path, *name; };
    const Program programs[] = {{e2e::dalmo_ansi(), "dalmo-ansi"}, {e2e::dalmo_bios(), "dalmo-bios"}};
    for (const Program &p : programs) {
        for (const std::vector<std::string> &args : rows) {
            std::string why = std::string(p.name);
            for (const std::string &a : args)
                why += " " + a;
            e2e::TempDir dir;
            Term t;
            e2e::StartOptions o;
            o.cwd = dir.path;
            std::vector<std::string> argv = {p.path};
            argv.insert(argv.end(), args.begin(), args.end());
            ASSERT_TRUE(t.start(argv, o)) << why;
            ASSERT_TRUE(t.wait_exit()) << why;
            EXPECT_EQ(t.exit_code(), 1) << why;
            EXPECT_EQ(t.stderr_text(), usage_text(p.name)) << why;
            EXPECT_EQ(t.output(), "") << why << ": nothing on the terminal";
            EXPECT_EQ(e2e::list_dir(dir.path), std::vector<std::string>{}) << why;
        }
    }
}

// The editor at the size it found: the start-up line says it, the banner
// is on the last row of that size, and a long line fills a row of that
// width before it wraps.
TEST(Size, FromTheTerminal)
{
    struct Row {
        int term_rows, term_cols;
        bool reports, answers;
        const char *rows, *cols;
        int want_rows, want_cols;
        bool asks;
    };
    const Row table[] = {
        // the window size the telnet or ssh layer set
        {30, 100, true, false, "0", "0", 30, 100, false},
        {30, 100, true, false, "0", "80", 30, 80, false},
        {30, 100, true, false, "20", "0", 20, 100, false},
        // a terminal smaller than the host said wins; a larger one does not
        {24, 80, true, false, "40", "100", 24, 80, false},
        {24, 80, true, false, "20", "60", 20, 60, false},
        // what was found is held to the ranges of the command line
        {120, 200, true, false, "0", "0", 99, 132, false},
        // no window size: the terminal is asked, else 24x80
        {30, 100, false, true, "0", "0", 30, 100, true},
        {30, 100, false, true, "40", "0", 30, 100, true},
        {30, 100, false, false, "0", "0", 24, 80, true},
        {30, 100, false, false, "0", "70", 24, 70, true},
        // nobody asks when the host gave both
        {30, 100, false, true, "28", "90", 28, 90, false},
    };
    for (const Row &r : table) {
        std::string why = std::to_string(r.term_rows) + "x" + std::to_string(r.term_cols)
                          + (r.reports ? "" : " without a size") + (r.answers ? " answering" : "")
                          + ", given " + r.rows + " " + r.cols;
        e2e::TempDir dir;
        ASSERT_TRUE(e2e::write_file(dir.file("m.txt"), std::string(150, 'x') + "\n"));
        Term t;
        e2e::StartOptions o;
        o.cwd = dir.path;
        o.rows = r.term_rows;
        o.cols = r.term_cols;
        o.report_size = r.reports;
        o.answer_queries = r.answers;
        ASSERT_TRUE(t.start({e2e::dalmo_ansi(), r.rows, r.cols, "1", "m.txt"}, o)) << why;
        ASSERT_TRUE(t.enter_editor()) << why;
        ASSERT_TRUE(t.wait_row(r.want_rows - 1, kBanner)) << why;
        EXPECT_EQ(t.stderr_text(), "RowsXCols=" + std::to_string(r.want_rows) + "X"
                                       + std::to_string(r.want_cols) + ", Restrict=1\n") << why;
        int second = 150 - r.want_cols;     // what wraps onto the second row
        EXPECT_EQ(t.row(0), std::string(second > 0 ? r.want_cols : 150, 'x')) << why;
        EXPECT_EQ(t.row(1), std::string(second <= 0 ? 0 : second < r.want_cols ? second : r.want_cols, 'x')) << why;
        EXPECT_EQ(t.output().find(kQuery) != std::string::npos, r.asks) << why << "\n" << e2e::escape(t.output());
        EXPECT_EQ(t.bells(), 0) << why;
        ASSERT_TRUE(t.type(":q\r"));
        ASSERT_TRUE(t.wait_exit()) << why;
        EXPECT_EQ(t.exit_code(), 0) << why;
    }
}

// What the caller types while the editor waits for the answer is theirs:
// it is kept in order, around the answer, and the answer is never a key.
TEST(Size, KeysTypedDuringTheQueryAreKept)
{
    struct Row { const char *what; std::string typed; int want_rows, want_cols; };
    const Row table[] = {
        {"around the answer", "\x1bih\x1b[27;90Ri\x1b", 27, 90},
        {"an ESC just before it", "\x1b\x1b[27;90Rihi\x1b", 27, 90},
        {"no answer at all", "\x1bihi\x1b", 24, 80},
        {"a key sequence, not an answer", "\x1b\x1b[Aihi\x1b", 24, 80},
    };
    for (const Row &r : table) {
        e2e::TempDir dir;
        Term t;
        e2e::StartOptions o;
        o.cwd = dir.path;
        o.rows = 30;
        o.cols = 100;
        o.report_size = false;
        ASSERT_TRUE(t.start({e2e::dalmo_ansi(), "0", "0", "1", "m.txt"}, o)) << r.what;
        ASSERT_TRUE(t.wait_bytes(kQuery)) << r.what;
        t.send(r.typed);
        ASSERT_TRUE(t.wait_row(0, "hi")) << r.what;
        EXPECT_EQ(t.stderr_text(), "RowsXCols=" + std::to_string(r.want_rows) + "X"
                                       + std::to_string(r.want_cols) + ", Restrict=1\n") << r.what;
        EXPECT_EQ(t.row(1), "~") << r.what;
        EXPECT_EQ(t.row(r.want_rows - 2), "~") << r.what;
        ASSERT_TRUE(t.type(":q!\r"));
        ASSERT_TRUE(t.wait_exit()) << r.what;
        EXPECT_EQ(t.exit_code(), 0) << r.what;
    }
}

// A door driver that closed standard input or output: a file opened later
// would take its place, and the screen would go into the message or keys
// come from it.  The editor does not start, and says so.
TEST(FailedStart, ClosedTerminalIsNotEditing)
{
    struct Row { const char *program, *redirect; };
    const Row table[] = {
        {"dalmo-ansi", "<&-"},
        {"dalmo-ansi", ">&-"},
        {"dalmo-bios", "<&-"},
        {"dalmo-bios", ">&- <&-"},
    };
    for (const Row &r : table) {
        std::string why = std::string(r.program) + " " + r.redirect;
        e2e::TempDir dir;
        ASSERT_TRUE(e2e::write_file(dir.file("m.txt"), "keep me\n"));
        Term t;
        e2e::StartOptions o;
        o.cwd = dir.path;
        ASSERT_TRUE(t.start({"/bin/sh", "-c", std::string("exec ") + r.program + " 24 80 1 m.txt " + r.redirect}, o));
        ASSERT_TRUE(t.wait_exit()) << why;
        EXPECT_EQ(t.exit_code(), 1) << why;
        EXPECT_EQ(t.stderr_text(), "Can't use the terminal: standard input or output is closed\n") << why;
        std::string bytes;
        ASSERT_TRUE(e2e::read_file(dir.file("m.txt"), &bytes));
        EXPECT_EQ(bytes, "keep me\n") << why;
    }
}

// Without standard error the editor runs as usual; what it would write
// there goes nowhere, never into a file it opens.
TEST(FailedStart, ClosedErrorStreamIsNoFailure)
{
    e2e::TempDir dir;
    ASSERT_TRUE(e2e::write_file(dir.file("m.txt"), "one\n"));
    Term t;
    e2e::StartOptions o;
    o.cwd = dir.path;
    ASSERT_TRUE(t.start({"/bin/sh", "-c", "exec dalmo-ansi 24 80 1 m.txt 2>&-"}, o));
    ASSERT_TRUE(t.enter_editor());
    ASSERT_TRUE(t.wait_row(0, "one"));
    ASSERT_TRUE(t.type("!!sort\r"));       // the restricted filter: txflip, started with our descriptors
    ASSERT_TRUE(t.type("!!sort\r"));
    ASSERT_TRUE(t.type(":wq\r"));
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(t.exit_code(), 0);
    std::string bytes;
    ASSERT_TRUE(e2e::read_file(dir.file("m.txt"), &bytes));
    EXPECT_EQ(bytes, "one\r\n");
}

// The two hints as each setting of DALMO_COLOURS sends them.
TEST(HintColours, EachSettingsBytes)
{
    const std::string host_novice = "\x03" "0Type \x03" "3ESC\x03" "0ape for editor or any \x03"
                                    "3other key\x03" "0 for editor help.";
    const std::string host_banner = "\x03" "6<ESC>:help<CR>\x03" "0 for help [velko3.69/DALMO-ansi]";
    const std::string ansi_novice = "\x1b[0mType \x1b[0;35mESC\x1b[0mape for editor or any \x1b[0;35m"
                                    "other key\x1b[0m for editor help.";
    const std::string ansi_banner = "\x1b[0;1;31m<ESC>:help<CR>\x1b[0m for help [velko3.69/DALMO-ansi]";
    const std::string plain_novice = "Type ESCape for editor or any other key for editor help.";
    const std::string plain_banner = kBanner;
    const std::string warning = "DALMO_COLOURS is not host, ansi or none: the host's colour codes are sent\n";
    struct Row { const char *env; std::string novice, banner, shown, err; };
    const Row table[] = {
        {"DALMO_COLOURS", host_novice, host_banner, "0Type 3ESC0ape for editor or any 3other key0 for editor help.", ""},
        {"DALMO_COLOURS=", host_novice, host_banner, "0Type 3ESC0ape for editor or any 3other key0 for editor help.", ""},
        {"DALMO_COLOURS=host", host_novice, host_banner, "0Type 3ESC0ape for editor or any 3other key0 for editor help.", ""},
        {"DALMO_COLOURS=ansi", ansi_novice, ansi_banner, plain_novice, ""},
        {"DALMO_COLOURS=ANSI", ansi_novice, ansi_banner, plain_novice, ""},
        {"DALMO_COLOURS=none", plain_novice, plain_banner, plain_novice, ""},
        {"DALMO_COLOURS=red", host_novice, host_banner, "0Type 3ESC0ape for editor or any 3other key0 for editor help.", warning},
    };
    for (const Row &r : table) {
        e2e::TempDir dir;
        Term t;
        e2e::StartOptions o;
        o.cwd = dir.path;
        o.env = {r.env};
        o.host_colors = false;      // a plain line: what the caller really sees
        ASSERT_TRUE(t.start({e2e::dalmo_ansi(), "24", "80", "1", "m.txt"}, o)) << r.env;
        ASSERT_TRUE(t.wait_bytes("\x1b[24H" + r.novice)) << r.env;     // on a cleared, blank row
        ASSERT_TRUE(t.wait_row(23, r.shown)) << r.env;
        if (r.novice == ansi_novice) {
            EXPECT_EQ(t.cell(23, 0).fg, -1) << r.env;
            EXPECT_EQ(t.cell(23, 5).fg, 5) << r.env << ": ESC in magenta";
            EXPECT_EQ(t.cell(23, 8).fg, -1) << r.env;
        }
        ASSERT_TRUE(t.type("\x1b"));
        ASSERT_TRUE(t.wait_bytes(r.banner)) << r.env;
        EXPECT_EQ(t.stderr_text(), "RowsXCols=24X80, Restrict=1\n" + r.err) << r.env;
        ASSERT_TRUE(t.type(":q\r"));
        ASSERT_TRUE(t.wait_exit()) << r.env;
    }
}

// Cut to a narrow row, a host code takes a cell only when it is sent, and
// a colour that was on is turned off at the cut.
TEST(HintColours, TheCutCountsOnlyCodesThatAreSent)
{
    struct Row { const char *how; int cols; const char *shown; std::string sent; };
    const Row table[] = {
        {"host", 30, "0Type 3ESC0ape for editor or", "\x03" "0Type \x03" "3ESC\x03" "0ape for editor or "},
        {"ansi", 30, "Type ESCape for editor or any", "\x1b[0mType \x1b[0;35mESC\x1b[0mape for editor or any"},
        {"none", 30, "Type ESCape for editor or any", "Type ESCape for editor or any"},
        {"host", 37, "0Type 3ESC0ape for editor or any 3o0",
         "\x03" "0Type \x03" "3ESC\x03" "0ape for editor or any \x03" "3o\x03" "0"},
        {"ansi", 37, "Type ESCape for editor or any other",
         "\x1b[0mType \x1b[0;35mESC\x1b[0mape for editor or any \x1b[0;35mother \x1b[0m"},
        {"none", 37, "Type ESCape for editor or any other", "Type ESCape for editor or any other "},
    };
    for (const Row &r : table) {
        std::string why = std::string(r.how) + " in " + std::to_string(r.cols) + " columns";
        e2e::TempDir dir;
        Term t;
        e2e::StartOptions o;
        o.cwd = dir.path;
        o.cols = r.cols;
        o.env = {std::string("DALMO_COLOURS=") + r.how};
        o.host_colors = false;
        ASSERT_TRUE(t.start({e2e::dalmo_ansi(), "24", std::to_string(r.cols), "1", "m.txt"}, o)) << why;
        ASSERT_TRUE(t.wait_row(23, r.shown)) << why;
        ASSERT_TRUE(t.wait_quiet());
        // the message, and nothing more of it: what follows, if anything, addresses the cursor
        std::string head = "\x1b[24H" + r.sent;
        size_t at = t.output().find(head);
        ASSERT_NE(at, std::string::npos) << why << "\n" << e2e::escape(t.output());
        std::string rest = t.output().substr(at + head.size());
        EXPECT_TRUE(rest.empty() || (rest.size() > 2 && rest.compare(0, 2, "\x1b[") == 0 && rest[2] >= '1' && rest[2] <= '9'))
            << why << "\n" << e2e::escape(rest);
        ASSERT_TRUE(t.type("\x1b:q\r"));
        ASSERT_TRUE(t.wait_exit()) << why;
    }
}

}  // namespace
