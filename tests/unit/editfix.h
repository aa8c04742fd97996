// Fixture for the editing tests: a buffer, a cleared editor state, and keys
// run through the edit loop as if typed.
#ifndef EDITFIX_H
#define EDITFIX_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testbuf.h"

// Puts the editor back in its start state (dalmo_reset) on a 24x80 screen
// and a buffer of the given lines, the cursor on line `line`, column `col`.
inline void ef_start(const std::vector<std::string> &lines, int line = 1, int col = 0)
{
    dalmo_reset();
    screen_size(24, 80);
    tb_make(lines);
    Curschar->linep = tb_line(line);
    Curschar->index = col;
    Curswant = col;         // as the cursor update would have it
    *Topchar = *Filemem;
    *Botchar = *Fileend;
}

// Keys through the input queue: the loop reads them back exactly as typed
// keys, but with stuffed input pending (no autoindent, no refresh).  What a
// command pushes goes behind what is queued, so a group of keys that must
// come after such a command is split off with NEXT: each group is queued
// once the one before has been used up.
#define NEXT "\x1f"
inline void ef_keys(const std::string &k)
{
    size_t from = 0;
    for (;;) {
        size_t to = k.find('\x1f', from);
        std::string part = k.substr(from, to == std::string::npos ? std::string::npos : to - from);
        stuffin(part.c_str());
        while (anyinput())
            edit_turn();
        if (to == std::string::npos)
            break;
        from = to + 1;
    }
}

// Keys handed to the loop one by one with nothing queued, as from the
// keyboard.  Only for keys that read no further keys.
inline void ef_type(const std::string &k)
{
    for (unsigned char c : k) {
        edit_key(c);
        while (anyinput())
            edit_turn();
    }
}

inline int ef_lineno(void)
{
    return (int)cntllines(Filemem, Curschar);
}

inline std::string ef_queue(void)
{
    std::string s;
    while (anyinput())
        s += (char)vgetc();
    return s;
}

#endif
