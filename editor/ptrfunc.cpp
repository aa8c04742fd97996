// Stepping one character at a time and comparing positions.
#include <cstring>

#include "dalmo.h"

// A line is the end sentinel when nothing follows it, the top sentinel when
// nothing precedes it.
static int is_end(const LINE *l) { return l == nullptr || l->next == nullptr; }
static int is_top(const LINE *l) { return l == nullptr || l->prev == nullptr; }

int inc(LPTR *lp)
{
    if (lp == nullptr || lp->linep == nullptr)
        return -1;
    const char *p = &lp->linep->s[lp->index];
    if (*p != '\0') {
        lp->index++;
        return p[1] != '\0' ? 0 : 1;
    }
    if (!is_end(lp->linep) && !is_end(lp->linep->next)) {
        lp->linep = lp->linep->next;
        lp->index = 0;
        return 1;
    }
    return -1;
}

int dec(LPTR *lp)
{
    if (lp == nullptr || lp->linep == nullptr)
        return -1;
    if (lp->index > 0) {
        lp->index--;
        return 0;
    }
    if (!is_top(lp->linep) && !is_top(lp->linep->prev)) {
        lp->linep = lp->linep->prev;
        lp->index = (int)strlen(lp->linep->s);
        return 1;
    }
    lp->index = 0;
    return -1;
}

int gchar(const LPTR *lp)
{
    if (lp == nullptr || lp->linep == nullptr)
        return 0;
    return (unsigned char)lp->linep->s[lp->index];
}

// Never over the terminator: the text would run on into whatever follows.
void pchar(LPTR *lp, int c)
{
    char *p = lp->linep->s + lp->index;
    if (*p != '\0')
        *p = (char)c;
}

void pswap(LPTR *a, LPTR *b)
{
    LPTR t = *a;
    *a = *b;
    *b = t;
}

int lt(const LPTR *a, const LPTR *b)
{
    if (a->linep != b->linep)
        return a->linep->num < b->linep->num;
    return a->index < b->index;
}

int equal(const LPTR *a, const LPTR *b)
{
    return a->linep == b->linep && a->index == b->index;
}

int ltoreq(const LPTR *a, const LPTR *b)
{
    return lt(a, b) || equal(a, b);
}
