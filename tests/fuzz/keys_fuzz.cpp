// Keys as a caller types them: the bytes go through the escape-sequence
// decoder and the special keys into the edit loop on a small buffer.  The
// first byte picks restricted mode (odd) or not.  The run ends when the
// keys are used up, as when a caller hangs up.
#include "fuzzfix.h"

static void run_keys(void)
{
    edit_init();
    for (;;)
        edit_turn();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fz_init();
    if (size == 0)
        return 0;
    fz_reset(data[0] & 1);
    plat_fuzz_keys(data + 1, size - 1);
    fz_run(run_keys);
    fz_check_buffer();
    return 0;
}
