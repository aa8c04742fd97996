// Shared between the console and the process services: the child of a
// command gets the terminal as the user's shell expects it, and the
// editor's modes come back afterwards.
#ifndef DALMO_TTY_H
#define DALMO_TTY_H

void tty_suspend(void);             // cooked modes back, remembering what was raw
void tty_resume(void);              // raw again where it was raw before

#endif
