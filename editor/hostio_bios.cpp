// The output half of hostio for dalmo-bios: the PC's video services.
#include "dalmo.h"
