// The version text shown by the help index and the version command.
#include "dalmo.h"

const char *Version = "VELKO - Version 3.69a";
