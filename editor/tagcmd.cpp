// Jumping to a tag: look the name up in the file "tags", switch to the file
// its entry names, and let queued keystrokes run the entry's search there.
#include <cctype>
#include <cstring>

#include "dalmo.h"
#include "platform.h"

static const char fmterr[] = "Format error in tags file";

// The search is typed into the command-line reader and the search takes
// patterns of up to 80 characters; a longer text would fail, or spill over
// into normal mode as commands.
static const int SEARCH_MAX = 80;

// Bytes that would end the search early or act as keys of their own.  A
// tab is plain text on the command line, and real definitions contain tabs.
static int unsafe_key(int c)
{
    c &= 0xFF;
    return (c < 0x20 && c != '\t') || c == 0x7F;
}

// Appends the n bytes of unit to out when they fit within the limit.
static int put_unit(char *out, int *len, int limit, const char *unit, int n)
{
    if (*len + n > limit)
        return FALSE;
    memcpy(out + *len, unit, (size_t)n);
    *len += n;
    return TRUE;
}

// Turns the search field of a tags entry into the keystrokes that run it,
// always ending in one line feed.  FALSE (out emptied) when the field is no
// search or line number, or would type anything but its own search.
int tagkeys(const char *cmd, char *out, int outlen)
{
    if (outlen < 4)
        return FALSE;
    out[0] = '\0';
    int limit = outlen - 2;                 // room for the line feed and the NUL
    if (limit > SEARCH_MAX + 1)
        limit = SEARCH_MAX + 1;             // the delimiter, the pattern, its closer
    int len = 0;

    if (isdigit((unsigned char)cmd[0])) {
        // A line number, as ctags writes for some entries: go there with G.
        int i = 0;
        while (isdigit((unsigned char)cmd[i]))
            i++;
        const char *rest = cmd + i;
        if (!(*rest == '\0' || strcmp(rest, "\n") == 0 || strncmp(rest, ";\"", 2) == 0)
            || i > 9 || i + 2 > outlen)
            return FALSE;
        memcpy(out, cmd, (size_t)i);
        memcpy(out + i, "G", 2);
        return TRUE;
    }
    if (cmd[0] != '/' && cmd[0] != '?')
        return FALSE;

    // The delimiter and the character after it (normally "^") as they are.
    int i = 0;
    while (i < 2 && cmd[i] != '\0' && cmd[i] != '\n') {
        out[len++] = cmd[i];
        i++;
    }
    int closed = FALSE;
    while (!closed && cmd[i] != '\0' && cmd[i] != '\n') {
        char unit[2];
        int n;
        int c = (unsigned char)cmd[i];
        int next = (unsigned char)cmd[i + 1];
        if (c == '\\') {
            unit[0] = (char)c;
            n = 1;
            if (next != '\0' && next != '\n') {
                unit[1] = (char)next;
                n = 2;
            }
            i += n;
        } else if ((c == '/' || c == '?') && (next == '\n' || next == '\0')) {
            unit[0] = (char)c;              // the closing delimiter
            n = 1;
            i++;
        } else if ((c == '/' || c == '?') && next == ';' && cmd[i + 2] == '"') {
            unit[0] = (char)c;              // extended format: fields follow
            n = 1;
            closed = TRUE;
        } else if (c == '/' || c == '?' || strchr("^()*.", c) != nullptr) {
            unit[0] = '\\';                 // matched literally
            unit[1] = (char)c;
            n = 2;
            i++;
        } else {
            unit[0] = (char)c;
            n = 1;
            i++;
        }
        if (!put_unit(out, &len, limit, unit, n))
            break;                          // too long: search for what fits
    }
    for (int k = 0; k < len; k++) {
        if (unsafe_key(out[k])) {
            out[0] = '\0';
            return FALSE;
        }
    }
    out[len++] = '\n';
    out[len] = '\0';
    return TRUE;
}

void dotag(const char *tag, int force)
{
    char lbuf[256];
    char pbuf[256];
    PFILE *tp = plat_fopen("tags", "r");
    if (tp == nullptr) {
        emsg("Can't open tags file");
        return;
    }
    while (plat_fgets(lbuf, (int)sizeof lbuf, tp) != nullptr) {
        char *fname = strchr(lbuf, '\t');
        if (fname == nullptr) {
            emsg(fmterr);
            plat_fclose(tp);
            return;
        }
        *fname++ = '\0';
        char *str = strchr(fname, '\t');
        if (str == nullptr) {
            emsg(fmterr);
            plat_fclose(tp);
            return;
        }
        *str++ = '\0';
        if (tag == nullptr || *tag == '\0' || strcmp(lbuf, tag) != 0)
            continue;
        // Nothing of an entry that could type commands of its own is queued.
        if (!tagkeys(str, pbuf, (int)sizeof pbuf)) {
            emsg(fmterr);
            plat_fclose(tp);
            return;
        }
        // The search, then Ctrl-G to show where it landed, as one text.
        char keys[sizeof pbuf + 1];
        snprintf(keys, sizeof keys, "%s\007", pbuf);
        if (!stuffin(keys)) {
            beep();
            plat_fclose(tp);
            return;
        }
        if (doecmd(fname, force)) {
            plat_fclose(tp);
            return;
        }
        stuffin(nullptr);                   // refused: drop the search, try on
    }
    emsg("tag not found");
    plat_fclose(tp);
}

void dountag(int suffix)
{
    (void)suffix;
    badcmd();
}
