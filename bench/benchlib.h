// What the benchmarks share: MD5 for the saved files, the key files, and
// the floor a refresh cannot go below.
#ifndef BENCH_BENCHLIB_H
#define BENCH_BENCHLIB_H

#include "harness.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace bench {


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

inline std::string md5(const std::string &s) {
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

inline bool load_keys(const std::string &path, std::vector<Write> *out) {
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
        if (l.compare(0, 6, "#type ") == 0) {   // each key of the text its own write, as typed
            std::string err;
            std::string keys = e2e::unescape(l.substr(6), &err);
            if (!err.empty()) {
                fprintf(stderr, "%s: %s in %s\n", path.c_str(), err.c_str(), l.c_str());
                return false;
            }
            for (char c : keys) {
                Write k;
                k.keys = std::string(1, c);
                k.shown = e2e::escape(k.keys);
                out->push_back(k);
            }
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

inline Screen snapshot(const e2e::Term &t) {
    Screen s = t.rows();
    for (std::string &r : s) r.resize((size_t)t.screen_cols(), ' ');
    return s;
}

inline long must_send(const Screen &was, const Screen &now) {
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

// The text of a saved file with CR LF turned into LF.
inline std::string unix_text(const std::string &saved) {
    std::string text;
    for (size_t i = 0; i < saved.size(); i++) {
        if (saved[i] == '\r' && i + 1 < saved.size() && saved[i + 1] == '\n') continue;
        text += saved[i];
    }
    return text;
}

// ---- running an editor on keys ----

// An editor under test: its command line (the file name last) and the
// environment it gets besides the harness's own.  `ready` is what it shows
// when it waits for the first key; empty: the first quiet moment.
struct Editor {
    std::string name;
    std::vector<std::string> argv;
    std::vector<std::string> env;
    std::string ready;
    int rows = 24, cols = 80;       // the terminal's size
};

inline ::testing::AssertionResult start_editor(e2e::Term &t, const Editor &ed, const std::string &dir) {
    e2e::StartOptions o;
    o.rows = ed.rows;
    o.cols = ed.cols;
    o.cwd = dir;
    o.env = ed.env;
    ::testing::AssertionResult r = t.start(ed.argv, o);
    if (!r) return r;
    return ed.ready.empty() ? t.wait_quiet(500) : t.wait_text(ed.ready);
}

struct Session {
    bool ok = false;
    std::string error;
    size_t bytes = 0, start_bytes = 0;
    long floor = 0;
    int writes = 0;
    std::string saved;              // the file afterwards
    e2e::Term t;
};

// Sends each write and waits `pace` ms of quiet for the answer (a caller
// who reads the screen), then waits for the editor to end.
inline void run_session(Session &s, const Editor &ed, const std::string &dir, const std::string &file,
                        const std::vector<Write> &session, int pace, bool verbose, bool dump,
                        const char *screens) {
    ::testing::AssertionResult r = start_editor(s.t, ed, dir);
    if (!r) {
        s.error = std::string("did not start: ") + r.message();
        return;
    }
    e2e::Term &t = s.t;
    s.start_bytes = t.output().size();
    Screen seen = snapshot(t);
    s.floor = must_send(Screen((size_t)t.screen_rows(), std::string((size_t)t.screen_cols(), ' ')), seen);
    if (verbose) printf("%6zu  start-up, up to the first key\n", s.start_bytes);
    for (const Write &w : session) {
        if (w.sleep > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds((long)(w.sleep * 1000)));
            t.pump(0);
            continue;
        }
        if (!t.running()) {
            s.error = "ended early (" + t.status_text() + ") before " + w.shown;
            return;
        }
        size_t before = t.output().size();
        t.type(w.keys, pace);
        s.writes++;
        Screen now = snapshot(t);
        long need = must_send(seen, now);
        s.floor += need;
        seen = now;
        if (screens) {  // for studying the refresh: every answer as text
            FILE *f = fopen(screens, "a");
            if (f) {
                fprintf(f, "=== %s\n", w.shown.c_str());
                for (const std::string &row : now) fprintf(f, "%s\n", row.c_str());
                fclose(f);
            }
        }
        if (verbose) printf("%6zu  %s  (at least %ld)\n", t.output().size() - before, w.shown.c_str(), need);
        if (dump) printf("        %s\n", e2e::escape(t.output_since(before)).c_str());
    }
    r = t.wait_exit();
    if (!r) {
        s.error = std::string("did not exit after the session: ") + r.message();
        return;
    }
    s.bytes = t.output().size();
    if (!e2e::read_file(dir + "/" + file, &s.saved)) {
        s.error = "the saved file is missing";
        return;
    }
    s.ok = true;
}

// ---- paging ----

// The number a row of the paging file begins with (its line number); the
// first line, the greeting, is line 1.  0: not a line of the file.
inline int line_of(const std::string &row) {
    if (row.compare(0, 11, "Dear sysop,") == 0) return 1;
    if (row.size() < 5 || row[4] != ' ') return 0;
    int n = 0;
    for (int i = 0; i < 4; i++) {
        if (row[(size_t)i] < '0' || row[(size_t)i] > '9') return 0;
        n = n * 10 + (row[(size_t)i] - '0');
    }
    return n;
}

inline std::set<int> lines_shown(const Screen &s) {
    std::set<int> on;
    for (size_t r = 0; r + 1 < s.size(); r++)     // the status row is not the text
        if (int n = line_of(s[r])) on.insert(n);
    return on;
}

struct Paging {
    bool ok = false;
    std::string error;
    long bytes = 0, lines = 0, floor = 0;
    int pages = 0;
};

// Ctrl-F, waiting for each answer, until line `until` is at the top (or
// past it).  Counts the bytes of the answers and the lines each brought on.
inline Paging run_paging(const Editor &ed, const std::string &dir, const std::string &first_key, int until,
                         int pace, bool verbose) {
    Paging p;
    e2e::Term t;
    ::testing::AssertionResult r = start_editor(t, ed, dir);
    if (r && !first_key.empty()) r = t.type(first_key, 200);
    if (!r) {
        p.error = std::string("did not start: ") + r.message();
        return p;
    }
    Screen seen = snapshot(t);
    for (int guard = 0; guard < 200; guard++) {
        std::set<int> before = lines_shown(seen);
        if (!seen.empty() && line_of(seen[0]) >= until) {
            p.ok = true;
            break;
        }
        size_t mark = t.output().size();
        t.type("\x06", pace);
        Screen now = snapshot(t);
        long bytes = (long)(t.output().size() - mark);
        long brought = 0;
        for (int n : lines_shown(now)) brought += before.count(n) == 0;
        if (brought == 0) {
            p.error = "a Ctrl-F brought no line on";
            return p;
        }
        p.bytes += bytes;
        p.lines += brought;
        p.floor += must_send(seen, now);
        p.pages++;
        if (verbose) printf("    %-16s page %2d: %5ld bytes, %2ld lines, top %d\n", ed.name.c_str(), p.pages, bytes,
                            brought, line_of(now[0]));
        seen = now;
    }
    t.send("\x1b:q!\r");
    t.wait_exit();
    return p;
}

}  // namespace bench

#endif
