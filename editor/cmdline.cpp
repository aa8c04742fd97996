// The bottom row: reading a command line, running colon commands, and the
// status-line messages that share the row.
#include <cstdarg>
#include <cstring>

#include "dalmo.h"

// ---------------------------------------------------------------- messages

void gotocmd(int clr, int firstc)
{
    windgoto(Rows - 1, 0);
    if (clr)
        t_el();
    if ((firstc & 0xFF) != 0)
        outchar(firstc);
}

void msg(const char *s)
{
    gotocmd(TRUE, 0);
    outstr(s);
    flushbuf();
}

void emsg(const char *s)
{
    if (P(PI_ERRORBELLS))
        beep();
    msg(s);
}

void smsg(const char *fmt, ...)
{
    char buf[80];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);    // a longer text is cut, never overrun
    va_end(ap);
    msg(buf);
}

void wait_return(void)
{
    if (got_int)
        outstr("Interrupt: ");
    outstr("Press RETURN to continue");
    for (;;) {
        int c = vgetc() & 0xFF;
        if (c == '\r' || c == '\n' || c == ' ') {
            screenclear();
            updatescreen();
            return;
        }
        if (c == ':') {
            outchar('\n');
            docmdln(getcmdln(':'));
            updatescreen();
            return;
        }
    }
}
