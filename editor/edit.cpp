// The edit loop: one key per turn, to the count and normal mode, or to
// insert and replace mode with its record of typed keys; the repeat buffer;
// leaving the editor; the small cursor motions and window scrolling.
#include <cstring>

#include "dalmo.h"

int State = NORMAL;
long Prenum = 0;
char Insbuff[INSBUFF_SIZE];
char *Insptr = Insbuff;
char Redobuff[REDOBUFF_SIZE];
int did_ai = FALSE;

// A count never grows past this: big enough for any line number a buffer
// can hold, small enough that count arithmetic (Rows x count) cannot overflow.
static constexpr long MAXCOUNT = 999999999L;

// The record keeps what one insert typed, for the repeat command.  A paste
// can be longer than it: the text goes in all the same, and the insert is
// marked as not recorded, so that "." refuses it rather than repeat a part.
static int inslost = FALSE;         // the current insert outgrew the record
static int redolost = FALSE;        // so did the insert that set Redobuff
// The text reached its bound during this insert.  The insert goes on, so
// that the rest of a paste is never run as commands, but takes no more
// text until it ends: the message stays and nothing is said per key.
static int insfull = FALSE;

static int insused(void)
{
    return (int)(Insptr - Insbuff);
}

static void insrecord(int c)
{
    if (insused() < INSBUFF_SIZE - 2)      // room for the ESC and NUL of the repeat form
        *Insptr++ = (char)c;
    else
        inslost = TRUE;
}

int redo_lost(void)
{
    return redolost && Redobuff[0] == '\0';
}

static void end_insert(void)
{
    if (did_ai) {
        Curschar->linep->s[0] = '\0';
        Curschar->index = 0;
        did_ai = FALSE;
    }
    set_want_col = TRUE;
    if (gchar(Curschar) == 0 && Curschar->index > 0)
        dec(Curschar);
    if (Curschar->index > 0 && !endofline(Curschar))
        dec(Curschar);
    State = NORMAL;
    msg("");

    // Any other change writes a repeat form of its own over the empty one.
    redolost = inslost;
    if (inslost) {
        Redobuff[0] = '\0';
    } else {
        int n = insused();
        memcpy(Redobuff, Insbuff, (size_t)n);
        Redobuff[n] = ESC;
        Redobuff[n + 1] = '\0';
    }
    updatescreen();
}

static void backspace(void)
{
    int onstart = Curschar->linep == Insstart->linep;
    if ((onstart && Curschar->index <= Insstart->index) || (!onstart && Curschar->index == 0)) {
        beep();
        return;
    }
    did_ai = FALSE;
    dec(Curschar);
    if (State == INSERT)
        delchar(TRUE);
    insrecord('\b');
    cursupdate();
    updateline();
}

static void linebreak(void)
{
    if (insfull)
        return;
    if (State == REPLACE)
        delchar(FALSE);
    const LINE *was = Curschar->linep;
    opencmd(FORWARD, TRUE);
    if (Curschar->linep == was) {   // no room for the line
        insfull = TRUE;
        inslost = TRUE;
        return;
    }
    insrecord('\n');
}

// The cursor line's layout is carried from one typed character to the next
// (layout_take .. layout_typed), so that the key costs nothing in the
// length of the line when it goes in at or near its end.
void insertchar(int c)
{
    int len = layout_take();
    if (insfull) {
        layout_keep();
        return;
    }
    int mode = State;
    if (!inschar(c, len)) {
        State = mode;               // the failed growth put us in normal mode
        insfull = TRUE;
        inslost = TRUE;             // what was typed is not all in: no repeat
        layout_keep();
        return;
    }
    layout_typed();
    insrecord(c);
    updateline();
}

void startinsert(const char *initstr, int startln)
{
    *Insstart = *Curschar;
    if (startln)
        Insstart->index = 0;
    Insptr = Insbuff;
    inslost = FALSE;
    insfull = FALSE;
    for (const char *p = initstr; *p != '\0'; p++)
        insrecord(*p);
    State = (initstr[0] == 'R') ? REPLACE : INSERT;
    if (P(PI_SHOWMODE))
        msg(State == REPLACE ? "Replace Mode" : "Insert Mode");
}

static void insert_key(int c)
{
    switch (c) {
    case ESC:
        layout_forget();
        end_insert();
        break;
    case '\b':
    case CTRL('D'):
        layout_forget();
        backspace();
        break;
    case '\r':
    case '\n':
        layout_forget();
        linebreak();
        break;
    case 0:                 // a NUL would cut the line's text short, and a
    case 26:                // host reading the message as DOS text would end it at 26
        beep();
        break;
    default:
        did_ai = FALSE;
        insertchar(c);
        break;
    }
}

void edit_init(void)
{
    Prenum = 0;
    *Topchar = *Filemem;
    *Curschar = *Filemem;
    Curscol = Cursrow = 0;
    do_mlines();
    screen_draw_at_waits();
    updatescreen();
}

// Every key but a character typed into the text may change the cursor
// line some other way: the layout kept for typing goes first.
void edit_key(int c)
{
    if (State == NORMAL) {
        layout_forget();
        if ((c >= '1' && c <= '9') || (c == '0' && Prenum > 0)) {
            Prenum = Prenum * 10 + (c - '0');
            if (Prenum > MAXCOUNT)
                Prenum = MAXCOUNT;
            return;
        }
        normal(c);
        Prenum = 0;
    } else {
        insert_key(c);
    }
}

void edit_turn(void)
{
    cursupdate();
    screen_wait_in_text();
    edit_key(vgetc());
}

void edit(void)
{
    edit_init();
    for (;;)
        edit_turn();
}

void getout(void)
{
    screen_leave();
    outchar('\r');
    outchar('\n');
    windexit(0);
}

// ---------------------------------------------------------------- small motions

int oneright(void)
{
    set_want_col = TRUE;
    switch (inc(Curschar)) {
    case 0:
        return TRUE;
    case 1:
        dec(Curschar);
        return FALSE;
    default:
        return FALSE;
    }
}

int oneleft(void)
{
    set_want_col = TRUE;
    switch (dec(Curschar)) {
    case 0:
        return TRUE;
    case 1:
        inc(Curschar);
        return FALSE;
    default:
        return FALSE;
    }
}

static int iswhite(int c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

void beginline(int flag)
{
    while (oneleft())
        ;
    if (flag) {
        while (iswhite(gchar(Curschar)) && oneright())
            ;
    }
    set_want_col = TRUE;
}

// Steps up to n lines with step (prevline or nextline), then keeps the
// wanted column on the line reached; with `follow` the window follows.
static int vmove(long n, LPTR *(*step)(const LPTR *), int follow = TRUE)
{
    LPTR p = *Curschar;
    long k;
    for (k = 0; k < n; k++) {
        LPTR *q = step(&p);
        if (q == nullptr)
            break;
        p = *q;
    }
    if (k == 0)
        return FALSE;
    p.index = 0;
    *Curschar = p;
    if (follow)
        cursupdate();
    *Curschar = *coladvance(Curschar, Curswant);
    return TRUE;
}

int oneup(long n)
{
    return vmove(n, prevline);
}

int onedown(long n)
{
    return vmove(n, nextline);
}

int downlines(long n)
{
    return vmove(n, nextline, FALSE);
}

static int clamprows(long n)
{
    return n > Rows ? Rows : (int)n;
}

void scrollup(long nlines)
{
    long done = 0;
    for (long i = 0; i < nlines; i++) {
        int rows = plines(Topchar);
        LPTR *nx = nextline(Topchar);
        if (nx == nullptr)
            break;
        done += rows;
        LPTR next = *nx;
        if (Curschar->linep == Topchar->linep)
            *Curschar = next;
        *Topchar = next;
    }
    s_del(0, clamprows(done));
}

void scrolldown(long nlines)
{
    long done = 0;
    for (long i = 0; i < nlines; i++) {
        LPTR *pv = prevline(Topchar);
        if (pv == nullptr)
            break;
        LPTR top = *pv;
        done += plines(&top);
        *Topchar = top;
        LPTR *lastp = Botchar->linep != nullptr ? prevline(Botchar) : nullptr;
        if (lastp != nullptr && Curschar->linep == lastp->linep) {
            long left = 0;
            while (left < done) {
                LPTR *up = prevline(Curschar);
                if (up == nullptr)
                    break;
                left += plines(Curschar);
                *Curschar = *up;
            }
        }
    }
    s_ins(0, clamprows(done));
}

// ---------------------------------------------------------------- reset

void edit_reset(void)
{
    State = NORMAL;
    Prenum = 0;
    memset(Insbuff, 0, sizeof Insbuff);
    Insptr = Insbuff;
    memset(Redobuff, 0, sizeof Redobuff);
    did_ai = FALSE;
    inslost = redolost = insfull = FALSE;
}
