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

#include "charset.h"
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
        // control sequences no key of ours sends: an extended key not in the table
        {"\x1b[99~", 0xFF}, {"\x1b[1;5A", 0xFF}, {"\x1b[Z", 0xFF}, {"\x1b[200~", 0xFF},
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
    Wait w("50");               // every row's bytes come in one write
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
        // ESC O and ESC [ [ count only as keys have them: nothing is lost
        {"\x1bOhello", {0x1B, 'O', 'h', 'e', 'l', 'l', 'o'}},
        {"\x1bOx", {0x1B, 'O', 'x'}},
        {"\x1bO2x", {0x1B, 'O', '2', 'x'}},
        {"\x1bO\x1bOA", {0x1B, 'O', 0, 0x48}},
        {"\x1b[[Z", {0x1B, '[', '[', 'Z'}},
        {"\x1b[[[A", {0x1B, '[', '[', '[', 'A'}},
        // a byte that fits no control sequence
        {"\x1b[1\r", {0x1B, '[', '1', '\r'}},
        {"\x1b[1;\x7f", {0x1B, '[', '1', ';', 0x08}},
        {"\x1b[12345678901234567890~", {0x1B, '[', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', '3',
                                          '4', '5', '6', '7', '8', '9', '0', '~'}},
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

// Telnet sends Enter as CR NUL or CR LF: one Enter.  A NUL anywhere else
// still starts a PC key (doorway mode), and so does one after the pair.
TEST_F(TypedKeys, TelnetEnterIsOneCarriageReturn)
{
    Wait w("50");
    struct { std::string bytes; V keys; } rows[] = {
        {std::string("a\r\0b", 4), {'a', '\r', 'b'}},
        {"a\r\nb", {'a', '\r', 'b'}},
        {std::string("\r\0]", 3), {'\r', ']'}},       // not Shift-F10
        {std::string("\r\0D", 3), {'\r', 'D'}},       // not F10
        {std::string("\r\0\0H", 4), {'\r', 0, 0x48}},
        {"\r\n\n", {'\r', '\n'}},
        {std::string("\r\r\0\r\n", 5), {'\r', '\r', '\r'}},
        {std::string("\n\0;", 3), {'\n', 0, 0x3B}},
        {std::string("\0\r\0P", 4), {0, '\r', 0, 'P'}},   // the CR is a scan code there
        {std::string("x\r\0\x1b[A", 7), {'x', '\r', 0, 0x48}},
    };
    for (auto &r : rows) {
        type(r.bytes);
        EXPECT_EQ(read_keys(r.keys.size()), r.keys) << testing::PrintToString(r.bytes);
    }
}

// The CR read alone, its NUL or LF in a later read: still one Enter, even
// when the key layer is asked whether keys wait in between.
TEST_F(TypedKeys, EnterSplitOverTwoReads)
{
    Wait w("2000");
    for (const char *second : {"\n", "\0"}) {
        type("\r");
        EXPECT_EQ(plat_readkey(), '\r');
        EXPECT_FALSE(plat_keys_waiting());
        type(std::string(second, 1) + "j");
        EXPECT_TRUE(plat_keys_waiting());
        EXPECT_EQ(plat_readkey(), 'j');
        EXPECT_FALSE(plat_keys_waiting());
    }
    // The second half later, but within the wait.
    type("\r");
    EXPECT_EQ(plat_readkey(), '\r');
    type_spaced({"", std::string("\0", 1) + "k"}, 100);
    EXPECT_EQ(plat_readkey(), 'k');
}

// A NUL that comes long after a lone CR is a PC key of its own.
TEST_F(TypedKeys, NulLongAfterCarriageReturnIsAKey)
{
    Wait w("50");
    type("\r");
    EXPECT_EQ(plat_readkey(), '\r');
    type_spaced({"", std::string("\0H", 2)}, 1500);
    EXPECT_EQ(read_keys(2), (V{0, 0x48}));
}

// A slow line splits a key's sequence: each byte may come up to the wait
// after the one before.
TEST_F(TypedKeys, SplitSequencesAreKeys)
{
    Wait w("2000");
    struct { std::vector<std::string> pieces; V keys; } rows[] = {
        {{"\x1b", "O", "A"}, {0, 0x48}},
        {{"\x1b", "[", "3", "~"}, {0, 0x53}},
        {{"\x1b", "[", "1", "1", "~"}, {0, 0x3B}},
        {{"\x1b", "O", "P"}, {0, 0x3B}},
        {{"\x1b[", "[", "A"}, {0, 0x3B}},
        {{"\x1b", "O", "h"}, {0x1B, 'O', 'h'}},
        {{"\x1b", "[1;", "5A"}, {0, 0xFF}},
    };
    for (int gap : {60, 120, 250}) {
        for (auto &r : rows) {
            type_spaced(r.pieces, gap);
            EXPECT_EQ(read_keys(r.keys.size()), r.keys) << r.pieces[1] << " gap " << gap;
            typist.join();
        }
    }
}

// With the default wait: a split of 50 ms is one key, an ESC alone acts
// once the wait has run out, and what comes long after is keys of its own.
TEST_F(TypedKeys, DefaultWait)
{
    unsetenv("DALMO_KEYWAIT");
    type_spaced({"\x1b", "[", "A"}, 50);
    EXPECT_EQ(read_keys(2), (V{0, 0x48}));
    typist.join();
    type_spaced({"\x1b", "OA"}, 1500);
    EXPECT_EQ(plat_readkey(), 0x1B);
    EXPECT_EQ(read_keys(2), (V{'O', 'A'}));
}

// Bad values of the wait fall back to the default; none hangs the reading.
TEST_F(TypedKeys, BadWaitValues)
{
    for (const char *v : {"", "abc", "-5", "99999999999999999999", "20000", "12ms", "0"}) {
        Wait w(v);
        type("\x1b");
        EXPECT_EQ(plat_readkey(), 0x1B) << v;
        type("\x1b[B");
        EXPECT_EQ(read_keys(2), (V{0, 0x50})) << v;
    }
}

// Under the utf8 character set, a UTF-8 letter is its code page 437 byte;
// one the code page lacks is a key we do not know (the bell); a byte that
// starts no valid sequence is the byte it is.
TEST_F(TypedKeys, Utf8LettersUnderTheUtf8Charset)
{
    Wait w("50");
    CharsetAs utf8("utf8");
    struct { std::string bytes; V keys; } rows[] = {
        {"caf\xc3\xa9", {'c', 'a', 'f', 0x82}},
        {"\xc3\x89t\xc3\xa9", {0x90, 't', 0x82}},
        {"\xe2\x94\x80\xe2\x96\x88", {0xC4, 0xDB}},     // box drawing, full block
        {"\xc2\xa0", {0xFF}},
        {"\xe2\x82\xac!", {0, 0xFF, '!'}},               // the euro sign
        {"\xf0\x9f\x98\x80x", {0, 0xFF, 'x'}},
        {"\xc2\x85", {0, 0xFF}},                         // a C1 control
        {"\x82", {0x82}},                                 // a lone continuation byte
        {"\xc3x", {0xC3, 'x'}},
        {"\xc0\x80", {0xC0, 0x80}},                     // overlong
        {"\xe0\x80\xaf", {0xE0, 0x80, 0xAF}},
        {"\xed\xa0\x80", {0xED, 0xA0, 0x80}},           // a surrogate
        {"\xf4\x90\x80\x80", {0xF4, 0x90, 0x80, 0x80}},  // past U+10FFFF
        {"\xf5\x80", {0xF5, 0x80}},
        {"\xe2\x94\x1b[A", {0xE2, 0x94, 0, 0x48}},
        {"\xc3", {0xC3}},                                 // nothing follows within the wait
    };
    for (auto &r : rows) {
        type(r.bytes);
        EXPECT_EQ(read_keys(r.keys.size()), r.keys) << testing::PrintToString(r.bytes);
    }
    // Split by a slow line.
    {
        Wait slow("2000");
        type_spaced({"\xe2", "\x94", "\x82"}, 100);
        EXPECT_EQ(read_keys(1), (V{0xB3}));
    }
    // Other character sets take the bytes as they come.
    for (const char *cs : {"cp437", "ascii"}) {
        CharsetAs other(cs);
        type("\xc3\xa9");
        EXPECT_EQ(read_keys(2), (V{0xC3, 0xA9})) << cs;
    }
}

// Keys someone else read from the terminal come first, in order.
TEST_F(TypedKeys, KeysGivenBackComeFirst)
{
    type("c");
    plat_keys_give((const unsigned char *)"ab", 2);
    EXPECT_TRUE(plat_keys_waiting());
    EXPECT_EQ(read_keys(3), (V{'a', 'b', 'c'}));
}

// A paste comes in blocks: the keys are the same as typed one by one.
TEST_F(TypedKeys, LongPasteDecodesTheSame)
{
    std::string paste;
    V want;
    for (int i = 0; i < 5000; i++) {
        paste += "word ";
        for (char c : std::string("word "))
            want.push_back(c);
        if (i % 13 == 0) {
            paste += std::string("\r\0", 2);
            want.push_back('\r');
        }
        if (i % 29 == 0) {
            paste += "\x1b[A";
            want.push_back(0);
            want.push_back(0x48);
        }
    }
    type_spaced({paste}, 0);
    EXPECT_EQ(read_keys(want.size()), want);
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
