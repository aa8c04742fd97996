// Regular expressions: a pattern is compiled in two passes (size, then emit)
// into a byte program of nodes, and matched against one line by backtracking.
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

// Backtracking recurses once per group boundary and per choice point.  Long
// lines or heavy patterns must fail the match, never exhaust the C stack or
// run without end: the depth is bounded, and after a large number of steps
// the interrupt flag is honoured and a step budget applies.
constexpr int REG_MAXDEPTH = 10000;
constexpr long REG_POLLSTEPS = 100000;
constexpr long REG_MAXSTEPS = 20000000;
// All the matching that one key may set off (a global over a long buffer
// runs regexec once per line) gets no more than one costly line does,
// counted from the first key read on: far more than a substitute over a
// hundred thousand lines needs.
constexpr long REG_MAXTOTAL = REG_MAXSTEPS;
static long regtotal = -1;          // steps since the last key; -1: not counting

static const char *reginput;        // match position in the text
static const char *regbol;          // start of the text when at_bol was set
static const char **regstartp;
static const char **regendp;
static int regdepth;
static long regsteps;
static int regabort;                // the current regexec gives up

static int regmatch(const unsigned char *prog);

// How many characters from reginput the one-character node p matches in a
// row; reginput is left after them.
static int regrepeat(const unsigned char *p)
{
    const char *scan = reginput;
    const char *set = opstr(p);
    int count = 0;
    switch (op_of(p)) {
    case RE_ANYCHAR:
        count = (int)strlen(scan);
        scan += count;
        break;
    case RE_LITERAL: {
        int c = fold(set[0]);
        while (*scan && fold(*scan) == c) {
            count++;
            scan++;
        }
        break;
    }
    case RE_INSET:
        while (*scan && strchr(set, *scan)) {
            count++;
            scan++;
        }
        break;
    case RE_NOTINSET:
        while (*scan && !strchr(set, *scan)) {
            count++;
            scan++;
        }
        break;
    default:
        regerror("internal foulup");
        count = 0;
        break;
    }
    reginput = scan;
    return count;
}

static int regmatch1(const unsigned char *scan)
{
    while (scan) {
        const unsigned char *next = regnext_c(scan);
        int op = op_of(scan);
        switch (op) {
        case RE_END:
            return TRUE;
        case RE_LINESTART:
            if (reginput != regbol)
                return FALSE;
            break;
        case RE_LINEEND:
            if (*reginput != '\0')
                return FALSE;
            break;
        case RE_ANYCHAR:
            if (*reginput == '\0')
                return FALSE;
            reginput++;
            break;
        case RE_LITERAL: {
            const char *t = opstr(scan);
            if (fold(*t) != fold(*reginput))
                return FALSE;
            int k = (int)strlen(t);
            if (k > 1 && cstrncmp(t, reginput, k) != 0)
                return FALSE;
            reginput += k;
            break;
        }
        case RE_INSET:
            if (*reginput == '\0' || !strchr(opstr(scan), *reginput))
                return FALSE;
            reginput++;
            break;
        case RE_NOTINSET:
            if (*reginput == '\0' || strchr(opstr(scan), *reginput))
                return FALSE;
            reginput++;
            break;
        case RE_EMPTY:
        case RE_LOOP:
            break;
        case RE_ALT:
            if (!next || op_of(next) != RE_ALT) {
                next = operand(scan);       // one alternative: no recursion
                break;
            }
            do {
                const char *save = reginput;
                if (regmatch(operand(scan)))
                    return TRUE;
                if (regabort)
                    return FALSE;
                reginput = save;
                scan = regnext_c(scan);
            } while (scan && op_of(scan) == RE_ALT);
            return FALSE;
        case RE_STAR:
        case RE_PLUS: {
            int nextch = 0;
            if (next && op_of(next) == RE_LITERAL)
                nextch = opstr(next)[0];
            int min = op == RE_STAR ? 0 : 1;
            const char *save = reginput;
            int count = regrepeat(operand(scan));
            while (count >= min) {
                if (nextch == 0 || fold(*reginput) == fold(nextch)) {
                    if (regmatch(next))
                        return TRUE;
                    if (regabort)
                        return FALSE;
                }
                count--;
                reginput = save + count;
            }
            return FALSE;
        }
        default:
            if (op > RE_OPEN && op < RE_OPEN + NSUBEXP) {
                int no = op - RE_OPEN;
                const char *save = reginput;
                if (!regmatch(next))
                    return FALSE;
                if (!regstartp[no])     // a later pass through the group keeps its value
                    regstartp[no] = save;
                return TRUE;
            }
            if (op > RE_CLOSE && op < RE_CLOSE + NSUBEXP) {
                int no = op - RE_CLOSE;
                const char *save = reginput;
                if (!regmatch(next))
                    return FALSE;
                if (!regendp[no])
                    regendp[no] = save;
                return TRUE;
            }
            regerror("memory corruption");
            return FALSE;
        }
        scan = next;
    }
    regerror("corrupted pointers");
    return FALSE;
}

static int regmatch(const unsigned char *prog)
{
    if (regabort)
        return FALSE;
    if (regtotal >= 0 && ++regtotal > REG_MAXTOTAL)
        regsteps = REG_MAXSTEPS;
    if (regdepth >= REG_MAXDEPTH || ++regsteps > REG_MAXSTEPS
        || (regsteps > REG_POLLSTEPS && got_int)) {
        // A pattern this costly on one line would be as costly on every
        // other: the search, substitute or global stops as if interrupted.
        if (regsteps > REG_MAXSTEPS)
            got_int = TRUE;
        regabort = TRUE;
        return FALSE;
    }
    regdepth++;
    int r = regmatch1(prog);
    regdepth--;
    return r;
}

// One attempt at s.  The group entries are written only on the way back
// from a successful match, so a failed attempt leaves them untouched and
// clearing them once per regexec is enough.
static int regtry(regexp *prog, const char *s)
{
    reginput = s;
    regdepth = 0;
    if (regmatch(prog->program + 1)) {
        prog->startp[0] = s;
        prog->endp[0] = reginput;
        return TRUE;
    }
    return FALSE;
}

void regbudget(void)
{
    regtotal = 0;
}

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

    regbol = at_bol ? string : nullptr;
    regstartp = prog->startp;
    regendp = prog->endp;
    for (int i = 0; i < NSUBEXP; i++) {
        prog->startp[i] = nullptr;
        prog->endp[i] = nullptr;
    }
    regsteps = 0;
    regabort = FALSE;

    if (prog->reganch)
        return regtry(prog, string);

    if (prog->regstart) {
        const char *s = string;
        while ((s = cstrchr(s, prog->regstart)) != nullptr) {
            if (regtry(prog, s))
                return TRUE;
            if (regabort)
                return FALSE;
            s++;
        }
        return FALSE;
    }

    const char *s = string;
    do {
        if (regtry(prog, s))
            return TRUE;
        if (regabort)
            return FALSE;
    } while (*s++ != '\0');
    return FALSE;
}
