// Turning the search field of a tags entry into queued keystrokes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "capture.h"
#include "dalmo.h"
#include "editfix.h"
#include "platform.h"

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
// that the search takes all of it and the line feed ends it.
TEST(TagKeysLimit, LongPatternCutWhole)
{
    std::string field = "/^";
    for (int i = 0; i < 120; i++)
        field += "(";
    field += "$/\n";
    char out[256];
    ASSERT_EQ(tagkeys(field.c_str(), out, (int)sizeof out), TRUE);
    std::string keys = out;
    ASSERT_LE(keys.size(), 82u);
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

// ---------------------------------------------------------------- lookups

namespace {

int open_fds(void)
{
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    if (d == nullptr)
        return -1;
    while (readdir(d) != nullptr)
        n++;
    closedir(d);
    return n;
}

void put(const std::string &name, const std::string &bytes)
{
    std::ofstream f(name, std::ios::binary);
    f << bytes;
}

// A directory of its own holding a.c, b.c and a tags file, with a.c being
// edited (its text in the buffer) and the cursor on line 3.
class Lookup : public ::testing::Test {
protected:
    std::string dir, old;
    char *oldname = nullptr;
    bool ready = false;

    void SetUp() override
    {
        char tmpl[] = "/tmp/dalmo-tags-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old = cwd;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        put("a.c", "int afun()\n{\n}\n");
        put("b.c", "x\ny\nint bfun()\n{\n}\n");
        put("probe", "p\n");
        PFILE *f = plat_fopen("probe", "r");
        if (f == nullptr)
            GTEST_SKIP() << "the host file layer is not built yet";
        plat_fclose(f);
        ef_start({"int afun()", "{", "}"}, 3);
        oldname = Filename;
        Filename = strdup("a.c");
        ready = true;
    }

    void TearDown() override
    {
        stuffin(nullptr);
        Res = 0;
        Changed = FALSE;
        if (ready) {
            free(Filename);
            Filename = oldname;
        }
        if (!old.empty()) {
            EXPECT_EQ(chdir(old.c_str()), 0);
        }
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }

    // The bottom row after the lookup, when output can be seen at all.
    std::string lookup(const char *tag, int force)
    {
        return capture_output([&] { dotag(tag, force); });
    }
};

const char kTags[] = "afun\ta.c\t/^int afun()$/\nbfun\tb.c\t/^int bfun()$/\n";

// The search, Ctrl-G, and then the line that editing the alternate file
// adds, in that order.
TEST_F(Lookup, QueueOrder)
{
    put("tags", kTags);
    lookup("bfun", FALSE);
    EXPECT_STREQ(Filename, "b.c");
    EXPECT_EQ(ef_queue(), "/^int bfun\\(\\)$/\n\a");
    lookup("afun", FALSE);
    EXPECT_STREQ(Filename, "a.c");
    EXPECT_EQ(ef_queue(), "/^int afun\\(\\)$/\n\a3G");
}

// A tags line of 255 characters, line feed included, is read as one line;
// only a longer one goes on as a line of its own.
TEST_F(Lookup, LongestLineIsReadWhole)
{
    std::string entry = "long\ta.c\t/^" + std::string(241, 'x') + "$/\n";
    ASSERT_EQ(entry.size(), 255u);
    put("tags", entry + "bfun\tb.c\t/^int bfun()$/\n");
    lookup("bfun", FALSE);
    EXPECT_STREQ(Filename, "b.c");
    EXPECT_EQ(ef_queue(), "/^int bfun\\(\\)$/\n\a");
}

TEST_F(Lookup, CurrentFileUnchangedIsNotReloaded)
{
    put("tags", kTags);
    LINE *first = Filemem->linep;
    lookup("afun", FALSE);
    EXPECT_EQ(Filemem->linep, first);
    EXPECT_EQ(ef_queue(), "/^int afun\\(\\)$/\n\a");
}

struct Failing {
    const char *name;
    const char *tags;       // null: no tags file
    const char *tag;
    int changed, restricted;
    const char *message;    // last on the bottom row
};

const Failing failing[] = {
    {"no_tags_file", nullptr, "bfun", 0, 0, "Can't open tags file"},
    {"no_tab", "junk\nbfun\tb.c\t/^int bfun()$/\n", "bfun", 0, 0, "Format error in tags file"},
    {"one_tab", "bfun\tb.c\n", "bfun", 0, 0, "Format error in tags file"},
    {"not_found", kTags, "cfun", 0, 0, "tag not found"},
    {"no_tag", kTags, nullptr, 0, 0, "tag not found"},
    {"empty_tag", kTags, "", 0, 0, "tag not found"},
    {"unsaved", kTags, "bfun", 1, 0, "tag not found"},
    {"unsaved_current", kTags, "afun", 1, 0, "tag not found"},
    {"restricted", kTags, "bfun", 0, 1, "tag not found"},
    {"control_byte", "bfun\tb.c\t/^x\033:q!\r/\n", "bfun", 0, 0, "Format error in tags file"},
    {"ex_command", "bfun\tb.c\t:!true\n", "bfun", 0, 0, "Format error in tags file"},
};
void PrintTo(const Failing &f, std::ostream *os) { *os << f.name; }

class LookupFails : public Lookup, public ::testing::WithParamInterface<Failing> {};

// Nothing is left queued, the buffer keeps its file, the tags file is closed.
TEST_P(LookupFails, LeavesNothingBehind)
{
    const Failing &f = GetParam();
    if (f.tags) {
        put("tags", f.tags);
    }
    Changed = f.changed;
    Res = f.restricted;
    int fds = open_fds();
    std::string out = lookup(f.tag, FALSE);
    EXPECT_EQ(open_fds(), fds);
    EXPECT_EQ(ef_queue(), "");
    EXPECT_STREQ(Filename, "a.c");
    EXPECT_EQ(tb_lines().size(), 3u);
    if (output_works()) {
        size_t at = out.rfind(f.message);
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_EQ(at + strlen(f.message), out.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LookupFails, ::testing::ValuesIn(failing),
                         [](const ::testing::TestParamInfo<Failing> &i) { return std::string(i.param.name); });

TEST_F(Lookup, ForceDropsChanges)
{
    put("tags", kTags);
    Changed = TRUE;
    lookup("bfun", TRUE);
    EXPECT_STREQ(Filename, "b.c");
    EXPECT_FALSE(Changed);
    EXPECT_EQ(ef_queue(), "/^int bfun\\(\\)$/\n\a");
}

TEST_F(Lookup, UntagIsRefused)
{
    std::string out = capture_output([] { dountag('!'); });
    if (output_works()) {
        EXPECT_NE(out.find("Unrecognized command"), std::string::npos);
    }
}

}  // namespace

namespace {

// Whatever bytes a tags entry holds, what is queued is one search (or line
// number) ending in a single line feed, then Ctrl-G: nothing else can be typed.
TEST_F(Lookup, RandomEntriesQueueOnlyASearch)
{
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    const char pick[] = "/?\\^$.*()[]:;\"\t\r\033\025\b\001 aZ09";
    for (int round = 0; round < 400; round++) {
        std::string field;
        int n = (int)(next() % 40);
        for (int i = 0; i < n; i++)
            field += (next() % 4 == 0) ? (char)(next() % 256) : pick[next() % (sizeof pick - 1)];
        if (field.find('\n') != std::string::npos)
            field.erase(field.find('\n'));
        put("tags", "afun\ta.c\t" + field + "\n");
        lookup("afun", FALSE);
        std::string q = ef_queue();
        EXPECT_STREQ(Filename, "a.c");
        if (q.empty())
            continue;                   // refused as a format error
        ASSERT_GE(q.size(), 2u) << field;
        EXPECT_EQ(q.back(), '\a') << field;
        std::string keys = q.substr(0, q.size() - 1);
        if (keys.back() == 'G') {
            for (size_t i = 0; i + 1 < keys.size(); i++)
                EXPECT_TRUE(keys[i] >= '0' && keys[i] <= '9') << field;
            continue;
        }
        EXPECT_TRUE(keys[0] == '/' || keys[0] == '?') << field;
        EXPECT_EQ(keys.back(), '\n') << field;
        for (size_t i = 0; i + 1 < keys.size(); i++) {
            unsigned char c = (unsigned char)keys[i];
            EXPECT_TRUE(c == '\t' || (c >= 0x20 && c != 0x7F)) << field;
        }
    }
}

}  // namespace
