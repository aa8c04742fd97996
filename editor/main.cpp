// Program entry, the start-up sequence and the stuffed-input queue.
#include <cstdlib>
#include <cstring>

#include "dalmo.h"
#include "platform.h"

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
    fprintf(stderr,
            " usage : %s rows cols mode file\n"
            "  rows : number of rows for window\n"
            "  cols : number of cols for window\n"
            "  res  : 1 = restricted, 0 = unrestricted\n"
            "  file : file to edit\n"
            "ex:\n"
            "remote : %s 24 80 1 input.msg\n"
            "  local: %s 24 80 0 input.msg\n", prog_name, prog_name, prog_name);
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

#define MAX_ROWS 99
#define MAX_COLS 132
#define FALLBACK_ROWS 24
#define FALLBACK_COLS 80

// The size asked for, before the screen is made (screen_size).  0 rows or
// columns: the terminal's.  A terminal smaller than the host said wins
// too: lines off its screen could not be seen, yet would be edited.
static void asked_size(void)
{
    int rows = 0, cols = 0;
    if (plat_termsize(&rows, &cols, Rows == 0 || Columns == 0)) {
        if (Rows == 0 || rows < Rows)
            Rows = rows > MAX_ROWS ? MAX_ROWS : rows;
        if (Columns == 0 || cols < Columns)
            Columns = cols > MAX_COLS ? MAX_COLS : cols;
    }
    if (Rows == 0)
        Rows = FALLBACK_ROWS;
    if (Columns == 0)
        Columns = FALLBACK_COLS;
}

// A lower-case word, in any case.
static int is_word(const char *v, const char *word)
{
    for (; *word != '\0'; v++, word++)
        if ((*v >= 'A' && *v <= 'Z' ? *v - 'A' + 'a' : *v) != *word)
            return FALSE;
    return *v == '\0';
}

// The host's choice for the colour codes of the two hints.
static void hint_colours(void)
{
    const char *v = getenv("DALMO_COLOURS");
    if (v == nullptr || *v == '\0' || is_word(v, "host"))
        set_hint_colours(HC_HOST);
    else if (is_word(v, "ansi"))
        set_hint_colours(HC_ANSI);
    else if (is_word(v, "none"))
        set_hint_colours(HC_NONE);
    else
        fputs("DALMO_COLOURS is not host, ansi or none: the host's colour codes are sent\n", stderr);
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
    if (Rows < 0 || Rows > MAX_ROWS || Columns < 0 || Columns > MAX_COLS || Res < 0 || Res > 1)
        usage();
    if (!plat_terminal_usable()) {
        fputs("Can't use the terminal: standard input or output is closed\n", stderr);
        exit(1);
    }
    asked_size();
    fprintf(stderr, "RowsXCols=%dX%d, Restrict=%d\n", Rows, Columns, Res);
    curfile = 0;
    hint_colours();

    windinit();

    if (Filename == nullptr || !posalloc() || screen_size(Rows, Columns) == -1) {
        fputs("Can't allocate data structures\n", stderr);
        windexit(1);                // not 0: the host would take the file as edited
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
    // The read's report is sent only if it stays: the banner replaces it.
    status_hold(TRUE);
    if (readfile(Filename, Filemem, FALSE) == 1)
        filemess("[New File]");
    textbudget();

    // A read that stopped early, was refused or left bytes out keeps its
    // report in sight.
    if (!readnote())
        hostmsg(banner_text);
    status_hold(FALSE);

    setpcmark();

    interactive = TRUE;
    edit();
}

// ---------------------------------------------------------------- reset

// Undo goes before the buffer, whose lines its frame may name.
void dalmo_reset(void)
{
    undo_reset();
    alloc_reset();
    mark_reset();
    enveval_reset();
    param_reset();
    hostio_reset();
    out_reset();
    screen_reset();
    edit_reset();
    normal_reset();
    misccmds_reset();
    ops_reset();
    cmdline_reset();
    fileio_reset();
    help_reset();
    regexp_reset();
    search_reset();
    sentence_reset();

    Rows = Columns = Res = 0;
    free(Filename);
    Filename = nullptr;
    files = nullptr;
    numfiles = curfile = 0;
    interactive = FALSE;
    memset(getcbuff, 0, sizeof getcbuff);
    getcnext = nullptr;

    plat_reset();
}
