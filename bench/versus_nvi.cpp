// The bytes on the wire beside nvi's, on equal terms: the same keys, the
// same pacing (each answer waited for), the same terminal size.
//
//   versus_nvi [-v] [--pace MS] [--editor PATH] [--only NAME] [--corpus] [--dump DIR]
//
// Three parts.  The reply session (24x80; the saved files must be the
// same) and paging with Ctrl-F through the file make-paging-file.py makes
// until line 201 is at the top, priced per line brought onto the screen;
// nvi runs both twice, held to the sequences this editor sent when the
// wire format was first fixed by a terminfo entry that has nothing else
// (bbsansi.src: cursor address, erase to end of line, clear, insert and
// delete line, save and restore, CR and LF), and as TERM=ansi.  Then the
// corpus: every corpus/*.keys session (each names its screen size and its
// file) and the reply session, on this editor and on nvi with TERM=ansi,
// their saved files compared, with the ratio of the bytes per session.
// Goals for dalmo-ansi: at most 8,745 bytes for the reply session and
// 14,708 paging (66.9 a line); over the corpus, the geometric mean of
// the per-session ratios at most 0.90 and the total at most 0.92 of nvi's.
// nvi is installed with apt-get when missing.  --corpus runs only the
// corpus, --only NAME only the corpus sessions whose name holds NAME, and
// --dump DIR writes each run's output stream to DIR.
//
// Exit status: 0 goals met, 1 a run went wrong, 2 over a goal.
#include "benchlib.h"

#include <dirent.h>
#include <math.h>
#include <unistd.h>

#include <algorithm>

namespace {

using namespace bench;

const long kReplyGoal = 8745;
const long kPagingBytes = 14708;    // and so 66.9 bytes a line
const double kMeanGoal = 0.90, kTotalGoal = 0.92;
const int kUntil = 201;

// One corpus session: its keys, the screen it runs on and the file it edits.
struct Corpus {
    std::string name;
    int rows = 24, cols = 80;
    std::string file;               // the name it has in the session's directory
    std::string source;             // copied from here; empty: a new file, made by the session
    bool paging = false;            // the file is the paging file
    std::vector<Write> keys;
};

bool load_corpus(const std::string &path, const std::string &name, const std::string &data, Corpus *c) {
    c->name = name;
    if (!load_keys(path, &c->keys)) return false;
    std::ifstream in(path, std::ios::binary);
    std::string l;
    while (std::getline(in, l)) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        char arg[256];
        if (sscanf(l.c_str(), "#size %dx%d", &c->rows, &c->cols) == 2) continue;
        if (sscanf(l.c_str(), "#file %255s", arg) == 1) {
            c->file = arg;
            c->source = e2e::file_exists(data + "/corpus/" + arg) ? data + "/corpus/" + arg : data + "/" + arg;
        } else if (sscanf(l.c_str(), "#new %255s", arg) == 1) {
            c->file = arg;
        } else if (sscanf(l.c_str(), "#paging %255s", arg) == 1) {
            c->file = arg;
            c->paging = true;
        }
    }
    if (c->file.empty()) {
        fprintf(stderr, "versus_nvi: %s names no file (#file, #new or #paging)\n", path.c_str());
        return false;
    }
    return true;
}

std::vector<std::string> corpus_names(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 5 && n.compare(n.size() - 5, 5, ".keys") == 0) names.push_back(n.substr(0, n.size() - 5));
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void dump(const std::string &dir, const std::string &name, const std::string &bytes) {
    if (!dir.empty()) e2e::write_file(dir + "/" + name, bytes);
}

bool have(const char *prog) {
    std::string cmd = std::string("command -v ") + prog + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

bool install_nvi() {
    if (have("nvi")) return true;
    fprintf(stderr, "versus_nvi: installing nvi with apt-get\n");
    std::string sudo = geteuid() == 0 ? "" : "sudo ";
    std::string cmd = "DEBIAN_FRONTEND=noninteractive " + sudo + "apt-get install -y -qq nvi >/dev/null 2>&1 || (" +
                      sudo + "apt-get update -qq && DEBIAN_FRONTEND=noninteractive " + sudo +
                      "apt-get install -y -qq nvi >/dev/null)";
    return system(cmd.c_str()) == 0 && have("nvi");
}

int reply_and_paging(const Editor &ours, const Editor &held, const Editor &ansi, const std::vector<Write> &session,
                     const std::string &message, const std::string &pages, int pace, bool verbose,
                     const std::string &dumpdir);

int usage_exit() {
    fprintf(stderr, "usage: versus_nvi [-v] [--pace MS] [--editor PATH] [--only NAME] [--corpus] [--dump DIR]\n");
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    bool verbose = false, corpus_only = false;
    int pace = 30;
    std::string editor = e2e::dalmo_ansi(), only, dumpdir;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-v")
            verbose = true;
        else if (a == "--pace" && i + 1 < argc)
            pace = atoi(argv[++i]);
        else if (a == "--editor" && i + 1 < argc)
            editor = argv[++i];
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i], corpus_only = true;
        else if (a == "--dump" && i + 1 < argc)
            dumpdir = argv[++i];
        else if (a == "--corpus")
            corpus_only = true;
        else
            return usage_exit();
    }
    const std::string data = BENCH_DIR;
    std::vector<Write> session;
    std::string message;
    if (!load_keys(data + "/reply-session.keys", &session) ||
        !e2e::read_file(data + "/reply-message.txt", &message)) {
        fprintf(stderr, "versus_nvi: cannot read the session files in %s\n", data.c_str());
        return 1;
    }
    if (!install_nvi()) {
        fprintf(stderr, "versus_nvi: nvi is not installed and apt-get could not install it\n");
        return 1;
    }
    e2e::TempDir work;
    std::string terminfo = work.file("terminfo");
    std::string tic = "tic -o '" + terminfo + "' '" + data + "/bbsansi.src' 2>/dev/null";
    std::string paging_file = work.file("paging.txt");
    std::string make = "python3 '" + data + "/make-paging-file.py' '" + paging_file + "'";
    if (system(tic.c_str()) != 0 || system(make.c_str()) != 0) {
        fprintf(stderr, "versus_nvi: cannot compile bbsansi.src or make the paging file (tic, python3)\n");
        return 1;
    }
    std::string pages;
    e2e::read_file(paging_file, &pages);

    Editor ours{"dalmo-ansi", {editor, "24", "80", "0"}, {}, "Type ESCape for editor"};
    Editor held{"nvi, bbsansi", {"nvi"}, {"TERM=bbsansi", "TERMINFO=" + terminfo}, ""};
    Editor ansi{"nvi, TERM=ansi", {"nvi"}, {"TERM=ansi"}, ""};
    int status = 0;

    if (!corpus_only) status = reply_and_paging(ours, held, ansi, session, message, pages, pace, verbose, dumpdir);

    // ---- the corpus
    std::vector<Corpus> corpus;
    {
        Corpus reply;
        reply.name = "reply-session";
        reply.file = "reply-message.txt";
        reply.source = data + "/reply-message.txt";
        reply.keys = session;
        corpus.push_back(reply);
    }
    for (const std::string &n : corpus_names(data + "/corpus")) {
        Corpus c;
        if (!load_corpus(data + "/corpus/" + n + ".keys", n, data, &c)) return 1;
        corpus.push_back(c);
    }
    if (!only.empty())
        corpus.erase(std::remove_if(corpus.begin(), corpus.end(),
                                    [&](const Corpus &c) { return c.name.find(only) == std::string::npos; }),
                     corpus.end());
    printf("corpus (%zu sessions, each answer waited for %d ms), bytes from start to exit:\n", corpus.size(), pace);
    printf("  %-24s %7s %9s %9s %7s\n", "session", "size", "nvi ansi", "dalmo", "ratio");
    double logsum = 0;
    long total_ours = 0, total_nvi = 0;
    int counted = 0;
    for (const Corpus &c : corpus) {
        size_t bytes[2] = {0, 0};
        std::string texts[2];
        bool ok = true;
        const Editor *eds[2] = {&ansi, &ours};
        for (int k = 0; k < 2; k++) {
            e2e::TempDir dir;
            if (c.paging)
                e2e::write_file(dir.file(c.file), pages);
            else if (!c.source.empty()) {
                std::string text;
                if (!e2e::read_file(c.source, &text)) {
                    printf("  %-24s cannot read %s\n", c.name.c_str(), c.source.c_str());
                    return 1;
                }
                e2e::write_file(dir.file(c.file), text);
            }
            Editor e = *eds[k];
            e.rows = c.rows;
            e.cols = c.cols;
            if (k == 1) {
                e.argv[1] = std::to_string(c.rows);
                e.argv[2] = std::to_string(c.cols);
            }
            e.argv.push_back(c.file);
            Session s;
            run_session(s, e, dir.path, c.file, c.keys, pace, verbose, false, nullptr);
            if (!s.ok && !(c.paging && s.error == "the saved file is missing")) {
                printf("  %-24s %s FAILED: %s\n", c.name.c_str(), eds[k]->name.c_str(), s.error.c_str());
                ok = false;
                break;
            }
            bytes[k] = s.bytes != 0 ? s.bytes : s.t.output().size();
            texts[k] = unix_text(s.saved);
            dump(dumpdir, c.name + (k == 0 ? ".nvi" : ".dalmo"), s.t.output());
            dump(dumpdir, c.name + (k == 0 ? ".nvi.saved" : ".dalmo.saved"), texts[k]);
        }
        if (!ok) {
            status = 1;
            continue;
        }
        double ratio = (double)bytes[1] / (double)bytes[0];
        printf("  %-24s %3dx%-3d %9zu %9zu %7.3f%s\n", c.name.c_str(), c.rows, c.cols, bytes[0], bytes[1], ratio,
               texts[0] == texts[1] ? "" : "   saved files DIFFER");
        if (texts[0] != texts[1]) status = 1;
        logsum += log(ratio);
        total_ours += (long)bytes[1];
        total_nvi += (long)bytes[0];
        counted++;
    }
    if (counted > 0) {
        double mean = exp(logsum / counted), whole = (double)total_ours / (double)total_nvi;
        printf("  geometric mean of the ratios %.3f (goal <= %.2f); total %ld against %ld: %.3f (goal <= %.2f)\n",
               mean, kMeanGoal, total_ours, total_nvi, whole, kTotalGoal);
        if ((mean > kMeanGoal || whole > kTotalGoal) && status == 0 && only.empty()) status = 2;
    }
    return status;
}

namespace {

int reply_and_paging(const Editor &ours, const Editor &held, const Editor &ansi, const std::vector<Write> &session,
                     const std::string &message, const std::string &pages, int pace, bool verbose,
                     const std::string &dumpdir) {
    int status = 0;
    // ---- the reply session
    int writes = 0;
    for (const Write &w : session) writes += w.sleep <= 0;
    printf("reply session (24x80, %d writes, each answer waited for %d ms):\n", writes, pace);
    std::string our_text;
    for (const Editor *ed : {&ours, &held, &ansi}) {
        e2e::TempDir dir;
        e2e::write_file(dir.file("reply-message.txt"), message);
        Editor e = *ed;
        e.argv.push_back("reply-message.txt");
        Session s;
        run_session(s, e, dir.path, "reply-message.txt", session, pace, false, false, nullptr);
        dump(dumpdir, std::string("reply.") + (ed == &ours ? "dalmo" : ed == &held ? "bbsansi" : "nvi"), s.t.output());
        if (!s.ok) {
            printf("  %-16s FAILED: %s\n", ed->name.c_str(), s.error.c_str());
            status = 1;
            continue;
        }
        std::string text = unix_text(s.saved);
        if (ed == &ours) our_text = text;
        bool same = text == our_text;
        printf("  %-16s %6zu bytes   saved file md5 %s%s\n", ed->name.c_str(), s.bytes, md5(text).c_str(),
               ed == &ours ? "" : same ? " (the same)" : " (DIFFERENT)");
        if (ed == &ours) {
            printf("  %-16s %6ld bytes   (cells that must change, addressing free)\n", "floor", s.floor);
            if ((long)s.bytes > kReplyGoal && status == 0) status = 2;
        } else if (!same) {
            status = 1;
        }
    }
    printf("  goal for dalmo-ansi: at most %ld bytes\n", kReplyGoal);

    // ---- paging
    printf("paging (24x80, Ctrl-F until line %d is at the top, each answer waited for):\n", kUntil);
    for (const Editor *ed : {&ours, &held, &ansi}) {
        e2e::TempDir dir;
        e2e::write_file(dir.file("paging.txt"), pages);
        Editor e = *ed;
        e.argv.push_back("paging.txt");
        Paging p = run_paging(e, dir.path, ed == &ours ? "\x1b" : "", kUntil, pace, verbose);
        if (!p.ok) {
            printf("  %-16s FAILED: %s\n", ed->name.c_str(), p.error.c_str());
            status = 1;
            continue;
        }
        double per = (double)p.bytes / (double)p.lines;
        printf("  %-16s %6ld bytes for %ld lines in %d pages: %.1f a line\n", ed->name.c_str(), p.bytes, p.lines,
               p.pages, per);
        if (ed == &ours) {
            printf("  %-16s %6ld bytes: %.1f a line (cells that must change, addressing free)\n", "floor", p.floor,
                   (double)p.floor / (double)p.lines);
            if (p.bytes > kPagingBytes && status == 0) status = 2;
        }
    }
    printf("  goal for dalmo-ansi: at most %ld bytes\n", kPagingBytes);
    return status;
}

}  // namespace
