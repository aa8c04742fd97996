// Reading a command line, addresses, colon-command dispatch, switching
// files, and the refusals of restricted mode.
#include "capture.h"
#include "editfix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Drives the colon command line from key input to its effects. One table feeds keys to getcmdln,
// another hands address text to get_range, and the later tests pass whole commands to docmdln and
// look at the cursor, text, file name and pushed keys. The restricted mode tests try the same
// commands through typed lines, pushed keys and the return prompt, and expect no trace of them.
// The tests share the editor's globals, so those that replace Filename or the file list have to
// mind who owns the strings.
struct ReadCase {
    const char *name;
    // The prompt also decides where the text is cut: / and ? end it at their own unescaped
    // character, while a colon line keeps its slashes.
    int prompt;
    std::string keys;
    // A cancelled line gives a null pointer, which callers must tell apart from the empty string
    // that a bare Return gives.
    bool cancelled;
    std::string text;
};

// In "a\b\b" the first backspace removes the a and the second, finding nothing left, cancels. In
// the last row 120 characters are typed and 99 kept; the surplus is dropped, yet the Return still
// ends the line.
const ReadCase read_cases[] = {
    {"plain", ':', "w foo\r", false, "w foo"},
    {"nl_ends_too", ':', "abc\n", false, "abc"},
    {"empty_is_not_cancel", ':', "\r", false, ""},
    {"backspace", ':', "ab\bc\r", false, "ac"},
    {"backspace_on_empty_cancels", ':', "a\b\b", true, ""},
    {"escape_cancels", ':', "abc\033", true, ""},
    {"at_erases", ':', "abc@de\r", false, "de"},
    {"control_chars_are_text", ':', "a\x01\x84\r", false, "a\x01\x84"},
    {"slash_cut", '/', "abc/xyz\r", false, "abc"},
    {"slash_escaped", '/', "abc\\/d/xyz\r", false, "abc\\/d"},
    {"question_cut", '?', "a?b\r", false, "a"},
    {"trailing_backslash", '/', "ab\\\r", false, "ab\\"},
    {"colon_keeps_slash", ':', "s/a/b/\r", false, "s/a/b/"},
    {"full_line_refuses_more", ':', std::string(120, 'x') + "\r", false, std::string(99, 'x')},
};

class ReadLine : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadLine, Row)
{
    const ReadCase &c = GetParam();
    ef_start({"a"});
    stuffin(c.keys.c_str());
    char *got = getcmdln(c.prompt);
    // Nothing may stay queued, even for rows whose text was cut or refused, or the leftovers would
    // run as commands.
    EXPECT_FALSE(anyinput());
    if (c.cancelled) {
        EXPECT_EQ(got, nullptr);
    } else {
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(std::string(got), c.text);
    }
}

// The name field becomes part of the test name, so it has to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, ReadLine, ::testing::ValuesIn(read_cases),
                         [](const auto &i) { return std::string(i.param.name); });

struct AddrCase {
    const char *text;
    int lower, upper;       // 1-based lines; 0: no address
    // Where the parse pointer stops, which is where the command itself begins.
    const char *rest;
};

// A ten-line buffer, the cursor on line 5, mark a on line 7 column 2.
const AddrCase addr_cases[] = {
    {"w", 0, 0, "w"},
    {"$", 10, 10, ""},
    {".", 5, 5, ""},
    {"3", 3, 3, ""},
    {"0", 10, 10, ""},
    {"99", 10, 10, ""},
    {"3,7p", 3, 7, "p"},
    {"3 ,7 p", 3, 7, "p"},
    {"3, 7p", 3, 3, " 7p"},
    {"1,$", 1, 10, ""},
    {".+2", 7, 7, ""},
    {".-5", 10, 10, ""},
    {".-6", 1, 1, ""},
    {".+", 5, 5, ""},
    {"$-3,.+1d", 7, 6, "d"},
    {"'a", 7, 7, ""},
    {"'a+1", 8, 8, ""},
    {"'q", 0, 0, "'q"},
    {"2,'q", 2, 2, "'q"},
    {"99999999999999999999", 10, 10, ""},
};

TEST(Addresses, Table)
{
    std::vector<std::string> lines;
    for (int i = 1; i <= 10; i++)
        lines.push_back("line " + std::to_string(i));
    for (const AddrCase &c : addr_cases) {
        ef_start(lines, 7, 2);
        ASSERT_TRUE(setmark('a'));
        Curschar->linep = tb_line(5);
        Curschar->index = 3;
        // get_range takes a pointer to a writable string pointer and advances it, so it gets a
        // copy of the row's text.
        char buf[100];
        snprintf(buf, sizeof buf, "%s", c.text);
        char *cp = buf;
        LPTR lo = {nullptr, 0}, up = {nullptr, 0};
        get_range(&cp, &lo, &up);
        EXPECT_STREQ(cp, c.rest) << c.text;
        if (c.lower == 0) {
            EXPECT_EQ(lo.linep, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(lo.linep, nullptr) << c.text;
        EXPECT_EQ(lo.linep, tb_line(c.lower)) << c.text;
        EXPECT_EQ(up.linep, tb_line(c.upper)) << c.text;
    }
}

// Going to a mark restores its column, here index 3, while a plain line number puts the cursor at
// index 0.
TEST(Addresses, MarkKeepsItsColumn)
{
    ef_start({"abc", "defgh"}, 2, 3);
    ASSERT_TRUE(setmark('b'));
    Curschar->linep = tb_line(1);
    Curschar->index = 0;
    docmdln("'b");
    EXPECT_EQ(ef_lineno(), 2);
    EXPECT_EQ(Curschar->index, 3);
    docmdln("1");
    EXPECT_EQ(ef_lineno(), 1);
    EXPECT_EQ(Curschar->index, 0);
}

// Which row of the command table a word reaches, told by what it says:
// the first row that matches wins, prefixes and first characters as the
// table has them, and restricted mode refuses only the rows it names.
TEST(Docmdln, EachWordReachesItsRow)
{
    if (!output_works())
        GTEST_SKIP() << "no terminal output to read";
    struct Row { const char *cmd; int res; const char *says; };
    const Row rows[] = {
        {"w!", 0, "Unrecognized command"},
        {"quit", 0, "Unrecognized command"},
        {"wq!", 0, "Unrecognized command"},
        {"next", 0, "No more files!"},
        {"Nope", 0, "No more files!"},
        {"r", 0, "Unrecognized command"},
        {"r", 1, "Unrecognized command"},           // no name: unrecognized before refused
        {"=", 0, "2"},
        {"1=", 1, "1"},
        {"untagged", 0, "Tag stacking not enabled"},
        {"version", 0, Version},
        {"vex", 1, Version},
        {"", 0, "Unrecognized command"},            // no word and no address
        {"ex foo", 0, "Unrecognized command"},      // ":ename" takes no argument
        {"w other", 1, ":w file disabled"},
        {"1,2w other", 1, ":w file disabled"},
        {"f other", 1, ":f file disabled"},
        {"r other", 1, ":r disabled"},
        {"e other", 1, ":e disabled"},
        {"e! other", 1, ":e disabled"},
        {"eother", 1, ":e disabled"},
        {"e", 1, ":e disabled"},
        {"sh", 1, ":![cmd] disabled"},
        {"!true", 1, ":![cmd] disabled"},
        {"n", 1, "No more files!"},                 // pushes nothing to refuse
        {"help!", 1, "Unrecognized command"},
    };
    for (const Row &r : rows) {
        ef_start({"one", "two"});
        numfiles = 1;
        Res = r.res;
        std::string out = capture_output([&] { docmdln(r.cmd); });
        EXPECT_EQ(status_shown(), r.says) << r.cmd << " restricted " << r.res << ": " << out;
    }
}

TEST(Docmdln, NullAndOverlongAreIgnored)
{
    ef_start({"abc"});
    docmdln(nullptr);
    docmdln(std::string(99, '1').c_str());
    EXPECT_EQ(ef_lineno(), 1);
    // Nothing is expected after this call beyond its return.
    docmdln(std::string(98, ' ').c_str());
}

// With unsaved changes all three spellings have to return; the blank before the ! means that "q !"
// does not force the quit.
TEST(Docmdln, QuitRefusesWithChanges)
{
    ef_start({"abc"});
    Changed = TRUE;
    docmdln("q");           // still here
    docmdln("q !");
    docmdln("quit");
    EXPECT_TRUE(Changed);
}

TEST(Docmdln, WriteQuitWithoutAFileNameStays)
{
    ef_start({"abc"});
    // The old name is put aside rather than freed, and put back at the end for the tests that
    // follow.
    char *save = Filename;
    Filename = nullptr;
    Changed = TRUE;
    docmdln("wq");
    docmdln("x");
    Filename = save;
}

struct ExpandCase {
    const char *name;
    const char *cmd;
    const char *filename;   // afterwards
};

// An escaped percent keeps its backslash and also stops the expansion of later ones, so "a%\%b%"
// becomes "amsg.txt\%b%". In the last row sixteen copies of a seven-character name would need 112
// characters, so the command is refused and the name stays.
const ExpandCase expand_cases[] = {
    {"percent", "f %.bak", "msg.txt.bak"},
    {"two_percents", "f %-%", "msg.txt-msg.txt"},
    {"escaped_stops_later_ones", "f a%\\%b%", "amsg.txt\\%b%"},
    {"too_long_refused", "f %%%%%%%%%%%%%%%%", "msg.txt"},
};

TEST(Expansion, PercentIsTheFileName)
{
    for (const ExpandCase &c : expand_cases) {
        ef_start({"abc"});
        // Filename is heap memory that gets released with free, so its replacement comes from
        // strdup and not from a literal.
        free(Filename);
        Filename = strdup("msg.txt");
        docmdln(c.cmd);
        ASSERT_NE(Filename, nullptr) << c.name;
        EXPECT_STREQ(Filename, c.filename) << c.name;
    }
}

TEST(Expansion, NamesContainingPercentAreNotRescanned)
{
    ef_start({"abc"});
    free(Filename);
    Filename = strdup("a%b");
    // Each percent becomes a%b once. Scanning the inserted text again would find its percent and
    // expand it over and over.
    docmdln("f %%");
    EXPECT_STREQ(Filename, "a%ba%b");
}

TEST(Edit, AlternateFileAndItsLine)
{
    ef_start({"1", "2", "3", "4", "5"}, 3);
    free(Filename);
    Filename = strdup("zqone.txt");
    docmdln("e zqtwo.txt");
    EXPECT_STREQ(Filename, "zqtwo.txt");
    EXPECT_EQ(ef_queue(), "");
    docmdln("e #");
    EXPECT_STREQ(Filename, "zqone.txt");
    // The remembered line comes back as pushed keys, so the cursor gets there when the queue is
    // read, not within docmdln.
    EXPECT_EQ(ef_queue(), "3G");

    Changed = TRUE;
    docmdln("e zqthree.txt");       // refused, but remembered as the alternate
    EXPECT_STREQ(Filename, "zqone.txt");
    docmdln("e! #");
    EXPECT_STREQ(Filename, "zqthree.txt");
    EXPECT_FALSE(Changed);
}

// Naming the current file with no changes made counts as success and leaves the text in memory
// without reloading it.
TEST(Edit, SameNameUnchangedDoesNothing)
{
    ef_start({"keep"});
    free(Filename);
    Filename = strdup("zqsame.txt");
    EXPECT_TRUE(doecmd("zqsame.txt", FALSE));
    EXPECT_EQ(tb_lines(), std::vector<std::string>{"keep"});
}

TEST(Edit, NoFileName)
{
    ef_start({"keep"});
    char *save = Filename;
    Filename = nullptr;
    EXPECT_FALSE(doecmd(nullptr, FALSE));
    EXPECT_EQ(tb_lines(), std::vector<std::string>{"keep"});
    Filename = save;
}

// ---------------------------------------------------------------- restricted mode

class Restricted : public ::testing::Test {
protected:
    std::string dir;
    char *oldname = nullptr;
    char **oldfiles = nullptr;
    int oldnum = 0;
    char *list[3] = {nullptr, nullptr, nullptr};

    void SetUp() override
    {
        char tmpl[] = "/tmp/dalmo-resXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ef_start({"one", "two"});
        Res = 1;
        oldname = Filename;
        Filename = strdup("msg.txt");
        oldfiles = files;
        oldnum = numfiles;
        // The list's first entry shares its string with Filename. TearDown therefore frees
        // Filename and list[1] but not list[0].
        list[0] = Filename;
        list[1] = strdup((dir + "/other").c_str());
        files = list;
        numfiles = 2;
        curfile = 0;
    }

    void TearDown() override
    {
        Res = 0;
        free(list[1]);
        free(Filename);
        Filename = oldname;
        files = oldfiles;
        numfiles = oldnum;
        curfile = 0;
        std::string rm = "rm -rf " + dir;
        (void)system(rm.c_str());
    }

    bool exists(const std::string &name)
    {
        struct stat st;
        return stat((dir + "/" + name).c_str(), &st) == 0;
    }

    // Looks for each kind of trace: altered text, a new current name, a file written as "made", or
    // a "shellran" file left by a shell command.
    void unchanged(const std::string &what)
    {
        EXPECT_EQ(tb_lines(), (std::vector<std::string>{"one", "two"})) << what;
        EXPECT_STREQ(Filename, "msg.txt") << what;
        EXPECT_FALSE(exists("made")) << what;
        EXPECT_FALSE(exists("shellran")) << what;
    }
};

TEST_F(Restricted, TypedCommandsAreRefused)
{
    std::vector<std::string> cmds = {
        "w " + dir + "/made", "1,2w " + dir + "/made", "w %.made", "r " + dir + "/other", "r %",
        "e " + dir + "/other", "e! " + dir + "/other", "e" + dir + "/other", "e", "e!", "f " + dir + "/made",
        "!touch " + dir + "/shellran", "! touch " + dir + "/shellran", "%!touch " + dir + "/shellran",
        "sh", "ta main", "n", "n!", "N", "rew", "rew!",
    };
    for (const std::string &c : cmds) {
        docmdln(c.c_str());
        // A refusal may only show when pushed keys are carried out, so the queue is run dry before
        // the state is compared.
        while (anyinput())          // what the file-list commands push
            edit_turn();
        unchanged(c);
    }
}

TEST_F(Restricted, PushedKeysAndFunctionKeyTextsAreRefused)
{
    std::vector<std::string> keys = {
        ":e #\n", ":e! #\n", ":n\n", ":n!\n", ":rew!\n", "\x88", ":r " + dir + "/other\n",
        ":w " + dir + "/made\n", ":!touch " + dir + "/shellran\n",
    };
    for (const std::string &k : keys) {
        ef_keys(k);
        unchanged(k);
    }
}

TEST_F(Restricted, CommandsFromTheReturnPromptAreRefused)
{
    std::string k = ":w " + dir + "/made\n";
    // The keys are queued first because wait_return reads its answer from them, and a colon there
    // starts a command line.
    stuffin(k.c_str());
    wait_return();
    k = ":!touch " + dir + "/shellran\n";
    stuffin(k.c_str());
    wait_return();
    unchanged("wait_return");
}

TEST_F(Restricted, AllowedCommandsStillWork)
{
    docmdln("f");
    docmdln("set ts=8");
    docmdln("2");
    EXPECT_EQ(ef_lineno(), 2);
    // With a single entry in the list, n has no next file to go to. TearDown restores the real
    // count.
    numfiles = 1;
    docmdln("n");
    unchanged("allowed");
}

}  // namespace

// ---------------------------------------------------------------- long host names

TEST(LongNames, WriteAndReloadUseTheWholeName)
{
    char tmpl[] = "/tmp/dalmo-longXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = std::string(tmpl) + "/" + std::string(200, 'd');
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    // 21 characters of base path, a 200-character directory, a 100-character file name and two
    // slashes make 323, while each component stays within the usual limit of 255.
    std::string name = dir + "/" + std::string(100, 'f');
    ASSERT_GT(name.size(), 300u);

    ef_start({"new"});
    char *save = Filename;
    Filename = strdup(name.c_str());
    // With this option set, lines are written with a carriage return before the newline, as the
    // bytes read back below show.
    P(PI_RETURN) = TRUE;
    docmdln("w");
    FILE *f = fopen(name.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[16] = {0};
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    EXPECT_EQ(std::string(buf, n), "new\r\n");

    // This replaces the text in memory but not the file, so getting "new" back proves that e!
    // reread the disk under the full name, and dropped the carriage return.
    tb_make({"changed"});
    docmdln("e!");
    EXPECT_EQ(tb_lines(), std::vector<std::string>{"new"});
    EXPECT_EQ(std::string(Filename), name);

    free(Filename);
    Filename = save;
    std::string rm = "rm -rf " + std::string(tmpl);
    (void)system(rm.c_str());
}
