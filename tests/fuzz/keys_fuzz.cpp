// Keys as a caller types them: the bytes go through the escape-sequence
// decoder and the special keys into the edit loop on a small buffer.  The
// first byte picks restricted mode (bit 0), the screen size (bits 1-2),
// whether numbers, list mode, autoindent and showmatch are on (bit 3) and
// whether keys come in bursts, typed ahead of the editor (bit 5) and the
// caller's character set (bits 6-7: ascii, cp437, utf8, utf8).  The
// run ends when the keys are used up, as when a caller hangs up.  Built
// with FUZZ_BIOS it drives dalmo-bios's output on the emulated adapter,
// which bit 4 makes a TI Professional.  At every wait for a key the
// terminal must show what a full redraw would (truth.cpp).
#include <cstdlib>

#include "fuzzfix.h"
#include "platform.h"
#include "truth.h"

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
#ifdef FUZZ_BIOS
    truth_start(TRUE);
#else
    truth_start(FALSE);
#endif
    static const char *const charsets[4] = {"ascii", "cp437", "utf8", "utf8"};
    setenv("DALMO_CHARSET", charsets[(flags >> 6) & 3], 1);
    fz_reset(flags & 1, sizes[(flags >> 1) & 3][0], sizes[(flags >> 1) & 3][1]);
#ifdef FUZZ_BIOS
    if (flags & 16)
        setenv("DALMO_HOST", "tipro", 1);
    else
        unsetenv("DALMO_HOST");
    plat_video_reset();
    // What windinit finds on each host: its video interrupt and colour.
    host_type = (flags & 16) ? hTIPRO : hIBMPC;
    crt_int = (flags & 16) ? 0x49 : 0x10;
    P(PI_COLOR) = (flags & 16) ? 15 : 7;
    int rows = Rows, cols = Columns;
    out_setup();                    // the size is cut to the adapter's: new images
    if ((Rows != rows || Columns != cols) && screen_size(Rows, Columns) == -1)
        abort();
    screenclear();
#endif
    if (flags & 8) {
        P(PI_NUMBER) = P(PI_LIST) = P(PI_AUTOINDENT) = P(PI_SHOWMATCH) = TRUE;
        P(PI_WRAPSCAN) = FALSE;
    }
    plat_fuzz_bursts(flags & 32);
    // A window as wide as the screen, where rows may run on past their last
    // column, for inputs whose last byte is odd.
    if (data[size - 1] & 1)
        plat_fuzz_termsize(Rows, Columns);
    plat_fuzz_keys(data + 1, size - 1);
    fz_run(run_keys);
    plat_fuzz_termsize(0, 0);
    plat_fuzz_bursts(FALSE);
    truth_stop();
    fz_check_buffer();
    return 0;
}
