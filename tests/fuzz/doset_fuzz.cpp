// ":set" arguments: each line of the input goes to doset, in a buffer of
// its own size.  A listing waits for a key; there are none, so it ends.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzfix.h"

static std::string lines;

static void run_set(void)
{
    size_t from = 0;
    for (int n = 0; from <= lines.size() && n < 16; n++) {
        size_t to = lines.find('\n', from);
        if (to == std::string::npos)
            to = lines.size();
        char *arg = strdup(lines.substr(from, to - from).c_str());
        doset(arg);
        free(arg);
        updatescreen();
        from = to + 1;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fz_init();
    if (size > 4096)
        return 0;
    fz_reset(0);
    lines.assign((const char *)data, size);
    fz_run(run_set);
    fz_check_buffer();
    return 0;
}
