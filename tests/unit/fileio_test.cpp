// Reading files into the buffer and writing them back, failures included.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture.h"
#include "platform.h"
#include "testbuf.h"

using V = std::vector<std::string>;

// Replaces whatever the file held. The stream closes on return, so the bytes are on file before
// the code under test opens it.
static void put(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

// Binary mode keeps CR visible to the comparisons. A missing file also gives an empty string, so
// tests that must tell absent from empty ask there().
static std::string get(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// lstat does not follow links, so a link counts as present even when its target is gone.
static bool there(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

class FileIO : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        char tmpl[] = "/tmp/dalmo-io-XXXXXX";
        dir = mkdtemp(tmpl);
        Rows = 24;
        Columns = 80;
        unsetenv("DALMO_FAULT");
        tb_make({});
    }
    void TearDown() override
    {
        unsetenv("DALMO_FAULT");
        std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0)
            ADD_FAILURE() << "cleanup";
    }
    std::string path(const std::string &name) { return dir + "/" + name; }
    static void expect_report(const std::string &out, const std::string &want)
    {
        if (output_works()) {
            EXPECT_NE(out.find(want), std::string::npos) << "wanted [" << want << "] in [" << out << "]";
        }
    }
    int read_into_empty(const std::string &name, std::string *out)
    {
        tb_make({});
        int r = 0;
        *out = capture_output([&] { r = readfile(name.c_str(), Filemem, TRUE); });
        return r;
    }
    int write_all(const std::string &name, std::string *out = nullptr)
    {
        int r = 0;
        std::string o = capture_output([&] { r = writeit(name.c_str(), nullptr, nullptr); });
        if (out)
            *out = o;
        return r;
    }
};

TEST_F(FileIO, ReadTable)
{
    struct Row { const char *what; std::string bytes; V lines; std::string report; };
    const std::string l255(255, 'x'), l256(256, 'y');
    const Row rows[] = {
        {"crlf", "ab\r\ncd\r\n", {"ab", "cd"}, "2 lines, 6 characters"},
        {"lf", "ab\ncd\n", {"ab", "cd"}, "2 lines, 6 characters"},
        {"no final newline", "abc", {"abc"}, "[Incomplete last line] 1 line, 4 characters"},
        {"nul and 200", std::string("a\0\xc8" "b\n", 5), {"a\xc8" "b"}, "1 line, 5 characters (1 null, 1 non-ASCII)"},
        {"non-ascii only", "\xe1\n", {"\xe1"}, "1 line, 2 characters (1 non-ASCII)"},
        {"nul only", std::string("x\0\n", 3), {"x"}, "1 line, 3 characters (1 null)"},
        {"138 is text", "a\x8a" "b\n", {"a\x8a" "b"}, "1 line, 4 characters (1 non-ASCII)"},
        {"128 is text", "\x80\xff\n", {"\x80\xff"}, "1 line, 3 characters (2 non-ASCII)"},
        {"byte 26 mid line", "ab\ncd\x1a" "ef\n", {"ab", "cd\x1a" "ef"}, "2 lines, 9 characters"},
        {"byte 26 at line start", "ab\n\x1a" "ef\n", {"ab", "\x1a" "ef"}, "2 lines, 7 characters"},
        {"byte 26 last", "ab\r\n\x1a", {"ab"}, "1 line, 3 characters"},
        {"bytes 26 to the end", "ab\n\x1a\x1a\x1a", {"ab"}, "1 line, 3 characters"},
        {"byte 26 ends an incomplete line", "ab\x1a", {"ab"}, "[Incomplete last line] 1 line, 3 characters"},
        {"bytes 26 before text", "a\x1a\x1a" "b\n", {"a\x1a\x1a" "b"}, "1 line, 5 characters"},
        {"255 characters", l255 + "\n", {l255}, "1 line, 256 characters"},
        {"256 characters", l256 + "\nmore\n", {l256, "more"}, "2 lines, 262 characters"},
        {"NUL in a long line", l255 + std::string("\0z\n", 3), {l255 + "z"}, "1 line, 258 characters (1 null)"},
        {"CR alone ends a line", "10%\r20%\r30%", {"10%", "20%", "30%"}, "[Incomplete last line] 3 lines, 12 characters"},
        {"CR last", "a\r", {"a"}, "1 line, 2 characters"},
        {"mixed line ends", "a\r\nb\rc\nd\n\re\r\n", {"a", "b", "c", "d", "", "e"}, "6 lines, 11 characters"},
        {"CR CR LF", "a\r\r\n", {"a", ""}, "2 lines, 3 characters"},
        {"empty file", "", {""}, "0 lines, 0 characters"},
        {"one empty line", "\n", {""}, "1 line, 1 character"},
        {"nothing but a NUL", std::string("\0", 1), {""}, "0 lines, 1 character (1 null)"},
        {"CRs alone", "\r\r", {"", ""}, "2 lines, 2 characters"},
    };
    for (const Row &r : rows) {
        std::string f = path("in.txt"), out;
        put(f, r.bytes);
        EXPECT_EQ(read_into_empty(f, &out), 0) << r.what;
        EXPECT_EQ(tb_lines(), r.lines) << r.what;
        expect_report(out, "\"" + f + "\" " + r.report);
        EXPECT_EQ(Curschar->linep, Filemem->linep) << r.what;
        EXPECT_EQ(Filemem->linep->prev, Filetop->linep) << r.what;
        uint32_t n = 0;
        for (LINE *l = Filemem->linep; l != Fileend->linep; l = l->next, n += 10)
            EXPECT_EQ(l->num, n) << r.what;
    }
}

TEST_F(FileIO, ReadMissingFileChangesNothing)
{
    tb_make({"keep"});
    // Filename is heap memory that is freed when replaced, so a literal must not be assigned to
    // it.
    free(Filename);
    Filename = strdup("old");
    std::string f = path("none");
    EXPECT_EQ(readfile(f.c_str(), Filemem, FALSE), 1);
    EXPECT_EQ(tb_lines(), V({"keep"}));
    EXPECT_STREQ(Filename, f.c_str());      // the name is taken all the same
}

TEST_F(FileIO, ReadAfterALine)
{
    tb_make({"one", "two"});
    *Curschar = {tb_line(2), 1};
    std::string f = path("in");
    put(f, "a\nb\n");
    LPTR at = {tb_line(1), 0};
    capture_output([&] { EXPECT_EQ(readfile(f.c_str(), &at, TRUE), 0); });
    EXPECT_EQ(tb_lines(), V({"one", "a", "b", "two"}));
    EXPECT_EQ(Curschar->linep, tb_line(4));
    EXPECT_EQ(Curschar->index, 1);
}

TEST_F(FileIO, ReadStopsOnInterrupt)
{
    std::string f = path("in"), out;
    put(f, "a\nb\n");
    // The interrupt is pending before the read begins, so no line gets in. The read still returns
    // 0, and it must clear the flag or the next command would see it too.
    got_int = 1;
    EXPECT_EQ(read_into_empty(f, &out), 0);
    EXPECT_EQ(got_int, 0);
    EXPECT_EQ(tb_lines(), V({""}));
    expect_report(out, "\"" + f + "\" Interrupt");
}

TEST_F(FileIO, WriteLineEnds)
{
    struct Row { int cr; std::string bytes; };
    // The report is the same for both rows: 4 letters plus one per line end make 7, although the
    // CR form takes 10 bytes on disk.
    const Row rows[] = {{TRUE, "ab\r\n\r\ncd\r\n"}, {FALSE, "ab\n\ncd\n"}};
    for (const Row &r : rows) {
        tb_make({"ab", "", "cd"});
        P(PI_RETURN) = r.cr;
        Changed = TRUE;
        std::string f = path("out.msg"), out;
        free(Filename);
        Filename = strsave(f.c_str());      // the file's own name: saved
        EXPECT_TRUE(write_all(f, &out));
        EXPECT_EQ(get(f), r.bytes);
        EXPECT_FALSE(Changed);
        expect_report(out, "\"" + f + "\" 3 lines, 7 characters");
    }
    tb_make({""});
    std::string out;
    EXPECT_TRUE(write_all(path("one"), &out));
    expect_report(out, "\"" + path("one") + "\" 1 line, 1 character");
}

TEST_F(FileIO, WriteRange)
{
    tb_make({"a", "b", "c", "d"});
    LPTR s = {tb_line(2), 0}, e = {tb_line(3), 0};
    std::string f = path("part");
    capture_output([&] { EXPECT_TRUE(writeit(f.c_str(), &s, &e)); });
    EXPECT_EQ(get(f), "b\r\nc\r\n");
}

TEST_F(FileIO, RoundTrip)
{
    std::string f = path("rt"), out;
    // The text uses CR LF throughout to match PI_RETURN; bare newlines would come back changed.
    // The tab and the trailing blanks must survive untouched.
    std::string text = "one\r\n\r\n\tthree  \r\n~!@#$%^&*()\r\n";
    put(f, text);
    read_into_empty(f, &out);
    EXPECT_TRUE(write_all(f));
    EXPECT_EQ(get(f), text);
}

TEST_F(FileIO, Backups)
{
    // An empty `bak_after` means that no backup file may exist afterwards.
    struct Row { int backup; bool oldbak; std::string bak_after; };
    const Row rows[] = {
        {TRUE, false, "old\r\n"},       // the previous contents
        {FALSE, false, ""},             // no backup remains
        {TRUE, true, "older\r\n"},      // an old backup is kept as it is
        {FALSE, true, ""},              // and deleted with backup off
    };
    for (const Row &r : rows) {
        std::string f = path("input.msg"), bak = path("input.bak");
        // The rows share one directory, so a backup left by the row before has to go first.
        unlink(bak.c_str());
        put(f, "old\r\n");
        if (r.oldbak)
            put(bak, "older\r\n");
        P(PI_BACKUP) = r.backup;
        tb_make({"new"});
        EXPECT_TRUE(write_all(f));
        EXPECT_EQ(get(f), "new\r\n");
        EXPECT_EQ(there(bak), !r.bak_after.empty());
        if (!r.bak_after.empty()) {
            EXPECT_EQ(get(bak), r.bak_after);
        }
        // grep exits with a nonzero status when nothing matches, so a nonzero result means no
        // leftover. The directory's own name contains "dalmo", but ls lists just what is inside
        // it.
        std::string cmd = "ls -a '" + dir + "' | grep -c dalmo >/dev/null";
        EXPECT_NE(std::system(cmd.c_str()), 0) << "a temporary file was left";
    }
}

// On this host another case is another file: it is neither renamed over
// nor removed as the backup.
TEST_F(FileIO, OtherCaseIsAnotherFile)
{
    std::string f = path("input.msg"), other = path("INPUT.BAK");
    put(f, "old\n");
    put(other, "theirs\n");
    tb_make({"new"});
    EXPECT_TRUE(write_all(f));
    EXPECT_EQ(get(other), "theirs\n");
    EXPECT_EQ(get(f), "new\r\n");
}

// The extension must be replaced in the last part of the path. A name without a dot of its own is
// not involved here; the dot in "dir.x" must simply not be picked.
TEST_F(FileIO, BackupBesideTheFileInADottedDirectory)
{
    std::string sub = path("dir.x");
    mkdir(sub.c_str(), 0755);
    std::string f = sub + "/input.msg";
    put(f, "old\n");
    P(PI_BACKUP) = TRUE;
    tb_make({"new"});
    EXPECT_TRUE(write_all(f));
    EXPECT_EQ(get(sub + "/input.bak"), "old\n");
    EXPECT_FALSE(there(path("dir.bak")));
}

// The backup name and the file name are the same here. With backup off, removing the backup after
// the write would delete the text just written.
TEST_F(FileIO, WritingTheBackupNameItself)
{
    std::string f = path("x.bak");
    put(f, "old\n");
    for (int backup : {FALSE, TRUE}) {
        P(PI_BACKUP) = backup;
        tb_make({"new"});
        EXPECT_TRUE(write_all(f));
        EXPECT_EQ(get(f), "new\r\n");
    }
}

TEST_F(FileIO, PermissionBitsKept)
{
    for (bool oldbak : {false, true}) {
        std::string f = path("perm.msg");
        put(f, "old\n");
        if (oldbak)
            put(path("perm.bak"), "b");
        // 0604 is a mode that a newly created file would hardly get by default, so finding it
        // afterwards shows that the bits were carried over.
        chmod(f.c_str(), 0604);
        tb_make({"new"});
        EXPECT_TRUE(write_all(f));
        struct stat st;
        ASSERT_EQ(stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0604u) << "old backup " << oldbak;
    }
}

// Each step failing in turn: the old file survives under its own name,
// nothing is reported as written, the buffer stays modified.
TEST_F(FileIO, FailuresLoseNothing)
{
    // `fault` lists the steps made to fail, separated by commas, so that a fallback can be made to
    // fail along with the first choice.
    struct Row { const char *fault; bool oldbak; const char *message; };
    const Row rows[] = {
        {"create", false, "Can't open file for writing!"},
        {"create", true, "Can't open file for writing!"},
        {"write", false, "Can't write file!"},
        {"write", true, "Can't write file!"},
        {"flush", false, "Can't write file!"},
        {"close", false, "Can't write file!"},
        {"close", true, "Can't write file!"},
        {"rename", false, "Can't write file!"},
        {"rename,close", true, "Can't write file!"},
        {"rename,mktemp,flush", true, "Can't write file!"},     // overwritten, then put back
    };
    for (const Row &r : rows) {
        std::string f = path("input.msg"), bak = path("input.bak");
        unlink(bak.c_str());
        put(f, "precious\r\n");
        if (r.oldbak)
            put(bak, "older\r\n");
        // Two lines, so that the "2 lines" of a success report can be searched for below.
        tb_make({"new", "text"});
        Changed = TRUE;
        setenv("DALMO_FAULT", r.fault, 1);
        std::string out;
        EXPECT_FALSE(write_all(f, &out)) << r.fault;
        unsetenv("DALMO_FAULT");
        EXPECT_EQ(get(f), "precious\r\n") << r.fault << " old backup " << r.oldbak;
        EXPECT_TRUE(Changed) << r.fault;
        // Backup is off, and a successful write would remove an old backup. A failed one has to
        // leave it alone, and must not leave a new one behind either.
        EXPECT_EQ(there(bak), r.oldbak) << r.fault;
        if (r.oldbak) {
            EXPECT_EQ(get(bak), "older\r\n");
        }
        expect_report(out, r.message);
        if (output_works()) {
            EXPECT_EQ(out.find("2 lines"), std::string::npos) << r.fault;
        }
        std::string cmd = "ls -a '" + dir + "' | grep -c dalmo >/dev/null";
        EXPECT_NE(std::system(cmd.c_str()), 0) << "a temporary file was left: " << r.fault;
    }
}

// There is no earlier file to bring back here, so after a failure the name must not exist at all,
// not even with part of the text.
TEST_F(FileIO, FailingNewFileLeavesNoHalfFile)
{
    for (const char *fault : {"write", "close"}) {
        std::string f = path("fresh.msg");
        tb_make({"text"});
        setenv("DALMO_FAULT", fault, 1);
        EXPECT_FALSE(write_all(f));
        unsetenv("DALMO_FAULT");
        EXPECT_FALSE(there(f)) << fault;
    }
}

// No backup and no temporary file to be had: the file is overwritten.
TEST_F(FileIO, OverwrittenInPlaceWhenNothingElseWorks)
{
    for (int backup : {FALSE, TRUE}) {
        std::string f = path("input.msg"), bak = path("input.bak");
        put(f, "old\n");
        put(bak, "older\n");
        chmod(f.c_str(), 0640);
        P(PI_BACKUP) = backup;
        tb_make({"new"});
        // With rename failing the old file cannot be moved aside, and with mktemp failing there is
        // no second file to write to. Success must still leave the permission bits as they were.
        setenv("DALMO_FAULT", "rename,mktemp", 1);
        EXPECT_TRUE(write_all(f));
        unsetenv("DALMO_FAULT");
        EXPECT_EQ(get(f), "new\r\n");
        // The old backup follows the same rule as in a normal write: kept with backup on, deleted
        // with it off.
        EXPECT_EQ(there(bak), (bool)backup);
        struct stat st;
        ASSERT_EQ(stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
}

// A new file that cannot take the old one's permission bits (a private
// message would become readable to all) does not replace it.
TEST_F(FileIO, ChmodFailureKeepsTheOldFile)
{
    for (const char *faults : {"chmod", "chmod,rename"}) {
        std::string f = path("input.msg");
        put(f, "old\n");
        chmod(f.c_str(), 0600);
        setenv("DALMO_FAULT", faults, 1);
        tb_make({"new"});
        Changed = TRUE;
        std::string out;
        EXPECT_FALSE(write_all(f, &out)) << faults;
        unsetenv("DALMO_FAULT");
        EXPECT_EQ(get(f), "old\n") << faults;
        EXPECT_TRUE(Changed);
        expect_report(out, "Can't write file!");
        struct stat st;
        ASSERT_EQ(stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << faults;
        // Neither round may leave the old text under the backup name, including the one where
        // rename fails as well.
        EXPECT_FALSE(there(path("input.bak"))) << faults;
    }
}

// A real full file system: a small tmpfs, when the test may mount one.
TEST_F(FileIO, FullDiskLosesNothing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a tmpfs";
    std::string mnt = path("small");
    mkdir(mnt.c_str(), 0755);
    std::string cmd = "mount -t tmpfs -o size=64k tmpfs '" + mnt + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    std::string big(200, 'z');
    for (bool oldbak : {false, true}) {
        std::string f = mnt + "/input.msg";
        put(f, "precious\r\n");
        if (oldbak)
            put(mnt + "/input.bak", "older\r\n");
        // 2000 lines of 200 characters plus CR LF come to 404,000 bytes, far beyond the 64k
        // mounted above.
        std::vector<std::string> lines(2000, big);
        tb_make(lines);
        Changed = TRUE;
        EXPECT_FALSE(write_all(f)) << "old backup " << oldbak;
        EXPECT_EQ(get(f), "precious\r\n") << "old backup " << oldbak;
        EXPECT_TRUE(Changed);
    }
    // Must come before TearDown, whose rm cannot remove a directory that is still a mount point.
    // The checks in the loop are EXPECT and not ASSERT, so a failure there still gets here.
    cmd = "umount '" + mnt + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// Restricted, a file is overwritten in place (here nothing else can be
// had) only while it is the very file that was read and has no other
// name: otherwise the caller's text would reach another file.
TEST_F(FileIO, RestrictedInPlaceOnlyOverTheFileRead)
{
    enum { AS_READ, REPLACED, SECOND_NAME, NEVER_READ };
    struct Row { const char *what; int change; bool written; };
    const Row rows[] = {
        {"the file read", AS_READ, true},
        {"another file put in its place", REPLACED, false},
        {"a second name for it", SECOND_NAME, false},
        {"none read", NEVER_READ, false},
    };
    for (const Row &r : rows) {
        std::string f = path("msg"), other = path("other"), out;
        unlink(other.c_str());
        unlink(f.c_str());
        if (r.change != NEVER_READ)
            put(f, "old\n");
        Res = 1;
        tb_make({});
        capture_output([&] { readfile(f.c_str(), Filemem, FALSE); });
        if (r.change == NEVER_READ)
            put(f, "old\n");
        if (r.change == REPLACED) {
            put(other, "theirs\n");
            ASSERT_EQ(rename(other.c_str(), f.c_str()), 0);
        }
        if (r.change == SECOND_NAME) {
            ASSERT_EQ(link(f.c_str(), other.c_str()), 0);
        }
        std::string before = get(f);
        tb_make({"new"});
        Changed = TRUE;
        setenv("DALMO_FAULT", "mktemp", 1);
        EXPECT_EQ(write_all(f, &out), r.written) << r.what;
        if (r.written) {
            EXPECT_EQ(get(f), "new\r\n") << r.what;
            tb_make({"newer"});
            EXPECT_TRUE(write_all(f, &out)) << r.what << ", written again";
            EXPECT_EQ(get(f), "newer\r\n") << r.what;
        } else {
            expect_report(out, "Can't write file!");
            EXPECT_EQ(get(f), before) << r.what;
            EXPECT_TRUE(Changed) << r.what;
        }
        unsetenv("DALMO_FAULT");
        if (r.change == SECOND_NAME) {
            EXPECT_EQ(get(other), "old\n");
        }
        Res = 0;
    }
}

// ---------------------------------------------------------------- the host's names

TEST_F(FileIO, DosNamesMapBackToTheHostFile)
{
    // The `dos` names are cut to eight characters and an extension of three, so
    // "verylongname.text" becomes "verylong.tex".
    struct Row { const char *orig; const char *dos; };
    const Row rows[] = {
        {"notes", "notes."},
        {"verylongname.text", "verylong.tex"},
        {"sub.d/Mixed.Case", "sub.d\\Mixed.Cas"},
    };
    mkdir(path("sub.d").c_str(), 0755);
    for (const Row &r : rows) {
        std::string orig = path(r.orig), dos = path(r.dos);
        // The separators are put back to "/" so that there() can look for the DOS spelling on the
        // host.
        for (char &c : dos)
            if (c == '\\')
                c = '/';
        dos = dos.substr(0, dir.size()) + dos.substr(dir.size());
        put(orig, "host\n");
        // Records the pair. From here on, opening the DOS name must reach the host file, for
        // reading and for writing.
        plat_note_dosname(orig.c_str(), dos.c_str());
        PFILE *f = plat_fopen(dos.c_str(), "rb");
        ASSERT_NE(f, nullptr) << r.orig;
        EXPECT_EQ(plat_fgetc(f), 'h');
        plat_fclose(f);
        f = plat_fopen(dos.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(plat_fwrite(f, "back\n", 5));
        EXPECT_TRUE(plat_fclose(f));
        EXPECT_EQ(get(orig), "back\n") << r.orig;
        // Writing through the DOS name must change the host file and not create a second one
        // beside it.
        EXPECT_FALSE(there(dos)) << r.orig;
    }
}

// No pair is recorded for these names, so they have to be matched against what is in the
// directory.
TEST_F(FileIO, OtherNamesResolve)
{
    put(path("Letter.txt"), "L");
    put(path("plain"), "P");
    struct Row { std::string name; std::string want; };
    const Row rows[] = {
        {path("plain."), "P"},              // trailing dot
        {path("LETTER.TXT"), "L"},          // case-blind 8.3 match
        {path("letter.txt"), "L"},
    };
    for (const Row &r : rows) {
        PFILE *f = plat_fopen(r.name.c_str(), "rb");
        ASSERT_NE(f, nullptr) << r.name;
        EXPECT_EQ(plat_fgetc(f), r.want[0]) << r.name;
        plat_fclose(f);
    }
    // For a file that does not exist yet, the backslash acts as a separator and the trailing dot
    // is dropped, giving "sub/new".
    std::string bs = path("sub\\new.");
    mkdir(path("sub").c_str(), 0755);
    PFILE *f = plat_fopen(bs.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    plat_fclose(f);
    EXPECT_TRUE(there(path("sub/new")));
}

TEST_F(FileIO, TextModeReading)
{
    std::string f = path("t");
    put(f, "a\r\nb\x1a" "c\rd\x1a\x1a");
    PFILE *p = plat_fopen(f.c_str(), "r");
    char buf[16];
    for (const char *want : {"a\n", "b\x1a" "c\n", "d"}) {
        ASSERT_NE(plat_fgets(buf, sizeof buf, p), nullptr);
        EXPECT_STREQ(buf, want);
    }
    EXPECT_EQ(plat_fgets(buf, sizeof buf, p), nullptr);
    plat_fclose(p);
}

// A line end or a byte 26 where the reading crosses from one block of the
// file into the next, and as the file's last byte.
TEST_F(FileIO, LineEndsAcrossReadBlocks)
{
    for (size_t at : {4094u, 4095u, 4096u, 8191u, 8192u, 65535u}) {
        struct Row { std::string end; V lines; };
        const std::string x(at, 'x');
        const Row rows[] = {
            {"\r\ny", {x, "y"}},
            {"\ry", {x, "y"}},
            {"\r\r\ny", {x, "", "y"}},
            {"\x1ay", {x + "\x1ay"}},
            {"\r", {x}},
            {"\r\n\x1a", {x}},
        };
        for (const Row &r : rows) {
            std::string f = path("in"), out;
            put(f, x + r.end);
            EXPECT_EQ(read_into_empty(f, &out), 0);
            EXPECT_EQ(tb_lines(), r.lines) << at << " " << r.end.size();
        }
    }
}

TEST(Capture, MessagesAreSeen)
{
    EXPECT_TRUE(output_works());    // the report checks above depend on it
}

TEST_F(FileIO, OnlyPlainFilesOpen)
{
    std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A normal open of a pipe with nobody at the other end would wait, and /dev/zero has no end,
    // so these must be refused before any reading starts.
    const std::string rows[] = {dir, fifo, "/dev/zero"};
    for (const std::string &name : rows) {
        EXPECT_EQ(plat_fopen(name.c_str(), "rb"), nullptr) << name;
        std::string out;
        EXPECT_EQ(read_into_empty(name, &out), 1) << name;
    }
    EXPECT_EQ(plat_fopen(fifo.c_str(), "wb"), nullptr);
    tb_make({"text"});
    EXPECT_FALSE(write_all(fifo));
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));      // still the pipe, nothing renamed over it
}

TEST_F(FileIO, LongPathsAreNeverCut)
{
    std::string deep = dir;
    // The directory starts at 20 characters and each level adds 27, so the loop stops at 317 after
    // 11 levels. Each level is made in turn because mkdir creates just the last part of a path.
    while (deep.size() < 300) {
        deep += "/directory-with-a-long-name";
        mkdir(deep.c_str(), 0755);
    }
    std::string f = deep + "/message.txt", out;
    put(f, "old\n");
    EXPECT_EQ(read_into_empty(f, &out), 0);
    EXPECT_EQ(tb_lines(), V({"old"}));
    tb_make({"new"});
    EXPECT_TRUE(write_all(f));
    EXPECT_EQ(get(f), "new\r\n");
}

// ---------------------------------------------------------------- strangers

// A file made in the private directory is put in place only while it is
// still itself: one swapped for a link (only its owner could) is refused,
// and the link's target is not touched.
TEST_F(FileIO, PrivateFileSwappedForALinkIsNotPutInPlace)
{
    std::string victim = path("victim"), target = path("msg");
    put(victim, "theirs\n");
    put(target, "old\n");
    char dir_[4096], tmp[4200];
    // Sets up the private directory for this target; plat_privtemp below then creates its file
    // there.
    ASSERT_TRUE(plat_privdir(target.c_str(), dir_, sizeof dir_));
    struct stat st;
    ASSERT_EQ(stat(dir_, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    PFILE *f = plat_privtemp("dalmo", tmp, sizeof tmp);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(plat_fwrite(f, "new\n", 4));
    EXPECT_TRUE(plat_fclose(f));
    // The written file moves aside and a link takes over its name, so the path is the same but no
    // longer leads to the file that was created.
    ASSERT_EQ(rename(tmp, (std::string(tmp) + ".was").c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), tmp), 0);
    EXPECT_FALSE(plat_replace(tmp, target.c_str()));
    plat_privdir_remove();
    EXPECT_EQ(get(target), "old\n");
    EXPECT_EQ(get(victim), "theirs\n");
    // The directory still held the link and the ".was" file, so removing it has to include
    // clearing out what is inside.
    EXPECT_FALSE(there(dir_));
}

// Restricted, the budget stops a read as no memory would: the editor goes
// on with what was read, and that part is not written back over the file
// unasked.
TEST_F(FileIO, ReadStoppedByTheBudgetKeepsGoing)
{
    std::string big = path("big"), small = path("small"), out;
    std::string text;
    for (int i = 0; i < 100000; i++)
        text += "a line of text number " + std::to_string(i) + "\n";     // 3.5 MB, about 14 MB held
    put(big, text);
    put(small, "x\n");
    // SetUp does not reset Res, so the end of the test must put it back, with another textbudget()
    // call, or later tests would run restricted.
    Res = 1;
    read_into_empty(small, &out);
    textbudget();
    freeall();
    filealloc();
    // Cleared before the read, so the check below shows that a partial read itself marks the
    // buffer as modified.
    Changed = FALSE;
    out = capture_output([&] { EXPECT_EQ(readfile(big.c_str(), Filemem, FALSE), 0); });
    EXPECT_TRUE(readcut());
    expect_report(out, "alloc() is unable to find memory!");
    size_t n = tb_lines().size();
    // More than 1000 lines shows that what was read is kept, and fewer than 100000 that the read
    // really was cut.
    EXPECT_GT(n, 1000u);
    EXPECT_LT(n, 100000u);
    EXPECT_EQ(tb_lines()[0], "a line of text number 0");
    EXPECT_TRUE(Changed);
    // The first write is refused with the file left whole. Asking again goes through and replaces
    // it with the shorter text.
    EXPECT_FALSE(write_all(big, &out));
    expect_report(out, "Only part of the file was read: write again to replace it");
    EXPECT_EQ(get(big), text);
    EXPECT_TRUE(write_all(big, &out));      // asked twice
    std::string cut = get(big);
    size_t lines = 0;
    // Counts line ends, stepping 2 past each CR LF found; the file must hold exactly the lines
    // that were in the buffer.
    for (size_t at = 0; (at = cut.find("\r\n", at)) != std::string::npos; at += 2)
        lines++;
    EXPECT_EQ(lines, n);
    Res = 0;
    textbudget();
}

// A line has no length of its own: restricted, only the budget bounds it,
// and a line past it is not made at all; what came before it stays.
TEST_F(FileIO, LongLineStoppedByTheBudget)
{
    std::string big = path("big"), small = path("small"), out;
    std::string text = "first\n" + std::string(6 << 20, 'q') + "\nlast\n";
    put(big, text);
    put(small, "x\n");
    Res = 1;
    read_into_empty(small, &out);
    textbudget();                   // 4 MiB
    freeall();
    filealloc();
    Changed = FALSE;
    out = capture_output([&] { EXPECT_EQ(readfile(big.c_str(), Filemem, FALSE), 0); });
    EXPECT_TRUE(readcut());
    EXPECT_TRUE(readnote());
    expect_report(out, "alloc() is unable to find memory!");
    EXPECT_EQ(tb_lines(), V({"first"}));
    EXPECT_FALSE(write_all(big, &out));
    EXPECT_EQ(get(big), text);
    Res = 0;
    textbudget();
    freeall();
    filealloc();
    out = capture_output([&] { EXPECT_EQ(readfile(big.c_str(), Filemem, FALSE), 0); });
    EXPECT_FALSE(readnote());
    EXPECT_EQ(tb_lines(), V({"first", std::string(6 << 20, 'q'), "last"}));
}

// The report of a read that left bytes out stays in sight; one that left
// nothing out gives way to the banner.
TEST_F(FileIO, ReportOfDroppedBytesIsKept)
{
    struct Row { std::string bytes; bool kept; };
    const Row rows[] = {
        {"plain\r\n", false},
        {std::string("a\0b\n", 4), true},
        {"a\x1a" "b\n", false},       // kept in the text, not left out
        {"ab\r\n\x1a", false},       // DOS's end of text
        {"caf\x82\n", false},
    };
    for (const Row &r : rows) {
        std::string f = path("in"), out;
        put(f, r.bytes);
        read_into_empty(f, &out);
        EXPECT_EQ(readnote() != 0, r.kept) << ::testing::PrintToString(r.bytes);
    }
}
