// dalmo-bios against dalmo-ansi: the same keys on the same file must give
// the same text window, cursor and file, on both emulated hosts; and the
// BIOS build's own texts and colours.
#include "harness.h"

#include <string>
#include <vector>

namespace {

using e2e::Term;

constexpr int kRows = 24;
constexpr int kCols = 80;

struct Snapshot {
    std::vector<std::string> window;  // rows 0 .. kRows - 2
    int row = -1, col = -1;
};

struct Outcome {
    std::vector<Snapshot> steps;
    std::string file;
    int bells = 0;
};

std::string numbered(int n)
{
    std::string s;
    for (int i = 1; i <= n; i++)
        s += "line " + std::to_string(i) + (i % 7 == 0 ? "\twith a tab" : "") +
             (i % 11 == 0 ? std::string(100, 'w') : "") + "\n";
    return s;
}

struct Script {
    const char *name;
    int lines;                      // of the numbered file
    std::vector<std::string> keys;
    int term_rows = kRows;          // the terminal can be taller than the editor starts
    int window = kRows - 1;         // rows compared from the top
};

Snapshot look(const Term &t, int window)
{
    Snapshot s;
    for (int r = 0; r < window; r++)
        s.window.push_back(t.row(r));
    s.row = t.cursor_row();
    s.col = t.cursor_col();
    return s;
}

bool same(const Snapshot &a, const Snapshot &b) { return a.window == b.window && a.row == b.row && a.col == b.col; }

// Starts the program on a copy of the text, answers the first screen with
// ESC, types each key string and looks at the screen after it; then :wq.
// With a reference run it gives each step a moment to reach the same
// screen, so that a slow drawing is not taken for a different one.
Outcome drive(const char *program, const std::vector<std::string> &env, const std::string &text,
              const Script &script, const Outcome *want = nullptr)
{
    Outcome run;
    e2e::TempDir dir;
    EXPECT_TRUE(e2e::write_file(dir.file("file.txt"), text));
    Term t;
    e2e::StartOptions o;
    o.rows = script.term_rows;
    o.cols = kCols;
    o.cwd = dir.path;
    o.env = env;
    EXPECT_TRUE(t.start({program, std::to_string(kRows), std::to_string(kCols), "0", "file.txt"}, o));
    EXPECT_TRUE(t.wait_text("ape for editor or any"));   // the ANSI texts hold colour codes
    EXPECT_TRUE(t.type("\x1b"));
    for (const std::string &k : script.keys) {
        EXPECT_TRUE(t.type(e2e::unescape(k)));
        size_t i = run.steps.size();
        if (want != nullptr && i < want->steps.size())
            (void)t.wait_until([&] { return same(look(t, script.window), want->steps[i]); }, "the same screen", 2000);
        run.steps.push_back(look(t, script.window));
    }
    run.bells = t.bells();
    t.send(":wq\r");
    EXPECT_TRUE(t.wait_exit()) << t.describe();
    EXPECT_EQ(0, t.exit_code());
    e2e::read_file(dir.file("file.txt"), &run.file);
    return run;
}

const Script kScripts[] = {
    {"edits", 30, {"jjx", "dd", "onew line\\e", "3J", "u", "Oabove\\e", "yyP", "$", "0"}},
    {"scrolling", 120, {"\\x06", "\\x06", "50G", "\\x02", "k", "Hk", "Lj", "jjj", "\\x04", "\\x15", "G", "1G"}},
    {"rows", 60, {"10dd", "5j", "p", "P", "Hdd", "Lo\\e", "30dd", "u"}},
    {"long lines", 40, {"10G", "w", "$", "11G", "jj", "A end\\e", "21Gdd"}},
    {"messages", 20, {":set nu\\r", ":set\\r", " ", ":set nonu\\r", "zzz", ":junk\\r"}},
    {"help", 10, {":help\\r", "2", "\\e"}},
    {"43 rows", 100, {":set lines=43\\r", "\\x06", "30G", "dd", "k"}, 50, 42},
};

std::string host_name(bool tipro) { return tipro ? "tipro" : "ibmpc"; }

class SameAsAnsi : public ::testing::TestWithParam<bool> {};

TEST_P(SameAsAnsi, SameWindowCursorAndFile)
{
    const bool tipro = GetParam();
    std::vector<std::string> bios_env;
    if (tipro)
        bios_env.push_back("DALMO_HOST=tipro");
    for (const Script &s : kScripts) {
        SCOPED_TRACE(std::string(s.name) + " on " + host_name(tipro));
        std::string text = numbered(s.lines);
        if (tipro && s.term_rows > 25)
            continue;               // the TI has no taller mode
        Outcome ansi = drive(e2e::dalmo_ansi(), {}, text, s);
        Outcome bios = drive(e2e::dalmo_bios(), bios_env, text, s, &ansi);
        ASSERT_EQ(ansi.steps.size(), bios.steps.size());
        for (size_t i = 0; i < ansi.steps.size(); i++) {
            SCOPED_TRACE("after keys \"" + s.keys[i] + "\"");
            EXPECT_EQ(ansi.steps[i].window, bios.steps[i].window);
            EXPECT_EQ(ansi.steps[i].row, bios.steps[i].row);
            EXPECT_EQ(ansi.steps[i].col, bios.steps[i].col);
        }
        EXPECT_EQ(ansi.file, bios.file);
        EXPECT_EQ(ansi.bells, bios.bells);
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, SameAsAnsi, ::testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &i) { return host_name(i.param); });

class BiosScreen : public ::testing::TestWithParam<bool> {
protected:
    e2e::TempDir dir;
    Term t;

    void start(const std::string &text)
    {
        ASSERT_TRUE(e2e::write_file(dir.file("file.txt"), text));
        e2e::StartOptions o;
        o.rows = kRows;
        o.cols = kCols;
        o.cwd = dir.path;
        if (GetParam())
            o.env.push_back("DALMO_HOST=tipro");
        ASSERT_TRUE(t.start({e2e::dalmo_bios(), std::to_string(kRows), std::to_string(kCols), "0", "file.txt"}, o));
    }
};

TEST_P(BiosScreen, PromptAndBannerReadAsTheBiosTexts)
{
    start("alpha\nbeta\n");
    ASSERT_TRUE(t.wait_row(-1, "Type ESCape for editor or any other key for editor help.")) << t.describe();
    ASSERT_TRUE(t.type("\x1b"));
    EXPECT_TRUE(t.wait_row(-1, "<ESC>:help<CR> for help [velko3.69/DALMO-bios]")) << t.describe();
    EXPECT_EQ("alpha", t.row(0));
    EXPECT_EQ(std::string::npos, t.output().find('\x03')) << "no colour codes of the host";
    t.send(":q\r");
    EXPECT_TRUE(t.wait_exit());
    EXPECT_EQ(0, t.exit_code());
}

TEST_P(BiosScreen, ColourChangeRepaintsInTheNewAttribute)
{
    start("alpha\nbeta\n");
    ASSERT_TRUE(t.wait_text("Type ESCape for editor"));
    ASSERT_TRUE(t.type("\x1b"));
    size_t from = t.mark();
    ASSERT_TRUE(t.type(":set color=30\r"));
    std::string drawn = t.output_since(from);
    // yellow on blue: the PC's 1Eh; the TI keeps its colour bits and
    // reverse video, 1Eh again
    const char *sgr = GetParam() ? "\x1b[0;33;7m" : "\x1b[0;33;44;1m";
    size_t at = drawn.find(sgr);
    ASSERT_NE(std::string::npos, at) << e2e::escape(drawn);
    EXPECT_NE(std::string::npos, drawn.find("alpha", at)) << "the text drawn again in the new colour";
    EXPECT_EQ("alpha", t.row(0));
    EXPECT_EQ("beta", t.row(1));
    const int cells[][2] = {{0, 0}, {0, 4}, {0, 40}, {1, 0}, {12, 0}, {22, 79}, {23, 70}};
    for (const auto &rc : cells) {
        e2e::Cell c = t.cell(rc[0], rc[1]);
        SCOPED_TRACE(testing::Message() << "cell " << rc[0] << "," << rc[1]);
        EXPECT_EQ(3, c.fg);
        if (GetParam()) {
            EXPECT_TRUE(c.reverse);
        } else {
            EXPECT_EQ(4, c.bg);
            EXPECT_TRUE(c.bold);
        }
    }
    t.send(":q\r");
    EXPECT_TRUE(t.wait_exit());
    EXPECT_NE(std::string::npos, t.output().rfind("\x1b[0m\x1b[?25h")) << "the terminal's colours back at exit";
}

TEST_P(BiosScreen, BellSoundsAsABell)
{
    start("alpha\n");
    ASSERT_TRUE(t.wait_text("Type ESCape for editor"));
    ASSERT_TRUE(t.type("\x1b"));
    int before = t.bells();
    ASSERT_TRUE(t.type("\x1b"));    // ESC in normal mode is refused with the bell
    EXPECT_EQ(before + 1, t.bells());
    t.send(":q\r");
    EXPECT_TRUE(t.wait_exit());
}

INSTANTIATE_TEST_SUITE_P(Hosts, BiosScreen, ::testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &i) { return host_name(i.param); });

}  // namespace
