// The matcher against the backtracker it replaced (tests/oracle): the same
// match and groups on the text and on each further match from the end of
// the last, as the callers look for them.  Input as for the regexp target:
// flags (bit 0 ignore case, bit 1 at line start), then pattern NUL text
// (anything after a second NUL is not used).  Where the backtracker gives
// up there is nothing to compare.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzfix.h"
#include "oracle/backtrack.h"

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
