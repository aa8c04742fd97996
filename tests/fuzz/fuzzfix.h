// What every fuzz target shares: a private working directory, the editor
// in its start state on a small buffer, and runs that end where the editor
// would have ended the program.
#ifndef FUZZFIX_H
#define FUZZFIX_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "dalmo.h"
#include "fuzz.h"

// Once per process: the working directory and the editor's records.
void fz_init(void);

// Before each input: no files but the fixed ones, parameters as at start,
// the small buffer, normal mode, nothing queued, no keys.  `restricted`
// sets Res; the screen has the given size.
void fz_reset(int restricted, int rows = 24, int cols = 80);

// Runs fn; an exit of the editor (a quit, or keys used up) comes back here.
// Returns the exit status + 1, or 0 when fn returned.
int fz_run(void (*fn)(void));

// Carries out queued keys as the edit loop does (stops at the end of keys),
// checking the cursor after each.
void fz_drain(void);
void fz_check_cursor(void);

// Writes a file in the working directory.
void fz_write(const char *name, const uint8_t *data, size_t n);

// The buffer's lines must be linked both ways and end at the sentinels.
// With DALMO_FUZZ_DUMP set it also shows the start of the buffer.
void fz_check_buffer(void);

#endif
