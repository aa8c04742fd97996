// One level of undo with redo, the U line copy, and saved state that other
// commands invalidated.
#include <gtest/gtest.h>

#include "testbuf.h"

using V = std::vector<std::string>;

static void settext(LINE *l, const char *s)
{
    int size = (int)strlen(s) + 1;
    char *t = textalloc((size_t)size);
    strcpy(t, s);
    line_settext(l, t, size);
}

// Unlink and free a buffer line the way the deleting code does.
static void dropline(LINE *l)
{
    l->prev->next = l->next;
    l->next->prev = l->prev;
    line_leaves(l, l->next);
    line_free(l);
    renum();
}

// Links a new line in and renumbers, but tells undo nothing: a test that wants it undone saves the
// region first.
static LINE *addafter(LINE *at, const char *s)
{
    LINE *l = newline((int)strlen(s));
    strcpy(l->s, s);
    l->prev = at;
    l->next = at->next;
    at->next->prev = l;
    at->next = l;
    renum();
    return l;
}

// Puts Topchar on the first line too, so neither position is left on a record that an earlier step
// freed.
static void cursor_at(int line, int col)
{
    Curschar->linep = tb_line(line);
    Curschar->index = col;
    *Topchar = *Filemem;
}

// Every test starts from the same three lines and follows one order: save, change the buffer, then
// undo. u_saveline() saves the cursor's line; u_save() takes the two lines just outside the
// region, which stay in the buffer. u_undo() swaps the region with the saved lines, so a second
// call redoes the change, while u_lundo() puts back the copy of a single line.
class Undo : public ::testing::Test {
protected:
    void SetUp() override { tb_make({"one", "two", "three"}); }
};

TEST_F(Undo, NothingSavedChangesNothing)
{
    u_undo();
    EXPECT_EQ(tb_lines(), (V{"one", "two", "three"}));
    u_lundo();
    EXPECT_EQ(tb_lines(), (V{"one", "two", "three"}));
}

TEST_F(Undo, LineChangeUndoneAndRedone)
{
    cursor_at(2, 2);
    u_saveline();
    settext(tb_line(2), "TWO!");
    u_undo();
    EXPECT_EQ(tb_lines(), (V{"one", "two", "three"}));
    EXPECT_EQ(Curschar->linep, tb_line(2));
    u_undo();
    EXPECT_EQ(tb_lines(), (V{"one", "TWO!", "three"}));
    u_undo();
    EXPECT_EQ(tb_lines(), (V{"one", "two", "three"}));
}

TEST_F(Undo, DeletedLinesComeBackAndGoAgain)
{
    struct Row { int first, count; V after; };
    const Row rows[] = {
        {1, 1, {"two", "three"}},           // first line, Filemem moves
        {2, 1, {"one", "three"}},
        {2, 2, {"one"}},                    // to the end of the buffer
        {1, 3, {""}},                       // everything: one empty line stays
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.first * 10 + r.count);
        tb_make({"one", "two", "three"});
        cursor_at(r.first, 0);
        LINE *first = tb_line(r.first), *last = tb_line(r.first + r.count - 1);
        // For {1, 1} the lower bound is the record before the first line; for {2, 2} the upper
        // bound is Fileend's.
        u_save(first->prev, last->next);
        if (r.count == 3) {
            // The empty line goes in before the three are dropped, so the buffer is never without
            // a line.
            addafter(tb_line(3), "");
            for (int i = 0; i < 3; i++)
                dropline(tb_line(1));
        } else {
            // The same number is dropped each time, because the next line moves up into it.
            for (int i = 0; i < r.count; i++)
                dropline(tb_line(r.first));
        }
        *Curschar = *Filemem;
        *Topchar = *Filemem;
        ASSERT_EQ(tb_lines(), r.after);
        u_undo();
        EXPECT_EQ(tb_lines(), (V{"one", "two", "three"}));
        EXPECT_EQ(Filemem->linep, Filetop->linep->next);
        EXPECT_EQ(Curschar->linep, tb_line(r.first));
        EXPECT_EQ(Topchar->linep->prev, Filetop->linep);    // never a line taken out
        // Redo takes the lines out again. For {2, 2} nothing follows the region, so the cursor has
        // to settle on "one".
        u_undo();
        EXPECT_EQ(tb_lines(), r.after);
        EXPECT_EQ(Filemem->linep, Filetop->linep->next);
        // the cursor is on the line after the region, or the last line
        EXPECT_NE(Curschar->linep, Fileend->linep);
    }
}

TEST_F(Undo, OpenedLineGoes)
{
    cursor_at(1, 0);
    // The bounds are neighbours, so no line is saved, and undo just takes out whatever stands
    // between them.
    u_save(tb_line(1), tb_line(2));     // as "o" saves
    addafter(tb_line(1), "new");
    u_undo();
    EXPECT_EQ(tb_lines(), (V{"one", "two", "three"}));
    u_undo();
    EXPECT_EQ(tb_lines(), (V{"one", "new", "two", "three"}));
}

TEST_F(Undo, CursorColumnRestored)
{
    cursor_at(2, 0);
    // The index is 0 while Cursvcol is 2, so the index of 2 expected after undo can only come from
    // the saved Cursvcol.
    Cursvcol = 2;
    u_saveline();
    settext(tb_line(2), "xyz");
    Cursvcol = 0;
    u_undo();
    EXPECT_EQ(Curschar->linep, tb_line(2));
    EXPECT_EQ(Curschar->index, 2);
    Cursvcol = 0;
}

TEST_F(Undo, NumbersStayOrdered)
{
    cursor_at(2, 0);
    u_save(tb_line(1), tb_line(3));
    dropline(tb_line(2));
    u_undo();
    // Stops at the last text line, so the end record's number is checked on its own below.
    for (LINE *l = Filemem->linep; l->next != Fileend->linep; l = l->next)
        EXPECT_LT(l->num, l->next->num);
    EXPECT_EQ(Fileend->linep->num, ENDSENTINEL_NUM);
}

TEST_F(Undo, MarksOnLinesTakenOutAreGone)
{
    cursor_at(2, 1);
    ASSERT_TRUE(setmark('a'));
    cursor_at(1, 0);
    ASSERT_TRUE(setmark('b'));
    cursor_at(2, 0);
    u_saveline();
    settext(tb_line(2), "changed");
    u_undo();           // takes the changed line out
    EXPECT_EQ(getmark('a'), nullptr);
    ASSERT_NE(getmark('b'), nullptr);
    EXPECT_EQ(getmark('b')->linep, tb_line(1));
    u_save(tb_line(1), tb_line(2));     // frees the swapped-out line
    EXPECT_EQ(getmark('a'), nullptr);
}

TEST_F(Undo, StateWithFreedBoundIsDropped)
{
    cursor_at(2, 0);
    u_saveline();                       // bounds: "one" and "three"
    settext(tb_line(2), "changed");
    dropline(tb_line(3));               // a colon command deletes a bound
    u_undo();
    // With "three" gone the region has no end to splice at, so undo must leave the buffer as it
    // is.
    EXPECT_EQ(tb_lines(), (V{"one", "changed"}));
}

TEST_F(Undo, LinesInsertedBetweenBoundsAreTakenOut)
{
    cursor_at(2, 0);
    u_saveline();
    // One line was saved but two now lie between the bounds; undo replaces both with "two".
    addafter(tb_line(2), "read in");
    u_undo();
    EXPECT_EQ(tb_lines(), (V{"one", "two", "three"}));
}

TEST_F(Undo, LineRestoreKeepsFirstCopy)
{
    cursor_at(2, 0);
    u_saveline();
    settext(tb_line(2), "twofoo");
    // The cursor is still on the line, so the copy stays, and the next u_saveline() must not
    // replace it: u_lundo() gives "two", not "twofoo".
    u_lcheck();
    u_saveline();
    settext(tb_line(2), "twofoobar");
    LINE *l = tb_line(2);
    u_lcheck();
    u_lundo();
    EXPECT_EQ(tb_lines(), (V{"one", "two", "three"}));
    EXPECT_EQ(tb_line(2), l);           // same record, same place
    EXPECT_EQ(Curschar->index, 0);
    settext(tb_line(2), "again");
    u_lundo();                          // the copy is used up
    EXPECT_EQ(tb_lines(), (V{"one", "again", "three"}));
}

TEST_F(Undo, LineRestoreDroppedWhenCursorLeaves)
{
    cursor_at(2, 0);
    u_saveline();
    settext(tb_line(2), "twofoo");
    cursor_at(1, 0);
    u_lcheck();
    cursor_at(2, 0);
    u_lcheck();
    u_lundo();
    EXPECT_EQ(tb_lines(), (V{"one", "twofoo", "three"}));
}

TEST_F(Undo, LineRestoreDroppedByMultiLineSaveAndByUndo)
{
    cursor_at(2, 0);
    u_saveline();
    settext(tb_line(2), "x");
    u_save(tb_line(1), Fileend->linep);     // two lines: no U copy
    u_lundo();
    EXPECT_EQ(tb_lines(), (V{"one", "x", "three"}));

    cursor_at(2, 0);
    u_saveline();
    settext(tb_line(2), "y");
    // Undo brings back "x" and also uses up the U copy, so the u_lundo() after it changes nothing.
    u_undo();
    u_lundo();
    EXPECT_EQ(tb_lines(), (V{"one", "x", "three"}));
}

TEST_F(Undo, LineRestoreOfFreedLineIsDropped)
{
    cursor_at(2, 0);
    u_saveline();
    settext(tb_line(2), "x");
    dropline(tb_line(2));
    cursor_at(2, 0);
    u_lundo();
    EXPECT_EQ(tb_lines(), (V{"one", "three"}));
}

TEST_F(Undo, ClearedWithTheBuffer)
{
    cursor_at(2, 0);
    u_saveline();
    settext(tb_line(2), "x");
    // tb_make() frees the old buffer, and the bounds saved above were records in it.
    tb_make({"fresh"});
    u_undo();
    EXPECT_EQ(tb_lines(), (V{"fresh"}));
}

TEST_F(Undo, NullBoundKeepsEarlierState)
{
    cursor_at(2, 0);
    u_saveline();
    settext(tb_line(2), "x");
    // A null bound must be turned down before the older state is thrown away, as the undo below
    // still needs that state.
    u_save(tb_line(3), nullptr);        // J on the last line
    u_undo();
    EXPECT_EQ(tb_lines(), (V{"one", "two", "three"}));
}
