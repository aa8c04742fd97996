// Code page 437 and the choice of what the caller's terminal takes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform.h"

// Every test of this binary sees the ASCII forms unless it asks for
// another character set (charset.h): the locale of whoever runs the tests
// must not change what they expect.
namespace {
class AsciiCharset : public ::testing::Environment {
public:
    void SetUp() override
    {
        setenv("DALMO_CHARSET", "ascii", 1);
        plat_charset_reload();
    }
};
const ::testing::Environment *const ascii_env = ::testing::AddGlobalTestEnvironment(new AsciiCharset);
}  // namespace

TEST(Charset, EveryHighByteRoundTripsThroughItsGlyph)
{
    for (int c = 0; c < 256; c++) {
        char out[4];
        int n = plat_cp437_utf8(c, out);
        ASSERT_GE(n, 1);
        ASSERT_LE(n, 3);
        EXPECT_EQ(plat_ucs_cp437(plat_cp437_ucs(c)), c) << c;
    }
}

TEST(Charset, KnownGlyphs)
{
    struct Row { int byte; const char *utf8; };
    const Row rows[] = {
        {0x82, "\xc3\xa9"},             // e acute
        {0x9e, "\xe2\x82\xa7"},         // peseta sign
        {0xb3, "\xe2\x94\x82"},         // box drawing, light vertical
        {0xdb, "\xe2\x96\x88"},         // full block
        {0xe1, "\xc3\x9f"},             // sharp s
        {0xff, "\xc2\xa0"},             // no-break space
        {'A', "A"},
    };
    for (const Row &r : rows) {
        char out[4];
        int n = plat_cp437_utf8(r.byte, out);
        EXPECT_EQ(std::string(out, (size_t)n), r.utf8) << r.byte;
    }
}

TEST(Charset, CharactersCodePage437Lacks)
{
    for (uint32_t u : {0x20ACu, 0x00E3u, 0x1F600u, 0x0080u, 0x00FEu})
        EXPECT_EQ(plat_ucs_cp437(u), -1) << std::hex << u;
}

TEST(Charset, ChosenByTheHostElseByTheLocale)
{
    struct Row { const char *dalmo, *lc_all, *lc_ctype, *lang; int want; };
    const Row rows[] = {
        {"cp437", nullptr, nullptr, "en_US.UTF-8", CS_CP437},
        {"utf8", "C", nullptr, nullptr, CS_UTF8},
        {"ascii", nullptr, nullptr, "en_US.UTF-8", CS_ASCII},
        {"latin1", nullptr, nullptr, "en_US.UTF-8", CS_UTF8},   // unknown: the locale decides
        {nullptr, nullptr, nullptr, "de_DE.utf8", CS_UTF8},
        {nullptr, "", "C.UTF-8", "C", CS_UTF8},                 // an empty one does not count
        {nullptr, "C", "C.UTF-8", nullptr, CS_ASCII},           // the first set one wins
        {nullptr, nullptr, nullptr, nullptr, CS_ASCII},
    };
    auto put = [](const char *name, const char *v) {
        if (v != nullptr)
            setenv(name, v, 1);
        else
            unsetenv(name);
    };
    const char *names[] = {"DALMO_CHARSET", "LC_ALL", "LC_CTYPE", "LANG"};
    std::string saved[4];
    bool had[4];
    for (int i = 0; i < 4; i++) {
        const char *v = getenv(names[i]);
        had[i] = v != nullptr;
        saved[i] = v != nullptr ? v : "";
    }
    for (const Row &r : rows) {
        put("DALMO_CHARSET", r.dalmo);
        put("LC_ALL", r.lc_all);
        put("LC_CTYPE", r.lc_ctype);
        put("LANG", r.lang);
        EXPECT_EQ(plat_charset_reload(), r.want) << (r.dalmo ? r.dalmo : "-") << " " << (r.lang ? r.lang : "-");
        EXPECT_EQ(plat_charset(), r.want);
    }
    for (int i = 0; i < 4; i++)
        put(names[i], had[i] ? saved[i].c_str() : nullptr);
    plat_charset_reload();
}
