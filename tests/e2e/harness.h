// End-to-end harness: a real program in a pseudo-terminal, driven by keys
// like a user, its output kept byte for byte and read back as a screen
// through libvterm.  See tests/e2e/README.md.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

// Generous, for sanitizer builds on a loaded machine: every wait returns as
// soon as its condition holds, so only a failing wait pays the full time.
constexpr int kTimeoutMs = 10000;
// Output silence that counts as "the program has answered the keys".
constexpr int kQuietMs = 80;

// The programs under test and the data-driven cases.
const char *dalmo_ansi();
const char *dalmo_bios();
// The same programs with the test seams (DALMO_FAULT, DALMO_SWAP,
// DALMO_FILL; see platform/files.cpp), beside txflip.
const char *dalmo_ansi_seams();
const char *dalmo_bios_seams();
const char *txflip();
const char *cases_dir();

// C escapes to bytes: \\ \" \' \? \a \b \e \f \n \r \t \v, \xH or \xHH (at
// most two hex digits, so "\x1bA" is ESC A), octal \N..\NNN.  On a bad
// escape returns what it could and sets *err (when given).
std::string unescape(const std::string &text, std::string *err = nullptr);
// Bytes to a readable one-line form (the inverse of unescape).
std::string escape(const std::string &bytes);

// Plain file helpers for the test directory.
bool write_file(const std::string &path, const std::string &bytes);
bool read_file(const std::string &path, std::string *bytes);
bool file_exists(const std::string &path);
std::string repeat(const std::string &s, int n);              // s, n times over
std::vector<std::string> list_dir(const std::string &path);  // sorted, no . ..

// A fresh directory under $TMPDIR (or /tmp), removed with its contents at
// the end of the scope unless E2E_KEEP is set in the environment.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string file(const std::string &name) const { return path + "/" + name; }
};

// One cell of the screen with its attributes.  Colours are palette
// indexes (0 black .. 7 white, 8-15 bright), -1 the terminal's default.
struct Cell {
    std::string text;  // UTF-8; " " for an empty cell
    int fg = -1, bg = -1;
    bool bold = false, blink = false, reverse = false, underline = false;
};

struct StartOptions {
    int rows = 24;
    int cols = 80;
    std::string cwd;               // working directory; empty: the current one
    std::vector<std::string> env;  // "NAME=value" sets, "NAME" removes
    bool stderr_to_pty = false;    // default: standard error kept apart
    bool raw_tty = false;          // raw mode before exec (programs that do not set it)
    bool utf8 = false;             // terminal decodes UTF-8 (default: 8-bit bytes)
    // Act as the host: take the host colour codes (byte 3 and a digit) out
    // of what the screen shows.  output() keeps every byte regardless.
    bool host_colors = true;
    // The pty reports its window size (rows, cols); false: 0x0, as a line
    // whose size nobody set.
    bool report_size = true;
    // The terminal answers what it is asked (a cursor-position report, as
    // libvterm gives it); by default its answers go nowhere.
    bool answer_queries = false;
};

// One program in one pseudo-terminal.  All waits keep reading the output,
// so the program never blocks on a full terminal.
struct Term {
    Term();
    ~Term();  // kills the program (and its process group) when still running
    Term(const Term &) = delete;
    Term &operator=(const Term &) = delete;

    // argv[0] is the program: a path, or a name looked up in the PATH of
    // the child (the build directory comes first there).
    ::testing::AssertionResult start(const std::vector<std::string> &argv,
                                     const StartOptions &opts = StartOptions());

    // Keys: raw bytes in one write, or C-escaped text.
    void send(const std::string &bytes);
    void send_keys(const std::string &escaped) { send(unescape(escaped)); }
    // Send, then settle(): what a user typing one key string looks like.
    ::testing::AssertionResult type(const std::string &bytes, int quiet_ms = kQuietMs);

    // Reads what has arrived, waiting at most wait_ms for the first byte.
    // Returns the number of bytes read.
    size_t pump(int wait_ms = 0);

    // Every byte received so far, and the bytes since a mark.
    const std::string &output() const { return out_; }
    size_t mark() const { return out_.size(); }
    std::string output_since(size_t mark) const { return out_.substr(mark < out_.size() ? mark : out_.size()); }
    // Bytes since the last send().
    std::string last_output() const { return output_since(sent_mark_); }
    int bells() const { return bells_; }

    // The screen as libvterm shows it.  Rows count from 0; a negative row
    // counts from the bottom (-1 is the last row).  Trailing blanks dropped.
    std::string row(int r) const;
    std::vector<std::string> rows() const;
    std::string screen_text() const;            // rows joined by '\n'
    bool screen_contains(const std::string &text) const;  // within one row
    Cell cell(int r, int c) const;  // negative r counts from the bottom
    int cursor_row() const;
    int cursor_col() const;
    int screen_rows() const { return rows_; }
    int screen_cols() const { return cols_; }

    // Waits; each fails cleanly with the screen and the last bytes.
    ::testing::AssertionResult wait_until(const std::function<bool()> &cond, const std::string &what,
                                          int timeout_ms = kTimeoutMs);
    ::testing::AssertionResult wait_text(const std::string &text, int timeout_ms = kTimeoutMs);
    // The first screen, then ESC to the file, as a caller goes in.
    ::testing::AssertionResult enter_editor(int timeout_ms = kTimeoutMs);
    ::testing::AssertionResult wait_row(int r, const std::string &text, int timeout_ms = kTimeoutMs);
    ::testing::AssertionResult wait_bytes(const std::string &bytes, int timeout_ms = kTimeoutMs);  // output contains
    // No output for quiet_ms (or the program has ended).
    ::testing::AssertionResult wait_quiet(int quiet_ms = kQuietMs, int timeout_ms = kTimeoutMs);
    // After a send: the first byte of the answer (if one comes within a
    // short window), then quiet_ms of silence, or the end of the program.
    ::testing::AssertionResult settle(int quiet_ms = kQuietMs, int timeout_ms = kTimeoutMs);

    // The program's end.  wait_exit keeps reading output; on timeout the
    // program is left running (call kill() or let the destructor do it).
    ::testing::AssertionResult wait_exit(int timeout_ms = kTimeoutMs);
    bool running();                   // reaps without waiting
    bool exited() const { return reaped_; }
    int exit_code() const;            // -1 unless ended by exit()
    int term_signal() const;          // 0 unless ended by a signal
    std::string status_text() const;  // "exit 0", "signal 9", "running"
    const struct rusage &usage() const { return usage_; }  // valid once exited
    pid_t pid() const { return pid_; }

    void signal(int sig);             // to the program
    void kill();                      // SIGKILL to its process group, then reap
    void hangup();                    // close the terminal, as a dropped line does
    void resize(int rows, int cols);  // new window size (SIGWINCH to the program)

    // Standard error when kept apart (the default).
    std::string stderr_text() const;
    // The screen, the cursor, the last bytes, stderr and the status: for
    // failure messages.
    std::string describe() const;

private:
    void feed(const char *p, size_t n);
    bool reap(bool block);
    static int on_bell(void *self);
    static void on_answer(const char *bytes, size_t len, void *self);

    pid_t pid_ = -1;
    int fd_ = -1;
    bool eof_ = false;
    bool reaped_ = false;
    int status_ = 0;
    struct rusage usage_ {};
    std::string out_;
    size_t sent_mark_ = 0;
    int bells_ = 0;
    bool host_colors_ = true;
    bool etx_pending_ = false;  // a colour code split between two reads
    std::chrono::steady_clock::time_point last_byte_{};
    std::string err_path_;
    int rows_ = 0, cols_ = 0;
    VTerm *vt_ = nullptr;
    VTermScreen *screen_ = nullptr;
};

}  // namespace e2e
