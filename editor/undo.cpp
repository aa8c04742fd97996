// One level of undo: a copy of the lines a command is about to change,
// framed by the two unchanged lines around them.  u swaps that copy with
// whatever now stands between the frame lines, so a second u redoes.
// U keeps a separate copy of one line as it was before the first of a
// series of changes made on it.
#include <cstdlib>
#include <cstring>

#include "dalmo.h"

static LINE *u_lbound;      // unchanged line before the region (may be the top sentinel)
static LINE *u_ubound;      // unchanged line after it (may be the end sentinel)
static LINE *u_lline;       // the saved chain, outer links null; null when empty
static LINE *u_uline;
static int u_valid;
static int u_col;           // screen column of the cursor when saved

static LINE *u_lcopy;       // copy of u_line for U
static LINE *u_line;

// The saved lines are out of the buffer: they go through its door.
static void freechain(LINE *lp)
{
    while (lp != nullptr) {
        LINE *next = lp->next;
        line_free(lp);
        lp = next;
    }
}

static LINE *copyline(const LINE *l)
{
    size_t len = strlen(l->s);
    LINE *nl = newline((int)len);
    if (nl == nullptr)
        return nullptr;
    memcpy(nl->s, l->s, len + 1);
    return nl;
}

static void u_lfree(void)
{
    LINE *copy = u_lcopy;
    u_lcopy = nullptr;
    u_line = nullptr;
    if (copy != nullptr)
        line_free(copy);
}

// Keep a copy of the region for U when it is exactly one line; a copy
// already made for that line stays, so U goes back past every change.
static void u_lsave(LINE *l, LINE *u)
{
    LINE *only = l->next;
    if (only == nullptr || only == u || only->next != u) {
        u_lfree();
        return;
    }
    if (only == u_line)
        return;
    u_lfree();
    u_lcopy = copyline(only);
    if (u_lcopy != nullptr)
        u_line = only;
}

// The state is dropped before its lines go, so that freeing them finds
// no frame to clear.
void u_clear(void)
{
    LINE *chain = u_valid ? u_lline : nullptr;
    u_lline = u_uline = nullptr;
    u_lbound = u_ubound = nullptr;
    u_valid = FALSE;
    freechain(chain);
}

void u_save(LINE *l, LINE *u)
{
    if (l == nullptr || u == nullptr)
        return;
    u_clear();
    u_lsave(l, u);
    u_lbound = l;
    u_ubound = u;

    LINE *first = nullptr, *last = nullptr;
    LINE *lp;
    for (lp = l->next; lp != nullptr && lp != u; lp = lp->next) {
        LINE *c = copyline(lp);
        if (c == nullptr)
            break;
        c->prev = last;
        if (last != nullptr)
            last->next = c;
        else
            first = c;
        last = c;
    }
    if (lp != u) {
        // Out of memory, or bounds out of order: a partial copy must never
        // be swapped in, so there is nothing to undo.
        freechain(first);
        u_lbound = u_ubound = nullptr;
        return;
    }
    u_lline = first;
    u_uline = last;
    u_valid = TRUE;
    u_col = Cursvcol;
}

void u_saveline(void)
{
    LINE *cur = Curschar->linep;
    if (cur == nullptr)
        return;
    u_save(cur->prev, cur->next);
}

// The line after the lower bound, or the one before it when that is the
// end sentinel: where the cursor goes around an undo.
static void cursor_to_region(void)
{
    LINE *lp = u_lbound->next;
    if (lp == Fileend->linep)
        lp = lp->prev;
    Curschar->linep = lp;
    Curschar->index = 0;
}

void u_undo(void)
{
    if (!u_valid) {
        beep();
        return;
    }
    // The region is defined by the links alone; make sure the upper bound
    // is still reachable before taking anything apart.
    LINE *lp = u_lbound->next;
    while (lp != nullptr && lp != u_ubound)
        lp = lp->next;
    if (lp == nullptr || (u_lline == nullptr && u_lbound == Filetop->linep
                          && u_ubound == Fileend->linep && u_lbound->next != u_ubound)) {
        // A buffer must keep one line; a frame that lost its order is stale.
        if (lp == nullptr)
            u_clear();
        beep();
        return;
    }

    cursor_to_region();
    cursupdate();

    // Take out what stands between the bounds now.
    LINE *oldfirst = nullptr, *oldlast = nullptr;
    int top_first = Topchar->linep == u_lbound->next;
    if (u_lbound->next != u_ubound) {
        oldfirst = u_lbound->next;
        oldlast = u_ubound->prev;
        oldfirst->prev = nullptr;
        oldlast->next = nullptr;
    }

    if (u_lline != nullptr) {
        u_lbound->next = u_lline;
        u_lline->prev = u_lbound;
        u_uline->next = u_ubound;
        u_ubound->prev = u_uline;
    } else {
        u_lbound->next = u_ubound;
        u_ubound->prev = u_lbound;
    }
    // What stood on the lines taken out now stands where the saved ones
    // came in.
    LINE *in = u_lline != nullptr ? u_lline : u_ubound;
    for (lp = oldfirst; lp != nullptr; lp = lp->next)
        line_leaves(lp, in);
    if (u_lbound == Filetop->linep) {
        Filemem->linep = u_lbound->next;
        Filemem->index = 0;
    }
    if (top_first || (u_lline == nullptr && u_lbound == Filetop->linep)) {
        Topchar->linep = in;
        Topchar->index = 0;
    }
    if (Topchar->linep == Fileend->linep) {
        Topchar->linep = Fileend->linep->prev;
        Topchar->index = 0;
    }

    u_lline = oldfirst;
    u_uline = oldlast;

    renum();

    cursor_to_region();
    LPTR *p = coladvance(Curschar, u_col);
    if (p != nullptr)
        *Curschar = *p;
    cursupdate();
    updatescreen();

    u_lfree();
}

void u_lcheck(void)
{
    if (Curschar->linep != u_line)
        u_lfree();
}

void u_lundo(void)
{
    if (u_lcopy == nullptr || u_line != Curschar->linep) {
        u_lfree();
        beep();
    } else {
        LINE *copy = u_lcopy;
        line_settext(u_line, copy->s, copy->size);
        copy->s = nullptr;          // the line has it now
        u_lcopy = nullptr;
        u_line = nullptr;
        line_free(copy);
    }
    Curschar->index = 0;
    cursupdate();
    updatescreen();
}

void u_linefreed(const LINE *lp)
{
    if (lp == nullptr)
        return;
    if (u_valid && (lp == u_lbound || lp == u_ubound))
        u_clear();
    if (lp == u_line)
        u_lfree();
}

// ---------------------------------------------------------------- reset

void undo_reset(void)
{
    u_clear();
    u_lfree();
    u_col = 0;
}
