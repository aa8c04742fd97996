// The emulated PC: ROM bytes and the video services.  Until the adapter is
// modelled in full, it answers what start-up asks: mode 3, page 0, attribute 7.
#include <cstdlib>
#include <cstring>

#include "platform.h"

// DALMO_HOST=tipro makes the machine a TI Professional (its ROM signature).
static int is_tipro(void)
{
    const char *h = getenv("DALMO_HOST");
    return h != nullptr && strcmp(h, "tipro") == 0;
}

int plat_peekb(unsigned seg, unsigned off)
{
    static const char sig[] = "SYS";
    if (seg == 0xF400 && off >= 0x800D && off < 0x800D + 3)
        return is_tipro() ? sig[off - 0x800D] : 0xFF;
    return 0;
}

void plat_pokeb(unsigned, unsigned, int) {}

void plat_int86(int intno, Regs *r)
{
    if (intno != 0x10)
        return;
    switch (reg_hi(r->ax)) {
    case 0x0F:                      // mode in AL, columns in AH, page in BH
        r->ax = reg_make(80, 3);
        r->bx = reg_make(0, reg_lo(r->bx));
        break;
    case 0x08:                      // attribute in AH, character in AL
        r->ax = reg_make(7, ' ');
        break;
    default:
        break;
    }
}

void plat_video_present(void) {}
