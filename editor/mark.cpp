// Named marks and the previous-context mark.  A mark holds a line record,
// which may leave the buffer behind the marks' back (undo), so a mark is
// handed out only after its line is found linked into the buffer.
#include <cctype>

#include "dalmo.h"

#define NMARKS 10

struct mark {
    char name;
    LPTR pos;
};

static mark mlist[NMARKS];
static mark pcmark;
static int pcvalid = FALSE;

static int linked(const LINE *l)
{
    if (l == nullptr || Filemem == nullptr || Fileend == nullptr)
        return FALSE;
    for (const LINE *lp = Filemem->linep; lp != nullptr && lp != Fileend->linep; lp = lp->next)
        if (lp == l)
            return TRUE;
    return FALSE;
}

int setmark(int c)
{
    if (c < 0 || c > 255 || !isalpha(c))
        return FALSE;
    for (mark &m : mlist)
        if (m.name == (char)c) {
            m.pos = *Curschar;
            return TRUE;
        }
    for (mark &m : mlist)
        if (m.name == 0) {
            m.name = (char)c;
            m.pos = *Curschar;
            return TRUE;
        }
    return FALSE;
}

void setpcmark(void)
{
    pcmark.pos = *Curschar;
    pcvalid = TRUE;
}

LPTR *getmark(int c)
{
    if (c == '\'' || c == '`') {
        if (!pcvalid || !linked(pcmark.pos.linep))
            return nullptr;
        return &pcmark.pos;
    }
    if (c == 0)
        return nullptr;
    for (mark &m : mlist)
        if (m.name == (char)c)
            return linked(m.pos.linep) ? &m.pos : nullptr;
    return nullptr;
}

void clrall(void)
{
    for (mark &m : mlist)
        m.name = 0;
    pcvalid = FALSE;
}

void clrmark(const LINE *line)
{
    for (mark &m : mlist)
        if (m.name != 0 && m.pos.linep == line)
            m.name = 0;
    if (pcvalid && pcmark.pos.linep == line)
        pcvalid = FALSE;
}

// ---------------------------------------------------------------- reset

void mark_reset(void)
{
    for (mark &m : mlist)
        m = mark{};
    pcmark = mark{};
    pcvalid = FALSE;
}
