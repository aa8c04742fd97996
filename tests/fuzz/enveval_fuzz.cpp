// Environment references in names: the input after the first byte is the
// name, expanded in place in a buffer whose size the first byte picks.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzfix.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int vars;
    if (!vars) {
        vars = 1;
        setenv("H", "/home/caller", 1);
        setenv("HOME", "/h", 1);
        setenv("E", "", 1);
        setenv("S", "$S", 1);           // names itself
        setenv("D", "$H/sub", 1);
        setenv("L", std::string(300, 'x').c_str(), 1);
    }
    fz_init();
    if (size == 0 || size > 1024)
        return 0;
    int len = data[0] + 1;
    std::string name((const char *)data + 1, size - 1);
    name = name.c_str();                // up to the first NUL
    if (name.size() + 1 > (size_t)len)
        len = (int)name.size() + 1;
    char *buf = (char *)malloc((size_t)len);
    memcpy(buf, name.c_str(), name.size() + 1);
    if (EnvEval(buf, len) == 0 && strnlen(buf, (size_t)len) == (size_t)len)
        abort();
    free(buf);
    return 0;
}
