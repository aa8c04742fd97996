// Keys as a caller types them: the bytes go through the escape-sequence
// decoder and the special keys into the edit loop on a small buffer.  The
// first byte picks restricted mode (bit 0), the screen size (bits 1-2) and
// whether numbers, list mode, autoindent and showmatch are on (bit 3).  The
// run ends when the keys are used up, as when a caller hangs up.
#include "fuzzfix.h"

static void run_keys(void)
{
    edit_init();
    for (;;) {
        edit_turn();
        fz_check_cursor();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fz_init();
    if (size == 0)
        return 0;
    static const int sizes[4][2] = {{24, 80}, {5, 20}, {2, 10}, {50, 132}};
    int flags = data[0];
    fz_reset(flags & 1, sizes[(flags >> 1) & 3][0], sizes[(flags >> 1) & 3][1]);
    if (flags & 8) {
        P(PI_NUMBER) = P(PI_LIST) = P(PI_AUTOINDENT) = P(PI_SHOWMATCH) = TRUE;
        P(PI_WRAPSCAN) = FALSE;
    }
    plat_fuzz_keys(data + 1, size - 1);
    fz_run(run_keys);
    fz_check_buffer();
    return 0;
}
