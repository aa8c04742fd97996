// The compiled form of a regular expression, as regcomp writes it and the
// matchers read it: regexp.cpp, regsub.cpp and the tests' reference
// backtracker all take the format from here, so that it is stated once.
//
// The program is a byte string: RE_MAGIC, then nodes.  A node is its
// opcode (1 byte), the offset of the next node (2 bytes, high byte first,
// 0 = none; subtracted for RE_LOOP, added otherwise), then its operand: a
// zero-terminated string for RE_LITERAL, RE_INSET and RE_NOTINSET, the
// repeated one-character node for RE_STAR and RE_PLUS (placed right after
// them, its own next offset 0), nothing for the others.  The first node
// is always an RE_ALT.
#ifndef REGPROG_H
#define REGPROG_H

#include "dalmo.h"

enum {
    RE_END = 0,             // the match succeeds
    RE_LINESTART = 1,       // empty, at the start of a text given with at_bol
    RE_LINEEND = 2,         // empty, at the end of the text
    RE_ANYCHAR = 3,
    RE_INSET = 4,
    RE_NOTINSET = 5,
    RE_ALT = 6,             // operand: this alternative; next: the next one
    RE_LOOP = 7,            // empty; leads back to an earlier node
    RE_LITERAL = 8,
    RE_EMPTY = 9,
    RE_STAR = 10,
    RE_PLUS = 11,
    RE_OPEN = 20,           // + group number 1..9
    RE_CLOSE = 30,          // + group number 1..9
};

constexpr unsigned char RE_MAGIC = 0x9C;
constexpr long RE_MAXSIZE = 32767;  // a program is smaller than this

inline int op_of(const unsigned char *p) { return p[0]; }
inline const unsigned char *operand(const unsigned char *p) { return p + 3; }
inline const char *opstr(const unsigned char *p) { return (const char *)(p + 3); }

inline int re_isopen(int op) { return op > RE_OPEN && op < RE_OPEN + NSUBEXP; }
inline int re_isclose(int op) { return op > RE_CLOSE && op < RE_CLOSE + NSUBEXP; }

// The node after p, or null at the end of a chain.
inline const unsigned char *re_next(const unsigned char *p)
{
    int off = (p[1] << 8) | p[2];
    if (off == 0)
        return nullptr;
    return op_of(p) == RE_LOOP ? p - off : p + off;
}

// A letter without regard to case when reg_ic is set; bytes 128-255 are
// never letters.
inline int re_fold(int c)
{
    c &= 0xFF;
    if (reg_ic && c >= 'a' && c <= 'z')
        return c - 'a' + 'A';
    return c;
}

// The engines behind regscan one at a time, for the tests that hold them
// against each other and against the reference.
int vm_pikeexec(regexp *prog, const char *string, int at_bol);     // as regexec, the Pike VM alone
// The forward automaton alone: 1 and *end where the leftmost-first match
// ends, 0 for no match, -1 when it gave the text up (its cache was flushed
// too often, or no memory, or an interrupt).
int dfa_exec(regexp *prog, const char *string, int at_bol, const char **end);
// The backward automaton alone, from the end of a match: 1 and *start,
// the first position a match ending at end can start from; -1 as above.
int dfa_startof(regexp *prog, const char *string, int at_bol, const char *end, const char **start);

#endif
