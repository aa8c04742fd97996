// Line and character changes at the cursor, and finding line n.
#include "editfix.h"

namespace {

// Calls the line and character editing functions directly on small buffers. ef_start loads the
// text and can place the cursor, with lines counted from 1 and columns from 0; a test then makes
// its change and checks the text, the cursor and, where they matter, the Changed flag and the
// links between lines.
TEST(Gotoline, Table)
{
    ef_start({"a", "b", "c"});
    // 0 and numbers past the end give the last line, but a negative number gives the first.
    struct { long n; int line; } rows[] = {{1, 1}, {2, 2}, {3, 3}, {0, 3}, {4, 3}, {99999, 3}, {-5, 1}};
    for (auto &r : rows) {
        LPTR *p = gotoline(r.n);
        EXPECT_EQ(p->linep, tb_line(r.line)) << r.n;
        EXPECT_EQ(p->index, 0);
    }
}

TEST(Gotoline, BeyondSixteenBits)
{
    std::vector<std::string> lines;
    for (int i = 1; i <= 60001; i++)
        lines.push_back(std::to_string(i));
    ef_start(lines);
    EXPECT_STREQ(gotoline(60000)->linep->s, "60000");
    // 40000 does not fit a signed 16-bit number, where it would turn into -25536.
    EXPECT_STREQ(gotoline(40000)->linep->s, "40000");
    ef_keys("60000G");
    EXPECT_STREQ(Curschar->linep->s, "60000");
    EXPECT_EQ(ef_lineno(), 60000);
    docmdln("32768");
    EXPECT_STREQ(Curschar->linep->s, "32768");
    // 32768 + 30000 = 62768 is past the end, so the cursor stops on the last line, 60001.
    docmdln(".+30000");
    EXPECT_STREQ(Curschar->linep->s, "60001");
}

TEST(Delchar, FixposInNormalAndInsertMode)
{
    ef_start({"abc"}, 1, 2);
    EXPECT_TRUE(delchar(TRUE));
    EXPECT_EQ(tb_lines()[0], "ab");
    // With c gone, index 2 is past the text, so NORMAL mode steps back to b. INSERT mode may stay
    // there, as the next case shows.
    EXPECT_EQ(Curschar->index, 1);
    EXPECT_TRUE(Changed);

    ef_start({"abc"}, 1, 2);
    State = INSERT;
    EXPECT_TRUE(delchar(TRUE));
    EXPECT_EQ(Curschar->index, 2);
    EXPECT_FALSE(delchar(TRUE));        // on the end of the line
    State = NORMAL;

    ef_start({""});
    EXPECT_FALSE(delchar(TRUE));
    EXPECT_FALSE(Changed);
}

TEST(Inschar, InsertAndReplace)
{
    ef_start({"ac"}, 1, 1);
    inschar('b');
    EXPECT_EQ(tb_lines()[0], "abc");
    EXPECT_EQ(Curschar->index, 2);
    State = REPLACE;
    inschar('X');
    // X overwrites c; Y then finds the end of the line and extends it.
    inschar('Y');
    State = NORMAL;
    EXPECT_EQ(tb_lines()[0], "abXY");
    EXPECT_TRUE(Changed);
}

TEST(Delline, AllLinesLeaveOneEmptyLine)
{
    ef_start({"a", "b", "c"});
    delline(3, TRUE);
    EXPECT_EQ(tb_lines(), std::vector<std::string>{""});
    EXPECT_TRUE(Changed);
    EXPECT_EQ(Curschar->linep, Filemem->linep);
}

TEST(Delline, LastLineMovesTheCursorUp)
{
    ef_start({"a", "b", "c"}, 3);
    // Five lines are asked for but only one is left, so the count is cut short.
    delline(5, TRUE);
    EXPECT_EQ(tb_lines(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ef_lineno(), 2);
}

TEST(Delline, FirstLineMovesFilememAndTopchar)
{
    ef_start({"a", "b", "c"});
    delline(1, TRUE);
    EXPECT_STREQ(Filemem->linep->s, "b");
    EXPECT_EQ(Topchar->linep, Filemem->linep);
    EXPECT_EQ(Filemem->linep->prev, Filetop->linep);
    EXPECT_EQ(Curschar->linep, Filemem->linep);
}

TEST(Delline, MarksOfDeletedLinesGo)
{
    ef_start({"a", "b", "c"}, 2);
    ASSERT_TRUE(setmark('m'));
    Curschar->linep = tb_line(3);
    ASSERT_TRUE(setmark('n'));
    // Back on the line marked m, so that it is the one deleted while n's line stays.
    Curschar->linep = tb_line(2);
    delline(1, FALSE);
    EXPECT_EQ(getmark('m'), nullptr);
    ASSERT_NE(getmark('n'), nullptr);
    EXPECT_STREQ(getmark('n')->linep->s, "c");
}

TEST(Opencmd, NumbersStayOrdered)
{
    ef_start({"a", "b"});
    for (int i = 0; i < 40; i++)
        opencmd(FORWARD, FALSE);        // always right below line 1
    std::vector<std::string> v = tb_lines();
    EXPECT_EQ(v.size(), (size_t)42);
    // Stops at the last real line, so l->next is never Fileend inside the loop. The numbers must
    // rise strictly even after 40 lines have been squeezed in between two neighbours.
    for (LINE *l = Filemem->linep; l->next != Fileend->linep; l = l->next)
        EXPECT_LT(l->num, l->next->num);
    EXPECT_STREQ(tb_line(42)->s, "b");
}

TEST(Opencmd, AboveTheFirstLine)
{
    ef_start({"a"});
    opencmd(BACKWARD, FALSE);
    EXPECT_EQ(tb_lines(), (std::vector<std::string>{"", "a"}));
    EXPECT_EQ(Curschar->linep, Filemem->linep);
    EXPECT_EQ(Filemem->linep->prev, Filetop->linep);
}

}  // namespace
