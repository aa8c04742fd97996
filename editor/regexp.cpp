// Regular expressions: a pattern is compiled in two passes (size, then emit)
// into a byte program of nodes (regprog.h), and matched against one line
// with the result the former backtracker gave, in time linear in the line.
//
// Matching has three engines over the one program:
// - The Pike VM follows every way through the program at once, one text
//   position at a time, its threads kept in the order backtracking would try
//   them; the first to finish gives the match and its groups.  Its cost is
//   the program's size for each character.
// - A forward automaton, built lazily from the same program, says in one
//   table look-up per character whether a line holds a match and where the
//   match the VM would take ends.  A backward one, run from that end, finds
//   where it starts.  Their states live in a cache of fixed size.
// - Plain strings are looked for as such.
// regscan runs the automata first; the VM then runs only over the stretch
// that matched, and only when the caller needs the groups.  A line on
// which the cache would be emptied too often goes to the VM whole.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dalmo.h"
#include "regprog.h"

int reg_ic;                     // fold letters for one compile-and-match cycle
const char *reg_errmsg;         // text of the latest regerror

// Flags passed up while parsing.
constexpr int F_NONEMPTY = 1;   // never matches the empty string
constexpr int F_ONECHAR = 2;    // always exactly one character
constexpr int F_REPSTART = 4;   // starts with a * or ? repetition

static const char META[] = "^$.[()|?+*\\";

static inline int ismult(int c) { return c == '*' || c == '+' || c == '?'; }
static inline int fold(int c) { return re_fold(c); }

void regerror(const char *s)
{
    reg_errmsg = s;
    emsg(s);
}

// A bound the matcher's own accounting says cannot be passed: checked
// builds stop there, others go on without the step.
static void vm_fault(const char *what)
{
#if defined(DALMO_FUZZ) || defined(DALMO_CHECKED)
    fprintf(stderr, "matcher: %s\n", what);
    abort();
#else
    (void)what;
#endif
}

int cstrncmp(const char *s1, const char *s2, int n)
{
    if (!reg_ic)
        return strncmp(s1, s2, n);
    for (; n > 0; n--, s1++, s2++) {
        int a = fold(*s1), b = fold(*s2);
        if (a != b)
            return a - b;
        if (a == 0)
            break;
    }
    return 0;
}

const char *cstrchr(const char *s, int c)
{
    c &= 0xFF;
    if (c == 0)
        return nullptr;
    int up = fold(c);
    if (!reg_ic || up < 'A' || up > 'Z')
        return strchr(s, c);
    int low = up - 'A' + 'a';
    for (; *s; s++) {
        int x = *s & 0xFF;
        if (x == up || x == low)
            return s;
    }
    return nullptr;
}

// ---------------------------------------------------------------- compile

static const char *regparse;        // parse position in the pattern
static int regnpar;                 // number of the next group
static unsigned char regdummy;      // its address marks the sizing pass
static unsigned char *regcode;      // emit position
static unsigned char *regcodeend;   // end of the program block (emit pass)
static long regsize;                // bytes counted by the sizing pass
static int regoverrun;              // the emit pass met more than was sized

static unsigned char *reg(int paren, int *flagp);
static int vm_reserve(size_t len);
static void dfa_forget(void);

static unsigned char *regfail(const char *m)
{
    regerror(m);
    return nullptr;
}

static int room(int n)
{
    if (regcode + n > regcodeend) {
        regoverrun = TRUE;
        return FALSE;
    }
    return TRUE;
}

static unsigned char *regnode(int op)
{
    unsigned char *ret = regcode;
    if (ret == &regdummy) {
        regsize += 3;
        return ret;
    }
    if (!room(3))
        return ret;
    *regcode++ = (unsigned char)op;
    *regcode++ = 0;
    *regcode++ = 0;
    return ret;
}

static void regc(int b)
{
    if (regcode == &regdummy) {
        regsize++;
        return;
    }
    if (room(1))
        *regcode++ = (unsigned char)b;
}

// Moves everything from opnd up by one node and puts a node of op there.
static void reginsert(int op, unsigned char *opnd)
{
    if (regcode == &regdummy) {
        regsize += 3;
        return;
    }
    if (!room(3))
        return;
    memmove(opnd + 3, opnd, (size_t)(regcode - opnd));
    regcode += 3;
    opnd[0] = (unsigned char)op;
    opnd[1] = 0;
    opnd[2] = 0;
}

static const unsigned char *regnext_c(const unsigned char *p)
{
    return p == &regdummy ? nullptr : re_next(p);
}

static unsigned char *regnext(unsigned char *p)
{
    return const_cast<unsigned char *>(regnext_c(p));
}

// Points the last node of the chain starting at p at val.
static void regtail(unsigned char *p, const unsigned char *val)
{
    if (p == &regdummy || regoverrun)
        return;
    unsigned char *scan = p;
    for (;;) {
        unsigned char *t = regnext(scan);
        if (!t)
            break;
        scan = t;
    }
    long off = op_of(scan) == RE_LOOP ? scan - val : val - scan;
    scan[1] = (unsigned char)((off >> 8) & 0xFF);
    scan[2] = (unsigned char)(off & 0xFF);
}

static void regoptail(unsigned char *p, const unsigned char *val)
{
    if (p == &regdummy || regoverrun || op_of(p) != RE_ALT)
        return;
    regtail(p + 3, val);
}

static unsigned char *regatom(int *flagp)
{
    unsigned char *ret;
    *flagp = 0;
    int c = *regparse++ & 0xFF;
    switch (c) {
    case '^':
        ret = regnode(RE_LINESTART);
        break;
    case '$':
        ret = regnode(RE_LINEEND);
        break;
    case '.':
        ret = regnode(RE_ANYCHAR);
        *flagp = F_NONEMPTY | F_ONECHAR;
        break;
    case '[': {
        if (*regparse == '^') {
            ret = regnode(RE_NOTINSET);
            regparse++;
        } else {
            ret = regnode(RE_INSET);
        }
        if (*regparse == ']' || *regparse == '-')
            regc(*regparse++);
        while (*regparse != '\0' && *regparse != ']') {
            if (*regparse == '-') {
                regparse++;
                if (*regparse == ']' || *regparse == '\0') {
                    regc('-');
                } else {
                    int from = regparse[-2] & 0xFF;
                    int to = *regparse & 0xFF;
                    if (to < from)
                        return regfail("invalid [] range");
                    for (int x = from + 1; x <= to; x++)
                        regc(x);
                    regparse++;
                }
            } else {
                regc(*regparse++);
            }
        }
        regc('\0');
        if (*regparse != ']')
            return regfail("unmatched []");
        regparse++;
        *flagp = F_NONEMPTY | F_ONECHAR;
        break;
    }
    case '(': {
        int flags;
        ret = reg(TRUE, &flags);
        if (!ret)
            return nullptr;
        *flagp |= flags & (F_NONEMPTY | F_REPSTART);
        break;
    }
    case '\0':
    case '|':
    case ')':
        return regfail("internal urp");
    case '?':
    case '+':
    case '*':
        return regfail("?+* follows nothing");
    case '\\':
        if (*regparse == '\0')
            return regfail("trailing \\");
        ret = regnode(RE_LITERAL);
        regc(*regparse++);
        regc('\0');
        *flagp = F_NONEMPTY | F_ONECHAR;
        break;
    default: {
        regparse--;
        size_t len = strcspn(regparse, META);
        if (len == 0)
            return regfail("internal disaster");
        // A repetition after a run applies to its last character alone.
        if (len > 1 && ismult(regparse[len]))
            len--;
        *flagp = F_NONEMPTY;
        if (len == 1)
            *flagp |= F_ONECHAR;
        ret = regnode(RE_LITERAL);
        while (len-- > 0)
            regc(*regparse++);
        regc('\0');
        break;
    }
    }
    return ret;
}

static unsigned char *regpiece(int *flagp)
{
    int flags;
    unsigned char *ret = regatom(&flags);
    if (!ret)
        return nullptr;
    int op = *regparse;
    if (!ismult(op)) {
        *flagp = flags;
        return ret;
    }
    if (!(flags & F_NONEMPTY) && op != '?')
        return regfail("*+ operand could be empty");
    *flagp = op != '+' ? F_REPSTART : F_NONEMPTY;

    if (op == '*' && (flags & F_ONECHAR)) {
        reginsert(RE_STAR, ret);
    } else if (op == '*') {
        // (atom LOOP-back | EMPTY)
        reginsert(RE_ALT, ret);
        regoptail(ret, regnode(RE_LOOP));
        regoptail(ret, ret);
        regtail(ret, regnode(RE_ALT));
        regtail(ret, regnode(RE_EMPTY));
    } else if (op == '+' && (flags & F_ONECHAR)) {
        reginsert(RE_PLUS, ret);
    } else if (op == '+') {
        // atom (LOOP-back | EMPTY)
        unsigned char *next = regnode(RE_ALT);
        regtail(ret, next);
        regtail(regnode(RE_LOOP), ret);
        regtail(next, regnode(RE_ALT));
        regtail(ret, regnode(RE_EMPTY));
    } else {
        // (atom | EMPTY)
        reginsert(RE_ALT, ret);
        regtail(ret, regnode(RE_ALT));
        unsigned char *next = regnode(RE_EMPTY);
        regtail(ret, next);
        regoptail(ret, next);
    }
    regparse++;
    if (ismult(*regparse))
        return regfail("nested *?+");
    return ret;
}

static unsigned char *regbranch(int *flagp)
{
    *flagp = 0;
    unsigned char *ret = regnode(RE_ALT);
    unsigned char *chain = nullptr;
    while (*regparse != '\0' && *regparse != '|' && *regparse != ')') {
        int flags;
        unsigned char *latest = regpiece(&flags);
        if (!latest)
            return nullptr;
        *flagp |= flags & F_NONEMPTY;
        if (!chain)
            *flagp |= flags & F_REPSTART;
        else
            regtail(chain, latest);
        chain = latest;
    }
    if (!chain)
        regnode(RE_EMPTY);
    return ret;
}

static unsigned char *reg(int paren, int *flagp)
{
    unsigned char *ret = nullptr;
    int parno = 0;
    int flags;

    *flagp = F_NONEMPTY;
    if (paren) {
        if (regnpar >= NSUBEXP)
            return regfail("too many ()");
        parno = regnpar++;
        ret = regnode(RE_OPEN + parno);
    }

    unsigned char *br = regbranch(&flags);
    if (!br)
        return nullptr;
    if (ret)
        regtail(ret, br);
    else
        ret = br;
    if (!(flags & F_NONEMPTY))
        *flagp &= ~F_NONEMPTY;
    *flagp |= flags & F_REPSTART;
    while (*regparse == '|') {
        regparse++;
        br = regbranch(&flags);
        if (!br)
            return nullptr;
        regtail(ret, br);
        if (!(flags & F_NONEMPTY))
            *flagp &= ~F_NONEMPTY;
        *flagp |= flags & F_REPSTART;
    }

    unsigned char *ender = regnode(paren ? RE_CLOSE + parno : RE_END);
    regtail(ret, ender);
    for (br = ret; br; br = regnext(br))
        regoptail(br, ender);

    if (paren) {
        if (*regparse != ')')
            return regfail("unmatched ()");
        regparse++;
    } else if (*regparse != '\0') {
        return regfail(*regparse == ')' ? "unmatched ()" : "junk on end");
    }
    return ret;
}

regexp *regcomp(const char *exp)
{
    int flags;

    if (!exp) {
        regerror("NULL argument");
        return nullptr;
    }

    dfa_forget();

    // Sizing pass.
    regparse = exp;
    regnpar = 1;
    regsize = 0;
    regoverrun = FALSE;
    regcode = &regdummy;
    regcodeend = nullptr;
    regc(RE_MAGIC);
    if (!reg(FALSE, &flags))
        return nullptr;
    if (regsize >= RE_MAXSIZE) {
        regerror("regexp too big");
        return nullptr;
    }

    // One block: the record, then the program right behind it.
    regexp *r = (regexp *)malloc(sizeof(regexp) + (size_t)regsize);
    if (!r) {
        regerror("out of space");
        return nullptr;
    }
    memset(r, 0, sizeof(regexp));
    r->program = (unsigned char *)(r + 1);

    // The matcher's room, so that matching never runs short of memory.
    if (!vm_reserve((size_t)regsize)) {
        free(r);
        regerror("out of space");
        return nullptr;
    }

    // Emit pass.
    regparse = exp;
    regnpar = 1;
    regcode = r->program;
    regcodeend = r->program + regsize;
    regc(RE_MAGIC);
    if (!reg(FALSE, &flags) || regoverrun) {
        if (regoverrun)
            regerror("internal disaster");
        free(r);
        return nullptr;
    }

    // Hints that let regexec skip hopeless positions and lines.
    r->regstart = 0;
    r->reganch = 0;
    r->regmust = nullptr;
    r->regmlen = 0;
    const unsigned char *scan = r->program + 1;
    if (op_of(regnext_c(scan)) == RE_END) {
        scan = operand(scan);
        if (op_of(scan) == RE_LITERAL)
            r->regstart = opstr(scan)[0];
        else if (op_of(scan) == RE_LINESTART)
            r->reganch = 1;
        if (flags & F_REPSTART) {
            const char *longest = nullptr;
            size_t len = 0;
            for (; scan; scan = regnext_c(scan)) {
                if (op_of(scan) == RE_LITERAL && strlen(opstr(scan)) >= len) {
                    longest = opstr(scan);
                    len = strlen(longest);
                }
            }
            r->regmust = longest;
            r->regmlen = (int)len;
        }
    }
    return r;
}

// ---------------------------------------------------------------- the Pike VM
//
// The program runs as an automaton over the text: every way it can go is
// followed at once, one text position at a time.  A thread is a node that
// waits for the next character (for RE_LITERAL, a character of its string),
// with the group boundaries it has passed.  The threads of a position are
// kept in the order in which backtracking would try them, and a place
// reached twice at one position keeps only its first thread: the
// continuations from a place depend on the place and the position alone,
// so whatever the later thread could find, the earlier one finds first.
// The first thread to reach RE_END, once every thread before it has died
// or ended too, gives the match the backtracker would have found, with the
// same groups; the cost is at most the program size per text position,
// and the memory is a few words per program byte.
//
// A place is a byte offset in the program: a node's own offset, the
// operand of an RE_PLUS for the repetition still owing its first
// character, and offset + 3 + k for the k-th character (k >= 1) of a
// literal string.

struct vm_thread {
    const unsigned char *node;
    int at;                         // RE_LITERAL: index of the next character
};

struct vm_list {
    int n;
    vm_thread *t;
    const char **cap;               // NCAP entries per thread
};

// Group boundaries of a thread: entry 2n is where group n started, 2n + 1
// where it ended, the last time the thread passed them; entry 0 is where
// the attempt started.
constexpr int NCAP = 2 * NSUBEXP;

// How vm_follow starts (FR_NODE, FR_AFTER), and what a frame it leaves
// holds: the next alternative of a choice, or a group entry to put back.
enum { FR_NODE, FR_AFTER, FR_ALTS, FR_RESTORE };

struct vm_frame {
    int kind;
    const unsigned char *node;      // FR_ALTS: the alternative's RE_ALT
    int slot;                       // FR_RESTORE: the entry and its value
    const char *old;
};

static size_t vm_room;              // program bytes the buffers below hold
static unsigned *vm_mark;           // per place: the generation that reached it
static unsigned vm_gen;
static vm_thread *vm_t[2];
static const char **vm_cap[2];
static vm_frame *vm_stack;
static size_t vm_depth;             // frames vm_stack holds

static const char *regbol;          // start of the text when at_bol was set
static int vm_ncap;                 // capture entries kept per thread

// What the automata keep per program byte (see below).
static unsigned char *dfa_kind;
static unsigned short *dfa_base;
static unsigned *dfa_mark2;
static unsigned dfa_gen2;
static unsigned short *dfa_ids;
static unsigned short *dfa_queue;
static unsigned *dfa_efirst;
static unsigned *dfa_edge;

// Room for a program of len bytes; FALSE when there is no memory for it.
static int vm_reserve(size_t len)
{
    if (len <= vm_room)
        return TRUE;
    // Every place is one byte of the program, so a list never holds more
    // threads than the program has bytes.  A node takes three bytes or
    // more, and following the program leaves at most one frame for each
    // node it marks and one for each further alternative of a choice (the
    // first characters, two per node marked).  Each byte is at most one
    // id of the automata, with at most two edges.
    size_t frames = 2 * len + 8;
    struct {
        void **at;
        size_t size;
    } want[] = {
        {(void **)&vm_mark, len * sizeof *vm_mark},
        {(void **)&vm_t[0], len * sizeof *vm_t[0]},
        {(void **)&vm_t[1], len * sizeof *vm_t[1]},
        {(void **)&vm_cap[0], len * NCAP * sizeof *vm_cap[0]},
        {(void **)&vm_cap[1], len * NCAP * sizeof *vm_cap[1]},
        {(void **)&vm_stack, frames * sizeof *vm_stack},
        {(void **)&dfa_kind, len * sizeof *dfa_kind},
        {(void **)&dfa_base, len * sizeof *dfa_base},
        {(void **)&dfa_mark2, len * sizeof *dfa_mark2},
        {(void **)&dfa_ids, len * sizeof *dfa_ids},
        {(void **)&dfa_queue, len * sizeof *dfa_queue},
        {(void **)&dfa_efirst, (len + 1) * sizeof *dfa_efirst},
        {(void **)&dfa_edge, (2 * len + 2) * sizeof *dfa_edge},
    };
    constexpr int N = sizeof want / sizeof want[0];
    void *got[N];
    int ok = TRUE;
    for (int i = 0; i < N; i++) {
        got[i] = calloc(1, want[i].size);
        ok = ok && got[i] != nullptr;
    }
    if (!ok) {
        for (int i = 0; i < N; i++)
            free(got[i]);
        return FALSE;
    }
    for (int i = 0; i < N; i++) {
        free(*want[i].at);
        *want[i].at = got[i];
    }
    vm_gen = 0;
    dfa_gen2 = 0;
    vm_depth = frames;
    vm_room = len;
    dfa_forget();                   // the automata's tables went with the old room
    return TRUE;
}

// A fresh generation: no place is reached yet at the new position.
static void vm_newgen(void)
{
    if (++vm_gen == 0) {
        memset(vm_mark, 0, vm_room * sizeof *vm_mark);
        vm_gen = 1;
    }
}

// Marks the place; FALSE when it was reached already at this position.
static inline int vm_first(const unsigned char *prog, const unsigned char *place)
{
    unsigned *m = &vm_mark[place - prog];
    if (*m == vm_gen)
        return FALSE;
    *m = vm_gen;
    return TRUE;
}

static inline void vm_add(vm_list *l, const unsigned char *node, int at, const char **cap)
{
    l->t[l->n].node = node;
    l->t[l->n].at = at;
    memcpy(l->cap + (size_t)l->n * NCAP, cap, (size_t)vm_ncap * sizeof *cap);
    l->n++;
}

static const unsigned char vm_stop = 0;    // its address: this way ends here

// Follows the program from node p (FR_AFTER: from the point after one more
// repetition of the RE_STAR or RE_PLUS p) at text position sp without
// taking a character, and adds the threads it reaches to l in the order in
// which backtracking would reach them.  cap holds the groups passed so far;
// it is changed on the way and the same again on return.  A straight run of
// nodes is walked in place; only choices and group boundaries leave a frame.
static void vm_follow(vm_list *l, const unsigned char *prog, int kind, const unsigned char *p,
                      const char *sp, const char **cap)
{
    const unsigned char *const stop = &vm_stop;
    size_t top = 0;
    auto push = [&](int k, const unsigned char *n, int slot, const char *old) {
        if (top < vm_depth)
            vm_stack[top++] = vm_frame{k, n, slot, old};
        else
            vm_fault("frame bound passed");
    };
    for (;;) {
        if (!p) {
            regerror("corrupted pointers");
            p = stop;
        } else if (kind == FR_AFTER) {
            // One more repetition, or what follows.
            kind = FR_NODE;
            if (vm_first(prog, p)) {
                if (vm_first(prog, operand(p)))
                    vm_add(l, p, 0, cap);
                p = re_next(p);
            } else {
                p = stop;
            }
        } else if (op_of(p) == RE_PLUS) {
            // Entered: the first repetition is owed.
            if (vm_first(prog, operand(p)))
                vm_add(l, p, 0, cap);
            p = stop;
        } else if (!vm_first(prog, p)) {
            p = stop;
        } else {
            int op = op_of(p);
            const unsigned char *next = re_next(p);
            switch (op) {
            case RE_END:
            case RE_ANYCHAR:
            case RE_INSET:
            case RE_NOTINSET:
            case RE_LITERAL:
                vm_add(l, p, 0, cap);
                p = stop;
                break;
            case RE_LINESTART:
                p = sp == regbol ? next : stop;
                break;
            case RE_LINEEND:
                p = *sp == '\0' ? next : stop;
                break;
            case RE_EMPTY:
            case RE_LOOP:
                p = next;
                break;
            case RE_ALT:
                // The first alternative first; a lone one is simply followed.
                if (next && op_of(next) == RE_ALT)
                    push(FR_ALTS, next, 0, nullptr);
                p = operand(p);
                break;
            case RE_STAR:           // as many as possible first, then what follows
                vm_add(l, p, 0, cap);
                p = next;
                break;
            default:
                if (re_isopen(op) || re_isclose(op)) {
                    int slot = op < RE_CLOSE ? 2 * (op - RE_OPEN) : 2 * (op - RE_CLOSE) + 1;
                    push(FR_RESTORE, nullptr, slot, cap[slot]);
                    cap[slot] = sp;
                    p = next;
                    break;
                }
                regerror("memory corruption");
                p = stop;
                break;
            }
        }
        if (p != stop)
            continue;
        // Back to the latest choice left open.
        for (;;) {
            if (top == 0)
                return;
            vm_frame f = vm_stack[--top];
            if (f.kind == FR_RESTORE) {
                cap[f.slot] = f.old;
                continue;
            }
            // The next alternative of a choice, the ones before it tried.
            const unsigned char *nx = re_next(f.node);
            if (nx && op_of(nx) == RE_ALT)
                push(FR_ALTS, nx, 0, nullptr);
            p = operand(f.node);
            break;
        }
    }
}

// Whether the one-character node p takes the character c.
static int onechar(const unsigned char *p, int c)
{
    if (c == '\0')
        return FALSE;
    switch (op_of(p)) {
    case RE_ANYCHAR:
        return TRUE;
    case RE_LITERAL:
        return fold(c) == fold(opstr(p)[0]);
    case RE_INSET:
        return strchr(opstr(p), c) != nullptr;
    case RE_NOTINSET:
        return strchr(opstr(p), c) == nullptr;
    default:
        regerror("internal foulup");
        return FALSE;
    }
}

// Takes the character at sp for the thread, adding where it leads to l.
static void vm_step(vm_list *l, const unsigned char *prog, const vm_thread *t, const char *sp,
                    const char **cap)
{
    const unsigned char *p = t->node;
    char c = *sp;
    switch (op_of(p)) {
    case RE_LITERAL: {
        const char *s = opstr(p);
        if (c == '\0' || fold(c) != fold(s[t->at]))
            return;
        if (s[t->at + 1] != '\0') {
            if (vm_first(prog, (const unsigned char *)s + t->at + 1))
                vm_add(l, p, t->at + 1, cap);
            return;
        }
        vm_follow(l, prog, FR_NODE, re_next(p), sp + 1, cap);
        return;
    }
    case RE_STAR:
    case RE_PLUS:
        if (onechar(operand(p), c))
            vm_follow(l, prog, FR_AFTER, p, sp + 1, cap);
        return;
    default:
        if (onechar(p, c))
            vm_follow(l, prog, FR_NODE, re_next(p), sp + 1, cap);
        return;
    }
}

// The length of the program and the capture entries it needs.
static size_t proglen(const unsigned char *program, int *ncap)
{
    const unsigned char *p = program + 1;
    int groups = 0;
    while (p - program < RE_MAXSIZE) {
        int op = op_of(p);
        if (re_isopen(op) && op - RE_OPEN > groups)
            groups = op - RE_OPEN;
        p += 3;
        if (op == RE_END)
            break;
        if (op == RE_LITERAL || op == RE_INSET || op == RE_NOTINSET)
            p += strlen((const char *)p) + 1;
    }
    *ncap = 2 * groups + 2;
    return (size_t)(p - program);
}

// Adds to set the characters the one-character node p takes; FALSE when it
// takes any.
static int vm_addchars(const unsigned char *p, unsigned char *set)
{
    auto add = [&](int c) {
        c &= 0xFF;
        set[c >> 3] |= (unsigned char)(1 << (c & 7));
    };
    const char *t = opstr(p);
    switch (op_of(p)) {
    case RE_LITERAL:
        add(t[0]);
        if (reg_ic && fold(t[0]) >= 'A' && fold(t[0]) <= 'Z') {
            add(fold(t[0]));
            add(fold(t[0]) - 'A' + 'a');
        }
        return TRUE;
    case RE_INSET:
        for (; *t; t++)
            add(*t);
        return TRUE;
    case RE_NOTINSET:
        for (int c = 1; c < 256; c++)
            if (!strchr(t, c))
                add(c);
        return TRUE;
    default:
        return FALSE;
    }
}

static inline int vm_inset(const unsigned char *set, int c)
{
    c &= 0xFF;
    return set[c >> 3] & (1 << (c & 7));
}

// The characters a match can begin with at a position that is neither the
// start of the line nor the end of the text (those are always tried);
// FALSE when it can begin with any, or with nothing.
static int vm_firstchars(const unsigned char *prog, unsigned char *set)
{
    memset(set, 0, 32);
    vm_newgen();
    size_t top = 0;
    auto push = [&](const unsigned char *n) {
        if (top >= vm_depth) {
            vm_fault("frame bound passed");
            return FALSE;
        }
        vm_stack[top++].node = n;
        return TRUE;
    };
    if (!push(prog + 1))
        return FALSE;
    while (top > 0) {
        const unsigned char *p = vm_stack[--top].node;
        if (!p)
            return FALSE;
        int op = op_of(p);
        if (op == RE_PLUS) {
            if (!vm_addchars(operand(p), set))
                return FALSE;
            continue;
        }
        if (!vm_first(prog, p))
            continue;
        const unsigned char *next = re_next(p);
        switch (op) {
        case RE_LITERAL:
        case RE_INSET:
        case RE_NOTINSET:
            if (!vm_addchars(p, set))
                return FALSE;
            break;
        case RE_STAR:
            if (!vm_addchars(operand(p), set) || !push(next))
                return FALSE;
            break;
        case RE_LINESTART:          // cannot match at such a position
        case RE_LINEEND:
            break;
        case RE_ALT:
            if (next && op_of(next) == RE_ALT && !push(next))
                return FALSE;
            if (!push(operand(p)))
                return FALSE;
            break;
        case RE_EMPTY:
        case RE_LOOP:
            if (!push(next))
                return FALSE;
            break;
        default:
            if (re_isopen(op) || re_isclose(op)) {
                if (!push(next))
                    return FALSE;
                break;
            }
            return FALSE;           // RE_END, RE_ANYCHAR, or damage
        }
    }
    return TRUE;
}

// A pattern that is one plain string is looked for as such.
static int plainstring(regexp *prog, const char *string)
{
    const unsigned char *alt = prog->program + 1, *lit = operand(alt);
    const unsigned char *end = re_next(alt);
    if (op_of(alt) != RE_ALT || !end || op_of(end) != RE_END || op_of(lit) != RE_LITERAL
        || re_next(lit) != end)
        return -1;
    const char *t = opstr(lit);
    int k = (int)strlen(t);
    for (const char *s = string; (s = cstrchr(s, t[0])) != nullptr; s++) {
        if (cstrncmp(s, t, k) == 0) {
            prog->startp[0] = s;
            prog->endp[0] = s + k;
            return TRUE;
        }
    }
    return FALSE;
}

// Takes the character at sp for every thread of cl in order, building nl
// for the next position.  A thread at RE_END is a match better than any
// found before; the threads after it could only give worse ones.  With
// end set a match counts only there, and one that ends earlier stops
// nothing.
static void vm_step_all(regexp *prog, const vm_list *cl, vm_list *nl, const char *sp, const char *end,
                        int *matched)
{
    const unsigned char *code = prog->program;
    vm_newgen();
    nl->n = 0;
    for (int i = 0; i < cl->n; i++) {
        const vm_thread *t = &cl->t[i];
        const char **tc = cl->cap + (size_t)i * NCAP;
        if (op_of(t->node) == RE_END) {
            if (end && sp != end)
                continue;
            prog->startp[0] = tc[0];
            prog->endp[0] = sp;
            for (int g = 1; 2 * g < vm_ncap; g++) {
                prog->startp[g] = tc[2 * g];
                prog->endp[g] = tc[2 * g + 1];
            }
            *matched = TRUE;
            return;
        }
        vm_step(nl, code, t, sp, tc);
    }
}

// Thread-steps between two looks at the keyboard within one text.
constexpr long VM_POLLWORK = 1L << 16;

// The VM over string.  With from set, attempts begin there alone; with end
// set, a match must end there, and the run stops there.  Given the start
// and the end of the match the VM would find on the whole text, that
// stretch gives the same match and groups: the threads that began earlier
// never reach the end, and those that ended early stood behind the match.
static int vm_run(regexp *prog, const char *string, int at_bol, const char *from, const char *end)
{
    const unsigned char *code = prog->program;
    if (!vm_reserve(proglen(code, &vm_ncap))) {
        regerror("out of space");
        return FALSE;
    }
    regbol = at_bol ? string : nullptr;
    unsigned char first[32];
    int filtered = !from && !prog->reganch && vm_firstchars(code, first);

    const char *cap[NCAP] = {};
    vm_list lists[2] = {{0, vm_t[0], vm_cap[0]}, {0, vm_t[1], vm_cap[1]}};
    vm_list *cl = &lists[0], *nl = &lists[1];
    int matched = FALSE;
    long work = 0;
    const char *sp = from ? from : string;
    vm_newgen();
    for (;;) {
        // A new attempt at sp comes after every attempt begun before it.
        if (!matched && (from ? sp == from : (!prog->reganch || sp == string))) {
            int go = TRUE;
            if (filtered && sp != regbol && *sp != '\0' && !vm_inset(first, *sp)) {
                if (cl->n == 0) {       // nothing running: on to a possible start
                    while (*++sp != '\0' && !vm_inset(first, *sp))
                        ;
                    vm_newgen();
                } else {
                    go = FALSE;
                }
            }
            if (go) {
                cap[0] = sp;
                vm_follow(cl, code, FR_NODE, code + 1, sp, cap);
            }
        }
        if (cl->n == 0) {
            // Nothing running: done, or on to the next attempt.
            if (matched || from || prog->reganch || *sp == '\0')
                break;
            vm_newgen();
        } else {
            // The next list is marked for the next position already.
            work += cl->n;
            vm_step_all(prog, cl, nl, sp, end, &matched);
            vm_list *swap = cl;
            cl = nl;
            nl = swap;
            if (*sp == '\0' || sp == end)
                break;
        }
        sp++;
        // A very long text can take a while: Ctrl-C ends it as it ends
        // the command, and the command sees the flag.
        if (++work >= VM_POLLWORK) {
            work = 0;
            if (poll_int())
                return FALSE;
        }
    }
    return matched;
}

// ---------------------------------------------------------------- the automata
//
// The forward automaton's state at a text position is what the VM goes on
// with there: where the threads of the position before continue (the ids
// the VM follows from, in its order, the first of equal ones kept) and
// whether new attempts still begin.  The ids are followed by the step that
// leaves the position, because "^" and "$" depend on it, and the step runs
// the VM's own vm_follow on them without groups: so the order, the places
// kept and the match are the VM's.  The state a step leads to notes that a
// match ended at the position (DS_MATCH) and that nothing can follow
// (DS_STOP).
//
// The backward automaton runs from the end of that match towards the start
// of the text.  The VM's match starts at the first position from which any
// way through the program reaches its end, and as that one reaches the
// match's end too, it is also the first position from which a way ends
// exactly there.  A backward state is the set of character places from
// which the rest of such a way can be taken; a step marks whether the
// program's start reaches one of them without a character (DS_MATCH: a
// match can start at the position).
//
// An id is a byte offset in the program: a node, followed from there (its
// own place for a node that takes a character); node + 1 for RE_STAR and
// RE_PLUS, the point after one more repetition; node + 3, the repeated
// character; node + 3 + k for the k-th character (k >= 1) of a literal.

enum { K_NONE, K_NODE, K_AFTER, K_REP, K_MID };

// How an id of the backward graph reaches the one it is listed under.
enum { EP_EPS, EP_BOL, EP_EOL, EP_CHAR };

// Per program byte (in vm_reserve's room): dfa_kind and dfa_base say what
// an id is and which node it belongs to; dfa_efirst and dfa_edge list the
// ids leading to each (id | how << 16); dfa_ids holds a state being made,
// dfa_queue what the backward closure has reached, dfa_mark2 the ids put
// in a backward state.
static const regexp *dfa_prog;      // whose tables these are (null: none)
static int dfa_ic;                  // the reg_ic they were made for
static size_t dfa_len;              // the program's length
static int dfa_endid;               // its RE_END
static unsigned char dfa_cls[256];  // byte class of each byte; 0 for the end
static int dfa_ncls;
static int dfa_off;                 // the cache was no help: the VM alone
static int dfa_thrash;              // lines on which it was emptied too soon

// The cache: states in words.  Word 0 of a state holds its flags and, from
// bit 8, its number of ids; word 1 the next state in its hash bucket; word
// 2 its hash; word 3, for a backward state, whether a match can start at
// the start of the text (two bits for each value of at_bol).  Then one
// word per byte class: the next state, with DS_SPECIAL when that one has
// DS_MATCH or DS_STOP, or 0 when not made yet.  Then the ids.
#ifdef DALMO_FUZZ
constexpr unsigned DFA_WORDS = 1u << 12;    // fuzzing: the cache fills often
#else
constexpr unsigned DFA_WORDS = 1u << 17;    // 512 KiB, for every program
#endif
constexpr unsigned DFA_BUCKETS = 1u << 12;
constexpr unsigned DS_HDR = 4;
constexpr unsigned DS_SPECIAL = 0x80000000u;
constexpr long DFA_PAYBACK = 10;    // characters a state must serve, at least
constexpr int DFA_MAXTHRASH = 4;

enum {
    DS_BOL = 1,                     // forward: the start of a line
    DS_NOSTART = 2,                 // forward: no attempt begins any more
    DS_MATCH = 4,
    DS_STOP = 8,
    DS_BACK = 16,                   // a backward state
    DS_ATEND = 32,                  // backward: at the end of the match
    DS_ATEOL = 64,                  // backward: at the end of the text
};

static unsigned *dfa_mem;
static unsigned *dfa_hash;
static unsigned dfa_top;            // first free word
static unsigned dfa_epoch;          // changes whenever the cache is emptied
static long dfa_made;               // states made since then
static long dfa_seen;               // characters looked at since then
static unsigned dfa_fstart[2];      // forward start, by at_bol
static unsigned dfa_rstart[2];      // backward start, by the end of the text

enum { DFA_NO = 0, DFA_YES = 1, DFA_GAVEUP = -1, DFA_INTR = -2 };

static void dfa_forget(void)
{
    dfa_prog = nullptr;
}

static inline unsigned dfa_flags(unsigned s) { return dfa_mem[s] & 0xFF; }
static inline int dfa_count(unsigned s) { return (int)(dfa_mem[s] >> 8); }
static inline unsigned short *dfa_idsof(unsigned s)
{
    return (unsigned short *)(dfa_mem + s + DS_HDR + dfa_ncls);
}

static void dfa_clear(void)
{
    memset(dfa_hash, 0, DFA_BUCKETS * sizeof *dfa_hash);
    dfa_top = 1;
    dfa_epoch++;
    dfa_made = 0;
    dfa_seen = 0;
    dfa_fstart[0] = dfa_fstart[1] = 0;
    dfa_rstart[0] = dfa_rstart[1] = 0;
}

// Empties the full cache.  FALSE when it filled before its states had
// served their keep: the text goes to the VM, and after a few such texts
// the program does.
static int dfa_flush(void)
{
    int paid = dfa_seen >= DFA_PAYBACK * dfa_made;
    dfa_clear();
    if (paid)
        return TRUE;
    if (++dfa_thrash >= DFA_MAXTHRASH)
        dfa_off = TRUE;
    return FALSE;
}

// The state with these flags and ids, made when it is new; 0 when the cache
// gave up.  Making one may empty the cache: the states held before are gone.
static unsigned dfa_state(unsigned flags, const unsigned short *ids, int n)
{
    unsigned h = flags * 2654435761u;
    for (int i = 0; i < n; i++)
        h = (h ^ ids[i]) * 16777619u;
    h ^= h >> 15;
    for (unsigned s = dfa_hash[h & (DFA_BUCKETS - 1)]; s != 0; s = dfa_mem[s + 1])
        if (dfa_mem[s + 2] == h && dfa_flags(s) == flags && dfa_count(s) == n
            && memcmp(dfa_idsof(s), ids, (size_t)n * sizeof *ids) == 0)
            return s;
    size_t words = DS_HDR + (size_t)dfa_ncls + ((size_t)n + 1) / 2;
    if (dfa_top + words > DFA_WORDS) {
        if (!dfa_flush())
            return 0;
        if (dfa_top + words > DFA_WORDS) {
            dfa_off = TRUE;
            return 0;
        }
    }
    unsigned s = dfa_top;
    dfa_top += (unsigned)words;
    dfa_mem[s] = flags | (unsigned)n << 8;
    dfa_mem[s + 2] = h;
    dfa_mem[s + 3] = 0;
    memset(dfa_mem + s + DS_HDR, 0, (size_t)dfa_ncls * sizeof *dfa_mem);
    if (n > 0)
        memcpy(dfa_idsof(s), ids, (size_t)n * sizeof *ids);
    dfa_mem[s + 1] = dfa_hash[h & (DFA_BUCKETS - 1)];
    dfa_hash[h & (DFA_BUCKETS - 1)] = s;
    dfa_made++;
    return s;
}

// Whether the character place id takes c.
static int dfa_takes(const unsigned char *code, int id, int c)
{
    if (dfa_kind[id] == K_MID)
        return c != '\0' && fold(c) == fold(code[id]);
    return onechar(code + id, c);
}

// Walks the program once: what each id is, and (fill clear) the number of
// edges into each id, or (fill set) the edges themselves.
static void dfa_walk(const unsigned char *code, size_t len, int fill)
{
    auto edge = [&](int from, const unsigned char *to, int how) {
        if (!to || to <= code || (size_t)(to - code) >= len)
            return;
        size_t t = (size_t)(to - code);
        if (fill)
            dfa_edge[dfa_efirst[t]++] = (unsigned)from | (unsigned)how << 16;
        else
            dfa_efirst[t + 1]++;
    };
    auto is = [&](int id, int kind, int base) {
        dfa_kind[id] = (unsigned char)kind;
        dfa_base[id] = (unsigned short)base;
    };
    size_t rep = 0;                 // the repeated character of the node before
    for (const unsigned char *p = code + 1; (size_t)(p - code) < len;) {
        int o = (int)(p - code), op = op_of(p);
        const unsigned char *next = re_next(p);
        size_t size = 3;
        if (op == RE_LITERAL || op == RE_INSET || op == RE_NOTINSET)
            size += strlen(opstr(p)) + 1;
        if ((size_t)o == rep) {
            is(o, K_REP, o - 3);
            edge(o, code + o - 2, EP_CHAR);
            p += size;
            continue;
        }
        is(o, K_NODE, o);
        switch (op) {
        case RE_END:
            dfa_endid = o;
            break;
        case RE_ANYCHAR:
        case RE_INSET:
        case RE_NOTINSET:
            edge(o, next, EP_CHAR);
            break;
        case RE_LITERAL: {
            int k = (int)strlen(opstr(p));
            for (int j = 0; j < k; j++) {
                int id = j ? o + 3 + j : o;
                if (j)
                    is(id, K_MID, o);
                edge(id, j + 1 < k ? code + o + 4 + j : next, EP_CHAR);
            }
            break;
        }
        case RE_LINESTART:
            edge(o, next, EP_BOL);
            break;
        case RE_LINEEND:
            edge(o, next, EP_EOL);
            break;
        case RE_ALT:
            edge(o, operand(p), EP_EPS);
            if (next && op_of(next) == RE_ALT)
                edge(o, next, EP_EPS);
            break;
        case RE_STAR:
        case RE_PLUS:
            edge(o, operand(p), EP_EPS);
            if (op == RE_STAR)
                edge(o, next, EP_EPS);
            is(o + 1, K_AFTER, o);
            edge(o + 1, operand(p), EP_EPS);
            edge(o + 1, next, EP_EPS);
            rep = (size_t)o + 3;
            break;
        default:                    // RE_EMPTY, RE_LOOP, the groups
            edge(o, next, EP_EPS);
            break;
        }
        p += size;
    }
}

// Byte classes: two bytes share one when every character place of the
// program takes both or neither.  Byte 0, the end of the text, has its own.
static void dfa_classes(const unsigned char *code, size_t len)
{
    memset(dfa_cls, 1, sizeof dfa_cls);
    dfa_cls[0] = 0;
    dfa_ncls = 2;
    unsigned char litdone[256] = {};
    for (size_t id = 1; id < len; id++) {
        int k = dfa_kind[id];
        if (k == K_NONE || k == K_AFTER)
            continue;
        int op = k == K_MID ? RE_LITERAL : op_of(code + id);
        if (op == RE_LITERAL) {
            int f = fold(k == K_MID ? code[id] : code[id + 3]);
            if (litdone[f])
                continue;
            litdone[f] = 1;
        } else if (op != RE_INSET && op != RE_NOTINSET) {
            continue;
        }
        short remap[2][256];
        memset(remap, -1, sizeof remap);
        unsigned char cls[256];
        int n = 0;
        for (int b = 0; b < 256; b++) {
            int in = b != 0 && dfa_takes(code, (int)id, b);
            short *r = &remap[in][dfa_cls[b]];
            if (*r < 0)
                *r = (short)n++;
            cls[b] = (unsigned char)*r;
        }
        memcpy(dfa_cls, cls, sizeof cls);
        dfa_ncls = n;
    }
}

// Makes the program's tables when it is not the one they were made for;
// FALSE when the automata are not used for it.
static int dfa_ready(regexp *prog)
{
    if (!dfa_mem) {
        dfa_mem = (unsigned *)malloc(DFA_WORDS * sizeof *dfa_mem);
        dfa_hash = (unsigned *)malloc(DFA_BUCKETS * sizeof *dfa_hash);
        if (!dfa_mem || !dfa_hash) {    // without them the VM alone matches
            free(dfa_mem);
            free(dfa_hash);
            dfa_mem = dfa_hash = nullptr;
            return FALSE;
        }
        dfa_prog = nullptr;
    }
    if (prog == dfa_prog && reg_ic == dfa_ic)
        return !dfa_off;
    const unsigned char *code = prog->program;
    int ncap;
    size_t len = proglen(code, &ncap);
    if (!vm_reserve(len))
        return FALSE;
    memset(dfa_kind, K_NONE, len);
    memset(dfa_efirst, 0, (len + 1) * sizeof *dfa_efirst);
    dfa_endid = 0;
    dfa_walk(code, len, FALSE);
    for (size_t i = 1; i <= len; i++)
        dfa_efirst[i] += dfa_efirst[i - 1];
    dfa_walk(code, len, TRUE);      // leaves each start at the next one's
    for (size_t i = len; i > 0; i--)
        dfa_efirst[i] = dfa_efirst[i - 1];
    dfa_efirst[0] = 0;
    dfa_classes(code, len);
    dfa_prog = prog;
    dfa_ic = reg_ic;
    dfa_len = len;
    dfa_off = dfa_endid == 0;
    dfa_thrash = 0;
    dfa_clear();
    return !dfa_off;
}

static const char dfa_inside[] = "x";   // a position inside the text
static const char dfa_atend[] = "";     // the end of the text
static const char *dfa_nocap[NCAP];     // groups are not kept

// The forward state after s takes c (0: the end of the text).
static unsigned dfa_fstep(const regexp *prog, unsigned s, int c)
{
    const unsigned char *code = prog->program;
    unsigned flags = dfa_flags(s);
    int n = dfa_count(s);
    const unsigned short *ids = dfa_idsof(s);

    // The VM's threads at this position: the ways on from the position
    // before, followed now that the position is known, then a new attempt.
    const char *sp = c ? dfa_inside : dfa_atend;
    regbol = flags & DS_BOL ? sp : nullptr;
    vm_list l = {0, vm_t[0], vm_cap[0]};
    vm_newgen();
    for (int i = 0; i < n; i++) {
        int id = ids[i];
        switch (dfa_kind[id]) {
        case K_MID:
            if (vm_first(code, code + id))
                vm_add(&l, code + dfa_base[id], id - dfa_base[id] - 3, dfa_nocap);
            break;
        case K_AFTER:
            vm_follow(&l, code, FR_AFTER, code + dfa_base[id], sp, dfa_nocap);
            break;
        default:
            vm_follow(&l, code, FR_NODE, id ? code + id : nullptr, sp, dfa_nocap);
            break;
        }
    }
    if (!(flags & DS_NOSTART))
        vm_follow(&l, code, FR_NODE, code + 1, sp, dfa_nocap);
    unsigned nf = flags & DS_NOSTART;
    if (prog->reganch)
        nf |= DS_NOSTART;
    for (int i = 0; i < l.n; i++) {
        if (op_of(l.t[i].node) == RE_END) {     // the ones behind it could only do worse
            l.n = i;
            nf |= DS_MATCH | DS_NOSTART;
            break;
        }
    }

    // Each thread takes c; the ids where the survivors go on.
    int m = 0;
    if (c != 0) {
        vm_newgen();
        for (int i = 0; i < l.n; i++) {
            const unsigned char *p = l.t[i].node, *to;
            int id;
            switch (op_of(p)) {
            case RE_LITERAL: {
                const char *t = opstr(p) + l.t[i].at;
                if (fold(c) != fold(*t))
                    continue;
                if (t[1] != '\0') {
                    id = (int)((const unsigned char *)t + 1 - code);
                    if (vm_first(code, code + id))
                        dfa_ids[m++] = (unsigned short)id;
                    continue;
                }
                to = re_next(p);
                break;
            }
            case RE_STAR:
            case RE_PLUS:
                if (!onechar(operand(p), c))
                    continue;
                id = (int)(p - code) + 1;
                if (vm_first(code, code + id))
                    dfa_ids[m++] = (unsigned short)id;
                continue;
            default:
                if (!onechar(p, c))
                    continue;
                to = re_next(p);
                break;
            }
            id = to ? (int)(to - code) : 0;
            if (vm_first(code, code + id))
                dfa_ids[m++] = (unsigned short)id;
        }
    }
    if (c == 0 || (m == 0 && (nf & DS_NOSTART)))
        nf |= DS_STOP;
    return dfa_state(nf, dfa_ids, m);
}

// From the backward state s at a position (bol: a line's start), the ids
// from which one of its places, or the program's end when s is at the end
// of the match, is reached without a character: marked, and queued in
// dfa_queue.  TRUE when the program's start is one.
static int dfa_rclose(const unsigned char *code, unsigned s, int bol, int *nq)
{
    unsigned flags = dfa_flags(s);
    int n = dfa_count(s);
    const unsigned short *ids = dfa_idsof(s);
    int q = 0;
    vm_newgen();
    auto reach = [&](int id) {
        if (!vm_first(code, code + id))
            return;
        if ((size_t)q < dfa_len)
            dfa_queue[q++] = (unsigned short)id;
        else
            vm_fault("closure bound passed");
    };
    for (int i = 0; i < n; i++)
        reach(ids[i]);
    if (flags & DS_ATEND)
        reach(dfa_endid);
    for (int k = 0; k < q; k++) {
        int v = dfa_queue[k];
        for (unsigned e = dfa_efirst[v]; e < dfa_efirst[v + 1]; e++) {
            unsigned how = dfa_edge[e] >> 16;
            if (how == EP_EPS || (how == EP_BOL && bol) || (how == EP_EOL && (flags & DS_ATEOL)))
                reach((int)(dfa_edge[e] & 0xFFFF));
        }
    }
    *nq = q;
    return vm_mark[1] == vm_gen;
}

// The backward state after s takes c, the character before its position.
static unsigned dfa_rstep(const regexp *prog, unsigned s, int c)
{
    const unsigned char *code = prog->program;
    int nq;
    int start = dfa_rclose(code, s, FALSE, &nq);
    if (++dfa_gen2 == 0) {
        memset(dfa_mark2, 0, dfa_len * sizeof *dfa_mark2);
        dfa_gen2 = 1;
    }
    int m = 0;
    for (int k = 0; k < nq; k++) {
        int v = dfa_queue[k];
        for (unsigned e = dfa_efirst[v]; e < dfa_efirst[v + 1]; e++) {
            if (dfa_edge[e] >> 16 != EP_CHAR)
                continue;
            int from = (int)(dfa_edge[e] & 0xFFFF);
            if (dfa_mark2[from] != dfa_gen2 && dfa_takes(code, from, c)) {
                dfa_mark2[from] = dfa_gen2;
                dfa_ids[m++] = (unsigned short)from;
            }
        }
    }
    std::sort(dfa_ids, dfa_ids + m);   // a set: one order for one state
    unsigned nf = DS_BACK | (start ? DS_MATCH : 0) | (m == 0 ? DS_STOP : 0);
    return dfa_state(nf, dfa_ids, m);
}

// Whether a match can start at the start of the text, from the backward
// state s there; kept in the state.
static int dfa_startshere(const regexp *prog, unsigned s, int at_bol)
{
    unsigned known = 1u << (2 * at_bol), yes = 2u << (2 * at_bol);
    if (!(dfa_mem[s + 3] & known)) {
        int nq;
        int start = dfa_rclose(prog->program, s, at_bol, &nq);
        dfa_mem[s + 3] |= known | (start ? yes : 0);
    }
    return (dfa_mem[s + 3] & yes) != 0;
}

// The next state of s on byte c, made when it is not yet: 0 when the
// cache gave up.
static inline unsigned dfa_next(const regexp *prog, unsigned s, int c, int back)
{
    unsigned *slot = &dfa_mem[s + DS_HDR + dfa_cls[c]];
    if (*slot)
        return *slot & ~DS_SPECIAL;
    unsigned epoch = dfa_epoch;
    int keep = vm_ncap;
    vm_ncap = 0;
    unsigned t = back ? dfa_rstep(prog, s, c) : dfa_fstep(prog, s, c);
    vm_ncap = keep;
    if (t && epoch == dfa_epoch)    // else s went with the cache
        *slot = t | (dfa_flags(t) & (DS_MATCH | DS_STOP) ? DS_SPECIAL : 0);
    return t;
}

// Whether string holds a match, and *end where the VM's match ends (with
// first set, where the first match to end ends).
static int dfa_forward(const regexp *prog, const char *string, int at_bol, int first, const char **end)
{
    int bol = at_bol ? 1 : 0;
    unsigned s = dfa_fstart[bol];
    if (!s) {
        s = dfa_state(bol ? DS_BOL : 0, dfa_ids, 0);
        if (!s)
            return DFA_GAVEUP;
        dfa_fstart[bol] = s;
    }
    const unsigned char *sp = (const unsigned char *)string, *counted = sp;
    const char *found = nullptr;
    long left = VM_POLLWORK;
    for (;;) {
        unsigned t = dfa_mem[s + DS_HDR + dfa_cls[*sp]];
        if (t != 0 && !(t & DS_SPECIAL)) {      // the common case: on
            s = t;
            sp++;
        } else {
            if (t == 0) {
                dfa_seen += sp - counted;
                counted = sp;
                t = dfa_next(prog, s, *sp, FALSE);
                if (!t)
                    return DFA_GAVEUP;
                left -= dfa_count(t);
            }
            s = t & ~DS_SPECIAL;
            unsigned f = dfa_flags(s);
            if (f & DS_MATCH) {
                found = (const char *)sp;
                if (first)
                    break;
            }
            if (f & DS_STOP)
                break;
            sp++;
        }
        if (--left <= 0) {
            left = VM_POLLWORK;
            if (poll_int())
                return DFA_INTR;
        }
    }
    dfa_seen += sp - counted;
    *end = found;
    return found ? DFA_YES : DFA_NO;
}

// Where the VM's match that ends at end starts.
static int dfa_backward(const regexp *prog, const char *string, int at_bol, const char *end,
                        const char **start)
{
    int eol = *end == '\0';
    unsigned s = dfa_rstart[eol];
    if (!s) {
        s = dfa_state(DS_BACK | DS_ATEND | (eol ? DS_ATEOL : 0), dfa_ids, 0);
        if (!s)
            return DFA_GAVEUP;
        dfa_rstart[eol] = s;
    }
    const unsigned char *sp = (const unsigned char *)end, *counted = sp;
    const unsigned char *text = (const unsigned char *)string;
    const char *best = nullptr;
    long left = VM_POLLWORK;
    int dead = FALSE;
    while (sp > text) {
        unsigned t = dfa_mem[s + DS_HDR + dfa_cls[sp[-1]]];
        if (t == 0) {
            dfa_seen += counted - sp;
            counted = sp;
            t = dfa_next(prog, s, sp[-1], TRUE);
            if (!t)
                return DFA_GAVEUP;
            left -= dfa_count(t);
        }
        s = t & ~DS_SPECIAL;
        unsigned f = dfa_flags(s);
        if (f & DS_MATCH)
            best = (const char *)sp;
        if (f & DS_STOP) {
            dead = TRUE;
            break;
        }
        sp--;
        if (--left <= 0) {
            left = VM_POLLWORK;
            if (poll_int())
                return DFA_INTR;
        }
    }
    dfa_seen += counted - sp;
    if (!dead && dfa_startshere(prog, s, at_bol ? 1 : 0))
        best = string;
    if (!best) {
        vm_fault("no start for a match");
        return DFA_GAVEUP;
    }
    *start = best;
    return DFA_YES;
}

// ---------------------------------------------------------------- regscan

static int checkargs(const regexp *prog, const char *string)
{
    if (!prog || !string) {
        regerror("NULL parameter");
        return FALSE;
    }
    if (prog->program[0] != RE_MAGIC) {
        regerror("corrupted program");
        return FALSE;
    }
    return TRUE;
}

static void clearspans(regexp *prog)
{
    for (int i = 0; i < NSUBEXP; i++) {
        prog->startp[i] = nullptr;
        prog->endp[i] = nullptr;
    }
}

#if defined(DALMO_FUZZ) || defined(DALMO_CHECKED)
// Checked builds hold every answer of the automata against the VM alone.
static void dfa_check(regexp *prog, const char *string, int at_bol, int want, int m)
{
    if (got_int)
        return;
    const char *sp[NSUBEXP], *ep[NSUBEXP];
    memcpy(sp, prog->startp, sizeof sp);
    memcpy(ep, prog->endp, sizeof ep);
    clearspans(prog);
    int vm = vm_run(prog, string, at_bol, nullptr, nullptr);
    size_t n = want == RM_ANY ? 0 : want == RM_SPAN ? 1 : NSUBEXP;
    if (!got_int && (vm != m || (m && (memcmp(sp, prog->startp, n * sizeof *sp) != 0
                                       || memcmp(ep, prog->endp, n * sizeof *ep) != 0)))) {
        fprintf(stderr, "matcher: the automata and the VM differ on \"%s\"\n", string);
        abort();
    }
    memcpy(prog->startp, sp, sizeof sp);
    memcpy(prog->endp, ep, sizeof ep);
}
#else
static void dfa_check(regexp *, const char *, int, int, int) {}
#endif

int regscan(regexp *prog, const char *string, int at_bol, int want)
{
    if (!checkargs(prog, string))
        return FALSE;

    // A line without the required literal cannot match.
    if (prog->regmust) {
        const char *s = string;
        while ((s = cstrchr(s, prog->regmust[0])) != nullptr) {
            if (cstrncmp(s, prog->regmust, prog->regmlen) == 0)
                break;
            s++;
        }
        if (!s)
            return FALSE;
    }

    clearspans(prog);
    int plain = plainstring(prog, string);
    if (plain >= 0)
        return plain;

    int r = DFA_GAVEUP;
    const char *s = nullptr, *e = nullptr;
    if (dfa_ready(prog)) {
        r = dfa_forward(prog, string, at_bol, want == RM_ANY, &e);
        if (r == DFA_YES && want != RM_ANY)
            r = dfa_backward(prog, string, at_bol, e, &s);
    }
    if (r == DFA_INTR)
        return FALSE;
    if (r == DFA_GAVEUP)
        return vm_run(prog, string, at_bol, nullptr, nullptr);
    int m = r == DFA_YES;
    if (m && want == RM_SPAN) {
        prog->startp[0] = s;
        prog->endp[0] = e;
    } else if (m && want == RM_GROUPS) {
        m = vm_run(prog, string, at_bol, s, e);
        if (!m) {
            if (got_int)
                return FALSE;
            vm_fault("no match on the stretch");
            clearspans(prog);
            return vm_run(prog, string, at_bol, nullptr, nullptr);
        }
    }
    dfa_check(prog, string, at_bol, want, m);
    return m;
}

int regexec(regexp *prog, const char *string, int at_bol)
{
    return regscan(prog, string, at_bol, RM_GROUPS);
}

int vm_pikeexec(regexp *prog, const char *string, int at_bol)
{
    if (!checkargs(prog, string))
        return FALSE;
    clearspans(prog);
    return vm_run(prog, string, at_bol, nullptr, nullptr);
}

int dfa_exec(regexp *prog, const char *string, int at_bol, const char **end)
{
    if (!checkargs(prog, string) || !dfa_ready(prog))
        return -1;
    int r = dfa_forward(prog, string, at_bol, FALSE, end);
    return r < 0 ? -1 : r;
}

int dfa_startof(regexp *prog, const char *string, int at_bol, const char *end, const char **start)
{
    if (!checkargs(prog, string) || !dfa_ready(prog))
        return -1;
    int r = dfa_backward(prog, string, at_bol, end, start);
    return r < 0 ? -1 : r;
}

// ---------------------------------------------------------------- reset

void regexp_reset(void)
{
    reg_ic = FALSE;
    reg_errmsg = nullptr;
    regparse = nullptr;
    regnpar = 0;
    regcode = regcodeend = nullptr;
    regsize = 0;
    regoverrun = FALSE;
    void *held[] = {vm_mark, vm_t[0], vm_t[1], vm_cap[0], vm_cap[1], vm_stack, dfa_kind, dfa_base,
                    dfa_mark2, dfa_ids, dfa_queue, dfa_efirst, dfa_edge, dfa_mem, dfa_hash};
    for (void *p : held)
        free(p);
    vm_mark = nullptr;
    vm_t[0] = vm_t[1] = nullptr;
    vm_cap[0] = vm_cap[1] = nullptr;
    vm_stack = nullptr;
    vm_room = vm_depth = 0;
    vm_gen = 0;
    regbol = nullptr;
    vm_ncap = 0;
    dfa_kind = nullptr;
    dfa_base = nullptr;
    dfa_mark2 = nullptr;
    dfa_ids = dfa_queue = nullptr;
    dfa_efirst = dfa_edge = nullptr;
    dfa_mem = dfa_hash = nullptr;
    dfa_gen2 = 0;
    dfa_prog = nullptr;
    dfa_ic = FALSE;
    dfa_len = 0;
    dfa_endid = 0;
    memset(dfa_cls, 0, sizeof dfa_cls);
    dfa_ncls = 0;
    dfa_off = FALSE;
    dfa_thrash = 0;
    dfa_top = 0;
    dfa_epoch = 0;
    dfa_made = dfa_seen = 0;
    dfa_fstart[0] = dfa_fstart[1] = 0;
    dfa_rstart[0] = dfa_rstart[1] = 0;
}
