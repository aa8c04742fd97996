// Stepping by line and by screen column.  Each operation hands back one
// shared result record that its next call overwrites.
#include <cstring>

#include "dalmo.h"

LPTR *nextline(const LPTR *curr)
{
    static LPTR next;
    LINE *l = curr->linep->next;
    // The chain ends in a sentinel record with no successor, so reaching it means there is no next
    // line.
    if (l == nullptr || l->next == nullptr)
        return nullptr;
    next.linep = l;
    next.index = 0;
    return &next;
}

LPTR *prevline(const LPTR *curr)
{
    static LPTR prev;
    LINE *l = curr->linep->prev;
    if (l == nullptr || l->prev == nullptr)
        return nullptr;
    prev.linep = l;
    prev.index = 0;
    return &prev;
}

LPTR *coladvance(const LPTR *p, int col)
{
    static LPTR lp;
    lp = *p;
    if (gchar(&lp) == '\0')
        return &lp;
    int ts = P(PI_TABSTOP) > 0 ? P(PI_TABSTOP) : 8;
    int c = 0;
    while (col-- > 0) {
        // The tab's extra cells are taken here and its last by the loop itself: with tab stops of
        // 8, a tab at column 0 gives extra 7, and c reaches 8 after the step.
        if (gchar(&lp) == '\t' && !P(PI_LIST)) {
            int extra = ts - 1 - (c % ts);
            col -= extra;
            c += extra;
        }
        if (inc(&lp) != 0) {
            dec(&lp);
            break;
        }
        c++;
    }
    return &lp;
}

// Within a line curr itself moves; across lines curr stays put and the shared record is returned,
// so callers must go on from the result.
LPTR *nextchar(LPTR *curr)
{
    static LPTR next;
    int c = gchar(curr);
    if (c == '\0' || c == '\n') {
        LPTR *n = nextline(curr);
        if (n == nullptr)
            return nullptr;
        next = *n;
        return &next;
    }
    curr->index++;
    return curr;
}

LPTR *prevchar(LPTR *curr)
{
    static LPTR prev;
    if (curr->index > 0) {
        curr->index--;
        return curr;
    }
    LPTR *p = prevline(curr);
    if (p == nullptr)
        return nullptr;
    prev = *p;
    // Lands on the terminator, not the last character, since nextchar stops there too.
    prev.index = (int)strcspn(prev.linep->s, "\n");
    return &prev;
}
