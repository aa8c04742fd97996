// Replacement text from the latest match: "&" is the whole match, a
// backslash and a digit a group, a backslash keeps a following backslash or
// "&" literally.  The destination is never written past its size.
#include <cstring>

#include "dalmo.h"
#include "regprog.h"

int regsub(regexp *prog, const char *source, char *dest, int destlen)
{
    if (!prog || !source || !dest) {
        regerror("NULL parm to regsub");
        return FALSE;
    }
    if (prog->program[0] != RE_MAGIC) {
        regerror("damaged regexp fed to regsub");
        return FALSE;
    }
    if (destlen <= 0)
        return FALSE;

    char *dst = dest;
    char *last = dest + destlen - 1;    // room kept for the terminator
    const char *src = source;
    int c;
    while ((c = *src++) != '\0') {
        int no;
        if (c == '&')
            no = 0;
        else if (c == '\\' && *src >= '0' && *src <= '9')
            no = *src++ - '0';
        else
            no = -1;

        if (no < 0) {
            if (c == '\\' && (*src == '\\' || *src == '&'))
                c = *src++;
            if (dst >= last) {
                *dst = '\0';
                return FALSE;
            }
            *dst++ = (char)c;
            continue;
        }

        const char *from = prog->startp[no];
        const char *to = prog->endp[no];
        if (!from || !to || to < from)
            continue;
        size_t len = (size_t)(to - from);
        if (len > (size_t)(last - dst)) {
            *dst = '\0';
            return FALSE;
        }
        const char *z = (const char *)memchr(from, '\0', len);
        size_t have = z ? (size_t)(z - from) : len;
        memcpy(dst, from, have);
        dst += have;
        if (have != len) {
            *dst = '\0';
            regerror("damaged match string");
            return FALSE;
        }
    }
    *dst = '\0';
    return TRUE;
}
