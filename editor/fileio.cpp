// Reading files into the buffer and writing the buffer out.
//
// Host paths here are longer than DOS ones, so names get buffers of the
// host's path length; a name that does not fit is refused rather than cut,
// since a cut name is another file.  Names are expanded with the room of
// 256 bytes that expansion takes at most; a longer one is used as it is.
#include <cstdlib>
#include <cstring>

#include "dalmo.h"
#include "platform.h"

#define NAMELEN 4096
#define ENVROOM 256
#define MAXLINE 255

// A message longer than the bottom row is cut there: wrapping would
// scroll the screen under the editor's image of it.
static void rowmsg(char *buf)
{
    if (Columns > 1 && strlen(buf) > (size_t)Columns - 1)
        buf[Columns - 1] = '\0';
    msg(buf);
}

void filemess(const char *s)
{
    char buf[NAMELEN + 80];
    snprintf(buf, sizeof buf, "\"%s\" %s", Filename != nullptr ? Filename : "", s);
    rowmsg(buf);
    flushbuf();
}

// The name expanded into buf; FALSE when it does not fit.
static int expand_name(char *buf, const char *name)
{
    if (name == nullptr || strlen(name) >= NAMELEN)
        return FALSE;
    strcpy(buf, name);
    if (strlen(buf) < ENVROOM)
        EnvEval(buf, ENVROOM);
    return TRUE;
}

// The DOS form the file is opened under, copied out of fixname's buffer.
static void dosname(char *buf, const char *name)
{
    const char *d = fixname(name);
    snprintf(buf, NAMELEN, "%s", d != nullptr ? d : name);
}

// ---------------------------------------------------------------- reading

static void link_after(LINE *at, LINE *lp)
{
    lp->prev = at;
    lp->next = at->next;
    at->next->prev = lp;
    at->next = lp;
}

// The empty line an empty buffer starts with goes once text came in.
static void drop_first_line(void)
{
    LINE *old = Filemem->linep;
    u_linefreed(old);
    clrmark(old);
    Filemem->linep = old->next;
    Filemem->index = 0;
    old->next->prev = Filetop->linep;
    Filetop->linep->next = old->next;
    LPTR *moved[] = {Curschar, Topchar, Botchar, Insstart};
    for (LPTR *p : moved)
        if (p->linep == old || p == Curschar || p == Topchar)
            *p = *Filemem;
    free(old->s);
    free(old);
}

int readfile(const char *fname, const LPTR *fromp, int nochangename)
{
    int linecnt = 0, nulls = 0, nonascii = 0;
    long nchars = 0;
    int incomplete = FALSE, toolong = FALSE;
    int wasempty = bufempty();
    LINE *at = fromp->linep;

    char name[NAMELEN], dos[NAMELEN];
    if (!expand_name(name, fname))
        return 1;
    if (!nochangename) {
        char *copy = strsave(name);
        if (copy != nullptr) {
            free(Filename);
            Filename = copy;
        }
    }
    dosname(dos, name);
    PFILE *f = plat_fopen(dos, "rb");
    if (f == nullptr)
        return 1;
    filemess("");

    char buf[MAXLINE + 1];
    int i = 0;
    for (;;) {
        int c = plat_fgetc(f);
        if (c == '\r')
            continue;               // DOS text: CR dropped, 26 ends the file
        if (c == 26)
            c = -1;
        if (c == -1) {
            if (i == 0)
                break;
            incomplete = TRUE;
            c = '\n';
        }
        if (i == 0 && poll_int())
            break;
        if (c >= 128) {
            c -= 128;
            nonascii++;
        }
        if (c == '\n' || i == MAXLINE) {
            buf[i] = '\0';
            LINE *lp = newline(i);
            if (lp == nullptr)
                exit(1);
            memcpy(lp->s, buf, (size_t)i + 1);
            link_after(at, lp);
            at = lp;
            linecnt++;
            i = 0;
            // An over-long line is broken here and reading goes on: stopping
            // would leave the rest of the file out of the buffer, and a write
            // would then cut the file short.
            if (c != '\n') {
                toolong = TRUE;
                if (c == '\0')
                    nulls++;
                else
                    buf[i++] = (char)c;
            }
        } else if (c == '\0') {
            nulls++;
        } else {
            buf[i++] = (char)c;
        }
        nchars++;
        if (incomplete)
            break;
    }
    plat_fclose(f);

    // Only when a line came in: a file of nothing but NULs makes none, and
    // the buffer must keep at least one line.
    if (wasempty && nchars > 0 && linecnt > 0)
        drop_first_line();
    renum();

    char report[NAMELEN + 128];
    if (got_int) {
        snprintf(report, sizeof report, "\"%s\" Interrupt", name);
        got_int = 0;
    } else if (toolong) {
        snprintf(report, sizeof report, "\"%s\" Line too long", name);
    } else {
        int n = snprintf(report, sizeof report, "\"%s\" %s%d line%s, %ld character%s", name,
                         incomplete ? "[Incomplete last line] " : "", linecnt,
                         linecnt == 1 ? "" : "s", nchars, nchars == 1 ? "" : "s");
        size_t used = n > 0 && (size_t)n < sizeof report ? (size_t)n : strlen(report);
        if (nulls && nonascii)
            snprintf(report + used, sizeof report - used, " (%d null, %d non-ASCII)", nulls, nonascii);
        else if (nonascii)
            snprintf(report + used, sizeof report - used, " (%d non-ASCII)", nonascii);
        else if (nulls)
            snprintf(report + used, sizeof report - used, " (%d null)", nulls);
    }
    rowmsg(report);
    return 0;
}

// ---------------------------------------------------------------- writing

// Beside the file: its last component cut at its first '.', plus ".bak".
static void backup_name(char *bak, size_t size, const char *name)
{
    snprintf(bak, size, "%s", name);
    char *comp = bak;
    for (char *p = bak; *p != '\0'; p++)
        if (*p == '/' || *p == '\\')
            comp = p + 1;
    char *dot = strchr(comp, '.');
    if (dot != nullptr)
        *dot = '\0';
    strncat(bak, ".bak", size - strlen(bak) - 1);
}

// Names equal as DOS compares them: case and separator blind.
static int same_name(const char *a, const char *b)
{
    for (;; a++, b++) {
        int x = *a == '\\' ? '/' : *a, y = *b == '\\' ? '/' : *b;
        if (x >= 'A' && x <= 'Z')
            x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z')
            y += 'a' - 'A';
        if (x != y)
            return FALSE;
        if (x == '\0')
            return TRUE;
    }
}

// A fresh, unique file in the directory of name.
static int temp_beside(char *tmp, size_t size, const char *name)
{
    size_t dirlen = 0;
    for (size_t k = 0; name[k] != '\0'; k++)
        if (name[k] == '/' || name[k] == '\\')
            dirlen = k + 1;
    int n = snprintf(tmp, size, "%.*sdalmoXXXXXX", (int)dirlen, name);
    if (n < 0 || (size_t)n >= size)
        return FALSE;
    return plat_mktemp(tmp, size);
}

// The whole of a file, for putting it back if overwriting it fails.
static char *slurp(const char *name, size_t *len)
{
    PFILE *f = plat_fopen(name, "rb");
    if (f == nullptr)
        return nullptr;
    size_t cap = 4096, n = 0;
    char *buf = (char *)malloc(cap);
    int c;
    while (buf != nullptr && (c = plat_fgetc(f)) != -1) {
        if (n == cap) {
            char *bigger = (char *)realloc(buf, cap * 2);
            if (bigger == nullptr) {
                free(buf);
                buf = nullptr;
                break;
            }
            buf = bigger;
            cap *= 2;
        }
        buf[n++] = (char)c;
    }
    plat_fclose(f);
    *len = n;
    return buf;
}

static int put_back(const char *name, const char *old, size_t len)
{
    PFILE *f = plat_fopen(name, "wb");
    if (f == nullptr)
        return FALSE;
    int ok = plat_fwrite(f, old, len);
    return plat_fclose(f) && ok;
}

// How the new text reaches the file, so that a failure never loses the
// old one:
//   RENAMED  the old file went to the backup name; it comes back on failure
//   TEMP     the backup name was taken: written to a temporary file beside
//            it, renamed over the file only when all of it is on disk
//   INPLACE  no temporary file could be made either: overwritten, and the
//            old bytes (held in memory) written back on failure
//   FRESH    there was no file; a partial one is removed on failure
enum { FRESH, RENAMED, TEMP, INPLACE };

int writeit(const char *fname, const LPTR *start, const LPTR *end)
{
    smsg("\"%s\"", fname != nullptr ? fname : "");

    char name[NAMELEN], target[NAMELEN], tmp[NAMELEN + 16];
    if (!expand_name(name, fname)) {
        emsg("Can't open file for writing!");
        return FALSE;
    }
    dosname(target, name);

    unsigned mode = 0;
    int existed = plat_stat(target, &mode);

    size_t baklen = strlen(name) + 5;
    char *bak = alloc(baklen);
    if (bak == nullptr) {
        emsg("Can't open file for writing!");
        return FALSE;
    }
    backup_name(bak, baklen, name);
    int selfbackup = same_name(bak, name);      // writing x.bak itself
    // A restricted caller writes the one file: no backup is made, and a
    // backup found beside it is not theirs to remove.
    int nobackup = selfbackup || Res;

    int how = FRESH;
    const char *dest = target;
    char *old = nullptr;
    size_t oldlen = 0;
    if (existed) {
        if (!nobackup && plat_rename(target, bak)) {
            how = RENAMED;
        } else if (temp_beside(tmp, sizeof tmp, name)) {
            how = TEMP;
            dest = tmp;
        } else {
            how = INPLACE;
            old = slurp(target, &oldlen);
            if (old == nullptr) {
                emsg("Can't open file for writing!");
                free(bak);
                return FALSE;
            }
        }
    }

    PFILE *f = plat_fopen(dest, "wb");
    if (f == nullptr) {
        emsg("Can't open file for writing!");
        if (how == RENAMED)
            plat_rename(bak, target);
        else if (how == TEMP)
            plat_remove(tmp);
        free(old);
        free(bak);
        return FALSE;
    }

    // The old file's bits go on before any of the text is in the file; a
    // file that cannot have them does not replace the old one.
    int ok = TRUE;
    if (existed && how != INPLACE)
        ok = plat_chmod(dest, mode);

    const LINE *first = start != nullptr && start->linep != nullptr ? start->linep : Filemem->linep;
    const LINE *last = end != nullptr && end->linep != nullptr ? end->linep : Fileend->linep->prev;
    const char *eol = P(PI_RETURN) ? "\r\n" : "\n";
    size_t eollen = strlen(eol);
    long lines = 0, chars = 0;
    // An interrupt undoes the write as a failure does.
    int stopped = FALSE;
    for (const LINE *lp = first; lp != nullptr && lp != Fileend->linep && ok; lp = lp->next) {
        if (poll_int()) {
            ok = FALSE;
            stopped = TRUE;
            break;
        }
        size_t n = strlen(lp->s);
        ok = plat_fwrite(f, lp->s, n) && plat_fwrite(f, eol, eollen);
        lines++;
        chars += (long)n + 1;
        if (lp == last)
            break;
    }
    ok = plat_fclose(f) && ok;
    if (ok && how == TEMP)
        ok = plat_replace(tmp, target);

    if (!ok) {
        if (!stopped)
            emsg("Can't write file!");
        if (how == RENAMED)
            plat_replace(bak, target);
        else if (how == TEMP)
            plat_remove(tmp);
        else if (how == INPLACE)
            put_back(target, old, oldlen);
        else
            plat_remove(target);
        if (stopped) {              // said once the old file is back
            char m[NAMELEN + 40];
            snprintf(m, sizeof m, "\"%s\" Interrupt: not written", name);
            rowmsg(m);
        }
        free(old);
        free(bak);
        return FALSE;
    }
    free(old);

    char report[NAMELEN + 80];
    snprintf(report, sizeof report, "\"%s\" %ld line%s, %ld character%s", name, lines,
             lines > 1 ? "s" : "", chars, chars > 1 ? "s" : "");
    rowmsg(report);
    Changed = FALSE;
    if (!P(PI_BACKUP) && !nobackup)
        plat_remove(bak);
    free(bak);
    return TRUE;
}
