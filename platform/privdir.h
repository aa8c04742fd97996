// Shared between the file and the process services: a command is given
// the private directory's files as descriptors, opened through it.
#ifndef DALMO_PRIVDIR_H
#define DALMO_PRIVDIR_H

// A file plat_privtemp made, opened anew for reading or (emptied) for
// writing, and still the very file made; -1 otherwise.
int privdir_open(const char *name, int writing);

#endif
