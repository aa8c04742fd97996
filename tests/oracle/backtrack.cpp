// The former matcher, word for word apart from its limits: where it ran
// out of steps or depth it says so (-1) instead of failing the match.
#include "backtrack.h"
#include "regprog.h"

#include <cstring>

namespace {

// The program format is the editor's own (regprog.h); the matching below
// is the former engine's.
inline int fold(int c) { return re_fold(c); }
inline const unsigned char *regnext_c(const unsigned char *p) { return re_next(p); }

long maxsteps;
int maxdepth;
const char *reginput;
const char *regbol;
const char **regstartp;
const char **regendp;
int regdepth;
long regsteps;
int regabort;

int regmatch(const unsigned char *prog);

// Takes the longest run the single-character node p allows, leaves reginput behind it and returns
// its length; the caller gives characters back.
int regrepeat(const unsigned char *p)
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
        // The test for the end must come first: strchr also finds the terminating zero of the set,
        // so the scan would run past the string.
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

int regmatch1(const unsigned char *scan)
{
    while (scan) {
        const unsigned char *next = regnext_c(scan);
        int op = op_of(scan);
        switch (op) {
        case RE_END:
            // Reaching the end node is success wherever the input stands; the match need not use
            // up the string.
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
            // With no further alternative there is nothing to choose, so the walk goes on into the
            // operand without spending depth or a step.
            if (!next || op_of(next) != RE_ALT) {
                next = operand(scan);
                break;
            }
            // Each call tries an alternative together with all that follows it, so TRUE means the
            // whole match is done. A failed try may have moved reginput, hence the restore.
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
            // A literal that must follow rules out most run lengths cheaply. For .*c on "abcd" the
            // run is 4; lengths 4 and 3 are skipped, and only 2, which stands before the c, costs
            // a call.
            if (next && op_of(next) == RE_LITERAL)
                nextch = opstr(next)[0];
            int min = op == RE_STAR ? 0 : 1;
            const char *save = reginput;
            int count = regrepeat(operand(scan));
            // Longest run first, then one character less each time, down to 0 for RE_STAR or 1 for
            // RE_PLUS.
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
                // The rest is matched before the group is noted, so a failed path leaves no
                // pointers behind. The deepest call writes first and the others find the slot
                // taken: a group passed twice keeps its last pass.
                if (!regmatch(next))
                    return FALSE;
                if (!regstartp[no])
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

int regmatch(const unsigned char *prog)
{
    if (regabort)
        return FALSE;
    // Running out sets regabort, which makes every later call fail at once, so the recursion
    // unwinds without trying more choices.
    if (regdepth >= maxdepth || ++regsteps > maxsteps) {
        regabort = TRUE;
        return FALSE;
    }
    regdepth++;
    int r = regmatch1(prog);
    regdepth--;
    return r;
}

int regtry(regexp *prog, const char *s)
{
    // Depth starts afresh here but regsteps does not: all starting places of one search share the
    // step allowance.
    reginput = s;
    regdepth = 0;
    if (regmatch(prog->program + 1)) {
        prog->startp[0] = s;
        prog->endp[0] = reginput;
        return TRUE;
    }
    return FALSE;
}

int run(regexp *prog, const char *string, int at_bol)
{
    if (!prog || !string) {
        regerror("NULL parameter");
        return FALSE;
    }
    if (prog->program[0] != RE_MAGIC) {
        regerror("corrupted program");
        return FALSE;
    }
    // Text that any match must contain is looked for first; without it the answer is no match, at
    // no cost in steps and with startp and endp left as they were.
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

    // With a null regbol no input position can equal it, so RE_LINESTART fails everywhere.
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
    // The terminating zero is a starting place too, so a pattern that can match nothing still
    // matches at the end: "ab" gets up to three attempts, "" one.
    do {
        if (regtry(prog, s))
            return TRUE;
        if (regabort)
            return FALSE;
    } while (*s++ != '\0');
    return FALSE;
}

}  // namespace

int backtrack_regexec(regexp *prog, const char *string, int at_bol, long max_steps, int max_depth)
{
    maxsteps = max_steps;
    maxdepth = max_depth;
    // Cleared here as well because run can return before it does so itself, and an earlier abort
    // would then turn a plain 0 into -1.
    regabort = FALSE;
    int r = run(prog, string, at_bol);
    return regabort ? -1 : r;
}
