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

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "fuzz.h"
#include "platform.h"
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

#ifdef DALMO_FUZZ
// Nothing runs: the command "succeeds" by copying the older of the two
// newest temporary files into the newer, as a filter that changes nothing.
static char fuzz_temps[2][128];

void plat_fuzz_temp_made(const char *name)
{
    snprintf(fuzz_temps[0], sizeof fuzz_temps[0], "%s", fuzz_temps[1]);
    snprintf(fuzz_temps[1], sizeof fuzz_temps[1], "%s", name);
}

// The command a restricted session may run: txflip 'in' 'out'.
static int scrambler_only(const char *cmd)
{
    char expect[300];
    snprintf(expect, sizeof expect, "txflip '%s' '%s'", fuzz_temps[0], fuzz_temps[1]);
    return cmd != nullptr && strcmp(cmd, expect) == 0;
}

int plat_system(const char *cmd)
{
    if (plat_fuzz_restricted_on() && !scrambler_only(cmd)) {
        fprintf(stderr, "restricted mode ran \"%s\"\n", cmd != nullptr ? cmd : "(shell)");
        abort();
    }
    PFILE *in = plat_fopen(fuzz_temps[0], "rb");
    PFILE *out = in != nullptr ? plat_fopen(fuzz_temps[1], "wb") : nullptr;
    int ok = out != nullptr;
    for (int c; ok && (c = plat_fgetc(in)) != -1;) {
        char b = (char)c;
        ok = plat_fwrite(out, &b, 1);
    }
    if (out != nullptr && !plat_fclose(out))
        ok = 0;
    if (in != nullptr)
        plat_fclose(in);
    return ok ? 0 : 1;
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

int plat_system(const char *cmd)
{
    const char *sh = getenv("COMSPEC");
    if (sh == nullptr || *sh == '\0')
        sh = "/bin/sh";
    int shell = cmd == nullptr || strcasecmp(cmd, "command.com") == 0 || strcmp(cmd, sh) == 0;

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
        if (shell)
            execlp(sh, sh, (char *)nullptr);
        else
            execlp(sh, sh, "-c", cmd, (char *)nullptr);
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
