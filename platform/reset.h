// Each platform file's share of plat_reset: its state as a fresh process
// has it.  The fuzz targets' seams keep their settings.
#ifndef DALMO_PLATFORM_RESET_H
#define DALMO_PLATFORM_RESET_H

void charset_reset(void);
void console_reset(void);
void files_reset(void);
void video_reset(void);

#endif
