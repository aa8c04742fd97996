// Reading files into the buffer and writing the buffer out.
//
// Host paths here are longer than DOS ones, so names get buffers of the
// host's path length; a name that does not fit is refused rather than cut,
// since a cut name is another file.  Names are expanded with the room of
// 256 bytes that expansion takes at most; a longer one is used as it is.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "dalmo.h"
#include "platform.h"

#define NAMELEN 4096
#define ENVROOM 256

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

// The empty line an empty buffer starts with goes once text came in; the
// cursor and the window start at the text read.
static void drop_first_line(void)
{
    LINE *old = Filemem->linep;
    LINE *first = old->next;
    first->prev = Filetop->linep;
    Filetop->linep->next = first;
    line_leaves(old, first);
    *Curschar = *Filemem;
    *Topchar = *Filemem;
    line_free(old);
}

// The lines read in after from, up to stop, go again.
static void drop_lines(LINE *from, LINE *stop)
{
    LINE *lp = from->next;
    from->next = stop;
    stop->prev = from;
    while (lp != stop) {
        LINE *next = lp->next;
        line_leaves(lp, stop);
        line_free(lp);
        lp = next;
    }
}

static int wascut;          // the last read stopped before the end of its file
static int dropped;         // the last read left bytes out (NULs)
static char *cutname;       // a file in the buffer only in part: its name
static PFileId readid;      // the buffer's file as it was read or last written
static int haveid;          // readid holds it
static int wasrefused;      // the last read found something it may not show

int readcut(void)
{
    return wascut;
}

int readnote(void)
{
    return wascut || dropped || wasrefused;
}

int readrefused(void)
{
    return wasrefused;
}

// Room for one more character after i in the line being read.  Lines have
// no length of their own; restricted, the budget bounds them as it bounds
// all text, before the line is made.
static int roomfor(char **buf, size_t *cap, int i)
{
    return (size_t)i + 1 < *cap || textgrow(buf, cap);
}

// A file is read as DOS text (the file layer's text mode: CR LF, LF or a
// CR alone end a line, byte 26 ends the text only at the end).  Lines of
// any length are read whole.  For the filter's output (filter TRUE) only
// output read whole is kept: a part of it must not replace the lines.
static int readin(const char *fname, const LPTR *fromp, int nochangename, int filter)
{
    int linecnt = 0, nulls = 0, nonascii = 0;
    long nchars = 0;
    int incomplete = FALSE, nomem = FALSE;
    int wasempty = bufempty();
    LINE *at = fromp->linep;
    LINE *stop = at->next;
    wascut = dropped = FALSE;
    wasrefused = FALSE;

    char name[NAMELEN], dos[NAMELEN];
    if (!expand_name(name, fname))
        return 1;
    if (!nochangename) {
        char *copy = strsave(name);
        if (copy != nullptr) {
            free(Filename);
            Filename = copy;
        }
        free(cutname);
        cutname = nullptr;
        haveid = FALSE;
    }
    dosname(dos, name);
    // Restricted, the caller sees only a file the host gave: a link, or a
    // file of another user or with another name, may have been put at the
    // name by someone else to show the caller what it leads to.
    int why = PO_OPEN;
    PFILE *f = Res && !nochangename ? plat_fopen_own(dos, &why) : plat_fopen(dos, "r");
    if (f == nullptr) {
        if (why != PO_REFUSED)
            return 1;
        filemess("[Not read: a link or another user's file]");
        wasrefused = TRUE;
        return 0;
    }
    if (!nochangename)
        haveid = plat_fileid(f, &readid);
    filemess("");

    size_t cap = 256;
    char *buf = (char *)malloc(cap);
    if (buf == nullptr) {
        emsg("alloc() is unable to find memory!");
        nomem = TRUE;
    }
    int i = 0;
    while (!nomem) {
        int c = plat_fgetc(f);
        if (c == -1) {
            if (i == 0)
                break;
            incomplete = TRUE;
            c = '\n';
        }
        if (i == 0 && poll_int())
            break;
        if (c >= 128)
            nonascii++;             // counted, and kept: code page 437 and Latin-1 text
        if (c == '\n') {
            buf[i] = '\0';
            LINE *lp = newline(i);
            if (lp == nullptr) {
                nomem = TRUE;       // what was read stays; nothing is lost by stopping
                break;
            }
            memcpy(lp->s, buf, (size_t)i + 1);
            link_after(at, lp);
            at = lp;
            linecnt++;
            i = 0;
        } else if (c == '\0') {
            nulls++;                // a line's text cannot hold it
        } else {
            if (!roomfor(&buf, &cap, i)) {
                emsg("alloc() is unable to find memory!");
                nomem = TRUE;
                break;
            }
            buf[i++] = (char)c;
        }
        nchars++;
        if (incomplete)
            break;
    }
    plat_fclose(f);
    free(buf);

    wascut = got_int || nomem;
    dropped = nulls > 0;
    if (filter && wascut) {
        drop_lines(fromp->linep, stop);
        got_int = 0;
        return 0;
    }
    // A file only partly in the buffer: Changed, so that quitting asks, and
    // the first write over the file is refused with a word.
    if (!nochangename && wascut) {
        Changed = TRUE;
        cutname = strsave(name);
    }

    // Only when a line came in: a file of nothing but NULs makes none, and
    // the buffer must keep at least one line.  The filter deletes its lines
    // itself.
    if (wasempty && nchars > 0 && linecnt > 0 && !filter)
        drop_first_line();
    renum();

    char report[NAMELEN + 128];
    if (nomem) {
        got_int = 0;
        return 0;                   // the allocation message stays
    } else if (got_int) {
        snprintf(report, sizeof report, "\"%s\" Interrupt", name);
        got_int = 0;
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

int readfile(const char *fname, const LPTR *fromp, int nochangename)
{
    return readin(fname, fromp, nochangename, FALSE);
}

int readfilter(const char *fname, const LPTR *fromp)
{
    return readin(fname, fromp, TRUE, TRUE) == 0 && !wascut;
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

// A file of our own for the new text, in a private directory beside name
// that nobody else can swap a name in; the directory goes with it.
static PFILE *temp_beside(char *tmp, size_t size, const char *name)
{
    char dir[NAMELEN];
    if (!plat_privdir(name, dir, sizeof dir))
        return nullptr;
    PFILE *f = plat_privtemp("dalmo", tmp, size);
    if (f == nullptr)
        plat_privdir_remove();
    return f;
}

// How the new text reaches the file, so that a failure never loses the
// old one:
//   RENAMED  the old file went to the backup name; it comes back on failure
//   TEMP     the backup name was taken, or restricted: written to a file of
//            our own beside it, put in its place only when all of it is on
//            disk
//   INPLACE  no temporary file could be made either (a full disk, no
//            inodes): overwritten, once room for all of the new text is
//            had, and the old text written back on failure; restricted,
//            only the very file that was read and only while it has no
//            other name (a hard link would take the text elsewhere)
//   FRESH    there was no file; a partial one is removed on failure
// A new file is made exclusively, never through a link.  Unrestricted, a
// link to a file is written through: the file gets the text and the link
// stays, and a link to nothing is refused.  Restricted, a link is never
// followed for writing: the link itself is replaced by the file.
enum { FRESH, RENAMED, TEMP, INPLACE };

// Restricted, the caller's message is plain text: never writable by all,
// no program, no set-id bits, whatever a file planted at the name had.
#define RES_MODE 0664

static void full_msg(const char *name)
{
    char m[NAMELEN + 40];
    snprintf(m, sizeof m, "\"%s\" Disk full: not written", name);
    if (Columns > 1 && strlen(m) > (size_t)Columns - 1)
        m[Columns - 1] = '\0';
    emsg(m);
}

int writeit(const char *fname, const LPTR *start, const LPTR *end)
{
    smsg("\"%s\"", fname != nullptr ? fname : "");

    char name[NAMELEN], target[NAMELEN], real[NAMELEN], tmp[NAMELEN + 32];
    if (!expand_name(name, fname)) {
        emsg("Can't open file for writing!");
        return FALSE;
    }
    // The buffer holds the file only in part: said once, then written.
    if (cutname != nullptr && strcmp(cutname, name) == 0) {
        free(cutname);
        cutname = nullptr;
        emsg("Only part of the file was read: write again to replace it");
        return FALSE;
    }
    dosname(target, name);

    plat_nospace_clear();
    unsigned mode = 0;
    int kind = plat_filekind(target, &mode, real, sizeof real);
    if (kind == PK_OTHER) {
        emsg("Can't open file for writing!");
        return FALSE;
    }
    if (kind == PK_BADLINK && !Res) {
        emsg("Can't write file!");
        return FALSE;
    }
    int replacelink = (kind == PK_LINK || kind == PK_BADLINK) && Res;
    const char *file = kind == PK_LINK && !Res ? real : target;
    int existed = kind != PK_NONE;
    if (kind == PK_BADLINK)
        mode = plat_newmode(RES_MODE);     // as a new file
    if (Res)
        mode &= RES_MODE;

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

    const LINE *first = start != nullptr && start->linep != nullptr ? start->linep : Filemem->linep;
    const LINE *last = end != nullptr && end->linep != nullptr ? end->linep : Fileend->linep->prev;
    const char *eol = P(PI_RETURN) ? "\r\n" : "\n";
    size_t eollen = strlen(eol);

    // A file beside it, or a new one after the old went to the backup
    // name, may be made on a full disk and then get no room for the text;
    // the file's own blocks may still hold it, so the old file is then
    // overwritten in place (not when a backup was asked for: it could not
    // be had).
    long lines = 0, chars = 0;
    PFileId wid;
    int gotid = FALSE;
    for (int inplace_only = FALSE;; inplace_only = TRUE) {
        int how = FRESH;
        PFILE *f = nullptr;
        int refused = FALSE;
        if (!existed) {
            f = plat_fcreate(file, Res ? RES_MODE : 0666);
        } else if (!inplace_only && !nobackup && plat_rename(file, bak)) {
            how = RENAMED;
            f = plat_fcreate(file, 0666);
        } else if (!inplace_only && (f = temp_beside(tmp, sizeof tmp, file)) != nullptr) {
            how = TEMP;
        } else if (replacelink) {
            emsg("Can't write file!");  // overwriting in place would follow the link
            free(bak);
            return FALSE;
        } else {
            how = INPLACE;
            size_t size = 0;
            for (const LINE *lp = first; lp != nullptr && lp != Fileend->linep; lp = lp->next) {
                size += strlen(lp->s) + eollen;
                if (lp == last)
                    break;
            }
            int why;
            f = plat_foverwrite(file, size, Res, Res && haveid ? &readid : nullptr, &why);
            refused = why == PW_REFUSED;
        }
        int retry = plat_nospace() && !replacelink
                    && (how == TEMP || (how == RENAMED && !P(PI_BACKUP)));

        if (f == nullptr) {
            if (how == RENAMED)
                plat_rename(bak, file);
            if (retry)
                continue;
            if (plat_nospace())
                full_msg(name);
            else
                emsg(refused ? "Can't write file!" : "Can't open file for writing!");
            free(bak);
            return FALSE;
        }

        // The old file's bits go on before any of the text is in the file; a
        // file that cannot have them does not replace the old one.  Restricted,
        // a file overwritten in place loses the bits a message may not have.
        int ok = TRUE;
        if (existed && (how != INPLACE || Res))
            ok = plat_fchmod(f, mode);

        lines = 0;
        chars = 0;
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
        gotid = plat_fileid(f, &wid);
        if (ok)
            ok = plat_fclose(f);
        else
            plat_fabandon(f);           // in place: the old text is back
        if (ok && how == TEMP)
            ok = plat_replace(tmp, file);
        if (how == TEMP)
            plat_privdir_remove();
        if (ok)
            break;

        if (how == RENAMED)
            plat_replace(bak, file);
        else if (how == FRESH)
            plat_remove(file);
        retry = !stopped && plat_nospace() && !replacelink
                && (how == TEMP || (how == RENAMED && !P(PI_BACKUP)));
        if (retry)
            continue;
        if (!stopped) {
            if (plat_nospace())
                full_msg(name);
            else
                emsg("Can't write file!");
        }
        if (stopped) {              // said once the old file is back
            char m[NAMELEN + 40];
            snprintf(m, sizeof m, "\"%s\" Interrupt: not written", name);
            rowmsg(m);
        }
        free(bak);
        return FALSE;
    }

    char report[NAMELEN + 80];
    snprintf(report, sizeof report, "\"%s\" %ld line%s, %ld character%s", name, lines,
             lines > 1 ? "s" : "", chars, chars > 1 ? "s" : "");
    rowmsg(report);
    // Only the whole buffer under the file's own name is the file saved; a
    // range, or a copy under another name, leaves the change to be saved.
    char own[NAMELEN];
    int whole = first == Filemem->linep && last == Fileend->linep->prev;
    if (Filename != nullptr && expand_name(own, Filename) && strcmp(own, name) == 0) {
        if (whole)
            Changed = FALSE;
        readid = wid;               // the file under the name is now this one
        haveid = gotid;
    }
    if (!P(PI_BACKUP) && !nobackup)
        plat_remove(bak);
    free(bak);
    return TRUE;
}

// ---------------------------------------------------------------- reset

void fileio_reset(void)
{
    wascut = dropped = FALSE;
    free(cutname);
    cutname = nullptr;
    haveid = FALSE;
    wasrefused = FALSE;
}
