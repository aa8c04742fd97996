// The bytes on the wire beside nvi's, on equal terms: the same keys, the
// same pacing (each answer waited for), a 24x80 terminal.  nvi is held to
// the sequences this editor sends by a terminfo entry that has nothing else
// (bbsansi.src: cursor address, erase to end of line, clear, insert and
// delete line, save and restore, CR and LF), and is also run as TERM=ansi.
//
//   versus_nvi [-v] [--pace MS] [--editor PATH]
//
// Two runs: the reply session (the saved files must be the same), and
// paging with Ctrl-F through the file make-paging-file.py makes until
// line 201 is at the top, priced per line brought onto the screen.
// Goals for dalmo-ansi: at most 9,250 bytes for the reply session and at
// most 72 bytes a line paging.  nvi is installed with apt-get when missing.
//
// Exit status: 0 goals met, 1 a run went wrong, 2 over a goal.
#include "benchlib.h"

#include <unistd.h>

namespace {

using namespace bench;

const long kReplyGoal = 9250;
const double kPagingGoal = 72.0;
const int kUntil = 201;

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

int usage_exit() {
    fprintf(stderr, "usage: versus_nvi [-v] [--pace MS] [--editor PATH]\n");
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    bool verbose = false;
    int pace = 30;
    std::string editor = e2e::dalmo_ansi();
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-v")
            verbose = true;
        else if (a == "--pace" && i + 1 < argc)
            pace = atoi(argv[++i]);
        else if (a == "--editor" && i + 1 < argc)
            editor = argv[++i];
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

    // ---- the reply session
    int writes = 0;
    for (const Write &w : session) writes += w.sleep <= 0;
    printf("reply session (24x80, %d writes, each answer waited for %d ms):\n", writes, pace);
    std::string our_text;
    for (Editor *ed : {&ours, &held, &ansi}) {
        e2e::TempDir dir;
        e2e::write_file(dir.file("reply-message.txt"), message);
        Editor e = *ed;
        e.argv.push_back("reply-message.txt");
        Session s;
        run_session(s, e, dir.path, "reply-message.txt", session, pace, false, false, nullptr);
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
    for (Editor *ed : {&ours, &held, &ansi}) {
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
            if (per > kPagingGoal && status == 0) status = 2;
        }
    }
    printf("  goal for dalmo-ansi: at most %.0f bytes a line\n", kPagingGoal);
    return status;
}
