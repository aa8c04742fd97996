// The Debian package as a sysop gets it: made by `cpack -G DEB` (the
// package_build test, which every test here needs), unpacked into a fresh
// root and used from there the way a BBS host starts the editor.
#include "harness.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// Runs a shell command; its standard output (and, with both, its standard
// error) in *out; its exit status, or -1 when it could not run.
int run(const std::string &cmd, std::string *out, bool both = false)
{
    std::string full = both ? "(" + cmd + ") 2>&1" : cmd;
    FILE *p = popen(full.c_str(), "r");
    if (p == nullptr)
        return -1;
    char buf[4096];
    size_t n;
    out->clear();
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out->append(buf, n);
    int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string q(const std::string &s) { return "'" + s + "'"; }

std::string chomp(std::string s)
{
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

std::string deb_path()
{
    std::string arch;
    if (run("dpkg --print-architecture", &arch) != 0)
        return "";
    return std::string(DEB_DIR) + "/dalmo_" + DALMO_VERSION + "_" + chomp(arch) + ".deb";
}

class Package : public ::testing::Test {
protected:
    std::string deb;
    e2e::TempDir root;

    void SetUp() override
    {
        deb = deb_path();
        ASSERT_TRUE(e2e::file_exists(deb)) << deb << " missing: the package_build test makes it";
        std::string out;
        ASSERT_EQ(run("dpkg-deb -x " + q(deb) + " " + q(root.path), &out, true), 0) << out;
    }

    std::string bin(const char *name) const { return root.path + "/usr/bin/" + name; }
};

TEST_F(Package, ControlFields)
{
    std::string arch;
    ASSERT_EQ(run("dpkg --print-architecture", &arch), 0);
    struct Row { const char *field; std::string want; };
    const Row rows[] = {
        {"Package", "dalmo"},
        {"Version", DALMO_VERSION},
        {"Architecture", chomp(arch)},
        {"Section", "editors"},
        {"Priority", "optional"},
    };
    for (const Row &r : rows) {
        std::string got;
        EXPECT_EQ(run("dpkg-deb -f " + q(deb) + " " + r.field, &got), 0) << r.field;
        EXPECT_EQ(chomp(got), r.want) << r.field;
    }
    std::string maint, depends, desc;
    ASSERT_EQ(run("dpkg-deb -f " + q(deb) + " Maintainer", &maint), 0);
    EXPECT_NE(maint.find('<'), std::string::npos) << maint;
    EXPECT_NE(maint.find("@"), std::string::npos) << maint;
    // worked out from the programs, not written by hand
    ASSERT_EQ(run("dpkg-deb -f " + q(deb) + " Depends", &depends), 0);
    EXPECT_NE(depends.find("libc6 (>= "), std::string::npos) << depends;
    EXPECT_NE(depends.find("libstdc++6 (>= "), std::string::npos) << depends;
    ASSERT_EQ(run("dpkg-deb -f " + q(deb) + " Description", &desc), 0);
    EXPECT_NE(desc.find("external message editor"), std::string::npos) << desc;
}

// Exactly these entries, owned by root, with Debian's modes.
TEST_F(Package, Contents)
{
    std::string list;
    ASSERT_EQ(run("dpkg-deb -c " + q(deb), &list), 0);
    std::set<std::string> got;
    size_t at = 0;
    while (at < list.size()) {
        size_t nl = list.find('\n', at);
        std::string line = list.substr(at, nl - at);
        at = nl == std::string::npos ? list.size() : nl + 1;
        // perms owner size date time path [-> target]
        char perms[16], owner[64], path[512];
        if (sscanf(line.c_str(), "%15s %63s %*s %*s %*s %511s", perms, owner, path) != 3)
            continue;
        std::string entry = std::string(perms) + " " + owner + " " + path;
        size_t arrow = line.find(" -> ");
        if (arrow != std::string::npos)
            entry += line.substr(arrow);
        got.insert(entry);
    }
    const std::set<std::string> want = {
        "drwxr-xr-x root/root ./usr/",
        "drwxr-xr-x root/root ./usr/bin/",
        "-rwxr-xr-x root/root ./usr/bin/dalmo-ansi",
        "-rwxr-xr-x root/root ./usr/bin/dalmo-bios",
        "-rwxr-xr-x root/root ./usr/bin/txflip",
        "drwxr-xr-x root/root ./usr/share/",
        "drwxr-xr-x root/root ./usr/share/doc/",
        "drwxr-xr-x root/root ./usr/share/doc/dalmo/",
        "-rw-r--r-- root/root ./usr/share/doc/dalmo/README.md",
        "-rw-r--r-- root/root ./usr/share/doc/dalmo/changelog.gz",
        "-rw-r--r-- root/root ./usr/share/doc/dalmo/copyright",
        "drwxr-xr-x root/root ./usr/share/man/",
        "drwxr-xr-x root/root ./usr/share/man/man1/",
        "lrwxrwxrwx root/root ./usr/share/man/man1/dalmo-ansi.1.gz -> dalmo.1.gz",
        "lrwxrwxrwx root/root ./usr/share/man/man1/dalmo-bios.1.gz -> dalmo.1.gz",
        "-rw-r--r-- root/root ./usr/share/man/man1/dalmo.1.gz",
        "-rw-r--r-- root/root ./usr/share/man/man1/txflip.1.gz",
    };
    EXPECT_EQ(got, want) << list;

    // the changelog's newest entry is this version
    std::string log;
    ASSERT_EQ(run("gzip -dc " + q(root.path + "/usr/share/doc/dalmo/changelog.gz"), &log), 0);
    EXPECT_EQ(log.rfind(std::string("dalmo (") + DALMO_VERSION + ") ", 0), 0u) << log;
}

TEST_F(Package, LintianFindsNoErrorOrWarning)
{
    std::string out;
    int rc = run("lintian --fail-on error,warning " + q(deb), &out, true);
    EXPECT_EQ(rc, 0) << out;
}

// Every page, by each name, formats with no groff or man warning.
TEST_F(Package, ManualPagesRenderWithoutWarnings)
{
    struct Row { const char *page; const char *title; };
    const Row rows[] = {
        {"dalmo.1.gz", "DALMO(1)"},
        {"dalmo-ansi.1.gz", "DALMO(1)"},
        {"dalmo-bios.1.gz", "DALMO(1)"},
        {"txflip.1.gz", "TXFLIP(1)"},
    };
    e2e::TempDir tmp;
    for (const Row &r : rows) {
        std::string page = root.path + "/usr/share/man/man1/" + r.page;
        std::string err = tmp.file("err"), out;
        int rc = run("env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l " + q(page)
                         + " 2>" + q(err),
                     &out);
        EXPECT_EQ(rc, 0) << r.page;
        std::string warnings;
        EXPECT_TRUE(e2e::read_file(err, &warnings));
        EXPECT_EQ(warnings, "") << r.page;
        EXPECT_EQ(out.rfind(r.title, 0), 0u) << r.page << "\n" << out;
        EXPECT_NE(out.find("\nNAME\n"), std::string::npos) << r.page;
    }
}

// The test seams (faults and races) are compiled into the tests' own
// copies of the programs only: the packaged programs hold neither seam
// nor name.
TEST_F(Package, ProgramsHoldNoTestSeams)
{
    for (const char *program : {"dalmo-ansi", "dalmo-bios", "txflip"}) {
        std::string bytes;
        ASSERT_TRUE(e2e::read_file(bin(program), &bytes)) << program;
        ASSERT_GT(bytes.size(), 1000u) << program;
        for (const char *name : {"DALMO_FAULT", "DALMO_SWAP", "DALMO_FILL"})
            EXPECT_EQ(bytes.find(name), std::string::npos) << program << " holds " << name;
    }
}

// A sysop who copies the usage text's remote example gets the restricted
// editor: the installed programs print it with their own names.
TEST_F(Package, UsageTextNamesTheProgramAndRestrictsTheRemoteExample)
{
    for (const char *name : {"dalmo-ansi", "dalmo-bios"}) {
        std::string out, err = root.path + "/usage.err";
        EXPECT_EQ(run(q(bin(name)) + " 2>" + q(err) + " </dev/null", &out), 1) << name;
        EXPECT_EQ(out, "") << name;
        std::string text;
        ASSERT_TRUE(e2e::read_file(err, &text)) << name;
        std::string n = name;
        EXPECT_EQ(text, " usage : " + n + " rows cols mode file\n"
                        "  rows : number of rows for window\n"
                        "  cols : number of cols for window\n"
                        "  res  : 1 = restricted, 0 = unrestricted\n"
                        "  file : file to edit\n"
                        "ex:\n"
                        "remote : " + n + " 24 80 1 input.msg\n"
                        "  local: " + n + " 24 80 0 input.msg\n") << name;
    }
}

// A host starts the unpacked editor for a caller: restricted, the build
// tree nowhere on PATH, and a decoy txflip first on it that would leave
// the line as it is and a mark behind.  The filter must run the scrambler
// installed beside the editor.
TEST_F(Package, RestrictedSessionFiltersThroughTheInstalledScrambler)
{
    e2e::TempDir decoy;
    ASSERT_TRUE(e2e::write_file(decoy.file("txflip"),
                                "#!/bin/sh\ntouch " + q(decoy.file("used")) + "\ncp \"$1\" \"$2\"\n"));
    ASSERT_EQ(chmod(decoy.file("txflip").c_str(), 0755), 0);

    // what the installed scrambler makes of the line, run by hand
    e2e::TempDir ref;
    ASSERT_TRUE(e2e::write_file(ref.file("in"), "Hello World\n"));
    std::string out;
    ASSERT_EQ(run(q(bin("txflip")) + " " + q(ref.file("in")) + " " + q(ref.file("out")), &out), 0);
    std::string scrambled;
    ASSERT_TRUE(e2e::read_file(ref.file("out"), &scrambled));
    ASSERT_EQ(scrambled.size(), std::string("Hello World\r\n").size());
    scrambled.resize(scrambled.size() - 2);
    ASSERT_NE(scrambled, "Hello World");

    struct Row { const char *program; bool by_name; };
    const Row rows[] = {{"dalmo-ansi", false}, {"dalmo-ansi", true}, {"dalmo-bios", false}};
    for (const Row &r : rows) {
        std::string why = std::string(r.program) + (r.by_name ? " by name" : " by path");
        e2e::TempDir dir;
        ASSERT_TRUE(e2e::write_file(dir.file("msg.txt"), "Hello World\nsecond\n"));
        std::string path = decoy.path + ":" + (r.by_name ? root.path + "/usr/bin:" : "") + "/usr/bin:/bin";
        e2e::Term t;
        e2e::StartOptions o;
        o.cwd = dir.path;
        o.env = {"PATH=" + path};
        ASSERT_TRUE(t.start({r.by_name ? r.program : bin(r.program), "24", "80", "1", "msg.txt"}, o)) << why;
        ASSERT_TRUE(t.wait_text("ape for editor")) << why;
        ASSERT_TRUE(t.type("\x1b"));
        ASSERT_TRUE(t.wait_row(0, "Hello World")) << why;
        ASSERT_TRUE(t.type("!!sort\r"));
        EXPECT_TRUE(t.wait_row(0, scrambled)) << why;
        EXPECT_EQ(t.row(1), "second") << why;
        ASSERT_TRUE(t.type(":wq\r"));
        ASSERT_TRUE(t.wait_exit()) << why;
        EXPECT_EQ(t.exit_code(), 0) << why << "\n" << t.describe();
        std::string bytes;
        EXPECT_TRUE(e2e::read_file(dir.file("msg.txt"), &bytes));
        EXPECT_EQ(bytes, scrambled + "\r\nsecond\r\n") << why;
        EXPECT_EQ(e2e::list_dir(dir.path), (std::vector<std::string>{"msg.txt"})) << why;
        EXPECT_FALSE(e2e::file_exists(decoy.file("used"))) << why;
    }
}

}  // namespace
