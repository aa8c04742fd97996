// The reply session: a caller reads down a quoted message, pages, trims it,
// adds two lines and saves.  Reports what it cost on the wire (the bytes
// dalmo-ansi wrote) and in CPU, and checks the saved text.
//
//   reply_session [-v|-vv] [--pace MS] [--budget BYTES] [--editor PATH]
//   reply_session --md5 FILE
//
// Exit status: 0 all well, 1 the session or the saved file is wrong,
// 2 the file is right but the bytes are over the budget.
#include "benchlib.h"

#include <chrono>

namespace {

const char *const kExpectMd5 = "2acff5bd9d9e46e491b0fa5264b54fb5";
const int kExpectLines = 198;

}  // namespace

using namespace bench;

static int usage_exit() {
    fprintf(stderr, "usage: reply_session [-v|-vv] [--pace MS] [--budget BYTES] [--editor PATH]\n");
    return 1;
}

int main(int argc, char **argv) {
    bool verbose = false, dump = false;  // -vv: every answer's bytes too
    int pace = 30;         // ms of quiet after each write: the caller reads the answer
    long budget = 8000;
    std::string editor = e2e::dalmo_ansi();
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-v")
            verbose = true;
        else if (a == "-vv")
            verbose = dump = true;
        else if (a == "--pace" && i + 1 < argc)
            pace = atoi(argv[++i]);
        else if (a == "--budget" && i + 1 < argc)
            budget = atol(argv[++i]);
        else if (a == "--editor" && i + 1 < argc)
            editor = argv[++i];
        else if (a == "--md5" && i + 1 < argc) {  // the bundled sum, to compare with md5sum
            std::string b;
            if (!e2e::read_file(argv[++i], &b)) return 1;
            printf("%s\n", md5(b).c_str());
            return 0;
        }
        else
            return usage_exit();
    }

    const std::string data = BENCH_DIR;
    std::vector<Write> session;
    std::string message;
    if (!load_keys(data + "/reply-session.keys", &session) ||
        !e2e::read_file(data + "/reply-message.txt", &message)) {
        fprintf(stderr, "reply_session: cannot read the session files in %s\n", data.c_str());
        return 1;
    }

    e2e::TempDir dir;
    if (dir.path.empty() || !e2e::write_file(dir.file("reply-message.txt"), message)) {
        fprintf(stderr, "reply_session: cannot set up a temporary directory\n");
        return 1;
    }
    Editor ed{"dalmo-ansi", {editor, "24", "80", "0", "reply-message.txt"}, {}, "Type ESCape for editor"};
    auto wall = std::chrono::steady_clock::now();
    Session s;
    run_session(s, ed, dir.path, "reply-message.txt", session, pace, verbose, dump, getenv("REPLY_SCREENS"));
    double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    if (!s.ok) {
        fprintf(stderr, "reply_session: the editor %s\n", s.error.c_str());
        return 1;
    }
    e2e::Term &t = s.t;
    const struct rusage &u = t.usage();
    double user = u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6;
    double sys = u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
    printf("reply session: %d writes; the editor wrote %zu bytes (%zu before the first key), goal <= %ld\n",
           s.writes, s.bytes, s.start_bytes, budget);
    printf("floor: any refresh that shows each answer sends at least %ld bytes\n", s.floor);
    printf("cpu %.3f s (user %.3f, sys %.3f), max rss %ld KiB, wall %.2f s, %s\n", user + sys, user, sys,
           u.ru_maxrss, wall_s, t.status_text().c_str());

    int status = 0;
    if (t.exit_code() != 0) {
        printf("FAIL: the editor ended with %s\n", t.status_text().c_str());
        status = 1;
    }
    std::string text = unix_text(s.saved);
    int lines = 0;
    for (char c : text) lines += c == '\n';
    std::string sum = md5(text);
    bool file_ok = lines == kExpectLines && sum == kExpectMd5;
    printf("saved file: %d lines, md5 %s: %s\n", lines, sum.c_str(),
           file_ok ? "as expected" : "WRONG (expected 198 lines, 2acff5bd9d9e46e491b0fa5264b54fb5)");
    if (!file_ok) status = 1;
    if (status == 0 && (long)s.bytes > budget) {
        printf("over budget by %ld bytes\n", (long)s.bytes - budget);
        status = 2;
    }
    if (t.stderr_text().find("Sanitizer") != std::string::npos) {
        printf("FAIL: sanitizer report:\n%s", t.stderr_text().c_str());
        status = 1;
    }
    return status;
}
