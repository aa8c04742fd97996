// The shared host services: special keys, the interrupt, host detection,
// set-up and exit, DOS file names and running commands.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "dalmo.h"
#include "keys.h"
#include "writes.h"

// Drives the host layer from outside: keys are typed into a pipe that stands in for standard
// input, and results are read back from the input queue, from captured output or from a child's
// exit status. For a special key inchar either returns a code or queues a command's text, so tests
// of queued commands call it first and then empty the queue with this helper. Code that ends the
// process or fixes the emulated host runs in a forked child. State, Res and Rows are shared by the
// whole process, so fixtures or tests put them back.
static std::string drain_queue(void)
{
    std::string s;
    while (anyinput())
        s += (char)vgetc();
    return s;
}

struct Inchar : TypedKeys {};

// Builds the two bytes of a special key, a zero and then the scan code: ext(0x3B) is 00 3B. The
// explicit length 1 matters, since a string made from "\0" alone would stop at the zero and be
// empty.
static std::string ext(int scan)
{
    return std::string("\0", 1) + (char)scan;
}

TEST_F(Inchar, FunctionKeysQueueTheirCommands)
{
    struct { int scan; const char *text; } rows[] = {
        {0x3B, ":help\n"}, {0x3C, ":n\n"}, {0x3D, ":N\n"}, {0x3E, ":e #\n"},
        {0x3F, ":rew\n"}, {0x40, "]]"}, {0x42, ":1,$s/"}, {0x43, "yyp!!cdecl\n"},
        {0x44, ":x\n"}, {0x47, "1G"}, {0x49, "\x02"}, {0x4F, "G"}, {0x51, "\x06"},
        {0x53, "x"}, {0x55, ":n!\n"}, {0x56, ":N!\n"}, {0x57, ":e! #\n"},
        {0x58, ":rew!\n"}, {0x59, "[["}, {0x5C, "yyp^iexplain \x1b!!cdecl\n"},
        {0x5D, ":q!\n"},
    };
    for (auto &t : rows) {
        type(ext(t.scan));
        // A command key answers -1 instead of a key, and its text waits in the queue for the
        // caller to fetch.
        EXPECT_EQ(inchar(), -1) << t.scan;
        EXPECT_EQ(drain_queue(), t.text) << t.scan;
    }
}

TEST_F(Inchar, CursorKeysReturnKeyCodes)
{
    struct { int scan, code; } rows[] = {
        {0x48, KEY_UP}, {0x50, KEY_DOWN}, {0x4B, KEY_LEFT}, {0x4D, KEY_RIGHT},
        {0x52, KEY_INSERT},
    };
    for (auto &t : rows) {
        type(ext(t.scan));
        EXPECT_EQ(inchar(), t.code) << t.scan;
    }
    type("\x1b[A");                 // and the same from a terminal's sequence
    EXPECT_EQ(inchar(), KEY_UP);
}

TEST_F(Inchar, KeysNotInTheTableRingAndAreDropped)
{
    // 0x3A and 0x5E lie just outside the lowest and highest codes tested above, 0x3B and 0x5D;
    // others, such as 0x41 and 0x45, are gaps between them.
    for (int scan : {0x41, 0x45, 0x46, 0x4A, 0x4C, 0x4E, 0x54, 0x5A, 0x5B,
                     0x3A, 0x5E, 0x85, 0x2D, 0x00, 0xFF}) {
        // The q gives inchar something to return once it has dropped the pair. Without it the call
        // would be left waiting, as the typing end of the pipe is still open.
        type(ext(scan) + "q");
        int c = 0;
        std::string out = capture_bytes([&] { c = inchar(); });
        EXPECT_EQ(c, 'q') << scan;
        EXPECT_EQ(out, "\x07") << scan;
        EXPECT_FALSE(anyinput());
    }
}

TEST_F(Inchar, SpecialKeysRefusedOutsideNormalMode)
{
    for (int state : {INSERT, REPLACE}) {
        State = state;
        // One function key and one cursor key are refused, so two bells sound before z comes back.
        // The empty queue shows that no command text was left behind to be taken as inserted text.
        type(ext(0x3B) + ext(0x48) + "z");
        int c = 0;
        std::string out = capture_bytes([&] { c = inchar(); });
        EXPECT_EQ(c, 'z');
        EXPECT_EQ(out, "\x07\x07");
        EXPECT_FALSE(anyinput());
    }
}

TEST_F(Inchar, CtrlCaretIsTheAlternateFileInEveryMode)
{
    // Unlike the zero-prefixed keys, this single byte 0x1E is accepted in INSERT and REPLACE too.
    for (int state : {NORMAL, INSERT, REPLACE}) {
        State = state;
        type("\x1e");
        EXPECT_EQ(inchar(), KEY_ALTFILE);
    }
}

TEST_F(Inchar, OrdinaryKeysAndTheInterruptFlag)
{
    // Set beforehand so that the check after the first key shows inchar clearing a stale
    // interrupt.
    got_int = TRUE;
    type("a\x03\r");
    EXPECT_EQ(inchar(), 'a');
    EXPECT_FALSE(got_int);
    EXPECT_EQ(inchar(), 3);         // Ctrl-C is a key, not an interrupt
    EXPECT_EQ(inchar(), '\r');
}

TEST_F(Inchar, PendingOutputGoesOutBeforeTheWait)
{
    type("k");
    // With false the capture adds no closing flush, so the one write seen must come from inchar
    // itself.
    std::vector<std::string> w = capture_writes([] {
        outstr("drawn");
        inchar();
    }, false);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0], "drawn");
}

TEST(Interrupt, HandlerSetsTheFlagAndStays)
{
    void (*old)(int) = signal(SIGINT, sig);
    // Raised twice because on some systems a signal goes back to its default action once its
    // handler is entered; the second raise would then kill the test process.
    for (int i = 0; i < 2; i++) {
        got_int = FALSE;
        raise(SIGINT);
        EXPECT_TRUE(got_int);
    }
    signal(SIGINT, old);
    got_int = FALSE;
}

// ---------------------------------------------------------------- set-up and exit

// The emulated machine is chosen once per process: each host in a child,
// which answers with the number of checks that failed.
TEST(HostDetection, IbmPcAndTiPro)
{
    struct { const char *host; hostval_e type; int crt, color; } rows[] = {
        {nullptr, hIBMPC, 0x10, 7},
        {"tipro", hTIPRO, 0x49, 15},
    };
    for (auto &t : rows) {
        pid_t pid = fork();
        if (pid == 0) {
            if (t.host)
                setenv("DALMO_HOST", t.host, 1);
            else
                unsetenv("DALMO_HOST");
            // Both globals get values windinit has to act on: 30 must reach PI_LINES, and on the
            // IBM PC bgn_mode must change from 0 to 3.
            Rows = 30;
            bgn_mode = 0;
            std::string out = capture_bytes(windinit);
            // Each failed check adds 1, giving 0 to 7. The count travels as the exit status
            // because an EXPECT failing in the child would not be recorded in the parent.
            int bad = (out != "")           // nothing drawn, nothing cleared
                + (host_type != t.type) + (crt_int != t.crt) + (P(PI_COLOR) != t.color)
                + (P(PI_LINES) != 30) + (getswitch() != '/')
                + (t.type == hIBMPC && bgn_mode != 3);
            // _exit skips the exit handlers and buffered streams copied from the parent, and keeps
            // the child from running on into the remaining tests.
            _exit(bad);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        ASSERT_TRUE(WIFEXITED(st)) << (t.host ? t.host : "ibmpc");
        EXPECT_EQ(WEXITSTATUS(st), 0) << (t.host ? t.host : "ibmpc");
    }
}

// windexit ends the process: run it in a child and read what it wrote.
static int exit_child(void (*body)(void), std::string *out)
{
    int p[2];
    if (pipe(p) != 0)
        return -100;
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        dup2(p[1], 1);
        body();
        // Reached only if body returns, so 99 marks an exit that did not happen.
        _exit(99);
    }
    // The parent's copy of the writing end has to go first, or read would never report the end of
    // input and the loop would hang.
    close(p[1]);
    char buf[512];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0)
        out->append(buf, (size_t)n);
    close(p[0]);
    int st = 0;
    // Waiting comes after draining: a child blocked on a full pipe could not exit.
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(Exit, RestoresColourLastAndExits)
{
    std::string out;
    int st = exit_child([] {
        unsetenv("DALMO_HOST");
        plat_setswitch('-');
        windinit();
        outstr("text");
        windexit(3);
    }, &out);
    EXPECT_EQ(st, 3);
    EXPECT_EQ(out, "text\x1b[0m");
}

TEST(Exit, HangUpEndsWithStatusOne)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(p[0], 0);
        close(p[0]);
        // While any copy of the writing end is open there is no end of input, so the child drops
        // its own and the parent closes the other after sending a.
        close(p[1]);
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        windinit();
        State = NORMAL;
        // 97 and 98 tell the failures apart: the first key was wrong, or inchar came back at the
        // end of input.
        if (inchar() != 'a')
            _exit(97);
        inchar();                   // the end of input: does not return
        _exit(98);
    }
    close(p[0]);
    ASSERT_EQ(write(p[1], "a", 1), 1);
    close(p[1]);
    int st = 0;
    waitpid(pid, &st, 0);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1);
    EXPECT_LT(ms, 1000);
}

// ---------------------------------------------------------------- names and commands

TEST(FixName, DosEightThreeForm)
{
    // The base is cut to eight characters and the extension to three, so verylongname.c gives
    // verylong.c and letter.text gives letter.tex. A last part without a dot gets one at the end,
    // even when it is empty. In .profile the base is empty and profile is the extension, hence
    // .pro.
    struct { const char *in, *out; } rows[] = {
        {"notes", "notes."},
        {"c:/msg/letter.text", "c:\\msg\\letter.tex"},
        {"verylongname.c", "verylong.c"},
        {"a.b.c", "a.b.c"},
        {".profile", ".pro"},
        {"dir/sub/file", "dir\\sub\\file."},
        {"README.markdown", "README.mar"},
        {"dir/", "dir\\."},
        {"", "."},
    };
    for (auto &t : rows)
        EXPECT_STREQ(fixname(t.in), t.out) << t.in;
}

TEST(FixName, LongInputStaysBounded)
{
    std::string huge(5000, 'd');
    huge += "/name.extension";
    char *r = fixname(huge.c_str());
    EXPECT_LE(strlen(r), 127u);
    // A second pass changes nothing: some/path.text becomes some\path.tex, and that form goes
    // through as it is.
    std::string again = fixname(fixname("some/path.text"));
    EXPECT_EQ(again, "some\\path.tex");
}

// fopenb writes exactly the bytes given: no CR added, Ctrl-Z kept.
TEST(FopenB, Untranslated)
{
    char name[] = "/tmp/dalmo-fb-XXXXXX";
    int fd = mkstemp(name);
    close(fd);
    PFILE *f = fopenb(name, "w");
    ASSERT_NE(f, nullptr);
    // The literal is split because \x1a followed by b would be read as one longer hex escape. The
    // four bytes are a, newline, Ctrl-Z and b.
    EXPECT_TRUE(plat_fwrite(f, "a\n\x1a" "b", 4));
    EXPECT_TRUE(plat_fclose(f));
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "a\n\x1a" "b");
    unlink(name);
    EXPECT_EQ(fopenb(name, "a mode far too long"), nullptr);
}

struct Shell : ::testing::Test {
    std::string comspec;
    bool had_comspec = false;
    void SetUp() override
    {
        const char *c = getenv("COMSPEC");
        had_comspec = c != nullptr;
        if (c)
            comspec = c;
        unsetenv("COMSPEC");
    }
    void TearDown() override
    {
        if (had_comspec)
            setenv("COMSPEC", comspec.c_str(), 1);
    }
    static std::string slurp(const std::string &name)
    {
        std::ifstream f(name);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};

TEST_F(Shell, RestrictedRunsNothing)
{
    Res = 1;
    char name[] = "/tmp/dalmo-res-XXXXXX";
    int fd = mkstemp(name);
    close(fd);
    unlink(name);
    std::string cmd = std::string("echo ran > ") + name;
    Rows = 25;
    std::string out = capture_bytes([&] { doshell(cmd.c_str()); doshell(nullptr); });
    EXPECT_EQ(out, "\x1b[25H\x1b[K:![cmd] disabled\x1b[25H\x1b[K:![cmd] disabled");
    struct stat st;
    EXPECT_NE(stat(name, &st), 0);
}

TEST_F(Shell, CommandRunsThroughTheInterpreter)
{
    Res = 0;
    char name[] = "/tmp/dalmo-sh-XXXXXX";
    int fd = mkstemp(name);
    close(fd);
    std::string cmd = std::string("echo ran > ") + name;
    stuffin(" ");                   // answers "Press RETURN to continue"
    std::string out = capture_bytes([&] { doshell(cmd.c_str()); });
    EXPECT_EQ(slurp(name), "ran\n");
    EXPECT_NE(out.find("Press RETURN to continue"), std::string::npos);
    unlink(name);
}

TEST_F(Shell, ExitStatusAndComspec)
{
    EXPECT_EQ(plat_system("exit 3"), 3);
    setenv("COMSPEC", "/bin/sh", 1);
    EXPECT_EQ(plat_system("exit 4"), 4);
    // The command asks for status 0, so 127, the shells' usual code for a command that cannot be
    // run, can only come from failing to start the interpreter.
    setenv("COMSPEC", "/nonexistent/shell", 1);
    EXPECT_EQ(plat_system("exit 0"), 127);
}

struct InteractiveShell : TypedKeys {};

// command.com, or the interpreter's own name, starts it reading commands.
TEST_F(InteractiveShell, NamedInterpreterRunsInteractively)
{
    unsetenv("COMSPEC");
    // Typed ahead, so the text is already in the pipe when the interpreter starts; status 5 shows
    // that it took its command from standard input.
    type("exit 5\n");
    EXPECT_EQ(plat_system("command.com"), 5);
    type("exit 6\n");
    EXPECT_EQ(plat_system("/bin/sh"), 6);
}

TEST(Switch, KeptByTheLayer)
{
    int saved = getswitch();
    setswitch('-');
    EXPECT_EQ(getswitch(), '-');
    setswitch(saved);
}
