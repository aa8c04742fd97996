// Tags files: the first line of the input is the tag asked for, the rest is
// the file "tags".  The jump's keys run on t.c; then the tag stack is popped.
#include <string>

#include "fuzzfix.h"

static std::string tag;

static void run_tag(void)
{
    P(PI_TAGSTACK) = TRUE;
    dotag(tag.c_str(), FALSE);
    fz_drain();
    fz_check_buffer();
    dotag(tag.c_str(), TRUE);
    fz_drain();
    fz_check_buffer();
    docmdln("untag");
    fz_drain();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fz_init();
    if (size > 65536)
        return 0;
    fz_reset(0);
    std::string in((const char *)data, size);
    size_t nl = in.find('\n');
    tag = in.substr(0, nl);
    tag = tag.c_str();
    std::string body = nl == std::string::npos ? "" : in.substr(nl + 1);
    fz_write("tags", (const uint8_t *)body.data(), body.size());
    fz_run(run_tag);
    fz_check_buffer();
    return 0;
}
