// The harness against small known programs: screen, cursor, exact bytes,
// exit status, hang-up, signals, environment and directory.
#include "harness.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using e2e::Term;

// Runs shell scripts and standard tools in an e2e::Term and compares what the harness reports with
// results known beforehand. StartOptions filled in before start() set the size, tty mode,
// environment and directory. Output arrives while the test runs, so a test waits for a text, a
// row, quiet or the exit before it reads the screen, the raw bytes or the status. sh() makes the
// argument list for scripts that need redirection, traps or pipes. The string and TempDir helpers
// are checked without a child.
std::vector<std::string> sh(const std::string &script) { return {"/bin/sh", "-c", script}; }

TEST(HarnessSelfTest, UnescapeAndEscape) {
    struct Row {
        const char *in;
        std::string out;
    } rows[] = {
        {"abc", "abc"},
        {"\\x1bA", "\x1b" "A"},  // two hex digits at most
        {"\\x7", "\x07"},
        {"\\e[2J\\r\\n", "\x1b[2J\r\n"},
        {"\\033\\0", std::string("\x1b\0", 2)},
        {"\\\\\\\"", "\\\""},
        {"\\xff", "\xff"},
    };
    for (const Row &r : rows) {
        std::string err;
        EXPECT_EQ(e2e::unescape(r.in, &err), r.out) << r.in;
        EXPECT_EQ(err, "") << r.in;
        // The round trip starts from the decoded bytes, because spellings are not unique: \e and
        // \033 both decode to 0x1b, so escape() need not give back the input text.
        EXPECT_EQ(e2e::unescape(e2e::escape(r.out)), r.out) << r.in;
    }
    // A lone backslash, an unknown letter and \x without a hex digit must each set the error.
    for (const char *bad : {"\\", "\\q", "\\xg"}) {
        std::string err;
        e2e::unescape(bad, &err);
        EXPECT_NE(err, "") << bad;
    }
}

TEST(HarnessSelfTest, ScreenCursorAndExactBytes) {
    Term t;
    e2e::StartOptions o;
    o.rows = 10;
    o.cols = 40;
    o.raw_tty = true;  // no newline translation: the bytes arrive as written
    ASSERT_TRUE(t.start(sh("printf '\\033[2J\\033[1;1Hhello\\033[5;10Hworld\\033[3;7H'; sleep 5"), o));
    ASSERT_TRUE(t.wait_text("world"));
    // "world" is printed before the last cursor move, so wait_text() can return with \033[3;7H
    // still unread; the quiet lets it arrive. Escape sequences count from 1 and the accessors from
    // 0, so 3;7 becomes row 2, column 6.
    ASSERT_TRUE(t.wait_quiet());
    EXPECT_EQ(t.row(0), "hello");
    EXPECT_EQ(t.row(4), "         world");
    EXPECT_EQ(t.row(1), "");
    EXPECT_EQ(t.row(-1), "");
    EXPECT_EQ(t.cursor_row(), 2);
    EXPECT_EQ(t.cursor_col(), 6);
    EXPECT_EQ(t.output(), "\x1b[2J\x1b[1;1Hhello\x1b[5;10Hworld\x1b[3;7H");
    EXPECT_EQ(t.screen_rows(), 10);
    EXPECT_EQ((int)t.rows().size(), 10);
    EXPECT_TRUE(t.running());
}

TEST(HarnessSelfTest, KeysReachTheProgramAndScreenRowsWait) {
    Term t;
    ASSERT_TRUE(t.start({"cat"}));
    ASSERT_TRUE(t.type("one\r"));
    ASSERT_TRUE(t.wait_row(1, "one"));  // the tty echoes, then cat writes it again
    EXPECT_EQ(t.row(0), "one");
    t.send_keys("two\\r");
    ASSERT_TRUE(t.wait_row(3, "two"));
    // Position 0 means last_output() begins with the echo of these keys and holds nothing from
    // "one".
    EXPECT_EQ(t.last_output().find("two"), 0u);
    // In the middle of a line Ctrl-D would only hand cat the pending text, and cat would go on
    // reading.
    t.send("\x04");  // end of file at the start of a line
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(t.exit_code(), 0);
    EXPECT_EQ(t.status_text(), "exit 0");
}

TEST(HarnessSelfTest, ExitStatusAndStderrKeptApart) {
    Term t;
    ASSERT_TRUE(t.start(sh("echo out; echo err >&2; exit 3")));
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(t.exit_code(), 3);
    EXPECT_EQ(t.term_signal(), 0);
    // The tty turns the newline into CR LF; stderr bypasses the tty here and keeps its plain
    // newline.
    EXPECT_EQ(t.output(), "out\r\n");
    EXPECT_EQ(t.stderr_text(), "err\n");
    EXPECT_GE(t.usage().ru_utime.tv_sec, 0);
}

TEST(HarnessSelfTest, StderrOnTheTerminalWhenAsked) {
    Term t;
    e2e::StartOptions o;
    o.stderr_to_pty = true;
    ASSERT_TRUE(t.start(sh("echo err >&2"), o));
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(t.output(), "err\r\n");
    EXPECT_EQ(t.stderr_text(), "");
}

TEST(HarnessSelfTest, HangUpEndsAReader) {
    Term t;
    ASSERT_TRUE(t.start({"cat"}));
    ASSERT_TRUE(t.type("x"));
    t.hangup();
    ASSERT_TRUE(t.wait_exit(3000));
    // cat may see its input end and exit by itself, or die of SIGHUP first; both are fair endings.
    // After a death by signal exit_code() is -1, so the signal has to be looked at too.
    EXPECT_TRUE(t.exit_code() >= 0 || t.term_signal() == SIGHUP) << t.status_text();
}

TEST(HarnessSelfTest, SignalsAndTimeouts) {
    Term t;
    ASSERT_TRUE(t.start({"sleep", "30"}));
    EXPECT_FALSE(t.wait_exit(100));       // a hang is reported, not waited out
    EXPECT_FALSE(t.wait_text("never", 100));
    t.signal(SIGTERM);
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(t.term_signal(), SIGTERM);
    EXPECT_EQ(t.exit_code(), -1);
}

TEST(HarnessSelfTest, AWaitFailsAtOnceWhenTheProgramHasEnded) {
    Term t;
    ASSERT_TRUE(t.start(sh("exit 0")));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(t.wait_text("never"));
    // The time is measured because a false result alone would look the same after a full timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(HarnessSelfTest, KillEndsAProgramThatIgnoresSignals) {
    Term t;
    ASSERT_TRUE(t.start(sh("trap '' HUP TERM INT; echo ready; while :; do sleep 1; done")));
    // "ready" is printed after the trap is set, so kill() meets a shell that already ignores the
    // milder signals.
    ASSERT_TRUE(t.wait_text("ready"));
    t.kill();
    // No wait_exit() comes first: kill() must itself have collected the status by the time it
    // returns.
    EXPECT_TRUE(t.exited());
    EXPECT_EQ(t.term_signal(), SIGKILL);
}

TEST(HarnessSelfTest, EnvironmentAndDirectory) {
    e2e::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    Term t;
    e2e::StartOptions o;
    o.cwd = dir.path;
    // A name without "=" removes the variable. ${LC_ALL-unset} prints "unset" only for a missing
    // variable, so an empty LC_ALL would fail the comparison.
    o.env = {"FOO=bar baz", "LC_ALL"};
    ASSERT_TRUE(t.start(sh("printf '%s|%s|%s|' \"$FOO\" \"${LC_ALL-unset}\" \"$EXINIT\"; pwd > where"), o));
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(t.output(), "bar baz|unset||");
    std::string where;
    ASSERT_TRUE(e2e::read_file(dir.file("where"), &where));
    EXPECT_EQ(where, dir.path + "\n");
    EXPECT_EQ(e2e::list_dir(dir.path), std::vector<std::string>{"where"});
}

TEST(HarnessSelfTest, LargeOutputNeverBlocksTheProgram) {
    Term t;
    e2e::StartOptions o;
    o.raw_tty = true;
    ASSERT_TRUE(t.start(sh("head -c 300000 /dev/zero | tr '\\0' x; exit 5"), o));
    // 300000 bytes are more than a terminal buffers, so the script reaches its exit 5 only if
    // wait_exit() keeps reading while it waits.
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(t.exit_code(), 5);
    EXPECT_EQ(t.output().size(), 300000u);
}

TEST(HarnessSelfTest, WindowSizeReachesTheProgram) {
    Term t;
    e2e::StartOptions o;
    o.rows = 7;
    o.cols = 33;
    ASSERT_TRUE(t.start({"stty", "size"}, o));
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(t.row(0), "7 33");
}

TEST(HarnessSelfTest, ExecFailureIsStatus127) {
    Term t;
    // start() succeeds even for a missing program; the failure shows up later as the child's exit
    // status and a message on stderr.
    ASSERT_TRUE(t.start({"/nonexistent/program"}));
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(t.exit_code(), 127);
    EXPECT_NE(t.stderr_text().find("exec"), std::string::npos);
}

TEST(HarnessSelfTest, TempDirIsRemoved) {
    std::string path;
    {
        e2e::TempDir d;
        path = d.path;
        ASSERT_TRUE(e2e::write_file(d.file("a"), "x"));
        ASSERT_TRUE(e2e::file_exists(d.file("a")));
    }
    EXPECT_FALSE(e2e::file_exists(path));
}

}  // namespace

namespace {

TEST(HarnessSelfTest, HostColourCodesLeaveTheScreenButNotTheBytes) {
    for (bool host : {true, false}) {
        e2e::Term t;
        e2e::StartOptions o;
        o.raw_tty = true;
        o.host_colors = host;
        // The second code is split across two writes.
        ASSERT_TRUE(t.start(sh("printf '\\0036<ESC>\\003'; sleep 0.1; printf '0 help\\003x'; sleep 30"), o));
        // The wait is on bytes, since the 0x03 never shows on the screen.
        ASSERT_TRUE(t.wait_bytes("help\x03x"));
        ASSERT_TRUE(t.wait_quiet());
        EXPECT_EQ(t.output(), "\x03" "6<ESC>\x03" "0 help\x03x");
        // With host colours on, 0x03 and the digit after it vanish, while a 0x03 without a digit
        // takes nothing along, so the x stays. With them off only the 0x03 is dropped, and the 6
        // and 0 remain as text.
        EXPECT_EQ(t.row(0), host ? "<ESC> helpx" : "6<ESC>0 helpx");
    }
}

}  // namespace

namespace {

TEST(HarnessSelfTest, ARelativeProgramPathIsTheCallersNotTheChilds) {
    e2e::TempDir here, there;
    ASSERT_TRUE(e2e::write_file(here.file("hi.sh"), "echo hi\n"));
    char *was = getcwd(nullptr, 0);
    ASSERT_NE(was, nullptr);
    // Restores the directory even when an ASSERT leaves the test early. It is declared after the
    // TempDirs and so destroyed before them: the process has left "here" by the time that
    // directory is removed.
    struct Back {
        char *dir;
        ~Back() {
            if (chdir(dir) != 0) perror(dir);
            free(dir);
        }
    } back{was};
    ASSERT_EQ(chdir(here.path.c_str()), 0);
    e2e::Term t;
    e2e::StartOptions o;
    o.cwd = there.path;
    ASSERT_TRUE(t.start({"/bin/sh", "./hi.sh"}, o));  // an argument stays as it is
    ASSERT_TRUE(t.wait_exit());
    // The shell looks for ./hi.sh in its own directory, "there", which has no such file.
    EXPECT_NE(t.exit_code(), 0);
    e2e::Term u;
    ASSERT_TRUE(e2e::write_file(here.file("hi"), "#!/bin/sh\necho hi\n"));
    ASSERT_EQ(chmod(here.file("hi").c_str(), 0755), 0);
    // The program path is resolved against the caller's directory, so ./hi is found in "here"
    // although the child runs in "there".
    ASSERT_TRUE(u.start({"./hi"}, o));
    ASSERT_TRUE(u.wait_exit());
    EXPECT_EQ(u.exit_code(), 0) << u.describe();
    EXPECT_EQ(u.row(0), "hi");
}

}  // namespace

namespace {

TEST(HarnessSelfTest, CellColoursAndAttributes) {
    e2e::Term t;
    e2e::StartOptions o;
    o.raw_tty = true;
    ASSERT_TRUE(t.start(sh("printf 'a\\033[0;33;44;1mb\\033[0;37;41;1;5mc\\033[0;37;40md'; sleep 30"), o));
    ASSERT_TRUE(t.wait_row(0, "abcd"));
    // Colours are the SGR codes less 30 or 40: 33;44 gives 3 and 4. -1 means no colour was set,
    // which differs from the explicit black background 0 of "d". The leading 0 in each code clears
    // the bold and blink of the cell before.
    struct Row {
        int col, fg, bg;
        bool bold, blink;
    } rows[] = {{0, -1, -1, false, false}, {1, 3, 4, true, false}, {2, 7, 1, true, true}, {3, 7, 0, false, false}};
    for (const Row &r : rows) {
        e2e::Cell c = t.cell(0, r.col);
        EXPECT_EQ(c.text, std::string(1, "abcd"[r.col]));
        EXPECT_EQ(c.fg, r.fg) << r.col;
        EXPECT_EQ(c.bg, r.bg) << r.col;
        EXPECT_EQ(c.bold, r.bold) << r.col;
        EXPECT_EQ(c.blink, r.blink) << r.col;
    }
    // A cell never written reads as one space, not as an empty string.
    EXPECT_EQ(t.cell(0, 10).text, " ");
}

}  // namespace
