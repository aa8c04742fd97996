// Process services: running a command through the command interpreter,
// the DOS switch character, and where the program lives.
//
// COMSPEC names the interpreter when it is set; otherwise /bin/sh stands in
// for command.com.  DOS passes the interpreter "/c command"; here that is
// "-c command".  Asked to run the interpreter itself (its own name, or
// "command.com"), it starts it interactively.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "fuzz.h"
#include "platform.h"
#include "privdir.h"
#include "reset.h"
#include "tty.h"

static int switch_char = '/';       // DOS's own default

int plat_getswitch(void)
{
    return switch_char;
}

void plat_setswitch(int c)
{
    switch_char = c & 0xFF;
}


#ifdef DALMO_FUZZ
static std::jmp_buf *exit_to;

void plat_fuzz_exit_to(std::jmp_buf *where)
{
    exit_to = where;
}
#endif

void plat_exit(int status)
{
#ifdef DALMO_FUZZ
    if (exit_to != nullptr)
        std::longjmp(*exit_to, status + 1);
#endif
    exit(status);
}

// The descriptors a filter's program gets for its two files, and the
// names that reach them.
enum { FILTER_IN = 3, FILTER_OUT = 4 };
#define FILTER_IN_NAME "/proc/self/fd/3"
#define FILTER_OUT_NAME "/proc/self/fd/4"

const char *plat_exe_dir(void)
{
    static char dir[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", dir, sizeof dir - 1);
    if (n <= 0)
        return "";
    dir[n] = '\0';
    char *slash = strrchr(dir, '/');
    if (slash == nullptr)
        return "";
    slash[slash == dir ? 1 : 0] = '\0';
    return dir;
}

int plat_beside_me(const char *prog, char *path, size_t size)
{
    const char *dir = plat_exe_dir();
    if (prog == nullptr || path == nullptr || dir[0] == '\0' || strchr(prog, '/') != nullptr)
        return 0;
    int n = snprintf(path, size, "%s%s%s", dir, dir[strlen(dir) - 1] == '/' ? "" : "/", prog);
    if (n < 0 || (size_t)n >= size)
        return 0;
#ifdef DALMO_FUZZ
    return 1;                       // nothing is run
#else
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
#endif
}

#ifdef DALMO_FUZZ
// Nothing runs; a filter "succeeds" by copying its input into its output.
static int copy_through(const char *in, const char *out)
{
    PFILE *i = plat_fopen(in, "rb");
    PFILE *o = i != nullptr ? plat_fopen(out, "wb") : nullptr;
    int ok = o != nullptr;
    for (int c; ok && (c = plat_fgetc(i)) != -1;) {
        char b = (char)c;
        ok = plat_fwrite(o, &b, 1);
    }
    if (o != nullptr && !plat_fclose(o))
        ok = 0;
    if (i != nullptr)
        plat_fclose(i);
    return ok ? 0 : 1;
}

static void refused(const char *what)
{
    fprintf(stderr, "restricted mode ran \"%s\"\n", what != nullptr ? what : "(shell)");
    abort();
}

int plat_system(const char *cmd)
{
    if (plat_fuzz_restricted_on())
        refused(cmd);
    return 0;
}

int plat_filter(const char *cmd, const char *in, const char *out)
{
    if (plat_fuzz_restricted_on())
        refused(cmd);
    return copy_through(in, out);
}

// Only the scrambling filter, from beside the program.
int plat_filter_prog(const char *prog, const char *in, const char *out)
{
    char want[4096];
    if (plat_fuzz_restricted_on() && (!plat_beside_me("txflip", want, sizeof want) || strcmp(prog, want) != 0))
        refused(prog);
    return copy_through(in, out);
}
#else
// The line may drop without a signal reaching the editor: the command's
// group has the terminal, so it alone hears of it.  The terminal says so.
static int line_gone(void)
{
    if (plat_hungup())
        return 1;
    struct pollfd p = {0, 0, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

static void sleep_ms(long ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&ts, nullptr);
}

// The command runs in a process group of its own, which has the terminal
// while it runs.  After a hang-up the whole group gets the same news, and
// is killed if it will not go, so that the editor can end and nothing the
// command started outlives it.
static int reap(pid_t pid)
{
    int told = 0;
    long waited = 0;
    int gone = 0;
    for (;;) {
        // WNOWAIT: the ended shell stays unreaped, so its group id cannot
        // pass to another process before the group is cleared below.
        siginfo_t info;
        memset(&info, 0, sizeof info);
        int r = waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT | WNOHANG);
        if (r == 0 && info.si_pid == pid)
            break;
        if (r < 0 && errno != EINTR)
            return -1;
        if (!gone)
            gone = line_gone();
        if (!gone) {
            struct pollfd p = {0, 0, 0};
            // wakes at once when the line drops; no input at all: a plain wait
            if (poll(&p, 1, 20) == 1 && (p.revents & POLLNVAL) != 0)
                sleep_ms(20);
        } else if (!told) {
            kill(-pid, SIGHUP);
            kill(-pid, SIGTERM);
            told = 1;
        } else if (waited >= 1000) {
            kill(-pid, SIGKILL);
            waited = 0;
            sleep_ms(20);
        } else {
            sleep_ms(20);
            waited += 20;
        }
    }
    if (gone)
        kill(-pid, SIGKILL);        // what the shell left running
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The terminal's foreground group, set from a group that may be in the
// background by now.
static void give_terminal(pid_t pgrp)
{
    struct sigaction ign, old;
    memset(&ign, 0, sizeof ign);
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGTTOU, &ign, &old);
    tcsetpgrp(0, pgrp);
    sigaction(SIGTTOU, &old, nullptr);
}

// What the child runs: the interpreter (with a command, or alone), or a
// program by its path; in and out, when not -1, are its files.
struct Spawn {
    const char *sh;
    const char *cmd;                // null: the interpreter alone
    const char *prog;               // run directly instead of the interpreter
    int in, out;
};

// The child's files: for the interpreter its standard input and output,
// for a program the descriptors its two names reach.
static void child_files(const Spawn &s)
{
    if (s.in < 0 || s.out < 0)
        return;
    int to_in = s.prog != nullptr ? FILTER_IN : 0, to_out = s.prog != nullptr ? FILTER_OUT : 1;
    // out of the way of both targets first
    int in = fcntl(s.in, F_DUPFD, 10), out = fcntl(s.out, F_DUPFD, 10);
    if (in < 0 || out < 0 || dup2(in, to_in) < 0 || dup2(out, to_out) < 0)
        _exit(127);
    close(in);
    close(out);
}

static int spawn(const Spawn &s)
{
    // The editor ignores the interrupt while the child has the terminal,
    // as the C library's system() does, and the stop key, which the cooked
    // terminal turns into a signal before and after the child has it.
    struct sigaction ign, oldint, oldquit, oldtstp;
    memset(&ign, 0, sizeof ign);
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGINT, &ign, &oldint);
    sigaction(SIGQUIT, &ign, &oldquit);
    sigaction(SIGTSTP, &ign, &oldtstp);
    tty_suspend();

    int result = -1;
    int fg = isatty(0) && tcgetpgrp(0) == getpgrp();
    pid_t pid = fork();
    if (pid == 0) {
        // Nothing may stop the command: the editor waiting for it would
        // hang with it (there is no job control to resume it).  Set before
        // the terminal is taken, or a Ctrl-Z typed in between stops it.
        signal(SIGTSTP, SIG_IGN);
        signal(SIGTTIN, SIG_IGN);
        signal(SIGTTOU, SIG_IGN);
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        setpgid(0, 0);
        if (fg)
            give_terminal(getpid());
        child_files(s);
        if (s.prog != nullptr)
            execl(s.prog, s.prog, FILTER_IN_NAME, FILTER_OUT_NAME, (char *)nullptr);
        else if (s.cmd == nullptr)
            execlp(s.sh, s.sh, (char *)nullptr);
        else
            execlp(s.sh, s.sh, "-c", s.cmd, (char *)nullptr);
        _exit(127);
    }
    if (pid > 0) {
        setpgid(pid, pid);          // whichever of the two comes first
        if (fg)
            give_terminal(pid);
        result = reap(pid);
        if (fg)
            give_terminal(getpgrp());
    }

    tty_resume();
    sigaction(SIGINT, &oldint, nullptr);
    sigaction(SIGQUIT, &oldquit, nullptr);
    sigaction(SIGTSTP, &oldtstp, nullptr);
    return result;
}

static const char *interpreter(void)
{
    const char *sh = getenv("COMSPEC");
    return sh == nullptr || *sh == '\0' ? "/bin/sh" : sh;
}

int plat_system(const char *cmd)
{
    const char *sh = interpreter();
    int shell = cmd == nullptr || strcasecmp(cmd, "command.com") == 0 || strcmp(cmd, sh) == 0;
    return spawn({sh, shell ? nullptr : cmd, nullptr, -1, -1});
}

// The two files opened here, through the private directory, and given to
// the child; the editor keeps no name of them in the command.
static int run_filter(const char *cmd, const char *prog, const char *in, const char *out)
{
    int ifd = privdir_open(in, 0), ofd = ifd >= 0 ? privdir_open(out, 1) : -1;
    int result = -1;
    if (ifd >= 0 && ofd >= 0)
        result = spawn({interpreter(), cmd, prog, ifd, ofd});
    if (ifd >= 0)
        close(ifd);
    if (ofd >= 0)
        close(ofd);
    return result;
}

int plat_filter(const char *cmd, const char *in, const char *out)
{
    if (cmd == nullptr)
        return -1;
    return run_filter(cmd, nullptr, in, out);
}

int plat_filter_prog(const char *prog, const char *in, const char *out)
{
    if (prog == nullptr || prog[0] != '/')
        return -1;
    return run_filter(nullptr, prog, in, out);
}
#endif

// ---------------------------------------------------------------- reset

void plat_reset(void)
{
    charset_reset();
    console_reset();
    files_reset();
    video_reset();
    switch_char = '/';
}
