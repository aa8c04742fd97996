// Colon commands as start-up commands and mode lines give them: each line
// of the input goes to docmdln on a small buffer, and what it queues runs.
// The first byte picks restricted mode (odd) or not.  What follows a NUL
// byte are the keys typed meanwhile (for prompts and the help screens).
#include <cstring>
#include <string>

#include "fuzzfix.h"

static std::string lines;

static void run_lines(void)
{
    size_t from = 0;
    for (int n = 0; from <= lines.size() && n < 16; n++) {
        size_t to = lines.find('\n', from);
        if (to == std::string::npos)
            to = lines.size();
        std::string one = lines.substr(from, to - from);
        docmdln(one.c_str());
        fz_drain();
        from = to + 1;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fz_init();
    if (size == 0 || size > 4096)
        return 0;
    fz_reset(data[0] & 1);
    lines.assign((const char *)data + 1, size - 1);
    size_t nul = lines.find('\0');
    if (nul != std::string::npos) {
        plat_fuzz_keys(data + 1 + nul + 1, size - 1 - nul - 1);
        lines.resize(nul);
    }
    fz_run(run_lines);
    fz_check_buffer();
    return 0;
}
