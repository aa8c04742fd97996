// Line and character changes at the cursor: opening lines (with
// autoindent), inserting and deleting one character, deleting whole lines
// with their screen rows, the file-information message, finding line n;
// and the one door for a line leaving the buffer.
#include <cstdlib>
#include <cstring>

#include "dalmo.h"

int Changed = FALSE;

// Copies the leading blanks and tabs of from into to; returns how many.
static int copyindent(const char *from, char *to)
{
    int n = 0;
    while (from[n] == ' ' || from[n] == '\t') {
        to[n] = from[n];
        n++;
    }
    to[n] = '\0';
    return n;
}

// Numbers a line just linked in after prev (previous plus 10 at the end,
// the mean between two neighbours, a renumbering when no gap is left).
static void number_after(LINE *nl, const LINE *prev)
{
    const LINE *next = nl->next;
    if (next == Fileend->linep) {
        if (prev->num >= ENDSENTINEL_NUM - 10)
            renum();
        else
            nl->num = prev->num + 10;
    } else if (prev->num + 1 >= next->num) {
        renum();
    } else {
        nl->num = (uint32_t)(((uint64_t)prev->num + next->num) / 2);
    }
}

static void openfwd(int can_ai)
{
    LINE *l = Curschar->linep;
    int len = (int)strlen(l->s);
    int at = Curschar->index > len ? len : Curschar->index;
    const char *split = (State != NORMAL) ? l->s + at : "";

    LINE *nl = newline(len + 10);
    if (nl == nullptr)
        return;

    int col = 0;
    if (*split != '\0') {
        strcpy(nl->s, split);
    } else if (can_ai && P(PI_AUTOINDENT) && !anyinput()) {
        col = copyindent(l->s, nl->s);
        if (did_ai)
            l->s[0] = '\0';     // the line held nothing but the indent
        did_ai = TRUE;
    }
    if (State != NORMAL && at <= (int)strlen(l->s))
        l->s[at] = '\0';

    LINE *next = l->next;
    nl->prev = l;
    nl->next = next;
    next->prev = nl;
    l->next = nl;
    number_after(nl, l);

    Curschar->index = 0;
    cursupdate();
    int below = Cursrow + plines(Curschar);
    if (below >= Rows - 1)
        scrollup(1);
    else
        s_ins(below, 1);

    Curschar->linep = nl;
    Curschar->index = col;
    updatescreen();
    cursupdate();
}

static void openbwd(int can_ai)
{
    LINE *l = Curschar->linep;
    LINE *nl = newline((int)strlen(l->s) + 10);
    if (nl == nullptr)
        return;

    nl->prev = l->prev;
    nl->next = l;
    l->prev->next = nl;
    l->prev = nl;

    int col = 0;
    if (can_ai && P(PI_AUTOINDENT) && !anyinput()) {
        col = copyindent(l->s, nl->s);
        did_ai = TRUE;
    }
    Curschar->linep = nl;
    Curschar->index = col;
    if (nl->prev == Filetop->linep)
        Filemem->linep = nl;
    renum();

    cursupdate();
    if (Cursrow != 0)
        s_ins(Cursrow, 1);
    updatescreen();
}

void opencmd(int dir, int can_ai)
{
    if (dir == FORWARD)
        openfwd(can_ai);
    else
        openbwd(can_ai);
}

void fileinfo(void)
{
    long line, total;
    if (bufempty()) {
        line = 0;
        total = 1;
    } else {
        line = cntllines(Filemem, Curschar);
        total = cntllines(Filemem, Fileend) - 1;
    }
    long pct = total > 0 ? line * 100 / total : 0;
    const char *name = Filename != nullptr ? Filename : "No File";
    const char *mod = Changed ? " [Modified]" : "";
    if (numfiles > 1)
        smsg("\"%s\"%s line %ld of %ld -- %ld %% -- (file %d of %d)",
             name, mod, line, total, pct, curfile + 1, numfiles);
    else
        smsg("\"%s\"%s line %ld of %ld -- %ld %% --", name, mod, line, total, pct);
}

LPTR *gotoline(long n)
{
    static LPTR pos;
    if (n == 0) {
        pos.linep = Fileend->linep->prev;
    } else {
        LPTR p = *Filemem;
        for (long i = 1; i < n; i++) {
            LPTR *q = nextline(&p);
            if (q == nullptr)
                break;
            p = *q;
        }
        pos.linep = p.linep;
    }
    pos.index = 0;
    return &pos;
}

// With showmatch on: once the typed bracket is drawn, the terminal cursor
// visits the one it closes; a bracket without one rings.
static void show_match(void)
{
    LPTR *m = showmatch();
    if (m == nullptr) {
        beep();
        return;
    }
    screen_glance(m);
}

int inschar(int c, int len)
{
    if (len < 0)
        len = (int)strlen(Curschar->linep->s);
    if (!canincrease(1, len))
        return FALSE;
    char *s = Curschar->linep->s;
    int i = Curschar->index > len ? len : Curschar->index;
    Curschar->index = i;
    if (State != REPLACE) {
        memmove(s + i + 1, s + i, (size_t)(len - i + 1));
    } else if (s[i] == '\0') {
        s[i + 1] = '\0';
    }
    s[i] = (char)c;

    if (P(PI_SHOWMATCH) && State == INSERT && (c == ')' || c == '}' || c == ']'))
        show_match();

    inc(Curschar);
    Changed = TRUE;
    return TRUE;
}

int delchar(int fixpos)
{
    if (bufempty() || lineempty())
        return FALSE;
    char *s = Curschar->linep->s;
    int len = (int)strlen(s);
    int i = Curschar->index;
    if (i >= len)
        return FALSE;
    memmove(s + i, s + i + 1, (size_t)(len - i));
    if (fixpos && State != INSERT && s[i] == '\0' && i > 0)
        Curschar->index = i - 1;
    Changed = TRUE;
    return TRUE;
}

void delline(long nlines, int can_update)
{
    int per_line = can_update;
    if (nlines > Rows - 1 && can_update) {
        s_del(Cursrow, Rows - 1);
        per_line = FALSE;
    }
    for (long n = 0; n < nlines; n++) {
        if (bufempty())
            break;
        if (buf1line()) {
            Curschar->linep->s[0] = '\0';
            Curschar->index = 0;
            Changed = TRUE;
            break;
        }
        LINE *dl = Curschar->linep;
        LINE *before = dl->prev;
        LINE *after = dl->next;
        before->next = after;
        after->prev = before;
        // The first line gone, the window starts at the new first line.
        if (dl == Filemem->linep) {
            Topchar->linep = after;
            Topchar->index = 0;
        }
        if (per_line) {
            LPTR gone = {dl, 0};
            s_del(Cursrow, plines(&gone));
        }
        line_leaves(dl, after);     // the cursor among them
        line_free(dl);
        Changed = TRUE;
        if (after == Fileend->linep) {
            Curschar->linep = before;
            Curschar->index = 0;
            break;
        }
    }
}

// ---------------------------------------------------------------- a line leaving the buffer

// Whoever takes a line out of the chain (a delete, undo, a read that
// replaces the empty line or gives its lines up) calls line_leaves once the
// neighbours no longer link to it: no mark follows it out, and the global
// positions on it move to `to`, a line in the buffer, at index 0.  Its
// memory goes through line_free, now or later (undo keeps the lines it
// takes out).
void line_leaves(LINE *lp, LINE *to)
{
    clrmark(lp);
    LPTR *moved[] = {Filemem, Curschar, Topchar, Botchar, Insstart};
    for (LPTR *p : moved)
        if (p->linep == lp) {
            p->linep = to;
            p->index = 0;
        }
}

// A line out of the buffer, or one that never was in it (undo's copies):
// undo drops a frame it bounds and the U copy of it, the cursor line's
// layout forgets it, and its text and record go.
void line_free(LINE *lp)
{
    u_linefreed(lp);
    layout_freed(lp);
    layout_freed(lp->s);
    textfree(lp->s, (size_t)lp->size);
    textfree(lp, sizeof(LINE));
}

// A new text for a line, a block of `size` bytes from textalloc.
void line_settext(LINE *lp, char *s, int size)
{
    layout_freed(lp->s);
    textfree(lp->s, (size_t)lp->size);
    lp->s = s;
    lp->size = size;
}

// ---------------------------------------------------------------- reset

void misccmds_reset(void)
{
    Changed = FALSE;
}
