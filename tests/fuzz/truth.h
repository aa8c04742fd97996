// The keys targets' check that the screen tells the truth: whenever the
// editor is about to wait for a key, the terminal must show in its text
// window what a full redraw would, and in the text the cursor must stand
// on the cursor cell.  On dalmo-ansi the terminal is a strict model fed
// with every byte written; on dalmo-bios it is the emulated adapter.
#ifndef TRUTH_H
#define TRUTH_H

// From a blank screen on; `adapter`: read the adapter instead of the bytes.
void truth_start(int adapter);
void truth_stop(void);

#endif
