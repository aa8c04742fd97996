// The input queue, and the program's argument handling run as a process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "dalmo.h"

// Checks the input queue inside the test process and the argument handling by running the built
// editor. The queue is shared by the whole process, so each queue test empties it with a null
// stuffin before pushing text and taking it back through vgetc. The program tests go through the
// system shell, with error output sent to a temporary file that is compared along with the exit
// status.
static std::string drain(void)
{
    std::string s;
    while (anyinput())
        s += (char)vgetc();
    return s;
}

TEST(Queue, FifoAcrossAppends)
{
    stuffin(nullptr);
    stuffin("ab");
    EXPECT_TRUE(anyinput());
    EXPECT_EQ(vgetc(), 'a');
    stuffin("cd");
    EXPECT_EQ(drain(), "bcd");
    EXPECT_FALSE(anyinput());
}

TEST(Queue, EmptyTextAndReset)
{
    stuffin(nullptr);
    stuffin("");
    EXPECT_FALSE(anyinput());
    stuffin("xyz");
    stuffin(nullptr);
    EXPECT_FALSE(anyinput());
    stuffnum(-42);
    stuffnum(7);
    // Numbers are queued as bare decimal text with no separator, so -42 and 7 read back as -427.
    EXPECT_EQ(drain(), "-427");
}

TEST(Queue, HighBytesComeBackUnsigned)
{
    stuffin(nullptr);
    stuffin("\xc8");
    // Through a signed char the byte C8 would come back as -56.
    EXPECT_EQ(vgetc(), 200);
}

TEST(Queue, NeverOverrun)
{
    stuffin(nullptr);
    std::string big(1023, 'x');
    EXPECT_TRUE(stuffin(big.c_str()));
    EXPECT_FALSE(stuffin("y"));     // no room left: dropped whole
    EXPECT_EQ(drain(), big);
    EXPECT_FALSE(stuffin(std::string(1024, 'z').c_str()));
    EXPECT_FALSE(anyinput());
    stuffin("abc");
    vgetc();
    // Two bytes still wait, so 2 + 1022 = 1024 is one too many, while 2 + 1021 = 1023 just fits.
    EXPECT_FALSE(stuffin(std::string(1022, 'q').c_str()));     // does not fit behind "bc"
    EXPECT_TRUE(stuffin(std::string(1021, 'q').c_str()));      // what was handed out makes room
    EXPECT_EQ(drain(), "bc" + std::string(1021, 'q'));
}

// ---------------------------------------------------------------- the program

struct ProgRun {
    std::string err;
    int status;                     // exit status, or -signal
};

// The editor run with args, its input from `input` (a shell redirection or
// a command piped in), its output to /dev/null.
static ProgRun run_editor(const std::string &args, const std::string &input = "</dev/null")
{
    char errname[] = "/tmp/dalmo-main-XXXXXX";
    int fd = mkstemp(errname);
    close(fd);
    std::string prog = std::string(DALMO_ANSI_PATH) + " " + args;
    std::string cmd = input[0] == '<' ? "exec " + prog + " " + input : input + " | " + prog;
    cmd += std::string(" >/dev/null 2>") + errname;
    int st = std::system(cmd.c_str());
    std::ifstream f(errname, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    unlink(errname);
    ProgRun r;
    r.err = ss.str();
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? -WTERMSIG(st) : -1000;
    if (WIFEXITED(st) && WEXITSTATUS(st) > 128)
        r.status = -(WEXITSTATUS(st) - 128);   // the shell's report of a signal
    return r;
}

static const char usage_text[] =
    " usage : dalmo-ansi rows cols mode file\n"
    "  rows : number of rows for window\n"
    "  cols : number of cols for window\n"
    "  res  : 1 = restricted, 0 = unrestricted\n"
    "  file : file to edit\n"
    "ex:\n"
    "remote : dalmo-ansi 24 80 1 input.msg\n"
    "  local: dalmo-ansi 24 80 0 input.msg\n";

TEST(Program, BadArgumentsGiveUsage)
{
    const char *const rows[] = {
        "", "24 80 0", "24 80 0 f extra", "24 80 2 f", "24 80 -1 f",
        "100 80 0 f", "-1 80 0 f", "24 133 0 f", "24 -1 0 f", "99999999999999999999 80 0 f",
    };
    for (const char *args : rows) {
        ProgRun r = run_editor(args);
        EXPECT_EQ(r.err, usage_text) << args;
        EXPECT_EQ(r.status, 1) << args;
    }
}

// No tty to take a size from: the terminal is asked on the line itself.
// Here the line is a pipe, answered or not, that then ends: the editor
// starts at the size found and ends as for a hang-up.
TEST(Program, ZeroRowsOrColumnsAskTheLine)
{
    struct Row { const char *args, *input, *err; };
    const Row rows[] = {
        {"0 80 0 f", "</dev/null", "RowsXCols=24X80, Restrict=0\n"},
        {"24 0 1 f", "</dev/null", "RowsXCols=24X80, Restrict=1\n"},
        {"  +0x 0 0 f", "</dev/null", "RowsXCols=24X80, Restrict=0\n"},
        {"0 0 1 f", "printf 'x\\033[40;120Ry'", "RowsXCols=40X120, Restrict=1\n"},
        {"0 100 1 f", "printf '\\033[40;120R'", "RowsXCols=40X100, Restrict=1\n"},
        {"0 0 1 f", "printf '\\033[140;220R'", "RowsXCols=99X132, Restrict=1\n"},
        {"0 0 1 f", "printf '\\033[0;0R'", "RowsXCols=24X80, Restrict=1\n"},
        {"0 0 1 f", "printf '\\033[40;R'", "RowsXCols=24X80, Restrict=1\n"},
    };
    for (const Row &r : rows) {
        ProgRun p = run_editor(r.args, r.input);
        EXPECT_EQ(p.err, r.err) << r.args << " " << r.input;
        EXPECT_EQ(p.status, 1) << r.args << " " << r.input;
    }
}
