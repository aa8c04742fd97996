// The texts hosts really pass: paragraphs a message network delivers as
// one line, code page 437 text, and what the wire carries for it under
// each character set.  What the host's file holds comes back whole.
#include "harness.h"

#include <string>
#include <vector>

namespace {

const char *const kBuilds[] = {"ansi", "bios"};

std::string program(const std::string &build)
{
    return build == "bios" ? e2e::dalmo_bios() : e2e::dalmo_ansi();
}

::testing::AssertionResult start(e2e::Term &t, const std::string &dir, const std::string &build, int mode,
                                 const std::vector<std::string> &env = {}, bool utf8 = false)
{
    e2e::StartOptions o;
    o.cwd = dir;
    o.env = env;
    o.utf8 = utf8;
    ::testing::AssertionResult r =
        t.start({program(build), "24", "80", mode ? "1" : "0", "file.txt"}, o);
    if (!r)
        return r;
    return t.enter_editor();
}

// A paragraph of n characters, words and blanks.
std::string paragraph(size_t n)
{
    static const char words[] = "Quoting the whole of a long message from the network as one line ";
    std::string s;
    while (s.size() < n)
        s += words;
    s.resize(n);
    return s;
}

std::string contents(const std::string &path)
{
    std::string bytes;
    if (!e2e::read_file(path, &bytes))
        return "(none)";
    return bytes;
}

// ---------------------------------------------------------------- long lines

// :s over a paragraph longer than the first work buffer, the result longer
// still: every match is replaced, and the lines around it too.
TEST(LongLines, SubstitutedWhole)
{
    for (int mode : {0, 1}) {
        std::string line = paragraph(5000);
        std::string want = line;
        for (size_t at = 0; (at = want.find("line", at)) != std::string::npos; at += 9)
            want.replace(at, 4, "paragraph");
        e2e::TempDir dir;
        ASSERT_TRUE(e2e::write_file(dir.file("file.txt"), "a line\r\n" + line + "\r\n"));
        e2e::Term t;
        ASSERT_TRUE(start(t, dir.path, "ansi", mode));
        ASSERT_TRUE(t.type(":%s/line/paragraph/g\r"));
        EXPECT_EQ(t.row(-1).find("too long"), std::string::npos) << t.row(-1);
        ASSERT_TRUE(t.type(":wq\r"));
        ASSERT_TRUE(t.wait_exit());
        EXPECT_EQ(contents(dir.file("file.txt")), "a paragraph\r\n" + want + "\r\n") << "mode " << mode;
    }
}

// Restricted, a result past the text budget leaves its line as it was.
TEST(LongLines, SubstitutionPastTheBudgetLeavesTheLine)
{
    std::string line = paragraph(600000);
    e2e::TempDir dir;
    ASSERT_TRUE(e2e::write_file(dir.file("file.txt"), line + "\r\n"));
    e2e::Term t;
    ASSERT_TRUE(start(t, dir.path, "ansi", 1));
    ASSERT_TRUE(t.type(":s/./&&&&&&&&&&/g\r"));
    ASSERT_TRUE(t.wait_text("0 substitutions; 1 line too long, unchanged"));
    ASSERT_TRUE(t.type(":wq\r"));
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(contents(dir.file("file.txt")), line + "\r\n");
}

TEST(LongLines, ReadAndWrittenBackWhole)
{
    for (size_t n : {256u, 300u, 1000u, 10000u}) {
        for (int mode : {0, 1}) {
            std::string why = std::to_string(n) + " characters, mode " + std::to_string(mode);
            std::string line = paragraph(n);
            e2e::TempDir dir;
            ASSERT_TRUE(e2e::write_file(dir.file("file.txt"), "before\r\n" + line + "\r\nafter\r\n"));
            e2e::Term t;
            ASSERT_TRUE(start(t, dir.path, "ansi", mode));
            ASSERT_TRUE(t.wait_text("for help")) << why;
            EXPECT_EQ(t.output().find("too long"), std::string::npos) << why;
            ASSERT_TRUE(t.type("\x07"));    // read, the buffer is the file: not modified
            EXPECT_TRUE(t.wait_text("line 1 of 3")) << why;
            EXPECT_EQ(t.row(-1).find("[Modified]"), std::string::npos) << why << ": " << t.row(-1);
            if (n < 1000) {
                EXPECT_EQ(t.row(1), line.substr(0, 80)) << why;
            }
            ASSERT_TRUE(t.type("GA!\x1b"));
            ASSERT_TRUE(t.type(":wq\r"));
            ASSERT_TRUE(t.wait_exit()) << why;
            EXPECT_EQ(t.exit_code(), 0) << why;
            EXPECT_NE(t.output().find("\"file.txt\" 3 lines, " + std::to_string(n + 15) + " characters"),
                      std::string::npos) << why;
            EXPECT_EQ(contents(dir.file("file.txt")), "before\r\n" + line + "\r\nafter!\r\n") << why;
        }
    }
}

// The bytes of code page 437 used below, in UTF-8.
std::string glyphs(const std::string &cp437)
{
    std::string s;
    for (unsigned char c : cp437) {
        switch (c) {
        case 0x81: s += "\xc3\xbc"; break;      // u umlaut
        case 0x84: s += "\xc3\xa4"; break;      // a umlaut
        case 0x94: s += "\xc3\xb6"; break;      // o umlaut
        case 0xe1: s += "\xc3\x9f"; break;      // sharp s
        case 0xcd: s += "\xe2\x95\x90"; break;  // double horizontal
        default: s += (char)c; break;
        }
    }
    return s;
}

// A quoted paragraph of German text, one line of 600 characters: it wraps
// by cells on the caller's UTF-8 terminal and goes back as it came.
TEST(LongLines, QuotedParagraphWithEightBitText)
{
    std::string words = "Gr\x81\xe1" "e aus M\x81nchen, sch\x94ne Gr\x81\xe1" "e an alle L\x84nder. ";
    std::string para = "> ";
    while (para.size() < 600)
        para += words;
    para.resize(600);
    std::string rule(40, '\xcd');
    std::string file = "Hallo!\r\n" + para + "\r\n" + rule + "\r\n";
    for (int mode : {0, 1}) {
        e2e::TempDir dir;
        ASSERT_TRUE(e2e::write_file(dir.file("file.txt"), file));
        e2e::Term t;
        ASSERT_TRUE(start(t, dir.path, "ansi", mode, {"DALMO_CHARSET=utf8"}, true));
        ASSERT_TRUE(t.wait_text("for help"));
        for (int r = 0; r < 8; r++)
            EXPECT_EQ(t.row(1 + r), glyphs(para.substr((size_t)r * 80, 80))) << "row " << r;
        EXPECT_EQ(t.row(9), glyphs(rule));
        ASSERT_TRUE(t.type("j$"));
        EXPECT_EQ(t.cursor_row(), 8);
        EXPECT_EQ(t.cursor_col(), 39);
        ASSERT_TRUE(t.type("1GA, Welt\x1b:wq\r"));
        ASSERT_TRUE(t.wait_exit());
        EXPECT_EQ(contents(dir.file("file.txt")), "Hallo!, Welt\r\n" + para + "\r\n" + rule + "\r\n");
    }
}

// The restricted filter's output comes back with its long line whole; the
// second scrambling gives the text back.
TEST(LongLines, FilterOutputReadWhole)
{
    std::string line = paragraph(10000);
    e2e::TempDir dir;
    ASSERT_TRUE(e2e::write_file(dir.file("file.txt"), "top\r\n" + line + "\r\n"));
    e2e::Term t;
    ASSERT_TRUE(start(t, dir.path, "ansi", 1));
    ASSERT_TRUE(t.type("G!!x\r"));
    ASSERT_TRUE(t.wait_quiet(200));
    ASSERT_TRUE(t.type(":w\r"));
    ASSERT_TRUE(t.wait_text("2 lines"));
    std::string once = contents(dir.file("file.txt"));
    EXPECT_EQ(once.size(), 5 + line.size() + 2);
    EXPECT_NE(once, "top\r\n" + line + "\r\n");
    ASSERT_TRUE(t.type("G!!x\r"));
    ASSERT_TRUE(t.wait_quiet(200));
    ASSERT_TRUE(t.type(":wq\r"));
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(contents(dir.file("file.txt")), "top\r\n" + line + "\r\n");
}

// ---------------------------------------------------------------- the wire

// Everything a session sends with code page 437 text on the screen, in a
// search, in a file name, in a listing and in the parameter listing: under
// ascii no byte over 127; under utf8 none from 128 on outside a UTF-8
// sequence.  In both builds (the PC's screen shows its glyphs either way,
// presented in the form the terminal takes).
TEST(Wire, NoRawHighByteOutsideCp437)
{
    std::string all;
    for (int c = 128; c < 256; c++)
        all += (char)c;
    for (const char *build : kBuilds) {
        for (const char *charset : {"ascii", "utf8"}) {
            std::string why = std::string(build) + " " + charset;
            bool utf8 = std::string(charset) == "utf8";
            e2e::TempDir dir;
            ASSERT_TRUE(e2e::write_file(dir.file("file.txt"), all.substr(0, 64) + "\n" + all.substr(64) + "\n"));
            e2e::Term t;
            ASSERT_TRUE(start(t, dir.path, build, 0, {std::string("DALMO_CHARSET=") + charset}, utf8));
            ASSERT_TRUE(t.type("/\x82\x9b\x9f\r"));
            ASSERT_TRUE(t.type(":f \x9b\x85\x90\xa9\r"));
            ASSERT_TRUE(t.type(":g/./p\r"));
            ASSERT_TRUE(t.type(" "));
            ASSERT_TRUE(t.type(":set all\r"));
            ASSERT_TRUE(t.type(" "));
            ASSERT_TRUE(t.type("A\x80\x9b\xbf\x1b"));     // none starts a UTF-8 sequence
            ASSERT_TRUE(t.type(":q!\r"));
            ASSERT_TRUE(t.wait_exit()) << why;
            const std::string &out = t.output();
            for (size_t i = 0; i < out.size(); i++) {
                unsigned char c = (unsigned char)out[i];
                if (c < 0x80)
                    continue;
                ASSERT_TRUE(utf8) << why << ": byte " << (int)c << " at " << i;
                int n = c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
                ASSERT_GT(n, 0) << why << ": byte " << (int)c << " starts no sequence, at " << i;
                for (int k = 1; k < n; k++)
                    ASSERT_EQ((unsigned char)out[i + (size_t)k] & 0xC0, 0x80) << why << " at " << i;
                i += (size_t)n - 1;
            }
        }
    }
}

}  // namespace
