// Test helper: what the editor sends to the terminal while a piece of code
// runs (standard output is redirected into a file for the time).
#ifndef CAPTURE_H
#define CAPTURE_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "dalmo.h"

inline std::string capture_output(const std::function<void()> &fn)
{
    char name[] = "/tmp/dalmo-out-XXXXXX";
    int fd = mkstemp(name);
    fflush(stdout);
    int saved = dup(1);
    dup2(fd, 1);
    fn();
    flushbuf();
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(fd);
    std::ifstream f(name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    unlink(name);
    return ss.str();
}

// What the status row shows, as far as the bytes sent have made it so (the
// screen's image of the terminal), without its trailing blanks.  A message
// goes out as what differs from what the row showed before.
inline std::string status_shown(void)
{
    if (Realscreen == nullptr || Rows <= 0 || Columns <= 0)
        return "";
    std::string row(Realscreen + (Rows - 1) * Columns, (size_t)Columns);
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

// Until the terminal output is built, messages cannot be seen.
inline bool output_works(void)
{
    return capture_output([] { outstr("probe"); }).find("probe") != std::string::npos;
}

#endif
