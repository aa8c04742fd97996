// Searches over a buffer at the restricted bound: about 4 MiB of
// 70-character lines that hold only the letters a to w and blanks, so that
// none of the patterns below is found and each looks at the whole buffer.
// One restricted session runs a plain word, the patterns that cost a
// matcher the most per character, ordinary patterns (a class, an anchor,
// an alternation, a.*q) and a global and a substitute with ordinary
// patterns; each is timed (CPU from /proc/PID/schedstat around it, the
// median of three runs) and set beside the plain word.
//
//   buffer_search [-v] [--editor PATH] [--mib N] [--goal RATIO]
//
// Exit status: 0 every answer right and every costly pattern within RATIO
// (10 by default) times the plain word; 1 a session or an answer is wrong;
// 2 the answers are right but a costly pattern is over the goal.
#include "harness.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using e2e::repeat;

double cpu_so_far(pid_t pid)
{
    std::string s;
    if (!e2e::read_file("/proc/" + std::to_string(pid) + "/schedstat", &s))
        return -1;
    return strtod(s.c_str(), nullptr) / 1e9;
}

// Lines of words without q, x, y, z or digits, 70 characters each.
std::string make_buffer(long bytes)
{
    static const char *const words[] = {
        "the", "modem", "line", "was", "slow", "that", "night", "and", "each", "bit", "we", "sent",
        "cost", "time", "host", "caller", "message", "board", "answer", "node", "door", "file",
        "area", "echo", "net", "weather", "radio", "packet", "upload", "download", "ratio", "thanks",
        "again", "for", "the", "help", "it", "is", "late", "on", "call", "mail",
    };
    const int nwords = sizeof words / sizeof words[0];
    unsigned seed = 20240614u;
    std::string text;
    while ((long)text.size() < bytes) {
        std::string line;
        while (line.size() < 70) {
            seed = seed * 1103515245u + 12345u;
            line += words[(seed >> 16) % nwords];
            line += ' ';
        }
        line.resize(70);
        if (line.back() == ' ')
            line.back() = 'e';
        text += line + "\n";
    }
    return text;
}

struct Case {
    const char *kind;           // "plain", "costly", "ordinary"
    std::string name;
    std::string command;        // typed once
    std::string again;          // typed for the later runs
    std::string shows;          // what the command ends with
};

std::vector<Case> cases()
{
    std::string alts;
    for (char c = 'a'; c <= 'w'; c++)
        alts += std::string(1, c) + "|";
    std::vector<Case> v = {
        {"plain", "a plain word", "/zebra\r", "n", "Pattern not found"},
        {"costly", ".* 36 times, then [x-z]", "/" + repeat(".*", 36) + "[x-z]\r", "n", "Pattern not found"},
        {"costly", "(a|b|...|w| )+(a|b|c)q", "/(" + alts + " )+(a|b|c)q\r", "n", "Pattern not found"},
        {"ordinary", "a class: [aeiou]n[qxz]", "/[aeiou]n[qxz]\r", "n", "Pattern not found"},
        {"ordinary", "an anchor: ^[a-w ]*q", "/^[a-w ]*q\r", "n", "Pattern not found"},
        {"ordinary", "an alternation: (modem|radio|night) q", "/(modem|radio|night) q\r", "n",
         "Pattern not found"},
        {"ordinary", "a.*q", "/a.*q\r", "n", "Pattern not found"},
        {"ordinary", ":g/(modem|radio|night) q/d", ":g/(modem|radio|night) q/d\r", "", "No match"},
        {"ordinary", ":%s/a.*q/X/", ":%s/a.*q/X/\r", "", "No match"},
    };
    for (Case &c : v)
        if (c.again.empty())
            c.again = c.command;
    return v;
}

int usage_exit()
{
    fprintf(stderr, "usage: buffer_search [-v] [--editor PATH] [--mib N] [--goal RATIO]\n");
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    bool verbose = false;
    std::string editor = e2e::dalmo_ansi();
    double mib = 4, goal = 10;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-v")
            verbose = true;
        else if (a == "--editor" && i + 1 < argc)
            editor = argv[++i];
        else if (a == "--mib" && i + 1 < argc)
            mib = atof(argv[++i]);
        else if (a == "--goal" && i + 1 < argc)
            goal = atof(argv[++i]);
        else
            return usage_exit();
    }

    const int timeout = 300000;
    std::string text = make_buffer((long)(mib * 1024 * 1024) - 1024);
    if (text.find_first_of("qxyz") != std::string::npos) {
        fprintf(stderr, "buffer_search: the buffer holds a letter it must not\n");
        return 1;
    }
    e2e::TempDir dir;
    if (dir.path.empty() || !e2e::write_file(dir.file("m.txt"), text))
        return 1;
    e2e::Term t;
    e2e::StartOptions o;
    o.cwd = dir.path;
    if (!t.start({editor, "24", "80", "1", "m.txt"}, o) || !t.wait_text("for editor help", timeout)) {
        fprintf(stderr, "buffer_search: no start screen\n%s\n", t.describe().c_str());
        return 1;
    }
    t.send("\x1b");
    if (!t.wait_row(0, text.substr(0, 70), timeout) || !t.wait_quiet(300, timeout)) {
        fprintf(stderr, "buffer_search: the file is not shown\n%s\n", t.describe().c_str());
        return 1;
    }
    printf("buffer: %zu bytes, %zu lines, restricted session\n", text.size(),
           (size_t)std::count(text.begin(), text.end(), '\n'));

    int bad = 0, over = 0;
    double plain = -1;
    for (const Case &c : cases()) {
        std::vector<double> runs;
        for (int run = 0; run < 3; run++) {
            size_t mark = t.output().size();
            double before = cpu_so_far(t.pid());
            t.send(run == 0 ? c.command : c.again);
            auto done = [&] { return t.output_since(mark).find(c.shows) != std::string::npos; };
            bool ok = (bool)t.wait_until(done, c.shows, timeout) && (bool)t.wait_quiet(100, timeout);
            runs.push_back(cpu_so_far(t.pid()) - before);
            if (!ok || t.row(-1) != c.shows || t.cursor_row() != 0) {
                fprintf(stderr, "buffer_search: %s: wrong answer\n%s\n", c.name.c_str(), t.describe().c_str());
                bad++;
                break;
            }
        }
        std::sort(runs.begin(), runs.end());
        double cpu = runs[runs.size() / 2];
        if (plain < 0)
            plain = cpu;
        double ratio = plain > 0 ? cpu / plain : 0;
        bool late = strcmp(c.kind, "costly") == 0 && ratio > goal;
        over += late;
        printf("%-8s %-42s %8.4f s CPU  %6.1f x the plain word%s\n", c.kind, c.name.c_str(), cpu, ratio,
               late ? "  OVER THE GOAL" : "");
        if (verbose)
            printf("         %s, runs %.4f %.4f %.4f\n", e2e::escape(c.command).c_str(), runs[0],
                   runs.size() > 1 ? runs[1] : 0.0, runs.size() > 2 ? runs[2] : 0.0);
    }
    t.send(":q!\r");
    if (!t.wait_exit(timeout) || t.exit_code() != 0) {
        fprintf(stderr, "buffer_search: the editor did not end cleanly (%s)\n", t.status_text().c_str());
        return 1;
    }
    return bad ? 1 : over ? 2 : 0;
}
