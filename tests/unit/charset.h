// The caller's character set for one test: DALMO_CHARSET set and read
// again, and put back as it was afterwards.
#ifndef CHARSET_H
#define CHARSET_H

#include <cstdlib>
#include <string>

#include "platform.h"

struct CharsetAs {
    bool had;
    std::string was;
    explicit CharsetAs(const char *name)
    {
        const char *v = getenv("DALMO_CHARSET");
        had = v != nullptr;
        was = had ? v : "";
        setenv("DALMO_CHARSET", name, 1);
        plat_charset_reload();
    }
    ~CharsetAs()
    {
        if (had)
            setenv("DALMO_CHARSET", was.c_str(), 1);
        else
            unsetenv("DALMO_CHARSET");
        plat_charset_reload();
    }
    CharsetAs(const CharsetAs &) = delete;
    CharsetAs &operator=(const CharsetAs &) = delete;
};

#endif
