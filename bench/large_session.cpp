// A session on a large file: open it, go to the end, a search that fails,
// a substitution on every line, a global delete of about one line in five,
// write and quit.  Reports the editor's CPU time and peak memory (from the
// child's rusage) and checks the written file.
//
//   large_session [-v] [--lines N] [--editor PATH] [--budget SECONDS]
//
// Exit status: 0 all well, 1 the session or the written file is wrong,
// 2 the file is right but the CPU time is over the budget.
#include "harness.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

// Cuts at each LF and drops one CR before it, so CR LF and plain LF files give the same list and
// line endings play no part in the comparison. A final newline adds no empty line, but a last line
// without one still counts: "a\r\nb" and "a\nb\n" both give "a", "b".
std::vector<std::string> split_lines(const std::string &bytes)
{
    std::vector<std::string> v;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t nl = bytes.find('\n', at);
        // With no LF left the rest is the last line; at then becomes size + 1, which ends the
        // loop.
        if (nl == std::string::npos)
            nl = bytes.size();
        std::string l = bytes.substr(at, nl - at);
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        v.push_back(l);
        at = nl + 1;
    }
    return v;
}

// Works on its own copy. The search goes on after the inserted text, so a replacement is never
// searched again. `from` must not be empty, since an empty match is found at every position and
// the loop would not end.
std::string replace_all(std::string s, const std::string &from, const std::string &to)
{
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

double seconds(const struct timeval &tv) { return (double)tv.tv_sec + (double)tv.tv_usec / 1e6; }

int usage_exit()
{
    fprintf(stderr, "usage: large_session [-v] [--lines N] [--editor PATH] [--budget SECONDS]\n");
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    bool verbose = false;
    long lines = 100000;
    // In seconds of user plus system CPU time, not wall time.
    double budget = 0.5;
    std::string editor = e2e::dalmo_ansi();
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-v")
            verbose = true;
        else if (a == "--lines" && i + 1 < argc)
            lines = atol(argv[++i]);
        else if (a == "--editor" && i + 1 < argc)
            editor = argv[++i];
        else if (a == "--budget" && i + 1 < argc)
            budget = atof(argv[++i]);
        else
            return usage_exit();
    }

    e2e::TempDir dir;
    if (dir.path.empty())
        return 1;
    std::string gen = std::string("python3 '") + BENCH_DIR + "/make-large-file.py' " + std::to_string(lines)
        + " > '" + dir.file("large.txt") + "'";
    if (system(gen.c_str()) != 0) {
        fprintf(stderr, "large_session: cannot generate the file (%s)\n", gen.c_str());
        return 1;
    }
    std::string original;
    if (!e2e::read_file(dir.file("large.txt"), &original))
        return 1;
    // The expected lines are worked out here without the editor. The editor substitutes first and
    // deletes after, while this loop looks for "radio" first; the result is the same because "the"
    // and "radio" share no letter, so the substitution can neither make nor break a "radio".
    std::vector<std::string> want;
    long radio = 0;
    for (const std::string &l : split_lines(original)) {
        if (l.find("radio") != std::string::npos) {
            radio++;
            continue;
        }
        want.push_back(replace_all(l, "the", "THE"));
    }

    // Sent in this order. A null `shows` means there is no text to wait for, and 200 ms of quiet
    // ends the step instead.
    struct Step {
        const char *keys;
        const char *shows;      // text the editor shows when it is done
    } steps[] = {
        {"G", nullptr},
        {"/no such words\r", "Pattern not found"},
        {":%s/the/THE/g\r", "substitutions"},
        {":g/radio/d\r", "fewer lines"},
        {":wq\r", nullptr},
    };

    e2e::Term t;
    e2e::StartOptions o;
    o.cwd = dir.path;
    auto wall = std::chrono::steady_clock::now();
    if (!t.start({editor, "24", "80", "0", "large.txt"}, o)) {
        fprintf(stderr, "large_session: cannot start %s\n", editor.c_str());
        return 1;
    }
    // Milliseconds for each single wait, not for the whole session.
    const int timeout = 120000;
    if (!t.wait_text("for editor help", timeout)) {
        fprintf(stderr, "large_session: no start screen\n%s\n", t.describe().c_str());
        return 1;
    }
    // Leaves the start screen; waiting for quiet keeps this redraw out of the first step's time.
    t.send("\x1b");
    if (!t.wait_quiet(200, timeout))
        return 1;
    for (const Step &s : steps) {
        auto t0 = std::chrono::steady_clock::now();
        t.send(s.keys);
        ::testing::AssertionResult ok = s.shows ? t.wait_text(s.shows, timeout) : t.wait_quiet(200, timeout);
        // A failed wait is let through for :wq, since that command ends the editor; wait_exit
        // below judges it.
        if (!ok && strcmp(s.keys, ":wq\r") != 0) {
            fprintf(stderr, "large_session: step %s failed\n%s\n", e2e::escape(s.keys).c_str(), t.describe().c_str());
            return 1;
        }
        if (verbose) {
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            printf("  %-18s %8.1f ms wall  %s\n", e2e::escape(s.keys).c_str(), ms, t.row(-1).c_str());
        }
    }
    // Comes before the usage and the file are read: the CPU total is final only once the child has
    // ended.
    if (!t.wait_exit(timeout) || t.exit_code() != 0) {
        fprintf(stderr, "large_session: the editor did not end cleanly (%s)\n", t.status_text().c_str());
        return 1;
    }
    double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();

    const struct rusage &ru = t.usage();
    double user = seconds(ru.ru_utime), sys = seconds(ru.ru_stime);
    printf("large_session: %ld lines (%ld with radio), %.3f s CPU (%.3f user + %.3f system), "
           "peak memory %ld KiB, %.2f s wall, %zu bytes of output\n",
           lines, radio, user + sys, user, sys, (long)ru.ru_maxrss, wall_s, t.output().size());

    std::string written;
    if (!e2e::read_file(dir.file("large.txt"), &written)) {
        fprintf(stderr, "large_session: the file is gone\n");
        return 1;
    }
    std::vector<std::string> got = split_lines(written);
    if (got != want) {
        size_t i = 0;
        while (i < got.size() && i < want.size() && got[i] == want[i])
            i++;
        fprintf(stderr, "large_session: the written file differs at line %zu (%zu lines, want %zu)\n", i + 1,
                got.size(), want.size());
        return 1;
    }
    // Checked last, so a wrong file gives 1 however slow the run was.
    if (user + sys > budget) {
        fprintf(stderr, "large_session: over the budget of %.2f s CPU\n", budget);
        return 2;
    }
    return 0;
}
