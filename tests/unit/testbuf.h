// Test helpers: a buffer built from a list of texts, read back as texts.
#ifndef TESTBUF_H
#define TESTBUF_H

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dalmo.h"

inline void tb_positions(void)
{
    if (Filemem == nullptr)
        posalloc();
}

// A fresh buffer holding the given lines (none: the empty buffer).
inline void tb_make(const std::vector<std::string> &lines)
{
    tb_positions();
    if (Filemem->linep != nullptr)
        freeall();
    filealloc();
    LINE *after = Filemem->linep;
    for (size_t i = 0; i < lines.size(); i++) {
        LINE *l;
        if (i == 0) {
            l = Filemem->linep;
            int size = (int)lines[0].size() + 1;
            char *s = textalloc((size_t)size);
            strcpy(s, lines[0].c_str());
            line_settext(l, s, size);
        } else {
            l = newline((int)lines[i].size());
            strcpy(l->s, lines[i].c_str());
            l->prev = after;
            l->next = after->next;
            after->next->prev = l;
            after->next = l;
        }
        after = l;
    }
    renum();
    *Curschar = *Filemem;
}

inline std::vector<std::string> tb_lines(void)
{
    std::vector<std::string> v;
    for (LINE *l = Filemem->linep; l != Fileend->linep; l = l->next)
        v.push_back(l->s);
    return v;
}

inline LINE *tb_line(int n)     // 1-based text line
{
    LINE *l = Filemem->linep;
    while (--n > 0)
        l = l->next;
    return l;
}

inline void tb_at(LPTR *p, int line, int col)     // 1-based line, 0-based column
{
    p->linep = tb_line(line);
    p->index = col;
}

inline int tb_lineno(const LINE *l)    // 1-based number of a text line
{
    int n = 1;
    for (LINE *x = Filemem->linep; x != l; x = x->next)
        n++;
    return n;
}

#endif
