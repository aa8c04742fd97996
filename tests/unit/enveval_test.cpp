// Environment references in names, and mode lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "capture.h"
#include "testbuf.h"

using V = std::vector<std::string>;

TEST(EnvEval, Table)
{
    // DMH is a prefix of DMHOME, so both must be set for the shortest-name row: "$DMHOME" takes
    // DMH's "h" and keeps the remaining "OME".
    setenv("DMU", "/u", 1);
    setenv("DMH", "h", 1);
    setenv("DMHOME", "/home", 1);
    // Each round turns "$DMLOOP" into "$DMLOOPx", one character longer, so the room runs out.
    // DMSELF expands to itself at the same length, so room alone would not end that one.
    setenv("DMLOOP", "$DMLOOPx", 1);
    setenv("DMSELF", "$DMSELF", 1);
    setenv("DMDOLLAR", "$DMU", 1);
    // A null `out` means the text left behind is not compared, just the result and the length.
    struct Row { const char *in; int len; const char *out; int result; };
    const Row rows[] = {
        {"$DMU/x", 80, "/u/x", 0},
        {"a$DMU$DMU", 80, "a/u/u", 0},
        {"$DMHOME", 80, "hOME", 0},             // the shortest name wins
        {"$DMDOLLAR/y", 80, "/u/y", 0},         // values are scanned again
        {"$NO_SUCH_VARIABLE_HERE", 80, "$NO_SUCH_VARIABLE_HERE", -1},
        {"trail$", 80, "trail$", -1},
        {"ab$DMU", 4, "ab$DMU", -1},            // "ab/u" needs 5 bytes
        {"ab$DMU", 5, "ab/u", 0},
        {"$DMLOOP", 80, nullptr, -1},           // stopped by the room
        {"$DMSELF", 80, "$DMSELF", -1},         // stopped by the count
        {"plain", 300, "plain", -1},
        {"plain", 256, "plain", 0},
    };
    for (const Row &r : rows) {
        char buf[300];
        snprintf(buf, sizeof buf, "%s", r.in);
        EXPECT_EQ(EnvEval(buf, r.len), r.result) << r.in;
        if (r.out) {
            EXPECT_STREQ(buf, r.out) << r.in;
        }
        // Input that starts out longer than the room may stay as it is: "ab$DMU" with len 4 is
        // allowed its own 6 characters, not 3.
        EXPECT_LE(strlen(buf), std::max(strlen(r.in), (size_t)r.len - 1)) << r.in;  // never grown past the room
    }
}

class ModeLines : public ::testing::Test {
protected:
    void SetUp() override
    {
        screen_size(24, 80);
        P(PI_MODELINES) = TRUE;
    }
    static int queued_ctrl_o(void)
    {
        int n = 0;
        while (anyinput())
            n += vgetc() == CTRL('O');
        return n;
    }
    static std::vector<std::string> numbered(int n, int at, const std::string &text)
    {
        std::vector<std::string> v;
        for (int i = 1; i <= n; i++)
            v.push_back(i == at ? text : "line " + std::to_string(i));
        return v;
    }
};

TEST_F(ModeLines, WhichLinesRun)
{
    struct Row { int lines, at; const char *text; int modelines; int ts; int runs; };
    const Row rows[] = {
        {12, 2, "# vi:set ts=4:", TRUE, 4, 1},
        {12, 2, "# vi:set ts=4", TRUE, 8, 0},   // no closing colon
        {12, 2, "# vi:set ts=4:", FALSE, 8, 0},
        {20, 7, "vi:set ts=4:", TRUE, 8, 0},
        {20, 16, "vi:set ts=4:", TRUE, 4, 1},
        {20, 5, "ex:set ts=6:", TRUE, 6, 1},
        {3, 2, "vi:set ts=4:", TRUE, 4, 2},    // scanned from both ends
        {12, 1, "index:set ts=3:", TRUE, 3, 1}, // inside a word too
        {12, 1, "vi:set ts=2: vi:set sm:", TRUE, 2, 2},
    };
    for (const Row &r : rows) {
        param_reset();
        P(PI_MODELINES) = r.modelines;
        tb_make(numbered(r.lines, r.at, r.text));
        capture_output([] { do_mlines(); });
        EXPECT_EQ(P(PI_TABSTOP), r.ts) << r.text << " at " << r.at;
        EXPECT_EQ(queued_ctrl_o(), r.runs) << r.text << " at " << r.at;
    }
}

TEST_F(ModeLines, OnlySettingsRun)
{
    const char *const rows[] = {
        "vi:1,$d:", "vi:d:", "ex:w /tmp/dalmo-modeline-out:", "vi:!touch /tmp/dalmo-modeline-out:",
        "vi:r /etc/passwd:", "vi:q!:",
    };
    for (const char *text : rows) {
        tb_make({"first", text, "last"});
        Changed = FALSE;
        std::string out = capture_output([] { do_mlines(); });
        EXPECT_EQ(tb_lines(), V({"first", text, "last"})) << text;
        EXPECT_FALSE(Changed) << text;
        EXPECT_EQ(status_shown(), "Only set commands allowed in mode lines") << text << ": " << out;
        EXPECT_EQ(queued_ctrl_o(), 0) << text;
    }
    EXPECT_NE(access("/tmp/dalmo-modeline-out", F_OK), 0);
}

TEST_F(ModeLines, CheckOneLine)
{
    tb_make({""});
    // Called directly, so the line's place in the buffer plays no part. Text before "vi:" and
    // after the closing colon is ignored, and one "set" takes several settings.
    capture_output([] { chk_mline("x vi: set ts=5 nows: y"); });
    EXPECT_EQ(P(PI_TABSTOP), 5);
    EXPECT_EQ(P(PI_WRAPSCAN), 0);
}
