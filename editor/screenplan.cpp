// The screen module's encoder and planner: how Realscreen is brought to
// Nextscreen, the status row included, and the cursor put where it
// belongs, for the fewest units of the output half's own prices (tc_*):
// bytes on the ANSI wire, service calls on the adapter.  Every plan is
// priced first and the cheapest is sent; pricing and sending walk the same
// code.  A cell of Realscreen holding UNSEEN is one whose content nobody
// knows; it is never resent and always written over.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "dalmo.h"

// Each step either works out what it would cost or also sends it.
enum Act { PRICE, SEND };

static constexpr long INF = LONG_MAX / 8;   // a plan that cannot give the picture

// The terminal's cursor as the refresh follows it: row -1 when not known;
// column Columns just after the row's last column was written, where only
// a character (on the next row) or an address may follow.
struct Spot {
    int r, c;
};

static const Spot NOWHERE = {-1, -1};

static constexpr int MAXCOLS_ALL = 256;     // wider than any screen

static Spot cursor_now(void)
{
    Spot s;
    return t_where(&s.r, &s.c) ? s : NOWHERE;
}

static long plus(long a, long b)
{
    return a >= INF || b >= INF ? INF : a + b;
}

static long usable(long cost)
{
    return cost == NOCOST ? INF : cost;
}

// ---------------------------------------------------------------- moves

// A move to a cell: an address, or a carriage return first (or not), then
// the rows up or down (the relative moves, or line feeds from column 0),
// then the columns on the target row: resending the cells the terminal
// shows there, or a relative move.  Resending sends Nextscreen: the cells
// before the one a refresh goes to on its row are those it wants, written
// or left alone.
enum { V_NONE, V_UP, V_DOWN, V_LF };
enum { H_NONE, H_RESEND, H_RIGHT, H_LEFT };

struct Move {
    int go;                         // an address
    int cr, vert, horiz, from;      // else: CR, the rows, the columns from `from`
    long cost;
};

static long resendcost(int r, int from, int to)
{
    long cost = 0;
    for (int k = from; k < to; k++) {
        unsigned char ch = (unsigned char)Nextscreen[r * Columns + k];
        if (ch == UNSEEN)
            return INF;
        cost += tc_cell(ch);
    }
    return cost;
}

// The columns from `from` to c on row r.
static long hmove(int r, int from, int c, int *how)
{
    *how = H_NONE;
    if (from == c)
        return 0;
    long best = INF;
    auto consider = [&](int h, long cost) {
        if (cost < best)
            best = cost, *how = h;
    };
    if (c > from) {
        consider(H_RESEND, resendcost(r, from, c));
        consider(H_RIGHT, usable(tc_right(c - from)));
    } else {
        consider(H_LEFT, usable(tc_left(from - c)));
    }
    return best;
}

// With `text`, a character is written at (r, c) next: after the last
// column it is that character that takes the cursor to the next row.
static Move plan_move(Spot at, int r, int c, int text = FALSE)
{
    if (at.r == r && at.c == c)
        return {FALSE, FALSE, V_NONE, H_NONE, 0, 0};
    Move best = {TRUE, FALSE, V_NONE, H_NONE, c, tc_goto(r, c)};
    if (c > 0) {                    // or to the row's start, and along it
        int how;
        long cost = plus(tc_goto(r, 0), hmove(r, 0, c, &how));
        if (cost < best.cost)
            best = {TRUE, FALSE, V_NONE, how, 0, cost};
    }
    if (at.r < 0)
        return best;
    if (at.c >= Columns) {
        if (r == at.r + 1 && (c > 0 || text)) {
            long cost = plus(usable(tc_wrap()), resendcost(r, 0, c));
            if (cost < best.cost)
                best = {FALSE, FALSE, V_NONE, c > 0 ? H_RESEND : H_NONE, 0, cost};
        }
        return best;
    }
    long cr = usable(tc_cr()), lf = usable(tc_lf());
    for (int withcr = 0; withcr < 2; withcr++) {
        long pre = withcr ? cr : 0;
        int from = withcr ? 0 : at.c;
        if (pre >= INF)
            continue;
        int verts[2] = {V_NONE, V_NONE};
        long vcost[2] = {0, INF};
        if (r < at.r) {
            verts[0] = V_UP;
            vcost[0] = usable(tc_up(at.r - r));
        } else if (r > at.r) {
            verts[0] = V_DOWN;
            vcost[0] = usable(tc_down(r - at.r));
            if (from == 0 && lf < INF) {
                verts[1] = V_LF;
                vcost[1] = lf * (r - at.r);
            }
        }
        for (int v = 0; v < 2; v++) {
            if (vcost[v] >= INF)
                continue;
            int how;
            long h = hmove(r, from, c, &how);
            long cost = plus(plus(pre, vcost[v]), h);
            if (cost < best.cost)
                best = {FALSE, withcr, verts[v], how, from, cost};
        }
    }
    return best;
}

// Moves the tracked cursor to (r, c), sending the move when asked.
static long moveto(Spot *at, int r, int c, Act act, int text = FALSE)
{
    Move m = plan_move(*at, r, c, text);
    if (act == SEND && m.cost > 0) {
        if (m.go) {
            windgoto(r, m.from);
            at->r = r;
            at->c = m.from;
        } else {
            if (m.cr)
                outchar('\r');
            int rows = r > at->r ? r - at->r : at->r - r;
            if (m.vert == V_UP)
                t_up(rows);
            else if (m.vert == V_DOWN)
                t_down(rows);
            else if (m.vert == V_LF)
                for (int i = 0; i < rows; i++)
                    outchar('\n');
        }
        if (m.from != c) {
            if (m.horiz == H_RESEND)
                for (int k = m.from; k < c; k++)
                    outchar((unsigned char)Nextscreen[r * Columns + k]);
            else if (m.horiz == H_RIGHT)
                t_right(c - m.from);
            else if (m.horiz == H_LEFT)
                t_left(m.from - c);
        }
    }
    at->r = r;
    at->c = c;
    return m.cost;
}

// ---------------------------------------------------------------- rows

// Three ways to bring a row to Nextscreen: every cell that differs written
// (W_PLAIN); the cells past the row's last character erased to the end of
// the row instead (W_TAIL); the row erased from where it first differs and
// its characters from there written (W_FIRST).
enum { W_PLAIN, W_TAIL, W_FIRST };

// Brings row r from `old` (what the terminal shows there) to Nextscreen the
// given way.  Sending, Realscreen takes the row.  The last cell of the
// bottom row is never written (the terminal would scroll): a change there
// is erased.
static long rowwalk(int r, const char *old, Spot *at, int how, Act act)
{
    const char *want = Nextscreen + r * Columns;
    char erased[MAXCOLS_ALL];
    long cost = 0;
    if (how == W_FIRST) {
        int f = 0;
        while (f < Columns && want[f] == old[f])
            f++;
        int q = f;                  // erasing anywhere from q to f loses nothing
        while (q > 0 && want[q - 1] == ' ')
            q--;
        int p = plan_move(*at, r, q).cost < plan_move(*at, r, f).cost ? q : f;
        cost = moveto(at, r, p, act) + tc_el();
        if (act == SEND) {
            t_el();
            memset(Realscreen + r * Columns + p, ' ', (size_t)(Columns - p));
        }
        memcpy(erased, old, (size_t)Columns);
        memset(erased + p, ' ', (size_t)(Columns - p));
        old = erased;
        how = W_PLAIN;
    }
    int bottom = r == Rows - 1;
    int last = Columns - 1;
    while (last >= 0 && want[last] == ' ')
        last--;
    int stale = -1;                 // the first cell past `last` to blank
    for (int c = last + 1; c < Columns && stale < 0; c++)
        if (old[c] != ' ')
            stale = c;
    int tail = how == W_TAIL && stale >= 0;
    if (bottom && want[Columns - 1] != old[Columns - 1] && (want[Columns - 1] != ' ' || !tail))
        cost = INF;
    int end = tail ? last + 1 : Columns;
    if (bottom && end == Columns)
        end = Columns - 1;
    for (int c = 0; c < end; c++) {
        if (want[c] == old[c])
            continue;
        // What to show there is not known either: left as it is.
        if ((unsigned char)want[c] == UNSEEN) {
            cost = INF;
            continue;
        }
        if (act == PRICE && cost >= INF)
            return INF;
        cost = plus(cost, moveto(at, r, c, act, TRUE) + tc_cell((unsigned char)want[c]));
        if (act == SEND) {
            Realscreen[r * Columns + c] = want[c];
            outchar((unsigned char)want[c]);
        }
        if (++at->c >= Columns && (r + 1 >= Rows || tc_wrap() == NOCOST))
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
        cost = plus(cost, moveto(at, r, p, act) + tc_el());
        if (act == SEND) {
            t_el();
            memset(Realscreen + r * Columns + p, ' ', (size_t)(Columns - p));
        }
    }
    return cost;
}

// The row the cheapest way; with a cursor to go to afterwards, the way
// that leaves it cheapest to reach.  Of equal ways the one that writes the
// row in order (plain, then erase first) is taken.
static long rowplan(int r, const char *old, Spot *at, Spot then, Act act)
{
    if (memcmp(old, Nextscreen + r * Columns, (size_t)Columns) == 0)
        return 0;
    static const int order[3] = {W_PLAIN, W_FIRST, W_TAIL};
    Spot ends[3];
    long costs[3];
    int use = 0;
    long best = INF + 1;
    for (int k = 0; k < 3; k++) {
        ends[k] = *at;
        costs[k] = rowwalk(r, old, &ends[k], order[k], PRICE);
        long total = costs[k];
        if (then.r >= 0)
            total = plus(total, plan_move(ends[k], then.r, then.c).cost);
        if (total < best)
            best = total, use = k;
    }
    if (act == SEND)
        return rowwalk(r, old, at, order[use], SEND);
    *at = ends[use];
    return costs[use];
}

// Rows from..to brought from `shown` to Nextscreen, then the cursor to
// `then` (unless NOWHERE).
static long walk(int from, int to, const char *shown, Spot *at, Spot then, Act act)
{
    int lastdiff = -1;
    for (int r = from; r <= to; r++)
        if (memcmp(shown + r * Columns, Nextscreen + r * Columns, (size_t)Columns) != 0)
            lastdiff = r;
    long cost = 0;
    for (int r = from; r <= lastdiff && cost < INF; r++)
        cost = plus(cost, rowplan(r, shown + r * Columns, at, r == lastdiff ? then : NOWHERE, act));
    if (then.r >= 0 && cost < INF)
        cost = plus(cost, moveto(at, then.r, then.c, act));
    return cost;
}

// ---------------------------------------------------------------- row shifts

// A refresh may first shift rows.  On a terminal (and the PC's adapter) the
// row operations take every row below along, the status row too, so a
// message there is either kept by a second operation that moves it back
// or written again afterwards, whichever is cheaper.  On the TI the status
// row stays.
enum { P_DIFF, P_CLEAR, P_DEL, P_DEL_KEEP, P_INS, P_INS_KEEP };

struct Plan {
    int kind, r, n;
};

static void rows_del(char *img, int r, int n, int bottom, int fill)
{
    size_t row = (size_t)Columns;
    memmove(img + r * row, img + (r + n) * row, (size_t)(bottom + 1 - r - n) * row);
    memset(img + (bottom + 1 - n) * row, fill, (size_t)n * row);
}

static void rows_ins(char *img, int r, int n, int bottom)
{
    size_t row = (size_t)Columns;
    memmove(img + (r + n) * row, img + r * row, (size_t)(bottom + 1 - r - n) * row);
    memset(img + r * row, ' ', (size_t)n * row);
}

// The screen of `img` after the plan's shift.
static void shifted(const Plan &p, const char *from, char *img)
{
    size_t all = (size_t)Rows * (size_t)Columns;
    if (img != from)
        memcpy(img, from, all);
    int reach = t_row_reach();
    int bottom = reach == ROWS_TEXT ? Rows - 2 : Rows - 1;
    int fill = ' ';
    int low = Rows - 1 - p.n;
    switch (p.kind) {
    case P_CLEAR:
        memset(img, ' ', all);
        break;
    case P_DEL:
        rows_del(img, p.r, p.n, bottom, fill);
        break;
    case P_DEL_KEEP:
        rows_del(img, p.r, p.n, bottom, fill);
        rows_ins(img, low, p.n, bottom);
        break;
    case P_INS:
        rows_ins(img, p.r, p.n, bottom);
        break;
    case P_INS_KEEP:
        rows_del(img, low, p.n, bottom, fill);
        rows_ins(img, p.r, p.n, bottom);
        break;
    }
}

// The shift itself on the terminal; the cursor ends at column 0 of a row.
static long shiftcost(const Plan &p, Spot *at, Act act)
{
    int low = Rows - 1 - p.n;       // the rows that fall off or come in at the bottom
    long cost = 0;
    auto rows = [&](int r, int del) {
        cost = plus(cost, moveto(at, r, 0, act) + tc_rows(p.n));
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
        break;
    case P_DEL_KEEP:
        rows(p.r, TRUE);
        rows(low, FALSE);           // the status text came up to row `low`
        break;
    case P_INS:
        rows(p.r, FALSE);
        break;
    case P_INS_KEEP:
        rows(low, TRUE);            // the status row comes up and goes back down
        rows(p.r, FALSE);
        break;
    }
    return cost;
}

static char *scratch;               // a shifted screen, for pricing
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

static int blankrows(const char *img, int from, int to)
{
    for (const char *c = img + from * Columns; c < img + (to + 1) * Columns; c++)
        if (*c != ' ')
            return FALSE;
    return TRUE;
}

// Whether the plan can give the picture.  A status row whose content is
// not known (a message with the host's codes) can only be kept where it
// is, never written again.  A terminal taller than our screen keeps below
// it what an insertion pushes there, and a deletion brings it back: only
// blank rows are pushed there, so that blanks are what comes back.
static int feasible(const Plan &p)
{
    int reach = t_row_reach();
    if (p.kind == P_DIFF || p.kind == P_DEL_KEEP || p.kind == P_INS_KEEP || reach == ROWS_TEXT)
        return TRUE;
    const char *want = Nextscreen + (Rows - 1) * Columns;
    for (int c = 0; c < Columns; c++)
        if ((unsigned char)want[c] == UNSEEN)
            return FALSE;
    if (p.kind == P_INS && reach == ROWS_TERMINAL)
        return blankrows(Realscreen, Rows - p.n, Rows - 1);
    return TRUE;
}

static long price(const Plan &p, Spot start, Spot then)
{
    if (!feasible(p))
        return INF;
    const char *img = p.kind == P_DIFF ? Realscreen : shadow(p);
    if (img == nullptr)
        return INF;
    Spot at = start;
    long cost = shiftcost(p, &at, PRICE);
    return plus(cost, walk(0, Rows - 1, img, &at, then, PRICE));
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
    return rowplan(i, old, &at, NOWHERE, PRICE);
}

static void keep_best(Plan *best, long *score, int nbest, const Plan &p, long s)
{
    if (s >= INF)
        return;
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
    int text = Rows - 1, srow = Rows - 1;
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
    int takes = t_row_reach() != ROWS_TEXT;
    long status_again = 0;          // the status row written again over what a deletion brings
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
            status_again = rowguess(srow, blank);
            priced = TRUE;
        }
        int n = d > 0 ? d : -d;     // old row i + d comes to row i
        moved[0] = 0;
        for (int i = 0; i < text; i++) {
            int from = i + d;
            moved[i + 1] = moved[i] + (from >= 0 && from < text ? rowguess(i, Realscreen + from * row) : 0);
        }
        for (int r = 0; r + n < text; r++) {
            auto offer = [&](int kind, long s) {
                Spot at = NOWHERE;
                Plan p = {kind, r, n};
                keep_best(best, score, nbest, p, plus(s, shiftcost(p, &at, PRICE)));
            };
            if (d > 0) {
                long s = same[r] + moved[text - n] - moved[r] + blanks[text] - blanks[text - n];
                if (!takes) {
                    offer(P_DEL, s);
                    continue;
                }
                offer(P_DEL_KEEP, s);
                offer(P_DEL, plus(s, status_again));
            } else {
                long s = same[r] + blanks[r + n] - blanks[r] + moved[text] - moved[r + n];
                offer(takes ? P_INS_KEEP : P_INS, s);
                if (takes)
                    offer(P_INS, plus(s, rowguess(srow, Realscreen + (text - n) * row)));
            }
        }
    }
}

// ---------------------------------------------------------------- what the screen module asks

// The whole screen, the cheapest of: the differences; a cleared screen; a
// shift of rows first.  Each is priced with the cursor's way to `then`.
void enc_window(int then_r, int then_c)
{
    tc_measure();
    Spot at = cursor_now(), then = {then_r, then_c};
    Plan plans[6];
    int n = 0;
    plans[n++] = {P_DIFF, 0, 0};
    plans[n++] = {P_CLEAR, 0, 0};
    if (Rows - 1 <= MAXTEXT && Columns <= MAXCOLS && Rows > 3) {
        best_shifts(plans + n, 4);
        for (int k = 0; k < 4; k++)
            if (plans[n].kind != P_DIFF)
                n++;
            else
                break;
    }
    Plan use = plans[0];
    long cost = price(use, at, then);
    for (int k = 1; k < n; k++) {
        long c = price(plans[k], at, then);
        if (c < cost) {
            cost = c;
            use = plans[k];
        }
    }
    t_ci();
    shiftcost(use, &at, SEND);
    if (use.kind != P_DIFF)
        shifted(use, Realscreen, Realscreen);
    walk(0, Rows - 1, Realscreen, &at, then, SEND);
    t_cv();
}

void enc_rows(int lo, int hi, int then_r, int then_c)
{
    tc_measure();
    Spot at = cursor_now();
    t_ci();
    walk(lo, hi, Realscreen, &at, {then_r, then_c}, SEND);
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
