// File names: any text through fixname, and its own result once more.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzfix.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fz_init();
    if (size > 1024)
        return 0;
    std::string s((const char *)data, size);
    char *name = strdup(s.c_str());
    char *r = fixname(name);
    if (r == nullptr || strlen(r) >= 128 || strchr(r, '/') != nullptr)
        abort();
    r = fixname(r);
    if (r == nullptr || strlen(r) >= 128)
        abort();
    free(name);
    return 0;
}
