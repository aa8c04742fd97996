// Patterns and texts: pattern, text and replacement, separated by NUL
// bytes.  The first byte picks case folding (bit 0) and a match at the
// start of a line (bit 1), and the bytes given to the replacement (the rest).
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzfix.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fz_init();
    if (size == 0 || size > 4096)
        return 0;
    int flags = data[0];
    std::string rest((const char *)data + 1, size - 1);
    std::string part[3];
    size_t from = 0;
    for (int i = 0; i < 3; i++) {
        size_t to = i < 2 ? rest.find('\0', from) : std::string::npos;
        if (to == std::string::npos) {
            part[i] = rest.substr(from < rest.size() ? from : rest.size());
            from = rest.size();
        } else {
            part[i] = rest.substr(from, to - from);
            from = to + 1;
        }
    }
    // Heap copies of their own size, so that a read past either is seen.
    char *pat = strdup(part[0].c_str());
    char *text = strdup(part[1].c_str());
    reg_ic = flags & 1;
    regexp *prog = regcomp(pat);
    if (prog != nullptr) {
        if (regexec(prog, text, (flags & 2) != 0)) {
            int destlen = 1 + (flags >> 2) * 8;
            char *dest = (char *)malloc((size_t)destlen);
            if (regsub(prog, part[2].c_str(), dest, destlen))
                if (strlen(dest) >= (size_t)destlen)
                    abort();
            free(dest);
        }
        free(prog);
    }
    free(text);
    free(pat);
    reg_ic = FALSE;
    return 0;
}
