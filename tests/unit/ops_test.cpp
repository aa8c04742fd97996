// The yank buffer and put, and the case operator, run in-process over small
// buffers.
#include <gtest/gtest.h>

#include "testbuf.h"

using V = std::vector<std::string>;

static void at(LPTR *p, int line, int col)
{
    p->linep = tb_line(line);
    p->index = col;
}

// Set up an operator from (l1,c1) to the cursor at (l2,c2).
static void range(int op, int type, int incl, int l1, int c1, int l2, int c2)
{
    operator_ = op;
    mtype = type;
    mincl = incl;
    at(&startop, l1, c1);
    at(Curschar, l2, c2);
    *Topchar = *Filemem;
}

class Ops : public ::testing::Test {
protected:
    void SetUp() override { P(PI_REPORT) = 5; }
    void TearDown() override { operator_ = 0; }
};

TEST_F(Ops, YankThenPutBothWays)
{
    struct Row {
        const char *name;
        V text;
        int type, incl, l1, c1, l2, c2;     // the yank
        int pl, pc, dir;                    // where it is put
        V after;
        int cl, cc;                         // cursor after the put
    };
    const Row rows[] = {
        {"yy p", {"abc", "def"}, 1, 0, 1, 1, 1, 1, 2, 0, FORWARD, {"abc", "def", "abc"}, 3, 0},
        {"yy P", {"abc", "def"}, 1, 0, 1, 1, 1, 1, 2, 2, BACKWARD, {"abc", "abc", "def"}, 2, 0},
        {"yy P on first line", {"abc", "def"}, 1, 0, 2, 0, 2, 0, 1, 0, BACKWARD, {"def", "abc", "def"}, 1, 0},
        {"yj p", {"L1", "L2", "x"}, 1, 0, 1, 0, 2, 0, 3, 0, FORWARD, {"L1", "L2", "x", "L1", "L2"}, 4, 0},
        {"empty line yanked", {"a", "", "b"}, 1, 0, 2, 0, 2, 0, 3, 0, FORWARD, {"a", "", "b", ""}, 4, 0},
        {"empty last line", {"a", "", "b"}, 1, 0, 1, 0, 2, 0, 3, 0, FORWARD, {"a", "", "b", "a", ""}, 4, 0},
        {"single empty first line", {"", "b"}, 1, 0, 1, 0, 1, 0, 2, 0, FORWARD, {"", "b", ""}, 3, 0},
        {"charwise p", {"xy", "abc"}, 0, 1, 1, 0, 1, 1, 2, 0, FORWARD, {"xy", "axybc"}, 2, 1},
        {"charwise P", {"xy", "abc"}, 0, 1, 1, 0, 1, 1, 2, 0, BACKWARD, {"xy", "xyabc"}, 2, 0},
        {"exclusive", {"xyz", "abc"}, 0, 0, 1, 0, 1, 2, 2, 2, FORWARD, {"xyz", "abcxy"}, 2, 3},
        {"p on empty line", {"xy", ""}, 0, 1, 1, 0, 1, 1, 2, 0, FORWARD, {"xy", "xy"}, 2, 0},
        {"over a line end", {"abc", "def", "g"}, 0, 1, 1, 1, 2, 0, 3, 0, FORWARD, {"abc", "def", "g", "bc", "d"}, 4, 0},
        {"to column 0, exclusive", {"abc", "def", "g"}, 0, 0, 1, 1, 2, 0, 3, 0, FORWARD, {"abc", "def", "g", "bc", ""}, 4, 0},
        {"backwards motion", {"abcd"}, 0, 0, 1, 3, 1, 1, 1, 0, FORWARD, {"abcbcd"}, 1, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        tb_make(r.text);
        range(2, r.type, r.incl, r.l1, r.c1, r.l2, r.c2);
        ASSERT_TRUE(doyank());
        // y returns the cursor to where the operator was typed
        EXPECT_EQ(Curschar->linep, startop.linep);
        EXPECT_EQ(Curschar->index, startop.index);
        operator_ = 0;
        at(Curschar, r.pl, r.pc);
        Changed = FALSE;
        doput(r.dir);
        EXPECT_EQ(tb_lines(), r.after);
        EXPECT_EQ(Curschar->linep, tb_line(r.cl));
        EXPECT_EQ(Curschar->index, r.cc);
        EXPECT_TRUE(Changed);
        for (LINE *l = Filemem->linep; l->next != Fileend->linep; l = l->next)
            EXPECT_LT(l->num, l->next->num);
        u_undo();
        EXPECT_EQ(tb_lines(), r.text);
    }
}

TEST_F(Ops, YankSizeLimit)
{
    std::string a(2000, 'a'), b(2000, 'b'), c(92, 'c');
    // 2000 + NL + 2000 + NL + 93 = 4095 bytes: one too many
    tb_make({a, b, c + "d"});
    range(2, 1, 0, 1, 0, 3, 0);
    EXPECT_FALSE(doyank());
    EXPECT_EQ(Curschar->linep, tb_line(3));     // where the motion left it
    operator_ = 0;
    at(Curschar, 1, 0);
    doput(FORWARD);                              // nothing usable: no change
    EXPECT_EQ(tb_lines().size(), 3u);

    tb_make({a, b, c});                          // exactly 4094
    range(2, 1, 0, 1, 0, 3, 0);
    EXPECT_TRUE(doyank());
    operator_ = 0;
    at(Curschar, 3, 0);
    doput(FORWARD);
    EXPECT_EQ(tb_lines(), (V{a, b, c, a, b, c}));
}

TEST_F(Ops, EmptyRangesYankNothing)
{
    tb_make({"abc"});
    range(2, 0, 0, 1, 0, 1, 0);                  // exclusive, first position
    EXPECT_TRUE(doyank());
    operator_ = 0;
    doput(FORWARD);
    EXPECT_EQ(tb_lines(), (V{"abc"}));

    tb_make({""});
    range(2, 0, 1, 1, 0, 1, 0);                  // "y$" on an empty line
    EXPECT_TRUE(doyank());
    operator_ = 0;
    doput(FORWARD);
    EXPECT_EQ(tb_lines(), (V{""}));
}

TEST_F(Ops, NothingYankedYetBeeps)
{
    // A failed yank leaves nothing usable, whatever came before.
    tb_make({std::string(5000, 'x')});
    range(2, 1, 0, 1, 0, 1, 0);
    EXPECT_FALSE(doyank());
    operator_ = 0;
    doput(BACKWARD);
    EXPECT_EQ(tb_lines().size(), 1u);
}

TEST_F(Ops, CaseOperator)
{
    struct Row { const char *name; V text; int type, incl, l1, c1, l2, c2; V after; };
    const Row rows[] = {
        {"~~", {"aB1c", "x"}, 1, 0, 1, 2, 1, 2, {"Ab1C", "x"}},
        {"~w to next word", {"abc def"}, 0, 0, 1, 0, 1, 4, {"ABC def"}},
        {"~e inclusive", {"abc def"}, 0, 1, 1, 0, 1, 2, {"ABC def"}},
        {"across lines", {"ab", "cd"}, 0, 1, 1, 1, 2, 0, {"aB", "Cd"}},
        {"ends in column 0, exclusive", {"ab", "cd"}, 0, 0, 1, 1, 2, 0, {"aB", "Cd"}},
        {"line-wise, two lines", {"ab", "cd", "ef"}, 1, 0, 2, 1, 3, 0, {"ab", "CD", "EF"}},
        {"high bytes untouched", {"\xe9z"}, 1, 0, 1, 0, 1, 0, {"\xe9Z"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        tb_make(r.text);
        range(7, r.type, r.incl, r.l1, r.c1, r.l2, r.c2);
        Changed = FALSE;
        dotilde('w', 0, 0);
        EXPECT_EQ(tb_lines(), r.after);
        EXPECT_TRUE(Changed);
        EXPECT_EQ(Curschar->linep, tb_line(r.l1));   // back where ~ was typed
        EXPECT_EQ(Curschar->index, r.c1);
        u_undo();
        EXPECT_EQ(tb_lines(), r.text);
    }
}

TEST_F(Ops, RepeatForms)
{
    tb_make({"abc"});
    range(7, 0, 1, 1, 0, 1, 1);
    dotilde('f', 'b', 0);
    EXPECT_STREQ(Redobuff, "~fb");
    range(7, 1, 0, 1, 0, 1, 0);
    dotilde('~', 0, 3);
    EXPECT_STREQ(Redobuff, "~3~");
}
