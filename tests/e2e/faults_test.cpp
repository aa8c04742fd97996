// Faults through the real editor: a write failing at each of its steps, a
// full file system, and the line dropped or the editor told to stop at
// each place it waits.  Nothing is lost, nothing is left behind.
#include "harness.h"

#include <dirent.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char kOld[] = "precious\r\nkeep me\r\n";

// The editor on file.txt in dir, past the novice prompt.
::testing::AssertionResult start(e2e::Term &t, const std::string &dir, const char *mode,
                                 const std::vector<std::string> &env = {})
{
    e2e::StartOptions o;
    o.cwd = dir;
    o.env = env;
    // the copy with the test seams when the test sets any of them
    bool seams = false;
    for (const std::string &e : env)
        seams = seams || e.rfind("DALMO_", 0) == 0;
    const char *prog = seams ? e2e::dalmo_ansi_seams() : e2e::dalmo_ansi();
    ::testing::AssertionResult r = t.start({prog, "24", "80", mode, "file.txt"}, o);
    if (!r)
        return r;
    return t.enter_editor();
}

// After a failed write: the editor still runs, keeps the change, refuses
// to quit, and leaves when told to.
void expect_still_changed(e2e::Term &t, const std::string &why)
{
    ASSERT_TRUE(t.running()) << why << "\n" << t.describe();
    ASSERT_TRUE(t.type(":q\r"));
    EXPECT_TRUE(t.wait_text("No write since last change")) << why;
    ASSERT_TRUE(t.running()) << why;
    ASSERT_TRUE(t.type(":q!\r"));
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(t.exit_code(), 0) << why;
}

struct WriteFault {
    const char *step;
    const char *message;
};

void PrintTo(const WriteFault &f, std::ostream *os)
{
    *os << f.step;
}

class WriteFaults : public ::testing::TestWithParam<WriteFault> {};

TEST_P(WriteFaults, OldFileKeptUnderItsName)
{
    const WriteFault &f = GetParam();
    // Restricted, the editor writes through a temporary file, never the backup.
    for (int run = 0; run < 4; run++) {
        const bool oldbak = run & 1;
        const char *mode = run & 2 ? "1" : "0";
        std::string why = std::string(f.step) + (oldbak ? " with an old backup" : "") + " mode " + mode;
        e2e::TempDir dir;
        ASSERT_TRUE(e2e::write_file(dir.file("file.txt"), kOld));
        if (oldbak) {
            ASSERT_TRUE(e2e::write_file(dir.file("file.bak"), "older\n"));
        }
        e2e::Term t;
        ASSERT_TRUE(start(t, dir.path, mode, {std::string("DALMO_FAULT=") + f.step}));
        ASSERT_TRUE(t.type("Onew\x1b"));
        ASSERT_TRUE(t.type(":w\r"));
        EXPECT_TRUE(t.wait_row(-1, f.message)) << why;
        ASSERT_TRUE(t.type(":x\r"));                // tries again, fails again
        EXPECT_TRUE(t.wait_row(-1, f.message)) << why;
        expect_still_changed(t, why);

        std::string bytes;
        EXPECT_TRUE(e2e::read_file(dir.file("file.txt"), &bytes)) << why;
        EXPECT_EQ(bytes, kOld) << why;
        std::vector<std::string> want = {"file.txt"};
        if (oldbak) {
            want.insert(want.begin(), "file.bak");
            std::string bak;
            EXPECT_TRUE(e2e::read_file(dir.file("file.bak"), &bak));
            EXPECT_EQ(bak, "older\n") << why;
        }
        EXPECT_EQ(e2e::list_dir(dir.path), want) << why;
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, WriteFaults,
                         ::testing::Values(WriteFault{"create", "Can't open file for writing!"},
                                           WriteFault{"write", "Can't write file!"},
                                           WriteFault{"flush", "Can't write file!"},
                                           WriteFault{"close", "Can't write file!"},
                                           WriteFault{"rename", "Can't write file!"},
                                           WriteFault{"chmod", "Can't write file!"},
                                           // nothing but the file itself to write to: the
                                           // old bytes are written back
                                           WriteFault{"rename,mktemp,close", "Can't write file!"}),
                         [](const ::testing::TestParamInfo<WriteFault> &i) {
                             std::string n = i.param.step;
                             for (char &c : n)
                                 if (c == ',')
                                     c = '_';
                             return n;
                         });

// A small file system of its own, when the test may mount one.
struct SmallDisk {
    std::string path;
    bool mounted = false;
    std::string why;
    explicit SmallDisk(const std::string &where) : path(where)
    {
        if (geteuid() != 0) {
            why = "needs root to mount a tmpfs";
            return;
        }
        mkdir(path.c_str(), 0755);
        std::string cmd = "mount -t tmpfs -o size=64k tmpfs '" + path + "' 2>/dev/null";
        mounted = system(cmd.c_str()) == 0;
        if (!mounted)
            why = "cannot mount a tmpfs here";
    }
    ~SmallDisk()
    {
        if (mounted)
            umount2(path.c_str(), MNT_DETACH);
    }
};

const char kFull[] = "\"file.txt\" Disk full: not written";

TEST(FullDisk, WriteFailsAndLosesNothing)
{
    e2e::TempDir dir;
    SmallDisk disk(dir.file("disk"));
    if (!disk.mounted)
        GTEST_SKIP() << disk.why;
    std::string text;
    for (int i = 0; i < 4000; i++)
        text += "line " + std::to_string(1000 + i) + "\r\n";    // 44 kB: no room for two
    ASSERT_TRUE(e2e::write_file(disk.path + "/file.txt", text));
    e2e::Term t;
    ASSERT_TRUE(start(t, disk.path, "0"));
    // 80 kB: more than the disk, so not even the old file's own blocks hold it
    ASSERT_TRUE(t.type(":%s/$/ and more/\r"));
    ASSERT_TRUE(t.type(":w\r"));
    EXPECT_TRUE(t.wait_row(-1, kFull));
    std::string bytes;
    EXPECT_TRUE(e2e::read_file(disk.path + "/file.txt", &bytes));
    EXPECT_TRUE(bytes == text) << "the old file changed";
    EXPECT_EQ(e2e::list_dir(disk.path), (std::vector<std::string>{"file.txt"}));
    expect_still_changed(t, "full disk");
}

// Another user takes every block that comes free (DALMO_FILL: before each
// step of the write the disk is filled again) while each way of writing
// is forced in turn.  The file holds its old text or its whole new one:
// a text that needs more room than the file has is refused with the disk
// full, one that needs less is written.
TEST(FullDisk, EveryFreedBlockTakenLeavesOldOrNew)
{
    struct Row {
        const char *name;
        const char *mode;
        const char *faults;         // which ways of writing cannot be had
        const char *keys;
        bool written;
    };
    const Row rows[] = {
        // a file of our own beside it, put in its place
        {"Temp", "1", "", ":%s/$/ and more/\r", false},
        // the old file moved to the backup name, a new one made
        {"Backup", "0", "", ":%s/$/ and more/\r", false},
        // overwritten in place: room reserved first, or written past the
        // old end first where the file system cannot reserve
        {"InPlace", "1", "mktemp", ":%s/$/ and more/\r", false},
        {"InPlaceUnrestricted", "0", "rename,mktemp", ":%s/$/ and more/\r", false},
        {"InPlaceWithoutReserving", "1", "mktemp,fallocate", ":%s/$/ and more/\r", false},
        {"InPlaceShorter", "1", "mktemp", "1G100dd", true},
        {"InPlaceShorterWithoutReserving", "0", "rename,mktemp,fallocate", "1G100dd", true},
        // the file beside it, or the new one after the old was moved aside,
        // can be made but gets no room: the shorter text still fits in the
        // file's own blocks
        {"ShorterNoRoomBeside", "1", "", "1G100dd", true},
        {"ShorterNoRoomForANewFile", "0", "", "1G100dd", true},
        // but a backup asked for cannot be had: nothing is written
        {"ShorterWithABackupAskedFor", "0", "", ":set backup\r1G100dd", false},
    };
    for (const Row &r : rows) {
        e2e::TempDir dir;
        SmallDisk disk(dir.file("disk"));
        if (!disk.mounted)
            GTEST_SKIP() << disk.why;
        std::string text;
        for (int i = 0; i < 2000; i++)
            text += "line " + std::to_string(1000 + i) + "\r\n";    // 22 kB
        ASSERT_TRUE(e2e::write_file(disk.path + "/file.txt", text));
        std::vector<std::string> env = {"DALMO_FILL=" + disk.path + "/fill"};
        if (*r.faults != '\0')
            env.push_back(std::string("DALMO_FAULT=") + r.faults);
        e2e::Term t;
        ASSERT_TRUE(start(t, disk.path, r.mode, env));
        ASSERT_TRUE(t.type(r.keys));
        ASSERT_TRUE(t.type(":w\r"));
        std::string bytes;
        if (r.written) {
            EXPECT_TRUE(t.wait_text("1900 lines")) << r.name << "\n" << t.describe();
            ASSERT_TRUE(t.type(":q\r"));
            ASSERT_TRUE(t.wait_exit()) << r.name;
            EXPECT_TRUE(e2e::read_file(disk.path + "/file.txt", &bytes));
            EXPECT_TRUE(bytes == text.substr(100 * 11)) << r.name << ": " << bytes.size() << " bytes";
        } else {
            EXPECT_TRUE(t.wait_row(-1, kFull)) << r.name << "\n" << t.describe();
            EXPECT_TRUE(e2e::read_file(disk.path + "/file.txt", &bytes));
            EXPECT_TRUE(bytes == text) << r.name << ": the old file changed, " << bytes.size() << " bytes";
            expect_still_changed(t, r.name);
        }
        EXPECT_EQ(e2e::list_dir(disk.path), (std::vector<std::string>{"file.txt", "fill"})) << r.name;
    }
}

// The filter's input cannot be written: the lines stay, no temporary file
// is left.
TEST(FullDisk, FilterInputFailsAndLeavesNoTemporaryFile)
{
    for (const char *mode : {"0", "1"}) {
        e2e::TempDir dir;
        SmallDisk disk(dir.file("disk"));
        if (!disk.mounted)
            GTEST_SKIP() << disk.why;
        std::string text;
        for (int i = 0; i < 3000; i++)
            text += "line " + std::to_string(i) + "\r\n";      // about 30 kB
        ASSERT_TRUE(e2e::write_file(disk.path + "/file.txt", text));
        // fill the disk
        int rc = system(("dd if=/dev/zero of='" + disk.path + "/fill' bs=1k count=64 2>/dev/null").c_str());
        (void)rc;                       // dd stops when the disk is full
        e2e::Term t;
        ASSERT_TRUE(start(t, disk.path, mode));
        ASSERT_TRUE(t.type("!Gsort\r"));
        EXPECT_TRUE(t.wait_row(-1, "Can't create input temp file")) << mode;
        EXPECT_EQ(t.row(0), "line 0");
        ASSERT_TRUE(t.type(":q\r"));
        ASSERT_TRUE(t.wait_exit()) << mode;
        std::string bytes;
        EXPECT_TRUE(e2e::read_file(disk.path + "/file.txt", &bytes));
        EXPECT_EQ(bytes, text);
        EXPECT_EQ(e2e::list_dir(disk.path), (std::vector<std::string>{"file.txt", "fill"})) << mode;
    }
}

// ---------------------------------------------------------------- hang-ups

struct Proc {
    pid_t pid;
    char state;
    int pgrp, sid;
    std::string name;  // "pid (comm)"
};

// Every process /proc shows now; one that ends while it is read is left out.
std::vector<Proc> processes()
{
    std::vector<Proc> found;
    DIR *d = opendir("/proc");
    if (d == nullptr)
        return found;
    while (struct dirent *e = readdir(d)) {
        pid_t pid = atoi(e->d_name);
        if (pid <= 0)
            continue;
        // read with stdio: the process may end while it is read
        FILE *in = fopen((std::string("/proc/") + e->d_name + "/stat").c_str(), "r");
        if (in == nullptr)
            continue;
        char buf[512];
        size_t n = fread(buf, 1, sizeof buf - 1, in);
        fclose(in);
        std::string stat(buf, n);
        size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        Proc p = {pid, 0, 0, 0, std::to_string(pid) + " " + stat.substr(0, close + 1)};
        int ppid = 0;
        if (sscanf(stat.c_str() + close + 1, " %c %d %d %d", &p.state, &ppid, &p.pgrp, &p.sid) == 4)
            found.push_back(p);
    }
    closedir(d);
    return found;
}

// Living processes (zombies are gone) in the session or process group of
// the editor, which forkpty made the leader of both; the editor excepted.
std::vector<std::string> left_behind(pid_t leader)
{
    std::vector<std::string> found;
    for (const Proc &p : processes())
        if (p.pid != leader && p.state != 'Z' && (p.pgrp == leader || p.sid == leader))
            found.push_back(p.name);
    return found;
}

// Whether a process of the session (its leader included) is stopped.
bool any_stopped(pid_t leader)
{
    for (const Proc &p : processes())
        if (p.sid == leader && (p.state == 'T' || p.state == 't'))
            return true;
    return false;
}

// Whether a living process of the session has this command name, "(name)".
bool runs(pid_t leader, const char *comm)
{
    for (const std::string &p : left_behind(leader))
        if (p.find(comm) != std::string::npos)
            return true;
    return false;
}

// The edited file as it was, and nothing beside it.
void expect_untouched(const e2e::TempDir &dir, const std::string &what = "")
{
    std::string bytes;
    EXPECT_TRUE(e2e::read_file(dir.file("file.txt"), &bytes)) << what;
    EXPECT_EQ(bytes, kOld) << what;
    EXPECT_EQ(e2e::list_dir(dir.path), (std::vector<std::string>{"file.txt"})) << what;
}

bool wait_gone(pid_t leader, std::vector<std::string> *left)
{
    for (int i = 0; i < 200; i++) {
        *left = left_behind(leader);
        if (left->empty())
            return true;
        usleep(20000);
    }
    return false;
}

struct Hangup {
    const char *name;
    std::vector<std::string> keys;  // where the editor is when the line goes
    bool novice;                    // keys typed at the novice prompt
    const char *running;            // a program to wait for before the hang-up
};

const Hangup kPlaces[] = {
    {"NovicePrompt", {}, true, nullptr},
    {"InsertMode", {"Onew", "x"}, false, nullptr},
    {"CommandLine", {"Onew\x1b", ":w othe"}, false, nullptr},
    {"Filter", {"Onew\x1b", "!!sleep 5; cat\r"}, false, "sleep"},
    {"Shell", {"Onew\x1b", ":sh\r"}, false, "sh"},
    {"ReturnPrompt", {"Onew\x1b", ":set all\r"}, false, nullptr},
    {"HelpScreen", {"h"}, true, nullptr},
};

enum How { CLOSED, HUP, TERM };
const char *const kHow[] = {"Closed", "Sighup", "Sigterm"};

class Hangups : public ::testing::TestWithParam<std::tuple<Hangup, int>> {};

TEST_P(Hangups, NothingChangedOrLeftBehind)
{
    const Hangup &h = std::get<0>(GetParam());
    const int how = std::get<1>(GetParam());
    e2e::TempDir dir;
    ASSERT_TRUE(e2e::write_file(dir.file("file.txt"), kOld));
    e2e::Term t;
    e2e::StartOptions o;
    o.cwd = dir.path;
    ASSERT_TRUE(t.start({e2e::dalmo_ansi(), "24", "80", "0", "file.txt"}, o));
    ASSERT_TRUE(t.wait_text("Type ESCape for editor"));
    if (!h.novice) {
        ASSERT_TRUE(t.type("\x1b"));
    }
    for (const std::string &k : h.keys)
        ASSERT_TRUE(t.type(k));
    if (h.running != nullptr) {
        ASSERT_TRUE(t.wait_until(
            [&] {
                for (const std::string &p : left_behind(t.pid()))
                    if (p.find(std::string("(") + h.running + ")") != std::string::npos)
                        return true;
                return false;
            },
            h.running));
    }
    if (how == CLOSED)
        t.hangup();
    else
        t.signal(how == HUP ? SIGHUP : SIGTERM);
    ASSERT_TRUE(t.wait_exit(3000)) << "the editor did not end";
    EXPECT_EQ(t.term_signal(), 0) << t.status_text();
    EXPECT_NE(t.exit_code(), 0) << t.status_text();

    std::vector<std::string> left;
    EXPECT_TRUE(wait_gone(t.pid(), &left)) << left.size() << " left, the first: " << left[0];
    expect_untouched(dir);
}

INSTANTIATE_TEST_SUITE_P(Places, Hangups,
                         ::testing::Combine(::testing::ValuesIn(kPlaces), ::testing::Values(CLOSED, HUP, TERM)),
                         [](const ::testing::TestParamInfo<std::tuple<Hangup, int>> &i) {
                             return std::string(std::get<0>(i.param).name) + kHow[std::get<1>(i.param)];
                         });

void PrintTo(const Hangup &h, std::ostream *os)
{
    *os << h.name;
}

// As a host starts it: the editor is a child in the host's session, not
// its leader, so nothing ends its children for it; told to stop during a
// filter, it must end the command it started, grandchildren included.
TEST(HostChild, StoppedDuringAFilterLeavesNoProcess)
{
    for (int sig : {SIGTERM, SIGHUP}) {
        e2e::TempDir dir;
        ASSERT_TRUE(e2e::write_file(dir.file("file.txt"), kOld));
        e2e::Term t;
        e2e::StartOptions o;
        o.cwd = dir.path;
        std::string host = std::string("'") + e2e::dalmo_ansi() + "' 24 80 0 file.txt; echo host: $?; read x";
        ASSERT_TRUE(t.start({"/bin/sh", "-c", host}, o));
        ASSERT_TRUE(t.wait_text("Type ESCape for editor"));
        ASSERT_TRUE(t.type("\x1b"));
        ASSERT_TRUE(t.type("Onew\x1b"));
        ASSERT_TRUE(t.type("!!sleep 5; cat\r"));
        pid_t editor = -1;
        ASSERT_TRUE(t.wait_until(
            [&] {
                bool sleeping = false;
                for (const std::string &p : left_behind(t.pid())) {
                    if (p.find("(sleep)") != std::string::npos)
                        sleeping = true;
                    if (p.find("(dalmo-ansi)") != std::string::npos)
                        editor = atoi(p.c_str());
                }
                return sleeping && editor > 0;
            },
            "the filter running"));
        kill(editor, sig);
        ASSERT_TRUE(t.wait_text("host: 1", 3000)) << sig;
        std::vector<std::string> left;
        EXPECT_TRUE(wait_gone(t.pid(), &left)) << sig << ": " << left.size() << " left, the first: " << left[0];
        expect_untouched(dir, "after signal " + std::to_string(sig));
    }
}

// The line drops while the host is the session leader: the host goes, the
// command (which has the terminal) is told, the editor is not.  It must
// notice the dead line itself and end a command that will not go.
TEST(HostChild, LineDroppedDuringAStubbornFilter)
{
    e2e::TempDir dir;
    ASSERT_TRUE(e2e::write_file(dir.file("file.txt"), kOld));
    e2e::Term t;
    e2e::StartOptions o;
    o.cwd = dir.path;
    std::string host = std::string("'") + e2e::dalmo_ansi() + "' 24 80 0 file.txt; read x";
    ASSERT_TRUE(t.start({"/bin/sh", "-c", host}, o));
    ASSERT_TRUE(t.wait_text("Type ESCape for editor"));
    ASSERT_TRUE(t.type("\x1b"));
    ASSERT_TRUE(t.type("Onew\x1b"));
    ASSERT_TRUE(t.type("!!trap '' HUP TERM; sleep 30; cat\r"));
    ASSERT_TRUE(t.wait_until([&] { return runs(t.pid(), "(sleep)"); }, "the filter running"));
    t.hangup();
    ASSERT_TRUE(t.wait_exit());
    std::vector<std::string> left;
    EXPECT_TRUE(wait_gone(t.pid(), &left)) << left.size() << " left, the first: " << left[0];
    expect_untouched(dir);
}

// The command has the terminal while it runs: a shell reads what is typed,
// and the stop key typed during a filter neither stops it nor hangs the
// editor that waits for it.
TEST(HostChild, ShellReadsTheTerminalAndTheStopKeyStopsNothing)
{
    e2e::TempDir dir;
    ASSERT_TRUE(e2e::write_file(dir.file("file.txt"), kOld));
    e2e::Term t;
    e2e::StartOptions o;
    o.cwd = dir.path;
    o.env = {"PS1=shell> "};
    o.stderr_to_pty = true;         // where the shell prompts
    std::string host = std::string("'") + e2e::dalmo_ansi() + "' 24 80 0 file.txt; echo host: $?; read x";
    ASSERT_TRUE(t.start({"/bin/sh", "-c", host}, o));
    ASSERT_TRUE(t.wait_text("Type ESCape for editor"));
    ASSERT_TRUE(t.type("\x1b"));
    ASSERT_TRUE(t.type(":sh\r"));
    ASSERT_TRUE(t.wait_text("shell>"));
    ASSERT_TRUE(t.type("echo from the sh''ell; exit\r"));
    ASSERT_TRUE(t.wait_text("from the shell"));
    ASSERT_TRUE(t.wait_text("Press RETURN to continue"));
    ASSERT_TRUE(t.type("\r"));
    ASSERT_TRUE(t.type("!!sleep 1; tr a-z A-Z\r"));
    ASSERT_TRUE(t.wait_until([&] { return runs(t.pid(), "(sleep)"); }, "the filter running"));
    t.send("\x1a");
    ASSERT_TRUE(t.wait_row(0, "PRECIOUS"));
    ASSERT_TRUE(t.type(":q!\r"));
    ASSERT_TRUE(t.wait_text("host: 0"));
}

// Ctrl-Z reaches the terminal while it is lent to a filter, and so turns
// into a signal: typed without pause while filters start and end, it must
// stop neither the editor nor the command before the command ignores it.
TEST(HostChild, StopKeysAroundFiltersStopNothing)
{
    e2e::TempDir dir;
    ASSERT_TRUE(e2e::write_file(dir.file("file.txt"), kOld));
    e2e::Term t;
    e2e::StartOptions o;
    o.cwd = dir.path;
    ASSERT_TRUE(t.start({e2e::dalmo_ansi(), "24", "80", "1", "file.txt"}, o));
    ASSERT_TRUE(t.wait_text("Type ESCape for editor"));
    ASSERT_TRUE(t.type("\x1b"));
    for (int i = 0; i < 40 && !any_stopped(t.pid()); i++) {
        t.send("!!x\r");             // restricted: the line goes through txflip
        for (int k = 0; k < 60; k++) {
            t.send("\x1a");
            t.pump(0);
            usleep(300);
        }
    }
    EXPECT_FALSE(any_stopped(t.pid())) << t.describe();
    if (any_stopped(t.pid()))
        return;                     // the destructor ends what is left
    ASSERT_TRUE(t.wait_quiet(200));
    t.send("\x1b");
    ASSERT_TRUE(t.settle(200));
    ASSERT_TRUE(t.type(":q!\r"));
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(t.exit_code(), 0);
    expect_untouched(dir);
}

}  // namespace
