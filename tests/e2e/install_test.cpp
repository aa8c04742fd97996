// A real install: `cmake --install` into a fresh prefix, then the installed
// programs run from there, the editor finding the scrambler beside itself.
#include "harness.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Installs the build into a fresh temporary prefix for each test, then checks and runs the copies
// found there. SetUp() does the install, and a failure in it keeps the test body from running. The
// tests look at the installed files, pass a text twice through txflip, and drive the editors in a
// terminal to see that their filter command reaches the installed txflip. bin() gives the
// installed path of a program.
bool executable(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// Lets gzip unpack to a pipe and collects its output. The path stands in single quotes for the
// shell, so it must not contain one itself. On failure text may hold a part of the output.
bool gunzip(const std::string &path, std::string *text)
{
    std::string cmd = "gzip -dc '" + path + "'";
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return false;
    char buf[4096];
    size_t n;
    text->clear();
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        text->append(buf, n);
    // fread() returns 0 at the end and on an error alike, so gzip's exit status decides whether
    // the text is whole.
    return pclose(p) == 0;
}

class Installed : public ::testing::Test {
protected:
    e2e::TempDir prefix;
    e2e::TempDir work;

    void SetUp() override
    {
        // The install log goes into the prefix too, and so disappears with it.
        std::string cmd = std::string("'") + CMAKE_PROGRAM + "' --install '" + BUILD_DIR + "' --prefix '"
                          + prefix.path + "' >'" + prefix.path + "/install.log' 2>&1";
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    }

    std::string bin(const char *name) const { return prefix.path + "/bin/" + name; }
};

TEST_F(Installed, ProgramsAndManualPagesInPlace)
{
    for (const char *p : {"dalmo-ansi", "dalmo-bios", "txflip"})
        EXPECT_TRUE(executable(bin(p))) << p;
    // gzipped; each program's name leads to the editor's page
    struct Page { const char *file; const char *head; };
    for (const Page &m : {Page{"dalmo.1.gz", ".TH DALMO 1"}, Page{"txflip.1.gz", ".TH TXFLIP 1"},
                          Page{"dalmo-ansi.1.gz", ".TH DALMO 1"}, Page{"dalmo-bios.1.gz", ".TH DALMO 1"}}) {
        std::string text;
        EXPECT_TRUE(gunzip(prefix.path + "/share/man/man1/" + m.file, &text)) << m.file;
        // rfind() from position 0 can match only at the very start, so this is a prefix test; an
        // empty text fails it.
        EXPECT_EQ(text.rfind(m.head, 0), 0u) << m.file;
    }
    for (const char *doc : {"README.md", "copyright", "changelog.gz"})
        EXPECT_TRUE(e2e::file_exists(prefix.path + "/share/doc/dalmo/" + doc)) << doc;
}

TEST_F(Installed, TxflipScramblesAndRestores)
{
    const std::string text = "Hello, World 42\n\tend\n";
    ASSERT_TRUE(e2e::write_file(work.file("a"), text));
    auto run = [&](const char *in, const char *out) {
        std::string cmd = "'" + bin("txflip") + "' '" + work.file(in) + "' '" + work.file(out) + "'";
        return system(cmd.c_str());
    };
    ASSERT_EQ(run("a", "b"), 0);
    // Scrambling is its own inverse: the second run takes b, the output of the first, and must
    // bring the words back in c.
    ASSERT_EQ(run("b", "c"), 0);
    std::string b, c;
    ASSERT_TRUE(e2e::read_file(work.file("b"), &b));
    ASSERT_TRUE(e2e::read_file(work.file("c"), &c));
    EXPECT_EQ(b.find("Hello"), std::string::npos);
    EXPECT_NE(c.find("Hello, World 42"), std::string::npos);
}

// Restricted, the filter runs the installed scrambler: started by its path
// or by name through the search path, with no other txflip to be found.
TEST_F(Installed, RestrictedFilterFindsTheScramblerBesideTheEditor)
{
    struct Row { const char *program; bool by_name; };
    for (const Row &r : {Row{"dalmo-ansi", false}, Row{"dalmo-ansi", true}, Row{"dalmo-bios", false}}) {
        std::string why = std::string(r.program) + (r.by_name ? " by name" : "");
        e2e::TempDir dir;
        ASSERT_TRUE(e2e::write_file(dir.file("msg.txt"), "Hello World\nsecond\n"));
        e2e::Term t;
        e2e::StartOptions o;
        o.cwd = dir.path;
        // This replaces the whole search path. The prefix is on it only for a start by name;
        // otherwise the editor has to find txflip from its own location.
        o.env = {std::string("PATH=") + (r.by_name ? prefix.path + "/bin:" : "") + "/usr/bin:/bin"};
        ASSERT_TRUE(t.start({r.by_name ? r.program : bin(r.program), "24", "80", "1", "msg.txt"}, o)) << why;
        ASSERT_TRUE(t.wait_text("ape for editor")) << why;
        ASSERT_TRUE(t.type("\x1b"));
        ASSERT_TRUE(t.wait_row(0, "Hello World")) << why;
        // A real sort of one line would leave "Hello World" as it is. A changed row of the same 11
        // characters therefore shows that the scrambler ran in its place.
        ASSERT_TRUE(t.type("!!sort\r"));
        EXPECT_TRUE(t.wait_row(1, "second")) << why;
        std::string scrambled = t.row(0);
        EXPECT_NE(scrambled, "Hello World") << why << "\n" << t.describe();
        EXPECT_EQ(scrambled.size(), std::string("Hello World").size()) << why;
        EXPECT_EQ(t.row(-1).find("failed"), std::string::npos) << why << "\n" << t.describe();
        // The command named makes no difference here: "x" runs the scrambler again, and the second
        // pass restores the line.
        ASSERT_TRUE(t.type("!!x\r"));
        EXPECT_TRUE(t.wait_row(0, "Hello World")) << why;
        ASSERT_TRUE(t.type(":wq\r"));
        ASSERT_TRUE(t.wait_exit()) << why;
        EXPECT_EQ(t.exit_code(), 0) << why;
        std::string bytes;
        EXPECT_TRUE(e2e::read_file(dir.file("msg.txt"), &bytes));
        // The file was written with bare newlines, but the editor saves CR LF.
        EXPECT_EQ(bytes, "Hello World\r\nsecond\r\n") << why;
        // The filter and the save must leave no temporary file in the directory.
        EXPECT_EQ(e2e::list_dir(dir.path), (std::vector<std::string>{"msg.txt"})) << why;
    }
}

}  // namespace
