// The matcher against the backtracker it replaced (tests/oracle): the same
// match and groups on the text and on each further match from the end of
// the last, as the callers look for them.  Input as for the regexp target:
// flags (bit 0 ignore case, bit 1 at line start), then pattern NUL text
// (anything after a second NUL is not used).  Where the backtracker gives
// up there is nothing to compare.  The engines behind the matcher are held
// against each other as well: the whole path against the Pike VM alone,
// the forward and backward automata alone against the VM's match, and the
// callers' lesser questions (whether, where) against the whole answer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzfix.h"
#include "oracle/backtrack.h"
#include "regprog.h"

namespace {

void spans(const regexp *r, const char *text, int m, long *out)
{
    for (int i = 0; i < NSUBEXP; i++) {
        out[2 * i] = m && r->startp[i] ? r->startp[i] - text : -1;
        out[2 * i + 1] = m && r->endp[i] ? r->endp[i] - text : -1;
    }
}

[[noreturn]] void differ(const char *pat, const char *text, long from, const long *got, const long *want)
{
    fprintf(stderr, "matchers differ: pattern \"%s\" text \"%s\" from %ld\n", pat, text, from);
    for (int i = 0; i < NSUBEXP; i++)
        fprintf(stderr, "  %d: %ld-%ld, backtracker %ld-%ld\n", i, got[2 * i], got[2 * i + 1], want[2 * i],
                want[2 * i + 1]);
    abort();
}

[[noreturn]] void engines_differ(const char *pat, const char *text, long from, const char *what)
{
    fprintf(stderr, "engines differ: pattern \"%s\" text \"%s\" from %ld: %s\n", pat, text, from, what);
    abort();
}

void engines(regexp *prog, const char *pat, const char *t, const char *from, int at_bol, const long *got)
{
    long vm[2 * NSUBEXP], span[2 * NSUBEXP];
    int pm = vm_pikeexec(prog, from, at_bol);
    spans(prog, t, pm, vm);
    if (memcmp(got, vm, sizeof vm) != 0)
        engines_differ(pat, t, from - t, "the whole path against the VM alone");
    const char *end = nullptr, *start = nullptr;
    int dm = dfa_exec(prog, from, at_bol, &end);
    if (dm >= 0 && dm != pm)
        engines_differ(pat, t, from - t, "the forward automaton on match or no match");
    if (dm == 1 && end - t != vm[1])
        engines_differ(pat, t, from - t, "the forward automaton on the end");
    if (dm == 1 && dfa_startof(prog, from, at_bol, end, &start) == 1 && start - t != vm[0])
        engines_differ(pat, t, from - t, "the backward automaton on the start");
    if (regscan(prog, from, at_bol, RM_ANY) != pm)
        engines_differ(pat, t, from - t, "RM_ANY");
    int sm = regscan(prog, from, at_bol, RM_SPAN);
    spans(prog, t, sm, span);
    if (sm != pm || (pm && (span[0] != vm[0] || span[1] != vm[1])))
        engines_differ(pat, t, from - t, "RM_SPAN");
    regexec(prog, from, at_bol);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fz_init();
    if (size == 0 || size > 4096)
        return 0;
    std::string rest((const char *)data + 1, size - 1);
    size_t nul = rest.find('\0');
    std::string pat = rest.substr(0, nul);
    std::string text = nul == std::string::npos ? "" : rest.substr(nul + 1);
    text = text.substr(0, text.find('\0'));
    // Heap copies of their own size, so that a read past either is seen.
    char *p = strdup(pat.c_str());
    char *t = strdup(text.c_str());
    reg_ic = data[0] & 1;
    regexp *prog = regcomp(p);
    if (prog != nullptr) {
        const char *from = t;
        int at_bol = (data[0] & 2) != 0;
        for (int round = 0; round < 8; round++) {
            long got[2 * NSUBEXP], want[2 * NSUBEXP];
            int m = regexec(prog, from, at_bol);
            spans(prog, t, m, got);
            engines(prog, p, t, from, at_bol, got);
            int om = backtrack_regexec(prog, from, at_bol, 200000, 2000);
            if (om < 0)
                break;
            spans(prog, t, om, want);
            if (memcmp(got, want, sizeof got) != 0)
                differ(p, t, from - t, got, want);
            if (!m)
                break;
            from = prog->endp[0];
            if (from == prog->startp[0]) {
                if (*from == '\0')
                    break;
                from++;
            }
            at_bol = 0;
        }
        free(prog);
    }
    free(t);
    free(p);
    reg_ic = FALSE;
    return 0;
}
