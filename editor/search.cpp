// Pattern searches over the buffer ("/", "?", "n", "N"), and the substitute
// and global commands.  All matching goes through regexp.cpp, one line at a
// time; the compiled program lives for one search or command.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dalmo.h"

int begword;                    // the mapped pattern holds a start-of-word escape

static char *laststr;           // last search pattern as typed
static int lastsdir;            // and its direction
static int srcherr;             // the last search failed with an error shown

constexpr int NS_LEN = 80;      // longest mapped pattern
static char ns[NS_LEN + 1];

constexpr int SUB_BUFSIZE = 2048;   // first size of the work buffer for a rebuilt line

static const char begword_exp[] = "([^a-zA-Z0-9_]|^)";
static const char endword_exp[] = "([^a-zA-Z0-9_]|$)";

// ---------------------------------------------------------------- mapping

// Typed search patterns: "\/" is "/", "\<" and "\>" become the word
// expressions.  Null when the result would not fit in ns.
char *mapstring(const char *s)
{
    begword = FALSE;
    size_t n = 0;
    auto put = [&](const char *t, size_t len) {
        if (n + len > (size_t)NS_LEN)
            return FALSE;
        memcpy(ns + n, t, len);
        n += len;
        return TRUE;
    };
    for (; *s; s++) {
        int ok;
        if (*s != '\\') {
            ok = put(s, 1);
        } else if (s[1] == '\0') {
            ok = put(s, 1);         // a trailing backslash ends the text
        } else if (s[1] == '/') {
            ok = put("/", 1);
            s++;
        } else if (s[1] == '<') {
            ok = put(begword_exp, sizeof begword_exp - 1);
            begword = TRUE;
            s++;
        } else if (s[1] == '>') {
            ok = put(endword_exp, sizeof endword_exp - 1);
            s++;
        } else {
            ok = put(s, 2);
            s++;
        }
        if (!ok)
            return nullptr;
    }
    ns[n] = '\0';
    return ns;
}

// ---------------------------------------------------------------- searching

static regexp *compile(const char *str)
{
    reg_ic = P(PI_IGNORECASE);
    regexp *prog = regcomp(str);
    if (!prog) {
        emsg("Invalid search string");
        srcherr = TRUE;
    }
    return prog;
}

LPTR *fwdsearch(const char *str)
{
    static LPTR infile;
    regexp *prog = compile(str);
    if (!prog)
        return nullptr;

    LINE *curline = Curschar->linep;
    LINE *found = nullptr;
    int idx = 0;

    // The cursor line: only what follows the cursor character, and never as
    // a line start.  An empty line, or a cursor on the line's end, has none.
    const char *s = curline->s;
    if ((size_t)Curschar->index + 1 <= strlen(s) && regscan(prog, s + Curschar->index + 1, FALSE, RM_SPAN)) {
        found = curline;
    } else if (!poll_int()) {
        for (LINE *l = curline->next; l != Fileend->linep; l = l->next) {
            if (regscan(prog, l->s, TRUE, RM_SPAN)) {
                found = l;
                break;
            }
            if (poll_int())
                break;
        }
        if (!found && !got_int && P(PI_WRAPSCAN)) {
            for (LINE *l = Filemem->linep; l != Fileend->linep; l = l->next) {
                if (regscan(prog, l->s, TRUE, RM_SPAN)) {
                    found = l;
                    break;
                }
                if (l == curline || poll_int())
                    break;
            }
        }
    }
    if (found)
        idx = (int)(prog->startp[0] - found->s);
    free(prog);
    if (!found)
        return nullptr;
    infile.linep = found;
    infile.index = idx;
    return &infile;
}

// The start of the last match on the line that starts at or before limit
// (-1: no limit), or -1.  An interrupt can leave it short of the last one:
// the caller looks at got_int.
static int lastmatch(regexp *prog, const char *s, int limit)
{
    int best = -1;
    if (!regscan(prog, s, TRUE, RM_SPAN))
        return -1;
    for (;;) {
        int st = (int)(prog->startp[0] - s);
        if (limit >= 0 && st > limit)
            break;
        best = st;
        const char *from = prog->endp[0];
        if (from == prog->startp[0]) {      // empty: go on one further
            if (*from == '\0')
                break;
            from++;
        }
        if (!regscan(prog, from, FALSE, RM_SPAN))
            break;
    }
    return best;
}

LPTR *bcksearch(const char *str)
{
    static LPTR infile;
    if (!str || !*str)
        return nullptr;
    regexp *prog = compile(str);
    if (!prog)
        return nullptr;

    LINE *curline = Curschar->linep;
    LINE *lastline = Fileend->linep->prev;
    LPTR pos = *Curschar;
    int limit;
    int whole = FALSE;              // the first pass covers the whole buffer
    if (dec(&pos) == -1) {
        pos.linep = lastline;       // from the very start: the last line, no limit
        limit = -1;
        whole = TRUE;
    } else {
        if (begword)
            dec(&pos);              // a word starting at the cursor is not found again
        limit = pos.index;
    }

    LINE *found = nullptr;
    int idx = -1;
    for (LINE *l = pos.linep; l != Filetop->linep; l = l->prev) {
        idx = lastmatch(prog, l->s, l == pos.linep ? limit : -1);
        if (got_int)
            break;
        if (idx >= 0) {
            found = l;
            break;
        }
        if (poll_int())
            break;
    }
    if (!found && !whole && !got_int && P(PI_WRAPSCAN)) {
        for (LINE *l = lastline; l != Filetop->linep; l = l->prev) {
            idx = lastmatch(prog, l->s, -1);
            if (got_int)
                break;
            if (idx >= 0) {
                found = l;
                break;
            }
            if (l == curline || poll_int())
                break;
        }
    }
    free(prog);
    if (!found)
        return nullptr;
    infile.linep = found;
    infile.index = idx;
    return &infile;
}

LPTR *ssearch(int dir, const char *str)
{
    reg_ic = P(PI_IGNORECASE);
    char *copy = strsave(str);      // str may be laststr itself
    if (copy) {
        free(laststr);
        laststr = copy;
        str = copy;
    }
    lastsdir = dir;
    smsg(dir == BACKWARD ? "?%s" : "/%s", str);

    srcherr = FALSE;
    char *mapped = mapstring(str);
    if (!mapped) {
        emsg("Invalid search string");
        srcherr = TRUE;
        return nullptr;
    }
    LPTR *p = dir == BACKWARD ? bcksearch(mapped) : fwdsearch(mapped);

    // The start-of-word expression also matched the character before the word.
    // On an empty line only its "^" can have matched: there is nothing to skip.
    if (p && begword && p->linep->s[p->index] != '\0' && !(p->index == 0 && isident(p->linep->s[0])))
        p->index++;
    return p;
}

int dosearch(int dir, const char *str)
{
    if (!str) {
        if (!laststr) {
            beep();
            return FALSE;
        }
        str = laststr;
    }
    got_int = FALSE;
    LPTR *p = ssearch(dir, str);
    if (!p) {
        // A refused pattern keeps its own message on the row.
        if (!srcherr)
            msg(got_int ? "Interrupt" : "Pattern not found");
        got_int = FALSE;
        return FALSE;
    }
    LPTR to = *p;
    cursupdate();
    setpcmark();
    *Curschar = to;
    set_want_col = TRUE;
    cursupdate();
    return TRUE;
}

int repsearch(int flag)
{
    if (!laststr) {
        beep();
        return FALSE;
    }
    int dir = lastsdir;
    if (flag)
        dir = dir == FORWARD ? BACKWARD : FORWARD;
    int keep = lastsdir;
    int r = dosearch(dir, laststr);
    lastsdir = keep;
    return r;
}

// ---------------------------------------------------------------- commands

// Cuts the text at the next "/" that no backslash escapes; returns what
// follows it, or the end of the text.  *cut tells whether a "/" was found.
static char *cutpattern(char *s, int *cut)
{
    while (*s && *s != '/') {
        if (*s == '\\' && s[1] != '\0')
            s++;
        s++;
    }
    *cut = *s == '/';
    if (*cut)
        *s++ = '\0';
    return s;
}

enum { RB_DONE, RB_TOOLONG, RB_INTR };

// Rebuilds line text s into buf after a first match of prog: RB_DONE, or
// RB_TOOLONG when the result would not fit, or RB_INTR when an interrupt
// stopped the search for a further match.
static int rebuild(regexp *prog, const char *s, const char *sub, int all, char *buf, int size)
{
    char *d = buf;
    char *end = buf + size;         // one past the last byte
    const char *src = s;
    for (;;) {
        const char *ms = prog->startp[0];
        const char *me = prog->endp[0];
        size_t n = (size_t)(ms - src);
        if (n >= (size_t)(end - d))
            return RB_TOOLONG;
        memcpy(d, src, n);
        d += n;
        if (!regsub(prog, sub, d, (int)(end - d)))
            return RB_TOOLONG;
        d += strlen(d);
        src = me;
        if (!all)
            break;
        if (ms == me) {             // empty match: keep the character there
            if (*src == '\0')
                break;
            if (end - d < 2)
                return RB_TOOLONG;
            *d++ = *src++;
        }
        if (!regexec(prog, src, FALSE)) {
            if (got_int)
                return RB_INTR;
            break;
        }
    }
    size_t rest = strlen(src);
    if (rest >= (size_t)(end - d))
        return RB_TOOLONG;
    memcpy(d, src, rest + 1);
    return RB_DONE;
}

// Keeps the cursor inside its line after the line's text changed.
static void fixcursor(void)
{
    int len = (int)strlen(Curschar->linep->s);
    if (Curschar->index > len)
        Curschar->index = len > 0 ? len - 1 : 0;
}

void dosub(LPTR *lp, LPTR *up, char *cmd)
{
    LINE *l1, *l2;
    if (!lp || !lp->linep) {
        l1 = l2 = Curschar->linep;
    } else {
        l1 = lp->linep;
        l2 = up && up->linep ? up->linep : l1;
    }

    int cut;
    char *pat = *cmd == '/' ? cmd + 1 : cmd;
    char *sub = cutpattern(pat, &cut);
    if (*pat == '\0') {
        emsg("NULL pattern specified");
        return;
    }
    char *flags = cutpattern(sub, &cut);
    int all = cut && *flags == 'g';
    // A host reading the message as DOS text would end it at a byte 26:
    // refused, as a typed one is (one the host's file holds is kept).
    if (strchr(sub, 26) != nullptr) {
        beep();
        return;
    }

    reg_ic = P(PI_IGNORECASE);
    regexp *prog = regcomp(pat);
    if (!prog) {
        emsg("Invalid search string");
        return;
    }

    // Every line of the range is done unless the user interrupts.  The work
    // buffer grows for a long line (a paragraph that came as one line); a
    // line whose result could not be held even so (past the text budget)
    // is left as it was, and the others are still done.
    char *buf = nullptr;
    size_t bufsize = SUB_BUFSIZE;
    int matched = 0, nsubs = 0, toolong = 0, saved = FALSE, nomem = FALSE;
    for (LINE *l = l1; l != Fileend->linep && !poll_int(); l = l->next) {
        if (regexec(prog, l->s, TRUE)) {
            matched++;
            if (!buf && (buf = alloc(bufsize)) == nullptr) {
                nomem = TRUE;
                break;
            }
            if (!saved) {
                u_save(l1->prev, l2->next);     // the command can be undone
                saved = TRUE;
            }
            int r = rebuild(prog, l->s, sub, all, buf, (int)bufsize);
            while (r == RB_TOOLONG && textgrow(&buf, &bufsize)) {
                regexec(prog, l->s, TRUE);      // the first match again: it matched before
                r = rebuild(prog, l->s, sub, all, buf, (int)bufsize);
            }
            if (r == RB_INTR)
                break;
            if (r == RB_TOOLONG) {
                toolong++;
            } else {
                char *t = textalloc(strlen(buf) + 1);
                if (!t) {
                    nomem = TRUE;
                    break;
                }
                strcpy(t, buf);
                line_settext(l, t, (int)strlen(t) + 1);
                nsubs++;
                Changed = TRUE;
            }
        }
        if (l == l2)
            break;
    }
    free(buf);
    free(prog);

    if (nsubs) {
        fixcursor();
        updatescreen();
    }
    // A command that stopped early never reports as if it had finished.
    char plural = nsubs > 1 ? 's' : ' ';
    if (got_int) {
        if (nsubs)
            smsg("Interrupt: %d substitution%c", nsubs, plural);
        else
            msg("Interrupt");
    } else if (nomem) {
        // The allocation's own message stays: no count passes for a whole run.
    } else if (toolong) {
        char m[80];
        snprintf(m, sizeof m, "%d substitution%s; %d line%s too long, unchanged", nsubs,
                 nsubs == 1 ? "" : "s", toolong, toolong > 1 ? "s" : "");
        emsg(m);
    } else if (nsubs && nsubs >= P(PI_REPORT)) {
        smsg("%d substitution%c", nsubs, plural);
    } else if (!matched) {
        msg("No match");
    }
    got_int = FALSE;
}

void doglob(LPTR *lp, LPTR *up, char *cmd)
{
    LINE *l1, *l2;
    if (!lp || !lp->linep) {
        l1 = Filemem->linep;
        l2 = Fileend->linep->prev;
    } else {
        l1 = lp->linep;
        l2 = up && up->linep ? up->linep : l1;
    }

    int cut;
    char *pat = *cmd == '/' ? cmd + 1 : cmd;
    char *rest = cutpattern(pat, &cut);
    int c = cut && *rest ? *rest & 0xFF : 'p';

    reg_ic = P(PI_IGNORECASE);
    if (c != 'd' && c != 'p') {
        emsg("Invalid command character");
        return;
    }
    regexp *prog = regcomp(pat);
    if (!prog) {
        emsg("Invalid search string");
        return;
    }

    // An interrupt that comes once the row is cleared counts.
    got_int = FALSE;
    msg("");
    int count = 0, saved = FALSE;
    for (LINE *l = l1; l != Fileend->linep && !poll_int();) {
        LINE *next = l->next;
        int last = l == l2;
        if (regscan(prog, l->s, TRUE, RM_ANY)) {
            if (c == 'd') {
                if (!saved) {
                    u_save(Filetop->linep, Fileend->linep);   // the command can be undone
                    saved = TRUE;
                }
                if (l == Curschar->linep) {
                    delline(1L, FALSE);
                } else {
                    LPTR keep = *Curschar;
                    Curschar->linep = l;
                    Curschar->index = 0;
                    delline(1L, FALSE);
                    *Curschar = keep;
                }
            } else {
                prt_line(l->s);
                outstr("\r\n");
            }
            count++;
        }
        if (last)
            break;
        l = next;
    }

    if (count) {
        if (c == 'd') {
            updatescreen();
            if (count >= P(PI_REPORT) || got_int)
                smsg("%s%d fewer line%c", got_int ? "Interrupt: " : "", count, count > 1 ? 's' : ' ');
        } else {
            wait_return();
        }
    } else {
        msg(got_int ? "Interrupt" : "No match");
    }
    got_int = FALSE;
    free(prog);
}

// ---------------------------------------------------------------- reset

void search_reset(void)
{
    begword = FALSE;
    free(laststr);
    laststr = nullptr;
    lastsdir = srcherr = 0;
    ns[0] = '\0';
}
