// The caller's screen size as the terminal knows it, and whether there is
// a terminal to use at all.
//
// A tty has a window size, which the telnet or ssh layer sets from the
// caller's client.  Where there is none (a pipe or socket from a door
// driver, a tty that reports 0x0), the terminal itself is asked: the cursor
// goes to the far corner, where the terminal stops it, and a cursor-
// position report tells where that is.  Keys the caller types meanwhile
// arrive among the answer; they go to the key layer in the order typed.
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "fuzz.h"
#include "platform.h"

#define QUERY_WAIT_MS 1000          // long enough for a slow link's round trip
#define QUERY_TAIL_MS 200           // an answer that has begun may finish
#define QUERY_KEEP 256              // bytes read while waiting; the rest waits in the line
#define REPORT_DIGITS 5

int plat_terminal_usable(void)
{
    // A file opened later would take a closed descriptor's number: the
    // screen would be written into the message, or keys read from it.
    int usable = fcntl(0, F_GETFD) >= 0 && fcntl(1, F_GETFD) >= 0;
    if (usable && fcntl(2, F_GETFD) < 0) {
        int fd = open("/dev/null", O_WRONLY);   // the lowest free number: 2
        if (fd >= 0 && fd != 2)
            close(fd);
    }
    return usable;
}

static int winsize(int fd, int *rows, int *cols)
{
    struct winsize ws;
    if (!isatty(fd) || ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0)
        return 0;
    *rows = ws.ws_row;
    *cols = ws.ws_col;
    return 1;
}

#ifndef DALMO_FUZZ                 // no terminal there to ask
static long now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

enum { NO, PARTIAL, FULL };

// Does a report, ESC [ rows ; cols R, start at b?  *len: its length when FULL.
static int report_at(const unsigned char *b, int n, int *rows, int *cols, int *len)
{
    int at = 1, value[2] = {0, 0};  // b[0] is the ESC
    if (at >= n)
        return PARTIAL;
    if (b[at] != '[')
        return NO;
    for (int f = 0; f < 2; f++) {
        int digits = 0;
        while (++at < n && b[at] >= '0' && b[at] <= '9') {
            if (++digits > REPORT_DIGITS)
                return NO;
            value[f] = value[f] * 10 + (b[at] - '0');
        }
        if (at >= n)
            return PARTIAL;
        if (digits == 0 || b[at] != (f == 0 ? ';' : 'R'))
            return NO;
    }
    *rows = value[0];
    *cols = value[1];
    *len = at + 1;
    return FULL;
}

// The first report in what was read; *partial when none yet but one may be
// on its way.  Returns its offset, or -1.
static int find_report(const unsigned char *b, int n, int *rows, int *cols, int *len, int *partial)
{
    *partial = 0;
    for (int i = 0; i < n; i++) {
        if (b[i] != 0x1B)
            continue;
        int r = report_at(b + i, n - i, rows, cols, len);
        if (r == FULL)
            return i;
        if (r == PARTIAL)
            *partial = 1;
    }
    return -1;
}

static int ask_terminal(int *rows, int *cols)
{
    plat_console_open();            // raw: the answer must not wait for a line end, nor echo
    static const char query[] = "\x1b[999;999H\x1b[6n";
    plat_write_out(query, (int)sizeof query - 1);

    unsigned char got[QUERY_KEEP];
    int n = 0, at = -1, len = 0, partial = 0, extended = 0;
    long deadline = now_ms() + QUERY_WAIT_MS;
    while (n < (int)sizeof got && !plat_hungup()) {
        long left = deadline - now_ms();
        if (left <= 0) {
            if (!partial || extended)
                break;
            deadline += QUERY_TAIL_MS;
            extended = 1;
            continue;
        }
        struct pollfd p = {0, POLLIN, 0};
        int r = poll(&p, 1, (int)left);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            continue;               // the deadline decides
        ssize_t k = read(0, got + n, sizeof got - (size_t)n);
        if (k < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (k <= 0)
            break;                  // end of input: the key layer finds it too
        n += (int)k;
        at = find_report(got, n, rows, cols, &len, &partial);
        if (at >= 0)
            break;
    }
    if (at < 0) {
        plat_keys_give(got, n);
        return 0;
    }
    // What came before and after the report was typed.
    memmove(got + at, got + at + len, (size_t)(n - at - len));
    plat_keys_give(got, n - len);
    return *rows > 0 && *cols > 0;
}
#endif

#ifdef DALMO_FUZZ
static int fuzz_rows, fuzz_cols;

void plat_fuzz_termsize(int rows, int cols)
{
    fuzz_rows = rows;
    fuzz_cols = cols;
}
#endif

int plat_termsize(int *rows, int *cols, int ask)
{
    if (winsize(0, rows, cols) || winsize(1, rows, cols))
        return 1;
#ifdef DALMO_FUZZ
    (void)ask;
    if (fuzz_rows > 0 && fuzz_cols > 0) {
        *rows = fuzz_rows;
        *cols = fuzz_cols;
        return 1;
    }
    return 0;
#else
    return ask && ask_terminal(rows, cols);
#endif
}
