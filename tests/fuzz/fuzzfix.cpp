#include "fuzzfix.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform.h"

static char workdir[512];
static char *file_list[2];

// The buffer each run starts from: words, brackets, a function, sentences
// and a paragraph break, a tab and a long line.
static const char *const small_text[] = {
    "#include <stdio.h>",
    "",
    "int main(int argc, char **argv)",
    "{",
    "\tif (argc > 1) { puts(argv[1]); }  /* one. Two? */",
    "\treturn 0;",
    "}",
    "",
    "The quick brown fox jumps over the lazy dog. It ran away!  Then it came back.",
    "A line that is long enough to wrap on a screen of eighty columns, so that the rows of one line are more than one.",
};

// The file a tags entry can point to.
static const char tag_target[] =
    "int helper(void)\n{\n\treturn 1;\n}\n\nint main(void)\n{\n\treturn helper();\n}\n";

// Works on the current directory, so it may run only after the chdir in fz_init has succeeded.
static void remove_files(void)
{
    DIR *d = opendir(".");
    if (d == nullptr)
        return;
    while (struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            unlink(e->d_name);
    }
    closedir(d);
}

static void leave_workdir(void)
{
    remove_files();
    if (chdir("/") == 0)
        rmdir(workdir);
}

void fz_init(void)
{
    static int done;
    if (done)
        return;
    done = 1;
    const char *tmp = getenv("TMPDIR");
    snprintf(workdir, sizeof workdir, "%s/dalmo-fuzz-XXXXXX", tmp != nullptr && *tmp ? tmp : "/tmp");
    if (mkdtemp(workdir) == nullptr || chdir(workdir) != 0) {
        perror("fuzz working directory");
        abort();
    }
    atexit(leave_workdir);
    setenv("COMSPEC", "/nonexistent/shell", 1);
    unsetenv("EXINIT");

    file_list[0] = strdup("fz.txt");
    file_list[1] = strdup("other.txt");
    fz_reset(0);
}

static void load_small_text(void)
{
    LINE *after = Filemem->linep;
    for (size_t i = 0; i < sizeof small_text / sizeof small_text[0]; i++) {
        const char *t = small_text[i];
        LINE *l;
        if (i == 0) {
            l = after;
            int size = (int)strlen(t) + 1;
            char *s = textalloc((size_t)size);
            strcpy(s, t);
            line_settext(l, s, size);
        } else {
            l = newline((int)strlen(t));
            strcpy(l->s, t);
            l->prev = after;
            l->next = after->next;
            after->next->prev = l;
            after->next = l;
        }
        after = l;
    }
    renum();
}

void fz_reset(int restricted, int rows, int cols)
{
    plat_fuzz_exit_to(nullptr);
    plat_fuzz_keys(nullptr, 0);
    plat_fuzz_restricted(restricted);
    remove_files();
    fz_write("fz.txt", (const uint8_t *)"", 0);
    fz_write("t.c", (const uint8_t *)tag_target, sizeof tag_target - 1);

    // The editor as main leaves it on entering the edit loop.
    dalmo_reset();
    if (!posalloc() || screen_size(rows, cols) == -1)
        abort();
    Res = restricted;
    Filename = strsave("fz.txt");
    files = file_list;
    numfiles = 2;
    filealloc();
    load_small_text();
    *Curschar = *Filemem;
    *Topchar = *Filemem;
    *Botchar = *Fileend;
    interactive = TRUE;
    screenclear();
    updatescreen();
}

static std::jmp_buf exit_point;

int fz_run(void (*fn)(void))
{
    // setjmp gives 0 on the direct call and the jump's value later: a quit with status 0 returns
    // 1, unlike a plain return of fn. There is one exit_point, so calls must not nest.
    int status = setjmp(exit_point);
    if (status == 0) {
        plat_fuzz_exit_to(&exit_point);
        fn();
    }
    // The saved frame dies when this function returns, so no later exit may jump to it.
    plat_fuzz_exit_to(nullptr);
    return status;
}

// After every key the cursor must be inside its line, or the command that
// put it elsewhere goes unnoticed until a later one reads there.
void fz_check_cursor(void)
{
    // An index equal to the length is allowed: in "abc" 0 to 3 pass, 3 being the NUL.
    if (Curschar->linep == nullptr || Curschar->index < 0
        || (size_t)Curschar->index > strlen(Curschar->linep->s)) {
        fprintf(stderr, "cursor outside its line\n");
        abort();
    }
}

void fz_drain(void)
{
    // A queue that keeps filling itself would never end: bound the turns.
    for (long turns = 0; anyinput() && turns < 100000; turns++) {
        edit_turn();
        fz_check_cursor();
    }
    if (anyinput()) {
        fprintf(stderr, "queued keys never run out\n");
        abort();
    }
}

void fz_write(const char *name, const uint8_t *data, size_t n)
{
    FILE *f = fopen(name, "wb");
    if (f == nullptr)
        abort();
    // The test of n lets a caller pass no data and still get an empty file.
    if (n > 0 && fwrite(data, 1, n, f) != n)
        abort();
    fclose(f);
}

void fz_check_buffer(void)
{
    static const char *dump = getenv("DALMO_FUZZ_DUMP");     // to see what a run did
    if (dump != nullptr) {
        long n = 0;
        for (LINE *l = Filemem->linep; l != Fileend->linep && n < 40; l = l->next, n++)
            fprintf(stderr, "%3ld|%.100s\n", n + 1, l->s);
        fprintf(stderr, "lines %ld, cursor %ld:%d\n", cntllines(Filemem, Fileend) - 1,
                cntllines(Filemem, Curschar), Curschar->index);
    }
    LINE *l = Filemem->linep;
    if (Filetop->linep->next != l || l->prev != Filetop->linep)
        abort();
    long n = 0;
    for (; l != Fileend->linep; l = l->next) {
        if (l == nullptr || l->next == nullptr || l->next->prev != l)
            abort();
        if ((int)strlen(l->s) >= l->size)
            abort();
        // A ring of lines that never reaches Fileend would otherwise keep the walk going forever.
        if (++n > 10000000)
            abort();
    }
    // Stricter than fz_check_cursor, which accepts a cursor on a sentinel line.
    if (Curschar->linep == nullptr || Curschar->linep == Fileend->linep
        || Curschar->linep == Filetop->linep)
        abort();
    if (Curschar->index < 0 || Curschar->index > (int)strlen(Curschar->linep->s))
        abort();
}
