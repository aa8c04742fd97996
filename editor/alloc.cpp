// Memory for lines, the buffer's set-up and tear-down, and the small
// queries about its shape.  A line leaves the buffer through the door in
// misccmds.cpp (line_leaves, line_free), freeall's lines included.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "dalmo.h"

LPTR *Filemem, *Filetop, *Fileend, *Curschar, *Topchar, *Botchar, *Insstart;

// A restricted caller must not take the host's memory: the text held (the
// lines, the undo copy; the yank buffer has its fixed size) is bounded by
// 4 MiB, or by four times what the file took once read, whichever is more.
// Unrestricted editing has no bound.
#define BUDGET_LEAST ((size_t)4 << 20)
#define BUDGET_TIMES 4

static size_t held;         // bytes the text holds now, as asked of textalloc
static size_t budget;       // 0: no bound

char *alloc(size_t size)
{
    char *p = (char *)malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        emsg("alloc() is unable to find memory!");
    return p;
}

char *textalloc(size_t size)
{
    if (budget != 0 && (size > budget || held + size > budget)) {
        emsg("alloc() is unable to find memory!");
        return nullptr;
    }
    char *p = alloc(size);
    if (p != nullptr)
        held += size;
    return p;
}

void textfree(void *p, size_t size)
{
    if (p == nullptr)
        return;
    held = size < held ? held - size : 0;
    free(p);
}

size_t textroom(void)
{
    if (budget == 0)
        return SIZE_MAX;
    return held < budget ? budget - held : 0;
}

// A work buffer for one line's text, doubled: the line could not be held
// past INT_MAX characters, nor, restricted, past the room the budget
// leaves, which bounds it before the line is made.  What it holds is kept.
int textgrow(char **buf, size_t *cap)
{
    if (*cap > (size_t)INT_MAX / 2 || *cap * 2 > textroom())
        return FALSE;
    char *bigger = (char *)realloc(*buf, *cap * 2);
    if (bigger == nullptr)
        return FALSE;
    *buf = bigger;
    *cap *= 2;
    return TRUE;
}

void textbudget(void)
{
    if (!Res)
        budget = 0;
    else
        budget = held < BUDGET_LEAST / BUDGET_TIMES ? BUDGET_LEAST : held * BUDGET_TIMES;
}

char *strsave(const char *s)
{
    char *p = alloc(strlen(s) + 1);
    if (p != nullptr)
        strcpy(p, s);
    return p;
}

LINE *newline(int nchars)
{
    if (nchars < 0 || nchars > INT_MAX - 1)
        return nullptr;
    LINE *l = (LINE *)textalloc(sizeof(LINE));
    if (l == nullptr)
        return nullptr;
    l->s = textalloc((size_t)nchars + 1);
    if (l->s == nullptr) {
        textfree(l, sizeof(LINE));
        return nullptr;
    }
    l->s[0] = '\0';
    l->size = nchars + 1;
    l->prev = l->next = nullptr;
    l->num = 0;
    return l;
}

char *mkstr(int c)
{
    static char s[2];
    s[0] = (char)c;
    s[1] = '\0';
    return s;
}

// A line grows by an eighth (10 bytes at least), so that a paste into a
// long line copies it a bounded number of times per byte.  The typing that
// grows it keeps the cursor line's layout itself (layout_typed).  Restricted, the
// growth is cut to what the budget still allows, never below the 10 bytes,
// so the bound is met as before: with the message, nothing lost.
int canincrease(int n, int len)
{
    LINE *l = Curschar->linep;
    if (len < 0)
        len = (int)strlen(l->s);
    long needed = (long)len + n + 1;
    if (needed <= l->size)
        return TRUE;
    char *s = nullptr;
    long size = needed + 10;
    if (n >= 0 && needed <= INT_MAX - 10) {
        long more = needed / 8;
        if (more > 10 && needed <= INT_MAX - more) {
            size = needed + more;
            if (budget != 0) {
                size_t room = held < budget ? budget - held : 0;
                if ((size_t)size > room)
                    size = (size_t)needed + 10 > room ? needed + 10 : (long)room;
            }
        }
        s = textalloc((size_t)size);
    }
    if (s == nullptr) {
        emsg("Can't add anything, file is too big!");
        State = NORMAL;
        return FALSE;
    }
    memcpy(s, l->s, (size_t)len + 1);
    textfree(l->s, (size_t)l->size);
    l->s = s;
    l->size = (int)size;
    return TRUE;
}

// The seven global positions, made once at start-up in this order; FALSE
// when one cannot be had (those made before it stay).
int posalloc(void)
{
    LPTR **all[] = {&Filemem, &Filetop, &Fileend, &Topchar, &Botchar, &Curschar, &Insstart};
    for (LPTR **p : all) {
        LPTR *lp = (LPTR *)alloc(sizeof(LPTR));
        if (lp == nullptr)
            return FALSE;
        lp->linep = nullptr;
        lp->index = 0;
        *p = lp;
    }
    return TRUE;
}

void filealloc(void)
{
    LINE *first = newline(0), *top = newline(0), *end = newline(0);
    if (first == nullptr || top == nullptr || end == nullptr) {
        fputs("Unable to allocate file memory!\n", stderr);
        exit(1);
    }
    Filemem->linep = first;
    Filetop->linep = top;
    Fileend->linep = end;
    Filemem->index = Filetop->index = Fileend->index = 0;
    top->next = first;
    first->prev = top;
    first->next = end;
    end->prev = first;
    *Curschar = *Filemem;
    *Topchar = *Filemem;
    first->num = 0;
    end->num = ENDSENTINEL_NUM;
    clrall();
    u_clear();
}

void freeall(void)
{
    clrall();
    LINE *lp = Filetop->linep;
    while (lp != nullptr) {
        LINE *next = lp->next;
        line_free(lp);
        lp = next;
    }
    Curschar->linep = Filetop->linep = Filemem->linep = Fileend->linep = nullptr;
    u_clear();
}

int buf1line(void)
{
    return Filemem->linep->next == Fileend->linep;
}

int bufempty(void)
{
    return buf1line() && Filemem->linep->s[0] == '\0';
}

int lineempty(void)
{
    return Curschar->linep->s[0] == '\0';
}

int endofline(const LPTR *p)
{
    const char *s = &p->linep->s[p->index];
    return s[0] == '\0' || s[1] == '\0';
}

long cntllines(const LPTR *pbegin, const LPTR *pend)
{
    long n = 1;
    for (const LINE *lp = pbegin->linep; lp != nullptr && lp != pend->linep; lp = lp->next)
        n++;
    return n;
}

void renum(void)
{
    uint32_t n = 0;
    for (LINE *lp = Filemem->linep; lp != Fileend->linep; lp = lp->next, n += 10)
        lp->num = n;
    Fileend->linep->num = ENDSENTINEL_NUM;
}

// ---------------------------------------------------------------- reset

void alloc_reset(void)
{
    LPTR **all[] = {&Filemem, &Filetop, &Fileend, &Topchar, &Botchar, &Curschar, &Insstart};
    int records = TRUE;
    for (LPTR **p : all)
        records = records && *p != nullptr;
    if (records && Filetop->linep != nullptr)
        freeall();
    for (LPTR **p : all) {
        free(*p);
        *p = nullptr;
    }
    held = 0;
    budget = 0;
}
