// The console: keys from standard input as DOS delivers them, the byte
// stream to standard output, the terminal's modes, and the caller hanging up.
//
// What the terminal sends is read in blocks into a queue and decoded from
// there.  Escape sequences for the special keys become 0 and the DOS scan
// code.  A slow or bursty line may split a sequence: after an ESC, and
// between the later bytes of a sequence, the next byte is waited for up to
// DALMO_KEYWAIT milliseconds (300 by default).  Bytes that turn out to
// form no key are the keys they are, ESC first.  Telnet's Enter (CR NUL,
// CR LF) is one CR; under the utf8 character set, UTF-8 letters become
// their code page 437 bytes.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "fuzz.h"
#include "platform.h"
#include "reset.h"
#include "tty.h"

#define KEYWAIT_MS 300              // the default wait for the rest of a key
#define KEYWAIT_MAX_MS 10000
#define UNKNOWN_SCAN 0xFF           // a key we do not know, or a letter code page 437 lacks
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

// Bytes read from the terminal and not yet taken as keys: inq[qhead..qtail).
static unsigned char inq[16384];
static int qhead, qtail;
static int pending_scan = -1;       // the scan code half of an extended key
static int after_cr;                // the last key was a CR: a NUL or LF next is the rest of its Enter
static int no_break;                // bytes from qhead on known to hold no Ctrl-C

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

// How long the rest of a key may take to come.  Read at each wait, so that
// a bad value costs nothing but the default.
static int keywait(void)
{
    const char *v = getenv("DALMO_KEYWAIT");
    if (v == nullptr || *v == '\0')
        return KEYWAIT_MS;
    char *end;
    errno = 0;
    long ms = strtol(v, &end, 10);
    if (errno != 0 || *end != '\0' || ms < 0 || ms > KEYWAIT_MAX_MS)
        return KEYWAIT_MS;
    return (int)ms;
}

static void keys_reset(void);

#ifdef DALMO_FUZZ
static const unsigned char *fuzz_keys;
static size_t fuzz_len, fuzz_pos;

void plat_fuzz_keys(const unsigned char *data, size_t n)
{
    fuzz_keys = data;
    fuzz_len = data != nullptr ? n : 0;
    fuzz_pos = 0;
    keys_reset();
}

// Three keys in four arrive while the editor is still busy with the last.
static int fuzz_ahead(void)
{
    return fuzz_bursts && fuzz_pos < fuzz_len && ((fuzz_pos * 2654435761u) >> 13) % 4 != 0;
}
#endif

// Room at the end of the queue, moving what is unread to its front.
static int room(void)
{
    if (qhead == qtail) {
        qhead = qtail = 0;
    } else if (qtail == (int)sizeof inq && qhead > 0) {
        memmove(inq, inq + qhead, (size_t)(qtail - qhead));
        qtail -= qhead;
        qhead = 0;
    }
    return (int)sizeof inq - qtail;
}

// Adds what the terminal has sent to the queue, waiting at most wait_ms
// (-1: for ever) for the first byte: one poll and one read for a block.
// 1 when bytes came, else TIMEOUT or GONE.
static int fill(int wait_ms)
{
    if (hung_sig)
        return GONE;
    int free = room();
    if (free == 0)
        return 1;                   // a full queue: what it holds comes first
#ifdef DALMO_FUZZ
    // The bytes come one by one, each as soon as it is asked for.
    if (fuzz_pos < fuzz_len) {
        inq[qtail++] = fuzz_keys[fuzz_pos++];
        return 1;
    }
    return wait_ms < 0 ? GONE : TIMEOUT;
#endif
    if (hung_input)
        return GONE;
    long deadline = wait_ms <= 0 ? 0 : now_ms() + wait_ms;
    for (;;) {
        int left = wait_ms;
        if (wait_ms > 0) {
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
        ssize_t n = read(0, inq + qtail, (size_t)free);
        if (n > 0) {
            qtail += (int)n;
            return 1;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        hung_input = 1;             // end of input, or the line is gone
        return GONE;
    }
}

// The byte k places from the front of the queue, waiting up to wait_ms
// for each byte still to come; TIMEOUT or GONE if it does not.
static int peek(int k, int wait_ms)
{
    while (qtail - qhead <= k) {
        int r = fill(wait_ms);
        if (r < 0)
            return r;
    }
    return inq[qhead + k];
}

static void take(int n)
{
    qhead += n;
    no_break = no_break > n ? no_break - n : 0;
}

// Telnet sends Enter as CR NUL or CR LF: the second byte goes with the CR.
static void drop_enter_rest(void)
{
    if (after_cr && qtail > qhead) {
        if (inq[qhead] == 0 || inq[qhead] == '\n')
            take(1);
        after_cr = 0;
    }
}

// Nothing read ahead, no key half delivered: as at start.
static void keys_reset(void)
{
    qhead = qtail = 0;
    pending_scan = -1;
    after_cr = 0;
    no_break = 0;
}

// Typed before anything still unread, after what was read ahead.
void plat_keys_give(const unsigned char *s, int n)
{
    if (s == nullptr || n <= 0 || n > room())
        return;
    memcpy(inq + qtail, s, (size_t)n);
    qtail += n;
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

#define SEQ_MAX 20                  // bytes after the ESC; a longer run is no key

enum { SEQ_NONE, SEQ_MORE, SEQ_KEY };

// What the n bytes after an ESC are: a key (its scan code in *scan), the
// start of one, or no key at all.  ESC O and the linux console's ESC [ [
// count only as the table has them, so that ESC then "Oh" (leave the
// insert, open a line, type) stays what was typed.  Any other complete
// control sequence is a key, one we may not know.
static int seqkind(const unsigned char *seq, int n, int *scan)
{
    if (seq[0] == 'O' || (n >= 2 && seq[1] == '[')) {
        int more = SEQ_NONE;
        for (const keyseq &k : seqtab) {
            if (strncmp(k.seq, (const char *)seq, (size_t)n) != 0)
                continue;
            if (k.seq[n] == '\0') {
                *scan = k.scan;
                return SEQ_KEY;
            }
            more = SEQ_MORE;
        }
        return more;
    }
    // ESC [, parameter bytes, intermediate bytes, a final byte
    int i = 1;
    while (i < n && seq[i] >= 0x30 && seq[i] <= 0x3F)
        i++;
    while (i < n && seq[i] >= 0x20 && seq[i] <= 0x2F)
        i++;
    if (i == n)
        return SEQ_MORE;
    if (i != n - 1 || seq[i] < 0x40 || seq[i] > 0x7E)
        return SEQ_NONE;
    *scan = UNKNOWN_SCAN;
    for (const keyseq &k : seqtab)
        if (strlen(k.seq) == (size_t)n && memcmp(k.seq, seq, (size_t)n) == 0)
            *scan = k.scan;
    return SEQ_KEY;
}

// The ESC at the front of the queue: a key's sequence, taken whole (0 is
// returned, the scan code pending), or the ESC alone, the bytes after it
// left to be read as keys.  A byte that can start no sequence ends the
// wait at once.
static int escape(void)
{
    unsigned char seq[SEQ_MAX + 1];
    int n = 0;
    int c = peek(1, keywait());
    if (c != '[' && c != 'O') {
        take(1);
        return 0x1B;
    }
    seq[n++] = (unsigned char)c;
    for (;;) {
        int scan = UNKNOWN_SCAN;
        int kind = seqkind(seq, n, &scan);
        if (kind == SEQ_KEY) {
            take(1 + n);
            pending_scan = scan;
            return 0;
        }
        if (kind == SEQ_NONE || n == SEQ_MAX)
            break;
        c = peek(1 + n, keywait());
        if (c < 0)
            break;
        seq[n++] = (unsigned char)c;
    }
    take(1);
    return 0x1B;
}

// ---------------------------------------------------------------- UTF-8

// A UTF-8 letter at the front of the queue (under the utf8 character set,
// lead byte c): its code page 437 byte, or a key we do not know when the
// code page lacks it.  A byte that starts no valid sequence is itself.
static int utf8_key(int c)
{
    int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    uint32_t u = (uint32_t)c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (int k = 1; k < len; k++) {
        int b = peek(k, keywait());
        int lo = 0x80, hi = 0xBF;
        if (k == 1) {               // no overlong forms, surrogates or code points past U+10FFFF
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
            else if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        }
        if (b < lo || b > hi) {
            take(1);
            return c;
        }
        u = (u << 6) | (uint32_t)(b & 0x3F);
    }
    take(len);
    int byte = plat_ucs_cp437(u);
    if (byte < 0x80) {
        pending_scan = UNKNOWN_SCAN;
        return 0;
    }
    return byte;
}

// ---------------------------------------------------------------- keys

// Whether the bytes in the queue make a whole key, read without a wait:
// not an ESC, a 0 or a UTF-8 lead byte whose rest is still to come.
static int key_complete(void)
{
    int have = qtail - qhead;
    if (have == 0)
        return 0;
    const unsigned char *q = inq + qhead;
    if (q[0] == 0)
        return have >= 2;
    if (q[0] == 0x1B) {
        if (have < 2)
            return 0;
        if (q[1] != '[' && q[1] != 'O')
            return 1;
        for (int n = 1; n <= SEQ_MAX; n++) {
            if (have < 1 + n)
                return 0;
            int scan;
            if (seqkind(q + 1, n, &scan) != SEQ_MORE)
                return 1;
        }
        return 1;
    }
    if (q[0] >= 0xC2 && q[0] <= 0xF4 && plat_charset() == CS_UTF8) {
        int len = q[0] >= 0xF0 ? 4 : q[0] >= 0xE0 ? 3 : 2;
        for (int k = 1; k < len; k++) {
            if (have <= k)
                return 0;
            if ((q[k] & 0xC0) != 0x80)
                return 1;
        }
    }
    return 1;
}

// A key can be read at once.  While one is only begun (a split sequence),
// the answer is no: the editor brings the screen up to date before it
// waits for the rest.
int plat_keys_waiting(void)
{
    if (pending_scan >= 0)
        return 1;
#ifdef DALMO_FUZZ
    drop_enter_rest();
    if (key_complete())
        return 1;
    return fuzz_ahead();
#else
    drop_enter_rest();
    if (!key_complete() && !hung_sig && !hung_input)
        fill(0);
    drop_enter_rest();
    return key_complete();
#endif
}

// Long operations ask often; the line is looked at only now and then,
// what is already in the queue each time.  What has been typed is read
// ahead into the queue, where it stays in order for plat_readkey, and the
// first Ctrl-C among it is taken out.  The byte after a 0 is a scan code,
// not a key.
static unsigned break_calls;
static long break_last = -BREAK_GAP_MS;

int plat_break_typed(void)
{
    if (++break_calls % BREAK_EVERY != 0)
        return 0;
#ifdef DALMO_FUZZ
    // The keys left are what was typed meanwhile: no clock, so that a run
    // can be repeated.
    while (room() > 0 && fuzz_pos < fuzz_len)
        inq[qtail++] = fuzz_keys[fuzz_pos++];
#else
    long t = now_ms();
    if (t - break_last >= BREAK_GAP_MS) {
        break_last = t;
        if (!hung_sig && !hung_input && room() > 0)
            fill(0);
    }
#endif
    drop_enter_rest();
    for (int i = qhead + no_break; i < qtail; i++) {
        if (inq[i] == 0) {
            if (i + 1 == qtail)
                break;              // its scan code is still to come
            i++;
            no_break = i + 1 - qhead;
            continue;
        }
        if (inq[i] == CTRL_C) {
            memmove(inq + i, inq + i + 1, (size_t)(qtail - i - 1));
            qtail--;
            return 1;
        }
        no_break = i + 1 - qhead;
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
    if (after_cr) {
        // Its NUL or LF may still be on the way.
        if (qtail == qhead && peek(0, keywait()) == GONE)
            return -1;
        drop_enter_rest();
        after_cr = 0;
    }
    int c = peek(0, -1);
    if (c < 0)
        return -1;
    switch (c) {
    case 0: {
        // 0 and a scan code come together; a lone 0 is Ctrl-@, whose
        // next key must not be taken for a scan code.
        take(1);
        int s = peek(0, keywait());
        if (s >= 0)
            take(1);
        pending_scan = s < 0 ? CTRL_AT_SCAN : s;
        return 0;
    }
    case 0x1B:
        return escape();
    case 0x7F:
        take(1);
        return 0x08;                // what xterm, PuTTY and the linux console send for Backspace
    case '\r':
        take(1);
        after_cr = 1;
        return c;
    default:
        if (c >= 0xC2 && c <= 0xF4 && plat_charset() == CS_UTF8)
            return utf8_key(c);
        take(1);
        return c;
    }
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
    keys_reset();
    lent_for_output = 0;
    break_calls = 0;
    break_last = -BREAK_GAP_MS;
}
