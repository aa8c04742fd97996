// The line list: queries, stepping, columns, numbering, marks.
#include <gtest/gtest.h>

#include "testbuf.h"

using V = std::vector<std::string>;

// Checks the doubly linked list of text lines: stepping through characters, comparing positions,
// turning columns into indexes, growing a line's storage and keeping marks. A position pairs a
// line pointer with an index into that line, and stepping either moves it or reports that the text
// ends there. Tests build the text with tb_make, and the calls under test then work on the global
// list reached from Filemem, Fileend and Curschar. A mark remembers such a position and has to
// yield nothing once its line has gone.
TEST(Buffer, FreshBufferIsEmpty)
{
    tb_make({});
    EXPECT_TRUE(bufempty());
    EXPECT_TRUE(buf1line());
    EXPECT_TRUE(lineempty());
    EXPECT_EQ(Fileend->linep->num, ENDSENTINEL_NUM);
    EXPECT_EQ(Filemem->linep->num, 0u);
    EXPECT_EQ(Filetop->linep->prev, nullptr);
    EXPECT_EQ(Fileend->linep->next, nullptr);
    LPTR p = *Filemem;
    EXPECT_EQ(inc(&p), -1);
    EXPECT_EQ(dec(&p), -1);
    EXPECT_EQ(nextline(&p), nullptr);
    EXPECT_EQ(prevline(&p), nullptr);
    EXPECT_EQ(nextchar(&p), nullptr);
    EXPECT_EQ(prevchar(&p), nullptr);
    EXPECT_EQ(inc(nullptr), -1);
    EXPECT_EQ(gchar(nullptr), 0);
}

TEST(Buffer, Queries)
{
    tb_make({"ab", ""});
    EXPECT_FALSE(bufempty());
    EXPECT_FALSE(buf1line());
    EXPECT_FALSE(lineempty());
    LPTR p = {tb_line(1), 0};
    EXPECT_FALSE(endofline(&p));
    p.index = 1;
    // Index 1 is the b, the last character, and already counts as the end of the line, as does the
    // terminator at index 2.
    EXPECT_TRUE(endofline(&p));
    p.index = 2;
    EXPECT_TRUE(endofline(&p));
    EXPECT_EQ(cntllines(Filemem, &p), 1);
    // Both ends are counted, and Fileend lies one line past the text: two text lines and the end
    // line make 3.
    EXPECT_EQ(cntllines(Filemem, Fileend), 3);
    // One empty line is the same as an empty buffer.
    tb_make({""});
    EXPECT_TRUE(bufempty());
}

// inc and dec return 0 when they land on a character of the same line, 1 when they reach a
// terminator or cross to another line, and -1 when they cannot move.
TEST(Buffer, IncAndDecResults)
{
    tb_make({"ab", "c"});
    LPTR p = {tb_line(1), 0};
    EXPECT_EQ(inc(&p), 0);
    EXPECT_EQ(p.index, 1);
    EXPECT_EQ(inc(&p), 1);          // onto the terminator
    EXPECT_EQ(p.index, 2);
    EXPECT_EQ(gchar(&p), 0);
    EXPECT_EQ(inc(&p), 1);          // start of the next line
    EXPECT_EQ(p.linep, tb_line(2));
    EXPECT_EQ(p.index, 0);
    EXPECT_EQ(inc(&p), 1);
    EXPECT_EQ(inc(&p), -1);         // terminator of the last line stays
    EXPECT_EQ(p.index, 1);
    EXPECT_EQ(dec(&p), 0);
    EXPECT_EQ(dec(&p), 1);          // previous line's terminator
    EXPECT_EQ(p.linep, tb_line(1));
    EXPECT_EQ(p.index, 2);
}

// Byte 0xc8 has to come back as 200; read through a signed char it would be -56.
TEST(Buffer, GcharIsUnsigned)
{
    tb_make({"\xc8x"});
    LPTR p = {tb_line(1), 0};
    EXPECT_EQ(gchar(&p), 200);
    pchar(&p, 'y');
    EXPECT_EQ(tb_lines(), V({"yx"}));
}

TEST(Buffer, Ordering)
{
    tb_make({"ab", "cd"});
    LPTR a = {tb_line(1), 1}, b = {tb_line(2), 0}, c = {tb_line(1), 1};
    EXPECT_TRUE(lt(&a, &b));
    EXPECT_FALSE(lt(&b, &a));
    EXPECT_TRUE(equal(&a, &c));
    EXPECT_TRUE(ltoreq(&a, &c));
    EXPECT_FALSE(lt(&a, &c));
    pswap(&a, &b);
    EXPECT_EQ(a.linep, tb_line(2));
    EXPECT_EQ(b.index, 1);
    tb_line(2)->num = 0x80000000u;  // compared unsigned
    tb_line(1)->num = 5;
    EXPECT_TRUE(lt(&b, &a));
}

// The result is the first character that starts at or after the wanted column. In "a\tb" the tab
// starts at column 1, so column 2 already gives index 2, the b. Columns past the end stop on the
// last character, not on the terminator.
TEST(Buffer, Coladvance)
{
    struct Row { int list; int col; int index; };
    const Row rows[] = {
        {0, 0, 0}, {0, 1, 1}, {0, 2, 2}, {0, 8, 2}, {0, 40, 2},
        {1, 1, 1}, {1, 2, 2}, {1, 9, 2},
    };
    tb_make({"a\tb", ""});
    for (const Row &r : rows) {
        P(PI_LIST) = r.list;
        LPTR start = {tb_line(1), 0};
        EXPECT_EQ(coladvance(&start, r.col)->index, r.index) << "list " << r.list << " col " << r.col;
    }
    P(PI_LIST) = 0;
    LPTR empty = {tb_line(2), 0};
    EXPECT_EQ(coladvance(&empty, 5)->index, 0);
}

TEST(Buffer, NextcharPrevchar)
{
    tb_make({"ab", "c"});
    LPTR p = {tb_line(1), 1};
    EXPECT_EQ(nextchar(&p), &p);    // in place
    EXPECT_EQ(p.index, 2);
    // Crossing a line hands back a different position and leaves the argument alone, so a caller
    // has to use the returned pointer.
    LPTR *n = nextchar(&p);         // on the terminator: next line, p kept
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->linep, tb_line(2));
    EXPECT_EQ(p.index, 2);
    LPTR q = {tb_line(2), 0};
    LPTR *r = prevchar(&q);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->linep, tb_line(1));
    EXPECT_EQ(r->index, 2);
    EXPECT_EQ(prevchar(&p), &p);
    EXPECT_EQ(p.index, 1);
}

TEST(Buffer, Renumbering)
{
    tb_make({"a", "b", "c", "d", "e"});
    // Numbers go up in tens from 0 on the first text line, so a to e get 0, 10, 20, 30 and 40.
    uint32_t want = 0;
    for (LINE *l = Filemem->linep; l != Fileend->linep; l = l->next, want += 10)
        EXPECT_EQ(l->num, want);
    EXPECT_EQ(Fileend->linep->num, ENDSENTINEL_NUM);
}

TEST(Buffer, CanincreaseGrowsWithSlack)
{
    tb_make({"abc"});
    *Curschar = *Filemem;
    EXPECT_TRUE(canincrease(0));
    EXPECT_EQ(tb_line(1)->size, 4);
    // Three characters, two more and the terminator need 6 bytes, and the line grows to 16,
    // leaving slack for later inserts.
    EXPECT_TRUE(canincrease(2));
    EXPECT_EQ(tb_line(1)->size, 16);
    EXPECT_EQ(tb_lines(), V({"abc"}));
    // 3 + 12 + 1 is exactly 16, so the text fits without growing again.
    EXPECT_TRUE(canincrease(12));
    EXPECT_EQ(tb_line(1)->size, 16);
}

TEST(Buffer, NewlineAndMkstr)
{
    LINE *l = newline(5);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->size, 6);
    EXPECT_STREQ(l->s, "");
    EXPECT_EQ(l->prev, nullptr);
    line_free(l);
    EXPECT_STREQ(mkstr(2), "\x02");
    char *s = strsave("xyz");
    EXPECT_STREQ(s, "xyz");
    free(s);
}

// A line leaving the buffer: every global position on it moves to the
// line given, its marks go, and those of other lines stay.
TEST(Buffer, LineLeavesTakesEverythingOffIt)
{
    tb_make({"one", "two", "three"});
    LINE *one = tb_line(1), *two = tb_line(2), *three = tb_line(3);
    *Curschar = {one, 1};
    setmark('a');
    *Curschar = {two, 2};
    setmark('b');
    setpcmark();
    LPTR *all[] = {Curschar, Topchar, Botchar, Insstart};
    for (LPTR *p : all)
        *p = {two, 2};
    one->next = three;
    three->prev = one;
    line_leaves(two, three);
    for (LPTR *p : all) {
        EXPECT_EQ(p->linep, three);
        EXPECT_EQ(p->index, 0);
    }
    EXPECT_EQ(getmark('b'), nullptr);
    EXPECT_EQ(getmark('\''), nullptr);
    ASSERT_NE(getmark('a'), nullptr);
    EXPECT_EQ(getmark('a')->linep, one);
    line_free(two);
    // The first line: the buffer starts at the next one.
    Filetop->linep->next = three;
    three->prev = Filetop->linep;
    line_leaves(one, three);
    EXPECT_EQ(Filemem->linep, three);
    EXPECT_EQ(getmark('a'), nullptr);
    line_free(one);
    EXPECT_EQ(tb_lines(), std::vector<std::string>({"three"}));
}

// Restricted, what a freed line held is room again: the budget counts
// the sizes the text asked for.
TEST(Buffer, FreedTextGivesItsRoomBack)
{
    tb_make({"x"});
    Res = 1;
    textbudget();                   // 4 MiB: the file is small
    const size_t big = 3u << 20;
    char *a = textalloc(big);
    ASSERT_NE(a, nullptr);
    char *b = textalloc(big);
    EXPECT_EQ(b, nullptr);
    textfree(a, big);
    b = textalloc(big);
    EXPECT_NE(b, nullptr);
    textfree(b, big);
}

TEST(Marks, SetAndGet)
{
    tb_make({"one", "two", "three"});
    *Curschar = {tb_line(2), 1};
    EXPECT_TRUE(setmark('a'));
    *Curschar = {tb_line(3), 2};
    EXPECT_TRUE(setmark('A'));
    EXPECT_TRUE(setmark('a'));      // same slot again
    EXPECT_FALSE(setmark('1'));
    EXPECT_FALSE(setmark('.'));
    LPTR *a = getmark('a');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->linep, tb_line(3));
    EXPECT_EQ(getmark('b'), nullptr);
    EXPECT_EQ(getmark(0), nullptr);
    // a and A hold two slots and b to i take eight more. A new letter such as j is then refused,
    // while b can still be set because it reuses its slot.
    for (int c = 'b'; c <= 'i'; c++)
        EXPECT_TRUE(setmark(c));    // ten slots in use now
    EXPECT_FALSE(setmark('j'));
    EXPECT_TRUE(setmark('b'));
}

TEST(Marks, PreviousContext)
{
    tb_make({"one", "two"});
    EXPECT_EQ(getmark('\''), nullptr);
    *Curschar = {tb_line(2), 0};
    setpcmark();
    ASSERT_NE(getmark('\''), nullptr);
    EXPECT_EQ(getmark('`'), getmark('\''));
    EXPECT_EQ(getmark('`')->linep, tb_line(2));
    // Clearing a line's marks drops the previous context too, not just the lettered marks.
    clrmark(tb_line(2));
    EXPECT_EQ(getmark('`'), nullptr);
}

TEST(Marks, ForgottenWithTheirLine)
{
    tb_make({"one", "two", "three"});
    *Curschar = {tb_line(2), 0};
    setmark('a');
    *Curschar = {tb_line(3), 0};
    setmark('b');
    clrmark(tb_line(3));
    EXPECT_EQ(getmark('b'), nullptr);
    EXPECT_NE(getmark('a'), nullptr);
}

TEST(Marks, LineUnlinkedBehindTheirBackGivesNone)
{
    tb_make({"one", "two", "three"});
    LINE *two = tb_line(2);
    *Curschar = {two, 2};
    setmark('x');
    setpcmark();
    // Taken out of the chain (as undo does) and freed: never followed.
    two->prev->next = two->next;
    two->next->prev = two->prev;
    textfree(two->s, (size_t)two->size);
    textfree(two, sizeof(LINE));
    EXPECT_EQ(getmark('x'), nullptr);
    EXPECT_EQ(getmark('\''), nullptr);
}

TEST(Marks, FreshBufferForgetsAll)
{
    tb_make({"one"});
    setmark('q');
    setpcmark();
    tb_make({"one"});
    EXPECT_EQ(getmark('q'), nullptr);
    EXPECT_EQ(getmark('\''), nullptr);
}
