// The output half of hostio for dalmo-ansi: one byte stream on standard output.
#include "dalmo.h"
