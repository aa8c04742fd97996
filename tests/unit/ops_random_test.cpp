// Random operators, puts, joins and undos over small buffers: the line list
// must stay whole and ordered, the cursor inside it, and undo must give the
// text back exactly.
#include <gtest/gtest.h>

#include "testbuf.h"

using V = std::vector<std::string>;

#ifndef SEEDS
// Can be preset when compiling; each seed builds a fresh buffer and takes it through 12 random
// steps.
#define SEEDS 300
#endif

namespace {

unsigned rnd_state;
// The generator is seeded by the test, so a reported seed replays the same steps. The upper bits
// are used because the low bits of such a generator repeat quickly; n must not be zero.
unsigned rnd(unsigned n)
{
    rnd_state = rnd_state * 1103515245u + 12345u;
    return (rnd_state >> 16) % n;
}

void check_buffer(void)
{
    ASSERT_EQ(Filetop->linep->next, Filemem->linep);
    ASSERT_EQ(Filemem->linep->prev, Filetop->linep);
    int cursor_found = 0, top_found = 0;
    for (LINE *l = Filemem->linep; l != Fileend->linep; l = l->next) {
        ASSERT_NE(l->next, nullptr);
        ASSERT_EQ(l->next->prev, l);
        ASSERT_GE(l->size, (int)strlen(l->s) + 1);
        // Numbers must rise strictly but may leave gaps; the last text line is not compared with
        // the end marker.
        if (l->next != Fileend->linep) {
            ASSERT_LT(l->num, l->next->num);
        }
        cursor_found |= l == Curschar->linep;
        top_found |= l == Topchar->linep;
    }
    ASSERT_TRUE(cursor_found);
    // the window's top may rest on the end until the next cursor update
    ASSERT_TRUE(top_found || Topchar->linep == Fileend->linep);
    // The index may equal the length, which puts the cursor on the terminating NUL.
    ASSERT_LE(Curschar->index, (int)strlen(Curschar->linep->s));
}

LPTR random_pos(void)
{
    V lines = tb_lines();
    int n = (int)rnd((unsigned)lines.size()) + 1;
    LPTR p = {tb_line(n), 0};
    int len = (int)strlen(p.linep->s);
    // A position on a non-empty line stays on a real character; an empty line gives column 0.
    p.index = len > 0 ? (int)rnd((unsigned)len) : 0;
    return p;
}

}  // namespace

TEST(OpsRandom, ListStaysWholeAndUndoRestores)
{
    const char *words[] = {"", "a", "ab c", "  x\ty", "hello world", "\t", "Zz"};
    P(PI_REPORT) = 1000;            // quiet
    for (unsigned seed = 1; seed <= SEEDS; seed++) {
        rnd_state = seed;
        V text;
        int n = (int)rnd(6) + 1;
        for (int i = 0; i < n; i++)
            text.push_back(words[rnd(7)]);
        tb_make(text);
        *Topchar = *Filemem;
        for (int step = 0; step < 12; step++) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step);
            V before = tb_lines();
            startop = random_pos();
            *Curschar = random_pos();
            mtype = (int)rnd(2);
            mincl = (int)rnd(2);
            int what = (int)rnd(10);
            int undoable = TRUE;
            switch (what) {
            case 0: operator_ = OP_DELETE; dodelete('x', 0, 0); break;
            case 1: operator_ = OP_YANK; doyank(); undoable = FALSE; break;
            case 2: operator_ = OP_CHANGE; dochange('x', 0, 0); State = NORMAL; break;
            case 3: operator_ = OP_LSHIFT; doshift(OP_LSHIFT, 'x', 0, 0); break;
            case 4: operator_ = OP_RSHIFT; doshift(OP_RSHIFT, 'x', 0, 0); break;
            case 5: operator_ = OP_TILDE; dotilde('x', 0, 0); break;
            case 6: operator_ = OP_NONE; doput(rnd(2) ? FORWARD : BACKWARD); break;
            case 7: {
                operator_ = OP_NONE;
                LINE *cl = Curschar->linep;
                u_save(cl->prev, cl->next != nullptr ? cl->next->next : nullptr);
                if (!dojoin(TRUE))
                    undoable = FALSE;
                break;
            }
            case 8: operator_ = OP_NONE; u_undo(); undoable = FALSE; break;
            default: operator_ = OP_NONE; u_lcheck(); u_lundo(); undoable = FALSE; break;
            }
            operator_ = OP_NONE;
            SCOPED_TRACE(testing::Message() << "op " << what);
            check_buffer();
            if (undoable && rnd(2)) {
                V after = tb_lines();
                u_undo();
                check_buffer();
                ASSERT_EQ(tb_lines(), before);
                u_undo();
                check_buffer();
                ASSERT_EQ(tb_lines(), after);
            }
        }
    }
}
