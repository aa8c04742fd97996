// The reply session: a caller reads down a quoted message, pages, trims it,
// adds two lines and saves.  Reports what it cost on the wire (the bytes
// dalmo-ansi wrote) and in CPU, and checks the saved text.
//
//   reply_session [-v|-vv] [--pace MS] [--budget BYTES] [--editor PATH]
//   reply_session --md5 FILE
//
// Exit status: 0 all well, 1 the session or the saved file is wrong,
// 2 the file is right but the bytes are over the budget.
#include "harness.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const char *const kExpectMd5 = "2acff5bd9d9e46e491b0fa5264b54fb5";
const int kExpectLines = 198;

// ---- MD5 (RFC 1321) ----

struct Md5 {
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    unsigned char buf[64];
    uint64_t len = 0;

    static uint32_t rol(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

    void block(const unsigned char *p) {
        static const uint32_t K[64] = {
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
            0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
            0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
            0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
            0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
            0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
            0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
        static const int R[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                  5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                  4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                  6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
        uint32_t m[16];
        for (int i = 0; i < 16; i++)
            m[i] = (uint32_t)p[i * 4] | (uint32_t)p[i * 4 + 1] << 8 | (uint32_t)p[i * 4 + 2] << 16 |
                   (uint32_t)p[i * 4 + 3] << 24;
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (int i = 0; i < 64; i++) {
            uint32_t f;
            int g;
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            uint32_t t = d;
            d = c;
            c = b;
            b = b + rol(a + f + K[i] + m[g], R[i]);
            a = t;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d;
    }

    void add(const unsigned char *p, size_t n) {
        while (n--) {
            buf[len++ % 64] = *p++;
            if (len % 64 == 0) block(buf);
        }
    }

    std::string hex() {
        uint64_t bits = len * 8;
        unsigned char pad = 0x80;
        add(&pad, 1);
        pad = 0;
        while (len % 64 != 56) add(&pad, 1);
        unsigned char l[8];
        for (int i = 0; i < 8; i++) l[i] = (unsigned char)(bits >> (8 * i));
        add(l, 8);
        std::string s;
        char two[3];
        for (uint32_t w : h) {
            for (int i = 0; i < 4; i++) {
                snprintf(two, sizeof two, "%02x", (unsigned)(w >> (8 * i)) & 0xff);
                s += two;
            }
        }
        return s;
    }
};

std::string md5(const std::string &s) {
    Md5 m;
    m.add(reinterpret_cast<const unsigned char *>(s.data()), s.size());
    return m.hex();
}

// ---- the session ----

struct Write {
    std::string keys;  // one write
    double sleep = 0;  // or a pause, in seconds
    std::string shown; // as written in the file
};

bool load_keys(const std::string &path, std::vector<Write> *out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string l;
    while (std::getline(in, l)) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        Write w;
        if (l.compare(0, 7, "#sleep ") == 0) {
            w.sleep = atof(l.c_str() + 7);
            w.shown = l;
            out->push_back(w);
            continue;
        }
        if (l.empty() || l[0] == '#') continue;
        std::string err;
        w.keys = e2e::unescape(l, &err);
        if (!err.empty()) {
            fprintf(stderr, "%s: %s in %s\n", path.c_str(), err.c_str(), l.c_str());
            return false;
        }
        w.shown = l;
        out->push_back(w);
    }
    return true;
}

// A floor for any refresh that shows every answer: each cell that turns
// into a visible character it did not show costs at least one byte, even
// when the old screen may first be shifted by whole rows (insert and
// delete line) in the most favourable way.  Blanking, addressing and the
// shift itself are counted as free, so the true floor is higher.
using Screen = std::vector<std::string>;

Screen snapshot(const e2e::Term &t) {
    Screen s = t.rows();
    for (std::string &r : s) r.resize((size_t)t.screen_cols(), ' ');
    return s;
}

long must_send(const Screen &was, const Screen &now) {
    const int rows = (int)now.size();
    if (rows == 0) return 0;
    const int text = rows - 1;  // the last row is the status line, never shifted
    long best = -1;
    for (int k = -(text - 1); k <= text - 1; k++) {
        long n = 0;
        for (int r = 0; r < rows; r++) {
            int from = r < text ? r - k : r;
            const std::string *old = (from >= 0 && from < text) || r == text ? &was[(size_t)from] : nullptr;
            for (size_t c = 0; c < now[(size_t)r].size(); c++) {
                char ch = now[(size_t)r][c];
                if (ch != ' ' && (!old || c >= old->size() || (*old)[c] != ch)) n++;
            }
        }
        if (best < 0 || n < best) best = n;
    }
    return best;
}

int usage_exit() {
    fprintf(stderr, "usage: reply_session [-v|-vv] [--pace MS] [--budget BYTES] [--editor PATH]\n");
    return 1;
}

}  // namespace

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
    e2e::Term t;
    e2e::StartOptions o;
    o.rows = 24;
    o.cols = 80;
    o.cwd = dir.path;
    auto wall = std::chrono::steady_clock::now();
    ::testing::AssertionResult r = t.start({editor, "24", "80", "0", "reply-message.txt"}, o);
    if (r) r = t.wait_text("Type ESCape for editor");
    if (!r) {
        fprintf(stderr, "reply_session: the editor did not start: %s\n", r.message());
        return 1;
    }
    const size_t start_bytes = t.output().size();
    Screen seen = snapshot(t);
    long floor = must_send(Screen((size_t)t.screen_rows(), std::string((size_t)t.screen_cols(), ' ')), seen);
    if (verbose) printf("%6zu  start-up, up to the novice prompt\n", start_bytes);

    int writes = 0;
    for (const Write &w : session) {
        if (w.sleep > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds((long)(w.sleep * 1000)));
            t.pump(0);
            continue;
        }
        if (!t.running()) {
            fprintf(stderr, "reply_session: the editor ended early (%s) before %s\n", t.status_text().c_str(),
                    w.shown.c_str());
            break;
        }
        size_t before = t.output().size();
        t.type(w.keys, pace);
        writes++;
        Screen now = snapshot(t);
        long need = must_send(seen, now);
        floor += need;
        seen = now;
        if (getenv("REPLY_SCREENS")) {  // for studying the refresh: every answer as text
            FILE *f = fopen(getenv("REPLY_SCREENS"), "a");
            if (f) {
                fprintf(f, "=== %s\n", w.shown.c_str());
                for (const std::string &r : now) fprintf(f, "%s\n", r.c_str());
                fclose(f);
            }
        }
        if (verbose) printf("%6zu  %s  (at least %ld)\n", t.output().size() - before, w.shown.c_str(), need);
        if (dump) printf("        %s\n", e2e::escape(t.output_since(before)).c_str());
    }
    r = t.wait_exit();
    double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    if (!r) {
        fprintf(stderr, "reply_session: the editor did not exit after the session\n%s\n", r.message());
        return 1;
    }

    const struct rusage &u = t.usage();
    double user = u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6;
    double sys = u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
    size_t bytes = t.output().size();
    printf("reply session: %d writes; the editor wrote %zu bytes (%zu before the first key), goal <= %ld\n", writes,
           bytes, start_bytes, budget);
    printf("floor: any refresh that shows each answer sends at least %ld bytes\n", floor);
    printf("cpu %.3f s (user %.3f, sys %.3f), max rss %ld KiB, wall %.2f s, %s\n", user + sys, user, sys,
           u.ru_maxrss, wall_s, t.status_text().c_str());

    int status = 0;
    if (t.exit_code() != 0) {
        printf("FAIL: the editor ended with %s\n", t.status_text().c_str());
        status = 1;
    }
    std::string saved;
    if (!e2e::read_file(dir.file("reply-message.txt"), &saved)) {
        printf("FAIL: the saved file is missing\n");
        return 1;
    }
    std::string text;
    for (size_t i = 0; i < saved.size(); i++) {
        if (saved[i] == '\r' && i + 1 < saved.size() && saved[i + 1] == '\n') continue;
        text += saved[i];
    }
    int lines = 0;
    for (char c : text) lines += c == '\n';
    std::string sum = md5(text);
    bool file_ok = lines == kExpectLines && sum == kExpectMd5;
    printf("saved file: %d lines, md5 %s: %s\n", lines, sum.c_str(),
           file_ok ? "as expected" : "WRONG (expected 198 lines, 2acff5bd9d9e46e491b0fa5264b54fb5)");
    if (!file_ok) status = 1;
    if (status == 0 && (long)bytes > budget) {
        printf("over budget by %ld bytes\n", (long)bytes - budget);
        status = 2;
    }
    if (t.stderr_text().find("Sanitizer") != std::string::npos) {
        printf("FAIL: sanitizer report:\n%s", t.stderr_text().c_str());
        status = 1;
    }
    return status;
}
