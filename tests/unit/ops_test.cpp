// The yank buffer and put, and the case operator, run in-process over small
// buffers.
#include <gtest/gtest.h>

#include "testbuf.h"

using V = std::vector<std::string>;

// Lines count from 1 and columns from 0. The position points into the current line list, so it has
// to be set again after each tb_make.
static void at(LPTR *p, int line, int col)
{
    p->linep = tb_line(line);
    p->index = col;
}

// Set up an operator from (l1,c1) to the cursor at (l2,c2).
static void range(int op, int type, int incl, int l1, int c1, int l2, int c2)
{
    // A type of 1 means whole lines and 0 means characters. With characters, incl tells whether
    // the one at the far end belongs to the range; the cursor may also lie before startop, as
    // after a backwards motion.
    operator_ = op;
    mtype = type;
    mincl = incl;
    at(&startop, l1, c1);
    at(Curschar, l2, c2);
    *Topchar = *Filemem;
}

class Ops : public ::testing::Test {};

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
        range(OP_YANK, r.type, r.incl, r.l1, r.c1, r.l2, r.c2);
        ASSERT_TRUE(doyank());
        // y returns the cursor to where the operator was typed
        EXPECT_EQ(Curschar->linep, startop.linep);
        EXPECT_EQ(Curschar->index, startop.index);
        operator_ = OP_NONE;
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
    range(OP_YANK, MT_LINE, 0, 1, 0, 3, 0);
    EXPECT_FALSE(doyank());
    EXPECT_EQ(Curschar->linep, tb_line(3));     // where the motion left it
    operator_ = OP_NONE;
    at(Curschar, 1, 0);
    doput(FORWARD);                              // nothing usable: no change
    EXPECT_EQ(tb_lines().size(), 3u);

    tb_make({a, b, c});                          // exactly 4094
    range(OP_YANK, MT_LINE, 0, 1, 0, 3, 0);
    EXPECT_TRUE(doyank());
    operator_ = OP_NONE;
    at(Curschar, 3, 0);
    doput(FORWARD);
    EXPECT_EQ(tb_lines(), (V{a, b, c, a, b, c}));
}

TEST_F(Ops, EmptyRangesYankNothing)
{
    tb_make({"abc"});
    range(OP_YANK, MT_CHAR, 0, 1, 0, 1, 0);                  // exclusive, first position
    EXPECT_TRUE(doyank());
    operator_ = OP_NONE;
    doput(FORWARD);
    EXPECT_EQ(tb_lines(), (V{"abc"}));

    tb_make({""});
    range(OP_YANK, MT_CHAR, 1, 1, 0, 1, 0);                  // "y$" on an empty line
    EXPECT_TRUE(doyank());
    operator_ = OP_NONE;
    doput(FORWARD);
    EXPECT_EQ(tb_lines(), (V{""}));
}

TEST_F(Ops, NothingYankedYetBeeps)
{
    // A failed yank leaves nothing usable, whatever came before.
    tb_make({std::string(5000, 'x')});
    range(OP_YANK, MT_LINE, 0, 1, 0, 1, 0);
    EXPECT_FALSE(doyank());
    operator_ = OP_NONE;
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
        range(OP_TILDE, r.type, r.incl, r.l1, r.c1, r.l2, r.c2);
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
    range(OP_TILDE, MT_CHAR, 1, 1, 0, 1, 1);
    dotilde('f', 'b', 0);
    EXPECT_STREQ(Redobuff, "~fb");
    range(OP_TILDE, MT_LINE, 0, 1, 0, 1, 0);
    dotilde('~', 0, 3);
    EXPECT_STREQ(Redobuff, "~3~");
}

// ---------------------------------------------------------------- delete, change

struct OpRow {
    // Shared by the delete and change tests. The range is given ready-made; key and num describe
    // the motion that would have produced it and must agree with the redo text.
    const char *name;
    V text;
    int type, incl, l1, c1, l2, c2;
    int key;            // the motion key, for the repeat form
    long num;
    V after;
    int cl, cc;         // cursor afterwards
    const char *redo;
};

TEST_F(Ops, DeleteAndUndo)
{
    const OpRow rows[] = {
        {"dd", {"a", "b", "c"}, 1, 0, 2, 0, 2, 0, 'd', 0, {"a", "c"}, 2, 0, "dd"},
        {"3dd at the end", {"a", "b", "c", "d"}, 1, 0, 2, 0, 4, 0, 'd', 3, {"a"}, 1, 0, "d3d"},
        {"dd of every line", {"a", "b"}, 1, 0, 1, 0, 2, 0, 'j', 0, {""}, 1, 0, "dj"},
        {"dw", {"abc def"}, 0, 0, 1, 0, 1, 4, 'w', 0, {"def"}, 1, 0, "dw"},
        {"d$", {"abc def"}, 0, 1, 1, 4, 1, 6, '$', 0, {"abc "}, 1, 3, "d$"},
        {"db backwards", {"abcdef"}, 0, 0, 1, 4, 1, 1, 'b', 0, {"aef"}, 1, 1, "db"},
        {"dh in column 0", {"abc"}, 0, 0, 1, 0, 1, 0, 'h', 0, {"abc"}, 1, 0, "dh"},
        {"dfx", {"abcxd"}, 0, 1, 1, 1, 1, 3, 'f', 0, {"ad"}, 1, 1, "dfx"},
        {"dw ending in column 0", {"abc", "def"}, 0, 0, 1, 1, 2, 0, 'w', 0, {"adef"}, 1, 1, "dw"},
        {"from column 0 to column 0", {"abc", "def"}, 0, 0, 1, 0, 2, 0, 'w', 0, {"def"}, 1, 0, "dw"},
        {"over three lines, inclusive", {"abc", "def", "ghi"}, 0, 1, 1, 1, 3, 1, 'e', 0, {"ai"}, 1, 1, "de"},
        {"over two lines, exclusive", {"abc", "def"}, 0, 0, 1, 1, 2, 2, 'w', 0, {"af"}, 1, 1, "dw"},
        {"to the end of the next line", {"abc", "de", "f"}, 0, 1, 1, 3, 2, 1, 'e', 0, {"abc", "f"}, 1, 2, "de"},
        {"d$ on an empty line", {"", "x"}, 0, 1, 1, 0, 1, 0, '$', 0, {"", "x"}, 1, 0, "d$"},
    };
    for (const OpRow &r : rows) {
        SCOPED_TRACE(r.name);
        tb_make(r.text);
        range(OP_DELETE, r.type, r.incl, r.l1, r.c1, r.l2, r.c2);
        int c2 = r.redo[0] != '\0' && r.key == 'f' ? 'x' : 0;
        dodelete(r.key, c2, r.num);
        EXPECT_EQ(tb_lines(), r.after);
        EXPECT_EQ(Curschar->linep, tb_line(r.cl));
        EXPECT_EQ(Curschar->index, r.cc);
        EXPECT_STREQ(Redobuff, r.redo);
        operator_ = OP_NONE;
        u_undo();
        EXPECT_EQ(tb_lines(), r.text);
        u_undo();
        EXPECT_EQ(tb_lines(), r.after);
    }
}

TEST_F(Ops, DeletedTextIsPut)
{
    // the yank buffer holds exactly what went
    tb_make({"abc def", "xy"});
    range(OP_DELETE, MT_CHAR, 1, 1, 4, 1, 6);
    dodelete('$', 0, 0);
    operator_ = OP_NONE;
    at(Curschar, 2, 1);
    doput(FORWARD);
    EXPECT_EQ(tb_lines(), (V{"abc ", "xydef"}));

    tb_make({"abc", "def"});
    range(OP_DELETE, MT_CHAR, 0, 1, 1, 2, 0);
    dodelete('w', 0, 0);
    operator_ = OP_NONE;
    doput(FORWARD);
    EXPECT_EQ(tb_lines(), (V{"adef", "bc", ""}));

    tb_make({"a", "b", "c"});
    range(OP_DELETE, MT_LINE, 0, 2, 0, 2, 0);
    dodelete('d', 0, 0);
    operator_ = OP_NONE;
    doput(BACKWARD);
    EXPECT_EQ(tb_lines(), (V{"a", "b", "c"}));
}

TEST_F(Ops, OversizedDeleteAsks)
{
    std::string big(3000, 'x');
    for (int answer : {'n', 'y'}) {
        SCOPED_TRACE(answer);
        tb_make({"a", big, big, "b"});
        range(OP_DELETE, MT_LINE, 0, 2, 0, 3, 0);
        stuffin(nullptr);
        stuffin(mkstr(answer));
        dodelete('j', 0, 0);
        operator_ = OP_NONE;
        if (answer == 'n') {
            EXPECT_EQ(tb_lines().size(), 4u);
            EXPECT_EQ(Curschar->linep, tb_line(2));     // back at startop
        } else {
            EXPECT_EQ(tb_lines(), (V{"a", "b"}));
            at(Curschar, 1, 0);
            doput(FORWARD);                             // nothing usable
            EXPECT_EQ(tb_lines(), (V{"a", "b"}));
            u_undo();
            EXPECT_EQ(tb_lines(), (V{"a", big, big, "b"}));
        }
    }
}

TEST_F(Ops, ChangeDeletesAndInserts)
{
    const OpRow rows[] = {
        {"cw as ce", {"abc def"}, 0, 1, 1, 0, 1, 2, 'w', 0, {" def"}, 1, 0, "cw"},
        {"c$ appends", {"abc def"}, 0, 1, 1, 4, 1, 6, '$', 0, {"abc "}, 1, 4, "c$"},
        {"cw on the last word", {"abc def"}, 0, 1, 1, 4, 1, 6, 'w', 2, {"abc "}, 1, 4, "c2w"},
        {"exclusive, ending on the last character", {"abc"}, 0, 0, 1, 2, 1, 1, 'h', 0, {"ac"}, 1, 1, "ch"},
        {"over lines", {"abc", "def"}, 0, 1, 1, 1, 2, 1, 'e', 0, {"af"}, 1, 1, "ce"},
        {"cc", {"a", "b", "c"}, 1, 0, 2, 0, 2, 0, 'c', 0, {"a", "", "c"}, 2, 0, "cc"},
        {"cc on the last line", {"a", "b"}, 1, 0, 2, 0, 2, 0, 'c', 0, {"a", ""}, 2, 0, "cc"},
        {"2cc from the top", {"a", "b", "c"}, 1, 0, 1, 0, 2, 0, 'c', 2, {"", "c"}, 1, 0, "c2c"},
        {"cc on the only line", {"abc"}, 1, 0, 1, 1, 1, 1, 'c', 0, {""}, 1, 0, "cc"},
    };
    for (const OpRow &r : rows) {
        SCOPED_TRACE(r.name);
        tb_make(r.text);
        range(OP_CHANGE, r.type, r.incl, r.l1, r.c1, r.l2, r.c2);
        char redo_before[] = "unchanged";
        snprintf(Redobuff, sizeof Redobuff, "%s", redo_before);
        dochange(r.key, 0, r.num);
        EXPECT_EQ(State, INSERT);
        EXPECT_EQ(tb_lines(), r.after);
        EXPECT_EQ(Curschar->linep, tb_line(r.cl));
        EXPECT_EQ(Curschar->index, r.cc);
        EXPECT_EQ(std::string(Insbuff, Insptr - Insbuff), r.redo);
        EXPECT_EQ(Insstart->index, r.type == 1 ? 0 : r.cc);
        State = NORMAL;
        operator_ = OP_NONE;
        u_undo();
        EXPECT_EQ(tb_lines(), r.text);
    }
}

// ---------------------------------------------------------------- shift, join

TEST_F(Ops, ShiftByOneTab)
{
    struct Row { const char *name; V text; int op, l1, l2; long num; V after; int cc; const char *redo; };
    const Row rows[] = {
        {">>", {"abc"}, OP_RSHIFT, 1, 1, 0, {"\tabc"}, 0, ">>"},
        {"<< takes one tab", {"\t\tabc"}, OP_LSHIFT, 1, 1, 0, {"\tabc"}, 0, "<<"},
        {"<< leaves spaces", {"  abc"}, OP_LSHIFT, 1, 1, 0, {"  abc"}, 0, "<<"},
        {"3>> over lines", {"a", "", "c", "d"}, OP_RSHIFT, 1, 3, 3, {"\ta", "\t", "\tc", "d"}, 0, ">3>"},
        {"<j", {"\ta", "b", "\tc"}, OP_LSHIFT, 2, 3, 0, {"\ta", "b", "c"}, 0, "<j"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        tb_make(r.text);
        range(r.op, MT_LINE, 0, r.l1, 0, r.l2, 0);
        int key = r.redo[1] == 'j' ? 'j' : r.redo[0];
        doshift(r.op, key, 0, r.num);
        EXPECT_EQ(tb_lines(), r.after);
        EXPECT_EQ(Curschar->linep, tb_line(r.l1));
        EXPECT_EQ(Curschar->index, r.cc);
        EXPECT_STREQ(Redobuff, r.redo);
        operator_ = OP_NONE;
        u_undo();
        EXPECT_EQ(tb_lines(), r.text);
    }
}

TEST_F(Ops, ShiftKeepsCursorInsideTheLine)
{
    tb_make({"\tabc"});
    range(OP_LSHIFT, MT_LINE, 0, 1, 3, 1, 3);
    doshift(OP_LSHIFT, '<', 0, 0);
    EXPECT_EQ(tb_lines(), (V{"abc"}));
    EXPECT_EQ(Curschar->index, 2);
}

TEST_F(Ops, Join)
{
    struct Row { const char *name; V text; int line; int ok; V after; int cc; };
    // Leading blanks of the lower line shrink to one space and the cursor goes to the first
    // character joined on: "abc" and "   def" give "abc def" with the cursor on 4. A blank already
    // at the end of the upper line stays, so "abc " gives two spaces and column 5. No space is
    // added when either side has no text to separate; the cursor then rests on the last character
    // of "abc", column 2.
    const Row rows[] = {
        {"blanks become one space", {"abc", "   def"}, 1, TRUE, {"abc def"}, 4},
        {"tabs too", {"abc", "\t def", "x"}, 1, TRUE, {"abc def", "x"}, 4},
        {"onto an empty line", {"", "foo"}, 1, TRUE, {"foo"}, 0},
        {"onto an empty line, blanks dropped", {"", "  foo"}, 1, TRUE, {"foo"}, 0},
        {"an empty line joined", {"abc", ""}, 1, TRUE, {"abc"}, 2},
        {"a blank line joined", {"abc", "  "}, 1, TRUE, {"abc"}, 2},
        {"trailing blank kept", {"abc ", "def"}, 1, TRUE, {"abc  def"}, 5},
        {"two empty lines", {"", ""}, 1, TRUE, {""}, 0},
        {"last line", {"abc", "def"}, 2, FALSE, {"abc", "def"}, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        tb_make(r.text);
        at(Curschar, r.line, 0);
        LINE *cl = Curschar->linep;
        u_save(cl->prev, cl->next != nullptr ? cl->next->next : nullptr);
        EXPECT_EQ(dojoin(TRUE), r.ok);
        EXPECT_EQ(tb_lines(), r.after);
        EXPECT_EQ(Curschar->index, r.cc);
        // A refused join changes nothing, so there is no change to undo.
        if (r.ok) {
            u_undo();
            EXPECT_EQ(tb_lines(), r.text);
        }
    }
}

TEST_F(Ops, JoinInsideDeleteKeepsTextAsIs)
{
    tb_make({"abc", "  def"});
    // With FALSE the lines are put together byte for byte: no space is added and the two leading
    // blanks survive. A delete across lines needs this, or it would alter text outside its range.
    EXPECT_TRUE(dojoin(FALSE));
    EXPECT_EQ(tb_lines(), (V{"abc  def"}));
}
