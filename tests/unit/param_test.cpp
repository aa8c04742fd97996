// The set command and the parameter listing.
#include <gtest/gtest.h>

#include <string>

#include "capture.h"
#include "dalmo.h"

class Param : public ::testing::Test {
protected:
    void SetUp() override { screen_size(24, 80); }
    static std::string set(const char *text)
    {
        std::string copy = text;
        return capture_output([&] { doset(&copy[0]); });
    }
    void expect_msg(const std::string &out, const char *want)
    {
        if (output_works()) {
            EXPECT_NE(status_shown().find(want), std::string::npos) << "wanted " << want << " in " << out;
        }
    }
};

TEST_F(Param, TableNamesAndDefaults)
{
    struct Row { int index; const char *full, *shortname; int value, kind; };
    const Row rows[] = {
        {PI_TABSTOP, "tabstop", "ts", 8, PARAM_NUM}, {PI_SCROLL, "scroll", "scroll", 12, PARAM_NUM},
        {PI_REPORT, "report", "report", 5, PARAM_NUM}, {PI_VBELL, "vbell", "vb", 1, PARAM_BOOL},
        {PI_SHOWMATCH, "showmatch", "sm", 0, PARAM_BOOL}, {PI_WRAPSCAN, "wrapscan", "ws", 1, PARAM_BOOL},
        {PI_ERRORBELLS, "errorbells", "eb", 0, PARAM_BOOL}, {PI_SHOWMODE, "showmode", "mo", 0, PARAM_BOOL},
        {PI_BACKUP, "backup", "bk", 0, PARAM_BOOL}, {PI_RETURN, "return", "cr", 1, PARAM_BOOL},
        {PI_LIST, "list", "list", 0, PARAM_BOOL}, {PI_IGNORECASE, "ignorecase", "ic", 0, PARAM_BOOL},
        {PI_AUTOINDENT, "autoindent", "ai", 0, PARAM_BOOL}, {PI_NUMBER, "number", "nu", 0, PARAM_BOOL},
        {PI_MODELINES, "modelines", "ml", 0, PARAM_BOOL}, {PI_TILDEOP, "tildeop", "to", 0, PARAM_BOOL},
        {PI_TERSE, "terse", "terse", 0, PARAM_BOOL}, {PI_TAGSTACK, "tagstack", "tg", 0, PARAM_BOOL},
    };
    for (const Row &r : rows) {
        EXPECT_STREQ(params[r.index].fullname, r.full);
        EXPECT_STREQ(params[r.index].shortname, r.shortname);
        EXPECT_EQ(params[r.index].value, r.value) << r.full;
        // The low two bits hold the kind; the mask keeps other flags out of the comparison.
        EXPECT_EQ(params[r.index].flags & 3, r.kind) << r.full;
    }
    EXPECT_STREQ(params[PI_LINES].fullname, "lines");
    EXPECT_STREQ(params[PI_COLOR].fullname, "color");
    EXPECT_STREQ(params[PI_COLOR].shortname, "co");
    EXPECT_STREQ(params[20].fullname, "");
    EXPECT_EQ(params[20].flags, 0);
}

TEST_F(Param, SeveralInOneCommand)
{
    set("ts=4 sm\tnows");
    // Blanks and tabs both separate the settings, and "no" in front of a name turns a boolean off.
    EXPECT_EQ(P(PI_TABSTOP), 4);
    EXPECT_EQ(P(PI_SHOWMATCH), 1);
    EXPECT_EQ(P(PI_WRAPSCAN), 0);
    for (int i = 0; i < 20; i++) {
        bool want = i == PI_TABSTOP || i == PI_SHOWMATCH || i == PI_WRAPSCAN;
        EXPECT_EQ((params[i].flags & PARAM_CHANGED) != 0, want) << params[i].fullname;
    }
    // The queued return stands in for a key press during the listing. FALSE limits the list to
    // changed parameters, so exactly the three set above follow the heading.
    std::string out = capture_output([] { stuffin("\r"); showparms(FALSE); });
    if (output_works()) {
        EXPECT_NE(out.find("Parameters:\r\n\ttabstop=4\r\n\tshowmatch\r\n\tnowrapscan\r\n"), std::string::npos) << out;
    }
}

TEST_F(Param, Errors)
{
    struct Row { const char *text; const char *message; int ts; int sm; };
    const Row rows[] = {
        {"ts=0", "Invalid tab size specified", 8, 0},
        {"ts=33", "Invalid tab size specified", 8, 0},
        {"ts=", "Invalid tab size specified", 8, 0},
        {"ts=0 sm", "Invalid tab size specified", 8, 0},       // the rest is ignored
        {"tabstop", "Invalid set of numeric parameter", 8, 0},
        {"nots=4", "Invalid set of numeric parameter", 8, 0},
        {"sm=1", "Invalid set of boolean parameter", 8, 0},
        {"bogus ts=5", "Unrecognized 'set' option", 5, 0},     // the rest still runs
        {"", "Unrecognized 'set' option", 8, 0},
        {"ts=32 sm", nullptr, 32, 1},
    };
    for (const Row &r : rows) {
        param_reset();
        std::string out = set(r.text);
        if (r.message)
            expect_msg(out, r.message);
        EXPECT_EQ(P(PI_TABSTOP), r.ts) << r.text;
        EXPECT_EQ(P(PI_SHOWMATCH), r.sm) << r.text;
    }
}

TEST_F(Param, PrefixRules)
{
    set("modelines");
    // Names match by prefix: "modelines" starts with "mo", the short name of showmode, and that
    // match wins. The short name "ml" is what reaches modelines.
    EXPECT_EQ(P(PI_SHOWMODE), 1);
    EXPECT_EQ(P(PI_MODELINES), 0);
    set("ml");
    EXPECT_EQ(P(PI_MODELINES), 1);
    set("tsx=3");                   // nothing needed after the name
    // "tsx" is accepted as tabstop, but without '=' directly after the name no value is read.
    EXPECT_EQ(P(PI_TABSTOP), 8);
    set("ts=3x");
    // Reading the number stops at the first character that is not a digit.
    EXPECT_EQ(P(PI_TABSTOP), 3);
    set("ws");                      // the default still counts as changed
    EXPECT_TRUE(params[PI_WRAPSCAN].flags & PARAM_CHANGED);
}

TEST_F(Param, ScrollCheckedAgainstRows)
{
    ASSERT_EQ(screen_size(10, 80), 0);
    std::string out = set("scroll=11");
    expect_msg(out, "Invalid scroll size specified");
    EXPECT_EQ(P(PI_SCROLL), 12);
    set("scroll=10");
    EXPECT_EQ(P(PI_SCROLL), 10);
}

TEST_F(Param, LinesBelowOneKeepsTheScreen)
{
    char *next = Nextscreen, *real = Realscreen;
    set("lines=0");
    EXPECT_EQ(Rows, 24);
    EXPECT_EQ(P(PI_LINES), 24);
    EXPECT_EQ(Nextscreen, next);
    EXPECT_EQ(Realscreen, real);
    set("lines=-5");
    EXPECT_EQ(Rows, 24);
}

TEST_F(Param, AllListsEverything)
{
    // The first three letters are enough to ask for the full list, so the trailing x does no harm.
    std::string out = capture_output([] { stuffin("\r"); char a[] = "allx"; doset(a); });
    if (output_works()) {
        EXPECT_NE(out.find("\ttabstop=8\r\n\tscroll=12\r\n"), std::string::npos);
        EXPECT_NE(out.find("\tnotagstack\r\n"), std::string::npos);
    }
}

TEST_F(Param, LinesSelectsTheScreenMode)
{
    struct Row { const char *text; int rows; };
    const Row rows[] = {{"lines=60", 50}, {"lines=20", 20}, {"lines=43", 43}};
    for (const Row &r : rows) {
        set(r.text);
        EXPECT_EQ(Rows, r.rows) << r.text;
        EXPECT_EQ(P(PI_LINES), r.rows) << r.text;
    }
    P(PI_SCROLL) = 12;
    set("lines=10");
    EXPECT_EQ(Rows, 10);
    EXPECT_EQ(P(PI_SCROLL), 12);    // "Invalid scroll size specified", kept at 12
}
