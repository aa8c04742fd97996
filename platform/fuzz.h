// Seams for the fuzz targets only (built with DALMO_FUZZ): keys from
// memory, exits that return to the target, no commands run, no output, and
// files kept inside the working directory.  The shipped programs have none
// of this.
#ifndef DALMO_PLATFORM_FUZZ_H
#define DALMO_PLATFORM_FUZZ_H

#ifdef DALMO_FUZZ
#include <csetjmp>
#include <cstddef>

// The keys plat_readkey hands out; once they are used up the caller is
// taken to have hung up.  Also drops any bytes read ahead.
void plat_fuzz_keys(const unsigned char *data, size_t n);

// Where plat_exit goes instead of ending the process (longjmp with the
// status + 1); null: exit as usual.
void plat_fuzz_exit_to(std::jmp_buf *where);

// With bursts on, keys come in bursts: before most of them another is
// already there (typed ahead), by a rule fixed by their position.
void plat_fuzz_bursts(int on);

// Every byte the editor writes goes to `output`, and `waiting` is called
// each time it is about to wait for a key (null: neither).
void plat_fuzz_watch(void (*output)(const char *, int), void (*waiting)(void));

// The size the terminal's window reports (0 0: none), as a tty would.
void plat_fuzz_termsize(int rows, int cols);

// Whether a host path may be touched: relative and without "..".
int plat_fuzz_confined(const char *path);

// Restricted mode is on: opening or changing any file but the edited one
// and its own temporary files, or running any command but the scrambling
// filter on the two temporary files, aborts (a finding).  A filter runs
// nothing: it copies its input into its output.
void plat_fuzz_restricted(int on);
int plat_fuzz_restricted_on(void);
#endif

#endif
