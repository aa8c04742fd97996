// The pseudo-terminal harness: forkpty, non-blocking reads with deadlines,
// libvterm for the screen.
#include "harness.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <map>

// Runs a program inside a pseudo-terminal and turns its output into a screen that tests can query.
// start() builds the libvterm screen, then forks and execs; send() writes keys to fd_, and pump()
// reads what comes back and hands it to feed(), which keeps the raw bytes in out_ and passes them
// on to libvterm. There is no reader thread: output moves only while some method calls pump(), so
// the waits are loops that pump, test and check a deadline. reap() collects the exit status once,
// and reaped_ then stops further signals to that pid. Escape, file and temporary-directory helpers
// complete it.
extern char **environ;

namespace e2e {

using Clock = std::chrono::steady_clock;

// Whole milliseconds since t, rounded down. The steady clock keeps deadlines right when the wall
// clock is changed during a test.
static long ms_since(Clock::time_point t) {
    return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

const char *dalmo_ansi() { return DALMO_ANSI_PATH; }
const char *dalmo_bios() { return DALMO_BIOS_PATH; }
const char *dalmo_ansi_seams() { return DALMO_ANSI_SEAMS_PATH; }
const char *dalmo_bios_seams() { return DALMO_BIOS_SEAMS_PATH; }
const char *txflip() { return TXFLIP_PATH; }
const char *cases_dir() { return CASES_DIR; }

// ---- escapes ----

static int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Scans once, with i resting on the last character consumed. A bad escape adds nothing to the
// result and the scan goes on, so with several errors *err holds the last one. *err is not cleared
// on success: the caller must pass it in empty to tell the two apart.
std::string unescape(const std::string &s, std::string *err) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        char c = s[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= s.size()) {
            if (err) *err = "trailing backslash";
            break;
        }
        c = s[i];
        switch (c) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case '\'': out += '\''; break;
        case '?': out += '?'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'e': out += '\x1b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        // Takes at most two hex digits, looking one character ahead so that the first non-digit is
        // left for the outer loop. "\x41B" gives byte 0x41 and then a plain B.
        case 'x': {
            int v = 0, n = 0;
            while (n < 2 && i + 1 < s.size() && hexval(s[i + 1]) >= 0) v = v * 16 + hexval(s[++i]), n++;
            if (n == 0) {
                if (err) *err = "\\x without hex digits";
            } else {
                out += (char)v;
            }
            break;
        }
        default:
            // Octal takes up to three digits, the first already in c. "\101" gives 65, the letter
            // A; "\400" is 256, which the mask cuts to 0.
            if (c >= '0' && c <= '7') {
                int v = c - '0', n = 1;
                while (n < 3 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7') v = v * 8 + (s[++i] - '0'), n++;
                out += (char)(v & 0xff);
            } else if (err) {
                *err = std::string("unknown escape \\") + c;
            }
        }
    }
    return out;
}

std::string escape(const std::string &b) {
    std::string out;
    char tmp[8];
    // The unsigned type matters: a plain char may be negative for bytes from 0x80 up, which would
    // defeat the range test below and print as more than two hex digits.
    for (unsigned char c : b) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case 0x1b: out += "\\e"; break;
        default:
            // Always two hex digits, the most unescape() takes, so a following hex character is
            // not swallowed: byte 1 and then "2" becomes "\x012", which reads back as the same two
            // bytes.
            if (c < 0x20 || c >= 0x7f) {
                snprintf(tmp, sizeof tmp, "\\x%02x", c);
                out += tmp;
            } else {
                out += (char)c;
            }
        }
    }
    return out;
}

// ---- files ----

bool write_file(const std::string &path, const std::string &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose() flushes what stdio still buffers, so a full disk may show up only here. It comes
    // first in the expression so that the file is closed even after a short write.
    return fclose(f) == 0 && ok;
}

// When the file cannot be opened *bytes is left as it was; after a read error it holds the part
// read before the error, and the result is false.
bool read_file(const std::string &path, std::string *bytes) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    bytes->clear();
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes->append(buf, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

std::string repeat(const std::string &s, int n) {
    std::string r;
    for (int i = 0; i < n; i++) r += s;
    return r;
}

bool file_exists(const std::string &path) {
    struct stat st;
    // lstat() does not follow links, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

// An unreadable or missing directory gives an empty list, the same as an empty one. Sorting is
// needed for stable results, as readdir() promises no order.
std::vector<std::string> list_dir(const std::string &path) {
    std::vector<std::string> names;
    DIR *d = opendir(path.c_str());
    if (!d) return names;
    while (struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

static void remove_tree(const std::string &path) {
    struct stat st;
    // lstat() makes a symbolic link to a directory look like a link, so it is unlinked below and
    // the tree it points to is left alone.
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        chmod(path.c_str(), 0700);  // a test may have taken the write bit away
        // Children go first, because rmdir() removes only an empty directory. list_dir() has
        // closed its handle by then, so depth does not use up descriptors.
        for (const std::string &n : list_dir(path)) remove_tree(path + "/" + n);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

TempDir::TempDir() {
    const char *base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/dalmo-e2e-XXXXXX";
    // mkdtemp() writes the chosen name over the X characters, so it needs a writable,
    // null-terminated copy. If it fails, path stays empty and the destructor has nothing to
    // remove.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path = buf.data();
}

TempDir::~TempDir() {
    if (path.empty()) return;
    if (getenv("E2E_KEEP")) {
        fprintf(stderr, "kept %s\n", path.c_str());
        return;
    }
    remove_tree(path);
}

// ---- the terminal ----

Term::Term() {}

Term::~Term() {
    // This must come before the close and the free: kill() ends with a pump(), which still reads
    // fd_ and feeds vt_.
    if (pid_ > 0 && !reaped_) kill();
    if (fd_ >= 0) close(fd_);
    // This releases screen_ too, which belongs to the VTerm.
    if (vt_) vterm_free(vt_);
    if (!err_path_.empty()) unlink(err_path_.c_str());
}

int Term::on_bell(void *self) {
    static_cast<Term *>(self)->bells_++;
    return 1;
}

// libvterm hands its replies to this callback, for instance to a cursor position query. Dropping
// them means the program under test gets no answer.
static void drop_output(const char *, size_t, void *) {}

void Term::on_answer(const char *bytes, size_t len, void *self) {
    Term *t = static_cast<Term *>(self);
    while (t->fd_ >= 0 && len > 0) {
        ssize_t n = write(t->fd_, bytes, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // a full pty: an answer is a few bytes, this does not happen
        bytes += n;
        len -= (size_t)n;
    }
}

// "/build/prog" gives "/build"; a bare "prog" gives ".".
static std::string dir_of(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// A small fixed environment, so that the user's EXINIT and such never leak
// into a test; the sanitizer settings do pass.
static std::vector<std::string> child_env(const StartOptions &o) {
    std::map<std::string, std::string> env;
    const char *path = getenv("PATH");
    env["PATH"] = dir_of(DALMO_ANSI_PATH) + ":" + (path ? path : "/usr/bin:/bin");
    env["HOME"] = o.cwd.empty() ? "/tmp" : o.cwd;
    env["TERM"] = "ansi";
    env["LC_ALL"] = "C";
    for (const char *keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TMPDIR"}) {
        if (const char *v = getenv(keep)) env[keep] = v;
    }
    // The caller's entries come last and so override everything above, including PATH and TERM.
    // The split is at the first '=', so "A=b=c" sets A to "b=c".
    for (const std::string &e : o.env) {
        size_t eq = e.find('=');
        if (eq == std::string::npos)
            env.erase(e);
        else
            env[e.substr(0, eq)] = e.substr(eq + 1);
    }
    std::vector<std::string> out;
    for (const auto &kv : env) out.push_back(kv.first + "=" + kv.second);
    return out;
}

::testing::AssertionResult Term::start(const std::vector<std::string> &argv, const StartOptions &o) {
    if (pid_ > 0) return ::testing::AssertionFailure() << "already started";
    if (argv.empty()) return ::testing::AssertionFailure() << "no program";
    rows_ = o.rows > 0 ? o.rows : 24;
    cols_ = o.cols > 0 ? o.cols : 80;
    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, o.utf8 ? 1 : 0);
    host_colors_ = o.host_colors;
    if (o.answer_queries)
        vterm_output_set_callback(vt_, &Term::on_answer, this);
    else
        vterm_output_set_callback(vt_, drop_output, nullptr);  // terminal answers go nowhere
    screen_ = vterm_obtain_screen(vt_);
    static VTermScreenCallbacks cbs;
    cbs.bell = &Term::on_bell;
    vterm_screen_set_callbacks(screen_, &cbs, this);
    vterm_screen_reset(screen_, 1);

    if (!o.stderr_to_pty) {
        const char *base = getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/dalmo-e2e-stderr-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        int efd = mkstemp(buf.data());
        if (efd < 0) return ::testing::AssertionFailure() << "mkstemp: " << strerror(errno);
        close(efd);
        err_path_ = buf.data();
    }

    // Everything the child needs is built before the fork.
    std::vector<std::string> env = child_env(o);
    std::vector<char *> envp, args;
    for (std::string &e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::vector<std::string> argcopy = argv;
    // A relative path means the caller's directory, not the child's.
    if (argcopy[0].find('/') != std::string::npos && argcopy[0][0] != '/') {
        if (char *abs = realpath(argcopy[0].c_str(), nullptr)) {
            argcopy[0] = abs;
            free(abs);
        }
    }
    for (std::string &a : argcopy) args.push_back(&a[0]);
    args.push_back(nullptr);

    struct winsize ws {};
    if (o.report_size) {
        ws.ws_row = (unsigned short)rows_;
        ws.ws_col = (unsigned short)cols_;
    }
    pid_t pid = forkpty(&fd_, nullptr, nullptr, &ws);
    if (pid < 0) return ::testing::AssertionFailure() << "forkpty: " << strerror(errno);
    if (pid == 0) {
        if (o.raw_tty) {
            struct termios t;
            if (tcgetattr(0, &t) == 0) {
                cfmakeraw(&t);
                tcsetattr(0, TCSANOW, &t);
            }
        }
        if (!err_path_.empty()) {
            int efd = open(err_path_.c_str(), O_WRONLY | O_TRUNC);
            if (efd >= 0) dup2(efd, 2), close(efd);
        }
        if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) {
            dprintf(2, "e2e: chdir %s: %s\n", o.cwd.c_str(), strerror(errno));
            _exit(127);
        }
        environ = envp.data();
        execvp(args[0], args.data());
        dprintf(2, "e2e: exec %s: %s\n", args[0], strerror(errno));
        _exit(127);
    }
    pid_ = pid;
    fcntl(fd_, F_SETFD, FD_CLOEXEC);
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    last_byte_ = Clock::now();
    return ::testing::AssertionSuccess();
}

void Term::feed(const char *p, size_t n) {
    // The raw bytes are stored before any filtering, so output() and wait_bytes() still see the
    // colour codes.
    out_.append(p, n);
    last_byte_ = Clock::now();
    if (!host_colors_) {
        vterm_input_write(vt_, p, n);
        return;
    }
    std::string shown;
    for (size_t i = 0; i < n; i++) {
        char c = p[i];
        // The previous byte was 3, perhaps at the end of an earlier read. A digit now completes
        // the code and both vanish; anything else puts the held byte back first. So 3 '4' 'A'
        // shows "A", while 3 'A' shows both bytes. Only one digit is taken: 3 '1' '2' shows "2".
        if (etx_pending_) {
            etx_pending_ = false;
            if (c >= '0' && c <= '9') continue;
            shown += '\x03';
        }
        if (c == '\x03')
            etx_pending_ = true;
        else
            shown += c;
    }
    vterm_input_write(vt_, shown.data(), shown.size());
}

void Term::send(const std::string &bytes) {
    // Reads what had already arrived, so that the mark set next separates old output from the
    // answer to these keys.
    pump(0);
    sent_mark_ = out_.size();
    size_t done = 0;
    auto start = Clock::now();
    while (fd_ >= 0 && done < bytes.size()) {
        // A write may take only part of the bytes, so done moves on by what was accepted. Giving
        // up, on timeout or error, is not reported here; it becomes visible in the wait that
        // follows.
        ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += (size_t)n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pump(5);  // the program is not reading: keep its output flowing
            if (ms_since(start) > kTimeoutMs) break;
        } else {
            break;  // the terminal is gone
        }
    }
}

::testing::AssertionResult Term::type(const std::string &bytes, int quiet_ms) {
    send(bytes);
    return settle(quiet_ms);
}

bool Term::reap(bool block) {
    // The status can be collected only once. After that the kernel may give the pid to another
    // process, so no second wait is made.
    if (pid_ <= 0 || reaped_) return reaped_;
    int st = 0;
    // With WNOHANG the result is 0 while the program still runs, and then status_ and reaped_ stay
    // untouched.
    pid_t r = wait4(pid_, &st, block ? 0 : WNOHANG, &usage_);
    if (r == pid_) {
        reaped_ = true;
        status_ = st;
    }
    return reaped_;
}

bool Term::running() {
    return pid_ > 0 && !reap(false);
}

size_t Term::pump(int wait_ms) {
    if (fd_ < 0 || eof_) return 0;
    size_t total = 0;
    char buf[4096];
    struct pollfd p = {fd_, POLLIN, 0};
    // Only this first poll waits. The loop below then drains everything available without
    // blocking, so one call can return far more than a single buffer.
    if (poll(&p, 1, wait_ms) <= 0) return 0;
    for (;;) {
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n > 0) {
            feed(buf, (size_t)n);
            total += (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN just means nothing more for now. Anything else is final: eof_ is never cleared,
        // and later calls return 0 at once without waiting, which is why the wait loops sleep for
        // themselves.
        if (n == 0 || (n < 0 && errno != EAGAIN)) eof_ = true;  // EIO: every writer has gone
        break;
    }
    return total;
}

// ---- screen ----

static void put_utf8(std::string &s, uint32_t c) {
    // Standard UTF-8, one to four bytes: 0xe9 becomes c3 a9, and 0x20ac becomes e2 82 ac.
    if (c < 0x80) {
        s += (char)c;
    } else if (c < 0x800) {
        s += (char)(0xc0 | (c >> 6));
        s += (char)(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        s += (char)(0xe0 | (c >> 12));
        s += (char)(0x80 | ((c >> 6) & 0x3f));
        s += (char)(0x80 | (c & 0x3f));
    } else {
        s += (char)(0xf0 | (c >> 18));
        s += (char)(0x80 | ((c >> 12) & 0x3f));
        s += (char)(0x80 | ((c >> 6) & 0x3f));
        s += (char)(0x80 | (c & 0x3f));
    }
}

std::string Term::row(int r) const {
    if (!screen_) return "";
    // With 24 rows, -1 becomes 23. A row still out of range after this gives an empty string, just
    // like a blank row.
    if (r < 0) r += rows_;
    if (r < 0 || r >= rows_) return "";
    std::string s;
    for (int c = 0; c < cols_; c++) {
        VTermScreenCell cell;
        VTermPos pos = {r, c};
        if (!vterm_screen_get_cell(screen_, pos, &cell)) continue;
        if (cell.chars[0] == (uint32_t)-1) continue;  // right half of a wide character
        // A cell never written to holds no character; it must yield a blank to keep the text after
        // it in its column.
        if (cell.chars[0] == 0) {
            s += ' ';
            continue;
        }
        // A cell can hold a base character followed by combining marks, so the list is read up to
        // its zero end. A byte offset in the result therefore equals the column only for plain
        // ASCII.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; i++) put_utf8(s, cell.chars[i]);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::vector<std::string> Term::rows() const {
    std::vector<std::string> v;
    for (int r = 0; r < rows_; r++) v.push_back(row(r));
    return v;
}

std::string Term::screen_text() const {
    std::string s;
    for (int r = 0; r < rows_; r++) s += row(r) + (r + 1 < rows_ ? "\n" : "");
    return s;
}

bool Term::screen_contains(const std::string &text) const {
    for (int r = 0; r < rows_; r++) {
        if (row(r).find(text) != std::string::npos) return true;
    }
    return false;
}

static int colour_index(const VTermColor &c, bool fg) {
    // The default flags are tested first, because a default colour also carries an ordinary colour
    // type and could pass for an indexed one.
    if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
    return -2;  // a direct RGB colour: nothing in this stream sends one
}

Cell Term::cell(int r, int c) const {
    Cell out;
    out.text = " ";
    if (!screen_) return out;
    if (r < 0) r += rows_;
    // Only rows may count from the end; a negative column gives the blank default cell, as does a
    // Term not yet started.
    if (r < 0 || r >= rows_ || c < 0 || c >= cols_) return out;
    VTermScreenCell vc;
    VTermPos pos = {r, c};
    if (!vterm_screen_get_cell(screen_, pos, &vc)) return out;
    // The right half of a wide character keeps the " " set above but still reports its own colours
    // and attributes.
    if (vc.chars[0] && vc.chars[0] != (uint32_t)-1) {
        out.text.clear();
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && vc.chars[i]; i++) put_utf8(out.text, vc.chars[i]);
    }
    out.fg = colour_index(vc.fg, true);
    out.bg = colour_index(vc.bg, false);
    out.bold = vc.attrs.bold;
    out.blink = vc.attrs.blink;
    out.reverse = vc.attrs.reverse;
    out.underline = vc.attrs.underline != 0;
    return out;
}

int Term::cursor_row() const {
    // Before start() there is no terminal, and describe() may still be called, so -1 is returned.
    if (!vt_) return -1;
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row;
}

int Term::cursor_col() const {
    if (!vt_) return -1;
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col;
}

// ---- waits ----

::testing::AssertionResult Term::wait_until(const std::function<bool()> &cond, const std::string &what,
                                            int timeout_ms) {
    // The condition is tested at least once, even with a timeout of 0, and only after the pending
    // output has been read.
    auto start = Clock::now();
    for (;;) {
        pump(0);
        if (cond()) return ::testing::AssertionSuccess();
        if (eof_ || fd_ < 0) {
            // Nothing more can arrive once the program has gone.
            if (!running()) {
                // running() may just have reaped the program, so a condition that looks at
                // exited() or exit_code() can turn true between the two tests.
                if (cond()) return ::testing::AssertionSuccess();
                return ::testing::AssertionFailure() << what << ": the program ended (" << status_text() << ")\n"
                                                     << describe();
            }
        }
        long left = timeout_ms - ms_since(start);
        if (left <= 0) {
            return ::testing::AssertionFailure() << what << ": timed out after " << timeout_ms << " ms\n"
                                                 << describe();
        }
        // After end of output pump() returns at once, so a short sleep keeps the loop from
        // spinning. Otherwise the wait is cut to 20 ms, so that a condition not tied to output is
        // still tested regularly.
        if (eof_ || fd_ < 0)
            usleep(5000);
        else
            pump((int)std::min(left, 20L));
    }
}

::testing::AssertionResult Term::wait_text(const std::string &text, int timeout_ms) {
    // Text already on the screen satisfies this at once. To wait for a fresh copy of it, the
    // caller needs some other sign of change.
    return wait_until([&] { return screen_contains(text); }, "waiting for the screen to show \"" + text + "\"",
                      timeout_ms);
}

::testing::AssertionResult Term::enter_editor(int timeout_ms) {
    ::testing::AssertionResult r = wait_text("Type ESCape for editor", timeout_ms);
    if (!r) return r;
    r = type("\x1b");
    if (!r) return r;
    // The ESC is taken alone once the wait for a key's rest has run out:
    // keys sent before that would be read with it.
    return wait_until([&] { return !screen_contains("Type ESCape for editor"); }, "the ESC to take the prompt away",
                      timeout_ms);
}

::testing::AssertionResult Term::wait_row(int r, const std::string &text, int timeout_ms) {
    // The whole row must match, and row() drops trailing blanks, so a text that ends in a blank
    // never matches.
    return wait_until([&] { return row(r) == text; },
                      "waiting for row " + std::to_string(r) + " to read \"" + text + "\"", timeout_ms);
}

::testing::AssertionResult Term::wait_bytes(const std::string &bytes, int timeout_ms) {
    // Searches all output since the start, so bytes from before the last send() count as well.
    return wait_until([&] { return out_.find(bytes) != std::string::npos; },
                      "waiting for the bytes \"" + escape(bytes) + "\"", timeout_ms);
}

::testing::AssertionResult Term::wait_quiet(int quiet_ms, int timeout_ms) {
    auto start = Clock::now();
    // Silence is counted from the call, not from the last byte before it. With quiet_ms at 80, a
    // byte arriving after 50 ms moves the earliest return to about 130 ms.
    auto from = Clock::now();
    for (;;) {
        if (pump(0) > 0) from = last_byte_;
        if (eof_ || fd_ < 0) return ::testing::AssertionSuccess();
        long quiet = ms_since(from);
        if (quiet >= quiet_ms) return ::testing::AssertionSuccess();
        long left = timeout_ms - ms_since(start);
        if (left <= 0) {
            return ::testing::AssertionFailure() << "waiting for " << quiet_ms << " ms of quiet: output still flowing after "
                                                 << timeout_ms << " ms\n"
                                                 << describe();
        }
        // Sleeps just until the silence would be complete or the deadline is reached, whichever is
        // sooner; an arriving byte ends the sleep early and restarts the count.
        if (pump((int)std::min(quiet_ms - quiet, left)) > 0) from = last_byte_;
    }
}

::testing::AssertionResult Term::settle(int quiet_ms, int timeout_ms) {
    // Some keys answer with nothing at all; give the first byte a while.
    const int react_ms = std::max(400, 4 * quiet_ms);
    // Compares with the mark left by the last send(), so if the answer has begun already, the loop
    // below is skipped. The default 80 ms of quiet gives a window of 400 ms; 200 ms would give
    // 800.
    size_t at = sent_mark_;
    auto start = Clock::now();
    while (out_.size() == at && !eof_ && fd_ >= 0 && ms_since(start) < react_ms) pump(10);
    return wait_quiet(quiet_ms, timeout_ms);
}

// ---- the end ----

::testing::AssertionResult Term::wait_exit(int timeout_ms) {
    if (pid_ <= 0) return ::testing::AssertionFailure() << "not started";
    auto start = Clock::now();
    for (;;) {
        // Tested before the deadline, so a program that has already ended succeeds even with a
        // timeout of 0. Reading in between lets a program blocked on a full terminal finish its
        // writes and exit.
        if (reap(false)) {
            pump(0);  // what it wrote last
            return ::testing::AssertionSuccess();
        }
        long left = timeout_ms - ms_since(start);
        if (left <= 0) {
            return ::testing::AssertionFailure() << "waiting for the program to exit: still running after "
                                                 << timeout_ms << " ms\n"
                                                 << describe();
        }
        if (eof_ || fd_ < 0)
            usleep(2000);
        else
            pump((int)std::min(left, 10L));
    }
}

int Term::exit_code() const {
    // -1 covers both a program not yet reaped and one ended by a signal; term_signal() tells them
    // apart.
    return reaped_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

int Term::term_signal() const {
    return reaped_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
}

std::string Term::status_text() const {
    if (pid_ <= 0) return "not started";
    if (!reaped_) return "running";
    if (WIFEXITED(status_)) return "exit " + std::to_string(WEXITSTATUS(status_));
    if (WIFSIGNALED(status_)) return "signal " + std::to_string(WTERMSIG(status_));
    return "status " + std::to_string(status_);
}

void Term::signal(int sig) {
    // The guard matters: pid_ is -1 before start(), and kill() with -1 would signal every process
    // the user is allowed to reach. After reaping, the number may belong to another process.
    if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
}

void Term::kill() {
    // The same guard also makes a second call harmless, such as the destructor's after an explicit
    // kill().
    if (pid_ <= 0 || reaped_) return;
    ::kill(-pid_, SIGKILL);  // forkpty made it a session and group leader
    ::kill(pid_, SIGKILL);
    // Blocking is acceptable here, since SIGKILL cannot be caught or ignored. The pump() after it
    // collects output still waiting in the terminal.
    reap(true);
    pump(0);
}

void Term::hangup() {
    // Output not yet read would be lost with the close, so it is taken first.
    pump(0);
    if (fd_ >= 0) close(fd_);
    // Marks the terminal as gone: pump(), send() and resize() then do nothing with it, and the
    // destructor does not close the descriptor twice. The program itself may live on, so
    // wait_exit() still works.
    fd_ = -1;
}

void Term::resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    // No output is read in this method, so the program's redraw reaches libvterm at a later
    // pump(), when the screen already has its new size.
    if (vt_) vterm_set_size(vt_, rows, cols);
    if (fd_ >= 0) {
        struct winsize ws {};
        ws.ws_row = (unsigned short)rows;
        ws.ws_col = (unsigned short)cols;
        // The kernel sends SIGWINCH to the foreground process group, and only when the size really
        // changes.
        ioctl(fd_, TIOCSWINSZ, &ws);
    }
}

std::string Term::stderr_text() const {
    std::string s;
    // Read afresh at each call, so it can be used while the program still runs. With stderr_to_pty
    // there is no file and the result is empty.
    if (!err_path_.empty()) read_file(err_path_, &s);
    return s;
}

std::string Term::describe() const {
    std::string s = "--- screen " + std::to_string(rows_) + "x" + std::to_string(cols_) + ", cursor row " +
                    std::to_string(cursor_row()) + " col " + std::to_string(cursor_col()) + ", " + status_text() +
                    ", " + std::to_string(out_.size()) + " bytes received\n";
    char num[16];
    for (int r = 0; r < rows_; r++) {
        snprintf(num, sizeof num, "%2d|", r);
        s += num + row(r) + "\n";
    }
    const size_t tail = 600;
    // The cut is made on raw bytes before escaping, so the printed text can be longer than 600
    // characters and may start in the middle of an escape sequence.
    size_t from = out_.size() > tail ? out_.size() - tail : 0;
    s += "--- last bytes" + std::string(from ? " (tail)" : "") + ": " + escape(out_.substr(from)) + "\n";
    std::string err = stderr_text();
    if (!err.empty()) {
        if (err.size() > 4000) err = err.substr(0, 4000) + "...";
        s += "--- stderr:\n" + err + (err.back() == '\n' ? "" : "\n");
    }
    return s;
}

}  // namespace e2e
