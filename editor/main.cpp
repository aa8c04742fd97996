// Program entry and the stuffed-input queue.
#include "dalmo.h"

#ifdef DALMO_TEST
int dalmo_main(int argc, char **argv)
#else
int main(int argc, char **argv)
#endif
{
    (void)argc;
    (void)argv;
    usage();
    return 1;
}
