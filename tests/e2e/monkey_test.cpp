// Thousands of random keys into the real editor: printable and control
// bytes, ESC, the escape sequences of function and cursor keys, 0 plus a
// scan code, bytes of 128 and above, and bursts of command lines and
// patterns.  Afterwards ESC ESC :q! must still end it with status 0.
//
// Every so often the editor is brought back to normal mode (ESC ESC) and
// the screen it waits with must be what Ctrl-L redraws: the same text
// window and the same cursor.
//
// Restricted mode, so that no random command line can reach a shell or
// write outside the test directory.  The seeds are fixed, one of them on
// dalmo-bios; MONKEY_SEED and MONKEY_KEYS in the environment explore
// further; MONKEY_BUILD=bios (or ansi) picks the build.
#include "harness.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <random>

namespace {

const char *const kSequences[] = {
    "\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[11~", "\x1b[12~", "\x1b[13~", "\x1b[14~", "\x1b[15~",
    "\x1b[17~", "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~", "\x1b[A", "\x1b[B",
    "\x1b[C", "\x1b[D", "\x1bOA", "\x1bOB", "\x1bOC", "\x1bOD", "\x1b[[A", "\x1b[[B", "\x1b[[E", "\x1b[H",
    "\x1b[F", "\x1b[1~", "\x1b[4~", "\x1b[2~", "\x1b[3~", "\x1b[5~", "\x1b[6~", "\x1b[1;2P", "\x1b[25~",
    "\x1b[99~", "\x1b[", "\x1bO", "\x1b[1;", "\x1b[999999999999~",
};

const char *const kCommands[] = {
    ":s/", ":%s/", ":g/", ":set ", ":set all\r", ":set lines=43\r", ":set lines=25\r", ":set color=30\r",
    ":set list\r", ":set nu\r", ":set ts=1\r", ":set ts=32\r", ":set ai\r", ":set sm\r", ":set wrapscan\r",
    ":help\r", ":e #\r", ":n\r", ":r x\r", ":w x\r", ":!ls\r", ":f\r", ":=\r", ":1,$d\r", ":.,+3m0\r",
    ":$\r", ":0\r", ":-5\r", ":'a\r", ":99999\r", ":u\r", ":ta main\r", "/", "?", "/\\(\r",
    "/a*b*c*\\|\r", "/[^a-z]\\{\r", "/\\<the\\>\r", "//\r", "n", "N", "u", ".", "99", "3dd", "yyp", "P",
    "ma", "'a", "`a", "J", "~", ">>", "<<", "!!x\r", "!}\r", "%", "xp", "cw", "o", "O", "A", "I", "R",
    "\x1d", "\x1e", "\x07", "\x06", "\x02", "\x04", "\x15", "\x19", "\x05", "\x0c", "Q",
};

const char kPatternChars[] = "ab .*[]^$\\/?(){}|+<>&~012";

// The quit commands are left out (the run ends with its own), so that the
// editor is not ending while random keys still arrive.
std::string random_chunk(std::mt19937 &rng) {
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    std::string s;
    int kind = pick(100);
    if (kind < 45) {  // printable, a few at a time
        for (int n = 1 + pick(6); n > 0; n--) {
            char c = (char)(0x20 + pick(95));
            s += c == 'Z' ? 'z' : c;
        }
    } else if (kind < 55) {
        s += (char)pick(32);  // control bytes, NUL included
    } else if (kind < 62) {
        s += '\x1b';
    } else if (kind < 72) {
        s += kSequences[pick(sizeof kSequences / sizeof kSequences[0])];
    } else if (kind < 76) {
        s += '\0';  // extended key as DOS delivers it
        s += (char)pick(256);
    } else if (kind < 82) {
        for (int n = 1 + pick(3); n > 0; n--) s += (char)(0x80 + pick(128));
    } else if (kind < 96) {
        s += kCommands[pick(sizeof kCommands / sizeof kCommands[0])];
    } else {  // a pattern or a replacement
        for (int n = pick(12); n > 0; n--) s += kPatternChars[pick(sizeof kPatternChars - 1)];
        if (pick(2)) s += '\r';
    }
    return s;
}

struct Run {
    unsigned seed;
    bool bios;
};

class Monkey : public ::testing::TestWithParam<Run> {};

// The text window (all rows but the last) and the cursor.
struct Picture {
    std::vector<std::string> rows;
    int row, col;
};

Picture picture(const e2e::Term &t) {
    Picture p{t.rows(), t.cursor_row(), t.cursor_col()};
    if (!p.rows.empty()) p.rows.pop_back();
    return p;
}

std::string differences(const Picture &was, const Picture &redrawn) {
    std::string d;
    for (size_t r = 0; r < was.rows.size() && r < redrawn.rows.size(); r++)
        if (was.rows[r] != redrawn.rows[r])
            d += "  row " + std::to_string(r) + ": \"" + was.rows[r] + "\", redrawn \"" + redrawn.rows[r] + "\"\n";
    if (was.row != redrawn.row || was.col != redrawn.col)
        d += "  cursor " + std::to_string(was.row) + "," + std::to_string(was.col) + ", redrawn " +
             std::to_string(redrawn.row) + "," + std::to_string(redrawn.col) + "\n";
    return d;
}

// The editor has read every key and sleeps in its wait for the next: no
// byte is left in its terminal's input, its process sleeps in poll, and no
// output comes, for longer than the 250 ms it may poll for the second half
// of a key.
bool waiting_for_a_key(e2e::Term &t) {
    std::string base = "/proc/" + std::to_string(t.pid());
    int in = open((base + "/fd/0").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (in < 0) return false;
    auto idle = [&] {
        std::string stat, wchan;
        int queued = -1;
        if (!e2e::read_file(base + "/stat", &stat) || !e2e::read_file(base + "/wchan", &wchan) ||
            ioctl(in, FIONREAD, &queued) != 0)
            return false;
        size_t close = stat.rfind(')');
        return queued == 0 && close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S' &&
               wchan.find("poll") != std::string::npos;
    };
    int calm = 0;
    for (int tries = 0; tries < 400 && calm < 8 && t.running(); tries++) {
        size_t m = t.mark();
        t.pump(50);
        calm = t.mark() == m && idle() ? calm + 1 : 0;
    }
    close(in);
    return calm >= 8;
}

TEST_P(Monkey, EditorSurvivesRandomKeys) {
    unsigned seed = GetParam().seed;
    if (const char *s = getenv("MONKEY_SEED")) seed = (unsigned)strtoul(s, nullptr, 10);
    long keys = 5000;
    if (const char *k = getenv("MONKEY_KEYS")) keys = strtol(k, nullptr, 10);
    std::mt19937 rng(seed);
    // MONKEY_PACE=ms waits for each answer: slower, but replays exactly.
    int pace = 0;
    if (const char *p = getenv("MONKEY_PACE")) pace = atoi(p);

    const std::string text =
        "#include <stdio.h>\n"
        "int main(void)\n"
        "{\n"
        "\tprintf(\"hello, world\\n\");\t/* the first program */\n"
        "\treturn 0;\n"
        "}\n"
        "The quick brown fox jumps over the lazy dog. Again? Yes!\n"
        "\n"
        "main\tfile.txt\t/^int main/\n";
    e2e::TempDir dir;
    ASSERT_TRUE(e2e::write_file(dir.file("file.txt"), text));
    ASSERT_TRUE(e2e::write_file(dir.file("tags"), "main\tfile.txt\t/^int main/\n"));

    std::deque<std::string> recent;  // for the report
    // MONKEY_LOG=file keeps every write, one escaped line each, to replay.
    std::unique_ptr<FILE, int (*)(FILE *)> log(nullptr, fclose);
    if (const char *l = getenv("MONKEY_LOG")) log.reset(fopen(l, "w"));
    int starts = 0;
    long sent = 0;
    auto start = [&](e2e::Term &t) -> ::testing::AssertionResult {
        starts++;
        e2e::StartOptions o;
        o.cwd = dir.path;
        o.utf8 = getenv("MONKEY_UTF8") != nullptr;
        // MONKEY_CHARSET=utf8, cp437 or ascii: what the editor is told the terminal takes.
        if (const char *cs = getenv("MONKEY_CHARSET"))
            o.env = {std::string("DALMO_CHARSET=") + cs};
        // MONKEY_BUILD=bios or ansi picks the build.
        const char *b = getenv("MONKEY_BUILD");
        bool bios = b != nullptr ? strcmp(b, "bios") == 0 : GetParam().bios;
        std::string prog = bios ? e2e::dalmo_bios() : e2e::dalmo_ansi();
        ::testing::AssertionResult r = t.start({prog, "24", "80", "1", "file.txt"}, o);
        if (r) r = t.wait_text("Type ESCape for editor");
        return r;
    };
    auto history = [&] {
        std::string h = "seed " + std::to_string(seed) + ", " + std::to_string(sent) + " keys sent, " +
                        std::to_string(starts) + " starts; last writes:\n";
        for (const std::string &w : recent) h += "  " + e2e::escape(w) + "\n";
        return h;
    };
    auto clean_end = [&](e2e::Term &t, bool final_quit) {
        std::string err = t.stderr_text();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << history() << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << history() << err;
        // An end the keys happened to ask for can be overtaken by the next
        // random keys: once the editor has given the terminal back, Ctrl-C
        // or Ctrl-\ there is the terminal's interrupt, not a key.
        bool raced = !final_quit && (t.term_signal() == SIGINT || t.term_signal() == SIGQUIT);
        if (!raced) {
            EXPECT_EQ(t.exit_code(), 0) << t.status_text() << "\n" << history() << t.describe();
        }
    };

    // The check: back to normal mode, then the picture it waits with
    // against what Ctrl-L draws.  Quiet alone does not tell that the editor
    // waits (keys still queued draw nothing), so each picture is taken once
    // the editor sleeps in its wait for a key.  A screen size set by the
    // keys makes the editor draw past the terminal: that is put right first
    // and checked the next time.
    bool resized = false;
    long chunks = 0;
    auto truthful = [&](e2e::Term &t) {
        if (resized) {
            t.send("\x1b\x1b:set lines=24\r");
            t.settle(120);
            resized = false;
            return;
        }
        t.send("\x1b\x1b");
        if (!waiting_for_a_key(t))
            return;
        Picture was = picture(t);
        t.send("\x0c");
        if (!waiting_for_a_key(t))
            return;
        Picture redrawn = picture(t);
        std::string d = differences(was, redrawn);
        EXPECT_EQ(d, "") << "the screen waited on is not what a redraw shows\n" << history() << t.describe();
    };

    auto t = std::make_unique<e2e::Term>();
    ASSERT_TRUE(start(*t)) << history();
    while (sent < keys && !::testing::Test::HasFailure()) {
        if (++chunks % 150 == 0 && t->running()) {
            truthful(*t);
            if (log) fprintf(log.get(), "#truth\n");
            continue;
        }
        std::string chunk = random_chunk(rng);
        if (chunk.find("lines=") != std::string::npos) resized = true;
        recent.push_back(chunk);
        if (recent.size() > 60) recent.pop_front();
        t->send(chunk);
        sent += (long)chunk.size();
        if (log) fprintf(log.get(), "%s\n", e2e::escape(chunk).c_str());
        if (pace > 0)
            t->settle(pace);
        else
            t->pump(rng() % 4 == 0 ? 2 : 0);
        if (!t->running()) {
            // A random ZZ or :x is a fair way out; start again.
            ASSERT_TRUE(t->wait_exit());
            clean_end(*t, false);
            t = std::make_unique<e2e::Term>();
            if (log) fprintf(log.get(), "#restart\n");
            ASSERT_TRUE(start(*t)) << history();
        }
    }
    ASSERT_FALSE(::testing::Test::HasFailure());
    // Whatever state it is in, the editor still answers.
    ASSERT_TRUE(t->wait_quiet(200)) << history();
    t->send("\x1b\x1b");
    ASSERT_TRUE(t->settle(200)) << history();
    t->send(":q!\r");
    ASSERT_TRUE(t->wait_exit()) << history();
    clean_end(*t, true);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Monkey,
                         ::testing::Values(Run{1u, false}, Run{2u, false}, Run{3u, false}, Run{4u, true}));

}  // namespace
