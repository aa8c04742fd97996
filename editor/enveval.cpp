// Environment references in file names, and mode lines in the file.
#include <cstdlib>
#include <cstring>

#include "dalmo.h"

// ---------------------------------------------------------------- expansion

#define ENVLEN 256
#define MAXEXPAND 64        // a value that names itself would never end

int EnvEval(char *s, int len)
{
    if (s == nullptr || len > ENVLEN || len < 1)
        return -1;
    char name[ENVLEN], work[ENVLEN];
    int done = 0;
    char *p = s;
    while ((p = strchr(p, '$')) != nullptr) {
        if (++done > MAXEXPAND)
            return -1;
        const char *start = p + 1, *value = nullptr;
        size_t k;
        for (k = 1; start[k - 1] != '\0' && k < sizeof name; k++) {
            memcpy(name, start, k);
            name[k] = '\0';
            if ((value = getenv(name)) != nullptr)
                break;
        }
        if (value == nullptr)
            return -1;
        const char *rest = start + k;
        size_t room = (size_t)len - (size_t)(p - s);
        if (strlen(value) + strlen(rest) + 1 > room)
            return -1;
        snprintf(work, sizeof work, "%s%s", value, rest);
        memcpy(p, work, strlen(work) + 1);
    }
    return 0;
}

// ---------------------------------------------------------------- mode lines
//
// Mode lines come with the file, from whoever wrote it, so only settings
// run from them: a command that is not a set command is refused.  Each
// line is scanned in a copy of its own, and the scan stops once a command
// has changed the buffer, whose lines may then be gone.

static int ml_stop;
static int ml_scanning;     // inside do_mlines: the stop lasts the whole scan

static long buffer_shape(void)
{
    long n = 0;
    for (LINE *lp = Filemem->linep; lp != nullptr && lp != Fileend->linep; lp = lp->next)
        n++;
    return n;
}

static int setcommand(const char *cmd)
{
    cmd += strspn(cmd, " \t");
    return cmd[0] == 's' && cmd[1] == 'e';
}

static void run_mline(const char *cmd)
{
    if (!setcommand(cmd)) {
        emsg("Only set commands allowed in mode lines");
        return;
    }
    LINE *first = Filemem->linep;
    long lines = buffer_shape();
    int changed = Changed;
    stuffin(mkstr(CTRL('O')));
    docmdln(cmd);
    if (Filemem->linep != first || buffer_shape() != lines || Changed != changed)
        ml_stop = TRUE;
}

void chk_mline(const char *s)
{
    if (s == nullptr)
        return;
    char *line = strsave(s);
    if (line == nullptr)
        return;
    for (const char *p = line; *p != '\0' && !ml_stop; p++) {
        if (strncmp(p, "vi:", 3) != 0 && strncmp(p, "ex:", 3) != 0)
            continue;
        char *cmd = strsave(p + 3);
        if (cmd == nullptr)
            break;
        char *colon = strchr(cmd, ':');
        if (colon != nullptr) {
            *colon = '\0';
            run_mline(cmd);
        }
        free(cmd);
    }
    free(line);
    if (!ml_scanning)
        ml_stop = FALSE;
}

void do_mlines(void)
{
    if (!P(PI_MODELINES))
        return;
    ml_stop = FALSE;
    ml_scanning = TRUE;
    LINE *lp = Filemem->linep;
    for (int i = 0; i < 5 && lp != Fileend->linep && !ml_stop; i++, lp = lp->next)
        chk_mline(lp->s);
    lp = Fileend->linep->prev;
    for (int i = 0; i < 5 && lp != Filetop->linep && !ml_stop; i++, lp = lp->prev)
        chk_mline(lp->s);
    ml_scanning = FALSE;
    ml_stop = FALSE;
}

// ---------------------------------------------------------------- reset

void enveval_reset(void)
{
    ml_stop = ml_scanning = FALSE;
}
