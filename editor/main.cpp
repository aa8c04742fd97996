// Program entry, the start-up sequence and the stuffed-input queue.
#include <cstdlib>
#include <cstring>

#include "dalmo.h"

int Rows, Columns, Res;
char *Filename;
char **files;
int numfiles, curfile;
int interactive = FALSE;

// ---------------------------------------------------------------- input queue

#define GETCBUFF_SIZE 1024

static char getcbuff[GETCBUFF_SIZE];
static char *getcnext = nullptr;        // null: the queue is empty

// Text that would not fit is dropped whole (FALSE): a cut command could do
// something other than what was queued.  What has been handed out already
// makes room for it.
int stuffin(const char *s)
{
    if (s == nullptr) {
        getcbuff[0] = '\0';
        getcnext = nullptr;
        return TRUE;
    }
    size_t n = strlen(s);
    if (n == 0)
        return TRUE;
    size_t used = 0;
    if (getcnext != nullptr) {
        used = strlen(getcnext);
        memmove(getcbuff, getcnext, used + 1);
        getcnext = getcbuff;
    }
    if (used + n >= GETCBUFF_SIZE)
        return FALSE;
    memcpy(getcbuff + used, s, n + 1);
    getcnext = getcbuff;
    return TRUE;
}

int stuffnum(long n)
{
    char buf[24];
    snprintf(buf, sizeof buf, "%ld", n);
    return stuffin(buf);
}

int vgetc(void)
{
    for (;;) {
        if (getcnext != nullptr) {
            int c = (unsigned char)*getcnext++;
            if (*getcnext == '\0') {
                getcbuff[0] = '\0';
                getcnext = nullptr;
            }
            return c;
        }
        int c = inchar();
        if (c != -1)
            return c;
    }
}

int anyinput(void)
{
    return getcnext != nullptr;
}

// ---------------------------------------------------------------- start-up

void usage(void)
{
    fputs(" usage : dalmo rows cols mode file\n"
          "  rows : number of rows for window\n"
          "  cols : number of cols for window\n"
          "  res  : 1 = restricted, 0 = unrestricted\n"
          "  file : file to edit\n"
          "ex:\n"
          "remote : dalmo 24 80 0 input.msg\n"
          "  local: dalmo 24 80 1 input.msg\n", stderr);
    exit(1);
}

void novice(void)
{
    screenclear();
    updatescreen();
    hostmsg(novice_text);
    int queued = anyinput();
    if (vgetc() == ESC)
        return;
    // Any other key opens help; the text a function key queued goes.
    if (!queued)
        stuffin(nullptr);
    if (help()) {
        screenclear();
        updatescreen();
    }
}

// The decimal conversion of atoi, without its undefined overflow.
static int decimal(const char *s)
{
    long v = strtol(s, nullptr, 10);
    if (v > 100000)
        v = 100000;
    if (v < -100000)
        v = -100000;
    return (int)v;
}

// EXINIT, with LINES appended as a lines setting.  When the two do not fit
// the command buffer, EXINIT runs alone rather than with a cut value.
static void startup_commands(void)
{
    const char *exinit = getenv("EXINIT");
    if (exinit == nullptr)
        return;
    const char *lines = getenv("LINES");
    char cmd[128];
    if (lines != nullptr) {
        int n = snprintf(cmd, sizeof cmd, "%s lines=%s", exinit, lines);
        if (n >= 0 && (size_t)n < sizeof cmd) {
            docmdln(cmd);
            return;
        }
    }
    docmdln(exinit);
}

static LPTR *newpos(void)
{
    LPTR *p = (LPTR *)alloc(sizeof(LPTR));
    if (p != nullptr) {
        p->linep = nullptr;
        p->index = 0;
    }
    return p;
}

#ifdef DALMO_TEST
int dalmo_main(int argc, char **argv)
#else
int main(int argc, char **argv)
#endif
{
    if (argc != 5)
        usage();
    Filename = strsave(argv[4]);
    Rows = decimal(argv[1]);
    Columns = decimal(argv[2]);
    Res = decimal(argv[3]);
    files = &argv[4];
    numfiles = 1;
    if (Rows < 0 || Rows > 99 || Columns < 0 || Columns > 132 || Res < 0 || Res > 1)
        usage();
    fprintf(stderr, "RowsXCols=%dX%d, Restrict=%d\n", Rows, Columns, Res);
    curfile = 0;

    windinit();

    LPTR **positions[] = {&Filemem, &Filetop, &Fileend, &Topchar, &Botchar, &Curschar, &Insstart};
    int ok = Filename != nullptr;
    for (LPTR **p : positions)
        if (ok && (*p = newpos()) == nullptr)
            ok = FALSE;
    if (!ok || screenalloc() == -1) {
        fputs("Can't allocate data structures\n", stderr);
        windexit(0);
    }

    filealloc();
    screenclear();

    startup_commands();

    novice();

    screenclear();
    updatescreen();

    // Start-up commands may have read text in already; the file goes into an
    // empty buffer all the same, or its lines would land among that text.
    if (!bufempty() || Changed) {
        freeall();
        filealloc();
        Changed = FALSE;
    }
    if (readfile(Filename, Filemem, FALSE) == 1)
        filemess("[New File]");
    textbudget();

    // A read that stopped early, or left bytes out, keeps its report in sight.
    if (!readnote())
        hostmsg(banner_text);

    setpcmark();

    interactive = TRUE;
    edit();
}
