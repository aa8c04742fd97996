// Regular expressions: a pattern is compiled in two passes (size, then emit)
// into a byte program of nodes, and matched against one line with the
// result backtracking would give, in time linear in the line.
//
// Node layout: opcode (1 byte), offset of the next node (2 bytes, high byte
// first, 0 = none; subtracted for RE_LOOP, added otherwise), then the operand.
#include <cstdlib>
#include <cstring>

#include "dalmo.h"

int reg_ic;                     // fold letters for one compile-and-match cycle
const char *reg_errmsg;         // text of the latest regerror

enum {
    RE_END = 0,
    RE_LINESTART = 1,
    RE_LINEEND = 2,
    RE_ANYCHAR = 3,
    RE_INSET = 4,
    RE_NOTINSET = 5,
    RE_ALT = 6,
    RE_LOOP = 7,
    RE_LITERAL = 8,
    RE_EMPTY = 9,
    RE_STAR = 10,
    RE_PLUS = 11,
    RE_OPEN = 20,               // + group number 1..9
    RE_CLOSE = 30,              // + group number 1..9
};

constexpr unsigned char RE_MAGIC = 0x9C;
constexpr long RE_MAXSIZE = 32767;

// Flags passed up while parsing.
constexpr int F_NONEMPTY = 1;   // never matches the empty string
constexpr int F_ONECHAR = 2;    // always exactly one character
constexpr int F_REPSTART = 4;   // starts with a * or ? repetition

static const char META[] = "^$.[()|?+*\\";

static inline int ismult(int c) { return c == '*' || c == '+' || c == '?'; }
static inline int op_of(const unsigned char *p) { return p[0]; }
static inline const unsigned char *operand(const unsigned char *p) { return p + 3; }
static inline const char *opstr(const unsigned char *p) { return (const char *)(p + 3); }

static inline int fold(int c)
{
    c &= 0xFF;
    if (reg_ic && c >= 'a' && c <= 'z')
        return c - 'a' + 'A';
    return c;
}

void regerror(const char *s)
{
    reg_errmsg = s;
    emsg(s);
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
    if (p == &regdummy)
        return nullptr;
    int off = (p[1] << 8) | p[2];
    if (off == 0)
        return nullptr;
    return op_of(p) == RE_LOOP ? p - off : p + off;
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

// ---------------------------------------------------------------- match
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
static int vm_ncap;                 // capture entries the program uses

// Room for a program of len bytes; FALSE when there is no memory for it.
static int vm_reserve(size_t len)
{
    if (len <= vm_room)
        return TRUE;
    // Every place is one byte of the program, so a list never holds more
    // threads than the program has bytes.  A node takes three bytes or
    // more, and following the program leaves at most one frame for each
    // node it marks and one for each further alternative of a choice (the
    // first characters, two per node marked).
    size_t frames = 2 * len + 8;
    unsigned *mark = (unsigned *)calloc(len, sizeof *mark);
    vm_thread *t0 = (vm_thread *)malloc(len * sizeof *t0);
    vm_thread *t1 = (vm_thread *)malloc(len * sizeof *t1);
    const char **c0 = (const char **)malloc(len * NCAP * sizeof *c0);
    const char **c1 = (const char **)malloc(len * NCAP * sizeof *c1);
    vm_frame *st = (vm_frame *)malloc(frames * sizeof *st);
    if (!mark || !t0 || !t1 || !c0 || !c1 || !st) {
        free(mark);
        free(t0);
        free(t1);
        free(c0);
        free(c1);
        free(st);
        return FALSE;
    }
    free(vm_mark);
    free(vm_t[0]);
    free(vm_t[1]);
    free(vm_cap[0]);
    free(vm_cap[1]);
    free(vm_stack);
    vm_mark = mark;
    vm_gen = 0;
    vm_t[0] = t0;
    vm_t[1] = t1;
    vm_cap[0] = c0;
    vm_cap[1] = c1;
    vm_stack = st;
    vm_depth = frames;
    vm_room = len;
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
                p = regnext_c(p);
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
            const unsigned char *next = regnext_c(p);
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
                if ((op > RE_OPEN && op < RE_OPEN + NSUBEXP) || (op > RE_CLOSE && op < RE_CLOSE + NSUBEXP)) {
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
            const unsigned char *nx = regnext_c(f.node);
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
        vm_follow(l, prog, FR_NODE, regnext_c(p), sp + 1, cap);
        return;
    }
    case RE_STAR:
    case RE_PLUS:
        if (onechar(operand(p), c))
            vm_follow(l, prog, FR_AFTER, p, sp + 1, cap);
        return;
    default:
        if (onechar(p, c))
            vm_follow(l, prog, FR_NODE, regnext_c(p), sp + 1, cap);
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
        if (op > RE_OPEN && op < RE_OPEN + NSUBEXP && op - RE_OPEN > groups)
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
    vm_stack[top++].node = prog + 1;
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
        const unsigned char *next = regnext_c(p);
        switch (op) {
        case RE_LITERAL:
        case RE_INSET:
        case RE_NOTINSET:
            if (!vm_addchars(p, set))
                return FALSE;
            break;
        case RE_STAR:
            if (!vm_addchars(operand(p), set))
                return FALSE;
            vm_stack[top++].node = next;
            break;
        case RE_LINESTART:          // cannot match at such a position
        case RE_LINEEND:
            break;
        case RE_ALT:
            if (next && op_of(next) == RE_ALT)
                vm_stack[top++].node = next;
            vm_stack[top++].node = operand(p);
            break;
        case RE_EMPTY:
        case RE_LOOP:
            vm_stack[top++].node = next;
            break;
        default:
            if ((op > RE_OPEN && op < RE_OPEN + NSUBEXP) || (op > RE_CLOSE && op < RE_CLOSE + NSUBEXP)) {
                vm_stack[top++].node = next;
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
    const unsigned char *end = regnext_c(alt);
    if (op_of(alt) != RE_ALT || !end || op_of(end) != RE_END || op_of(lit) != RE_LITERAL
        || regnext_c(lit) != end)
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
// found before; the threads after it could only give worse ones.
static void vm_step_all(regexp *prog, const vm_list *cl, vm_list *nl, const char *sp, int *matched)
{
    const unsigned char *code = prog->program;
    vm_newgen();
    nl->n = 0;
    for (int i = 0; i < cl->n; i++) {
        const vm_thread *t = &cl->t[i];
        const char **tc = cl->cap + (size_t)i * NCAP;
        if (op_of(t->node) == RE_END) {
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

int regexec(regexp *prog, const char *string, int at_bol)
{
    if (!prog || !string) {
        regerror("NULL parameter");
        return FALSE;
    }
    if (prog->program[0] != RE_MAGIC) {
        regerror("corrupted program");
        return FALSE;
    }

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

    for (int i = 0; i < NSUBEXP; i++) {
        prog->startp[i] = nullptr;
        prog->endp[i] = nullptr;
    }
    int plain = plainstring(prog, string);
    if (plain >= 0)
        return plain;

    const unsigned char *code = prog->program;
    if (!vm_reserve(proglen(code, &vm_ncap))) {
        regerror("out of space");
        return FALSE;
    }
    regbol = at_bol ? string : nullptr;
    unsigned char first[32];
    int filtered = !prog->reganch && vm_firstchars(code, first);

    const char *cap[NCAP] = {};
    vm_list lists[2] = {{0, vm_t[0], vm_cap[0]}, {0, vm_t[1], vm_cap[1]}};
    vm_list *cl = &lists[0], *nl = &lists[1];
    int matched = FALSE;
    long work = 0;
    const char *sp = string;
    vm_newgen();
    for (;;) {
        // A new attempt at sp comes after every attempt begun before it.
        if (!matched && (!prog->reganch || sp == string)) {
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
            if (matched || prog->reganch || *sp == '\0')
                break;
            vm_newgen();
        } else {
            // The next list is marked for the next position already.
            work += cl->n;
            vm_step_all(prog, cl, nl, sp, &matched);
            vm_list *swap = cl;
            cl = nl;
            nl = swap;
            if (*sp == '\0')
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
    free(vm_mark);
    free(vm_t[0]);
    free(vm_t[1]);
    free(vm_cap[0]);
    free(vm_cap[1]);
    free(vm_stack);
    vm_mark = nullptr;
    vm_t[0] = vm_t[1] = nullptr;
    vm_cap[0] = vm_cap[1] = nullptr;
    vm_stack = nullptr;
    vm_room = vm_depth = 0;
    vm_gen = 0;
    regbol = nullptr;
    vm_ncap = 0;
}
