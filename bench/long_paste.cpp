// A paste into one line: "i" on a file holding "x", then N bytes of text
// without a newline, ESC, ":wq".  Each size runs in a
// session of its own; the editor's CPU time (the child's rusage) is
// reported, and the saved file must be the text, "x" and CR LF, byte for
// byte.  The cost of a key must not grow with the line, so the time per
// byte of the two sizes should be about the same.
//
//   long_paste [-v] [--sizes N,N...] [--budget SECONDS] [--timeout SECONDS] [--editor PATH]
//
// Exit status: 0 all well, 1 a session or a saved file is wrong (or timed
// out), 2 the files are right but the largest paste is over the budget.
#include "harness.h"

#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

double seconds(const struct timeval &tv) { return (double)tv.tv_sec + (double)tv.tv_usec / 1e6; }

// Letters, blanks and now and then a tab: the tabs' widths depend on the
// columns before them, which the editor has to get right as the line grows.
std::string paste_text(size_t n)
{
    std::string s;
    s.reserve(n);
    uint32_t r = 12345;
    while (s.size() < n) {
        r = r * 1103515245u + 12345u;
        unsigned k = (r >> 16) % 64;
        s += k == 0 ? '\t' : k < 10 ? ' ' : (char)('a' + k % 26);
    }
    return s;
}

struct Result {
    bool ok = false;
    std::string error;
    double user = 0, sys = 0, wall = 0;
    size_t out = 0;
};

Result run(const std::string &editor, size_t n, int timeout_ms, bool verbose)
{
    Result res;
    e2e::TempDir dir;
    if (dir.path.empty() || !e2e::write_file(dir.file("paste.txt"), "x\r\n")) {
        res.error = "cannot make the file";
        return res;
    }
    const std::string text = paste_text(n);
    e2e::Term t;
    e2e::StartOptions o;
    o.cwd = dir.path;
    if (!t.start({editor, "24", "80", "0", "paste.txt"}, o) || !t.wait_text("for editor help", 10000)) {
        res.error = "no start screen";
        return res;
    }
    t.send("\x1b");
    t.wait_quiet(200);
    auto wall = std::chrono::steady_clock::now();
    auto late = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count()
            > timeout_ms;
    };
    t.send("i");
    // Writes of 512 bytes: the harness gives a write up after 10 s without
    // progress, which an editor that scans the line per key takes for 4 KiB
    // once the line is long.
    for (size_t at = 0; at < n && t.running(); at += 512) {
        t.send(text.substr(at, 512));
        if (late()) {
            kill(t.pid(), SIGKILL);
            t.wait_exit(5000);
            res.error = "over the time limit, " + std::to_string(at) + " bytes sent";
            return res;
        }
        if (verbose && at % (256 * 1024) == 0 && at > 0)
            printf("    %zu bytes sent\n", at);
    }
    t.send("\x1b:wq\r");
    int left = timeout_ms - (int)std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count();
    if (!t.wait_exit(left > 1000 ? left : 1000)) {
        kill(t.pid(), SIGKILL);
        t.wait_exit(5000);
        res.error = "did not end within the time limit";
        return res;
    }
    res.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    const struct rusage &ru = t.usage();
    res.user = seconds(ru.ru_utime);
    res.sys = seconds(ru.ru_stime);
    res.out = t.output().size();
    if (t.exit_code() != 0) {
        res.error = "ended with " + t.status_text();
        return res;
    }
    std::string saved;
    if (!e2e::read_file(dir.file("paste.txt"), &saved)) {
        res.error = "the file is gone";
        return res;
    }
    std::string want = text + "x\r\n";
    if (saved != want) {
        size_t i = 0;
        while (i < saved.size() && i < want.size() && saved[i] == want[i])
            i++;
        res.error = "the saved file differs at byte " + std::to_string(i) + " (" + std::to_string(saved.size())
            + " bytes, want " + std::to_string(want.size()) + ")";
        return res;
    }
    res.ok = true;
    return res;
}

int usage_exit()
{
    fprintf(stderr, "usage: long_paste [-v] [--sizes N,N...] [--budget SECONDS] [--timeout SECONDS] [--editor PATH]\n");
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    bool verbose = false;
    std::vector<size_t> sizes = {100000, 1000000};
    double budget = 8.0, timeout = 600;
    std::string editor = e2e::dalmo_ansi();
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-v") {
            verbose = true;
        } else if (a == "--sizes" && i + 1 < argc) {
            sizes.clear();
            for (const char *p = argv[++i]; *p != '\0';) {
                char *end;
                unsigned long v = strtoul(p, &end, 10);
                if (end == p || v == 0)
                    return usage_exit();
                sizes.push_back(v);
                p = *end == ',' ? end + 1 : end;
            }
        } else if (a == "--budget" && i + 1 < argc) {
            budget = atof(argv[++i]);
        } else if (a == "--timeout" && i + 1 < argc) {
            timeout = atof(argv[++i]);
        } else if (a == "--editor" && i + 1 < argc) {
            editor = argv[++i];
        } else {
            return usage_exit();
        }
    }
    if (sizes.empty())
        return usage_exit();

    int status = 0;
    double last = 0;
    for (size_t n : sizes) {
        Result r = run(editor, n, (int)(timeout * 1000), verbose);
        if (!r.ok) {
            fprintf(stderr, "long_paste: %zu bytes: %s (%.3f s CPU)\n", n, r.error.c_str(), r.user + r.sys);
            status = 1;
            continue;
        }
        last = r.user + r.sys;
        printf("long_paste: %8zu bytes in one line, %.3f s CPU (%.3f user + %.3f system), %.2f us a byte, "
               "%.2f s wall, %zu bytes of output\n",
               n, last, r.user, r.sys, last * 1e6 / (double)n, r.wall, r.out);
    }
    if (status == 0 && last > budget) {
        fprintf(stderr, "long_paste: the largest paste is over the budget of %.2f s CPU\n", budget);
        return 2;
    }
    return status;
}
