// Pastes, as a caller's terminal sends them.  Two kinds, each size in a
// session of its own, "i", the text, ESC, ":wq":
//   line   - letters, blanks and tabs without a newline, into one line
//            (dalmo-ansi only): the cost of a key must not grow with the line;
//   prose  - words in lines of up to 72 characters with CR line breaks (the
//            Enter key) and blank lines between paragraphs, on dalmo-ansi
//            and, in the same run, on nvi (TERM=ansi).
// The editor's CPU time (the child's rusage) is reported, and every saved
// file must be the text it was sent, byte for byte (nvi's with LF ends).
//
//   long_paste [-v] [--kinds line,prose] [--sizes N,N...] [--no-nvi]
//              [--timeout SECONDS] [--editor PATH]
//
// Goals (prose): the 1 MB paste at most half of nvi's CPU, the 100 KB one
// no more than nvi's; the 1 MB line under 8 s.  nvi is installed with
// apt-get when missing.
//
// Exit status: 0 all well, 1 a session or a saved file is wrong (or timed
// out), 2 the files are right but a goal is missed.
#include "harness.h"

#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

double seconds(const struct timeval &tv) { return (double)tv.tv_sec + (double)tv.tv_usec / 1e6; }

uint32_t rnd(uint32_t *r)
{
    *r = *r * 1103515245u + 12345u;
    return *r >> 16;
}

// Letters, blanks and now and then a tab: the tabs' widths depend on the
// columns before them, which the editor has to get right as the line grows.
std::string line_text(size_t n)
{
    std::string s;
    s.reserve(n);
    uint32_t r = 12345;
    while (s.size() < n) {
        unsigned k = rnd(&r) % 64;
        s += k == 0 ? '\t' : k < 10 ? ' ' : (char)('a' + k % 26);
    }
    return s;
}

// Paragraphs of three to nine lines, each line words up to 72 columns,
// each ended by CR; a blank line (a second CR) between paragraphs.  The
// text ends with a line break, so the file's "x" stays on a line of its own.
std::string prose_text(size_t n)
{
    static const char *const words[] = {
        "the", "of", "and", "to", "a", "in", "message", "sysop", "reply", "network", "echo", "board",
        "caller", "modem", "night", "files", "upload", "download", "thanks", "for", "your", "note",
        "about", "yesterday", "meeting", "we", "will", "see", "what", "happens", "next", "week",
        "door", "games", "are", "running", "again", "after", "crash", "Regards,", "Hello", "all.",
    };
    const size_t nwords = sizeof words / sizeof words[0];
    std::string s;
    s.reserve(n + 100);
    uint32_t r = 4242;
    int lines_left = 3 + (int)(rnd(&r) % 7);
    std::string line;
    while (s.size() < n) {
        const char *w = words[rnd(&r) % nwords];
        if (!line.empty() && line.size() + 1 + strlen(w) > 72) {
            s += line;
            s += '\r';
            line.clear();
            if (--lines_left == 0) {
                s += '\r';
                lines_left = 3 + (int)(rnd(&r) % 7);
            }
            continue;
        }
        if (!line.empty())
            line += ' ';
        line += w;
    }
    if (!line.empty())
        s += line + '\r';
    return s;
}

struct Result {
    bool ok = false;
    std::string error;
    double user = 0, sys = 0, wall = 0;
    size_t out = 0;
    double cpu() const { return user + sys; }
};

bool have(const char *prog)
{
    std::string cmd = std::string("command -v ") + prog + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

bool install_nvi()
{
    if (have("nvi"))
        return true;
    fprintf(stderr, "long_paste: installing nvi with apt-get\n");
    std::string sudo = geteuid() == 0 ? "" : "sudo ";
    std::string cmd = "DEBIAN_FRONTEND=noninteractive " + sudo + "apt-get install -y -qq nvi >/dev/null 2>&1 || (" +
                      sudo + "apt-get update -qq && DEBIAN_FRONTEND=noninteractive " + sudo +
                      "apt-get install -y -qq nvi >/dev/null)";
    return system(cmd.c_str()) == 0 && have("nvi");
}

// The file the editor should have saved: the pasted lines before "x".
std::string expected(const std::string &text, bool crlf)
{
    std::string want;
    want.reserve(text.size() * 2);
    for (char c : text) {
        if (c == '\r')
            want += crlf ? "\r\n" : "\n";
        else
            want += c;
    }
    return want + (crlf ? "x\r\n" : "x\n");
}

Result run(const std::vector<std::string> &argv, bool ours, const std::string &text, int timeout_ms, bool verbose)
{
    Result res;
    e2e::TempDir dir;
    if (dir.path.empty() || !e2e::write_file(dir.file("paste.txt"), ours ? "x\r\n" : "x\n")) {
        res.error = "cannot make the file";
        return res;
    }
    e2e::Term t;
    e2e::StartOptions o;
    o.cwd = dir.path;
    std::vector<std::string> args = argv;
    args.push_back("paste.txt");
    bool up = t.start(args, o) && (ours ? t.wait_text("for editor help", 10000) : t.wait_text("paste.txt", 10000));
    if (!up) {
        res.error = "no start screen";
        return res;
    }
    if (ours)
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
    size_t n = text.size();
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
    t.send("\x1b");
    // nvi takes what is typed ahead of the end of a paste as it comes: the
    // command after the ESC waits until the insert has ended.
    if (!ours)
        t.wait_quiet(300);
    t.send(":wq\r");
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
    std::string want = expected(text, ours);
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

void report(const char *who, const char *kind, size_t n, const Result &r)
{
    printf("  %-10s %-5s %8zu bytes: %7.3f s CPU (%.3f user + %.3f system), %.2f us a byte, %.2f s wall, "
           "%zu bytes of output\n",
           who, kind, n, r.cpu(), r.user, r.sys, r.cpu() * 1e6 / (double)n, r.wall, r.out);
}

int usage_exit()
{
    fprintf(stderr, "usage: long_paste [-v] [--kinds line,prose] [--sizes N,N...] [--no-nvi] [--timeout SECONDS] "
                    "[--editor PATH]\n");
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    bool verbose = false, nvi = true, do_line = true, do_prose = true;
    std::vector<size_t> sizes = {100000, 1000000};
    double timeout = 600;
    const double line_budget = 8.0;
    std::string editor = e2e::dalmo_ansi();
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-v") {
            verbose = true;
        } else if (a == "--no-nvi") {
            nvi = false;
        } else if (a == "--kinds" && i + 1 < argc) {
            std::string k = argv[++i];
            do_line = k.find("line") != std::string::npos;
            do_prose = k.find("prose") != std::string::npos;
            if (!do_line && !do_prose)
                return usage_exit();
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
    if (do_prose && nvi && !install_nvi()) {
        fprintf(stderr, "long_paste: nvi is not installed and apt-get could not install it\n");
        return 1;
    }

    int status = 0;
    int tmo = (int)(timeout * 1000);
    if (do_line) {
        printf("a paste into one line (24x80):\n");
        double last = 0;
        for (size_t n : sizes) {
            Result r = run({editor, "24", "80", "0"}, true, line_text(n), tmo, verbose);
            if (!r.ok) {
                fprintf(stderr, "long_paste: line, %zu bytes: %s (%.3f s CPU)\n", n, r.error.c_str(), r.cpu());
                status = 1;
                continue;
            }
            last = r.cpu();
            report("dalmo-ansi", "line", n, r);
        }
        printf("  goal: the largest under %.2f s CPU\n", line_budget);
        if (status == 0 && last > line_budget)
            status = 2;
    }
    if (do_prose) {
        printf("a paste of prose with CR line breaks (24x80), beside nvi with TERM=ansi:\n");
        for (size_t n : sizes) {
            std::string text = prose_text(n);
            Result ours = run({editor, "24", "80", "0"}, true, text, tmo, verbose);
            if (!ours.ok) {
                fprintf(stderr, "long_paste: prose, %zu bytes: %s (%.3f s CPU)\n", n, ours.error.c_str(),
                        ours.cpu());
                status = 1;
            } else {
                report("dalmo-ansi", "prose", n, ours);
            }
            if (!nvi)
                continue;
            Result theirs = run({"nvi"}, false, text, tmo, verbose);
            if (!theirs.ok) {
                fprintf(stderr, "long_paste: nvi, prose, %zu bytes: %s\n", n, theirs.error.c_str());
                status = 1;
                continue;
            }
            report("nvi", "prose", n, theirs);
            if (!ours.ok)
                continue;
            // At most half of nvi's at a megabyte and more, no more than
            // nvi's below.
            double goal = n >= 1000000 ? 0.5 : 1.0;
            double ratio = ours.cpu() / (theirs.cpu() > 0 ? theirs.cpu() : 1e-9);
            printf("  %-10s %-5s %8zu bytes: %.2f of nvi's CPU (goal: at most %.2f)\n", "ratio", "prose", n, ratio,
                   goal);
            if (ratio > goal && status == 0)
                status = 2;
        }
    }
    return status;
}
