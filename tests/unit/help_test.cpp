// Paging through the help screens with queued keys.
#include <gtest/gtest.h>

#include <string>

#include "dalmo.h"

namespace {

// Every help run below ends with ESC queued, so no key is ever asked of the
// keyboard.
void queue(const std::string &keys)
{
    stuffin(nullptr);
    stuffin(keys.c_str());
}

struct PageKey {
    int key;
    int page;       // page shown when the key arrives
    int result;     // helpkey's answer; -1 also for an ignored key (ESC follows)
    int last;       // lastscreen afterwards, when leaving
};

const PageKey page_keys[] = {
    // previous page
    {CTRL('B'), 4, 3, -1}, {CTRL('E'), 4, 3, -1}, {CTRL('H'), 4, 3, -1},
    {CTRL('P'), 4, 3, -1}, {CTRL('U'), 4, 3, -1}, {'-', 4, 3, -1}, {'P', 4, 3, -1},
    {'b', 4, 3, -1}, {'k', 4, 3, -1}, {'p', 4, 3, -1}, {KEY_UP, 4, 3, -1},
    {'p', 0, -1, 0}, {'-', 0, -1, 0}, {KEY_UP, 0, -1, 0},
    // next page
    {CTRL('D'), 4, 5, -1}, {CTRL('F'), 4, 5, -1}, {'\t', 4, 5, -1}, {'\n', 4, 5, -1},
    {'\r', 4, 5, -1}, {CTRL('N'), 4, 5, -1}, {CTRL('Y'), 4, 5, -1}, {' ', 4, 5, -1},
    {'+', 4, 5, -1}, {'N', 4, 5, -1}, {'f', 4, 5, -1}, {'j', 4, 5, -1}, {'n', 4, 5, -1},
    {KEY_DOWN, 4, 5, -1},
    {'n', 8, -1, 8}, {' ', 8, -1, 8}, {KEY_DOWN, 8, -1, 8},
    // leaving
    {ESC, 2, -1, 2}, {'Q', 3, -1, 3}, {'X', 5, -1, 5}, {'q', 6, -1, 6}, {'x', 7, -1, 7},
    // page numbers
    {'0', 6, 0, -1}, {'3', 0, 3, -1}, {'8', 1, 8, -1},
    // ignored
    {'9', 2, -1, 2}, {'a', 2, -1, 2}, {'g', 2, -1, 2}, {':', 2, -1, 2}, {KEY_HELP, 2, -1, 2},
    {KEY_LEFT, 2, -1, 2}, {0xFF, 2, -1, 2},
};

void PrintTo(const PageKey &k, std::ostream *os) { *os << "key " << k.key << " on page " << k.page; }

class HelpKey : public ::testing::TestWithParam<PageKey> {};

TEST_P(HelpKey, Classifies)
{
    const PageKey &k = GetParam();
    std::string keys(1, (char)k.key);
    keys += "\033";
    queue(keys);
    lastscreen = 99;
    int r = helpkey(k.page);
    EXPECT_EQ(r, k.result);
    if (k.last >= 0)
        EXPECT_EQ(lastscreen, k.last);
    else
        EXPECT_EQ(lastscreen, 99);      // only leaving changes it
    stuffin(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, HelpKey, ::testing::ValuesIn(page_keys));

struct HelpSeq {
    const char *name;
    int start;          // lastscreen before
    const char *keys;   // ends by leaving
    int last;           // lastscreen after
};

const HelpSeq runs[] = {
    {"leave_at_once", 5, "\033", 5},
    {"next_then_leave", 5, "jq", 6},
    {"digit_then_G_ignored", 0, "3G\033", 3},
    {"G_after_other_key", 0, "3jG\033", 8},
    {"G_first", 2, "G\033", 8},
    {"G_after_nine", 2, "9G\033", 8},
    {"walk_to_the_end", 0, "jjjjjjjjjjj\033", 8},
    {"walk_back", 8, "kkkkkkkkkkk\033", 0},
    {"bad_start_page", 42, "\033", 0},
};

void PrintTo(const HelpSeq &r, std::ostream *os) { *os << r.name; }

class HelpRun : public ::testing::TestWithParam<HelpSeq> {};

TEST_P(HelpRun, RemembersLastPage)
{
    const HelpSeq &r = GetParam();
    queue("\033");                      // the key before is no page number
    helpkey(0);
    lastscreen = r.start;
    queue(r.keys);
    EXPECT_EQ(help(), TRUE);
    EXPECT_EQ(lastscreen, r.last);
    EXPECT_FALSE(anyinput());           // every key was taken by help
}

INSTANTIATE_TEST_SUITE_P(Keys, HelpRun, ::testing::ValuesIn(runs),
                         [](const ::testing::TestParamInfo<HelpSeq> &i) { return std::string(i.param.name); });

// A digit read by the previous help still counts as the key before "G".
TEST(HelpG, KeyBeforeSurvivesBetweenCalls)
{
    queue("4");
    EXPECT_EQ(helpkey(0), 4);
    queue("G\033");
    lastscreen = 4;
    EXPECT_EQ(help(), TRUE);
    EXPECT_EQ(lastscreen, 4);
}

}  // namespace
