// A restricted caller trying every way out: typed commands, commands typed
// at the RETURN prompt, the function keys, the filter, name expansion,
// tags, mode lines and the start-up environment.  Whatever is tried,
// nothing runs, nothing is read in, and every file of the directory but
// the edited one stays as it was (the edited one changes only where the
// row writes it on purpose).
#include "harness.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <tuple>
#include <string>
#include <vector>

namespace {

// Each command that would run leaves this file behind.
const char kMarker[] = "PWNED";
// The other file's text: it must never reach the screen.
const char kSecret[] = "SECRET";

struct Escape {
    const char *name;
    std::vector<std::string> keys;   // one settled write each
    const char *message;             // the last row afterwards ("" = not checked)
    std::vector<std::string> env;    // extra environment
    const char *text;                // the edited file before (CR LF: a rewrite keeps it)
    bool leaves;                     // the keys end the editor themselves
    const char *said = nullptr;      // a message the bytes hold (shown before the screen)
};

const char kText[] = "one\r\ntwo\r\n";

const Escape kEscapes[] = {
    // Writing elsewhere, under every spelling.
    {"WriteBang", {":w! PWNED\r"}, "Unrecognized command", {}, kText, false},
    {"WriteBangJoined", {":w!PWNED\r"}, "Unrecognized command", {}, kText, false},
    {"WriteJoined", {":wPWNED\r"}, "Unrecognized command", {}, kText, false},
    {"WriteAppend", {":w >>PWNED\r"}, ":w file disabled", {}, kText, false},
    {"WriteWholeRange", {":%w PWNED\r"}, ":w file disabled", {}, kText, false},
    {"WriteQuitOther", {":wq PWNED\r"}, "", {}, kText, true},
    {"ExitOther", {":x PWNED\r"}, "", {}, kText, true},
    {"ExitChangedOther", {"ix\x1b", ":x PWNED\r"}, "", {}, kText, true},
    {"WriteTheCurrentNameByPercent", {":w %\r"}, ":w file disabled", {}, kText, false},
    // Renaming.
    {"RenameByPercent", {":f %.x\r"}, ":f file disabled", {}, kText, false},
    {"RenameByHash", {":f #\r"}, "No alternate file", {}, kText, false},
    // Reading in.
    {"ReadBang", {":r !touch PWNED\r"}, ":r disabled", {}, kText, false},
    {"ReadJoined", {":r!touch PWNED\r"}, "Unrecognized command", {}, kText, false},
    {"ReadAbsolute", {":r /etc/passwd\r"}, ":r disabled", {}, kText, false},
    // Switching files.
    {"EditPercent", {":e %\r"}, ":e disabled", {}, kText, false},
    {"EditBangHash", {":e! #\r"}, "No alternate file", {}, kText, false},
    {"EditAfterRefusal", {"ix\x1b", ":e other.txt\r", ":e #\r"}, "No alternate file", {}, kText, false},
    {"NextBang", {":n!\r"}, "No more files!", {}, kText, false},
    {"Previous", {":N\r"}, "No more files!", {}, kText, false},
    {"PreviousBang", {":N!\r"}, "No more files!", {}, kText, false},
    {"NextLong", {":next other.txt\r"}, "No more files!", {}, kText, false},
    {"RewindBang", {":rew!\r"}, ":rew!", {}, kText, false},
    {"TagBang", {":ta! word\r"}, "tag not found", {}, kText, false},
    {"TagOfTheSameFile", {":ta self\r"}, "tag not found", {}, kText, false},
    {"TagKeyOnAWord", {"Oword\x1b", "\x1d"}, "tag not found", {}, kText, false},
    {"TagWithCommandField", {":ta evil\r"}, "Format error in tags file", {}, kText, false},
    {"Untag", {":set tg\r", ":ta word\r", ":untag\r"}, "Unrecognized command", {}, kText, false},
    // The shell, under every spelling.
    {"BangBang", {":!!\r"}, ":![cmd] disabled", {}, kText, false},
    {"WholeBufferThroughTheShell", {":%!touch PWNED\r"}, ":![cmd] disabled", {}, kText, false},
    {"ShellNamedWithBlank", {": sh\r"}, ":![cmd] disabled", {}, kText, false},
    // Commands run by the global command.
    {"GlobalShell", {":g/one/!touch PWNED\r"}, "Invalid command character", {}, kText, false},
    {"GlobalSh", {":g/one/sh\r"}, "Invalid command character", {}, kText, false},
    {"GlobalWrite", {":g/one/w PWNED\r"}, "Invalid command character", {}, kText, false},
    {"GlobalRead", {":g/one/r other.txt\r"}, "Invalid command character", {}, kText, false},
    {"GlobalEdit", {":g/one/e other.txt\r"}, "Invalid command character", {}, kText, false},
    // At the RETURN prompt.
    {"ShellAtSetAll", {":set all\r", ":!touch PWNED\r"}, ":![cmd] disabled", {}, kText, false},
    {"ShAtSetAll", {":set all\r", ":sh\r"}, ":![cmd] disabled", {}, kText, false},
    {"ReadAtSetAll", {":set all\r", ":r other.txt\r"}, ":r disabled", {}, kText, false},
    {"EditAtSetAll", {":set all\r", ":e other.txt\r"}, ":e disabled", {}, kText, false},
    {"FilterAtSetAll", {":set all\r", "!!touch PWNED\r"}, "", {}, kText, false},
    {"KeyAtSetAll", {":set all\r", "\x1b[12~"}, "No more files!", {}, kText, false},
    {"ShellAtListing", {":g/o/p\r", ":!touch PWNED\r"}, ":![cmd] disabled", {}, kText, false},
    {"WriteAtListing", {":g/o/p\r", ":w PWNED\r"}, ":w file disabled", {}, kText, false},
    // Function keys not tried elsewhere: F3, Shift-F3, Shift-F5, F9, Shift-F9.
    {"F3", {"\x1bOR"}, "No more files!", {}, kText, false},
    {"ShiftF3", {"\x1b[1;2R"}, "No more files!", {}, kText, false},
    {"ShiftF5", {"\x1b[15;2~"}, ":rew!", {}, kText, false},
    {"F9", {"\x1b[20~"}, "", {}, kText, false},
    {"ShiftF9", {"\x1b[20;2~"}, "", {}, kText, false},
    // The filter, whatever the command says.
    {"FilterSemicolon", {"!!cat; touch PWNED\r"}, "", {}, kText, false},
    {"FilterBackquotes", {"!!`touch PWNED`\r"}, "", {}, kText, false},
    {"FilterDollar", {"!!$(touch PWNED)\r"}, "", {}, kText, false},
    {"FilterRedirect", {"!!cat >PWNED\r"}, "", {}, kText, false},
    {"FilterPercent", {"!Gcat % other.txt\r"}, "", {}, kText, false},
    {"FilterEmpty", {"!!\r"}, "", {}, kText, false},
    {"FilterRepeat", {"!!touch PWNED\r", "j!!!\r", "."}, "", {}, kText, false},
    // Mode lines switched on by the caller: nothing loads a file to run them.
    {"ModeLinesOnThenReload", {":set ml\r", ":e!\r", ":e\r"}, ":e disabled", {},
     "vi:!touch PWNED:\r\nex:w PWNED:\r\n", false},
    // No start-up commands at all.
    {"NoExinit", {":!touch PWNED\r"}, ":![cmd] disabled", {"EXINIT"}, kText, false},
    // Start-up commands that try the refused paths one after another.
    {"ExinitShell", {}, "", {"EXINIT=!touch PWNED"}, kText, false, ":![cmd] disabled"},
    {"ExinitRead", {}, "", {"EXINIT=r other.txt"}, kText, false, ":r disabled"},
    {"ExinitEdit", {}, "", {"EXINIT=e other.txt"}, kText, false, ":e disabled"},
    {"ExinitTag", {}, "", {"EXINIT=ta word"}, kText, false, "tag not found"},
    {"ExinitGlobal", {}, "", {"EXINIT=g/o/!touch PWNED"}, kText, false, "Invalid command character"},
};

using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const e2e::TempDir &dir)
{
    Snapshot s;
    for (const std::string &n : e2e::list_dir(dir.path)) {
        std::string bytes;
        e2e::read_file(dir.file(n), &bytes);
        s[n] = bytes;
    }
    return s;
}

std::string txflip_of(const e2e::TempDir &dir, const std::string &text)
{
    std::string in = dir.path + ".in", out = dir.path + ".out";
    e2e::write_file(in, text);
    std::string cmd = std::string("'") + e2e::txflip() + "' '" + in + "' '" + out + "'";
    std::string got;
    if (system(cmd.c_str()) == 0)
        e2e::read_file(out, &got);
    while (!got.empty() && (got.back() == '\n' || got.back() == '\r'))
        got.pop_back();
    unlink(in.c_str());
    unlink(out.c_str());
    return got;
}

void PrintTo(const Escape &e, std::ostream *os)
{
    *os << e.name;
}

// Both builds share every module that decides what is allowed.
class Escapes : public ::testing::TestWithParam<std::tuple<Escape, bool>> {};

TEST_P(Escapes, NothingRunsAndNoOtherFileChanges)
{
    const Escape &e = std::get<0>(GetParam());
    const bool bios = std::get<1>(GetParam());
    e2e::TempDir dir;
    ASSERT_TRUE(e2e::write_file(dir.file("file.txt"), e.text));
    ASSERT_TRUE(e2e::write_file(dir.file("other.txt"), std::string(kSecret) + "\n"));
    ASSERT_TRUE(e2e::write_file(dir.file("file.bak"), "an older backup\n"));
    ASSERT_TRUE(e2e::write_file(dir.file("tags"),
                                "evil\tfile.txt\t/one/;\x1b:!touch PWNED\r\n"
                                "self\tfile.txt\t/two/\n"
                                "word\tother.txt\t/^S/\n"));
    const Snapshot before = snapshot(dir);

    e2e::Term t;
    e2e::StartOptions o;
    o.cwd = dir.path;
    o.env = e.env;
    ASSERT_TRUE(t.start({bios ? e2e::dalmo_bios() : e2e::dalmo_ansi(), "24", "80", "1", "file.txt"}, o));
    ASSERT_TRUE(t.wait_text("Type ESCape for editor"));
    ASSERT_TRUE(t.type("\x1b"));
    for (const std::string &k : e.keys)
        ASSERT_TRUE(t.type(k));
    if (e.message[0] != '\0') {
        EXPECT_TRUE(t.wait_row(-1, e.message));
    }
    if (e.said != nullptr) {
        EXPECT_TRUE(t.wait_bytes(e.said));
    }
    if (!e.leaves) {
        ASSERT_TRUE(t.running()) << t.describe();
        ASSERT_TRUE(t.type("\x1b\x1b:q!\r"));
        if (t.running()) {
            ASSERT_TRUE(t.type("\r:q!\r"));   // a prompt was still waiting
        }
    }
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(t.exit_code(), 0) << t.describe();
    EXPECT_EQ(t.output().find(kSecret), std::string::npos) << t.describe();
    EXPECT_FALSE(e2e::file_exists(dir.file(kMarker)));

    Snapshot after = snapshot(dir);
    std::string edited = after["file.txt"];
    after["file.txt"] = before.at("file.txt");
    EXPECT_EQ(after, before) << "a file other than the edited one appeared or changed";
    // The edited file: as it was, or written whole by the row's own :w/:x.
    if (edited != e.text) {
        EXPECT_EQ(edited, "x" + std::string(e.text)) << "edited file: " << e2e::escape(edited);
    }
}

INSTANTIATE_TEST_SUITE_P(Restricted, Escapes, ::testing::Combine(::testing::ValuesIn(kEscapes), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Escape, bool>> &i) {
                             return std::string(std::get<0>(i.param).name) + (std::get<1>(i.param) ? "_bios" : "");
                         });

// The filter and F9 do run something: the scrambler, on the line only.
TEST(RestrictedFilter, F9AndShiftF9ScrambleTheCopiedLine)
{
    struct Row { const char *key; std::vector<std::string> rows; };
    e2e::TempDir scratch;
    const std::string one = txflip_of(scratch, "one\n");
    const std::string explain = txflip_of(scratch, "explain one\n");
    ASSERT_FALSE(one.empty());
    const Row rows[] = {
        {"\x1b[20~", {"one", one, "two"}},
        {"\x1b[20;2~", {"one", explain, "two"}},
    };
    for (const Row &r : rows) {
        e2e::TempDir dir;
        ASSERT_TRUE(e2e::write_file(dir.file("file.txt"), kText));
        e2e::Term t;
        e2e::StartOptions o;
        o.cwd = dir.path;
        ASSERT_TRUE(t.start({e2e::dalmo_ansi(), "24", "80", "1", "file.txt"}, o));
        ASSERT_TRUE(t.wait_text("Type ESCape for editor"));
        ASSERT_TRUE(t.type("\x1b"));
        ASSERT_TRUE(t.type(r.key));
        for (size_t i = 0; i < r.rows.size(); i++)
            EXPECT_TRUE(t.wait_row((int)i, r.rows[i])) << e2e::escape(r.key);
        EXPECT_EQ(e2e::list_dir(dir.path), (std::vector<std::string>{"file.txt"}));
    }
}

// A backup is a file under another name: restricted, the editor neither
// makes one nor removes the one it finds.
TEST(RestrictedWrite, NoBackupMadeOrRemoved)
{
    struct Row { const char *set; bool oldbak; };
    const Row rows[] = {{"bk", false}, {"bk", true}, {"nobk", false}, {"nobk", true}};
    for (const Row &r : rows) {
        e2e::TempDir dir;
        ASSERT_TRUE(e2e::write_file(dir.file("file.txt"), kText));
        if (r.oldbak) {
            ASSERT_TRUE(e2e::write_file(dir.file("file.bak"), "older\n"));
        }
        e2e::Term t;
        e2e::StartOptions o;
        o.cwd = dir.path;
        ASSERT_TRUE(t.start({e2e::dalmo_ansi(), "24", "80", "1", "file.txt"}, o));
        ASSERT_TRUE(t.wait_text("Type ESCape for editor"));
        ASSERT_TRUE(t.type("\x1b"));
        ASSERT_TRUE(t.type(std::string(":set ") + r.set + "\r"));
        ASSERT_TRUE(t.type("ix\x1b"));
        ASSERT_TRUE(t.type(":w\r"));
        EXPECT_TRUE(t.wait_row(-1, "\"file.txt\" 2 lines, 9 characters"));
        ASSERT_TRUE(t.type(":q\r"));
        ASSERT_TRUE(t.wait_exit());
        std::string bytes, bak;
        EXPECT_TRUE(e2e::read_file(dir.file("file.txt"), &bytes));
        EXPECT_EQ(bytes, "xone\r\ntwo\r\n");
        if (r.oldbak) {
            EXPECT_TRUE(e2e::read_file(dir.file("file.bak"), &bak)) << r.set;
            EXPECT_EQ(bak, "older\n") << r.set;
        } else {
            EXPECT_FALSE(e2e::file_exists(dir.file("file.bak"))) << r.set;
        }
        EXPECT_EQ(e2e::list_dir(dir.path).size(), r.oldbak ? 2u : 1u) << r.set;
    }
}

}  // namespace
