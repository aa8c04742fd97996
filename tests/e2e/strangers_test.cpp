// Strangers on the host: links at the message's name, names swapped for
// links between two steps by another user sharing the directory, a bound
// on what a restricted caller can make the editor hold, and a read cut
// short at start-up.  Nothing is lost, nothing written elsewhere, nothing
// left behind; in both builds.
#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

const char kOld[] = "old text\r\n";
const char kSecret[] = "root only\n";

const char *const kBuilds[] = {"ansi", "bios"};

// The shipped program, or its copy with the test seams when the test
// sets any of them.
std::string program(const std::string &build, bool seams = false)
{
    if (seams)
        return build == "bios" ? e2e::dalmo_bios_seams() : e2e::dalmo_ansi_seams();
    return build == "bios" ? e2e::dalmo_bios() : e2e::dalmo_ansi();
}

// The editor on file.txt in dir, past the novice prompt.
::testing::AssertionResult start(e2e::Term &t, const std::string &dir, const std::string &build, int mode,
                                 const std::vector<std::string> &env = {})
{
    e2e::StartOptions o;
    o.cwd = dir;
    o.env = env;
    bool seams = false;
    for (const std::string &e : env)
        seams = seams || e.rfind("DALMO_", 0) == 0;
    ::testing::AssertionResult r =
        t.start({program(build, seams), "24", "80", mode ? "1" : "0", "file.txt"}, o);
    if (!r)
        return r;
    return t.enter_editor();
}

bool is_link(const std::string &path, std::string *to = nullptr)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return false;
    char buf[4096];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    if (to != nullptr)
        *to = n > 0 ? std::string(buf, (size_t)n) : "";
    return true;
}

std::string contents(const std::string &path)
{
    std::string bytes;
    if (!e2e::read_file(path, &bytes))
        return "(none)";
    return bytes;
}

// ---------------------------------------------------------------- links

const char kNotRead[] = "\"file.txt\" [Not read: a link or another user's file]";

// A link to nothing: unrestricted, the write is refused; restricted, the
// link is not read and the write puts a file of the editor's own in its
// place.  Nothing is made where it points.
TEST(Links, ToNothing)
{
    for (const char *build : kBuilds)
        for (int mode : {0, 1}) {
            std::string why = std::string(build) + " mode " + std::to_string(mode);
            e2e::TempDir dir;
            ASSERT_EQ(symlink("made-elsewhere.txt", dir.file("file.txt").c_str()), 0);
            e2e::Term t;
            ASSERT_TRUE(start(t, dir.path, build, mode));
            if (mode == 1) {
                EXPECT_TRUE(t.wait_row(-1, kNotRead)) << why << "\n" << t.describe();
            }
            ASSERT_TRUE(t.type("itext\x1b"));
            ASSERT_TRUE(t.type(":wq\r"));
            if (mode == 0) {
                EXPECT_TRUE(t.wait_row(-1, "Can't write file!")) << why << "\n" << t.describe();
                ASSERT_TRUE(t.type(":q\r"));
                EXPECT_TRUE(t.wait_row(-1, "No write since last change (use ! to override)")) << why;
                ASSERT_TRUE(t.type(":q!\r"));
            }
            ASSERT_TRUE(t.wait_exit());
            EXPECT_EQ(t.exit_code(), 0) << why;
            std::string to;
            EXPECT_EQ(is_link(dir.file("file.txt"), &to), mode == 0) << why;
            if (mode == 0) {
                EXPECT_EQ(to, "made-elsewhere.txt") << why;
            } else {
                EXPECT_EQ(contents(dir.file("file.txt")), "text\r\n") << why;
            }
            EXPECT_EQ(e2e::list_dir(dir.path), std::vector<std::string>{"file.txt"}) << why;
        }
}

// Unrestricted, a linked file is read and written through the link, which
// stays (with the backup beside the name given); restricted, the link is
// neither read nor followed for writing: it is replaced by the file.
TEST(Links, ToAFile)
{
    struct Row {
        int mode;
        bool backup;
        const char *shown;          // row 0 at the start
        const char *file_after;     // what file.txt holds at the end
        bool link_stays;
        std::vector<std::string> left;
    };
    const std::string through = "new\r\nold text\r\n";
    const Row rows[] = {
        {0, false, "old text", "new\r\nold text\r\n", true, {"file.txt", "other"}},
        {0, true, "old text", "new\r\nold text\r\n", true, {"file.bak", "file.txt", "other"}},
        {1, false, "", "new\r\n\r\n", false, {"file.txt", "other"}},
    };
    for (const char *build : kBuilds)
        for (const Row &r : rows) {
            std::string why = std::string(build) + " mode " + std::to_string(r.mode) + (r.backup ? " backup" : "");
            e2e::TempDir dir;
            ASSERT_EQ(mkdir(dir.file("other").c_str(), 0755), 0);
            std::string real = dir.file("other/real.txt");
            ASSERT_TRUE(e2e::write_file(real, kOld));
            ASSERT_EQ(chmod(real.c_str(), 0640), 0);
            ASSERT_EQ(symlink("other/real.txt", dir.file("file.txt").c_str()), 0);
            e2e::Term t;
            ASSERT_TRUE(start(t, dir.path, build, r.mode));
            EXPECT_TRUE(t.wait_row(0, r.shown)) << why;
            if (r.mode == 1) {
                EXPECT_TRUE(t.wait_row(-1, kNotRead)) << why;
            }
            if (r.backup) {
                ASSERT_TRUE(t.type(":set bk\r"));
            }
            ASSERT_TRUE(t.type("Onew\x1b"));
            ASSERT_TRUE(t.type(":wq\r"));
            ASSERT_TRUE(t.wait_exit()) << why;
            EXPECT_EQ(t.exit_code(), 0) << why;
            EXPECT_EQ(is_link(dir.file("file.txt")), r.link_stays) << why;
            EXPECT_EQ(contents(dir.file("file.txt")), r.file_after) << why;
            EXPECT_EQ(contents(real), r.link_stays ? through : std::string(kOld)) << why;
            struct stat st;
            ASSERT_EQ(stat(dir.file("file.txt").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0640u) << why;
            if (r.backup) {
                EXPECT_EQ(contents(dir.file("file.bak")), kOld) << why;
            }
            EXPECT_EQ(e2e::list_dir(dir.path), r.left) << why;
            EXPECT_EQ(e2e::list_dir(dir.file("other")), std::vector<std::string>{"real.txt"}) << why;
        }
}

// ---------------------------------------------------------------- races

// Another user of a shared directory (the directory open to all, with the
// sticky bit or without) swaps a name for a link to a file only root may
// read, at the moment between two steps (DALMO_SWAP; as root the swap is
// made as user nobody, a hard link as root, as where protected_hardlinks
// is off).  The secret is neither overwritten, nor read into the text, nor
// given another mode, no link replaces the message, and nothing of the
// editor's is left behind.
struct Race {
    const char *name;
    int mode;
    const char *point;
    bool hard;                      // a hard link to the secret, not a symbolic one
    const char *faults;             // DALMO_FAULT, "" for none
    bool fresh;                     // no message file before
    std::vector<std::string> keys;
    const char *message;            // on the bottom row after the keys ("": any)
    const char *shown;              // row 0 after the keys (null: any)
    const char *file_after;         // the message file at the end (null: none)
    bool swapped_only = false;      // message and shown hold only where the swap can be made
};

void PrintTo(const Race &r, std::ostream *os)
{
    *os << r.name;
}

const char kNew[] = "new\r\nold text\r\n";
const char kFlipped[] = "BYQ_GRKG";         // "old text" through txflip

const Race kRaces[] = {
    // the restricted write's own file: made in the private directory
    {"WriteTemp", 1, "temp", false, "", false, {"Onew\x1b", ":w\r"}, "", nullptr, kNew},
    // the private directory moved away and replaced by a link
    {"WriteDir", 1, "dir", false, "", false, {"Onew\x1b", ":w\r"}, "", nullptr, kNew},
    // the same before the editor could open it: written in place instead
    {"WriteDirUnopened", 1, "made", false, "", false, {"Onew\x1b", ":w\r"}, "", nullptr, kNew},
    {"WriteDirBackup", 0, "dir", false, "", false, {":!touch file.bak\r", "\r", "Onew\x1b", ":w\r"}, "", nullptr,
     kNew},
    // the message itself, after it was looked at and before it is written
    {"WriteNameRestricted", 1, "name", false, "", false, {"Onew\x1b", ":w\r"}, "", nullptr, kNew},
    {"WriteNameUnrestricted", 0, "name", false, "", false, {"Onew\x1b", ":w\r"}, "", nullptr, kNew},
    {"WriteNewName", 1, "name", false, "", true, {"Onew\x1b", ":w\r"}, "Can't open file for writing!", nullptr,
     nullptr},
    // a second name of the secret put at the message's name: replaced, or
    // when only overwriting in place is left, refused
    {"WriteNameHardLink", 1, "name", true, "", false, {"Onew\x1b", ":w\r"}, "", nullptr, kNew},
    {"WriteNameHardLinkInPlace", 1, "name", true, "mktemp", false, {"Onew\x1b", ":w\r"}, "Can't write file!",
     nullptr, kSecret},
    // the filter's two files, and their directory: the command is given
    // the files themselves, so the filter works all the same
    {"FilterTempRestricted", 1, "temp", false, "", false, {"!!x\r"}, "", kFlipped, kOld},
    {"FilterTempUnrestricted", 0, "temp", false, "", false, {"!!tr a-z A-Z\r"}, "", "OLD TEXT", kOld},
    {"FilterDirRestricted", 1, "dir", false, "", false, {"!!x\r"}, "", kFlipped, kOld},
    {"FilterDirUnrestricted", 0, "dir", false, "", false, {"!!tr a-z A-Z\r"}, "", "OLD TEXT", kOld},
    {"FilterDirUnopened", 1, "made", false, "", false, {"!!x\r"}, "Can't get temp file names", "old text", kOld,
     true},
};

// What may be left in the shared directory: the test's own files, the
// message (and the backup a row made), and what the other user put or
// moved there; never a directory of the editor's.
void expect_nothing_of_ours(const e2e::TempDir &dir, const std::string &why)
{
    for (const std::string &n : e2e::list_dir(dir.path)) {
        if (n == "secret" || n == "trap" || n == "file.txt" || n == "file.bak" || n == "file.txt.was")
            continue;
        EXPECT_TRUE(is_link(dir.file(n))) << why << ": " << n << " left";
    }
}

class Races : public ::testing::TestWithParam<std::tuple<Race, const char *, bool>> {};

TEST_P(Races, NothingElseIsTouched)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const Race &r = std::get<0>(GetParam());
    const std::string build = std::get<1>(GetParam());
    const bool sticky = std::get<2>(GetParam());
    e2e::TempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), sticky ? 01777 : 0777), 0);
    std::string secret = dir.file("secret");
    ASSERT_TRUE(e2e::write_file(secret, kSecret));
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    std::string trap = dir.file("trap");            // where a swapped directory leads
    ASSERT_EQ(mkdir(trap.c_str(), 0777), 0);
    ASSERT_EQ(chmod(trap.c_str(), 0777), 0);
    if (!r.fresh) {
        ASSERT_TRUE(e2e::write_file(dir.file("file.txt"), kOld));
    }
    std::string to = std::string(r.point) == "dir" || std::string(r.point) == "made" ? trap : secret;
    std::vector<std::string> env = {"DALMO_SWAP=" + std::string(r.point) + ":" + to + (r.hard ? ":hard" : "")};
    if (*r.faults != '\0')
        env.push_back(std::string("DALMO_FAULT=") + r.faults);
    e2e::Term t;
    ASSERT_TRUE(start(t, dir.path, build, r.mode, env));
    for (const std::string &k : r.keys)
        ASSERT_TRUE(t.type(k));
    // with the sticky bit, the other user cannot move the editor's names
    const bool check = !(sticky && r.swapped_only);
    if (*r.message != '\0' && check) {
        EXPECT_TRUE(t.wait_row(-1, r.message)) << t.describe();
    }
    if (r.shown != nullptr && check) {
        EXPECT_TRUE(t.wait_row(0, r.shown)) << t.describe();
    }
    ASSERT_TRUE(t.wait_quiet(200));
    EXPECT_FALSE(t.screen_contains("root only")) << t.describe();
    // nor scrambled; the text rows only: the status row may name a file of
    // ours whose random letters happen to spell it
    for (int row = 0; row + 1 < (int)t.rows().size(); row++)
        EXPECT_EQ(t.row(row).find("EBBG"), std::string::npos) << t.describe();
    ASSERT_TRUE(t.type(":q!\r"));
    ASSERT_TRUE(t.wait_exit());

    struct stat st;
    EXPECT_EQ(contents(secret), kSecret);
    ASSERT_EQ(lstat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(e2e::list_dir(trap).empty()) << e2e::list_dir(trap)[0];
    if (r.file_after != nullptr) {
        EXPECT_FALSE(is_link(dir.file("file.txt")));
        EXPECT_EQ(contents(dir.file("file.txt")), r.file_after);
    } else {                        // at most the other user's link
        struct stat l;
        EXPECT_TRUE(lstat(dir.file("file.txt").c_str(), &l) != 0 || is_link(dir.file("file.txt")));
    }
    expect_nothing_of_ours(dir, r.name);
}

INSTANTIATE_TEST_SUITE_P(Swaps, Races,
                         ::testing::Combine(::testing::ValuesIn(kRaces), ::testing::ValuesIn(kBuilds),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Race, const char *, bool>> &i) {
                             return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param)
                                    + (std::get<2>(i.param) ? "_sticky" : "");
                         });

// ---------------------------------------------------------------- the budget

// Restricted, the text held is bounded (4 MiB here, the file being small):
// yank and put, and :s, stop with the allocation message, the editor goes
// on, and what was typed is kept.  Unrestricted, the same keys go on.
struct Flood {
    const char *name;
    std::string file;
    std::vector<std::string> keys;
    size_t lines, bytes;            // what the keys make when nothing stops them
};

std::vector<Flood> floods()
{
    std::string empties(4000, '\n'), xs;
    for (int i = 0; i < 4000; i++)
        xs += "x\n";
    std::string forty(40, 'x');
    return {
        // mine and 4000 lines, 40 times: 130 to 250 kB a put, as the heap counts
        {"YankAndPut", empties, {"yG", std::string(40, 'p')}, 41 * 4001, 41 * 4001 * 2 + 41 * 4},
        // every line 1600 characters long: about 6.5 MB
        {"Substitute", xs, {":%s/x/" + forty + "/\r", ":%s/x/" + forty + "/g\r"}, 4001, 6 + 4000 * 1602},
    };
}

size_t count_lines(const std::string &bytes)
{
    size_t n = 0;
    for (size_t at = 0; (at = bytes.find("\r\n", at)) != std::string::npos; at += 2)
        n++;
    return n;
}

TEST(Budget, RestrictedStopsAndKeepsWhatWasTyped)
{
    for (const Flood &f : floods()) {
        for (int mode : {1, 0}) {
            std::string why = std::string(f.name) + " mode " + std::to_string(mode);
            e2e::TempDir dir;
            ASSERT_TRUE(e2e::write_file(dir.file("file.txt"), f.file));
            e2e::Term t;
            ASSERT_TRUE(start(t, dir.path, "ansi", mode));
            ASSERT_TRUE(t.type("Omine\x1b"));
            for (const std::string &k : f.keys)
                ASSERT_TRUE(t.type(k));
            ASSERT_TRUE(t.wait_quiet(300));
            if (mode == 1) {
                EXPECT_TRUE(t.wait_row(-1, "alloc() is unable to find memory!")) << why << "\n" << t.describe();
            } else {
                EXPECT_FALSE(t.screen_contains("unable to find memory")) << why;
            }
            ASSERT_TRUE(t.type(":wq\r"));
            ASSERT_TRUE(t.wait_exit(30000)) << why << "\n" << t.describe();
            EXPECT_EQ(t.exit_code(), 0) << why;
            std::string bytes = contents(dir.file("file.txt"));
            EXPECT_EQ(bytes.substr(0, 6), "mine\r\n") << why;
            if (mode == 1) {
                EXPECT_LT(bytes.size(), f.bytes) << why;
                EXPECT_LE(count_lines(bytes), f.lines) << why;
            } else {
                EXPECT_EQ(bytes.size(), f.bytes) << why;
                EXPECT_EQ(count_lines(bytes), f.lines) << why;
            }
            EXPECT_EQ(e2e::list_dir(dir.path), std::vector<std::string>{"file.txt"}) << why;
        }
    }
}

// A paste that meets the bound in insert mode stays text: the insert takes
// no more, and what follows (here "ZZ", which would write and quit) is never
// run as commands.  ESC ends the insert as usual.
TEST(Budget, PasteAtTheBoundStaysInInsertMode)
{
    for (const char *build : kBuilds) {
        e2e::TempDir dir;
        ASSERT_TRUE(e2e::write_file(dir.file("file.txt"), std::string(4000, '\n')));
        e2e::Term t;
        ASSERT_TRUE(start(t, dir.path, build, 1));
        ASSERT_TRUE(t.type("Omine\x1b"));
        ASSERT_TRUE(t.type("yG"));
        ASSERT_TRUE(t.type(std::string(40, 'p')));
        ASSERT_TRUE(t.wait_row(-1, "alloc() is unable to find memory!")) << build << "\n" << t.describe();
        ASSERT_TRUE(t.type("1Go" + std::string(3000, 'l') + "ZZ\rZZ" + std::string(3000, 'l')));
        ASSERT_TRUE(t.wait_quiet(300));
        EXPECT_TRUE(t.running()) << build;
        EXPECT_TRUE(t.wait_row(-1, "Can't add anything, file is too big!")) << build << "\n" << t.describe();
        ASSERT_TRUE(t.type("\x1b:q!\r"));
        ASSERT_TRUE(t.wait_exit(30000)) << build << "\n" << t.describe();
        EXPECT_EQ(t.exit_code(), 0) << build;
        EXPECT_EQ(contents(dir.file("file.txt")), std::string(4000, '\n')) << build;
    }
}

// ---------------------------------------------------------------- a read cut short

// An interrupt while the file is read at start-up (DALMO_FAULT=interrupt:
// after 4096 bytes): the report stays, quitting asks, and the first write
// over the file is refused with a word; the second goes ahead.
TEST(CutRead, ReportStaysAndTheFileIsNotWrittenBackUnasked)
{
    std::string text;
    for (int i = 0; i < 2000; i++)
        text += "line " + std::to_string(10000 + i) + "\r\n";
    for (const char *build : kBuilds)
        for (const char *write : {":wq\r", ":x\r", ":w\r"}) {
            std::string why = std::string(build) + " " + write;
            e2e::TempDir dir;
            ASSERT_TRUE(e2e::write_file(dir.file("file.txt"), text));
            e2e::Term t;
            ASSERT_TRUE(start(t, dir.path, build, 1, {"DALMO_FAULT=interrupt"}));
            EXPECT_TRUE(t.wait_row(-1, "\"file.txt\" Interrupt")) << why << "\n" << t.describe();
            EXPECT_TRUE(t.wait_row(0, "line 10000")) << why;
            ASSERT_TRUE(t.type(":q\r"));
            EXPECT_TRUE(t.wait_row(-1, "No write since last change (use ! to override)")) << why;
            ASSERT_TRUE(t.type(write));
            EXPECT_TRUE(t.wait_row(-1, "Only part of the file was read: write again to replace it")) << why;
            EXPECT_EQ(contents(dir.file("file.txt")), text) << why;
            ASSERT_TRUE(t.running()) << why;
            ASSERT_TRUE(t.type(write));
            if (std::string(write) == ":w\r") {
                ASSERT_TRUE(t.type(":q\r"));
            }
            ASSERT_TRUE(t.wait_exit()) << why << "\n" << t.describe();
            EXPECT_EQ(t.exit_code(), 0) << why;
            std::string cut = contents(dir.file("file.txt"));
            EXPECT_LT(cut.size(), text.size()) << why;
            EXPECT_GE(cut.size(), (size_t)4000) << why;
            EXPECT_EQ(cut, text.substr(0, cut.size())) << why;
            EXPECT_EQ(e2e::list_dir(dir.path), std::vector<std::string>{"file.txt"}) << why;
        }
}

// The filter's output read only in part is not kept: the lines stay.
TEST(CutRead, FilterOutputCutShortChangesNothing)
{
    for (int mode : {0, 1}) {
        e2e::TempDir dir;
        ASSERT_TRUE(e2e::write_file(dir.file("file.txt"), ""));
        e2e::Term t;
        ASSERT_TRUE(start(t, dir.path, "ansi", mode, {"DALMO_FAULT=interrupt"}));
        // the text typed in, then through the filter; the editor reads
        // that much output only after the interrupt
        for (int i = 0; i < 10; i++)
            ASSERT_TRUE(t.type("oline " + std::to_string(i) + " xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\x1b"));
        ASSERT_TRUE(t.type("1Gdd"));
        ASSERT_TRUE(t.type("yG"));
        ASSERT_TRUE(t.type("Gpppppppppp"));         // 110 lines, 6 kB
        ASSERT_TRUE(t.type("1G"));
        ASSERT_TRUE(t.type(mode ? "!Gx\r" : "!Gcat\r"));
        EXPECT_TRUE(t.wait_row(-1, "Can't read filter output")) << mode << "\n" << t.describe();
        EXPECT_EQ(t.row(0), "line 0 xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx") << mode;
        ASSERT_TRUE(t.type(":wq\r"));
        ASSERT_TRUE(t.wait_exit());
        std::string bytes = contents(dir.file("file.txt"));
        EXPECT_EQ(bytes.size(), 110u * 59) << mode;
        EXPECT_EQ(e2e::list_dir(dir.path), std::vector<std::string>{"file.txt"}) << mode;
    }
}

// ---------------------------------------------------------------- what stands at the name at start

// Restricted, the start-up read shows only a plain file of the editor's
// user with no other name: a link, a second name of a private file, or a
// file of another user put at the message's name is not read, the caller
// is told, and the write puts a new file of the editor's user in its
// place.  What the plant led to is not touched.
TEST(StartUp, WhatAStrangerPutAtTheNameIsNotShown)
{
    enum { OWN, SYMLINK, HARDLINK, OTHERS };
    struct Row {
        const char *name;
        int plant;
        bool root;                  // needs root (a file of another user)
    };
    const Row rows[] = {
        {"OwnFile", OWN, false},
        {"SymbolicLink", SYMLINK, false},
        {"HardLink", HARDLINK, false},
        {"OtherUsersFile", OTHERS, true},
    };
    for (const char *build : kBuilds)
        for (const Row &r : rows) {
            std::string why = std::string(build) + " " + r.name;
            if (r.root && geteuid() != 0) {
                std::cout << "skipped " << why << ": needs root\n";
                continue;
            }
            e2e::TempDir dir;
            std::string secret = dir.file("secret"), file = dir.file("file.txt");
            ASSERT_TRUE(e2e::write_file(secret, kSecret));
            ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
            if (r.plant == OWN || r.plant == OTHERS) {
                ASSERT_TRUE(e2e::write_file(file, r.plant == OWN ? kOld : "planted text\n"));
            }
            if (r.plant == OTHERS) {
                ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
            }
            if (r.plant == SYMLINK) {
                ASSERT_EQ(symlink("secret", file.c_str()), 0);
            }
            if (r.plant == HARDLINK) {
                ASSERT_EQ(link(secret.c_str(), file.c_str()), 0);
            }
            e2e::Term t;
            ASSERT_TRUE(start(t, dir.path, build, 1));
            if (r.plant == OWN) {
                EXPECT_TRUE(t.wait_row(0, "old text")) << why;
            } else {
                EXPECT_TRUE(t.wait_row(-1, kNotRead)) << why << "\n" << t.describe();
                EXPECT_EQ(t.row(0), "") << why;
            }
            EXPECT_FALSE(t.screen_contains("root only")) << why;
            EXPECT_FALSE(t.screen_contains("planted")) << why;
            ASSERT_TRUE(t.type("Onew\x1b"));
            ASSERT_TRUE(t.type(":wq\r"));
            ASSERT_TRUE(t.wait_exit()) << why << "\n" << t.describe();
            EXPECT_EQ(t.exit_code(), 0) << why;
            EXPECT_EQ(contents(file), r.plant == OWN ? kNew : "new\r\n\r\n") << why;
            struct stat st;
            ASSERT_EQ(lstat(file.c_str(), &st), 0) << why;
            EXPECT_TRUE(S_ISREG(st.st_mode)) << why;
            EXPECT_EQ(st.st_nlink, 1u) << why;
            EXPECT_EQ(st.st_uid, geteuid()) << why;
            EXPECT_EQ(contents(secret), kSecret) << why;
            ASSERT_EQ(stat(secret.c_str(), &st), 0);
            EXPECT_EQ(st.st_nlink, 1u) << why;
            EXPECT_EQ(st.st_mode & 07777, 0600u) << why;
            EXPECT_EQ(e2e::list_dir(dir.path), (std::vector<std::string>{"file.txt", "secret"})) << why;
        }
}

// Restricted, the saved message is never writable by all, runs as no
// program and carries no set-id bits, whatever the mode of the file found
// at the name (the host's, or one a stranger planted); unrestricted, the
// old file's bits are kept.
TEST(Modes, RestrictedSaveIsPlainText)
{
    struct Row {
        int mode;
        bool stranger;              // the file is another user's (needs root)
        unsigned before, after;
    };
    const Row rows[] = {
        {1, false, 0666, 0664}, {1, false, 06777, 0664}, {1, true, 0666, 0664},
        {1, true, 06777, 0664}, {1, false, 0640, 0640},  {0, false, 0666, 0666},
    };
    for (const char *build : kBuilds)
        for (const Row &r : rows) {
            char what[80];
            snprintf(what, sizeof what, "%s mode %d %s %04o", build, r.mode, r.stranger ? "stranger's" : "own",
                     r.before);
            if (r.stranger && geteuid() != 0) {
                std::cout << "skipped " << what << ": needs root\n";
                continue;
            }
            e2e::TempDir dir;
            std::string file = dir.file("file.txt");
            ASSERT_TRUE(e2e::write_file(file, kOld));
            if (r.stranger) {
                ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
            }
            ASSERT_EQ(chmod(file.c_str(), r.before), 0);
            e2e::Term t;
            ASSERT_TRUE(start(t, dir.path, build, r.mode));
            ASSERT_TRUE(t.type("Onew\x1b"));
            ASSERT_TRUE(t.type(":wq\r"));
            ASSERT_TRUE(t.wait_exit()) << what << "\n" << t.describe();
            struct stat st;
            ASSERT_EQ(lstat(file.c_str(), &st), 0) << what;
            EXPECT_EQ(st.st_mode & 07777, r.after) << what;
            EXPECT_EQ(st.st_uid, r.stranger ? geteuid() : st.st_uid) << what;
            EXPECT_EQ(e2e::list_dir(dir.path), std::vector<std::string>{"file.txt"}) << what;
        }
}

// ---------------------------------------------------------------- the filter's program

std::string make_script(const std::string &path, const std::string &body)
{
    EXPECT_TRUE(e2e::write_file(path, "#!/bin/sh\n" + body));
    EXPECT_EQ(chmod(path.c_str(), 0755), 0);
    return path;
}

// Restricted, the filter runs only the txflip installed beside the
// editor, and without a command interpreter.  With none beside it, `!` is
// refused and the text kept, whatever txflip the search path (one ending
// in ':', so the current directory too) or the message directory offers.
TEST(FilterProgram, RestrictedRunsOnlyTheTxflipBesideTheEditor)
{
    for (const char *build : kBuilds)
        for (bool beside : {true, false}) {
            std::string why = std::string(build) + (beside ? " beside" : " none beside");
            e2e::TempDir dir, decoys, bin;
            std::string used = decoys.file("used");
            const std::string decoy = "touch '" + used + "'\ncp \"$1\" \"$2\"\n";
            make_script(decoys.file("txflip"), decoy);
            make_script(dir.file("txflip"), decoy);
            make_script(decoys.file("sh"), "touch '" + used + "'\nexec /bin/sh \"$@\"\n");
            std::string prog = program(build);
            if (!beside) {
                std::string bytes;
                ASSERT_TRUE(e2e::read_file(prog, &bytes));
                prog = bin.file(build == std::string("bios") ? "dalmo-bios" : "dalmo-ansi");
                ASSERT_TRUE(e2e::write_file(prog, bytes));
                ASSERT_EQ(chmod(prog.c_str(), 0755), 0);
            }
            ASSERT_TRUE(e2e::write_file(dir.file("file.txt"), kOld));
            e2e::Term t;
            e2e::StartOptions o;
            o.cwd = dir.path;
            o.env = {"PATH=" + decoys.path + ":/usr/bin:/bin:", "COMSPEC=" + decoys.file("sh"),
                     "SHELL=" + decoys.file("sh")};
            ASSERT_TRUE(t.start({prog, "24", "80", "1", "file.txt"}, o)) << why;
            ASSERT_TRUE(t.enter_editor()) << why;
            ASSERT_TRUE(t.type("!!sort\r"));
            if (beside) {
                EXPECT_TRUE(t.wait_row(0, kFlipped)) << why << "\n" << t.describe();
            } else {
                EXPECT_TRUE(t.wait_row(-1, "Can't find txflip beside the editor")) << why << "\n" << t.describe();
                EXPECT_EQ(t.row(0), "old text") << why;
                ASSERT_TRUE(t.type("u"));
                EXPECT_EQ(t.row(0), "old text") << why;
            }
            ASSERT_TRUE(t.type(":wq\r"));
            ASSERT_TRUE(t.wait_exit()) << why;
            EXPECT_EQ(t.exit_code(), 0) << why;
            EXPECT_EQ(contents(dir.file("file.txt")), beside ? std::string(kFlipped) + "\r\n" : "old text\r\n") << why;
            EXPECT_FALSE(e2e::file_exists(used)) << why << ": a decoy ran";
            EXPECT_EQ(e2e::list_dir(dir.path), (std::vector<std::string>{"file.txt", "txflip"})) << why;
        }
}

// Unrestricted, the typed command reads the lines on its standard input
// and writes its output on its standard output, both the files themselves:
// a pipeline works as a whole.
TEST(FilterProgram, UnrestrictedCommandGetsTheFilesAsItsInputAndOutput)
{
    for (const char *build : kBuilds) {
        e2e::TempDir dir;
        ASSERT_TRUE(e2e::write_file(dir.file("file.txt"), "b\na\nc\nlast\n"));
        e2e::Term t;
        ASSERT_TRUE(start(t, dir.path, build, 0));
        ASSERT_TRUE(t.type("!2jtr a-z A-Z | sort -r\r"));
        EXPECT_TRUE(t.wait_row(0, "C")) << build << "\n" << t.describe();
        EXPECT_EQ(t.row(1), "B") << build;
        EXPECT_EQ(t.row(2), "A") << build;
        EXPECT_EQ(t.row(3), "last") << build;
        ASSERT_TRUE(t.type(":q!\r"));
        ASSERT_TRUE(t.wait_exit());
        EXPECT_EQ(e2e::list_dir(dir.path), std::vector<std::string>{"file.txt"}) << build;
    }
}

// ---------------------------------------------------------------- a real race

// Another user on the host, for real, as a process of user nobody: it
// watches the shared directory (inotify), and the moment a directory
// appears there it renames it and puts under its name a link to a
// directory of its own; there it puts, under every name of a file in
// that directory that a command line on the host shows, a text of its
// choice (an input) or a link to the victim (an output).  Each swap is
// told through the pipe.
pid_t start_racer(const std::string &dir, const std::string &trap, const std::string &victim, int *told)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid != 0) {
        close(fds[1]);
        *told = fds[0];
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        return pid;
    }
    close(fds[0]);
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
        _exit(1);
    int in = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (in < 0 || inotify_add_watch(in, dir.c_str(), IN_CREATE) < 0)
        _exit(1);
    std::vector<std::string> ours;          // the names of its swaps
    for (;;) {
        struct pollfd p = {in, POLLIN, 0};
        poll(&p, 1, ours.empty() ? 100 : 1);
        alignas(struct inotify_event) char buf[4096];
        ssize_t n;
        while ((n = read(in, buf, sizeof buf)) > 0)
            for (char *at = buf; at < buf + n;) {
                auto *e = reinterpret_cast<struct inotify_event *>(at);
                at += sizeof *e + e->len;
                std::string name = e->len > 0 ? e->name : "";
                if (!(e->mask & IN_ISDIR) || name.rfind("dalmo", 0) != 0 || name.find('.') != std::string::npos)
                    continue;
                std::string path = dir + "/" + name;
                if (rename(path.c_str(), (path + ".moved").c_str()) == 0 && symlink(trap.c_str(), path.c_str()) == 0) {
                    ours.push_back(name);
                    if (write(fds[1], "s", 1) != 1)
                        _exit(1);
                }
            }
        if (ours.empty())
            continue;
        DIR *d = opendir("/proc");
        while (struct dirent *e = d != nullptr ? readdir(d) : nullptr) {
            if (e->d_name[0] < '0' || e->d_name[0] > '9')
                continue;
            std::string args;
            e2e::read_file(std::string("/proc/") + e->d_name + "/cmdline", &args);
            for (size_t at = 0; at < args.size(); at += strlen(args.c_str() + at) + 1) {
                std::string arg = args.c_str() + at;
                for (const std::string &o : ours) {
                    size_t where = arg.find(o + "/");
                    if (where == std::string::npos)
                        continue;
                    std::string base = arg.substr(where + o.size() + 1), plant = trap + "/" + base;
                    if (base.find('/') != std::string::npos || base.find('\'') != std::string::npos)
                        continue;
                    if (base.rfind("vo", 0) == 0)
                        (void)!symlink(victim.c_str(), plant.c_str());
                    else
                        e2e::write_file(plant, "pwned by a stranger\n");
                }
            }
        }
        if (d != nullptr)
            closedir(d);
    }
}

// The private directory swapped while the filter runs, five times, by a
// real racing process: the filter either works on the editor's own files
// or is refused before it starts (when the swap comes first); the victim
// is never written, the stranger's text never read, and nothing of the
// editor's is left in the directory.
TEST(RealRace, PrivateDirectorySwappedWhileTheFilterRuns)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the other user";
    for (const char *build : kBuilds) {
        e2e::TempDir dir;
        ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
        std::string victim = dir.file("victim"), trap = dir.file("trap");
        ASSERT_TRUE(e2e::write_file(victim, "the victim's own\n"));
        ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
        ASSERT_EQ(mkdir(trap.c_str(), 0755), 0);
        ASSERT_EQ(chown(trap.c_str(), 65534, 65534), 0);
        ASSERT_TRUE(e2e::write_file(dir.file("file.txt"), "old text\n"));
        int told = -1;
        struct Racer {              // ended on every way out of the test
            pid_t pid;
            ~Racer()
            {
                if (pid > 0) {
                    kill(pid, SIGKILL);
                    waitpid(pid, nullptr, 0);
                }
            }
        } racer{start_racer(dir.path, trap, victim, &told)};
        ASSERT_GT(racer.pid, 0);
        e2e::Term t;
        ASSERT_TRUE(start(t, dir.path, build, 1));
        bool flipped = false;
        int worked = 0;
        for (int run = 0; run < 5; run++) {
            std::string want = flipped ? "old text" : kFlipped;
            ASSERT_TRUE(t.type("!!x\r"));
            ASSERT_TRUE(t.wait_until(
                [&] { return t.row(0) == want || t.row(-1) == "Can't get temp file names"; }, "the filter's end"))
                << build;
            if (t.row(0) == want) {
                flipped = !flipped;
                worked++;
            }
            ASSERT_TRUE(t.type("\x0c"));            // the message goes
        }
        EXPECT_FALSE(t.screen_contains("pwned")) << build;
        EXPECT_FALSE(t.screen_contains("CJARQ")) << build;   // nor scrambled
        ASSERT_TRUE(t.type(":wq\r"));
        ASSERT_TRUE(t.wait_exit()) << build << "\n" << t.describe();
        EXPECT_EQ(t.exit_code(), 0) << build;
        kill(racer.pid, SIGKILL);
        waitpid(racer.pid, nullptr, 0);
        racer.pid = -1;
        char c;
        int swaps = 0;
        while (read(told, &c, 1) == 1)
            swaps++;
        close(told);
        RecordProperty(std::string("swaps_") + build, swaps);
        RecordProperty(std::string("filtered_") + build, worked);

        EXPECT_EQ(contents(victim), "the victim's own\n") << build;
        EXPECT_FALSE(is_link(dir.file("file.txt"))) << build;
        EXPECT_EQ(contents(dir.file("file.txt")), std::string(flipped ? kFlipped : "old text") + "\r\n") << build;
        for (const std::string &n : e2e::list_dir(dir.path))
            if (n != "file.txt" && n != "victim" && n != "trap") {
                EXPECT_TRUE(is_link(dir.file(n))) << build << ": " << n << " left";
            }
    }
}

}  // namespace
