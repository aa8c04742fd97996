// The screen: two images of the terminal, the window built from the buffer
// in display form, the refresh that sends only changed cells, cursor
// placement, window scrolling, and row insertion and deletion.
#include <cstring>

#include "dalmo.h"

char *Nextscreen, *Realscreen;      // Rows x Columns cells each
int need_redraw;
int status_blank;
int Cursrow, Curscol, Cursvcol, Curswant;
int set_want_col;

static int Cline_row, Cline_size;   // where the cursor line sits in the image
static char lbuf[9];                // line-number field, stored back to front

// ---------------------------------------------------------------- display form

// ":set ts=0" redraws before it is refused; lay out with the value it is
// about to be reset to rather than divide by it.
static int tabstop(void)
{
    int ts = P(PI_TABSTOP);
    return (ts < 1 || ts > 32) ? 8 : ts;
}

// Columns taken by character c starting at virtual column vcol.
static int charwidth(int c, int vcol)
{
    c &= 0xFF;
    if (c == '\t' && !P(PI_LIST))
        return tabstop() - vcol % tabstop();
    return chars[c].ch_size;
}

// The display characters of c at virtual column vcol; returns how many.
static int dispchar(int c, int vcol, char *out)
{
    c &= 0xFF;
    int n = charwidth(c, vcol);
    if (c == '\t' && !P(PI_LIST))
        memset(out, ' ', (size_t)n);
    else if (chars[c].ch_size > 1 && chars[c].ch_str != nullptr)
        memcpy(out, chars[c].ch_str, (size_t)n);
    else
        out[0] = (char)c, n = 1;
    return n;
}

char *mkline(long n)
{
    memset(lbuf, ' ', 8);
    lbuf[8] = '\0';
    if (n < 0)
        n = 0;
    // Six digits rather than five: our line counts are not 16-bit, so a
    // line past 99999 loses the leading blank instead of its top digit.
    for (int i = 2; i < 8; i++) {
        lbuf[i] = (char)('0' + n % 10);
        n /= 10;
        if (n == 0)
            break;
    }
    return lbuf;
}

static long lineno(const LINE *lp)
{
    long n = 1;
    for (const LINE *l = Filemem->linep; l != nullptr && l != lp; l = l->next)
        n++;
    return n;
}

// Lays line lp out in Nextscreen from the start of row `row`, writing no
// cell at or below row `limit`.  Returns the rows the line takes; *fits is
// FALSE when part of it fell at or below `limit`.
static int drawline(const LINE *lp, long lnum, int row, int limit, int *fits)
{
    int first = row, col = 0;
    *fits = TRUE;
    auto put = [&](char ch) {
        if (col == Columns) {
            row++;
            col = 0;
        }
        if (row >= limit)
            *fits = FALSE;
        else
            Nextscreen[row * Columns + col] = ch;
        col++;
    };
    if (P(PI_NUMBER)) {
        mkline(lnum);
        for (int i = 7; i >= 0; i--)
            put(lbuf[i]);
    }
    int vcol = 0;
    char cells[40];
    for (const unsigned char *s = (const unsigned char *)lp->s; *s != '\0'; s++) {
        int n = dispchar(*s, vcol, cells);
        for (int i = 0; i < n; i++)
            put(cells[i]);
        vcol += n;
    }
    if (P(PI_LIST))
        put('$');
    if (row < limit)
        while (col < Columns)
            Nextscreen[row * Columns + col++] = ' ';
    return row - first + 1;
}

static void blankrow(int row, char first)
{
    memset(Nextscreen + row * Columns, ' ', (size_t)Columns);
    Nextscreen[row * Columns] = first;
}

int plines(const LPTR *p)
{
    if (p == nullptr || p->linep == nullptr || Columns <= 0)
        return 1;
    const unsigned char *s = (const unsigned char *)p->linep->s;
    int width = 0;
    for (; *s != '\0'; s++)
        width += charwidth(*s, width);
    if (P(PI_LIST))
        width++;
    if (P(PI_NUMBER))
        width += 8;
    // An empty line takes one row; on a very narrow screen its number
    // field alone may take more, as it is drawn.
    int rows = (width + Columns - 1) / Columns;
    return rows < 1 ? 1 : rows;
}

void prt_line(const char *s)
{
    int vcol = 0;
    char cells[40];
    for (; *s != '\0'; s++) {
        int n = dispchar((unsigned char)*s, vcol, cells);
        for (int i = 0; i < n; i++)
            outchar((unsigned char)cells[i]);
        vcol += n;
    }
    if (P(PI_LIST))
        outchar('$');
}

// ---------------------------------------------------------------- building the images

// The window from Topchar down: "~" rows past the end of the file, "@" rows
// for a last line that does not fit.  Sets Botchar.
static void filetonext(void)
{
    int limit = Rows - 1;           // the status row is not ours
    int row = 0;
    const LINE *lp = Topchar->linep;
    long lnum = P(PI_NUMBER) ? lineno(lp) : 0;
    for (;;) {
        if (lp == nullptr || lp == Fileend->linep) {
            *Botchar = *Fileend;
            for (; row < limit; row++)
                blankrow(row, '~');
            return;
        }
        if (row >= limit) {         // the window ended with the line before
            Botchar->linep = (LINE *)lp;
            Botchar->index = 0;
            return;
        }
        int fits;
        int n = drawline(lp, lnum, row, limit, &fits);
        if (!fits) {
            for (; row < limit; row++)
                blankrow(row, '@');
            Botchar->linep = (LINE *)lp;
            Botchar->index = 0;
            return;
        }
        row += n;
        lp = lp->next;
        lnum++;
    }
}

// The cursor line again, from Cline_row; TRUE when it still takes
// Cline_size rows.
static int lfiletonext(void)
{
    if (Cline_row < 0 || Cline_row >= Rows - 1 || Curschar->linep == nullptr)
        return FALSE;
    long lnum = P(PI_NUMBER) ? lineno(Curschar->linep) : 0;
    int fits;
    int n = drawline(Curschar->linep, lnum, Cline_row, Rows - 1, &fits);
    return fits && n == Cline_size;
}

// ---------------------------------------------------------------- sending

constexpr long CLEAR_COST = 4;      // ESC [ 2 J

static int digits(int v)
{
    int n = 1;
    for (; v >= 10; v /= 10)
        n++;
    return n;
}

// Bytes of a cursor sequence to (r, c): ESC [ r ; c H.
static int gotocost(int r, int c)
{
    return 4 + digits(r + 1) + digits(c + 1);
}

// Walks the cells of rows from..to that differ from `real` (null: a blank
// screen).  The terminal cursor is tracked; one cell short of a change it
// is cheaper to resend the character in between than to address the
// cursor.  With `send` the cells go out and Realscreen takes them;
// without, nothing moves and the result is what sending would cost.
static long walkrows(int from, int to, const char *real, int send)
{
    long cost = 0;
    int gorow = -1, gocol = -1;
    for (int r = from; r <= to; r++) {
        for (int c = 0; c < Columns; c++) {
            int i = r * Columns + c;
            if (Nextscreen[i] == (real != nullptr ? real[i] : ' '))
                continue;
            if (gorow != r || gocol != c) {
                if (gorow == r && gocol + 1 == c) {
                    if (send)
                        outchar((unsigned char)Nextscreen[i - 1]);
                    cost++;
                    gocol++;
                } else {
                    if (send)
                        windgoto(r, c);
                    cost += gotocost(r, c);
                    gorow = r;
                    gocol = c;
                }
            }
            if (send) {
                Realscreen[i] = Nextscreen[i];
                outchar((unsigned char)Nextscreen[i]);
            }
            cost++;
            gocol++;
        }
    }
    return cost;
}

static void sendrows(int from, int to)
{
    if (typeahead()) {              // replayed or typed-ahead keys: only the end state is drawn
        need_redraw = TRUE;
        return;
    }
    t_ci();
    walkrows(from, to, Realscreen, TRUE);
    t_cv();
}

static void nexttoscreen(void)
{
    sendrows(0, Rows - 2);
}

static void lnexttoscreen(void)
{
    int last = Cline_row + Cline_size - 1;
    if (last > Rows - 2)
        last = Rows - 2;
    sendrows(Cline_row, last);
}

static int ready(void)
{
    return Nextscreen != nullptr && Realscreen != nullptr && Topchar != nullptr
        && Topchar->linep != nullptr && Rows > 0 && Columns > 0;
}

void updatescreen(void)
{
    if (!interactive || !ready())
        return;
    filetonext();
    // A new page shares few cells with the old one: clearing the screen
    // first spares the blanks that would overwrite old text.  Only when the
    // status row holds nothing, which the clear would take away.
    if (status_blank && !typeahead()
        && walkrows(0, Rows - 2, nullptr, FALSE) + CLEAR_COST < walkrows(0, Rows - 2, Realscreen, FALSE)) {
        screenclear();
        filetonext();
    }
    nexttoscreen();
}

void updateline(void)
{
    if (!interactive || !ready())
        return;
    if (lfiletonext())
        lnexttoscreen();
    else
        updatescreen();
}

void screenclear(void)
{
    t_ed();
    status_blank = TRUE;
    if (Nextscreen == nullptr || Realscreen == nullptr || Rows <= 0 || Columns <= 0)
        return;
    memset(Nextscreen, ' ', (size_t)Rows * (size_t)Columns);
    memset(Realscreen, ' ', (size_t)Rows * (size_t)Columns);
}

// ---------------------------------------------------------------- cursor

static long countlines(const LINE *from, const LINE *to)
{
    long n = 1;
    for (const LINE *l = from; l != nullptr && l != to; l = l->next)
        n++;
    return n;
}

static int isempty(void)
{
    const LINE *l = Filemem->linep;
    return l->s[0] == '\0' && l->next == Fileend->linep;
}

// Moves Topchar up by n lines, stopping at the first line of the buffer.
static void topup(long n)
{
    while (n-- > 0 && Topchar->linep != Filemem->linep && Topchar->linep->prev != nullptr)
        Topchar->linep = Topchar->linep->prev;
    Topchar->index = 0;
}

// Brings the cursor line into the window: a few lines away the screen is
// shifted (cheap on the wire), further away it is redrawn with the cursor
// line a third of the way from the edge it came in at.
// Botchar as the window from Topchar shows it; worked out afresh, since a
// change may have freed the line it pointed to.
static void findbot(void)
{
    int rows = 0;
    LPTR p = *Topchar;
    p.index = 0;
    for (; p.linep != nullptr && p.linep != Fileend->linep; p.linep = p.linep->next) {
        rows += plines(&p);
        if (rows > Rows - 1)
            break;
    }
    if (p.linep == nullptr)
        p = *Fileend;
    *Botchar = p;
}

// TRUE when the window from Topchar holds the whole cursor line.
static int cursor_line_shows(void)
{
    long rows = 0;
    LPTR p = *Topchar;
    p.index = 0;
    for (; p.linep != nullptr && p.linep != Fileend->linep; p.linep = p.linep->next) {
        rows += plines(&p);
        if (p.linep == Curschar->linep)
            break;
    }
    return rows <= Rows - 1;
}

// Counting lines rather than rows, the window can still miss the cursor
// line when the lines are several rows long; move it down until the
// cursor line shows, or stands at the top.
static void show_cursor_line(int scroll)
{
    while (Topchar->linep != Curschar->linep && !cursor_line_shows()) {
        if (scroll) {
            scrollup(1);
        } else {
            Topchar->linep = Topchar->linep->next;
            Topchar->index = 0;
        }
    }
}

static void follow_cursor(void)
{
    findbot();
    if (isempty()) {
        // A delete can leave the window past the end; the one empty line
        // must show then.
        int moved = Topchar->linep != Filemem->linep;
        *Topchar = *Filemem;
        *Curschar = *Filemem;
        if (moved)
            updatescreen();
        return;
    }
    if (Curschar->linep->num < Topchar->linep->num) {
        long n = countlines(Curschar->linep, Topchar->linep);
        Topchar->linep = Curschar->linep;
        Topchar->index = 0;
        if (n > Rows / 3)
            topup(Rows / 3);
        else
            s_ins(0, (int)(n - 1));
        show_cursor_line(FALSE);
        updatescreen();
    } else if (Curschar->linep != Topchar->linep && Curschar->linep->num >= Botchar->linep->num) {
        // Not when the cursor is on a top line too long for the window:
        // scrolling past it would carry the cursor off to the next line.
        long n = countlines(Botchar->linep, Curschar->linep);
        if (n > Rows / 3) {
            Topchar->linep = Curschar->linep;
            topup((2 * Rows) / 3);
            show_cursor_line(FALSE);
        } else {
            scrollup(n);
            show_cursor_line(TRUE);
        }
        updatescreen();
    }
}

void cursupdate(void)
{
    if (Curschar == nullptr || Curschar->linep == nullptr || Topchar == nullptr
        || Topchar->linep == nullptr || Columns <= 0)
        return;
    follow_cursor();

    Cursrow = 0;
    LPTR p = *Topchar;
    while (p.linep != nullptr && p.linep != Curschar->linep && p.linep != Fileend->linep) {
        Cursrow += plines(&p);
        p.linep = p.linep->next;
    }
    Cline_row = Cursrow;
    Cline_size = plines(Curschar);

    // The cell offset of the cursor character within its line's rows, as
    // drawline lays it out.
    const unsigned char *s = (const unsigned char *)Curschar->linep->s;
    int idx = Curschar->index;
    int len = (int)strlen((const char *)s);
    if (idx > len)
        idx = len;
    if (idx < 0)
        idx = 0;
    int vcol = 0;
    for (int i = 0; i < idx; i++)
        vcol += charwidth(s[i], vcol);
    int c = s[idx];
    int w = c == '\0' ? 1 : charwidth(c, vcol);
    // In normal mode the cursor stands on a tab's last blank, where it also
    // lands when the tab runs on into the next row.
    if (c == '\t' && State == NORMAL && !P(PI_LIST))
        vcol += w - 1;
    Cursvcol = vcol;
    int cell = vcol + (P(PI_NUMBER) ? 8 : 0);
    Cursrow += cell / Columns;
    Curscol = cell % Columns;
    // A line too long for the window is never drawn; keep the cursor inside it.
    if (Cursrow > Rows - 2)
        Cursrow = Rows - 2 < 0 ? 0 : Rows - 2;

    if (set_want_col) {
        Curswant = Cursvcol;
        set_want_col = FALSE;
    }
}

// ---------------------------------------------------------------- row insertion and deletion

// The terminal never gets more row operations than the screen has rows.
static int termcount(int n)
{
    return n > Rows - 1 ? Rows - 1 : n;
}

void s_ins(int row, int nlines)
{
    if (nlines <= 0 || row < 0 || row >= Rows - 1)
        return;
    t_sc();
    windgoto(row, 0);
    t_il(row, termcount(nlines));
    windgoto(Rows - 1, 0);          // the insertion pushed a text row into the status row
    t_el();
    status_blank = TRUE;
    t_rc();

    if (Realscreen == nullptr)
        return;
    int textrows = Rows - 1;
    int n = nlines > textrows - row ? textrows - row : nlines;
    for (int r = textrows - 1; r >= row + n; r--)
        memcpy(Realscreen + r * Columns, Realscreen + (r - n) * Columns, (size_t)Columns);
    memset(Realscreen + row * Columns, ' ', (size_t)n * (size_t)Columns);
}

void s_del(int row, int nlines)
{
    if (nlines <= 0 || row < 0 || row >= Rows - 1)
        return;
    t_sc();
    windgoto(Rows - 1, 0);          // a blank row, not the status text, comes up
    t_el();
    status_blank = TRUE;
    windgoto(row, 0);
    t_dl(row, termcount(nlines));
    t_rc();

    if (Realscreen == nullptr)
        return;
    int textrows = Rows - 1;
    int n = nlines > textrows - row ? textrows - row : nlines;
    for (int r = row; r + n < textrows; r++)
        memcpy(Realscreen + r * Columns, Realscreen + (r + n) * Columns, (size_t)Columns);
    memset(Realscreen + (textrows - n) * Columns, ' ', (size_t)n * (size_t)Columns);
}
