// Tag jumps through tags files made by the real ctags, the help screens,
// and the commands run at start-up from EXINIT and from mode lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"

namespace {

const std::string kMainC = std::string(CASES_DIR) + "/tags/main.c";
const std::string kUtilC = std::string(CASES_DIR) + "/tags/util.c";

// One editor in a fresh directory holding the two C sources.
struct Session {
    e2e::TempDir dir;
    e2e::Term t;

    Session()
    {
        std::string bytes;
        EXPECT_TRUE(e2e::read_file(kMainC, &bytes));
        EXPECT_TRUE(e2e::write_file(dir.file("main.c"), bytes));
        EXPECT_TRUE(e2e::read_file(kUtilC, &bytes));
        EXPECT_TRUE(e2e::write_file(dir.file("util.c"), bytes));
    }

    // The real ctags on both sources; extra words such as --format=1.
    ::testing::AssertionResult ctags(const std::string &opts = "")
    {
        std::string cmd = "cd '" + dir.path + "' && ctags " + opts + " main.c util.c";
        if (std::system(cmd.c_str()) != 0)
            return ::testing::AssertionFailure() << "ctags failed: " << cmd;
        if (!e2e::file_exists(dir.file("tags")))
            return ::testing::AssertionFailure() << "ctags wrote no tags file";
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult tags(const std::string &bytes)
    {
        if (!e2e::write_file(dir.file("tags"), bytes))
            return ::testing::AssertionFailure() << "cannot write tags";
        return ::testing::AssertionSuccess();
    }

    // Started and past the novice prompt.
    ::testing::AssertionResult open(const std::string &file, const std::string &mode = "0",
                                    std::vector<std::string> env = {}, int rows = 24,
                                    const char *program = nullptr)
    {
        e2e::StartOptions o;
        o.cwd = dir.path;
        o.env = env;
        o.rows = rows;
        auto r = t.start({program ? program : e2e::dalmo_ansi(), std::to_string(rows), "80", mode, file}, o);
        if (!r)
            return r;
        return t.enter_editor();
    }
};

// Waits for the cursor: its placement may come a moment after the text.
::testing::AssertionResult cursor_at(e2e::Term &t, int row, int col = -1)
{
    return t.wait_until([&] { return t.cursor_row() == row && (col < 0 || t.cursor_col() == col); },
                        "cursor at row " + std::to_string(row));
}

std::string info(const char *name, int line, int total)
{
    char buf[80];
    snprintf(buf, sizeof buf, "\"%s\" line %d of %d -- %d %% --", name, line, total, line * 100 / total);
    return buf;
}

// ---------------------------------------------------------------- tags

struct Format {
    const char *name;
    const char *opts;
    bool searches;          // the address is a search, not a line number
};
const Format formats[] = {{"extended", "", true},
                          {"original", "--format=1", true},
                          {"backward", "-B", true},
                          {"line_numbers", "--excmd=number", false},
                          {"original_line_numbers", "--format=1 --excmd=number", false}};
void PrintTo(const Format &f, std::ostream *os) { *os << f.name; }

class TagJump : public ::testing::TestWithParam<Format> {};

// Another file: it is loaded with the cursor on line 1, so a definition on
// line 1 is reached only by the search wrapping around.
TEST_P(TagJump, ColonTaToOtherFileThenSameFile)
{
    Session s;
    ASSERT_TRUE(s.ctags(GetParam().opts));
    ASSERT_TRUE(s.open("main.c"));
    ASSERT_TRUE(s.t.type(":ta helper\r"));
    ASSERT_TRUE(s.t.wait_row(-1, info("util.c", 1, 9)));
    EXPECT_EQ(s.t.row(0), "int helper(int x)");
    EXPECT_TRUE(cursor_at(s.t, 0, 0));
    // util.c is now current and unchanged: nothing is reloaded.
    ASSERT_TRUE(s.t.type(":ta other\r"));
    ASSERT_TRUE(s.t.wait_row(-1, info("util.c", 6, 9)));
    EXPECT_TRUE(cursor_at(s.t, 5));
}

// Ctrl-] on a call below its definition in the same file wraps around to it;
// on a name defined in the other file it switches there.
TEST_P(TagJump, CtrlBracketSameFileWrapsAndOtherFile)
{
    Session s;
    ASSERT_TRUE(s.ctags(GetParam().opts));
    ASSERT_TRUE(s.open("main.c"));
    ASSERT_TRUE(s.t.type("8G^w"));          // on "twice" in the return line
    ASSERT_TRUE(cursor_at(s.t, 7));
    ASSERT_TRUE(s.t.type("\x1d"));
    ASSERT_TRUE(s.t.wait_row(-1, info("main.c", 1, 9)));
    EXPECT_TRUE(cursor_at(s.t, 0));
    ASSERT_TRUE(s.t.type("8G^www"));        // on "helper"
    ASSERT_TRUE(s.t.type("\x1d"));
    ASSERT_TRUE(s.t.wait_row(-1, info("util.c", 1, 9)));
    EXPECT_EQ(s.t.row(0), "int helper(int x)");
    // "n" repeats the search the tag ran.
    if (GetParam().searches) {
        ASSERT_TRUE(s.t.type("Gn"));
        EXPECT_TRUE(cursor_at(s.t, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(Ctags, TagJump, ::testing::ValuesIn(formats),
                         [](const ::testing::TestParamInfo<Format> &i) { return std::string(i.param.name); });

struct Refusal {
    const char *name;
    const char *tags;       // null: no tags file; "ctags": made by ctags
    const char *mode;
    const char *before;     // keys typed before the command
    const char *cmd;
    const char *message;    // the bottom row afterwards
    const char *seen;       // also in the output on the way (or "")
    const char *row0;       // the first row afterwards: still main.c
};

const char kMain1[] = "static int twice(int x)";
const char kMain1x[] = "tatic int twice(int x)";
const char kHelperLine[] = "helper\tutil.c\t/^int helper(int x)$/\n";

const Refusal refusals[] = {
    {"no_tags_file", nullptr, "0", "", ":ta helper\r", "Can't open tags file", "", kMain1},
    {"bad_line_first", "garbage\nhelper\tutil.c\t/^int helper(int x)$/\n", "0", "", ":ta helper\r",
     "Format error in tags file", "", kMain1},
    {"one_tab_only", "helper\tutil.c\n", "0", "", ":ta helper\r", "Format error in tags file", "", kMain1},
    {"unknown_name", "ctags", "0", "", ":ta nosuch\r", "tag not found", "", kMain1},
    {"no_name", "ctags", "0", "", ":ta\r", "tag not found", "", kMain1},
    {"case_matters", "ctags", "0", "", ":ta Helper\r", "tag not found", "", kMain1},
    {"unsaved_changes", "ctags", "0", "x", ":ta helper\r", "tag not found",
     "No write since last change (use ! to override)", kMain1x},
    {"unsaved_changes_current_file", "ctags", "0", "x", ":ta twice\r", "tag not found",
     "No write since last change (use ! to override)", kMain1x},
    {"restricted", "ctags", "1", "", ":ta helper\r", "tag not found", ":e disabled", kMain1},
    {"untag_without_stack", "ctags", "0", "", ":untag\r", "Tag stacking not enabled", "", kMain1},
    {"untag_with_stack", "ctags", "0", ":set tg\r", ":untag\r", "Unrecognized command", "", kMain1},
    // An entry whose search would type keys of its own is never queued.
    {"escape_in_search", "helper\tutil.c\t/^x\x1b:!touch pwned\r/\n", "0", "", ":ta helper\r",
     "Format error in tags file", "", kMain1},
    {"command_for_search", "helper\tutil.c\t:!touch pwned\n", "0", "", ":ta helper\r",
     "Format error in tags file", "", kMain1},
};
void PrintTo(const Refusal &r, std::ostream *os) { *os << r.name; }

class TagRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(TagRefusal, ShowsMessageAndStays)
{
    const Refusal &r = GetParam();
    Session s;
    if (r.tags && std::string(r.tags) == "ctags") {
        ASSERT_TRUE(s.ctags());
    } else if (r.tags) {
        ASSERT_TRUE(s.tags(r.tags));
    }
    ASSERT_TRUE(s.open("main.c", r.mode));
    ASSERT_TRUE(s.t.type(r.before));
    size_t from = s.t.mark();
    ASSERT_TRUE(s.t.type(r.cmd));
    ASSERT_TRUE(s.t.wait_row(-1, r.message));
    if (*r.seen) {
        EXPECT_NE(s.t.output_since(from).find(r.seen), std::string::npos);
    }
    EXPECT_EQ(s.t.row(0), r.row0);
    // No stray queued keys: the cursor is where it was and the next key works.
    EXPECT_TRUE(cursor_at(s.t, 0));
    ASSERT_TRUE(s.t.type("j"));
    EXPECT_TRUE(cursor_at(s.t, 1));
    EXPECT_FALSE(e2e::file_exists(s.dir.file("pwned")));
}

INSTANTIATE_TEST_SUITE_P(Messages, TagRefusal, ::testing::ValuesIn(refusals),
                         [](const ::testing::TestParamInfo<Refusal> &i) { return std::string(i.param.name); });

// Without wrap-around the search in the new file starts after line 1 and
// cannot find a definition there (the failed search ends the queued keys:
// its message stays); one further down is found.
TEST(TagFile, NoWrapscanMissesLineOne)
{
    Session s;
    ASSERT_TRUE(s.ctags());
    ASSERT_TRUE(s.open("main.c", "0", {"EXINIT=set nows"}));
    ASSERT_TRUE(s.t.type(":ta helper\r"));
    ASSERT_TRUE(s.t.wait_row(-1, "Pattern not found"));
    ASSERT_TRUE(s.t.type("\x07"));
    ASSERT_TRUE(s.t.wait_row(-1, info("util.c", 1, 9)));
    ASSERT_TRUE(s.t.type(":e main.c\r:ta other\r"));
    ASSERT_TRUE(s.t.wait_row(-1, info("util.c", 6, 9)));
}

// A bad line after the wanted entry is never read.
TEST(TagFile, BadLineAfterEntryNotRead)
{
    Session s;
    ASSERT_TRUE(s.tags(std::string(kHelperLine) + "garbage\n"));
    ASSERT_TRUE(s.open("main.c"));
    ASSERT_TRUE(s.t.type(":ta helper\r"));
    ASSERT_TRUE(s.t.wait_row(-1, info("util.c", 1, 9)));
}

// DOS line ends in the tags file are read as text; a long pattern is cut
// to what the command line takes and still finds the definition.
TEST(TagFile, CrLfLinesAndLongPattern)
{
    Session s;
    std::string longname(150, 'y');
    ASSERT_TRUE(e2e::write_file(s.dir.file("long.c"), "int a;\nint " + longname + ";\n"));
    ASSERT_TRUE(s.tags("helper\tutil.c\t/^int helper(int x)$/\r\n"
                       "longy\tlong.c\t/^int " + longname + ";$/\r\n"));
    ASSERT_TRUE(s.open("main.c"));
    ASSERT_TRUE(s.t.type(":ta helper\r"));
    ASSERT_TRUE(s.t.wait_row(-1, info("util.c", 1, 9)));
    ASSERT_TRUE(s.t.type(":ta longy\r"));
    ASSERT_TRUE(s.t.wait_row(-1, info("long.c", 2, 2)));
}

// With "!" unsaved changes are dropped; naming the current file reloads it
// from disk before the search runs.
TEST(TagFile, ForceDiscardsChanges)
{
    Session s;
    ASSERT_TRUE(s.ctags());
    ASSERT_TRUE(s.open("main.c"));
    ASSERT_TRUE(s.t.type("Gx"));
    ASSERT_TRUE(s.t.type(":ta! twice\r"));
    ASSERT_TRUE(s.t.wait_row(-1, info("main.c", 1, 9)));
    EXPECT_EQ(s.t.row(8), "}");
    ASSERT_TRUE(s.t.type("x:ta! other\r"));
    ASSERT_TRUE(s.t.wait_row(-1, info("util.c", 6, 9)));
}

// ---------------------------------------------------------------- help

std::string at(int col, const std::string &text) { return std::string(col, ' ') + text; }

// The footer stands at its columns; page text may share its rows but must
// end before it.
bool footer_row(const std::string &row, int col, const std::string &text)
{
    return row.size() == col + text.size() && row.compare(col, std::string::npos, text) == 0 &&
           row[col - 1] == ' ';
}

::testing::AssertionResult footer(e2e::Term &t, int page, int rows = 24)
{
    std::string title = "PAGE " + std::to_string(page) + " OF HELP";
    const std::pair<int, std::string> want[] = {
        {63, title}, {63, "--------------"}, {54, "<Press Esc to quit Help>"},
        {44, "<Other keys navigate Help screens>"}};
    auto r = t.wait_until([&] { return footer_row(t.row(rows - 4), want[0].first, want[0].second); },
                          "footer of page " + std::to_string(page));
    if (!r)
        return r;
    for (int i = 0; i < 4; i++)
        if (!footer_row(t.row(rows - 4 + i), want[i].first, want[i].second))
            return ::testing::AssertionFailure() << "row " << rows - 4 + i << " reads '" << t.row(rows - 4 + i)
                                                 << "'\n" << t.describe();
    return ::testing::AssertionSuccess();
}

const char *const kIndex[] = {
    "   Index to HELP Screens",
    "   =====================",
    "",
    "      0    Help index  (this screen)",
    "      1    Positioning within file, adjusting the screen",
    "      2    Character positioning",
    "      3    Line positioning, marking & returning, undo & redo",
    "      4    Insert & replace, words, sentences, paragraphs",
    "      5    Operators, miscellaneous operations, yank & put",
    "      6    \"Ex\" command line operations",
    "      7    Set parameters",
    "      8    System-specific features",
    "",
    "Typing Escape will put you into \"Command Mode\"",
    "",
    "To Get this Help Screen While in the Editor Type:",
    "<ESC>:help<CR> - That's \"Escape,Colon,h,e,l,p,Carriage Return\"",
};

struct Build {
    const char *name;
    const char *(*program)();
};
const Build builds[] = {{"ansi", e2e::dalmo_ansi}, {"bios", e2e::dalmo_bios}};
void PrintTo(const Build &b, std::ostream *os) { *os << b.name; }

class HelpIndex : public ::testing::TestWithParam<Build> {};

// The novice prompt's "other key" opens the index; leaving shows the file.
TEST_P(HelpIndex, NoviceKeyOpensIndexLeavingRedraws)
{
    Session s;
    e2e::StartOptions o;
    o.cwd = s.dir.path;
    ASSERT_TRUE(s.t.start({GetParam().program(), "24", "80", "0", "main.c"}, o));
    ASSERT_TRUE(s.t.wait_text("Type ESCape for editor"));
    ASSERT_TRUE(s.t.type("h"));
    ASSERT_TRUE(footer(s.t, 0));
    EXPECT_EQ(s.t.row(0), "   Index to HELP Screens" + at(52 - 24, "VELKO - Version 3.69a"));
    for (int r = 1; r < 17; r++)
        EXPECT_EQ(s.t.row(r), kIndex[r]) << "row " << r;
    EXPECT_EQ(s.t.row(17), "");
    ASSERT_TRUE(s.t.type("\x1b"));
    ASSERT_TRUE(s.t.wait_row(0, "static int twice(int x)"));
    EXPECT_EQ(s.t.row(8), "}");
    EXPECT_FALSE(s.t.screen_contains("HELP"));
}

// Pages are not cut to a small screen; drawing them there harms nothing.
TEST_P(HelpIndex, SmallScreens)
{
    for (const auto &size : {std::pair<int, int>{10, 40}, std::pair<int, int>{3, 20}}) {
        Session s;
        e2e::StartOptions o;
        o.cwd = s.dir.path;
        o.rows = size.first;
        o.cols = size.second;
        ASSERT_TRUE(s.t.start({GetParam().program(), std::to_string(size.first), std::to_string(size.second),
                               "0", "main.c"}, o));
        ASSERT_TRUE(s.t.wait_text("Type ESC"));
        for (const char *k : {"h", "7", "8", "jjj", "0", "x"})
            ASSERT_TRUE(s.t.type(k));
        ASSERT_TRUE(s.t.wait_text("static int"));
        ASSERT_TRUE(s.t.type(":help\r\x1b:q\r"));
        ASSERT_TRUE(s.t.wait_exit());
        EXPECT_EQ(s.t.exit_code(), 0) << size.first << "x" << size.second;
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, HelpIndex, ::testing::ValuesIn(builds),
                         [](const ::testing::TestParamInfo<Build> &i) { return std::string(i.param.name); });

// Help opens where it was left; the page keys move through the pages.
TEST(Help, PageKeysAndLastPage)
{
    Session s;
    ASSERT_TRUE(s.open("main.c"));
    ASSERT_TRUE(s.t.type(":help\r"));
    ASSERT_TRUE(footer(s.t, 0));
    struct Step {
        const char *keys;
        int page;
    };
    const Step steps[] = {
        {"k", 0},     {"p", 0},      {"j", 1},      {" ", 2},      {"\r", 3},      {"-", 2},
        {"7", 7},     {"9", 7},      {"n", 8},      {"+", 8},      {"b", 7},       {"3", 3},
        {"G", 3},     {"zG", 8},     {"0", 0},      {"\x1b[B", 1}, {"\x1b[A", 0},  // arrows
        {"\x1b[6~", 1}, {"\x1b[5~", 0},                                             // PgDn, PgUp
        {"5", 5},
    };
    for (const Step &st : steps) {
        ASSERT_TRUE(s.t.type(st.keys)) << e2e::escape(st.keys);
        ASSERT_TRUE(footer(s.t, st.page)) << "after " << e2e::escape(st.keys);
    }
    ASSERT_TRUE(s.t.type("q"));
    ASSERT_TRUE(s.t.wait_row(0, "static int twice(int x)"));
    ASSERT_TRUE(s.t.type(":help\r"));
    ASSERT_TRUE(footer(s.t, 5));
    EXPECT_EQ(s.t.row(0), "Operators (double to affect lines)");
    ASSERT_TRUE(s.t.type("x"));
    ASSERT_TRUE(s.t.wait_row(0, "static int twice(int x)"));
    ASSERT_TRUE(s.t.type("\x1bOP"));            // F1
    ASSERT_TRUE(footer(s.t, 5));
    ASSERT_TRUE(s.t.type("Q"));
    ASSERT_TRUE(s.t.wait_row(0, "static int twice(int x)"));
    ASSERT_TRUE(s.t.type("\x80"));            // the help code of normal mode
    ASSERT_TRUE(footer(s.t, 5));
    ASSERT_TRUE(s.t.type("X"));
    ASSERT_TRUE(s.t.wait_row(0, "static int twice(int x)"));
}

// Every page fits beside its footer on a 24-row screen.
TEST(Help, EveryPageKeepsFooterClear)
{
    Session s;
    ASSERT_TRUE(s.open("main.c"));
    const char *const titles[] = {
        "   Index to HELP Screens", "Positioning within file", "Character Positioning",
        "Line Positioning", "Insert and Replace", "Operators (double to affect lines)",
        "EX command-line operations", "Set Parameters", "MSDOS & OS/2 Special Keys"};
    ASSERT_TRUE(s.t.type(":help\r"));
    for (int p = 0; p <= 8; p++) {
        ASSERT_TRUE(s.t.type(std::string(1, (char)('0' + p))));
        ASSERT_TRUE(footer(s.t, p));
        EXPECT_EQ(s.t.row(0).substr(0, std::string(titles[p]).size()), titles[p]);
        for (const std::string &row : s.t.rows())
            EXPECT_LE(row.size(), 80u);
    }
    ASSERT_TRUE(s.t.type("\x1b"));
}

bool has_row(e2e::Term &t, const std::string &text)
{
    for (const std::string &r : t.rows())
        if (r == text)
            return true;
    return false;
}

// Pages 4 and 5 follow tildeop, page 6 follows tagstack.
TEST(Help, PagesFollowParameters)
{
    Session s;
    ASSERT_TRUE(s.open("main.c"));
    const std::string tilde4 = "    ~           change the case of the character at the cursor";
    const std::string tilde5 = "    ~           reverse case";
    const std::string alt_plain = "    :e #        edit alternate file (also ctrl-^)";
    const std::string alt_stack = "    :e #        edit alternate file";
    const std::string untag = "    :untag      back to before last ':ta' (also ctrl-^)";

    ASSERT_TRUE(s.t.type(":help\r4"));
    ASSERT_TRUE(footer(s.t, 4));
    EXPECT_TRUE(has_row(s.t, tilde4));
    ASSERT_TRUE(s.t.type("5"));
    ASSERT_TRUE(footer(s.t, 5));
    EXPECT_FALSE(has_row(s.t, tilde5));
    ASSERT_TRUE(s.t.type("6"));
    ASSERT_TRUE(footer(s.t, 6));
    EXPECT_TRUE(has_row(s.t, alt_plain));
    EXPECT_FALSE(has_row(s.t, untag));
    ASSERT_TRUE(s.t.type("\x1b:set to tg\r"));

    ASSERT_TRUE(s.t.type(":help\r4"));
    ASSERT_TRUE(footer(s.t, 4));
    EXPECT_FALSE(has_row(s.t, tilde4));
    ASSERT_TRUE(s.t.type("5"));
    ASSERT_TRUE(footer(s.t, 5));
    EXPECT_TRUE(has_row(s.t, tilde5));
    ASSERT_TRUE(s.t.type("6"));
    ASSERT_TRUE(footer(s.t, 6));
    EXPECT_TRUE(has_row(s.t, alt_stack));
    EXPECT_TRUE(has_row(s.t, untag));
    EXPECT_FALSE(has_row(s.t, alt_plain));
    ASSERT_TRUE(s.t.type("\x1b"));
}

std::string entry(const char *shortname, const char *fullname, const char *value)
{
    char buf[80];
    snprintf(buf, sizeof buf, "     %6s  %-10s  %s", shortname, fullname, value);
    return buf;
}

// Page 7 lists the current values, two to a row, then the noted ones.
TEST(Help, ParameterPage)
{
    Session s;
    ASSERT_TRUE(s.open("main.c", "0", {"EXINIT=set ts=4 nows"}));
    ASSERT_TRUE(s.t.type(":help\r7"));
    ASSERT_TRUE(footer(s.t, 7));
    const std::string rows[] = {
        "Set Parameters",
        "    :set param-name[=param-value]   to set",
        "    :set sm, :set nosm, :set co=23  examples",
        "    :set all    display all values",
        "    :set        display non-default values",
        "",
        "Abbrev, name, and current value:",
        entry("ai", "autoindent", "no ") + entry("sm", "showmatch", "no"),
        entry("bk", "backup", "no ") + entry("co", "color", ""),
        entry("ts", "tabstop", "4  ") + entry("mo", "showmode", "no"),
        entry("ic", "ignorecase", "no ") + entry("ml", "modelines", "no"),
        entry("tg", "tagstack", "no ") + entry("to", "tildeop", "no"),
        entry("eb", "errorbells", "no ") + entry("vb", "vbell", "yes"),
        entry("lines", "lines", "24 ") + entry("nu", "number", "no"),
        entry("scroll", "scroll", "12 ") + " (# of lines for ^D, ^U)",
        entry("list", "list", "no ") + " (show tabs, newlines graphically)",
        entry("report", "report", "5  ") + " (min # of lines to report on oper)",
        entry("ws", "wrapscan", "no ") + " (search wraps around end of file)",
        entry("cr", "return", "yes") + " (write newline to file as CR-LF)",
    };
    for (int r = 0; r < (int)(sizeof rows / sizeof rows[0]); r++) {
        if (r == 8) {       // the colour depends on the screen: only its place
            EXPECT_EQ(s.t.row(r).substr(0, rows[r].size()), rows[r]) << "row " << r;
            continue;
        }
        EXPECT_EQ(s.t.row(r), rows[r]) << "row " << r;
    }
    EXPECT_FALSE(s.t.screen_contains("terse"));
    ASSERT_TRUE(s.t.type("\x1b"));
}

// Page 8 names what the function keys queue.
TEST(Help, FunctionKeyPage)
{
    Session s;
    ASSERT_TRUE(s.open("main.c"));
    ASSERT_TRUE(s.t.type(":help\rG"));
    ASSERT_TRUE(footer(s.t, 8));
    const char *const keys[] = {
        "F1   Help", "F2   Next file (:n)", "discard changes (:n!)", "F3   Previous file (:N)",
        "discard changes (:N!)", "F4   Alternate file (:e #)", "discard changes (:e! #)",
        "F5   Rewind file list (:rew)", "discard changes (:rew!)", "F6   Next function (]])",
        "Prev. function ([[)", "F8   Global subst. (:1,$s/)", "F10  Save & quit (:x)",
        "discard changes (:q!)"};
    for (const char *k : keys)
        EXPECT_TRUE(s.t.screen_contains(k)) << k;
    ASSERT_TRUE(s.t.type("\x1b"));
}

// ---------------------------------------------------------------- start-up commands

// A tab shows as many columns as the tabstop says.
int tab_width(e2e::Term &t, int row)
{
    std::string r = t.row(row);
    return (int)r.find('x');
}

TEST(Startup, ExinitWithLines)
{
    Session s;
    ASSERT_TRUE(e2e::write_file(s.dir.file("t.txt"), "\tx\n"));
    ASSERT_TRUE(s.open("t.txt", "0", {"EXINIT=set ts=4", "LINES=20"}));
    ASSERT_TRUE(s.t.wait_row(0, "    x"));
    ASSERT_TRUE(s.t.type("\x07"));
    ASSERT_TRUE(s.t.wait_row(19, info("t.txt", 1, 1)));
    EXPECT_EQ(s.t.row(23), "");
}

struct ModeLine {
    const char *name;
    const char *exinit;     // null: none
    int lines;              // file length
    int at;                 // 1-based line holding the text
    const char *text;
    int tabstop;            // what a tab then shows as
};

const ModeLine mode_lines[] = {
    {"off_by_default", nullptr, 20, 2, "vi:set ts=4:", 8},
    {"second_line", "set ml", 20, 2, "vi:set ts=4:", 4},
    {"ex_prefix_inside_text", "set ml", 20, 3, "some index:set ts=2: here", 2},
    {"no_closing_colon", "set ml", 20, 2, "vi:set ts=4", 8},
    {"line_five", "set ml", 20, 5, "vi:set ts=4:", 4},
    {"line_six_not_scanned", "set ml", 20, 6, "vi:set ts=4:", 8},
    {"line_seven_not_scanned", "set ml", 20, 7, "vi:set ts=4:", 8},
    {"line_fifteen_not_scanned", "set ml", 20, 15, "vi:set ts=4:", 8},
    {"line_sixteen", "set ml", 20, 16, "vi:set ts=4:", 4},
    {"last_line", "set ml", 20, 20, "vi:set ts=4:", 4},
    {"overrides_exinit", "set ml ts=2", 20, 1, "vi:set ts=4:", 4},
};
void PrintTo(const ModeLine &m, std::ostream *os) { *os << m.name; }

class ModeLines : public ::testing::TestWithParam<ModeLine> {};

TEST_P(ModeLines, RunWhereAllowed)
{
    const ModeLine &m = GetParam();
    Session s;
    std::string text;
    for (int i = 1; i <= m.lines; i++)
        text += i == m.at ? std::string(m.text) + "\n" : "\tx\n";
    ASSERT_TRUE(e2e::write_file(s.dir.file("m.txt"), text));
    std::vector<std::string> env;
    if (m.exinit)
        env.push_back(std::string("EXINIT=") + m.exinit);
    ASSERT_TRUE(s.open("m.txt", "0", env));
    int row = m.at == 1 ? 1 : 0;
    ASSERT_TRUE(s.t.wait_until([&] { return tab_width(s.t, row) == m.tabstop; },
                               "tab shown " + std::to_string(m.tabstop) + " wide"));
}

INSTANTIATE_TEST_SUITE_P(Table, ModeLines, ::testing::ValuesIn(mode_lines),
                         [](const ::testing::TestParamInfo<ModeLine> &i) { return std::string(i.param.name); });

// A file from a stranger cannot run a shell command or write a file.
TEST(Startup, ModeLineRunsNoCommandButSet)
{
    Session s;
    ASSERT_TRUE(e2e::write_file(s.dir.file("m.txt"),
                                "vi:!touch pwned1:\nvi:w stolen.txt:\nex:r !touch pwned2:\n"
                                "vi:sh:\n\tx\n"));
    ASSERT_TRUE(s.open("m.txt", "0", {"EXINIT=set ml"}));
    ASSERT_TRUE(s.t.wait_row(4, "        x"));
    EXPECT_NE(s.t.output().find("Only set commands allowed in mode lines"), std::string::npos);
    ASSERT_TRUE(s.t.type(":q!\r"));
    ASSERT_TRUE(s.t.wait_exit());
    EXPECT_FALSE(e2e::file_exists(s.dir.file("pwned1")));
    EXPECT_FALSE(e2e::file_exists(s.dir.file("pwned2")));
    EXPECT_FALSE(e2e::file_exists(s.dir.file("stolen.txt")));
    std::string bytes;
    ASSERT_TRUE(e2e::read_file(s.dir.file("m.txt"), &bytes));
    EXPECT_EQ(bytes.substr(0, 3), "vi:");
}

}  // namespace
