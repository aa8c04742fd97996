// The console: keys from standard input as DOS delivers them, the byte
// stream to standard output, the terminal's modes, and the caller hanging up.
//
// Terminals send escape sequences for the special keys; they are turned
// into 0 and the DOS scan code.  A sequence counts only when its bytes
// arrive together: each byte must follow the one before within
// SEQ_WAIT_MS (30 ms, several byte times even at 1200 bit/s, well below a
// typist's fastest).  A lone ESC, or ESC followed later by other keys,
// stays ESC and those keys.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "fuzz.h"
#include "platform.h"
#include "reset.h"
#include "tty.h"

#define SEQ_WAIT_MS 30
#define SCAN_WAIT_MS 250            // the scan code after a 0 byte
#define UNKNOWN_SCAN 0xFF           // a sequence we do not know: no such key
#define CTRL_AT_SCAN 0x03           // what DOS gives for Ctrl-@
#define CTRL_C 0x03
#define BREAK_EVERY 16              // asks for a Ctrl-C between two looks at the line
#define BREAK_GAP_MS 20             // and at least this long between two looks

enum { TIMEOUT = -1, GONE = -2 };

static struct termios orig_in;      // standard input as we found it
static int in_raw;
static tcflag_t orig_opost;         // standard output's OPOST as we found it
static int out_raw;
static int suspended_in, suspended_out;

static int wake[2] = {-1, -1};      // the hang-up handler writes here
static volatile sig_atomic_t hung_sig;
static int hung_input;

static unsigned char pend[1024];    // bytes read ahead, delivered before new input
static int npend;
static int pending_scan = -1;       // the scan code half of an extended key

// ---------------------------------------------------------------- hang-up

static void on_hangup(int)
{
    int saved = errno;
    hung_sig = 1;
    if (wake[1] >= 0) {
        char b = 0;
        ssize_t r = write(wake[1], &b, 1);
        (void)r;
    }
    // Long operations poll the interrupt flag; raising it makes them stop
    // soon, so the editor reaches its next key read and ends.
    struct sigaction sa;
    if (sigaction(SIGINT, nullptr, &sa) == 0 && sa.sa_handler != SIG_DFL
        && sa.sa_handler != SIG_IGN)
        raise(SIGINT);
    errno = saved;
}

int plat_hungup(void)
{
    return hung_sig || hung_input;
}

// A crash must not leave the caller's terminal without echo: put it back,
// then let the signal take its earlier course.
static const int fatal_signals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
static struct sigaction fatal_old[sizeof fatal_signals / sizeof fatal_signals[0]];

static void on_fatal(int signo)
{
    if (in_raw || out_raw) {        // and its own colours
        ssize_t r = write(1, "\x1b[0m", 4);
        (void)r;
    }
    if (in_raw)
        tcsetattr(0, TCSANOW, &orig_in);
    if (out_raw) {
        struct termios t;
        if (tcgetattr(1, &t) == 0) {
            t.c_oflag = (t.c_oflag & ~(tcflag_t)OPOST) | orig_opost;
            tcsetattr(1, TCSANOW, &t);
        }
    }
    for (size_t i = 0; i < sizeof fatal_signals / sizeof fatal_signals[0]; i++)
        if (fatal_signals[i] == signo)
            sigaction(signo, &fatal_old[i], nullptr);
    raise(signo);
}

static void install_handlers(void)
{
    static int done;
    if (done)
        return;
    done = 1;
    if (pipe(wake) == 0) {
        for (int fd : wake) {
            fcntl(fd, F_SETFD, FD_CLOEXEC);
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_hangup;      // no SA_RESTART: a blocked read must return
    sigemptyset(&sa.sa_mask);
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);       // a dead terminal gives EPIPE, not death
    struct sigaction fa;
    memset(&fa, 0, sizeof fa);
    fa.sa_handler = on_fatal;
    sigemptyset(&fa.sa_mask);
    for (size_t i = 0; i < sizeof fatal_signals / sizeof fatal_signals[0]; i++)
        sigaction(fatal_signals[i], &fa, &fatal_old[i]);
    atexit(plat_console_close);
}

// ---------------------------------------------------------------- terminal modes

static void input_raw(void)
{
    if (in_raw || !isatty(0) || tcgetattr(0, &orig_in) != 0)
        return;
    struct termios t = orig_in;
    t.c_lflag &= ~(tcflag_t)(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_iflag &= ~(tcflag_t)(IXON | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSANOW, &t) == 0)
        in_raw = 1;
}

static void input_restore(void)
{
    if (!in_raw)
        return;
    tcsetattr(0, TCSANOW, &orig_in);
    in_raw = 0;
}

// TCSANOW throughout: draining output to a terminal nobody reads would hang.
void plat_output_raw(int on)
{
    struct termios t;
    if (!isatty(1) || tcgetattr(1, &t) != 0)
        return;
    if (on) {
        if (!out_raw)
            orig_opost = t.c_oflag & OPOST;
        t.c_oflag &= ~(tcflag_t)OPOST;
        if (tcsetattr(1, TCSANOW, &t) == 0)
            out_raw = 1;
    } else if (out_raw) {
        t.c_oflag = (t.c_oflag & ~(tcflag_t)OPOST) | orig_opost;
        tcsetattr(1, TCSANOW, &t);
        out_raw = 0;
    }
}

void plat_console_open(void)
{
    install_handlers();
    input_raw();
}

void plat_console_close(void)
{
    plat_output_raw(0);
    input_restore();
}

// The last restore: once the terminal gives signals again, a key still
// arriving (Ctrl-\, Ctrl-Z) must not kill or stop a program on its way out.
void plat_console_end(void)
{
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    signal(SIGTSTP, SIG_IGN);
    plat_console_close();
}

// A command gets the terminal back as it was, but the system echoes keys
// typed meanwhile over whatever the editor drew: unless the command was
// lent the terminal to show its own output, it runs without the echo.
static int lent_for_output;

void plat_lend_terminal(void)
{
    lent_for_output = 1;
}

void tty_suspend(void)
{
    suspended_in = in_raw;
    suspended_out = out_raw;
    plat_console_close();
    struct termios t;
    if (suspended_in && !lent_for_output && tcgetattr(0, &t) == 0) {
        t.c_lflag &= ~(tcflag_t)(ECHO | ECHONL);
        tcsetattr(0, TCSANOW, &t);
    }
    lent_for_output = 0;
}

void tty_resume(void)
{
    if (suspended_in)
        input_raw();
    if (suspended_out)
        plat_output_raw(1);
    suspended_in = suspended_out = 0;
}


// ---------------------------------------------------------------- output

#ifdef DALMO_FUZZ
static int fuzz_bursts;
static int fuzz_ahead(void);

void plat_fuzz_bursts(int on)
{
    fuzz_bursts = on;
}

static void (*fuzz_output)(const char *, int);
static void (*fuzz_waiting)(void);

void plat_fuzz_watch(void (*output)(const char *, int), void (*waiting)(void))
{
    fuzz_output = output;
    fuzz_waiting = waiting;
}
#endif

void plat_write_out(const char *buf, int n)
{
#ifdef DALMO_FUZZ
    if (fuzz_output != nullptr && n > 0)
        fuzz_output(buf, n);
    n = 0;
#endif
    while (n > 0) {
        if (plat_hungup()) {        // do not block on a terminal nobody reads
            struct pollfd p = {1, POLLOUT, 0};
            if (poll(&p, 1, 100) <= 0 || !(p.revents & POLLOUT))
                return;
        }
        ssize_t w = write(1, buf, (size_t)n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        buf += w;
        n -= (int)w;
    }
}

// ---------------------------------------------------------------- reading bytes

static long now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

#ifdef DALMO_FUZZ
static const unsigned char *fuzz_keys;
static size_t fuzz_len, fuzz_pos;

void plat_fuzz_keys(const unsigned char *data, size_t n)
{
    fuzz_keys = data;
    fuzz_len = data != nullptr ? n : 0;
    fuzz_pos = 0;
    npend = 0;
    pending_scan = -1;
}

// Three keys in four arrive while the editor is still busy with the last.
static int fuzz_ahead(void)
{
    return fuzz_bursts && fuzz_pos < fuzz_len && ((fuzz_pos * 2654435761u) >> 13) % 4 != 0;
}
#endif

// The next input byte, waiting at most wait_ms (-1: for ever).
static int nextbyte(int wait_ms)
{
    if (hung_sig)
        return GONE;
    if (npend > 0) {
        int c = pend[0];
        memmove(pend, pend + 1, (size_t)--npend);
        return c;
    }
#ifdef DALMO_FUZZ
    // All the bytes are there at once, as if they came together.
    if (fuzz_pos < fuzz_len)
        return fuzz_keys[fuzz_pos++];
    return wait_ms < 0 ? GONE : TIMEOUT;
#endif
    if (hung_input)
        return GONE;
    long deadline = wait_ms < 0 ? 0 : now_ms() + wait_ms;
    for (;;) {
        int left = -1;
        if (wait_ms >= 0) {
            left = (int)(deadline - now_ms());
            if (left < 0)
                left = 0;
        }
        struct pollfd p[2] = {{0, POLLIN, 0}, {wake[0], POLLIN, 0}};
        int r = poll(p, wake[0] >= 0 ? 2 : 1, left);
        if (hung_sig)
            return GONE;
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0)
            return TIMEOUT;
        if (r < 0 || p[0].revents == 0)
            continue;
        unsigned char b;
        ssize_t n = read(0, &b, 1);
        if (n == 1)
            return b;
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        hung_input = 1;             // end of input, or the line is gone
        return GONE;
    }
}

// Gives bytes back, to be read again before anything new.
static void unread(const unsigned char *s, int n)
{
    if (n <= 0 || npend + n > (int)sizeof pend)
        return;
    memmove(pend + n, pend, (size_t)npend);
    memcpy(pend, s, (size_t)n);
    npend += n;
}

// Typed before anything still unread, after what was read ahead.
void plat_keys_give(const unsigned char *s, int n)
{
    if (n > 0 && npend + n <= (int)sizeof pend) {
        memcpy(pend + npend, s, (size_t)n);
        npend += n;
    }
}

// ---------------------------------------------------------------- escape sequences

struct keyseq {
    const char *seq;                // what follows the ESC
    int scan;
};

static const keyseq seqtab[] = {
    // F1-F10: VT100/xterm, VT220, the linux console, ANSI-BBS
    {"OP", 0x3B}, {"OQ", 0x3C}, {"OR", 0x3D}, {"OS", 0x3E}, {"Ot", 0x3F},
    {"[11~", 0x3B}, {"[12~", 0x3C}, {"[13~", 0x3D}, {"[14~", 0x3E}, {"[15~", 0x3F},
    {"[17~", 0x40}, {"[18~", 0x41}, {"[19~", 0x42}, {"[20~", 0x43}, {"[21~", 0x44},
    {"[[A", 0x3B}, {"[[B", 0x3C}, {"[[C", 0x3D}, {"[[D", 0x3E}, {"[[E", 0x3F},
    // F11, F12 as DOS numbers them; some terminals send the same for
    // Shift-F1, Shift-F2, which then do nothing rather than discard changes
    {"[23~", 0x85}, {"[24~", 0x86},
    // Shift-F1-F10: xterm with modifiers, older xterm, the linux console and rxvt
    {"[1;2P", 0x54}, {"[1;2Q", 0x55}, {"[1;2R", 0x56}, {"[1;2S", 0x57},
    {"O2P", 0x54}, {"O2Q", 0x55}, {"O2R", 0x56}, {"O2S", 0x57},
    {"[15;2~", 0x58}, {"[17;2~", 0x59}, {"[18;2~", 0x5A}, {"[19;2~", 0x5B},
    {"[20;2~", 0x5C}, {"[21;2~", 0x5D},
    {"[25~", 0x56}, {"[26~", 0x57}, {"[28~", 0x58}, {"[29~", 0x59},
    {"[31~", 0x5A}, {"[32~", 0x5B}, {"[33~", 0x5C}, {"[34~", 0x5D},
    // cursor keys, normal and application mode
    {"[A", 0x48}, {"[B", 0x50}, {"[C", 0x4D}, {"[D", 0x4B},
    {"OA", 0x48}, {"OB", 0x50}, {"OC", 0x4D}, {"OD", 0x4B},
    // Home, End, PgUp, PgDn, Ins, Del; ANSI-BBS uses K, V, U and @
    {"[H", 0x47}, {"OH", 0x47}, {"[1~", 0x47}, {"[7~", 0x47},
    {"[F", 0x4F}, {"OF", 0x4F}, {"[4~", 0x4F}, {"[8~", 0x4F}, {"[K", 0x4F},
    {"[5~", 0x49}, {"[V", 0x49}, {"[6~", 0x51}, {"[U", 0x51},
    {"[2~", 0x52}, {"[@", 0x52}, {"[3~", 0x53},
};

static int lookup(const char *seq)
{
    for (const keyseq &k : seqtab)
        if (strcmp(k.seq, seq) == 0)
            return k.scan;
    return UNKNOWN_SCAN;
}

// After an ESC: decode a sequence that arrives with it, or give the bytes
// back and let the ESC stand alone.  A complete sequence returns 0 with its
// scan code pending.
static int escape(void)
{
    unsigned char seq[24];
    int n = 0;
    int c = nextbyte(SEQ_WAIT_MS);
    if (c < 0)
        return 0x1B;
    seq[n++] = (unsigned char)c;
    if (c != '[' && c != 'O') {
        unread(seq, n);
        return 0x1B;
    }
    int intro = c;
    c = nextbyte(SEQ_WAIT_MS);
    if (intro == '[' && c == '[') {         // the linux console's F1-F5
        seq[n++] = (unsigned char)c;
        c = nextbyte(SEQ_WAIT_MS);
    } else {
        while (c >= 0x20 && c <= 0x3F && n < 20) {
            seq[n++] = (unsigned char)c;
            c = nextbyte(SEQ_WAIT_MS);
        }
    }
    if (c < 0x40 || c > 0x7E) {             // not a sequence after all
        if (c >= 0)
            seq[n++] = (unsigned char)c;
        unread(seq, n);
        return 0x1B;
    }
    seq[n++] = (unsigned char)c;
    seq[n] = '\0';
    pending_scan = lookup((const char *)seq);
    return 0;
}

int plat_keys_waiting(void)
{
    if (pending_scan >= 0 || npend > 0)
        return 1;
#ifdef DALMO_FUZZ
    if (fuzz_ahead())
        return 1;
#endif
    if (hung_sig || hung_input)
        return 0;
    // Bytes actually there: a closed line or /dev/null is readable but
    // holds no key.  Nothing is read here, so the timing that tells a lone
    // ESC from a key sequence is untouched.
    int n = 0;
    return ioctl(0, FIONREAD, &n) == 0 && n > 0;
}

// Long operations ask often; the line is looked at only now and then.
// What has been typed is read ahead into pend, where it stays in order for
// plat_readkey, and the first Ctrl-C among it is taken out.  The byte
// after a 0 is a scan code, not a key.
static unsigned break_calls;
static long break_last = -BREAK_GAP_MS;

int plat_break_typed(void)
{
    if (++break_calls % BREAK_EVERY != 0)
        return 0;
#ifdef DALMO_FUZZ
    // The keys left are what was typed meanwhile: no clock, so that a run
    // can be repeated.
    while (npend < (int)sizeof pend && fuzz_pos < fuzz_len)
        pend[npend++] = fuzz_keys[fuzz_pos++];
#else
    long t = now_ms();
    if (t - break_last < BREAK_GAP_MS)
        return 0;
    break_last = t;
    int n = 0;
    int room = (int)sizeof pend - npend;
    if (!hung_sig && !hung_input && room > 0 && ioctl(0, FIONREAD, &n) == 0 && n > 0) {
        ssize_t r = read(0, pend + npend, (size_t)(n < room ? n : room));
        if (r > 0)
            npend += (int)r;
    }
#endif
    for (int i = 0; i < npend; i++) {
        if (pend[i] == 0) {
            i++;
            continue;
        }
        if (pend[i] == CTRL_C) {
            memmove(pend + i, pend + i + 1, (size_t)(npend - i - 1));
            npend--;
            return 1;
        }
    }
    return 0;
}

int plat_readkey(void)
{
#ifdef DALMO_FUZZ
    if (fuzz_waiting != nullptr && !plat_keys_waiting())
        fuzz_waiting();
#endif
    if (pending_scan >= 0) {
        int s = pending_scan;
        pending_scan = -1;
        return s;
    }
    int c = nextbyte(-1);
    if (c < 0)
        return -1;
    if (c == 0) {
        // 0 and a scan code come together; a lone 0 is Ctrl-@, whose
        // next key must not be taken for a scan code.
        int s = nextbyte(SCAN_WAIT_MS);
        pending_scan = s < 0 ? CTRL_AT_SCAN : s;
        return 0;
    }
    if (c == 0x1B)
        return escape();
    if (c == 0x7F)
        return 0x08;                // what xterm, PuTTY and the linux console send for Backspace
    return c;
}

// ---------------------------------------------------------------- reset

// The terminal's modes go back as they were found; the handlers and the
// wake-up pipe stay for the process, emptied.
void console_reset(void)
{
    plat_console_close();
    suspended_in = suspended_out = 0;
    hung_sig = 0;
    hung_input = 0;
    if (wake[0] >= 0) {
        char b[64];
        while (read(wake[0], b, sizeof b) > 0)
            ;
    }
    npend = 0;
    pending_scan = -1;
    lent_for_output = 0;
    break_calls = 0;
    break_last = -BREAK_GAP_MS;
}
