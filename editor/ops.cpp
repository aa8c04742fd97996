// The operators (delete, yank, change, shift, case change, filter) over the
// text between startop and the cursor, the yank buffer and the put
// commands that insert it, and the line join.
#include <cstdlib>
#include <cstring>

#include "dalmo.h"
#include "../platform/platform.h"

#define YBUF_SIZE 4096
#define YANK_MAX 4094       // bytes of text the yank buffer takes

static char ybuf[YBUF_SIZE];
enum { YB_NONE = -1 };
static int ybtype = YB_NONE;    // nothing usable, or the MT_ kind of the text

static char *lastcmd;       // the last filter command

// ---------------------------------------------------------------- helpers

static int textlen(const LINE *lp)
{
    return (int)strlen(lp->s);
}

// A mark can hold an index beyond a line that was shortened since; keep
// every position inside its line before stepping through it.
static void clamp(LPTR *p)
{
    int len = textlen(p->linep);
    if (p->index > len)
        p->index = len;
    if (p->index < 0)
        p->index = 0;
}

// top = startop, bot = the cursor, in text order.
static long formrange(LPTR *top, LPTR *bot)
{
    *top = startop;
    *bot = *Curschar;
    clamp(top);
    clamp(bot);
    if (lt(bot, top))
        pswap(top, bot);
    return cntllines(top, bot);
}

// The repeat form of an operator: key, count, motion, target.  A target of
// 0 ends the string, as it should.
static void setredo(char *buf, size_t size, int op, int c1, int c2, long num)
{
    if (num != 0)
        snprintf(buf, size, "%c%ld%c%c", op, num, c1, c2);
    else
        snprintf(buf, size, "%c%c%c", op, c1, c2);
}

static int reporting(long nlines)
{
    return nlines > P(PI_REPORT);
}

static void saverange(const LPTR *top, const LPTR *bot)
{
    u_save(top->linep->prev, bot->linep->next);
}

// ---------------------------------------------------------------- yank

int doyank(void)
{
    LPTR top, bot;
    long nlines = formrange(&top, &bot);
    int empty = FALSE;

    ybtype = mtype;
    if (mtype == MT_LINE) {
        top.index = 0;
        bot.index = textlen(bot.linep);
        if (dec(&bot) == -1) {
            // the single empty first line of the buffer
            ybuf[0] = '\0';
            if (operator_ == OP_YANK)
                *Curschar = startop;
            return TRUE;
        }
    } else if (!mincl) {
        LPTR *p = prevchar(&bot);
        if (p == nullptr)
            empty = TRUE;
        else
            bot = *p;
    } else if (gchar(&bot) == 0 && lt(&top, &bot)) {
        // An inclusive end on a line's terminator takes no character there:
        // the text yanked is the text the delete removes.
        LPTR *p = prevchar(&bot);
        if (p == nullptr)
            empty = TRUE;
        else
            bot = *p;
    } else if (gchar(&bot) == 0) {
        empty = TRUE;           // inclusive, on an empty line: nothing there
    }

    int n = 0;
    if (!empty) {
        LPTR p = top;
        while (ltoreq(&p, &bot)) {
            if (n >= YANK_MAX) {
                msg("yank too big for buffer");
                ybtype = YB_NONE;
                ybuf[0] = '\0';
                return FALSE;
            }
            int c = gchar(&p);
            ybuf[n++] = c == 0 ? '\n' : (char)c;
            if (inc(&p) == -1)
                break;
        }
    }
    ybuf[n] = '\0';

    if (operator_ == OP_YANK) {
        *Curschar = startop;
        if (reporting(nlines))
            smsg("%ld lines yanked", nlines);
    }
    return TRUE;
}

// ---------------------------------------------------------------- delete

// Delete n characters at the cursor, never more than the line holds from
// there: delchar steps back at the end of a line, and must not go on
// eating what lies before the range.
static void delchars(int n)
{
    int room = textlen(Curschar->linep) - Curschar->index;
    if (n > room)
        n = room;
    while (n-- > 0 && delchar(TRUE))
        ;
}

// The delete operator; FALSE when the user declined an oversized delete.
static int delete_range(int c1, int c2, long num)
{
    if (!doyank()) {
        msg("yank buffer exceeded: press <y> to delete anyway");
        if (vgetc() != 'y') {
            msg("delete aborted");
            *Curschar = startop;
            clamp(Curschar);
            return FALSE;
        }
    }

    LPTR top, bot;
    long nlines = formrange(&top, &bot);
    saverange(&top, &bot);
    clrmark(top.linep);
    *Curschar = top;
    cursupdate();

    int oneline = FALSE;
    if (mtype == MT_LINE) {
        delline(nlines, TRUE);
    } else {
        int botcol0 = FALSE;
        if (!mincl) {
            if (bot.index == 0)
                botcol0 = TRUE;
            else
                bot.index--;
        }
        int takebot = !(botcol0 && !mincl);
        if (top.linep == bot.linep) {
            oneline = TRUE;
            if (takebot)
                delchars(bot.index - top.index + 1);
        } else {
            LINE *topline = top.linep;
            delchars(textlen(topline) - top.index);
            Curschar->linep = topline->next;
            Curschar->index = 0;
            if (nlines > 2)
                delline(nlines - 2, TRUE);
            Curschar->linep = topline->next;    // bot's line, now next to top's
            Curschar->index = 0;
            if (takebot)
                delchars(bot.index + 1);
            Curschar->linep = topline;
            Curschar->index = 0;
            dojoin(FALSE);
            // the cursor rests where the range began
            Curschar->linep = topline;
            Curschar->index = top.index;
            int len = textlen(topline);
            if (Curschar->index >= len)
                Curschar->index = len > 0 ? len - 1 : 0;
            set_want_col = TRUE;
        }
    }

    setredo(Redobuff, sizeof Redobuff, 'd', c1, c2, num);

    if (oneline)
        updateline();
    else
        updatescreen();
    if (reporting(nlines))
        smsg("%ld fewer lines", nlines);
    return TRUE;
}

void dodelete(int c1, int c2, long num)
{
    delete_range(c1, c2, num);
}

// ---------------------------------------------------------------- change

void dochange(int c1, int c2, long num)
{
    LPTR top, bot;
    formrange(&top, &bot);
    int whole = top.linep->prev == Filetop->linep && bot.linep->next == Fileend->linep;
    int lastline = bot.linep->next == Fileend->linep;
    int linewise = mtype == MT_LINE;
    LINE *topline = top.linep;

    if (!delete_range(c1, c2, num)) {
        // The text stays; the insert still happens and must be undoable.
        u_saveline();
        if (linewise)
            opencmd(lastline ? FORWARD : BACKWARD, FALSE);
    } else if (linewise) {
        // Lines that reached the end leave the cursor on the line before
        // them; a buffer emptied whole keeps its one empty line for the text.
        if (!whole)
            opencmd(lastline ? FORWARD : BACKWARD, FALSE);
    } else {
        // Insert where the range began: before what followed it, or
        // appended when it reached the end of the line.
        Curschar->linep = topline;
        Curschar->index = top.index;
        clamp(Curschar);
    }

    char initstr[32];
    setredo(initstr, sizeof initstr, 'c', c1, c2, num);
    startinsert(initstr, linewise);
}

// ---------------------------------------------------------------- shift

static void tabinout(int inout, long num)
{
    for (long i = 0; i < num; i++) {
        beginline(FALSE);
        if (!inout)
            inschar('\t');
        else if (gchar(Curschar) == '\t')
            delchar(TRUE);
        if (i + 1 < num) {
            LPTR *p = nextline(Curschar);
            if (p == nullptr)
                break;
            *Curschar = *p;
        }
    }
}

void doshift(int op, int c1, int c2, long num)
{
    LPTR top, bot;
    long nlines = formrange(&top, &bot);
    int left = op == OP_LSHIFT;
    int key = left ? '<' : '>';

    saverange(&top, &bot);
    *Curschar = top;
    tabinout(left, nlines);
    setredo(Redobuff, sizeof Redobuff, key, c1, c2, num);

    *Curschar = top;
    clamp(Curschar);
    if (gchar(Curschar) == 0 && Curschar->index > 0)
        Curschar->index--;
    set_want_col = TRUE;

    updatescreen();
    if (reporting(nlines))
        smsg("%ld lines %ced", nlines, key);
}

// ---------------------------------------------------------------- case

void dotilde(int c1, int c2, long num)
{
    setredo(Redobuff, sizeof Redobuff, '~', c1, c2, num);

    LPTR top, bot;
    formrange(&top, &bot);
    saverange(&top, &bot);

    if (mtype == MT_LINE) {
        top.index = 0;
        bot.index = textlen(bot.linep);
    } else if (!mincl && bot.index > 0) {
        bot.index--;
    }

    LPTR p = top;
    while (ltoreq(&p, &bot)) {
        int c = gchar(&p);
        if (c >= 'a' && c <= 'z') {
            pchar(&p, c - 'a' + 'A');
            Changed = TRUE;
        } else if (c >= 'A' && c <= 'Z') {
            pchar(&p, c - 'A' + 'a');
            Changed = TRUE;
        }
        if (inc(&p) == -1)
            break;
    }

    *Curschar = startop;
    clamp(Curschar);
    updatescreen();
}

// ---------------------------------------------------------------- filter

// The two files live in a private directory beside the file, made for
// the one filter and removed with them on every way out: nothing of the
// text is left behind, and nobody else can put a link in their place.
#define TMPNAME_SIZE 4200
static char itmp[TMPNAME_SIZE];
static char otmp[TMPNAME_SIZE];

// The lines from top's line to bot's line, each ended by one NL, into the
// file made for them.
static int writerange(PFILE *f, const LINE *from, const LINE *to)
{
    int ok = TRUE;
    for (const LINE *lp = from; ok; lp = lp->next) {
        ok = plat_fwrite(f, lp->s, strlen(lp->s)) && plat_fwrite(f, "\n", 1);
        if (lp == to)
            break;
    }
    return plat_fclose(f) && ok;
}

// Both files and their directory.
static void rmtemps(void)
{
    plat_privdir_remove();
    itmp[0] = otmp[0] = '\0';
}

void dofilter(int c1, int c2, long num)
{
    const char *typed = getcmdln('!');
    if (typed == nullptr)
        return;

    if (typed[0] == '!') {
        if (lastcmd == nullptr) {
            emsg("No previous command");
            return;
        }
    } else {
        const char *s = typed;
        while (*s == ' ' || *s == '\t')
            s++;
        if (*s == '\0' && !Res)
            return;             // an empty command would only empty the lines
        char *copy = strsave(typed);
        if (copy == nullptr)
            return;
        free(lastcmd);
        lastcmd = copy;
    }

    // Restricted, whatever was typed, only the scrambling filter installed
    // beside the editor runs: never one found on the search path or in the
    // current directory, where a stranger may have put one.
    char prog[TMPNAME_SIZE];
    if (Res && !plat_beside_me("txflip", prog, sizeof prog)) {
        emsg("Can't find txflip beside the editor");
        return;
    }

    LPTR top, bot;
    long nlines = formrange(&top, &bot);
    saverange(&top, &bot);
    *Curschar = top;
    cursupdate();

    itmp[0] = otmp[0] = '\0';
    char dir[TMPNAME_SIZE];
    PFILE *in = nullptr, *out = nullptr;
    if (plat_privdir(Filename != nullptr ? Filename : "", dir, sizeof dir)) {
        in = plat_privtemp("vi", itmp, sizeof itmp);
        out = in != nullptr ? plat_privtemp("vo", otmp, sizeof otmp) : nullptr;
    }
    if (out == nullptr) {
        if (in != nullptr)
            plat_fclose(in);
        rmtemps();
        emsg("Can't get temp file names");
        return;
    }
    plat_fclose(out);               // the command writes it

    if (!writerange(in, top.linep, bot.linep)) {
        rmtemps();
        emsg("Can't create input temp file");
        return;
    }

    // The command gets the two files as descriptors, never by the names
    // (which lead through the private directory's name, and that name can
    // be another user's link by now).  Filters here read standard input
    // and write standard output: given the names as arguments, sort and its
    // kind would read both files and write neither.
    int status = Res ? plat_filter_prog(prog, itmp, otmp) : plat_filter(lastcmd, itmp, otmp);
    if (status != 0) {
        rmtemps();
        // whatever the command wrote over the window goes
        screenclear();
        updatescreen();
        emsg("Filter command failed");
        return;
    }

    // Output read only in part (interrupted, or no room) is not kept: the
    // lines stay as they were.
    LINE *topline = top.linep;
    int whole = readfilter(otmp, &bot);
    rmtemps();
    if (!whole) {
        emsg("Can't read filter output");
        return;
    }
    Curschar->linep = topline;
    Curschar->index = 0;
    delline(nlines, TRUE);         // the output lines follow them
    setredo(Redobuff, sizeof Redobuff, '!', c1, c2, num);
    updatescreen();
    if (reporting(nlines))
        smsg("%ld lines filtered", nlines);
}

// ---------------------------------------------------------------- put

// The text as new lines after lp (FORWARD) or before it; lines that cannot
// be allocated are left out, never linked half-made.
static void inslines(LINE *lp, int dir, const char *buf)
{
    LINE *at = dir == BACKWARD ? lp->prev : lp;
    LINE *first = nullptr;
    const char *p = buf;
    for (;;) {
        const char *nl = strchr(p, '\n');
        size_t n = nl != nullptr ? (size_t)(nl - p) : strlen(p);
        LINE *l = newline((int)n);
        if (l == nullptr)
            break;
        memcpy(l->s, p, n);
        l->s[n] = '\0';
        l->prev = at;
        l->next = at->next;
        at->next->prev = l;
        at->next = l;
        at = l;
        if (first == nullptr)
            first = l;
        if (nl == nullptr)
            break;
        p = nl + 1;
    }
    if (dir == BACKWARD) {
        Filemem->linep = Filetop->linep->next;
        Filemem->index = 0;
    }
    renum();
    if (first != nullptr) {
        Curschar->linep = first;
        Curschar->index = 0;
        Changed = TRUE;
    }
    updatescreen();
}

void doput(int dir)
{
    if (ybtype == YB_NONE) {
        beep();
        return;
    }
    u_saveline();

    if (ybtype == MT_LINE || strchr(ybuf, '\n') != nullptr) {
        inslines(Curschar->linep, dir, ybuf);
        return;
    }

    LINE *cur = Curschar->linep;
    int len = textlen(cur);
    int ylen = (int)strlen(ybuf);
    int at = Curschar->index + (dir == FORWARD ? 1 : 0);
    if (at > len)
        at = len;               // on an empty line the text is the whole line
    if (ylen == 0)
        return;
    char *s = textalloc((size_t)len + ylen + 1);
    if (s == nullptr)
        return;
    memcpy(s, cur->s, at);
    memcpy(s + at, ybuf, ylen);
    memcpy(s + at + ylen, cur->s + at, len - at + 1);
    line_settext(cur, s, len + ylen + 1);
    Curschar->index = at;
    Changed = TRUE;
    updateline();
}

// ---------------------------------------------------------------- join

int dojoin(int join_cmd)
{
    LINE *cur = Curschar->linep;
    LINE *next = cur->next;
    if (next == nullptr || next == Fileend->linep)
        return FALSE;

    int nlen = textlen(next);
    if (!canincrease(nlen))
        return FALSE;

    int at = textlen(cur);          // where the appended text starts
    int oldlast = at > 0 ? at - 1 : 0;
    memcpy(cur->s + at, next->s, (size_t)nlen + 1);

    Curschar->linep = next;
    Curschar->index = 0;
    delline(1, TRUE);
    Curschar->linep = cur;
    Curschar->index = oldlast;
    set_want_col = TRUE;

    if (join_cmd && nlen > 0) {
        // Blanks at the join become one space, except where there is no
        // text on one side to separate from.
        char *s = cur->s;
        int k = 0;
        while (s[at + k] == ' ' || s[at + k] == '\t')
            k++;
        memmove(s + at, s + at + k, strlen(s + at + k) + 1);
        if (s[at] == '\0') {
            Curschar->index = oldlast;
        } else if (at == 0) {
            Curschar->index = 0;
        } else {
            Curschar->index = at;
            inschar(' ');
        }
        Changed = TRUE;
    }
    return TRUE;
}

// ---------------------------------------------------------------- reset

void ops_reset(void)
{
    memset(ybuf, 0, sizeof ybuf);
    ybtype = YB_NONE;
    free(lastcmd);
    lastcmd = nullptr;
    itmp[0] = otmp[0] = '\0';
}
