// Motions that scan the text: character finds in the cursor line, the
// matching bracket, words, sentences, paragraphs and function starts.
#include <cstring>

#include "dalmo.h"

static int lastc;               // last character found; 0 before the first find
static int lastcdir;
static int lastctype;           // 0: on the character, 1: next to it

static int stype;               // big words: every non-blank is one class

// ---------------------------------------------------------------- characters

int searchc(int c, int dir, int type)
{
    c &= 0xFF;
    LPTR save = *Curschar;
    lastc = c;
    lastcdir = dir;
    lastctype = type;

    // Skip the character next to the cursor so a repeated "t" moves on.
    if (type == 1) {
        if (dir == FORWARD)
            oneright();
        else
            oneleft();
    }
    for (;;) {
        int moved = dir == FORWARD ? oneright() : oneleft();
        if (!moved) {
            *Curschar = save;
            return FALSE;
        }
        if (gchar(Curschar) == c)
            break;
    }
    if (type == 1) {
        if (dir == FORWARD)
            oneleft();
        else
            oneright();
    }
    return TRUE;
}

int crepsearch(int flag)
{
    if (lastc == 0)
        return FALSE;
    int keep = lastcdir;
    int dir = lastcdir;
    if (flag)
        dir = dir == FORWARD ? BACKWARD : FORWARD;
    int r = searchc(lastc, dir, lastctype);
    lastcdir = keep;
    return r;
}

// ---------------------------------------------------------------- brackets

LPTR *showmatch(void)
{
    static LPTR pos;
    int initc = gchar(Curschar);
    int findc, dir;
    switch (initc) {
    case '(': findc = ')'; dir = FORWARD; break;
    case ')': findc = '('; dir = BACKWARD; break;
    case '[': findc = ']'; dir = FORWARD; break;
    case ']': findc = '['; dir = BACKWARD; break;
    case '{': findc = '}'; dir = FORWARD; break;
    case '}': findc = '{'; dir = BACKWARD; break;
    default: return nullptr;
    }
    pos = *Curschar;
    int count = 0;
    while ((dir == FORWARD ? inc(&pos) : dec(&pos)) != -1) {
        int c = gchar(&pos);
        if (c == initc) {
            count++;
        } else if (c == findc) {
            if (count == 0)
                return &pos;
            count--;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- words

// The characters of words, identifiers and tags: ASCII letters, digits
// and '_' (the word expressions of search.cpp say the same).
int isident(int c)
{
    c &= 0xFF;
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

int cls(int c)
{
    c &= 0xFF;
    if (c == ' ' || c == '\t' || c == 0)
        return 0;
    if (isident(c))
        return 1;
    return stype ? 1 : 2;
}

static int clsat(const LPTR *p) { return cls(gchar(p)); }

static int emptyline_start(const LPTR *p) { return p->index == 0 && p->linep->s[0] == '\0'; }

LPTR *fwd_word(const LPTR *p, int type)
{
    static LPTR pos;
    stype = type;
    int sclass = cls(gchar(p));
    pos = *p;

    if (inc(&pos) == -1)
        return nullptr;
    if (sclass != 0) {
        while (clsat(&pos) == sclass)
            if (inc(&pos) == -1)
                return nullptr;
        if (clsat(&pos) != 0)       // a word of the other class starts right here
            return &pos;
    }
    for (;;) {
        if (clsat(&pos) != 0)
            return &pos;
        if (emptyline_start(&pos))  // an empty line counts as a word
            return &pos;
        if (inc(&pos) == -1)
            return nullptr;
    }
}

LPTR *bck_word(const LPTR *p, int type)
{
    static LPTR pos;
    stype = type;
    int sclass = cls(gchar(p));
    pos = *p;

    if (dec(&pos) == -1)
        return nullptr;
    if (sclass != 0 && clsat(&pos) == sclass) {
        // Inside a word: go to its start.
        while (clsat(&pos) == sclass)
            if (dec(&pos) == -1)
                return nullptr;
        inc(&pos);
        return &pos;
    }
    while (clsat(&pos) == 0) {
        if (emptyline_start(&pos))
            return &pos;
        if (dec(&pos) == -1)
            return nullptr;
    }
    // A word that begins the buffer is still a word to go back to: the
    // scan over it may run into the start without failing.
    int c = clsat(&pos);
    while (clsat(&pos) == c)
        if (dec(&pos) == -1)
            return &pos;
    inc(&pos);
    return &pos;
}

LPTR *end_word(const LPTR *p, int type, int in_change)
{
    static LPTR pos;
    stype = type;
    int sclass = cls(gchar(p));
    pos = *p;

    if (inc(&pos) == -1)
        return nullptr;
    if (sclass != 0 && clsat(&pos) == sclass) {
        // More of the same word follows: go to its end.
        while (clsat(&pos) == sclass)
            if (inc(&pos) == -1)
                return nullptr;
        dec(&pos);
        return &pos;
    }
    if (in_change) {                // a change from a word's last character ends there
        pos = *p;
        return &pos;
    }
    while (clsat(&pos) == 0)
        if (inc(&pos) == -1)
            return nullptr;
    int c = clsat(&pos);
    while (clsat(&pos) == c)
        if (inc(&pos) == -1)
            return nullptr;
    dec(&pos);
    return &pos;
}

// ---------------------------------------------------------------- sentences

int inclass(int c)
{
    c &= 0xFF;
    if (c == ' ' || c == '\t')
        return 0;
    if (c == '.' || c == '!' || c == '?')
        return 1;
    if (c < ' ' || c > '~')
        return 2;
    return 3;
}

int blankline(const LPTR *line)
{
    if (!line || !line->linep)
        return TRUE;
    for (const char *s = line->linep->s; *s; s++) {
        int k = inclass(*s);
        if (k != 0)
            return k == 2;
    }
    return TRUE;
}

LPTR *skiptotext(const LPTR *lp, int dir)
{
    static LPTR pos;
    LINE *start = lp->linep;
    pos = *lp;
    while (inclass(gchar(&pos)) != 3) {
        LPTR *q = dir == FORWARD ? nextchar(&pos) : prevchar(&pos);
        if (!q) {
            // Off the buffer: stay on the line where the scan began.
            pos.linep = start;
            pos.index = dir == FORWARD ? (int)strlen(start->s) : 0;
            return &pos;
        }
        pos = *q;
    }
    return &pos;
}

static void moveto(const LPTR *target)
{
    LPTR to = *target;
    setpcmark();
    *Curschar = to;
}

int findsent(int dir)
{
    LPTR cur = *Curschar;
    if (dir == BACKWARD) {
        LPTR *q = prevchar(&cur);
        if (!q)
            return FALSE;
        cur = *q;
    }
    cur = *skiptotext(&cur, BACKWARD);

    int lastcls = 3;
    for (;;) {
        LPTR last = cur;
        LPTR *q = dir == FORWARD ? nextchar(&cur) : prevchar(&cur);
        if (!q)
            return FALSE;
        cur = *q;
        int cc = inclass(gchar(&cur));
        int hit = dir == FORWARD ? (cc == 0 || cc == 2) && lastcls == 1
                                 : cc == 1 && (lastcls == 0 || lastcls == 2);
        if (hit) {
            moveto(skiptotext(&last, FORWARD));
            return TRUE;
        }
        lastcls = cc;
    }
}

// ---------------------------------------------------------------- paragraphs

int findpara(int dir)
{
    LPTR cur = {Curschar->linep, 0};
    int lastblank = dir == FORWARD ? FALSE : TRUE;
    for (;;) {
        LPTR *q = dir == FORWARD ? nextline(&cur) : prevline(&cur);
        int blank = blankline(q);
        if (dir == FORWARD && blank && !lastblank) {
            if (q) {
                moveto(skiptotext(q, FORWARD));
                return TRUE;
            }
            // The buffer ends right after text: go to the end of its last line.
            LPTR end = {cur.linep, (int)strlen(cur.linep->s)};
            if (equal(&end, Curschar))
                return FALSE;
            moveto(&end);
            return TRUE;
        }
        if (dir == BACKWARD && blank && !lastblank) {
            LPTR first = cur;
            moveto(skiptotext(&first, FORWARD));
            return TRUE;
        }
        if (!q)
            return FALSE;
        cur = *q;
        lastblank = blank;
    }
}

// ---------------------------------------------------------------- functions

int findfunc(int dir)
{
    LPTR cur = {Curschar->linep, 0};
    for (;;) {
        LPTR *q = dir == FORWARD ? nextline(&cur) : prevline(&cur);
        if (!q)
            return FALSE;
        cur = *q;
        if (cur.linep->s[0] == '{') {
            moveto(&cur);
            return TRUE;
        }
    }
}

// ---------------------------------------------------------------- reset

void sentence_reset(void)
{
    lastc = lastcdir = lastctype = stype = 0;
}
