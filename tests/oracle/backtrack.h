// The matcher as it was before it ran in linear time: a recursive
// backtracker over the same compiled program.  Kept only as the reference
// that the differential tests compare the editor's matcher with.
#ifndef ORACLE_BACKTRACK_H
#define ORACLE_BACKTRACK_H

#include "dalmo.h"

// As regexec: 1 with startp/endp filled, 0 for no match; -1 when the
// attempt went past max_steps steps or a recursion depth of max_depth, and
// so has no answer to compare.
int backtrack_regexec(regexp *prog, const char *string, int at_bol, long max_steps, int max_depth);

#endif
