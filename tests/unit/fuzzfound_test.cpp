// Inputs the fuzz targets found faults with, as plain editing cases.
#include "editfix.h"

struct FoundCase {
    const char *name;
    std::vector<std::string> lines;
    const char *keys;
    std::vector<std::string> want;
};

static const FoundCase found_cases[] = {
    // "}" on the last paragraph stops past the line's end; "r" there used
    // to overwrite the line's terminator.
    {"replace after last paragraph", {"one", "two"}, "G}rz", {"one", "twz"}},
    {"replace after last sentence", {"Go on."}, ")ry", {"Go ony"}},
    // A repeated "r." on an empty line left its "." queued, which repeated
    // the "r" again, for ever.
    {"repeat replace by dot on an empty line", {"ab", "", "c"}, "r.j.j.", {".b", "", "."}},
};

TEST(FuzzFound, Cases)
{
    for (const FoundCase &c : found_cases) {
        ef_start(c.lines);
        ef_keys(c.keys);
        EXPECT_EQ(tb_lines(), c.want) << c.name;
        const LPTR *p = Curschar;
        EXPECT_LT(p->index, (int)strlen(p->linep->s) + (p->linep->s[0] == '\0')) << c.name;
    }
}

// A pattern that costs a backtracker exponential time on one line used to
// stop a substitute as an interrupt would; every line is done now.
TEST(FuzzFound, CostlyPatternStillSubstitutesEveryLine)
{
    const std::string costly(110, 'a');
    ef_start({costly, "Q"});
    got_int = FALSE;
    docmdln("%s/.*.*.*.*.*[Q]/x/");
    EXPECT_FALSE(got_int);
    EXPECT_EQ(tb_lines(), (std::vector<std::string>{costly, "x"}));
}
