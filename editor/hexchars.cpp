// The display table: how each byte of a line is shown and how many columns
// it takes.  Control characters show in caret form.  Bytes 128 to 255 are
// code page 437 text: where the terminal shows its glyphs (an ANSI-BBS
// terminal, a UTF-8 one through the output's encoding, the PC's own screen)
// each is one cell of its own; elsewhere it shows as its hex value in angle
// brackets, so that no C1 control ever reaches the terminal raw.
#include "dalmo.h"

static constexpr charinfo glyph = {1, nullptr};

const charinfo &charform(int c)
{
    c &= 0xFF;
    return c >= 0x80 && out_glyphs() ? glyph : chars[c];
}

// Maps each byte value to a column count and the text that stands for it; a null text means there
// is no replacement and the width is 1. Entries are found by position alone, so one added or
// dropped shifts all that follow. The index must be an unsigned byte: 0x9B gives {4, "<9b>"}, but
// as a negative char it would read before the table. Each count must equal the length of its text,
// or column sums drift from what is drawn. Byte 0 has no text, and newline has "[ERROR]", 7 wide.
// The extern is needed because a const object is otherwise local to its file.
extern const charinfo chars[256] = {
    // control characters
    {1, nullptr}, {2, "^A"}, {2, "^B"}, {2, "^C"}, {2, "^D"}, {2, "^E"}, {2, "^F"}, {2, "^G"},
    {2, "^H"}, {2, "^I"}, {7, "[ERROR]"}, {2, "^K"}, {2, "^L"}, {2, "^M"}, {2, "^N"}, {2, "^O"},
    {2, "^P"}, {2, "^Q"}, {2, "^R"}, {2, "^S"}, {2, "^T"}, {2, "^U"}, {2, "^V"}, {2, "^W"},
    {2, "^X"}, {2, "^Y"}, {2, "^Z"}, {2, "^["}, {2, "^\\"}, {2, "^]"}, {2, "^^"}, {2, "^_"},
    // printable ASCII
    {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr},
    {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr},
    {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr},
    {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr},
    {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr},
    {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr},
    {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr},
    {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr},
    {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr},
    {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr},
    {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr},
    {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {1, nullptr}, {2, "^?"},
    // eighth-bit bytes
    {4, "<80>"}, {4, "<81>"}, {4, "<82>"}, {4, "<83>"}, {4, "<84>"}, {4, "<85>"}, {4, "<86>"}, {4, "<87>"},
    {4, "<88>"}, {4, "<89>"}, {4, "<8a>"}, {4, "<8b>"}, {4, "<8c>"}, {4, "<8d>"}, {4, "<8e>"}, {4, "<8f>"},
    {4, "<90>"}, {4, "<91>"}, {4, "<92>"}, {4, "<93>"}, {4, "<94>"}, {4, "<95>"}, {4, "<96>"}, {4, "<97>"},
    {4, "<98>"}, {4, "<99>"}, {4, "<9a>"}, {4, "<9b>"}, {4, "<9c>"}, {4, "<9d>"}, {4, "<9e>"}, {4, "<9f>"},
    {4, "<a0>"}, {4, "<a1>"}, {4, "<a2>"}, {4, "<a3>"}, {4, "<a4>"}, {4, "<a5>"}, {4, "<a6>"}, {4, "<a7>"},
    {4, "<a8>"}, {4, "<a9>"}, {4, "<aa>"}, {4, "<ab>"}, {4, "<ac>"}, {4, "<ad>"}, {4, "<ae>"}, {4, "<af>"},
    {4, "<b0>"}, {4, "<b1>"}, {4, "<b2>"}, {4, "<b3>"}, {4, "<b4>"}, {4, "<b5>"}, {4, "<b6>"}, {4, "<b7>"},
    {4, "<b8>"}, {4, "<b9>"}, {4, "<ba>"}, {4, "<bb>"}, {4, "<bc>"}, {4, "<bd>"}, {4, "<be>"}, {4, "<bf>"},
    {4, "<c0>"}, {4, "<c1>"}, {4, "<c2>"}, {4, "<c3>"}, {4, "<c4>"}, {4, "<c5>"}, {4, "<c6>"}, {4, "<c7>"},
    {4, "<c8>"}, {4, "<c9>"}, {4, "<ca>"}, {4, "<cb>"}, {4, "<cc>"}, {4, "<cd>"}, {4, "<ce>"}, {4, "<cf>"},
    {4, "<d0>"}, {4, "<d1>"}, {4, "<d2>"}, {4, "<d3>"}, {4, "<d4>"}, {4, "<d5>"}, {4, "<d6>"}, {4, "<d7>"},
    {4, "<d8>"}, {4, "<d9>"}, {4, "<da>"}, {4, "<db>"}, {4, "<dc>"}, {4, "<dd>"}, {4, "<de>"}, {4, "<df>"},
    {4, "<e0>"}, {4, "<e1>"}, {4, "<e2>"}, {4, "<e3>"}, {4, "<e4>"}, {4, "<e5>"}, {4, "<e6>"}, {4, "<e7>"},
    {4, "<e8>"}, {4, "<e9>"}, {4, "<ea>"}, {4, "<eb>"}, {4, "<ec>"}, {4, "<ed>"}, {4, "<ee>"}, {4, "<ef>"},
    {4, "<f0>"}, {4, "<f1>"}, {4, "<f2>"}, {4, "<f3>"}, {4, "<f4>"}, {4, "<f5>"}, {4, "<f6>"}, {4, "<f7>"},
    {4, "<f8>"}, {4, "<f9>"}, {4, "<fa>"}, {4, "<fb>"}, {4, "<fc>"}, {4, "<fd>"}, {4, "<fe>"}, {4, "<ff>"},
};
