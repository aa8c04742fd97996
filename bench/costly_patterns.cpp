// Patterns that cost a backtracking matcher exponential time or deep
// recursion, each in its own editor session on a file made here: the CPU
// time of the one command (from /proc/PID/schedstat around it) and of the
// whole session, and a check that the answer is the whole, right one.
//
//   costly_patterns [-v] [--editor PATH]
//
// Exit status: 0 every answer right, 1 a session or an answer is wrong.
#include "harness.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include <string>
#include <vector>

namespace {

using e2e::repeat;

double seconds(const struct timeval &tv) { return (double)tv.tv_sec + (double)tv.tv_usec / 1e6; }

// CPU time the process has run so far, in seconds; -1 if unknown.
double cpu_so_far(pid_t pid)
{
    std::string s;
    if (!e2e::read_file("/proc/" + std::to_string(pid) + "/schedstat", &s))
        return -1;
    return strtod(s.c_str(), nullptr) / 1e9;
}

struct Case {
    const char *name;
    std::string file;
    std::string setup;          // keys before the measured command
    std::string command;        // the measured command
    std::string shows;          // what the message row reads once it is done
    int row = -1, col = -1;     // where the cursor must be (-1: not checked)
    std::string want;           // the file after :wq ("": not written)
};

std::string lines(int n, const std::string &line)
{
    return repeat(line + "\n", n);
}

std::vector<Case> cases()
{
    std::vector<Case> v;
    const std::string abc = repeat("abc", 14);
    v.push_back({"substitute (a|b|c)*z, 20,000 lines", lines(20000, abc + " z"), "",
                 ":%s/(a|b|c)*z/Z/\r", "20000 substitutions", -1, -1, repeat(abc + " Z\r\n", 20000)});
    // Each line lacks the literal every match holds: it is passed over.
    v.push_back({"search (a|aa)*b, 10,000 lines of 60 a", lines(10000, std::string(60, 'a')), "",
                 "/(a|aa)*b\r", "Pattern not found", 0, 0, ""});
    // The same where the required literal is there: the lines are matched.
    v.push_back({"global (a|aa)*b, 10,000 lines of 60 a, c, b", lines(10000, std::string(60, 'a') + "cb"),
                 ":set report=1\r", ":g/(a|aa)*b/d\r", "10000 fewer lines", -1, -1, "\r\n"});
    v.push_back({"search (x+x+)+y, one line of 5,000 x", "\n", "i" + std::string(5000, 'x') + "\x1b" "0",
                 "/(x+x+)+y\r", "Pattern not found", 0, 0, ""});
    std::string twelve = repeat(std::string(250, 'a') + "\n", 11) + std::string(250, 'a') + " c\n";
    v.push_back({"search (a| )*c, one line of 3,013 characters", twelve, repeat("J", 11) + "0",
                 "/(a| )*c\r", "/(a| )*c", 0, 1, ""});
    return v;
}

int usage_exit()
{
    fprintf(stderr, "usage: costly_patterns [-v] [--editor PATH]\n");
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    bool verbose = false;
    std::string editor = e2e::dalmo_ansi();
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-v")
            verbose = true;
        else if (a == "--editor" && i + 1 < argc)
            editor = argv[++i];
        else
            return usage_exit();
    }

    const int timeout = 120000;
    int bad = 0;
    for (const Case &c : cases()) {
        e2e::TempDir dir;
        if (dir.path.empty() || !e2e::write_file(dir.file("m.txt"), c.file))
            return 1;
        e2e::Term t;
        e2e::StartOptions o;
        o.cwd = dir.path;
        if (!t.start({editor, "24", "80", "0", "m.txt"}, o) || !t.wait_text("for editor help", timeout)) {
            fprintf(stderr, "costly_patterns: %s: no start screen\n%s\n", c.name, t.describe().c_str());
            return 1;
        }
        t.send("\x1b");
        if (!t.wait_quiet(200, timeout))
            return 1;
        if (!c.setup.empty()) {
            // Ctrl-L redraws once every key before it is done: then the
            // editor is idle, and the measure starts clean.
            size_t mark = t.output().size();
            t.send(c.setup + "\x0c");
            auto redrawn = [&] { return t.output_since(mark).find("\x1b[2J") != std::string::npos; };
            if (!t.wait_until(redrawn, "the redraw", timeout) || !t.wait_quiet(200, timeout))
                return 1;
        }
        double before = cpu_so_far(t.pid());
        t.send(c.command);
        bool ok = (bool)t.wait_row(-1, c.shows, timeout) && (bool)t.wait_quiet(100, timeout);
        double step = cpu_so_far(t.pid()) - before;
        if (ok && c.row >= 0)
            ok = t.cursor_row() == c.row && t.cursor_col() == c.col;
        if (!ok) {
            fprintf(stderr, "costly_patterns: %s: wrong answer\n%s\n", c.name, t.describe().c_str());
            bad++;
        }
        std::string answer = t.row(-1);
        t.send(c.want.empty() ? ":q!\r" : ":wq\r");
        if (!t.wait_exit(timeout) || t.exit_code() != 0) {
            fprintf(stderr, "costly_patterns: %s: the editor did not end cleanly (%s)\n", c.name,
                    t.status_text().c_str());
            return 1;
        }
        if (!c.want.empty()) {
            std::string got;
            if (!e2e::read_file(dir.file("m.txt"), &got) || got != c.want) {
                fprintf(stderr, "costly_patterns: %s: the written file is wrong\n", c.name);
                bad++;
            }
        }
        const struct rusage &ru = t.usage();
        printf("%-48s %8.3f s CPU for the command, %.3f s for the session%s\n", c.name, step,
               seconds(ru.ru_utime) + seconds(ru.ru_stime), ok ? "" : "  WRONG");
        if (verbose)
            printf("    %s -> %s, cursor %d %d\n", e2e::escape(c.command).c_str(), answer.c_str(), c.row, c.col);
    }
    return bad ? 1 : 0;
}
