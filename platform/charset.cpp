// The PC's character set, code page 437, and what the caller's terminal
// takes for its bytes 128 to 255: the bytes themselves (an ANSI-BBS
// terminal), their glyphs in UTF-8, or nothing over 127 at all.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform.h"
#include "reset.h"

// The glyph of each byte from 128 to 255, as a Unicode code point.
static constexpr uint16_t cp437_ucs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

static int charset = -1;            // CS_*, or -1: not read yet

static int names_utf8(const char *v)
{
    // "en_US.UTF-8", "C.utf8", "de_DE.utf-8@euro"
    for (const char *p = v; *p != '\0'; p++)
        if (strncasecmp(p, "utf-8", 5) == 0 || strncasecmp(p, "utf8", 4) == 0)
            return 1;
    return 0;
}

int plat_charset_reload(void)
{
    const char *v = getenv("DALMO_CHARSET");
    if (v != nullptr && strcasecmp(v, "cp437") == 0)
        return charset = CS_CP437;
    if (v != nullptr && strcasecmp(v, "utf8") == 0)
        return charset = CS_UTF8;
    if (v != nullptr && strcasecmp(v, "ascii") == 0)
        return charset = CS_ASCII;
    // The first of these that is set and not empty is the one in force.
    for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char *l = getenv(name);
        if (l != nullptr && *l != '\0')
            return charset = names_utf8(l) ? CS_UTF8 : CS_ASCII;
    }
    return charset = CS_ASCII;
}

int plat_charset(void)
{
    return charset < 0 ? plat_charset_reload() : charset;
}

uint32_t plat_cp437_ucs(int c)
{
    c &= 0xFF;
    return c < 0x80 ? (uint32_t)c : cp437_ucs[c - 0x80];
}

int plat_cp437_utf8(int c, char *out)
{
    uint32_t u = plat_cp437_ucs(c);
    if (u < 0x80) {
        out[0] = (char)u;
        return 1;
    }
    if (u < 0x800) {
        out[0] = (char)(0xC0 | (u >> 6));
        out[1] = (char)(0x80 | (u & 0x3F));
        return 2;
    }
    out[0] = (char)(0xE0 | (u >> 12));
    out[1] = (char)(0x80 | ((u >> 6) & 0x3F));
    out[2] = (char)(0x80 | (u & 0x3F));
    return 3;
}

int plat_ucs_cp437(uint32_t u)
{
    if (u < 0x80)
        return (int)u;
    // The table's own order is the bytes'; look the code point up in a
    // copy sorted by code point.
    struct pair { uint16_t ucs; uint8_t byte; };
    static pair sorted[128];
    static bool made = false;
    if (!made) {
        for (int i = 0; i < 128; i++)
            sorted[i] = {cp437_ucs[i], (uint8_t)(0x80 + i)};
        std::sort(sorted, sorted + 128, [](const pair &a, const pair &b) { return a.ucs < b.ucs; });
        made = true;
    }
    if (u > 0xFFFF)
        return -1;
    const pair *p = std::lower_bound(sorted, sorted + 128, (uint16_t)u,
                                     [](const pair &a, uint16_t v) { return a.ucs < v; });
    return (p != sorted + 128 && p->ucs == u) ? p->byte : -1;
}

// ---------------------------------------------------------------- reset

void charset_reset(void)
{
    charset = -1;
}
