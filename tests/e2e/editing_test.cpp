// Editing cases that a case file cannot say: long typed texts and large
// files.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace {

bool start_on(e2e::Term &t, e2e::TempDir &dir, const std::string &text, const char *mode = "0")
{
    if (!e2e::write_file(dir.file("m.txt"), text))
        return false;
    e2e::StartOptions o;
    o.cwd = dir.path;
    if (!t.start({e2e::dalmo_ansi(), "24", "80", mode, "m.txt"}, o))
        return false;
    if (!t.wait_text("Type ESCape for editor"))
        return false;
    return (bool)t.type("\x1b");
}

// A caller pastes a long quoted message in one go: all of it is text, far
// beyond what the repeat command records, whatever bytes it holds.
TEST(EditingE2E, HundredKilobytePasteIsTextByteForByte)
{
    std::string paste, expect;
    unsigned seed = 15;
    while (paste.size() < 100 * 1024) {
        std::string line;
        int len = (int)((seed = seed * 1103515245u + 12345u) >> 16) % 78;
        for (int i = 0; i < len; i++) {
            seed = seed * 1103515245u + 12345u;
            int r = (int)(seed >> 16) % 100;
            // printable ASCII, tabs and code page 437 text (box drawing too)
            int c = r < 80 ? ' ' + (int)((seed >> 8) % 95) : r < 85 ? '\t' : 0x80 + (int)((seed >> 8) % 128);
            line += (char)c;
        }
        paste += line + "\r";
        expect += line + "\r\n";
    }
    paste += "end of the paste";
    expect += "end of the paste\r\n";
    e2e::TempDir dir;
    e2e::Term t;
    ASSERT_TRUE(start_on(t, dir, ""));
    t.send("i" + paste + "\x1b");
    ASSERT_TRUE(t.wait_text("end of the paste"));   // drawn once all of it is in
    ASSERT_TRUE(t.type("."));               // too long to repeat: refused
    EXPECT_EQ(t.bells(), 1);
    ASSERT_TRUE(t.type(":wq\r"));
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(t.exit_code(), 0);
    std::string bytes;
    ASSERT_TRUE(e2e::read_file(dir.file("m.txt"), &bytes));
    EXPECT_TRUE(bytes == expect) << bytes.size() << " bytes, expected " << expect.size();
}

TEST(EditingE2E, LineNumbersBeyondSixteenBits)
{
    std::string text;
    for (int i = 1; i <= 60001; i++)
        text += std::to_string(i) + "\n";
    e2e::TempDir dir;
    e2e::Term t;
    ASSERT_TRUE(start_on(t, dir, text));
    ASSERT_TRUE(t.type("60000G\x07"));
    ASSERT_TRUE(t.wait_row(-1, "\"m.txt\" line 60000 of 60001 -- 99 % --"));
    ASSERT_TRUE(t.type(":40000\r\x07"));
    ASSERT_TRUE(t.wait_row(-1, "\"m.txt\" line 40000 of 60001 -- 66 % --"));
    ASSERT_TRUE(t.type(":59999=\r"));
    ASSERT_TRUE(t.wait_row(-1, "59999"));
    ASSERT_TRUE(t.type(":=\r"));
    ASSERT_TRUE(t.wait_row(-1, "60001"));
    ASSERT_TRUE(t.type("999999999999G\x07"));
    ASSERT_TRUE(t.wait_row(-1, "\"m.txt\" line 60001 of 60001 -- 100 % --"));
    ASSERT_TRUE(t.type("1G999999999999H\x07"));
    ASSERT_TRUE(t.wait_row(-1, "\"m.txt\" line 60001 of 60001 -- 100 % --"));
    ASSERT_TRUE(t.type(":set nu\r60000G"));
    ASSERT_TRUE(t.wait_row(t.cursor_row(), " 60000  60000"));
    ASSERT_TRUE(t.type(":set nonu\r"));
    ASSERT_TRUE(t.type(":40000,40002d\r"));     // no such command: nothing deleted
    ASSERT_TRUE(t.type("32768Gdd:q!\r"));
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(t.exit_code(), 0);
}

TEST(EditingE2E, HugeCountsNeverHangOrOverflow)
{
    e2e::TempDir dir;
    e2e::Term t;
    ASSERT_TRUE(start_on(t, dir, "abc\ndef\n"));
    for (const char *k : {"999999999999l", "999999999999h", "999999999999j", "999999999999k",
                          "999999999999|", "999999999999x", "999999999999\x04", "999999999999\x06",
                          "999999999999\x02", "999999999999H", "999999999999L", "999999999999Y"}) {
        ASSERT_TRUE(t.type(k)) << k;
    }
    ASSERT_TRUE(t.type(":wq\r"));
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(t.exit_code(), 0);
    std::string bytes;
    ASSERT_TRUE(e2e::read_file(dir.file("m.txt"), &bytes));
    EXPECT_EQ(bytes, "ab\r\ndef\r\n");    // x from the last character
}

}  // namespace
