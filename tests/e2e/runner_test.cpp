// The data-driven cases: every *.case file under the cases directory holds
// one or more cases (format in tests/cases/README.md); each case is one
// test, named after its file and its title.
#include "harness.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace {

using e2e::Term;

// The order matters. directive() puts everything before Exit among the steps and the rest among
// the expects, and go() hands steps before Row to step() and the others to screen_expect(). A new
// value has to go into the group whose function handles it.
enum class Op {
    Keys, Send, WaitQuiet, WaitText, WaitRow, WaitBytes, WaitExit, Sleep, Hangup, Signal,
    // expectations on the running program's terminal
    Row, Screen, Contains, Lacks, Cursor, CellAttr, Bytes, BytesAll, BytesContain, BytesLack, BytesMax, AnswerStart, AnswerLacks, Bells,
    // expectations once the program has ended
    Exit, File, FileUnchanged, FileAbsent, Exists, Missing, Stderr, StderrContains,
};

// One directive after parsing; op decides which fields count. "expect-cursor: 2 5" gives n 2 and m
// 5, "wait: row -1 some text" gives n -1 and the text.
struct Item {
    Op op;
    int line = 0;
    int n = 0, m = 0;  // row, column, count, signal, milliseconds
    std::string text;  // bytes, or a file name for the file expectations
    std::string name;  // the file of File/Exists/Missing ("" = the edited file)
    // CellAttr keeps its attribute words here as well.
    std::vector<std::string> lines;  // Screen
};

// One test as the parser leaves it. Every title starts from a copy of the file's defaults, so a
// field set before the first "===" carries over into each case unless the case sets it again.
struct Case {
    std::string id;        // test name
    std::string where;     // file:line of the title
    std::string dir;       // directory of the case file
    // When this is not empty the test fails with it before any program is started.
    std::string error;     // a fault in the case itself
    std::string program = "ansi";
    std::vector<std::string> argv;  // set by argv:; otherwise rows cols mode file
    // A flag of its own, because "argv:" with no words is a valid request for no arguments and
    // leaves the list empty.
    bool custom_argv = false;
    // These serve twice: as arguments of the program, unless argv: is used, and as the size of the
    // terminal.
    int rows = 24, cols = 80, mode = 0;
    std::string filename = "file.txt";
    // Tells an empty file from no file: "file:" without text creates an empty one, and without the
    // directive none is written.
    bool has_before = false;
    std::string before;
    // Set once the case has its own file: directive; from then on further ones add to the text
    // instead of replacing the default.
    bool before_set_here = false;
    std::vector<std::pair<std::string, std::string>> puts;
    std::vector<std::string> env;
    // auto types the Escape for the two editors and for nothing else, esc types it for any
    // program, keep leaves it out.
    std::string novice = "auto";  // auto | esc | keep
    int quiet = e2e::kQuietMs;
    int timeout = e2e::kTimeoutMs;
    bool stderr_to_pty = false;
    bool utf8 = false;
    bool host_colors = true;
    std::string skip;  // a reason: the case waits for something not built yet
    std::vector<Item> steps;
    std::vector<Item> expects;
};

// Readable parameter values in gtest's messages.
void PrintTo(const Case &c, std::ostream *os) { *os << c.where; }

// Screen rows are compared without their trailing blanks.
std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Looks at the name as the case writes it, before program_path. An editor started through a path
// therefore counts as another program and gets neither the automatic Escape nor :q!.
bool is_editor(const std::string &program) { return program == "ansi" || program == "bios"; }

// Other values pass through as written.
std::string program_path(const std::string &p) {
    if (p == "ansi") return e2e::dalmo_ansi();
    if (p == "bios") return e2e::dalmo_bios();
    if (p == "txflip") return e2e::txflip();
    return p;
}

// Makes a name that gtest accepts: letters, digits and single underscores, none at the ends. "a --
// b!" becomes "a____b_", then "a_b_", then "a_b". Text without a letter or digit ends up empty and
// gives "case".
std::string sanitize(const std::string &s) {
    std::string out;
    // The cast is needed because isalnum is undefined for negative values, which a plain char may
    // hold.
    for (char c : s) out += isalnum((unsigned char)c) ? c : '_';
    while (out.find("__") != std::string::npos) out.replace(out.find("__"), 2, "_");
    while (!out.empty() && out.back() == '_') out.pop_back();
    while (!out.empty() && out[0] == '_') out.erase(0, 1);
    return out.empty() ? "case" : out;
}

// Any run of white space separates, so no word is empty and callers may look at its first
// character.
std::vector<std::string> words(const std::string &s) {
    std::vector<std::string> w;
    std::istringstream in(s);
    std::string x;
    while (in >> x) w.push_back(x);
    return w;
}

// Blank-separated words; a word in double quotes may hold blanks (and \"
// for a quote).  Escapes are left for unescape.
std::vector<std::string> split_args(const std::string &s, bool *ok) {
    // A quote opens a quoted word only at the start of a word, and the closing quote ends it: "a"b
    // gives the two words a and b, and "" gives an empty word.
    std::vector<std::string> w;
    *ok = true;
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ' || s[i] == '\t') {
            i++;
            continue;
        }
        std::string x;
        if (s[i] == '"') {
            for (i++; i < s.size() && s[i] != '"'; i++) {
                // The backslash is kept together with the character after it. An escaped quote
                // then does not end the word, and unescape still sees the pair.
                if (s[i] == '\\' && i + 1 < s.size()) x += s[i++];
                x += s[i];
            }
            // The text ran out before the closing quote. The word so far is still stored; the
            // caller reports the fault through ok.
            if (i >= s.size()) *ok = false;
            i++;
        } else {
            while (i < s.size() && s[i] != ' ' && s[i] != '\t') x += s[i++];
        }
        w.push_back(x);
    }
    return w;
}

// The whole string has to be a number: 12x is refused. On failure *v keeps its old value. The
// limit of a million makes the cast to int fit and also turns away the extreme values strtol
// returns on overflow.
bool to_int(const std::string &s, int *v) {
    if (s.empty()) return false;
    char *end = nullptr;
    long x = strtol(s.c_str(), &end, 10);
    if (*end || x < -1000000 || x > 1000000) return false;
    *v = (int)x;
    return true;
}

// Accepts TERM, SIGTERM and plain numbers. An unknown name gives -1; "0" comes back as 0, which
// the caller refuses too.
int signal_number(const std::string &name) {
    static const std::map<std::string, int> sigs = {
        {"HUP", SIGHUP}, {"INT", SIGINT}, {"QUIT", SIGQUIT}, {"TERM", SIGTERM}, {"KILL", SIGKILL},
        {"USR1", SIGUSR1}, {"USR2", SIGUSR2}, {"WINCH", SIGWINCH}, {"PIPE", SIGPIPE}, {"ALRM", SIGALRM},
    };
    std::string n = name.compare(0, 3, "SIG") == 0 ? name.substr(3) : name;
    auto it = sigs.find(n);
    int v;
    if (it != sigs.end()) return it->second;
    return to_int(n, &v) ? v : -1;
}

// One file of cases.  Lines before the first "===" set defaults for every
// case of the file.
struct Parser {
    // rel is the path below the cases directory and appears in messages and test names; dir is
    // where "file @name" looks. The caller sets them and fills lines before run().
    std::string path, rel, dir;
    std::vector<std::string> lines;
    // The next unread line, shared by run() and heredoc(). A here-document moves it past its
    // block, so the lines of the block are not taken for directives.
    size_t i = 0;
    std::vector<Case> out;

    // The first fault is the one kept. Parsing carries on after it, so the rest of the file is
    // still split into cases.
    void fail(Case &c, int line, const std::string &msg) {
        if (c.error.empty()) c.error = rel + ":" + std::to_string(line) + ": " + msg;
    }

    // The value after "key:", C escapes applied; one pair of enclosing
    // quotes is removed so that blanks at either end can be kept.
    std::string value(Case &c, int line, std::string v) {
        // The quotes go before the escapes are decoded, so an escaped quote inside is not mistaken
        // for an enclosing one. A lone quote is too short to be a pair and stays.
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        std::string err;
        std::string b = e2e::unescape(v, &err);
        if (!err.empty()) fail(c, line, err);
        return b;
    }

    // The closing line has to equal the term exactly: an indented END, or one followed by a blank,
    // belongs to the body. Without a closing line the block takes the rest of the file, and the
    // fault names the line that opened it.
    std::vector<std::string> heredoc(Case &c, int line, const std::string &term) {
        std::vector<std::string> body;
        while (i < lines.size()) {
            std::string l = lines[i++];
            if (l == term) return body;
            body.push_back(l);
        }
        fail(c, line, "no closing " + term);
        return body;
    }

    // Parses one directive, "key args: value" or "key args <<TERM crlf", and stores it in c.
    // "expect-row 3: abc" splits into the key expect-row, the args 3 and the value abc. A fault is
    // recorded in c and does not stop the function. in_case is false while c is still the file's
    // defaults.
    void directive(Case &c, const std::string &raw, int line, bool in_case) {
        std::string key, args, val;
        bool has_val = false;
        std::string heredoc_term;
        bool crlf = false;
        size_t colon = raw.find(':');
        size_t sp = raw.find_first_of(" \t");
        // npos is the largest size_t, so a missing colon or blank loses the comparison. With both
        // missing, the whole line is the key.
        size_t keyend = std::min(colon, sp);
        key = raw.substr(0, keyend);
        if (colon != std::string::npos) {
            args = raw.substr(keyend, colon - keyend);
            val = raw.substr(colon + 1);
            // One blank after the colon belongs to the format; more are part of the value. "keys:
            // x" with two blanks types a blank and an x.
            if (!val.empty() && val[0] == ' ') val.erase(0, 1);
            has_val = true;
        } else if (keyend != std::string::npos) {
            args = raw.substr(keyend);
        }
        std::vector<std::string> a = words(args);
        // A block is looked for only on a line without a colon. "file: <<END" is therefore a value
        // with the text <<END.
        if (!has_val && !a.empty()) {
            // key [args] <<TERM [crlf]
            if (a.size() >= 2 && a.back() == "crlf" && a[a.size() - 2].compare(0, 2, "<<") == 0) {
                crlf = true;
                a.pop_back();
            }
            // The length check keeps a bare << from opening a block with an empty term.
            if (a.back().compare(0, 2, "<<") == 0 && a.back().size() > 2) {
                heredoc_term = a.back().substr(2);
                a.pop_back();
            }
        }
        bool is_heredoc = !heredoc_term.empty();
        // The block is read before the key is looked at. Even after an unknown key its lines are
        // used up and cause no further faults.
        std::vector<std::string> body;
        if (is_heredoc) body = heredoc(c, line, heredoc_term);
        // Every line gets an ending, the last one too. Backslashes stay as they are: escapes are
        // decoded in values, not in blocks.
        auto joined = [&] {
            std::string s;
            for (const std::string &l : body) s += l + (crlf ? "\r\n" : "\n");
            return s;
        };
        // The text of a directive: its value, or its here-document.
        auto text = [&]() -> std::string {
            if (is_heredoc) return joined();
            if (has_val) return value(c, line, val);
            fail(c, line, key + " needs \": value\" or a <<END block");
            return "";
        };
        // Records the fault and lets the directive go on. Before the first title c is the
        // defaults, whose error run() later hands to every case.
        auto need_case = [&] {
            if (!in_case) fail(c, line, key + " belongs inside a case (after ===)");
        };
        // Missing values, two words and words that are no number are all refused, and *v then
        // keeps what it had.
        auto one_int = [&](int *v) {
            std::vector<std::string> w = words(val);
            if (!has_val || w.size() != 1 || !to_int(w[0], v)) fail(c, line, key + " needs one number");
        };
        Item it;
        it.line = line;

        if (key == "program") {
            c.program = has_val ? val : "";
            if (c.program.empty()) fail(c, line, "program needs a value");
        } else if (key == "args") {
            std::vector<std::string> w = words(val);
            if (w.size() != 3 || !to_int(w[0], &c.rows) || !to_int(w[1], &c.cols) || !to_int(w[2], &c.mode))
                fail(c, line, "args needs: rows cols mode");
            // Of args: and argv: the later one wins, so a case can return to the ordinary
            // arguments when the defaults set argv:.
            c.custom_argv = false;
        } else if (key == "argv") {
            // Replaces an inherited list instead of adding to it. Words are split first and
            // decoded afterwards, so \x20 puts a blank inside a word without separating it.
            c.argv.clear();
            bool ok;
            for (const std::string &w : split_args(val, &ok)) {
                std::string err;
                c.argv.push_back(e2e::unescape(w, &err));
                if (!err.empty()) fail(c, line, err);
            }
            if (!ok) fail(c, line, "argv: unclosed quote");
            c.custom_argv = true;
        } else if (key == "size") {  // terminal size when argv: gives no rows and cols
            std::vector<std::string> w = words(val);
            if (w.size() != 2 || !to_int(w[0], &c.rows) || !to_int(w[1], &c.cols)) fail(c, line, "size needs: rows cols");
        } else if (key == "filename") {
            // The file is created directly in the temporary directory, so a slash is refused.
            c.filename = has_val ? val : "";
            if (c.filename.empty() || c.filename.find('/') != std::string::npos)
                fail(c, line, "filename needs a plain name");
        } else if (key == "file") {
            // The first file: inside a case drops the inherited text, later ones append. With a
            // default of "a" and a case giving "b" and "c", the file holds "bc".
            if (in_case && !c.before_set_here) c.before.clear();
            c.before_set_here = in_case;
            c.has_before = true;
            // "file @name" takes the bytes from a file beside the case file, without decoding
            // escapes.
            if (!is_heredoc && a.size() == 1 && a[0][0] == '@') {
                if (!e2e::read_file(dir + "/" + a[0].substr(1), &c.before)) fail(c, line, "cannot read " + a[0]);
            } else {
                c.before += text();
            }
        } else if (key == "put") {
            if (a.size() != 1) fail(c, line, "put needs one file name");
            else c.puts.push_back({a[0], text()});
        } else if (key == "env") {
            std::string e = has_val ? value(c, line, val) : "";
            if (e.empty() || e[0] == '=') fail(c, line, "env needs NAME=value or NAME");
            c.env.push_back(e);
        } else if (key == "novice") {
            c.novice = val;
            if (val != "esc" && val != "keep" && val != "auto") fail(c, line, "novice is esc or keep");
        } else if (key == "quiet") {
            one_int(&c.quiet);
        } else if (key == "timeout") {
            one_int(&c.timeout);
        } else if (key == "stderr") {
            if (val != "pty" && val != "apart") fail(c, line, "stderr is pty or apart");
            c.stderr_to_pty = val == "pty";
        } else if (key == "skip") {
            // A reason is needed even for a bare skip, because an empty string means that the case
            // runs.
            c.skip = has_val && !val.empty() ? val : "skipped";
        } else if (key == "utf8" || key == "host-colors") {
            if (val != "on" && val != "off") fail(c, line, key + " is on or off");
            (key == "utf8" ? c.utf8 : c.host_colors) = val == "on";
        } else if (key == "keys" || key == "send") {
            need_case();
            it.op = key == "keys" ? Op::Keys : Op::Send;
            it.text = text();
            c.steps.push_back(it);
        } else if (key == "wait") {
            need_case();
            // The value is kept both as raw text and as words. Text to wait for is cut from the
            // raw form, since splitting into words would lose repeated blanks.
            std::string rest = val;
            std::string what = rest.substr(0, rest.find(' '));
            rest = rest.size() > what.size() ? rest.substr(what.size() + 1) : "";
            std::vector<std::string> w = words(val);
            if (what == "quiet") {
                it.op = Op::WaitQuiet;
                // Takes the quiet time as it stands at this line; a quiet: further down does not
                // change it. Typed keys use the value the case ends up with.
                it.n = c.quiet;
                if (w.size() > 1 && !to_int(w[1], &it.n)) fail(c, line, "wait quiet [ms]");
            } else if (what == "text") {
                it.op = Op::WaitText;
                it.text = value(c, line, rest);
            } else if (what == "bytes") {
                it.op = Op::WaitBytes;
                it.text = value(c, line, rest);
            } else if (what == "row") {
                it.op = Op::WaitRow;
                // The first blank ends the row number and everything after it is text: "3 a  b"
                // waits on row 3 for "a  b", both inner blanks kept. Without a blank the text is
                // empty.
                size_t sp = rest.find(' ');
                if (!to_int(rest.substr(0, sp), &it.n)) fail(c, line, "wait: row N text");
                it.text = value(c, line, sp == std::string::npos ? "" : rest.substr(sp + 1));
            } else if (what == "exit") {
                it.op = Op::WaitExit;
            } else {
                fail(c, line, "wait quiet|text|row|bytes|exit");
            }
            c.steps.push_back(it);
        } else if (key == "sleep") {
            need_case();
            it.op = Op::Sleep;
            one_int(&it.n);
            c.steps.push_back(it);
        } else if (key == "hangup") {
            need_case();
            it.op = Op::Hangup;
            c.steps.push_back(it);
        } else if (key == "signal") {
            need_case();
            it.op = Op::Signal;
            it.n = signal_number(val);
            // Refuses 0 as well as -1, since signal 0 would deliver nothing.
            if (it.n <= 0) fail(c, line, "unknown signal " + val);
            c.steps.push_back(it);
        } else if (key.compare(0, 7, "expect-") == 0) {
            need_case();
            std::string e = key.substr(7);
            if (e == "row") {
                it.op = Op::Row;
                if (a.size() != 1 || !to_int(a[0], &it.n)) fail(c, line, "expect-row N: text");
                it.text = text();
                // The text of a block ends each line with a line break, which one row of the
                // screen cannot match.
                if (is_heredoc) fail(c, line, "expect-row takes one line; use expect-screen");
            } else if (e == "screen") {
                it.op = Op::Screen;
                it.n = 0;
                if (a.size() == 1 && !to_int(a[0], &it.n)) fail(c, line, "expect-screen [first row] <<END");
                if (!is_heredoc) fail(c, line, "expect-screen needs a <<END block");
                // The lines are stored as written, with no escapes decoded, unlike the value of
                // expect-row.
                it.lines = body;
            } else if (e == "contains" || e == "lacks") {
                it.op = e == "contains" ? Op::Contains : Op::Lacks;
                it.text = text();
            } else if (e == "cursor") {
                it.op = Op::Cursor;
                std::vector<std::string> w = words(val);
                if (w.size() != 2 || !to_int(w[0], &it.n) || !to_int(w[1], &it.m)) fail(c, line, "expect-cursor: row col");
            } else if (e == "cell") {
                // expect-cell R C: fg=7 bg=default bold noblink text=x
                it.op = Op::CellAttr;
                if (a.size() != 2 || !to_int(a[0], &it.n) || !to_int(a[1], &it.m)) fail(c, line, "expect-cell R C: attributes");
                // Entries that end in = are prefixes, the others have to match in full: fg=7
                // passes and boldly does not. A colour that is no number, such as fg=red, passes
                // here and fails when the cell is compared.
                static const char *const known[] = {"fg=", "bg=", "text=", "bold", "blink", "reverse", "underline",
                                                    "nobold", "noblink", "noreverse", "nounderline"};
                for (const std::string &w : words(val)) {
                    bool ok = false;
                    for (const char *k : known) ok |= w == k || (k[strlen(k) - 1] == '=' && w.compare(0, strlen(k), k) == 0);
                    if (!ok) fail(c, line, "expect-cell: unknown attribute " + w);
                    it.lines.push_back(w);
                }
                if (it.lines.empty()) fail(c, line, "expect-cell R C: attributes");
            } else if (e == "bytes" || e == "bytes-all" || e == "bytes-contain" || e == "bytes-lack") {
                it.op = e == "bytes" ? Op::Bytes : e == "bytes-all" ? Op::BytesAll
                      : e == "bytes-contain" ? Op::BytesContain : Op::BytesLack;
                it.text = text();
            } else if (e == "answer-start" || e == "answer-lacks") {
                it.op = e == "answer-start" ? Op::AnswerStart : Op::AnswerLacks;
                it.text = text();
            } else if (e == "bytes-max") {
                it.op = Op::BytesMax;
                one_int(&it.n);
            } else if (e == "bells") {
                it.op = Op::Bells;
                one_int(&it.n);
            } else if (e == "exit") {
                it.op = Op::Exit;
                one_int(&it.n);
            } else if (e == "file") {
                it.op = Op::File;
                if (a.size() > 1) fail(c, line, "expect-file [name]: bytes");
                // An empty name stands for the edited file; end_expect() puts c.filename in its
                // place.
                it.name = a.empty() ? "" : a[0];
                it.text = text();
            } else if (e == "unchanged" || e == "absent") {
                it.op = e == "unchanged" ? Op::FileUnchanged : Op::FileAbsent;
                it.name = a.empty() ? "" : a[0];
            } else if (e == "exists" || e == "missing") {
                it.op = e == "exists" ? Op::Exists : Op::Missing;
                // The name stands after the colon here, not before it as with expect-file, and
                // cannot be left out.
                it.name = has_val ? val : "";
                if (it.name.empty()) fail(c, line, key + ": file name");
            } else if (e == "stderr" || e == "stderr-contains") {
                it.op = e == "stderr" ? Op::Stderr : Op::StderrContains;
                it.text = text();
            } else {
                fail(c, line, "unknown expectation " + key);
            }
            // What is seen on the terminal is checked where it stands among
            // the steps; the rest once the program has ended.
            if (it.op < Op::Exit)
                c.steps.push_back(it);
            else
                c.expects.push_back(it);
        } else {
            fail(c, line, "unknown directive \"" + key + "\"");
        }
    }

    // Goes through the lines once. Directives go to the defaults until the first title and to the
    // newest case from then on, so the defaults no longer change once a case has been copied from
    // them.
    void run() {
        Case defaults;
        defaults.dir = dir;
        Case *cur = &defaults;
        std::map<std::string, int> seen;
        while (i < lines.size()) {
            // Taken before i moves on; i counts from 0 and messages count from 1.
            int line = (int)i + 1;
            std::string l = lines[i++];
            while (!l.empty() && (l.back() == '\r' || l.back() == ' ' || l.back() == '\t')) l.pop_back();
            // Directives may be indented. A # starts a comment only as the first visible
            // character, so "keys: #" still types one.
            size_t lead = l.find_first_not_of(" \t");
            if (lead == std::string::npos || l[lead] == '#') continue;
            l = l.substr(lead);
            if (l.compare(0, 3, "===") == 0) {
                std::string title = l.substr(3);
                // Blanks and equals signs are cut from both ends, so "=== first one ===" has the
                // title "first one". A title made of nothing else becomes empty and is reported
                // below.
                size_t b = title.find_first_not_of(" ="), e = title.find_last_not_of(" =");
                title = b == std::string::npos ? "" : title.substr(b, e - b + 1);
                Case c = defaults;
                // The copied text counts as inherited, so the first file: in the case replaces it.
                c.before_set_here = false;
                c.where = rel + ":" + std::to_string(line);
                // The 5 cuts off ".case", so rel has to end in it. "t/x.case" with the title
                // "first one" gives t_x_first_one.
                c.id = sanitize(rel.substr(0, rel.size() - 5)) + "_" + sanitize(title);
                if (title.empty()) fail(c, line, "a case needs a title after ===");
                // The count is 0 for a new name. The second "same" in t/x.case finds 1, gets the
                // fault and becomes t_x_same_2. The name has to differ for gtest to register the
                // case, so that its fault can show as a failing test.
                if (seen[c.id]++) {
                    fail(c, line, "two cases with the name " + c.id);
                    c.id += "_" + std::to_string(seen[c.id]);
                }
                out.push_back(c);
                // push_back may move the cases in memory, so the pointer is taken anew after each
                // one; an older pointer into out may no longer be valid.
                cur = &out.back();
                continue;
            }
            directive(*cur, l, line, cur != &defaults);
        }
        // A fault in the defaults concerns the whole file, so it replaces whatever error each case
        // had. If the file has no case, one named after it with "_defaults" is added, or the fault
        // would go unseen.
        if (!defaults.error.empty()) {
            for (Case &c : out) c.error = defaults.error;
            if (out.empty()) {
                defaults.id = sanitize(rel.substr(0, rel.size() - 5)) + "_defaults";
                defaults.where = rel;
                out.push_back(defaults);
            }
        }
    }
};

// Adds the paths of the case files below root, relative to root, and calls itself for directories.
// sub is empty on the first call, which is how files directly in root are left out.
void collect(const std::string &root, const std::string &sub, std::vector<std::string> *files) {
    std::string dir = sub.empty() ? root : root + "/" + sub;
    for (const std::string &n : e2e::list_dir(dir)) {
        std::string rel = sub.empty() ? n : sub + "/" + n;
        struct stat st;
        // An entry that cannot be examined, such as a link to nothing, is passed over.
        if (stat((root + "/" + rel).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            collect(root, rel, files);
        else if (!sub.empty() && n.size() > 5 && n.compare(n.size() - 5, 5, ".case") == 0)
            files->push_back(rel);  // cases live one folder down at least
    }
}

// Each file has a parser of its own, which sees double names within that file only. Names that
// clash between files are found here: a/b-c.case and a/b_c.case both begin with a_b_c.
std::vector<Case> load_cases() {
    std::vector<Case> all;
    std::vector<std::string> files;
    collect(e2e::cases_dir(), "", &files);
    std::map<std::string, int> ids;
    for (const std::string &rel : files) {
        Parser p;
        p.rel = rel;
        p.path = std::string(e2e::cases_dir()) + "/" + rel;
        p.dir = p.path.substr(0, p.path.rfind('/'));
        std::ifstream in(p.path, std::ios::binary);
        std::string l;
        while (std::getline(in, l)) p.lines.push_back(l);
        p.run();
        for (Case &c : p.out) {
            if (ids[c.id]++) {
                // Takes the place of any fault the parser had recorded for this case.
                c.error = c.where + ": another file gives the same test name " + c.id;
                c.id += "_" + std::to_string(ids[c.id]);
            }
            all.push_back(c);
        }
    }
    return all;
}

// Loaded on the first call and kept, so the directory is read once and the result does not depend
// on the order in which static objects are set up.
const std::vector<Case> &cases() {
    static const std::vector<Case> all = load_cases();
    return all;
}

// ---- running one case ----

struct CaseRun {
    // A reference, not a copy: the case has to outlive the run.
    const Case &c;
    Term t;
    e2e::TempDir dir;
    // Set by the first poll that runs out of time; later ones then get 0 ms. Ten wrong rows cost
    // one timeout and not ten.
    bool failed_once = false;
    // Keeps the check for crashes in go() from blaming the program for a signal sent by finish().
    bool we_killed = false;

    explicit CaseRun(const Case &cs) : c(cs) {}

    // Gives two places: where holds the line of the title, it.line that of the directive.
    std::string at(const Item &it) const { return c.where + " (line " + std::to_string(it.line) + ")"; }

    // Screen expectations may still be settling: poll them, but spend the
    // full time only on the first one that fails.
    ::testing::AssertionResult poll(const std::function<bool()> &cond, const std::string &what) {
        ::testing::AssertionResult r = t.wait_until(cond, what, failed_once ? 0 : c.timeout);
        if (!r) failed_once = true;
        return r;
    }

    // Carries out one input or waiting step. Failures are recorded without leaving the case, so
    // the later steps still run and can show more of what went wrong.
    void step(const Item &it) {
        switch (it.op) {
        case Op::Keys:
            if (!t.running()) ADD_FAILURE() << at(it) << ": keys typed after the program ended (" << t.status_text() << ")";
            EXPECT_TRUE(t.type(it.text, c.quiet)) << at(it);
            break;
        case Op::Send:
            // Unlike keys, no quiet time is passed and no result is checked. A case that depends
            // on the answer needs a wait: after it.
            t.send(it.text);
            break;
        case Op::WaitQuiet:
            EXPECT_TRUE(t.wait_quiet(it.n, c.timeout)) << at(it);
            break;
        case Op::WaitText:
            EXPECT_TRUE(t.wait_text(it.text, c.timeout)) << at(it);
            break;
        case Op::WaitRow:
            EXPECT_TRUE(t.wait_row(it.n, it.text, c.timeout)) << at(it);
            break;
        case Op::WaitBytes:
            EXPECT_TRUE(t.wait_bytes(it.text, c.timeout)) << at(it);
            break;
        case Op::WaitExit:
            EXPECT_TRUE(t.wait_exit(c.timeout)) << at(it);
            break;
        case Op::Sleep:
            std::this_thread::sleep_for(std::chrono::milliseconds(it.n));
            t.pump(0);
            break;
        case Op::Hangup:
            t.hangup();
            break;
        case Op::Signal:
            t.signal(it.n);
            break;
        default:
            break;
        }
    }

    // Checks that look for something poll, because the output may still be on its way. Checks that
    // something is absent or within a limit look once: they could hold simply because nothing has
    // arrived yet, so a case should let the output come to rest before them.
    void screen_expect(const Item &it) {
        switch (it.op) {
        case Op::Row:
            // The blanks are cut from the expected text here, so a row written with padding in the
            // case file can match.
            EXPECT_TRUE(poll([&] { return t.row(it.n) == rtrim(it.text); },
                             "row " + std::to_string(it.n) + " should read \"" + e2e::escape(it.text) + "\""))
                << at(it);
            break;
        case Op::Screen: {
            // Line k of the block belongs to row n + k: a block of three lines from row 2 covers
            // rows 2, 3 and 4. Other rows are not compared.
            auto same = [&] {
                for (size_t k = 0; k < it.lines.size(); k++) {
                    if (t.row(it.n + (int)k) != rtrim(it.lines[k])) return false;
                }
                return true;
            };
            // The bar in front of each line makes leading blanks visible in the message.
            EXPECT_TRUE(poll(same, "the screen from row " + std::to_string(it.n) + " should read:\n" + [&] {
                std::string s;
                for (const std::string &l : it.lines) s += "  |" + l + "\n";
                return s;
            }())) << at(it);
            break;
        }
        case Op::Contains:
            EXPECT_TRUE(poll([&] { return t.screen_contains(it.text); },
                             "the screen should show \"" + e2e::escape(it.text) + "\""))
                << at(it);
            break;
        case Op::Lacks:
            EXPECT_FALSE(t.screen_contains(it.text)) << at(it) << ": the screen shows \"" << e2e::escape(it.text)
                                                     << "\"\n" << t.describe();
            break;
        case Op::Cursor:
            EXPECT_TRUE(poll([&] { return t.cursor_row() == it.n && t.cursor_col() == it.m; },
                             "the cursor should be at row " + std::to_string(it.n) + " col " + std::to_string(it.m)))
                << at(it);
            break;
        case Op::CellAttr: {
            auto describe_cell = [&](const e2e::Cell &x) {
                return "text=" + x.text + " fg=" + std::to_string(x.fg) + " bg=" + std::to_string(x.bg) +
                       (x.bold ? " bold" : "") + (x.blink ? " blink" : "") + (x.reverse ? " reverse" : "") +
                       (x.underline ? " underline" : "");
            };
            // Reads the cell afresh at each poll. All the listed attributes have to hold; those
            // the case does not mention may have any value.
            auto holds = [&] {
                e2e::Cell x = t.cell(it.n, it.m);
                for (const std::string &w : it.lines) {
                    size_t eq = w.find('=');
                    if (eq != std::string::npos) {
                        std::string k = w.substr(0, eq), v = w.substr(eq + 1);
                        if (k == "text") {
                            // Decoded here and not by the parser. The attributes are split at
                            // blanks, so a blank cell is written text=\x20.
                            if (x.text != e2e::unescape(v)) return false;
                            continue;
                        }
                        // -1 is the value compared for the default colour: bg=default wants -1,
                        // fg=7 wants 7.
                        int want = -1;
                        if (v != "default" && !to_int(v, &want)) return false;
                        if ((k == "fg" ? x.fg : x.bg) != want) return false;
                        continue;
                    }
                    // None of the plain names begins with "no", so the prefix is enough to tell:
                    // noblink gives on false and the name blink.
                    bool on = w.compare(0, 2, "no") != 0;
                    std::string f = on ? w : w.substr(2);
                    bool got = f == "bold" ? x.bold : f == "blink" ? x.blink : f == "reverse" ? x.reverse : x.underline;
                    if (got != on) return false;
                }
                return true;
            };
            std::string want;
            for (const std::string &w : it.lines) want += " " + w;
            EXPECT_TRUE(poll(holds, "cell " + std::to_string(it.n) + "," + std::to_string(it.m) + " should be" + want))
                << at(it) << ": it is " << describe_cell(t.cell(it.n, it.m));
            break;
        }
        case Op::Bytes: {
            // The answer to the last keys, byte for byte.
            auto got = [&] { return t.last_output(); };
            // The result of the poll is dropped on purpose. It gives the bytes time to arrive, and
            // the comparison below then reports the difference. Too few bytes still set
            // failed_once.
            poll([&] { return got().size() >= it.text.size(); }, "");
            // Both sides are escaped so that control bytes can be read in the message.
            EXPECT_EQ(e2e::escape(got()), e2e::escape(it.text)) << at(it) << ": the bytes after the last keys";
            break;
        }
        case Op::BytesAll:
            // Counts from the start of the program, while Bytes looks at what came after the last
            // keys.
            poll([&] { return t.output().size() >= it.text.size(); }, "");
            EXPECT_EQ(e2e::escape(t.output()), e2e::escape(it.text)) << at(it) << ": every byte received";
            break;
        case Op::BytesContain:
            EXPECT_TRUE(poll([&] { return t.output().find(it.text) != std::string::npos; },
                             "the output should contain \"" + e2e::escape(it.text) + "\""))
                << at(it);
            break;
        case Op::BytesLack:
            EXPECT_EQ(t.output().find(it.text), std::string::npos)
                << at(it) << ": the output contains \"" << e2e::escape(it.text) << "\"\n" << t.describe();
            break;
        case Op::AnswerStart:
            poll([&] { return t.last_output().size() >= it.text.size(); }, "");
            // Only as many bytes as expected are compared, so the answer may go on. A shorter
            // answer is cut without error and then fails the comparison.
            EXPECT_EQ(e2e::escape(t.last_output().substr(0, it.text.size())), e2e::escape(it.text))
                << at(it) << ": how the answer to the last keys begins";
            break;
        case Op::AnswerLacks:
            EXPECT_EQ(t.last_output().find(it.text), std::string::npos)
                << at(it) << ": the answer to the last keys contains \"" << e2e::escape(it.text) << "\"\n"
                << t.describe();
            break;
        case Op::BytesMax:
            // With 0 this holds only if nothing came after the last keys.
            EXPECT_LE((int)t.last_output().size(), it.n)
                << at(it) << ": bytes after the last keys: \"" << e2e::escape(t.last_output()) << "\"";
            break;
        case Op::Bells:
            EXPECT_EQ(t.bells(), it.n) << at(it) << ": bells rung since the start";
            break;
        default:
            break;
        }
    }

    // Runs after the program has ended. The file is read for every kind of expectation, but those
    // about the exit status and standard error make no use of it.
    void end_expect(const Item &it) {
        std::string path = dir.file(it.name.empty() ? c.filename : it.name);
        std::string got;
        bool there = e2e::read_file(path, &got);
        switch (it.op) {
        case Op::Exit:
            EXPECT_EQ(t.exit_code(), it.n) << at(it) << ": " << t.status_text() << "\n" << t.describe();
            break;
        case Op::File:
            EXPECT_TRUE(there) << at(it) << ": no file " << path;
            if (there) {
                EXPECT_EQ(e2e::escape(got), e2e::escape(it.text)) << at(it) << ": the bytes of " << path;
            }
            break;
        case Op::FileUnchanged:
            // Without a file beforehand, unchanged means that there is still none.
            if (!c.has_before) {
                EXPECT_FALSE(there) << at(it) << ": there was no file before, and now there is " << path;
            } else {
                EXPECT_TRUE(there) << at(it) << ": " << path << " has gone";
                if (there) {
                    EXPECT_EQ(e2e::escape(got), e2e::escape(c.before)) << at(it) << ": " << path << " changed";
                }
            }
            break;
        case Op::FileAbsent:
        // The same check for both; they differ in the directive, where absent may leave the name
        // out and missing may not.
        case Op::Missing:
            EXPECT_FALSE(e2e::file_exists(path)) << at(it) << ": " << path << " should not exist";
            break;
        case Op::Exists:
            EXPECT_TRUE(e2e::file_exists(path)) << at(it) << ": " << path << " should exist";
            break;
        case Op::Stderr:
            EXPECT_EQ(e2e::escape(t.stderr_text()), e2e::escape(it.text)) << at(it) << ": standard error";
            break;
        case Op::StderrContains:
            EXPECT_NE(t.stderr_text().find(it.text), std::string::npos)
                << at(it) << ": standard error should contain \"" << e2e::escape(it.text) << "\"\n" << t.stderr_text();
            break;
        default:
            break;
        }
    }

    // A program still running after the keys is quit like a user would,
    // and killed if it will not go.
    void finish() {
        if (!t.running()) return;
        // Escape first, so that an editor left in insert mode does not take :q! as text.
        t.type("\x1b", c.quiet);
        if (is_editor(c.program)) t.type(":q!\r", c.quiet);
        // An editor was told to quit and gets 3000 ms for it. Other programs have had just an
        // Escape, so 200 ms is enough before the kill.
        if (t.wait_exit(is_editor(c.program) ? 3000 : 200)) return;
        // Set before the kill, for the check of the end signal in go().
        we_killed = true;
        t.kill();
    }

    void go() {
        ASSERT_FALSE(dir.path.empty()) << "no temporary directory";
        if (c.has_before) {
            ASSERT_TRUE(e2e::write_file(dir.file(c.filename), c.before));
        }
        for (const auto &p : c.puts) {
            ASSERT_TRUE(e2e::write_file(dir.file(p.first), p.second)) << p.first;
        }

        std::vector<std::string> argv = {program_path(c.program)};
        if (c.custom_argv) {
            argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        } else {
            argv.push_back(std::to_string(c.rows));
            argv.push_back(std::to_string(c.cols));
            argv.push_back(std::to_string(c.mode));
            argv.push_back(c.filename);
        }
        e2e::StartOptions o;
        // The terminal is as big as the editor is told; a zero or absurd size
        // is the editor's business, not the terminal's.
        o.rows = c.rows >= 1 && c.rows <= 200 ? c.rows : 24;
        o.cols = c.cols >= 1 && c.cols <= 300 ? c.cols : 80;
        o.cwd = dir.path;
        o.env = c.env;
        o.stderr_to_pty = c.stderr_to_pty;
        o.utf8 = c.utf8;
        o.host_colors = c.host_colors;
        ASSERT_TRUE(t.start(argv, o));

        bool answer = c.novice == "esc" || (c.novice == "auto" && is_editor(c.program));
        if (answer) {
            // The first screen of the editor; a program that ends first
            // (bad arguments) is left to the expectations.  A narrow row
            // shows only the head of the hint.
            ::testing::AssertionResult r = t.wait_text("Type ESCape", c.timeout);
            if (r) {
                EXPECT_TRUE(t.type("\x1b", c.quiet));
                // The ESC is taken alone once the wait for a key's rest has
                // run out: keys sent before that would be read with it.
                EXPECT_TRUE(t.wait_until([&] { return !t.screen_contains("Type ESCape"); },
                                         "the ESC to take the prompt away", c.timeout));
            } else if (t.running())
                ADD_FAILURE() << c.where << ": the first screen did not come\n" << r.message();
        } else {
            t.settle(c.quiet, c.timeout);
        }

        for (const Item &s : c.steps) {
            if (s.op < Op::Row)
                step(s);
            else
                screen_expect(s);
        }

        bool expect_exit = false;
        for (const Item &e : c.expects) {
            if (e.op == Op::Exit) expect_exit = true;
        }
        if (expect_exit && !t.exited()) {
            ::testing::AssertionResult r = t.wait_exit(c.timeout);
            EXPECT_TRUE(r) << c.where << ": the case expects the program to end by itself";
        }
        finish();
        for (const Item &e : c.expects) end_expect(e);

        // A crash or a sanitizer report fails every case, whatever it expects.
        if (t.term_signal() && !we_killed) {
            bool asked = false;
            for (const Item &s : c.steps) asked |= s.op == Op::Signal || s.op == Op::Hangup;
            if (!asked) ADD_FAILURE() << c.where << ": the program died of " << t.status_text() << "\n" << t.describe();
        }
        std::string err = t.stderr_text();
        for (const char *bad : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
            if (err.find(bad) != std::string::npos) ADD_FAILURE() << c.where << ": sanitizer report:\n" << err;
        }
    }
};

// Holds no state; the terminal and directory belong to the CaseRun made for each case.
class Cases : public ::testing::TestWithParam<Case> {};

TEST_P(Cases, Run) {
    const Case &c = GetParam();
    // Comes before the skip, so a faulty case fails even when it is marked to be skipped.
    ASSERT_TRUE(c.error.empty()) << c.error;
    if (!c.skip.empty()) GTEST_SKIP() << c.where << ": " << c.skip;
    CaseRun r(c);
    r.go();
}

// gtest wants each name unique and made of letters, digits and underscores; sanitize() and the
// added numbers see to both.
INSTANTIATE_TEST_SUITE_P(E2E, Cases, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &info) { return info.param.id; });
// Without this, gtest reports a failure when no case file is found and the list is empty.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Cases);

}  // namespace

namespace {

// The case format itself: a fault in a case file names its line.
std::vector<Case> parse(const std::string &text) {
    // Feeds the parser as load_cases() does, but from a string. rel has to end in ".case" because
    // run() cuts five characters off it; path stays empty since the parser does not read it.
    Parser p;
    p.rel = "t/x.case";
    p.dir = "/nonexistent";
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) p.lines.push_back(l);
    p.run();
    return p.out;
}

TEST(CaseFormat, DefaultsStepsAndExpectations) {
    // The doubled backslashes put escapes into the text as a case file would hold them, so value()
    // has something to decode.
    std::vector<Case> cs = parse(
        "args: 10 40 1\n"
        "file: a\\r\\n\n"
        "=== first one\n"
        "keys: \"  x \"\n"
        "wait: row -1 some text\n"
        "expect-row 3: abc\n"
        "expect-file other: z\\x1bA\n"
        "=== second\n"
        "file <<END crlf\n"
        "l1\n"
        "END\n"
        "argv: 1 \"two words\" \\x41\n"
        "expect-exit: 2\n");
    ASSERT_EQ(cs.size(), 2u);
    EXPECT_EQ(cs[0].error, "");
    EXPECT_EQ(cs[0].id, "t_x_first_one");
    EXPECT_EQ(cs[0].rows, 10);
    EXPECT_EQ(cs[0].mode, 1);
    EXPECT_EQ(cs[0].before, "a\r\n");
    ASSERT_EQ(cs[0].steps.size(), 3u);  // the row is checked in its place
    EXPECT_EQ(cs[0].steps[0].text, "  x ");
    EXPECT_EQ(cs[0].steps[1].n, -1);
    EXPECT_EQ(cs[0].steps[1].text, "some text");
    EXPECT_EQ(cs[0].steps[2].op, Op::Row);
    ASSERT_EQ(cs[0].expects.size(), 1u);
    EXPECT_EQ(cs[0].expects[0].name, "other");
    // The literal is in two parts because the compiler would take the A as another hex digit of
    // \x1b.
    EXPECT_EQ(cs[0].expects[0].text, "z\x1b" "A");
    EXPECT_EQ(cs[1].error, "");
    EXPECT_EQ(cs[1].before, "l1\r\n");  // a case's own file replaces the default
    // Shows that splitting comes first: the quoted words stay together, and \x41 is decoded to A
    // afterwards.
    EXPECT_EQ(cs[1].argv, (std::vector<std::string>{"1", "two words", "A"}));
    EXPECT_TRUE(cs[1].steps.empty());
}

TEST(CaseFormat, FaultsNameTheirLine) {
    struct Row {
        const char *text;
        const char *error;
    } rows[] = {
        {"=== a\nfrobnicate: 1\n", "t/x.case:2: unknown directive \"frobnicate\""},
        {"=== a\nkeys: \\q\n", "t/x.case:2: unknown escape \\q"},
        {"=== a\nexpect-screen <<END\nx\n", "t/x.case:2: no closing END"},
        {"=== a\nargs: 24 80\n", "t/x.case:2: args needs: rows cols mode"},
        {"keys: x\n=== a\n", "t/x.case:1: keys belongs inside a case (after ===)"},
        {"=== a\nexpect-cursor: 1\n", "t/x.case:2: expect-cursor: row col"},
        {"=== a\nsignal: NOPE\n", "t/x.case:2: unknown signal NOPE"},
        {"===\n", "t/x.case:1: a case needs a title after ==="},
    };
    for (const Row &r : rows) {
        std::vector<Case> cs = parse(r.text);
        ASSERT_EQ(cs.size(), 1u) << r.text;
        EXPECT_EQ(cs[0].error, r.error) << r.text;
    }
    // The first of two equal names stays without fault and keeps its id; the second gets both the
    // error and the number.
    std::vector<Case> dup = parse("=== same\n=== same\n");
    ASSERT_EQ(dup.size(), 2u);
    EXPECT_EQ(dup[0].error, "");
    EXPECT_NE(dup[1].error, "");
    EXPECT_NE(dup[0].id, dup[1].id);
}

}  // namespace
