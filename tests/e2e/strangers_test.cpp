// Strangers on the host: links at the message's name, names swapped for
// links between two steps by another user sharing the directory, a bound
// on what a restricted caller can make the editor hold, and a read cut
// short at start-up.  Nothing is lost, nothing written elsewhere, nothing
// left behind; in both builds.
#include "harness.h"

#include <sys/stat.h>
#include <unistd.h>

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

// Another user of a shared directory (the directory open to all, without
// the sticky bit) swaps a name for a link to a file only root may read, at
// the moment between two steps (DALMO_SWAP; as root the swap is made as
// user nobody).  The secret is neither overwritten, nor read into the
// text, nor given another mode, and no link replaces the message.
struct Race {
    const char *name;
    int mode;
    const char *point;
    bool fresh;                     // no message file before
    std::vector<std::string> keys;
    const char *message;            // on the bottom row after the keys ("": any)
    const char *file_after;         // the message file at the end (null: none)
};

void PrintTo(const Race &r, std::ostream *os)
{
    *os << r.name;
}

const char kNew[] = "new\r\nold text\r\n";

const Race kRaces[] = {
    // the restricted write's own file: made in the private directory
    {"WriteTemp", 1, "temp", false, {"Onew\x1b", ":w\r"}, "", kNew},
    // the private directory moved away and replaced by a link
    {"WriteDir", 1, "dir", false, {"Onew\x1b", ":w\r"}, "", kNew},
    {"WriteDirBackup", 0, "dir", false, {":!touch file.bak\r", "\r", "Onew\x1b", ":w\r"}, "", kNew},
    // the message itself, after it was looked at and before it is written
    {"WriteNameRestricted", 1, "name", false, {"Onew\x1b", ":w\r"}, "", kNew},
    {"WriteNameUnrestricted", 0, "name", false, {"Onew\x1b", ":w\r"}, "", kNew},
    {"WriteNewName", 1, "name", true, {"Onew\x1b", ":w\r"}, "Can't open file for writing!", nullptr},
    // the filter's two files
    {"FilterTempRestricted", 1, "temp", false, {"!!x\r"}, "", nullptr},
    {"FilterTempUnrestricted", 0, "temp", false, {"!!tr a-z A-Z\r"}, "", nullptr},
    {"FilterDirRestricted", 1, "dir", false, {"!!x\r"}, "", nullptr},
    {"FilterDirUnrestricted", 0, "dir", false, {"!!cat\r"}, "", nullptr},
};

class Races : public ::testing::TestWithParam<std::tuple<Race, const char *>> {};

TEST_P(Races, NothingElseIsTouched)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const Race &r = std::get<0>(GetParam());
    const std::string build = std::get<1>(GetParam());
    e2e::TempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    std::string secret = dir.file("secret");
    ASSERT_TRUE(e2e::write_file(secret, kSecret));
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    std::string trap = dir.file("trap");            // where a swapped directory leads
    ASSERT_EQ(mkdir(trap.c_str(), 0777), 0);
    ASSERT_EQ(chmod(trap.c_str(), 0777), 0);
    if (!r.fresh) {
        ASSERT_TRUE(e2e::write_file(dir.file("file.txt"), kOld));
    }
    std::string to = std::string(r.point) == "dir" ? trap : secret;
    e2e::Term t;
    ASSERT_TRUE(start(t, dir.path, build, r.mode, {"DALMO_SWAP=" + std::string(r.point) + ":" + to}));
    for (const std::string &k : r.keys)
        ASSERT_TRUE(t.type(k));
    if (*r.message != '\0') {
        EXPECT_TRUE(t.wait_row(-1, r.message)) << t.describe();
    }
    ASSERT_TRUE(t.wait_quiet(200));
    EXPECT_FALSE(t.screen_contains("root only")) << t.describe();
    EXPECT_FALSE(t.screen_contains("EBBG")) << t.describe();     // nor scrambled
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
    } else if (!r.fresh) {
        EXPECT_FALSE(is_link(dir.file("file.txt")));
        EXPECT_EQ(contents(dir.file("file.txt")), kOld);
    }
    // Left: what the other user moved aside or put in; any directory of
    // ours among it is empty.
    for (const std::string &n : e2e::list_dir(dir.path)) {
        if (n == "secret" || n == "trap" || n == "file.txt" || n == "file.bak")
            continue;
        std::string p = dir.file(n);
        if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            EXPECT_TRUE(e2e::list_dir(p).empty()) << n << " holds " << e2e::list_dir(p)[0];
        else
            EXPECT_TRUE(is_link(p) || n == "file.txt.was") << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Swaps, Races, ::testing::Combine(::testing::ValuesIn(kRaces), ::testing::ValuesIn(kBuilds)),
                         [](const ::testing::TestParamInfo<std::tuple<Race, const char *>> &i) {
                             return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param);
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

}  // namespace
