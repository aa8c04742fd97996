// File bytes: the input is the file being edited.  It is read as at start,
// its mode lines are run, it is read once more into the middle of itself
// (":r"), shown, and written back.
#include "fuzzfix.h"

static void run_file(void)
{
    freeall();
    filealloc();
    *Curschar = *Filemem;
    *Topchar = *Filemem;
    readfile(Filename, Filemem, FALSE);
    P(PI_MODELINES) = TRUE;
    edit_init();
    fz_drain();
    fz_check_buffer();

    LPTR *mid = gotoline(2);
    if (mid != nullptr) {
        LPTR at = *mid;
        readfile(Filename, &at, TRUE);
    }
    *Curschar = *Filemem;
    updatescreen();
    fz_check_buffer();
    writeit("out.txt", Filemem, gotoline(cntllines(Filemem, Fileend) - 1));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fz_init();
    if (size > 65536)
        return 0;
    fz_reset(0);
    fz_write("fz.txt", data, size);
    fz_run(run_file);
    fz_check_buffer();
    return 0;
}
