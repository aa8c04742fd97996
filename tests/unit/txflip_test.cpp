// The scrambling filter, run as a program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Each instance owns a fresh temporary directory, removed with the object. once() puts bytes in
// file "a", runs the program from "a" to "b" through run() and returns what "b" holds. Tests that
// expect a failure call run() themselves and check the exit status and the error text.
struct Flip {
    std::string dir;
    Flip()
    {
        char tmpl[] = "/tmp/dalmo-flip-XXXXXX";
        // mkdtemp() writes the chosen name over the X's, so tmpl has to be a writable array.
        dir = mkdtemp(tmpl);
    }
    ~Flip()
    {
        std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0)
            ADD_FAILURE();
    }
    std::string path(const char *n) const { return dir + "/" + n; }
    static void put(const std::string &p, const std::string &bytes)
    {
        // The stream closes when put() returns, so the program run next finds the whole text.
        std::ofstream f(p, std::ios::binary);
        f << bytes;
    }
    static std::string get(const std::string &p)
    {
        std::ifstream f(p, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // exit status and what went to the error stream
    int run(const std::string &args, std::string *err) const
    {
        std::string e = path("stderr");
        // With exec the program takes the shell's place, so death by a signal reaches st and gives
        // -1, not a status made up by the shell.
        std::string cmd = "exec " + std::string(TXFLIP_PATH) + " " + args + " 2>'" + e + "'";
        int st = std::system(cmd.c_str());
        *err = get(e);
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    std::string once(const std::string &bytes) const
    {
        put(path("a"), bytes);
        std::string err;
        EXPECT_EQ(run("'" + path("a") + "' '" + path("b") + "'", &err), 0);
        EXPECT_EQ(err, "");
        return get(path("b"));
    }
};

}  // namespace

TEST(Txflip, TwiceGivesTheTextBack)
{
    Flip t;
    std::string all;
    for (int c = 32; c < 127; c++)
        all += (char)c;
    const std::string rows[] = {
        "", "Hello, World 2024!\r\n", all + "\r\n\tTabbed line\r\n~_ partners\r\n",
        "\x80\xff\xc8 high bytes\r\n", "no final newline",
    };
    // The second once() reads the first one's output as its input, so the filter must be its own
    // inverse for each row.
    for (const std::string &text : rows)
        EXPECT_EQ(t.once(t.once(text)), text);
}

TEST(Txflip, WhatOnePassDoes)
{
    Flip t;
    std::string out = t.once("Ab9\t z\n.\x80");
    ASSERT_EQ(out.size(), 10u);
    EXPECT_TRUE(islower((unsigned char)out[0]));
    EXPECT_TRUE(isupper((unsigned char)out[1]));
    EXPECT_TRUE(isdigit((unsigned char)out[2]));
    EXPECT_NE(out[2], '9');
    EXPECT_TRUE(isprint((unsigned char)out[3]) && !isalnum((unsigned char)out[3]) && out[3] != ' ');
    EXPECT_TRUE(isprint((unsigned char)out[4]) && !isalnum((unsigned char)out[4]) && out[4] != ' ');
    EXPECT_NE(out[3], out[4]);
    EXPECT_EQ(out.substr(6), "\r\n.\x80");
    // DOS text as the editor reads it: line ends of all three kinds, and
    // a byte 26 ends the text only at its end.
    EXPECT_EQ(t.once("ab\r\ncd\x1a" "ef\x1a\x1a"), t.once("ab\ncd\x1a" "ef"));
    EXPECT_EQ(t.once("ab\rcd\r\r\n"), t.once("ab\r\ncd\n\n"));
    EXPECT_EQ(t.once(t.once("a\x1a\x1a" "b\rc\x1a")), "a\x1a\x1a" "b\r\nc");
}

TEST(Txflip, Errors)
{
    Flip t;
    std::string err;
    EXPECT_EQ(t.run("", &err), 1);
    EXPECT_EQ(err, "usage: txflip infile outfile\n");
    EXPECT_EQ(t.run("a b c", &err), 1);
    EXPECT_EQ(err, "usage: txflip infile outfile\n");

    std::string missing = t.path("missing");
    EXPECT_EQ(t.run("'" + missing + "' '" + t.path("out") + "'", &err), 2);
    EXPECT_EQ(err, "txflip: can't read " + missing + "\n");
    EXPECT_NE(access(t.path("out").c_str(), F_OK), 0);     // not created

    Flip::put(t.path("in"), "text\n");
    std::string bad = t.path("nodir/out");
    EXPECT_EQ(t.run("'" + t.path("in") + "' '" + bad + "'", &err), 3);
    EXPECT_EQ(err, "txflip: can't write " + bad + "\n");
}

// A directory reads as an error, not as an empty text; an output that is
// the input itself, by its name or through a link, is refused before it is
// emptied.
TEST(Txflip, UnreadableInputAndOutputThatIsTheInput)
{
    Flip t;
    std::string err;
    std::string dir = t.path("sub");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    EXPECT_EQ(t.run("'" + dir + "' '" + t.path("out") + "'", &err), 2);
    EXPECT_EQ(err, "txflip: can't read " + dir + "\n");
    EXPECT_NE(access(t.path("out").c_str(), F_OK), 0);     // not created

    std::string f = t.path("f"), link = t.path("link");
    Flip::put(f, "keep me\n");
    ASSERT_EQ(symlink(f.c_str(), link.c_str()), 0);
    // Three spellings of one file: comparing the names alone would miss the link and the "/./"
    // path.
    for (const std::string &out : {f, link, t.dir + "/./f"}) {
        EXPECT_EQ(t.run("'" + f + "' '" + out + "'", &err), 3) << out;
        EXPECT_EQ(err, "txflip: can't write " + out + "\n");
        EXPECT_EQ(Flip::get(f), "keep me\n") << out;
    }
}
