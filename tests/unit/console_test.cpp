// Keys as the editor reads them: escape sequences from terminals become
// DOS scan codes, 0 and a scan code pass through, ESC alone stays ESC, and
// the end of input or a hang-up signal ends the reading.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "keys.h"
#include "platform.h"

using V = std::vector<int>;

TEST_F(TypedKeys, SequencesBecomeScanCodes)
{
    struct { const char *bytes; int scan; } rows[] = {
        // F1-F10
        {"\x1bOP", 0x3B}, {"\x1bOQ", 0x3C}, {"\x1bOR", 0x3D}, {"\x1bOS", 0x3E},
        {"\x1b[11~", 0x3B}, {"\x1b[12~", 0x3C}, {"\x1b[13~", 0x3D}, {"\x1b[14~", 0x3E},
        {"\x1b[15~", 0x3F}, {"\x1b[17~", 0x40}, {"\x1b[18~", 0x41}, {"\x1b[19~", 0x42},
        {"\x1b[20~", 0x43}, {"\x1b[21~", 0x44}, {"\x1bOt", 0x3F},
        {"\x1b[[A", 0x3B}, {"\x1b[[B", 0x3C}, {"\x1b[[C", 0x3D}, {"\x1b[[D", 0x3E},
        {"\x1b[[E", 0x3F},
        // F11, F12
        {"\x1b[23~", 0x85}, {"\x1b[24~", 0x86},
        // Shift-F1-F10
        {"\x1b[1;2P", 0x54}, {"\x1b[1;2Q", 0x55}, {"\x1b[1;2R", 0x56}, {"\x1b[1;2S", 0x57},
        {"\x1bO2P", 0x54}, {"\x1bO2S", 0x57},
        {"\x1b[15;2~", 0x58}, {"\x1b[17;2~", 0x59}, {"\x1b[18;2~", 0x5A},
        {"\x1b[19;2~", 0x5B}, {"\x1b[20;2~", 0x5C}, {"\x1b[21;2~", 0x5D},
        {"\x1b[25~", 0x56}, {"\x1b[26~", 0x57}, {"\x1b[28~", 0x58}, {"\x1b[29~", 0x59},
        {"\x1b[31~", 0x5A}, {"\x1b[32~", 0x5B}, {"\x1b[33~", 0x5C}, {"\x1b[34~", 0x5D},
        // cursor and editing keys
        {"\x1b[A", 0x48}, {"\x1b[B", 0x50}, {"\x1b[C", 0x4D}, {"\x1b[D", 0x4B},
        {"\x1bOA", 0x48}, {"\x1bOB", 0x50}, {"\x1bOC", 0x4D}, {"\x1bOD", 0x4B},
        {"\x1b[H", 0x47}, {"\x1bOH", 0x47}, {"\x1b[1~", 0x47}, {"\x1b[7~", 0x47},
        {"\x1b[F", 0x4F}, {"\x1bOF", 0x4F}, {"\x1b[4~", 0x4F}, {"\x1b[8~", 0x4F},
        {"\x1b[K", 0x4F},
        {"\x1b[5~", 0x49}, {"\x1b[V", 0x49}, {"\x1b[6~", 0x51}, {"\x1b[U", 0x51},
        {"\x1b[2~", 0x52}, {"\x1b[@", 0x52}, {"\x1b[3~", 0x53},
        // sequences no key of ours sends: an extended key not in the table
        {"\x1b[99~", 0xFF}, {"\x1b[1;5A", 0xFF}, {"\x1bOx", 0xFF}, {"\x1b[[Z", 0xFF},
    };
    for (auto &t : rows) {
        type(t.bytes);
        EXPECT_EQ(read_keys(2), (V{0, t.scan})) << t.bytes + 1;
    }
}

TEST_F(TypedKeys, ZeroAndScanCodePassThrough)
{
    type(std::string("\0;", 2) + std::string("\0\x1b", 2) + std::string("\0\0", 2) + "k");
    EXPECT_EQ(read_keys(7), (V{0, 0x3B, 0, 0x1B, 0, 0, 'k'}));
}

TEST_F(TypedKeys, LoneZeroIsCtrlAt)
{
    type(std::string("\0", 1));
    EXPECT_EQ(read_keys(2), (V{0, 3}));
    type("D");                      // not taken as the scan code of F10
    EXPECT_EQ(read_keys(1), (V{'D'}));
}

TEST_F(TypedKeys, EscapeAloneStaysEscape)
{
    struct { const char *bytes; V keys; } rows[] = {
        {"\x1b", {0x1B}},
        {"\x1bx", {0x1B, 'x'}},
        {"\x1b:wq\r", {0x1B, ':', 'w', 'q', '\r'}},
        {"\x1bO", {0x1B, 'O'}},
        {"\x1b[", {0x1B, '['}},
        {"\x1b[1", {0x1B, '[', '1'}},
        {"\x1b[1\x03", {0x1B, '[', '1', 3}},
        {"\x1b\x1b[A", {0x1B, 0, 0x48}},
        {"\x1b\x1b", {0x1B, 0x1B}},
    };
    for (auto &t : rows) {
        type(t.bytes);
        EXPECT_EQ(read_keys(t.keys.size()), t.keys) << t.bytes + 1;
    }
}

TEST_F(TypedKeys, EscapeThenOLaterIsTwoKeys)
{
    type("\x1b");
    EXPECT_EQ(plat_readkey(), 0x1B);
    type("OP");
    EXPECT_EQ(read_keys(2), (V{'O', 'P'}));
}

TEST_F(TypedKeys, PlainBytesUnchanged)
{
    type("a\r\x03\x13\x11\x1e\xe9\x08");
    EXPECT_EQ(read_keys(8), (V{'a', '\r', 3, 0x13, 0x11, 0x1E, 0xE9, 0x08}));
}

// Terminals that send DEL for the Backspace key get the Backspace key.
TEST_F(TypedKeys, DelIsBackspace)
{
    type("\x7f\x1b\x7f");
    EXPECT_EQ(read_keys(3), (V{0x08, 0x1B, 0x08}));
}

// A long operation asks now and then whether a Ctrl-C was typed; the one
// it takes is gone, every other key stays, in order.
static bool break_within(int ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (plat_break_typed())
            return true;
        usleep(500);
    }
    return false;
}

TEST_F(TypedKeys, CtrlCTypedAheadIsTakenOutAndTheOtherKeysStay)
{
    struct { std::string bytes; bool brk; V keys; } rows[] = {
        {"ab\x03" "cd", true, {'a', 'b', 'c', 'd'}},
        {"\x03", true, {}},
        {"\x1b[A\x03:", true, {0, 0x48, ':'}},
        {"xyz", false, {'x', 'y', 'z'}},
        // a 0 and the byte after it are one key (Ctrl-@ is 0 and 3)
        {std::string("\0\x03q", 3), false, {0, 3, 'q'}},
        {std::string("\0;\x03", 3), true, {0, 0x3B}},
    };
    for (auto &r : rows) {
        type(r.bytes);
        EXPECT_EQ(break_within(r.brk ? 2000 : 100), r.brk) << r.bytes;
        EXPECT_EQ(read_keys(r.keys.size()), r.keys) << r.bytes;
    }
    // Two typed: one interrupt each.
    type("\x03\x03k");
    EXPECT_TRUE(break_within(2000));
    EXPECT_TRUE(break_within(2000));
    EXPECT_FALSE(break_within(100));
    EXPECT_EQ(read_keys(1), (V{'k'}));
}

// Hang-ups end reading for good, so each runs in a child.
TEST(KeysHangUp, EndOfInput)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(p[0], 0);
        close(p[0]);
        close(p[1]);
        plat_console_open();
        int c = plat_readkey();
        int d = plat_readkey();
        _exit(c == 'a' && d == -1 && plat_hungup() && plat_readkey() == -1 ? 0 : 10);
    }
    close(p[0]);
    ASSERT_EQ(write(p[1], "a", 1), 1);
    close(p[1]);
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST(KeysHangUp, Signals)
{
    for (int signo : {SIGHUP, SIGTERM}) {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(p[0], 0);
            close(p[0]);
            plat_console_open();
            int c = plat_readkey();
            int d = plat_readkey();     // blocks until the signal
            _exit(c == 'a' && d == -1 && plat_hungup() ? 0 : 10);
        }
        close(p[0]);
        ASSERT_EQ(write(p[1], "a", 1), 1);
        usleep(50000);
        auto start = std::chrono::steady_clock::now();
        kill(pid, signo);
        int st = 0;
        waitpid(pid, &st, 0);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start).count();
        close(p[1]);
        ASSERT_TRUE(WIFEXITED(st)) << signo;
        EXPECT_EQ(WEXITSTATUS(st), 0) << signo;
        EXPECT_LT(ms, 1000) << signo;
    }
}
