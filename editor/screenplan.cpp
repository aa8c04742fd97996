// The screen module's encoder and planner: how Realscreen's text window is
// brought to Nextscreen, and the cursor put where it belongs, for the
// fewest units of the output half's own prices (tc_*): bytes on the ANSI
// wire, service calls on the adapter.  Every plan is priced first and the
// cheapest is sent; pricing and sending walk the same code.
#include <cstdlib>
#include <cstring>

#include "dalmo.h"

// Each step either works out what it would cost or also sends it.
enum Act { PRICE, SEND };

// The terminal's cursor as the refresh follows it: row -1 when not known.
struct Spot {
    int r, c;
};

static const Spot NOWHERE = {-1, -1};

static Spot cursor_now(void)
{
    Spot s;
    return t_where(&s.r, &s.c) ? s : NOWHERE;
}

// ---------------------------------------------------------------- moves

// Ways to the next cell: an address; resending the cells in between, which
// the terminal already shows; a carriage return, or line feeds down from
// column 0, and resending the row's first cells.  Resending reads
// Realscreen, so it is used only in the text window.
enum { MV_STAY, MV_GOTO, MV_RIGHT, MV_CR, MV_DOWN };

struct Move {
    int how;
    long cost;
};

// What resending cells from..to-1 of row r costs.
static long resendcost(int r, int from, int to)
{
    long cost = 0;
    for (int k = from; k < to; k++)
        cost += tc_cell((unsigned char)Realscreen[r * Columns + k]);
    return cost;
}

static Move plan_move(Spot at, int r, int c)
{
    if (at.r == r && at.c == c)
        return {MV_STAY, 0};
    Move best = {MV_GOTO, tc_goto(r, c)};
    if (at.r < 0)
        return best;
    auto consider = [&](int how, long cost) {
        if (cost < best.cost)
            best = {how, cost};
    };
    int text = r <= Rows - 2;
    long cr = tc_cr(), lf = tc_lf();
    if (at.r == r && c > at.c && text)
        consider(MV_RIGHT, resendcost(r, at.c, c));
    if (cr != NOCOST && at.r == r && c < at.c && (text || c == 0))
        consider(MV_CR, cr + resendcost(r, 0, c));
    if (cr != NOCOST && lf != NOCOST && at.r < r && text)
        consider(MV_DOWN, (at.c == 0 ? 0 : cr) + (r - at.r) * lf + resendcost(r, 0, c));
    return best;
}

static void resend(int r, int from, int to)
{
    for (int k = from; k < to; k++)
        outchar((unsigned char)Realscreen[r * Columns + k]);
}

// Moves the tracked cursor to (r, c), sending the move when asked.
static long moveto(Spot *at, int r, int c, Act act)
{
    Move m = plan_move(*at, r, c);
    if (act == SEND) {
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

// ---------------------------------------------------------------- rows

// Brings one text row from `old` (what the terminal shows there) to row r
// of Nextscreen.  With `tail` the cells past the row's last character are
// not written but erased to the end of the row.  Sending, Realscreen takes
// the row.
static long rowwalk(int r, const char *old, Spot *at, int tail, Act act)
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
        cost += moveto(at, r, c, act) + tc_cell((unsigned char)want[c]);
        if (act == SEND) {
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
        cost += moveto(at, r, p, act) + tc_el();
        if (act == SEND) {
            t_el();
            memset(Realscreen + r * Columns + p, ' ', (size_t)(Columns - p));
        }
    }
    return cost;
}

// The row the cheaper way, blanks or an erase for a stale tail.
static long rowplan(int r, const char *old, Spot *at, Act act)
{
    if (memcmp(old, Nextscreen + r * Columns, (size_t)Columns) == 0)
        return 0;
    Spot a = *at, b = *at;
    long plain = rowwalk(r, old, &a, FALSE, PRICE);
    long erased = rowwalk(r, old, &b, TRUE, PRICE);
    int tail = erased < plain;
    if (act == SEND)
        return rowwalk(r, old, at, tail, SEND);
    *at = tail ? b : a;
    return tail ? erased : plain;
}

// Rows from..to of the text window brought from `shown` to Nextscreen.
static long walk(int from, int to, const char *shown, Spot *at, Act act)
{
    long cost = 0;
    for (int r = from; r <= to; r++)
        cost += rowplan(r, shown + r * Columns, at, act);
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
static long shiftcost(const Plan &p, int status_blank, Spot *at, Act act)
{
    int text = Rows - 1, low = text - p.n;  // the rows that fall off or come in at the bottom
    long cost = 0;
    auto rows = [&](int r, int del) {
        cost += moveto(at, r, 0, act) + tc_rows(p.n);
        if (act == SEND)
            (del ? t_dl : t_il)(r, p.n);
    };
    switch (p.kind) {
    case P_CLEAR:
        if (act == SEND)
            t_ed();
        *at = NOWHERE;
        return tc_ed();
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
        cost += tc_goto(text, 0) + tc_el();
        if (act == SEND) {
            windgoto(text, 0);      // a text row was pushed into the status row
            t_el();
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

static long price(const Plan &p, int status_blank, Spot start)
{
    const char *img = p.kind == P_DIFF ? Realscreen : shadow(p);
    if (img == nullptr)
        return -1;
    Spot at = start;
    long cost = shiftcost(p, status_blank, &at, PRICE);
    return cost + walk(0, Rows - 2, img, &at, PRICE);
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
    return rowplan(i, old, &at, PRICE);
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

static void best_shifts(Plan *best, int nbest, int status_blank)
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
                keep_best(best, score, nbest, p, s + shiftcost(p, status_blank, &at, PRICE));
            } else {
                long s = same[r] + blanks[r + n] - blanks[r] + moved[text] - moved[r + n];
                Plan p = {P_INS, r, n};
                keep_best(best, score, nbest, p, s + shiftcost(p, status_blank, &at, PRICE));
                if (status_blank) {     // else the erase would take a message away
                    at = NOWHERE;
                    p.kind = P_INS_ERASE;
                    keep_best(best, score, nbest, p, s + shiftcost(p, status_blank, &at, PRICE));
                }
            }
        }
    }
}

// ---------------------------------------------------------------- what the screen module asks

// The whole window, the cheapest of: the differences; a cleared screen
// (only when the status row is blank, since the clear takes it too); a
// shift of rows first.  Each costs no more than the differences alone.
void enc_window(int status_blank)
{
    Spot at = cursor_now();
    Plan plans[5];
    int n = 0;
    plans[n++] = {P_DIFF, 0, 0};
    if (status_blank)
        plans[n++] = {P_CLEAR, 0, 0};
    if (Rows - 1 <= MAXTEXT && Columns <= MAXCOLS && Rows > 3) {
        best_shifts(plans + n, 3, status_blank);
        for (int k = 0; k < 3; k++)
            if (plans[n].kind != P_DIFF)
                n++;
            else
                break;
    }
    Plan use = plans[0];
    long cost = price(use, status_blank, at);
    for (int k = 1; k < n; k++) {
        long c = price(plans[k], status_blank, at);
        if (c >= 0 && c < cost) {
            cost = c;
            use = plans[k];
        }
    }
    t_ci();
    shiftcost(use, status_blank, &at, SEND);
    if (use.kind != P_DIFF) {
        shifted(use, Realscreen, Realscreen);
        if (use.kind == P_CLEAR)
            memset(Realscreen, ' ', (size_t)Rows * (size_t)Columns);
    }
    walk(0, Rows - 2, Realscreen, &at, SEND);
    t_cv();
}

void enc_rows(int lo, int hi)
{
    Spot at = cursor_now();
    t_ci();
    walk(lo, hi, Realscreen, &at, SEND);
    t_cv();
}

void enc_cursor(int r, int c)
{
    Spot at = cursor_now();
    moveto(&at, r, c, SEND);
}

void enc_reset(void)
{
    free(scratch);
    scratch = nullptr;
    scratch_size = 0;
}
