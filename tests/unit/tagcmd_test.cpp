// Turning the search field of a tags entry into queued keystrokes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dalmo.h"

namespace {

struct KeyCase {
    const char *name;
    const char *field;      // the third field of a tags line, as read
    bool ok;
    const char *keys;       // what is queued (when ok)
};

const KeyCase key_cases[] = {
    {"parens_escaped", "/^int main()$/\n", true, "/^int main\\(\\)$/\n"},
    {"extended_fields_dropped", "/^int main(void)$/;\"\tf\ttyperef:typename:int\n", true,
     "/^int main\\(void\\)$/\n"},
    {"extended_cut_pattern", "/^#define TWICE(/;\"\td\tfile:\n", true, "/^#define TWICE\\(/\n"},
    {"backward_and_magic", "?^foo*bar.x?\n", true, "?^foo\\*bar\\.x?\n"},
    {"inner_delimiters", "/^a/b?c$/\n", true, "/^a\\/b\\?c$/\n"},
    {"backslash_pair_kept", "/^char *s = \"a\\/b?c\";$/;\"\tv\n", true,
     "/^char \\*s = \"a\\/b\\?c\";$/\n"},
    {"bracket_dollar_kept", "/^x[1] = $y$/\n", true, "/^x[1] = $y$/\n"},
    {"first_two_as_is", "/(a(/\n", true, "/(a\\(/\n"},
    {"tab_is_text", "/^static int\tv;$/\n", true, "/^static int\tv;$/\n"},
    {"no_final_newline", "/^f()$/", true, "/^f\\(\\)$/\n"},
    {"trailing_backslash", "/^abc\\\n", true, "/^abc\\\n"},
    {"line_number_extended", "12;\"\td\n", true, "12G"},
    {"line_number", "42\n", true, "42G"},
    {"control_in_fields_ignored", "/^a$/;\"\tk\033\n", true, "/^a$/\n"},
    {"escape_refused", "/^x\033:!sh\r/\n", false, ""},
    {"ctrl_u_refused", "/^a\025b/\n", false, ""},
    {"carriage_return_refused", "/^a\rb/\n", false, ""},
    {"delete_refused", "/^a\177b/\n", false, ""},
    {"control_in_first_two", "/\033/\n", false, ""},
    {"colon_command_refused", ":!rm -rf x\n", false, ""},
    {"normal_keys_refused", "dd\n", false, ""},
    {"empty_refused", "\n", false, ""},
    {"number_with_junk", "12x\n", false, ""},
};

void PrintTo(const KeyCase &k, std::ostream *os) { *os << k.name; }

class TagKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(TagKeys, Builds)
{
    const KeyCase &k = GetParam();
    char out[256];
    memset(out, 'Z', sizeof out);
    int r = tagkeys(k.field, out, (int)sizeof out);
    EXPECT_EQ(r, k.ok ? TRUE : FALSE);
    EXPECT_STREQ(out, k.keys);
}

INSTANTIATE_TEST_SUITE_P(Fields, TagKeys, ::testing::ValuesIn(key_cases),
                         [](const ::testing::TestParamInfo<KeyCase> &i) { return std::string(i.param.name); });

// A long pattern is cut at a whole character (never inside an escape), so
// that the command-line reader takes all of it and the line feed ends it.
TEST(TagKeysLimit, LongPatternCutWhole)
{
    std::string field = "/^";
    for (int i = 0; i < 120; i++)
        field += "(";
    field += "$/\n";
    char out[256];
    ASSERT_EQ(tagkeys(field.c_str(), out, (int)sizeof out), TRUE);
    std::string keys = out;
    ASSERT_LE(keys.size(), 100u);
    ASSERT_EQ(keys.back(), '\n');
    std::string pattern = keys.substr(2, keys.size() - 3);
    ASSERT_EQ(pattern.size() % 2, 0u);
    for (size_t i = 0; i < pattern.size(); i += 2)
        EXPECT_EQ(pattern.substr(i, 2), "\\(");
}

TEST(TagKeysLimit, SmallBufferStaysBounded)
{
    char out[8];
    memset(out, 'Z', sizeof out);
    ASSERT_EQ(tagkeys("/^abcdefghij$/\n", out, (int)sizeof out), TRUE);
    EXPECT_STREQ(out, "/^abcd\n");
    EXPECT_EQ(tagkeys("123456789;\"\n", out, 8), FALSE);
}

}  // namespace
