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

static ProgRun run_editor(const std::string &args)
{
    char errname[] = "/tmp/dalmo-main-XXXXXX";
    int fd = mkstemp(errname);
    close(fd);
    // exec replaces the shell with the editor, so the status is the editor's own.
    std::string cmd = "exec " + std::string(DALMO_ANSI_PATH) + " " + args + " </dev/null >/dev/null 2>" + errname;
    int st = std::system(cmd.c_str());
    std::ifstream f(errname, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    unlink(errname);
    ProgRun r;
    r.err = ss.str();
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? -WTERMSIG(st) : -1000;
    // A shell reports death by signal n as 128 + n: 139 becomes -11.
    if (WIFEXITED(st) && WEXITSTATUS(st) > 128)
        r.status = -(WEXITSTATUS(st) - 128);   // the shell's report of a signal
    return r;
}

static const char usage_text[] =
    " usage : dalmo rows cols mode file\n"
    "  rows : number of rows for window\n"
    "  cols : number of cols for window\n"
    "  res  : 1 = restricted, 0 = unrestricted\n"
    "  file : file to edit\n"
    "ex:\n"
    "remote : dalmo 24 80 0 input.msg\n"
    "  local: dalmo 24 80 1 input.msg\n";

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

TEST(Program, ZeroRowsCannotAllocate)
{
    // The shell drops the leading blanks, so the third row passes +0x, which counts as 0: the sign
    // is accepted and reading stops at the x.
    const char *const rows[] = {"0 80 0 f", "24 0 1 f", "  +0x 80 0 f"};
    const char *const lines[] = {"RowsXCols=0X80, Restrict=0\n", "RowsXCols=24X0, Restrict=1\n",
                                 "RowsXCols=0X80, Restrict=0\n"};
    for (int i = 0; i < 3; i++) {
        ProgRun r = run_editor(rows[i]);
        EXPECT_EQ(r.err, std::string(lines[i]) + "Can't allocate data structures\n") << rows[i];
        EXPECT_EQ(r.status, 0) << rows[i];
    }
}
