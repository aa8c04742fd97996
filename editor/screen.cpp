// The screen: two images of the terminal, the window built from the buffer
// in display form, the refresh that sends only changed cells, cursor
// placement, window scrolling, and row insertion and deletion.
//
// The model.  Nextscreen is what the terminal should show, Realscreen what
// it shows.  A refresh (updatescreen, updateline; s_ins and s_del too)
// builds Nextscreen and notes what is owed; once the edit loop runs, the
// owed rows go out only when the editor is about to wait for a key
// (screen_wait), so a state that a command passes through is never drawn,
// and whenever the editor waits the terminal shows what a full redraw would
// show.  How the rows go out (differences, a clear, a row shift first, the
// moves between cells) is the encoder's choice (screenplan.cpp), at the
// prices the output half states for its own operations.  The status row is
// a row of the images too, but its content is the messages' (status_show),
// and it goes out as soon as they set it.  The terminal may be lent to
// other text; nothing it shows is known then until screenclear.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dalmo.h"

char *Nextscreen, *Realscreen;      // Rows x Columns cells each
static int img_rows, img_cols;      // the size they were made for
int Cursrow, Curscol, Cursvcol, Curswant;
int set_want_col;

// The refresh's state.  Only this module writes it; the others say what
// happened through the functions under "refreshing".
static struct {
    // The edit loop runs: a refresh is owed until screen_wait.  FALSE (before
    // it): each is sent at once, unless the window is lent or keys wait.
    int draw_at_wait;
    // The text window is owed: Nextscreen is to be rebuilt and may differ
    // from Realscreen anywhere in it.  Cleared only when it has been sent.
    int need_redraw;
    // Rows line_lo..line_hi (the cursor line) are owed; with need_redraw
    // set they go out with the rest.  FALSE: no row but those need_redraw owes.
    int line_owed;
    int line_lo, line_hi;
    // Another's text (help, a listing, a command's output) is on the
    // terminal: nothing is drawn and Realscreen is not the truth until
    // screenclear.
    int window_lent;
    // The next wait is in the text: the cursor goes to Cursrow, Curscol.
    // FALSE: a prompt or message on the status row keeps the cursor there.
    int wait_in_window;
    // The status row of Nextscreen (the last message or prompt) is yet to
    // be sent; a message goes out at once (status_show), so this holds only
    // inside it and until a raw text of the caller's own replaces the row.
    int status_owed;
    // Messages wait for the first key instead of going out at once: the
    // start-up read's report, which the banner replaces before any wait.
    int status_held;
    // Interrupt polls since the editor last waited: a long operation is
    // under way once they reach BUSY_POLLS, and the status row goes out.
    long polls;
    // The column after the last message or prompt (status_show), where the
    // cursor belongs when the editor waits on the status row or text of
    // another's follows; it is put there only then.  Valid while status_due.
    int status_due, status_col;
    // A place for the cursor to visit once the window is drawn (showmatch),
    // before it goes to the cursor cell: asked for in this turn of the edit
    // loop (glance_set), shown at the wait of the next turn (glance_due) and
    // dropped when a key comes first, so the line it names is never gone.
    LPTR glance;
    int glance_set, glance_due;
} rf;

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
    screen_raw();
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

// The window from Topchar down: "~" rows past the end of the file, "@" rows
// for a last line that does not fit.  Sets Botchar.
static void filetonext(void)
{
    int limit = Rows - 1;           // the status row is not ours
    int row = 0;
    const LINE *lp = Topchar->linep;
    long lnum = P(PI_NUMBER) ? cntllines(Filemem, Topchar) : 0;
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
    long lnum = P(PI_NUMBER) ? cntllines(Filemem, Curschar) : 0;
    int fits;
    int n = drawline(Curschar->linep, lnum, Cline_row, Rows - 1, &fits);
    return fits && n == shown && n == Cline_size;
}

// ---------------------------------------------------------------- refreshing

static int ready(void)
{
    return Nextscreen != nullptr && Realscreen != nullptr && Rows == img_rows && Columns == img_cols
        && Topchar != nullptr
        && Topchar->linep != nullptr && Rows > 0 && Columns > 0;
}

// The owed rows, then the cursor to (r, c) (row -1: where they leave it).
static void sendscreen(int r, int c)
{
    filetonext();
    enc_window(r, c);
    rf.need_redraw = FALSE;
    rf.line_owed = FALSE;
    rf.status_owed = FALSE;         // the status row went with the rest
}

static void sendline(int r, int c)
{
    enc_rows(rf.line_lo, rf.line_hi, r, c);
    rf.line_owed = FALSE;
}

static void sendowed(int r, int c)
{
    if (rf.need_redraw)
        sendscreen(r, c);
    else if (rf.line_owed)
        sendline(r, c);
    else if (r >= 0)
        enc_cursor(r, c);
}

// The cell where p's character is drawn, when the window shows it.
static int cellof(const LPTR *p, int *row, int *col)
{
    if (p->linep == nullptr || Topchar->linep == nullptr || p->linep->num < Topchar->linep->num)
        return FALSE;
    int r = 0;
    LPTR q = *Topchar;
    q.index = 0;
    for (; q.linep != p->linep; q.linep = q.linep->next) {
        if (q.linep == nullptr || q.linep == Fileend->linep)
            return FALSE;
        r += plines(&q);
    }
    if (r + plines(p) > Rows - 1)   // not drawn, or not whole
        return FALSE;
    const unsigned char *s = (const unsigned char *)p->linep->s;
    int vcol = 0;
    for (int i = 0; i < p->index && s[i] != '\0'; i++)
        vcol += charwidth(s[i], vcol);
    int cell = vcol + (P(PI_NUMBER) ? 8 : 0);
    *row = r + cell / Columns;
    *col = cell % Columns;
    return TRUE;
}

// Outside the edit loop a refresh is sent at once, unless the window is
// lent or keys are waiting that will change it again.
static int drawn_later(void)
{
    return rf.draw_at_wait || rf.window_lent || typeahead();
}

void updatescreen(void)
{
    if (!interactive || !ready())
        return;
    filetonext();
    rf.need_redraw = TRUE;
    if (!drawn_later())
        sendscreen(-1, -1);
}

void updateline(void)
{
    if (!interactive || !ready())
        return;
    if (rf.need_redraw)             // the whole window is owed anyway
        return;
    if (!lfiletonext()) {
        updatescreen();
        return;
    }
    int last = Cline_row + Cline_size - 1;
    if (last > Rows - 2)
        last = Rows - 2;
    if (!rf.line_owed || Cline_row < rf.line_lo)
        rf.line_lo = Cline_row;
    if (!rf.line_owed || last > rf.line_hi)
        rf.line_hi = last;
    rf.line_owed = TRUE;
    if (!drawn_later())
        sendline(-1, -1);
    else if (!rf.draw_at_wait)
        rf.need_redraw = TRUE;
}

void screen_wait(void)
{
    rf.polls = 0;
    if (!rf.need_redraw || rf.window_lent || !interactive || !ready())
        status_flush();
    if (!interactive || !ready() || rf.window_lent)
        return;
    if (rf.wait_in_window) {
        int r, c;
        int glance = rf.glance_due && cellof(&rf.glance, &r, &c);
        rf.glance_due = FALSE;
        if (!glance) {
            sendowed(Cursrow, Curscol);
            return;
        }
        sendowed(r, c);
        flushbuf();
        enc_cursor(Cursrow, Curscol);
        return;
    }
    // A prompt or a question waits on the status row: the cursor goes there
    // after the window is drawn.  Where text of its own left it, it is put
    // back by address, or, when nobody knows where it was, by the terminal
    // (not every terminal keeps a saved cursor).
    if (rf.status_due) {
        sendowed(Rows - 1, rf.status_col);
        return;
    }
    if (!rf.need_redraw && !rf.line_owed)
        return;
    int r, c;
    if (t_where(&r, &c)) {
        sendowed(r, c);
        return;
    }
    t_sc();
    sendowed(-1, -1);
    t_rc();
}

void screen_glance(const LPTR *p)
{
    if (p == nullptr || p->linep == nullptr)
        return;
    rf.glance = *p;
    rf.glance_set = TRUE;
}

void screen_draw_at_waits(void)
{
    rf.draw_at_wait = TRUE;
}

void screen_wait_in_text(void)
{
    rf.wait_in_window = TRUE;
    rf.glance_due = rf.glance_set;
    rf.glance_set = FALSE;
}

// Nothing the terminal shows is known until screenclear.
void screen_lend(void)
{
    rf.window_lent = TRUE;
    rf.status_due = FALSE;
    if (Realscreen != nullptr && Rows > 0 && Columns > 0)
        memset(Realscreen, UNSEEN, (size_t)Rows * (size_t)Columns);
}

static int status_modelled(void)
{
    return Nextscreen != nullptr && Realscreen != nullptr && Rows > 0 && Columns > 0
        && Rows == img_rows && Columns == img_cols;
}

// The status row is a row of the images like the others: a message is sent
// as what differs from what the row shows, at once.
void status_show(const char *cells, int n)
{
    rf.wait_in_window = FALSE;
    if (n < 0)
        n = 0;
    if (!status_modelled()) {
        windgoto(Rows - 1, 0);
        t_el();
        for (int i = 0; i < n; i++)
            outchar((unsigned char)cells[i]);
        return;
    }
    if (n > Columns - 1)
        n = Columns - 1;
    char *row = Nextscreen + (Rows - 1) * Columns;
    memcpy(row, cells, (size_t)n);
    memset(row + n, ' ', (size_t)(Columns - n));
    rf.status_owed = TRUE;
    rf.status_due = TRUE;
    rf.status_col = n;
    if (!rf.status_held)
        status_flush();
}

void status_hold(int on)
{
    rf.status_held = on;
}

static constexpr long BUSY_POLLS = 1000;

void screen_busy(void)
{
    if (++rf.polls == BUSY_POLLS)
        status_flush();
}

void status_flush(void)
{
    if (!rf.status_owed)
        return;
    rf.status_owed = FALSE;
    if (status_modelled())
        enc_rows(Rows - 1, Rows - 1, -1, -1);
}

void status_cursor(void)
{
    status_flush();
    if (rf.status_due)
        enc_cursor(Rows - 1, rf.status_col);
}

void screen_raw(void)
{
    status_cursor();
    rf.status_due = FALSE;
    status_unseen();
}

// The caller goes on from the bottom row's start (the end writes CR and LF).
void screen_leave(void)
{
    status_flush();
    int r, c;
    if (!t_where(&r, &c) || r != Rows - 1)
        enc_cursor(Rows - 1, 0);
}

// A text of the caller's own replaces what the row shows, or is to go on
// after it.
void status_goto(int clr)
{
    if (clr)
        rf.status_owed = FALSE;
    else
        status_flush();
    rf.wait_in_window = FALSE;
    rf.status_due = FALSE;
    if (!status_modelled()) {
        windgoto(Rows - 1, 0);
        if (clr)
            t_el();
        return;
    }
    enc_cursor(Rows - 1, 0);
    const char *shown = Realscreen + (Rows - 1) * Columns;
    int blank = TRUE;
    for (int c = 0; c < Columns && blank; c++)
        blank = shown[c] == ' ';
    if (clr && !blank)
        t_el();
    status_unseen();
}

void status_unseen(void)
{
    if (!status_modelled())
        return;
    memset(Nextscreen + (Rows - 1) * Columns, UNSEEN, (size_t)Columns);
    memset(Realscreen + (Rows - 1) * Columns, UNSEEN, (size_t)Columns);
}

int screen_owed(void)
{
    return rf.need_redraw;
}

int screen_lent(void)
{
    return rf.window_lent;
}

int screen_waits_in_text(void)
{
    return rf.wait_in_window;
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
    Rows = img_rows = rows;
    Columns = img_cols = cols;
    for (const LINE *&l : rowline)
        l = &noline;
    return 0;
}

// A terminal that has shown nothing since it was cleared is not cleared again.
void screenclear(void)
{
    if (!t_cleared())
        t_ed();
    rf.window_lent = FALSE;
    rf.line_owed = FALSE;
    rf.status_owed = FALSE;
    rf.status_due = FALSE;
    for (const LINE *&l : rowline)  // nothing laid out: a line refresh redraws all
        l = &noline;
    if (Nextscreen == nullptr || Realscreen == nullptr || Rows <= 0 || Columns <= 0)
        return;
    memset(Nextscreen, ' ', (size_t)Rows * (size_t)Columns);
    memset(Realscreen, ' ', (size_t)Rows * (size_t)Columns);
}

// ---------------------------------------------------------------- cursor

// Moves Topchar up by n lines, stopping at the first line of the buffer.
static void topup(long n)
{
    while (n-- > 0 && Topchar->linep != Filemem->linep && Topchar->linep->prev != nullptr)
        Topchar->linep = Topchar->linep->prev;
    Topchar->index = 0;
}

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

// Brings the cursor line into the window: a few lines away the screen is
// shifted (cheap on the wire), further away it is redrawn with the cursor
// line a third of the way from the edge it came in at.
static void follow_cursor(void)
{
    findbot();
    if (bufempty()) {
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
        long n = cntllines(Curschar, Topchar);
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
        long n = cntllines(Botchar, Curschar);
        // A top line too long for the window is its own Botchar: scrolling
        // by the count would carry the cursor past its line.
        long upto = cntllines(Topchar, Curschar) - 1;
        if (n > upto)
            n = upto;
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

// The window as the last full cursor update found it.
static const LINE *placed_top, *placed_line;
static int placed_topidx;

void cursupdate(void)
{
    if (Curschar == nullptr || Curschar->linep == nullptr || Topchar == nullptr
        || Topchar->linep == nullptr || Columns <= 0)
        return;
    // A character typed into the cursor line (the layout kept for typing
    // says only that happened since) changes no other line: while the line
    // keeps its rows, the window and the line's place in it are as the last
    // update found them, and a paste does not walk the window per key.
    int typed = layout_fits(memo, Curschar->linep) && memo.idx == Curschar->index
        && placed_line == Curschar->linep && placed_top == Topchar->linep
        && placed_topidx == Topchar->index && plines(Curschar) == Cline_size;
    if (typed) {
        Cursrow = Cline_row;
    } else {
        follow_cursor();
        Cursrow = 0;
        LPTR p = *Topchar;
        while (p.linep != nullptr && p.linep != Curschar->linep && p.linep != Fileend->linep) {
            Cursrow += plines(&p);
            p.linep = p.linep->next;
        }
        Cline_row = Cursrow;
        Cline_size = plines(Curschar);
        placed_top = Topchar->linep;
        placed_topidx = Topchar->index;
        placed_line = Curschar->linep;
    }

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

// Rows pushed down or pulled up: owed, like any refresh; the encoder finds
// the shift when it sends them.
void s_ins(int row, int nlines)
{
    if (nlines > 0 && row >= 0 && row < Rows - 1)
        rf.need_redraw = TRUE;
}

void s_del(int row, int nlines)
{
    if (nlines > 0 && row >= 0 && row < Rows - 1)
        rf.need_redraw = TRUE;
}

// ---------------------------------------------------------------- reset

void screen_reset(void)
{
    free(Nextscreen);
    free(Realscreen);
    Nextscreen = Realscreen = nullptr;
    img_rows = img_cols = 0;
    rf = {};
    Cursrow = Curscol = Cursvcol = Curswant = 0;
    set_want_col = FALSE;
    Cline_row = Cline_size = 0;
    placed_top = placed_line = nullptr;
    placed_topidx = 0;
    memo = Layout{};
    held = Layout{};
    for (const LINE *&l : rowline)
        l = nullptr;
    enc_reset();
}
