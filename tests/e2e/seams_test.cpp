// The fault and race seams of the tests are in the tests' own copies of
// the programs only: the programs that are installed hold neither the
// seams nor their names.
#include "harness.h"

#include <string>

namespace {

const char *const kSeams[] = {"DALMO_FAULT", "DALMO_SWAP", "DALMO_FILL"};

TEST(Seams, OnlyInTheTestCopiesOfThePrograms)
{
    struct Row {
        const char *path;
        bool seams;
    };
    const Row rows[] = {
        {e2e::dalmo_ansi(), false},
        {e2e::dalmo_bios(), false},
        {e2e::txflip(), false},
        {e2e::dalmo_ansi_seams(), true},
        {e2e::dalmo_bios_seams(), true},
    };
    for (const Row &r : rows) {
        std::string bytes;
        ASSERT_TRUE(e2e::read_file(r.path, &bytes)) << r.path;
        for (const char *name : kSeams)
            EXPECT_EQ(bytes.find(name) != std::string::npos, r.seams) << r.path << " " << name;
    }
}

}  // namespace
