// The screen: two images of the terminal, the window built from the buffer
// in display form, the refresh that sends only changed cells, cursor
// placement, window scrolling, and row insertion and deletion.
#include <cstdio>
#include <cstdlib>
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

static int digits(int v)
{
    int n = 1;
    for (; v >= 10; v /= 10)
        n++;
    return n;
}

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
    return charform(c).ch_size;
}

// The display characters of c at virtual column vcol; returns how many.
// A cell holds one byte: one of 128..255 shown as a glyph is kept as it is,
// and the output sends it in the form the terminal takes.
static int dispchar(int c, int vcol, char *out)
{
    c &= 0xFF;
    int n = charwidth(c, vcol);
    const charinfo &ci = charform(c);
    if (c == '\t' && !P(PI_LIST))
        memset(out, ' ', (size_t)n);
    else if (ci.ch_size > 1 && ci.ch_str != nullptr)
        memcpy(out, ci.ch_str, (size_t)n);
    else
        out[0] = (char)c, n = 1;
    return n;
}

// The number ends in column 5 of the 8-column field while it has up to
// six digits; longer ones take the blanks after it, up to eight digits.
char *mkline(long n)
{
    memset(lbuf, ' ', 8);
    lbuf[8] = '\0';
    if (n < 0)
        n = 0;
    int len = 1;
    for (long v = n; v >= 10 && len < 8; v /= 10)
        len++;
    int at = len > 6 ? 8 - len : 2;         // the index of the last digit
    for (int i = at; i < 8; i++) {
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
    // Past the last row nothing more is drawn, and a line that does not
    // fit is not measured: a long line costs no more than the window.
    for (const unsigned char *s = (const unsigned char *)lp->s; *s != '\0' && *fits; s++) {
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

// ---------------------------------------------------------------- the cursor line's layout

// A key typed into a long line must not cost a scan of the whole line, or
// a paste is quadratic.  Only the insert path (insertchar) keeps this memo,
// and every other key drops it before it runs (edit_key), so it describes
// the text between two typed characters and nothing else; freeing the line
// or its text drops it too.  It is used only when line, text block and
// layout rules match exactly.
struct Layout {
    const LINE *lp;                 // null: nothing known
    const char *s;                  // lp->s when made: a grown line has moved
    int len;                        // strlen(s)
    int idx, vcol;                  // the cursor index and its display column
    int width;                      // columns of the text, without number or '$'
    int ts, list;                   // the rules it was laid out under
    int under;                      // the character at idx when taken (layout_take)
};

static Layout memo;                 // what plines and cursupdate may read
static Layout held;                 // taken by the insert path while it changes the line

static int layout_fits(const Layout &m, const LINE *lp)
{
    return m.lp != nullptr && m.lp == lp && m.s == lp->s && m.ts == tabstop()
        && m.list == P(PI_LIST);
}

// Columns from index `from` (at display column vcol) to the end of s; adds
// the characters passed to *len.
static int widthfrom(const char *s, int from, int vcol, int *len)
{
    const unsigned char *p = (const unsigned char *)s + from;
    int start = vcol;
    for (; *p != '\0'; p++)
        vcol += charwidth(*p, vcol);
    *len = (int)(p - (const unsigned char *)s);
    return vcol - start;
}

#if defined(DALMO_FUZZ) || defined(DALMO_CHECKED)
// Checked builds lay the line out afresh at every use of the memo.
static void layout_check(const Layout &m)
{
    const unsigned char *s = (const unsigned char *)m.lp->s;
    int vcol = 0, at = -1, i = 0;
    for (; s[i] != '\0'; i++) {
        if (i == m.idx)
            at = vcol;
        vcol += charwidth(s[i], vcol);
    }
    if (i == m.idx)
        at = vcol;
    if (i != m.len || vcol != m.width || at != m.vcol) {
        fprintf(stderr, "stale layout of the cursor line\n");
        abort();
    }
}
#else
static void layout_check(const Layout &) {}
#endif

void layout_forget(void)
{
    memo.lp = held.lp = nullptr;
}

void layout_freed(const void *p)
{
    if (p != nullptr && (p == memo.lp || p == memo.s))
        memo.lp = nullptr;
    if (p != nullptr && p == held.lp)
        held.lp = nullptr;
}

int layout_take(void)
{
    const LINE *lp = Curschar->linep;
    held = memo;
    memo.lp = nullptr;
    if (layout_fits(held, lp)) {
        int idx = Curschar->index < 0 ? 0 : Curschar->index;
        if (idx > held.len)
            idx = held.len;
        if (idx == held.idx) {
            layout_check(held);
            held.under = (unsigned char)lp->s[idx];
            return held.len;
        }
    }
    // Not known (the first key of an insert): laid out once here.
    int idx = Curschar->index < 0 ? 0 : Curschar->index;
    const unsigned char *s = (const unsigned char *)lp->s;
    int i = 0, vcol = 0;
    for (; i < idx && s[i] != '\0'; i++)
        vcol += charwidth(s[i], vcol);
    int len;
    int rest = widthfrom(lp->s, i, vcol, &len);
    held = {lp, lp->s, len, i, vcol, vcol + rest, tabstop(), P(PI_LIST), s[i]};
    return len;
}

void layout_keep(void)
{
    if (held.lp != nullptr && held.lp == Curschar->linep && held.s == held.lp->s)
        memo = held;
    held.lp = nullptr;
}

void layout_typed(void)
{
    Layout m = held;
    held.lp = nullptr;
    const LINE *lp = Curschar->linep;
    if (m.lp == nullptr || m.lp != lp || Curschar->index != m.idx + 1)
        return;
    // The text before the character is as it was, so its column is known;
    // only what follows it (nothing, at the end of the line) is laid out.
    int was = m.vcol;
    m.vcol += charwidth((unsigned char)lp->s[m.idx], was);
    m.idx++;
    m.s = lp->s;
    // A character typed over one as wide leaves the rest where it was (tab
    // stops depend on the column alone): replace mode costs no scan either.
    int over = State == REPLACE && m.under != '\0';
    if (!over || was + charwidth(m.under, was) != m.vcol)
        m.width = m.vcol + widthfrom(lp->s, m.idx, m.vcol, &m.len);
    memo = m;
}

int plines(const LPTR *p)
{
    if (p == nullptr || p->linep == nullptr || Columns <= 0)
        return 1;
    int width;
    if (layout_fits(memo, p->linep)) {
        layout_check(memo);
        width = memo.width;
    } else {
        int len;
        width = widthfrom(p->linep->s, 0, 0, &len);
    }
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
// Which line each row of Nextscreen begins: null for a row that continues
// the line above, `noline` for "~" and "@" rows.  The line refresh reads the
// rows the cursor line takes there, as laid out, not as its text now says.
static constexpr int MAXROWS = 100;
static const LINE *rowline[MAXROWS];
static const LINE noline = {};

static void laid(int row, int n, const LINE *lp)
{
    for (int r = row; r < row + n && r < MAXROWS; r++)
        rowline[r] = r == row ? lp : nullptr;
}

static void filetonext(void)
{
    int limit = Rows - 1;           // the status row is not ours
    int row = 0;
    const LINE *lp = Topchar->linep;
    long lnum = P(PI_NUMBER) ? lineno(lp) : 0;
    for (;;) {
        if (lp == nullptr || lp == Fileend->linep) {
            *Botchar = *Fileend;
            for (; row < limit; row++) {
                blankrow(row, '~');
                laid(row, 1, &noline);
            }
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
            for (; row < limit; row++) {
                blankrow(row, '@');
                laid(row, 1, &noline);
            }
            Botchar->linep = (LINE *)lp;
            Botchar->index = 0;
            return;
        }
        laid(row, n, lp);
        row += n;
        lp = lp->next;
        lnum++;
    }
}

// The cursor line again, from Cline_row; TRUE when it still takes
// Cline_size rows.
static int lfiletonext(void)
{
    if (Cline_row < 0 || Cline_row >= Rows - 1 || Rows > MAXROWS || Curschar->linep == nullptr)
        return FALSE;
    // A change may have come after the cursor was placed (a backspace
    // does so), making Cline_size the new height: the old one is what the
    // window shows.
    if (rowline[Cline_row] != Curschar->linep)
        return FALSE;
    int shown = 1;
    while (Cline_row + shown < Rows - 1 && rowline[Cline_row + shown] == nullptr)
        shown++;
    long lnum = P(PI_NUMBER) ? lineno(Curschar->linep) : 0;
    int fits;
    int n = drawline(Curschar->linep, lnum, Cline_row, Rows - 1, &fits);
    return fits && n == shown && n == Cline_size;
}

// ---------------------------------------------------------------- sending

// While the edit loop runs, a refresh only builds Nextscreen and notes what
// is owed; the terminal gets it when the editor is about to wait for a key
// (screen_wait), so that states a command passes through are never drawn
// and row shifts are priced with the change they belong to.
int draw_at_wait;
int window_lent;
int wait_in_window;
static int line_owed;               // rows line_lo..line_hi of the cursor line
static int line_lo, line_hi;

// The terminal's cursor as the refresh follows it: row -1 when not known.
struct Spot {
    int r, c;
};

static const Spot NOWHERE = {-1, -1};

constexpr long CLEAR_COST = 4;      // ESC [ 2 J
constexpr long EL_COST = 3;         // ESC [ K
constexpr long ROWOP_COST = 3;      // ESC [ L, ESC [ M

// Bytes of a cursor sequence to (r, c): ESC [ r ; c H.
static int gotocost(int r, int c)
{
    return 4 + digits(r + 1) + digits(c + 1);
}

// Ways to the next cell: an address; resending the cells in between, which
// the terminal already shows; a carriage return, or line feeds down from
// column 0, and resending the row's first cells.  Resending reads
// Realscreen, so it is used only in the text window.
enum { MV_STAY, MV_GOTO, MV_RIGHT, MV_CR, MV_DOWN };

struct Move {
    int how;
    long cost;
};

// The bytes that resending cells from..to-1 of row r costs (a cell's
// bytes are the output's to tell), counted no further than `enough`.
static long resendcost(int r, int from, int to, long enough)
{
    long cost = 0;
    for (int k = from; k < to && cost < enough; k++)
        cost += out_cellcost((unsigned char)Realscreen[r * Columns + k]);
    return cost;
}

static Move plan_move(Spot at, int r, int c)
{
    if (at.r == r && at.c == c)
        return {MV_STAY, 0};
    Move best = {MV_GOTO, gotocost(r, c)};
    if (at.r < 0)
        return best;
    auto consider = [&](int how, long cost) {
        if (cost < best.cost)
            best = {how, cost};
    };
    int text = r <= Rows - 2;
    if (at.r == r && c > at.c && text)
        consider(MV_RIGHT, resendcost(r, at.c, c, best.cost));
    if (t_newlines && at.r == r && c < at.c && (text || c == 0))
        consider(MV_CR, 1 + resendcost(r, 0, c, best.cost));
    if (t_newlines && at.r < r && text)
        consider(MV_DOWN, (at.c == 0 ? 0 : 1) + (r - at.r) + resendcost(r, 0, c, best.cost));
    return best;
}

static void resend(int r, int from, int to)
{
    for (int k = from; k < to; k++)
        outchar((unsigned char)Realscreen[r * Columns + k]);
}

// Moves the tracked cursor to (r, c), sending the move when asked.
static long moveto(Spot *at, int r, int c, int send)
{
    Move m = plan_move(*at, r, c);
    if (send) {
        switch (m.how) {
        case MV_GOTO:
            windgoto(r, c);
            break;
        case MV_RIGHT:
            resend(r, at->c, c);
            break;
        case MV_CR:
            outchar('\r');
            resend(r, 0, c);
            break;
        case MV_DOWN:
            if (at->c != 0)
                outchar('\r');
            for (int i = at->r; i < r; i++)
                outchar('\n');
            resend(r, 0, c);
            break;
        }
    }
    at->r = r;
    at->c = c;
    return m.cost;
}

// Brings one text row from `old` (what the terminal shows there) to row r
// of Nextscreen.  With `tail` the cells past the row's last character are
// not written but erased to the end of the row.  With `send` the bytes go
// out and Realscreen takes the row; without, only the cost is worked out.
static long rowwalk(int r, const char *old, Spot *at, int tail, int send)
{
    const char *want = Nextscreen + r * Columns;
    int last = Columns - 1;
    while (last >= 0 && want[last] == ' ')
        last--;
    int stale = -1;                 // the first cell past `last` to blank
    for (int c = last + 1; c < Columns && stale < 0; c++)
        if (old[c] != ' ')
            stale = c;
    if (stale < 0)
        tail = FALSE;
    int end = tail ? last + 1 : Columns;
    long cost = 0;
    for (int c = 0; c < end; c++) {
        if (want[c] == old[c])
            continue;
        cost += moveto(at, r, c, send) + out_cellcost((unsigned char)want[c]);
        if (send) {
            Realscreen[r * Columns + c] = want[c];
            outchar((unsigned char)want[c]);
        }
        if (++at->c >= Columns)
            *at = NOWHERE;
    }
    if (tail) {
        // Anywhere from just past the last character to the first stale
        // cell will do; take whichever is cheapest to reach.
        int p = last + 1;
        if (at->r == r && at->c > last && at->c <= stale)
            p = at->c;
        else if (plan_move(*at, r, stale).cost < plan_move(*at, r, p).cost)
            p = stale;
        cost += moveto(at, r, p, send) + EL_COST;
        if (send) {
            t_el();
            memset(Realscreen + r * Columns + p, ' ', (size_t)(Columns - p));
        }
    }
    return cost;
}

// The row the cheaper way, blanks or an erase for a stale tail.
static long rowplan(int r, const char *old, Spot *at, int send)
{
    if (memcmp(old, Nextscreen + r * Columns, (size_t)Columns) == 0)
        return 0;
    Spot a = *at, b = *at;
    long plain = rowwalk(r, old, &a, FALSE, FALSE);
    long erased = rowwalk(r, old, &b, TRUE, FALSE);
    int tail = erased < plain;
    if (send)
        return rowwalk(r, old, at, tail, TRUE);
    *at = tail ? b : a;
    return tail ? erased : plain;
}

// Rows from..to of the text window brought from `shown` to Nextscreen.
static long walk(int from, int to, const char *shown, Spot *at, int send)
{
    long cost = 0;
    for (int r = from; r <= to; r++)
        cost += rowplan(r, shown + r * Columns, at, send);
    return cost;
}

// ---------------------------------------------------------------- row shifts

// A refresh may first shift rows of the text window.  The terminal's row
// operations take the status row along, so a message there is kept by a
// second operation that moves it back; a blank status row needs none.
enum { P_DIFF, P_CLEAR, P_DEL, P_INS, P_INS_ERASE };

struct Plan {
    int kind, r, n;
};

// The text window of `img` after the plan's shift (text rows only).
static void shifted(const Plan &p, const char *from, char *img)
{
    int text = Rows - 1;
    size_t row = (size_t)Columns;
    if (p.kind == P_CLEAR) {
        memset(img, ' ', (size_t)text * row);
        return;
    }
    if (img != from)
        memcpy(img, from, (size_t)text * row);
    if (p.kind == P_DEL) {
        memmove(img + p.r * row, from + (p.r + p.n) * row, (size_t)(text - p.r - p.n) * row);
        memset(img + (text - p.n) * row, ' ', (size_t)p.n * row);
    } else if (p.kind == P_INS || p.kind == P_INS_ERASE) {
        memmove(img + (p.r + p.n) * row, from + p.r * row, (size_t)(text - p.r - p.n) * row);
        memset(img + p.r * row, ' ', (size_t)p.n * row);
    }
}

// The shift itself on the terminal; the cursor ends at column 0 of a row.
static long shiftcost(const Plan &p, Spot *at, int send)
{
    int text = Rows - 1, low = text - p.n;  // the rows that fall off or come in at the bottom
    long cost = 0;
    auto rows = [&](int r, int del) {
        cost += moveto(at, r, 0, send) + ROWOP_COST * p.n;
        if (send)
            (del ? t_dl : t_il)(r, p.n);
    };
    switch (p.kind) {
    case P_CLEAR:
        if (send) {
            t_ed();
            window_lent = FALSE;
        }
        *at = NOWHERE;
        return CLEAR_COST;
    case P_DEL:
        rows(p.r, TRUE);
        if (!status_blank)
            rows(low, FALSE);       // the status text came up to row `low`
        break;
    case P_INS:
        rows(low, TRUE);            // the status row comes up and goes back down
        rows(p.r, FALSE);
        break;
    case P_INS_ERASE:
        rows(p.r, FALSE);
        cost += gotocost(text, 0) + EL_COST;
        if (send) {
            windgoto(text, 0);      // a text row was pushed into the status row
            t_el();
            status_blank = TRUE;
        }
        at->r = text;
        at->c = 0;
        break;
    }
    return cost;
}

static char *scratch;               // a shifted text window, for pricing
static size_t scratch_size;

static const char *shadow(const Plan &p)
{
    size_t need = (size_t)Rows * (size_t)Columns;
    if (scratch_size < need) {
        char *s = (char *)realloc(scratch, need);
        if (s == nullptr)
            return nullptr;
        scratch = s;
        scratch_size = need;
    }
    shifted(p, Realscreen, scratch);
    return scratch;
}

static long price(const Plan &p, Spot start)
{
    const char *img = p.kind == P_DIFF ? Realscreen : shadow(p);
    if (img == nullptr)
        return -1;
    Spot at = start;
    long cost = shiftcost(p, &at, FALSE);
    return cost + walk(0, Rows - 2, img, &at, FALSE);
}

// The row shifts worth pricing in full.  Only a shift that brings an old
// row, as it stands, to where the new screen wants it can pay: the
// distances such rows have to travel are collected, and for each of the
// most common every place to shift at is estimated from the new rows priced
// against the old rows they would lie over (each as if reached from the
// row above).  The few best estimates go on to be priced exactly.
static constexpr int MAXTEXT = 99, MAXCOLS = 132;

static unsigned rowhash(const char *row)
{
    unsigned h = 2166136261u;
    for (int c = 0; c < Columns; c++)
        h = (h ^ (unsigned char)row[c]) * 16777619u;
    return h;
}

static int allblank(const char *row)
{
    for (int c = 0; c < Columns; c++)
        if (row[c] != ' ')
            return FALSE;
    return TRUE;
}

static long rowguess(int i, const char *old)
{
    Spot at = i > 0 ? Spot{i - 1, 1} : NOWHERE;
    return rowplan(i, old, &at, FALSE);
}

static void keep_best(Plan *best, long *score, int nbest, const Plan &p, long s)
{
    for (int k = 0; k < nbest; k++) {
        if (score[k] < 0 || s < score[k]) {
            for (int m = nbest - 1; m > k; m--) {
                best[m] = best[m - 1];
                score[m] = score[m - 1];
            }
            best[k] = p;
            score[k] = s;
            return;
        }
    }
}

static void best_shifts(Plan *best, int nbest)
{
    long score[8];
    for (int k = 0; k < nbest; k++) {
        best[k] = {P_DIFF, 0, 0};
        score[k] = -1;
    }
    int text = Rows - 1;
    const size_t row = (size_t)Columns;
    static unsigned hnew[MAXTEXT], hold[MAXTEXT];
    static int votes[2 * MAXTEXT];
    for (int i = 0; i < text; i++) {
        hnew[i] = rowhash(Nextscreen + i * row);
        hold[i] = rowhash(Realscreen + i * row);
    }
    memset(votes, 0, sizeof votes);
    for (int i = 0; i < text; i++) {
        const char *want = Nextscreen + i * row;
        if (hnew[i] == hold[i] && memcmp(want, Realscreen + i * row, row) == 0)
            continue;               // in place already
        if (allblank(want))
            continue;
        for (int j = 0; j < text; j++)
            if (j != i && hnew[i] == hold[j] && memcmp(want, Realscreen + j * row, row) == 0)
                votes[j - i + MAXTEXT]++;
    }
    static long same[MAXTEXT + 1], blanks[MAXTEXT + 1], moved[MAXTEXT + 1];
    static char blank[MAXCOLS];
    memset(blank, ' ', sizeof blank);
    int priced = FALSE;
    for (int tries = 0; tries < 4; tries++) {
        int d = 0, most = 0;
        for (int k = 1; k < 2 * MAXTEXT; k++)
            if (votes[k] > most)
                most = votes[k], d = k - MAXTEXT;
        if (most == 0)
            break;
        votes[d + MAXTEXT] = 0;
        if (!priced) {              // prefix sums: the rows left where they are, or blanked
            same[0] = blanks[0] = 0;
            for (int i = 0; i < text; i++) {
                same[i + 1] = same[i] + rowguess(i, Realscreen + i * row);
                blanks[i + 1] = blanks[i] + rowguess(i, blank);
            }
            priced = TRUE;
        }
        int n = d > 0 ? d : -d;     // old row i + d comes to row i
        moved[0] = 0;
        for (int i = 0; i < text; i++) {
            int from = i + d;
            moved[i + 1] = moved[i] + (from >= 0 && from < text ? rowguess(i, Realscreen + from * row) : 0);
        }
        for (int r = 0; r + n < text; r++) {
            Spot at = NOWHERE;
            if (d > 0) {
                Plan p = {P_DEL, r, n};
                long s = same[r] + moved[text - n] - moved[r] + blanks[text] - blanks[text - n];
                keep_best(best, score, nbest, p, s + shiftcost(p, &at, FALSE));
            } else {
                long s = same[r] + blanks[r + n] - blanks[r] + moved[text] - moved[r + n];
                Plan p = {P_INS, r, n};
                keep_best(best, score, nbest, p, s + shiftcost(p, &at, FALSE));
                if (status_blank) {     // else the erase would take a message away
                    at = NOWHERE;
                    p.kind = P_INS_ERASE;
                    keep_best(best, score, nbest, p, s + shiftcost(p, &at, FALSE));
                }
            }
        }
    }
}

// ---------------------------------------------------------------- refreshing

static int ready(void)
{
    return Nextscreen != nullptr && Realscreen != nullptr && Topchar != nullptr
        && Topchar->linep != nullptr && Rows > 0 && Columns > 0;
}

static Spot cursor_now(void)
{
    Spot s;
    return t_where(&s.r, &s.c) ? s : NOWHERE;
}

// The whole window, the cheapest of: the differences; a cleared screen
// (only when the status row is blank, since the clear takes it too); a
// shift of rows first.  Each costs no more than the differences alone.
static void sendscreen(void)
{
    filetonext();
    Spot at = cursor_now();
    Plan plans[5];
    int n = 0;
    plans[n++] = {P_DIFF, 0, 0};
    if (status_blank)
        plans[n++] = {P_CLEAR, 0, 0};
    if (Rows - 1 <= MAXTEXT && Columns <= MAXCOLS && Rows > 3) {
        best_shifts(plans + n, 3);
        for (int k = 0; k < 3; k++)
            if (plans[n].kind != P_DIFF)
                n++;
            else
                break;
    }
    Plan use = plans[0];
    long cost = price(use, at);
    for (int k = 1; k < n; k++) {
        long c = price(plans[k], at);
        if (c >= 0 && c < cost) {
            cost = c;
            use = plans[k];
        }
    }
    t_ci();
    shiftcost(use, &at, TRUE);
    if (use.kind != P_DIFF) {
        shifted(use, Realscreen, Realscreen);
        if (use.kind == P_CLEAR)
            memset(Realscreen, ' ', (size_t)Rows * (size_t)Columns);
    }
    walk(0, Rows - 2, Realscreen, &at, TRUE);
    t_cv();
    need_redraw = FALSE;
    line_owed = FALSE;
}

static void sendline(void)
{
    Spot at = cursor_now();
    t_ci();
    walk(line_lo, line_hi, Realscreen, &at, TRUE);
    t_cv();
    line_owed = FALSE;
}

// Nothing is drawn before the editor runs, while the window is lent, or,
// outside the edit loop, while keys are waiting that will change it again.
static int drawn_later(void)
{
    return draw_at_wait || window_lent || typeahead();
}

void updatescreen(void)
{
    if (!interactive || !ready())
        return;
    filetonext();
    need_redraw = TRUE;
    if (!drawn_later())
        sendscreen();
}

void updateline(void)
{
    if (!interactive || !ready())
        return;
    if (need_redraw)                // the whole window is owed anyway
        return;
    if (!lfiletonext()) {
        updatescreen();
        return;
    }
    int last = Cline_row + Cline_size - 1;
    if (last > Rows - 2)
        last = Rows - 2;
    if (!line_owed || Cline_row < line_lo)
        line_lo = Cline_row;
    if (!line_owed || last > line_hi)
        line_hi = last;
    line_owed = TRUE;
    if (!drawn_later())
        sendline();
    else if (!draw_at_wait)
        need_redraw = TRUE;
}

// The cursor to (r, c) the cheapest way from where it is.
static void placecursor(int r, int c)
{
    Spot at = cursor_now();
    moveto(&at, r, c, TRUE);
}

void screen_wait(void)
{
    if (!interactive || !ready() || window_lent)
        return;
    if (wait_in_window) {
        if (need_redraw)
            sendscreen();
        else if (line_owed)
            sendline();
        placecursor(Cursrow, Curscol);
        return;
    }
    if (!need_redraw && !line_owed)
        return;
    // A prompt or a question waits on the status row: the cursor goes back
    // there after the window is drawn.
    // Not every terminal keeps a saved cursor: it is put back by address,
    // unless nobody knows where it was.
    Spot back = cursor_now();
    if (back.r < 0)
        t_sc();
    if (need_redraw)
        sendscreen();
    else
        sendline();
    if (back.r < 0)
        t_rc();
    else
        placecursor(back.r, back.c);
}

#ifdef DALMO_FUZZ
// For the fuzz targets' check: the text window a full redraw would show
// now, built without touching the images or the window's end.
void screen_redrawn(char *img)
{
    size_t cells = (size_t)Rows * (size_t)Columns;
    char *keep = (char *)malloc(cells);
    if (keep == nullptr)
        abort();
    memcpy(keep, Nextscreen, cells);
    LPTR bot = *Botchar;
    filetonext();
    memcpy(img, Nextscreen, cells);
    memcpy(Nextscreen, keep, cells);
    *Botchar = bot;
    free(keep);
}
#endif

// The new images are made before the old ones go, so a failure leaves the
// screen as it was.  Zero rows or columns cannot hold a screen.  Nothing is
// laid out in the new images; the caller clears the screen next.
int screen_size(int rows, int cols)
{
    if (rows <= 0 || cols <= 0)
        return -1;
    size_t n = (size_t)rows * (size_t)cols;
    char *next = alloc(n);
    char *real = alloc(n);
    if (next == nullptr || real == nullptr) {
        free(next);
        free(real);
        return -1;
    }
    memset(next, ' ', n);
    memset(real, ' ', n);
    free(Nextscreen);
    free(Realscreen);
    Nextscreen = next;
    Realscreen = real;
    Rows = rows;
    Columns = cols;
    for (const LINE *&l : rowline)
        l = &noline;
    return 0;
}

void screenclear(void)
{
    t_ed();
    window_lent = FALSE;
    status_blank = TRUE;
    line_owed = FALSE;
    for (const LINE *&l : rowline)  // nothing laid out: a line refresh redraws all
        l = &noline;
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
    int vcol = 0;
    if (layout_fits(memo, Curschar->linep) && idx == memo.idx) {
        layout_check(memo);
        vcol = memo.vcol;
    } else {
        int len = (int)strlen((const char *)s);
        if (idx > len)
            idx = len;
        if (idx < 0)
            idx = 0;
        for (int i = 0; i < idx; i++)
            vcol += charwidth(s[i], vcol);
    }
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

// Rows pushed down or pulled up.  The terminal is not touched here: the
// refresh that follows finds the shift (or a cheaper way) when it draws,
// so a shift is never sent ahead of the picture it belongs to.
void s_ins(int row, int nlines)
{
    if (nlines > 0 && row >= 0 && row < Rows - 1)
        need_redraw = TRUE;
}

void s_del(int row, int nlines)
{
    if (nlines > 0 && row >= 0 && row < Rows - 1)
        need_redraw = TRUE;
}

// ---------------------------------------------------------------- reset

void screen_reset(void)
{
    free(Nextscreen);
    free(Realscreen);
    Nextscreen = Realscreen = nullptr;
    need_redraw = status_blank = window_lent = wait_in_window = draw_at_wait = FALSE;
    Cursrow = Curscol = Cursvcol = Curswant = 0;
    set_want_col = FALSE;
    Cline_row = Cline_size = 0;
    memo = Layout{};
    held = Layout{};
    for (const LINE *&l : rowline)
        l = nullptr;
    line_owed = line_lo = line_hi = 0;
    free(scratch);
    scratch = nullptr;
    scratch_size = 0;
}
