// Normal-mode commands: one key (with the count the loop gathered) per
// call.  Motions move the cursor; operator keys wait for a motion and then
// run over the text between; a few commands are short key strings pushed
// back into the input queue.  Failures ring the bell and say nothing.
#include <climits>
#include <cstdio>
#include <cstring>

#include "dalmo.h"

int operator_ = OP_NONE;
LPTR startop;
int mtype = MT_CHAR, mincl = 0;

static long opnum = 0;      // the count typed before the operator key

// $ aims vertical moves at the last character of every line, however long.
static constexpr int WANT_END = 1 << 30;

// A step that failed fails again on every retry, so the retries are not
// made; each still rings, up to a few bells, so a huge count cannot flood
// the line with bells.
static void bells(long n)
{
    for (long i = 0; i < n && i < 10; i++)
        beep();
}

static void cancel(void)
{
    operator_ = OP_NONE;
}

// A command that failed or was abandoned: what is still queued behind it
// (the rest of a repeated change, of a function key's text) was meant to
// follow a command that did not happen.  Run on, typed text would be taken
// for commands.
static void abandon(void)
{
    cancel();
    stuffin(nullptr);
}

static void fail(void)
{
    beep();
    abandon();
}

// The same for a command that leaves a pending operator alone.
static void refuse(void)
{
    beep();
    stuffin(nullptr);
}

static int intcol(long n)
{
    return n > INT_MAX / 2 ? INT_MAX / 2 : (int)n;
}

// Moves to a position out of a record that may be stale (a mark on a line
// since shortened): never beyond the line's last character.
static void jumpto(const LPTR *p)
{
    *Curschar = *p;
    int len = (int)strlen(Curschar->linep->s);
    if (Curschar->index > len - 1)
        Curschar->index = len > 0 ? len - 1 : 0;
}

// H, M and L move one line at a time, the window following each step, and
// stop at the end of the buffer.
static void steps(long n, int (*step)(long))
{
    for (; n > 0; n--)
        if (!step(1))
            break;
}

static void sideways(long count, int (*step)(void))
{
    mtype = MT_CHAR;
    mincl = FALSE;
    for (long n = count; n > 0; n--) {
        if (!step()) {
            bells(n);
            break;
        }
    }
    set_want_col = TRUE;
}

// Words: w, b, e and the big-word forms.
static void wordmotion(int c, long count)
{
    int type = (c == 'W' || c == 'B' || c == 'E');
    int kind = c | 0x20;                // w, b or e
    if (kind == 'w' && operator_ == OP_CHANGE)
        kind = 'e';                     // cw changes to the end of the word
    mtype = MT_CHAR;
    mincl = (kind == 'e');
    for (long n = 0; n < count; n++) {
        LPTR *p;
        if (kind == 'w')
            p = fwd_word(Curschar, type);
        else if (kind == 'b')
            p = bck_word(Curschar, type);
        else
            p = end_word(Curschar, type, n == 0 && operator_ == OP_CHANGE);
        if (p == nullptr) {
            fail();
            break;
        }
        *Curschar = *p;
    }
    set_want_col = TRUE;
}

static void charfind(long count, int c, int dir, int type)
{
    mtype = MT_CHAR;
    mincl = TRUE;
    for (long n = count; n > 0; n--) {
        int ok = (c != 0) ? searchc(c, dir, type) : crepsearch(dir == BACKWARD);
        if (!ok) {
            bells(n);
            abandon();
            break;
        }
    }
    set_want_col = TRUE;
}

// The longest command line the command reader and docmdln take.
static constexpr int CMDLINE_MAX = 98;

// The tag command for the identifier under the cursor, queued whole.  A
// word that the command line cannot hold is refused: cut, it would name
// another tag.
static void ctrl_bracket(void)
{
    const char *s = Curschar->linep->s;
    int i = Curschar->index;
    while (i > 0 && isident((unsigned char)s[i]))
        i--;
    if (!isident((unsigned char)s[i]) && s[i] != '\0' && s[i + 1] != '\0')
        i++;
    int len = 0;
    while (isident((unsigned char)s[i + len]))
        len++;
    char cmd[CMDLINE_MAX + 4];
    if ((int)strlen("ta ") + len > CMDLINE_MAX) {
        refuse();
        return;
    }
    snprintf(cmd, sizeof cmd, ":ta %.*s\n", len, s + i);
    if (!stuffin(cmd))
        refuse();
}

static void zcmd(void)
{
    int c = vgetc();
    int n;
    switch (c) {
    case '\r':
    case '\n':
        *Topchar = *Curschar;
        Topchar->index = 0;
        updatescreen();
        return;
    case '.':
        n = Rows / 2;
        break;
    case '-':
        n = Rows - 1;
        break;
    default:
        refuse();
        return;
    }
    LPTR p = *Curschar;
    p.index = 0;
    long sum = 0;
    for (;;) {
        sum += plines(&p);
        *Topchar = p;
        if (sum >= n)
            break;
        LPTR *q = prevline(&p);
        if (q == nullptr)
            break;
        p = *q;
    }
    updatescreen();
}

// Both refuse on an empty line, where there is no character to change.
// On the end position a search left (the cursor after the last
// character), they change the last character, as x and D do there.
static void onto_last(void)
{
    if (!lineempty() && gchar(Curschar) == 0 && Curschar->index > 0)
        dec(Curschar);
}

static void replace1(void)
{
    onto_last();
    if (lineempty() || gchar(Curschar) == 0) {
        // Replayed, the character comes along and goes with the rest: left
        // queued it would run as a command, and in "r." the "." would
        // repeat the "r" for ever.
        refuse();
        return;
    }
    int c = textchar();
    if (c == ESC)
        return;
    if (c == '\r' || c == '\n') {
        if (!stuffin("R\n\033"))
            refuse();
        return;
    }
    // NUL would end the line's text there, and 26 would end the file when
    // it is next read.
    if (c == 0 || c == 26) {
        refuse();
        return;
    }
    u_saveline();
    pchar(Curschar, c);
    snprintf(Redobuff, sizeof Redobuff, "r%c", c);
    Changed = TRUE;
    updateline();
}

static void tilde1(void)
{
    onto_last();
    if (lineempty() || gchar(Curschar) == 0) {
        refuse();
        return;
    }
    int c = gchar(Curschar);
    if (c >= 'a' && c <= 'z')
        c -= 'a' - 'A';
    else if (c >= 'A' && c <= 'Z')
        c += 'a' - 'A';
    u_saveline();
    pchar(Curschar, c);
    oneright();
    strcpy(Redobuff, "~");
    Changed = TRUE;
    updateline();
}

// After Ctrl-Y the cursor line must still fit in the window (scrolling
// down moves it up only off the bottom line, not by a count of lines): if
// it no longer does, it goes to the last line that fits.
static void cursor_into_window(void)
{
    LPTR p = *Topchar;
    LINE *fits = Topchar->linep;
    long rows = 0;
    for (;;) {
        rows += plines(&p);
        if (rows > Rows - 1)
            break;
        fits = p.linep;
        if (p.linep == Curschar->linep)
            return;
        LPTR *q = nextline(&p);
        if (q == nullptr)
            return;
        p = *q;
    }
    if (Curschar->linep == fits)
        return;
    Curschar->linep = fits;
    Curschar->index = 0;
    *Curschar = *coladvance(Curschar, Curswant);
}

static void scrollkey(long count, int down)
{
    if (count > 0) {
        long lim = Rows - 1 > 0 ? Rows - 1 : 1;
        P(PI_SCROLL) = (int)(count < lim ? count : lim);
    }
    long n = P(PI_SCROLL);
    if (down) {
        scrollup(n);
        onedown(n);
    } else {
        scrolldown(n);
        oneup(n);
    }
    updatescreen();
}

static void pagekey(long count, int down)
{
    if (count > 1) {
        long n = (long)Rows * count;
        if (!(down ? onedown(n) : oneup(n)))
            refuse();
        cursupdate();
    } else {
        if (!stuffin(down ? "Lz\nM" : "Hz-M"))
            refuse();
    }
}

// The count (if any) and the keys, queued as one text.
static void stuffcount(const char *keys)
{
    char buf[40];
    if (Prenum != 0)
        snprintf(buf, sizeof buf, "%ld%s", Prenum, keys);
    else
        snprintf(buf, sizeof buf, "%s", keys);
    if (!stuffin(buf))
        refuse();
}

static void opkey(int op, long count)
{
    if (operator_ == op) {              // dd, yy, cc, <<, >>, !!, ~~
        mtype = MT_LINE;
        downlines(count - 1);           // its lines, without moving the window
        return;
    }
    if (Prenum != 0)
        opnum = Prenum;
    startop = *Curschar;
    operator_ = op;
}

static void run_operator(int c, int nchar)
{
    switch (operator_) {
    case OP_DELETE:
        dodelete(c, nchar, Prenum);
        break;
    case OP_YANK:
        doyank();
        break;
    case OP_CHANGE:
        dochange(c, nchar, Prenum);
        break;
    case OP_LSHIFT:
    case OP_RSHIFT:
        doshift(operator_, c, nchar, Prenum);
        break;
    case OP_FILTER:
        dofilter(c, nchar, Prenum);
        break;
    case OP_TILDE:
        dotilde(c, nchar, Prenum);
        break;
    }
    operator_ = OP_NONE;
}

void normal(int c)
{
    c &= 0xFF;
    int finish_op = (operator_ != OP_NONE);
    if (finish_op) {
        if (opnum != 0)
            Prenum = opnum;
    } else {
        opnum = 0;
    }
    u_lcheck();

    long count = Prenum != 0 ? Prenum : 1;
    int nchar = 0;
    int found = FALSE;          // a search moved the cursor: it may rest on a line's end
    LINE *cl = Curschar->linep;

    switch (c) {
    // ------------------------------------------------ motions
    case 'h':
    case CTRL('H'):
    case KEY_LEFT:
        sideways(count, oneleft);
        break;
    case 'l':
    case ' ':
    case KEY_RIGHT:
        sideways(count, oneright);
        break;
    case 'k':
    case CTRL('P'):
    case KEY_UP:
    case '-':
        mtype = MT_LINE;
        if (!oneup(count))
            beep();
        else if (c == '-')
            beginline(TRUE);
        break;
    case 'j':
    case CTRL('N'):
    case KEY_DOWN:
    case '+':
    case '\r':
    case '\n':
        mtype = MT_LINE;
        if (!onedown(count))
            beep();
        else if (c == '+' || c == '\r' || c == '\n')
            beginline(TRUE);
        break;
    case '_':
        mtype = MT_LINE;
        if (finish_op)
            downlines(count - 1);   // the operator's lines: the window stays
        else
            onedown(count - 1);
        break;
    case '|':
        mtype = MT_CHAR;
        mincl = TRUE;
        beginline(FALSE);
        if (Prenum > 0)
            *Curschar = *coladvance(Curschar, intcol(Prenum - 1));
        Curswant = Prenum > 0 ? intcol(Prenum - 1) : 0;
        set_want_col = FALSE;
        break;
    case '0':
        mtype = MT_CHAR;
        mincl = TRUE;
        beginline(FALSE);
        break;
    case '^':
        mtype = MT_CHAR;
        mincl = FALSE;
        beginline(TRUE);
        break;
    case '$':
        mtype = MT_CHAR;
        mincl = TRUE;
        while (oneright())
            ;
        Curswant = WANT_END;
        set_want_col = FALSE;
        break;
    case 'w':
    case 'W':
    case 'b':
    case 'B':
    case 'e':
    case 'E':
        wordmotion(c, count);
        break;
    case 'G':
        mtype = MT_LINE;
        *Curschar = *gotoline(Prenum);
        beginline(TRUE);
        break;
    case 'H':
        mtype = MT_LINE;
        *Curschar = *Topchar;
        Curschar->index = 0;
        steps(Prenum, onedown);
        beginline(TRUE);
        break;
    case 'M':
        mtype = MT_LINE;
        *Curschar = *Topchar;
        Curschar->index = 0;
        steps(Rows / 2, onedown);
        beginline(TRUE);
        break;
    case 'L': {
        mtype = MT_LINE;
        LPTR *last = Botchar->linep != nullptr ? prevline(Botchar) : nullptr;
        *Curschar = last != nullptr ? *last : *gotoline(0);
        steps(Prenum, oneup);
        beginline(TRUE);
        break;
    }
    case '/':
    case '?': {
        char *pat = getcmdln(c);
        if (pat == nullptr) {
            abandon();
            break;
        }
        mtype = MT_CHAR;
        mincl = FALSE;
        set_want_col = TRUE;
        found = dosearch(c == '/' ? FORWARD : BACKWARD, *pat != '\0' ? pat : nullptr);
        if (!found)
            abandon();
        break;
    }
    case 'n':
    case 'N':
        mtype = MT_CHAR;
        mincl = FALSE;
        set_want_col = TRUE;
        found = repsearch(c == 'N');
        if (!found)
            abandon();
        break;
    case 'f':
    case 'F':
    case 't':
    case 'T':
        nchar = textchar();
        if (nchar == ESC) {
            nchar = 0;
            abandon();
            break;
        }
        if (nchar == 0) {
            fail();
            break;
        }
        charfind(count, nchar, (c == 'f' || c == 't') ? FORWARD : BACKWARD, (c == 't' || c == 'T'));
        break;
    case ';':
    case ',':
        charfind(count, 0, c == ';' ? FORWARD : BACKWARD, 0);
        break;
    case ')':
    case '(':
        mtype = MT_CHAR;
        mincl = FALSE;
        if (!findsent(c == ')' ? FORWARD : BACKWARD))
            fail();
        set_want_col = TRUE;
        break;
    case '}':
    case '{':
        mtype = MT_CHAR;
        mincl = FALSE;
        if (!findpara(c == '}' ? FORWARD : BACKWARD))
            fail();
        set_want_col = TRUE;
        break;
    case ']':
    case '[':
        mtype = MT_LINE;
        if (vgetc() != c || !findfunc(c == ']' ? FORWARD : BACKWARD)) {
            fail();
            break;
        }
        set_want_col = TRUE;
        break;
    case '%': {
        mtype = MT_CHAR;
        mincl = TRUE;
        LPTR *m = showmatch();
        if (m == nullptr) {
            fail();
            break;
        }
        LPTR to = *m;
        setpcmark();
        *Curschar = to;
        set_want_col = TRUE;
        break;
    }
    case '`':
    case '\'': {
        mtype = c == '\'' ? MT_LINE : MT_CHAR;
        mincl = FALSE;
        int name = textchar();
        if (name == ESC) {
            abandon();
            break;
        }
        LPTR *m = getmark(name);
        if (m == nullptr) {
            fail();
        } else {
            LPTR to = *m;
            setpcmark();
            jumpto(&to);
            if (c == '\'')
                beginline(TRUE);
        }
        set_want_col = TRUE;
        break;
    }

    // ------------------------------------------------ operators
    case 'd':
        opkey(OP_DELETE, count);
        break;
    case 'y':
        opkey(OP_YANK, count);
        break;
    case 'c':
        opkey(OP_CHANGE, count);
        break;
    case '<':
        opkey(OP_LSHIFT, count);
        break;
    case '>':
        opkey(OP_RSHIFT, count);
        break;
    case '!':
        opkey(OP_FILTER, count);
        break;
    case '~':
        if (P(PI_TILDEOP)) {
            opkey(OP_TILDE, count);
        } else {
            cancel();
            tilde1();
        }
        break;

    // ------------------------------------------------ other commands
    case '.':
        if (finish_op && (operator_ == OP_DELETE || operator_ == OP_CHANGE)) {
            mtype = MT_CHAR;
            mincl = TRUE;
            for (long n = 1; n < count; n++)
                if (!oneright())
                    break;
        } else {
            cancel();
            // Refused when the last insert was too long to record, or the
            // queue cannot take the whole change.
            if (redo_lost() || !stuffin(Redobuff))
                refuse();
        }
        break;
    case CTRL('D'):
        cancel();
        scrollkey(Prenum, TRUE);
        break;
    case CTRL('U'):
        cancel();
        scrollkey(Prenum, FALSE);
        break;
    case CTRL('F'):
        cancel();
        pagekey(Prenum, TRUE);
        break;
    case CTRL('B'):
        cancel();
        pagekey(Prenum, FALSE);
        break;
    case CTRL('E'):
        cancel();
        scrollup(count);
        updatescreen();
        break;
    case CTRL('Y'):
        cancel();
        scrolldown(count);
        cursor_into_window();
        updatescreen();
        break;
    case 'z':
        cancel();
        zcmd();
        break;
    case CTRL('L'):
        cancel();
        screenclear();
        updatescreen();
        break;
    case CTRL('G'):
        cancel();
        fileinfo();
        break;
    case ':': {
        cancel();
        char *line = getcmdln(':');
        if (line != nullptr)
            docmdln(line);
        break;
    }
    case KEY_HELP:
        cancel();
        if (help()) {
            screenclear();
            updatescreen();
        }
        break;
    case KEY_ALTFILE:
        cancel();
        if (!stuffin(":e #\n"))
            refuse();
        break;
    case CTRL(']'):
        cancel();
        ctrl_bracket();
        break;
    case 'Z':
        if (vgetc() == 'Z')
            doxit();
        else
            refuse();
        break;
    case CTRL('O'):
        break;
    case 'u':
    case KEY_UNDO:
        cancel();
        u_undo();
        break;
    case 'U':
        cancel();
        u_lundo();
        break;
    case 'x':
        cancel();
        if (lineempty()) {
            refuse();
            break;
        }
        stuffcount("d.");
        break;
    case 'X':
        cancel();
        if (!oneleft()) {
            refuse();
            break;
        }
        strcpy(Redobuff, "X");
        u_saveline();
        delchar(TRUE);
        updateline();
        break;
    case 'r':
        cancel();
        replace1();
        break;
    case 'J':
        cancel();
        u_save(cl->prev, cl->next != nullptr ? cl->next->next : nullptr);
        if (!dojoin(TRUE))
            refuse();
        strcpy(Redobuff, "J");
        updatescreen();
        break;
    case 'a':
    case 'A':
        cancel();
        if (c == 'A') {
            set_want_col = TRUE;
            while (oneright())
                ;
        }
        if (!lineempty() && gchar(Curschar) != 0)
            inc(Curschar);
        u_saveline();
        startinsert(c == 'A' ? "A" : "a", FALSE);
        break;
    case 'I':
        cancel();
        beginline(TRUE);
        u_saveline();
        startinsert("I", FALSE);
        break;
    case 'i':
    case KEY_INSERT:
        cancel();
        u_saveline();
        startinsert(mkstr(c), FALSE);
        break;
    case 'o':
        cancel();
        u_save(cl, cl->next);
        opencmd(FORWARD, TRUE);
        startinsert("o", TRUE);
        break;
    case 'O':
        cancel();
        u_save(cl->prev, cl);
        opencmd(BACKWARD, TRUE);
        startinsert("O", TRUE);
        break;
    case 'R':
        cancel();
        u_saveline();
        startinsert("R", FALSE);
        break;
    case 'p':
        doput(FORWARD);
        break;
    case 'P':
        doput(BACKWARD);
        break;
    case 'D':
        if (!stuffin("d$"))
            refuse();
        break;
    case 'C':
        if (!stuffin("c$"))
            refuse();
        break;
    case 'Y':
        stuffcount("yy");
        break;
    case 's':
        stuffcount("c.");
        break;
    case 'm': {
        cancel();
        int name = textchar();
        if (name != ESC && !setmark(name))
            refuse();
        break;
    }

    default:                // keys with no command
        fail();
        break;
    }

    if (finish_op && operator_ != OP_NONE)
        run_operator(c, nchar);

    // A motion may stop one past the end of a line (the end of the last
    // paragraph or sentence); at rest the cursor is on a character.  Only
    // a search keeps the end position it found ("/$"): the commands that
    // follow take it as the place after the last character.
    if (operator_ == OP_NONE && State == NORMAL && Curschar->index > 0 && gchar(Curschar) == 0
        && !(found && !finish_op))
        dec(Curschar);
}

// ---------------------------------------------------------------- reset

void normal_reset(void)
{
    operator_ = OP_NONE;
    opnum = 0;
    startop = LPTR{};
    mtype = MT_CHAR;
    mincl = 0;
}
