// The bottom row: reading a command line, running colon commands, and the
// status-line messages that share the row.
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "dalmo.h"

// ---------------------------------------------------------------- messages

// A status row of cells, as the row will show them.
struct Statusrow {
    char cells[256];
    int n;
};

// Without clr the row keeps what it shows, which this module does not
// follow: the text is its caller's own.
void gotocmd(int clr, int firstc)
{
    if (!clr) {
        status_goto(FALSE);
        if ((firstc & 0xFF) != 0)
            outchar(firstc);
        return;
    }
    char c = (char)firstc;
    status_show(&c, (firstc & 0xFF) != 0 ? 1 : 0);
    status_cursor();
}

static int hint_colours = HC_HOST;

void set_hint_colours(int how)
{
    hint_colours = how;
}

// What a host colour code's digit becomes on an ANSI terminal.  Each starts
// from the plain colours, so that none depends on the one before.
static constexpr const char *ansi_hint[10] = {
    "\x1b[0m",                  // 0 the terminal's plain colours
    "\x1b[0;1;36m",             // 1 bright cyan
    "\x1b[0;1;33m",             // 2 bright yellow
    "\x1b[0;35m",               // 3 magenta
    "\x1b[0;1;37;44m",          // 4 bright white on blue
    "\x1b[0;32m",               // 5 green
    "\x1b[0;1;31m",             // 6 bright red
    "\x1b[0;1;34m",             // 7 bright blue
    "\x1b[0;34m",               // 8 blue
    "\x1b[0;36m",               // 9 cyan
};

static void hostcode(int digit)
{
    if (hint_colours == HC_HOST) {
        outchar(3);
        outchar(digit);
    } else if (hint_colours == HC_ANSI) {
        outstr(ansi_hint[digit - '0']);
    }
}

// A text wider than the row is cut there: writing into the last cell of the
// bottom row would scroll the whole screen.  Before the screen has a width
// nothing is cut.
//
// Texts hold file names, patterns and lines typed by the caller: a byte that
// is not plain text shows in the window's form for it ("^X", a glyph or
// "<hh>"), never raw, where it would act on the terminal.  Only the editor's
// own two hints carry the host's colour codes (byte 3 and a digit).  Sent as
// they are, a plain terminal shows the digit, so each takes a cell, and one
// cell is kept for the code that turns a colour off again, so that no colour
// is left on when the text is cut.  As ANSI colours, or left out, they take
// none.
//
// A text with the host's codes, whatever becomes of them, leaves the row in
// a state the screen cannot follow; any other is shown as cells.
static void showmsg(const char *s, int hostcodes)
{
    Statusrow row;
    row.n = 0;
    auto put = [&](const char *form, int w) {
        if (hostcodes) {
            for (int i = 0; i < w; i++)
                outchar((unsigned char)form[i]);
        } else {
            memcpy(row.cells + row.n, form, (size_t)w);
            row.n += w;
        }
    };
    if (hostcodes)
        status_goto(TRUE);
    int room = Columns > 0 ? Columns - 1 : INT_MAX;
    if (!hostcodes && room > (int)sizeof row.cells)
        room = (int)sizeof row.cells;
    int used = 0;
    int colour = FALSE;             // a colour other than the plain one is on
    int codecells = hint_colours == HC_HOST ? 1 : 0;
    for (const unsigned char *p = (const unsigned char *)(s != nullptr ? s : ""); *p != '\0'; p++) {
        if (hostcodes && *p == 3 && p[1] >= '0' && p[1] <= '9') {
            int on = p[1] != '0';
            if (used + codecells * (1 + on) > room)
                break;
            hostcode(*++p);
            used += codecells;
            colour = on;
            continue;
        }
        const char *form = *p == '\n' ? "^J" : charform(*p).ch_str;
        int w = form != nullptr ? (int)strlen(form) : 1;
        if (used + w + (colour ? codecells : 0) > room)
            break;
        put(form != nullptr ? form : (const char *)p, w);
        used += w;
    }
    if (colour)
        hostcode('0');
    if (hostcodes)
        status_unseen();
    else
        status_show(row.cells, row.n);
    flushbuf();
}

void msg(const char *s)
{
    showmsg(s, FALSE);
}

void hostmsg(const char *s)
{
    showmsg(s, TRUE);
}

void emsg(const char *s)
{
    if (P(PI_ERRORBELLS))
        beep();
    msg(s);
}

void smsg(const char *fmt, ...)
{
    char buf[80];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);    // a longer text is cut, never overrun
    va_end(ap);
    msg(buf);
}

// The window shows someone else's text (a listing, a command's output)
// until the screen is cleared: nothing of ours is drawn over it meanwhile.
void wait_return(void)
{
    screen_lend();
    // Cut to the row like any message: a wrapped prompt would scroll the
    // listing it belongs to.
    const char *prompt = got_int ? "Interrupt: Press RETURN to continue" : "Press RETURN to continue";
    int n = (int)strlen(prompt);
    if (Columns > 0 && n > Columns - 1)
        n = Columns - 1;
    for (int i = 0; i < n; i++)
        outchar(prompt[i]);
    for (;;) {
        int c = vgetc() & 0xFF;
        if (c == '\r' || c == '\n' || c == ' ') {
            screenclear();
            updatescreen();
            return;
        }
        if (c == ':') {
            outchar('\n');
            char *line = getcmdln(':');
            // The listing goes before the command runs, so that what the
            // command says stays on the status row under the window.
            screenclear();
            docmdln(line);
            updatescreen();
            return;
        }
    }
}

// ---------------------------------------------------------------- reading a command line

#define CMDSIZE 100

static int isblank_c(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static int isdigit_c(int c)
{
    return c >= '0' && c <= '9';
}

// Echoes one typed character in its display form, and only while it fits on
// the row: writing into the last cell of the bottom row would scroll the
// whole screen.
static void echo(Statusrow *row, int c)
{
    const charinfo &ci = charform(c);
    int w = ci.ch_size > 0 ? ci.ch_size : 1;
    if (row->n + w > Columns - 1 || row->n + w > (int)sizeof row->cells)
        return;
    if (ci.ch_str != nullptr)
        memcpy(row->cells + row->n, ci.ch_str, (size_t)w);
    else
        row->cells[row->n] = (char)c;
    row->n += w;
}

static void prompt(Statusrow *row, int firstc)
{
    row->n = 0;
    if ((firstc & 0xFF) != 0)
        row->cells[row->n++] = (char)firstc;
}

// The row is built for each key and shown as a whole, so that a Backspace
// costs what it changes.
char *getcmdln(int firstc)
{
    static char buff[CMDSIZE];
    int len = 0;
    Statusrow row;

    prompt(&row, firstc);
    status_show(row.cells, row.n);
    for (;;) {
        int c = vgetc();
        if (c == '\r' || c == '\n')
            break;
        if (c == '\b') {
            if (len == 0) {
                msg("");
                return nullptr;
            }
            len--;
            prompt(&row, firstc);
            for (int i = 0; i < len; i++)
                echo(&row, buff[i]);
            status_show(row.cells, row.n);
            continue;
        }
        if (c == ESC) {
            msg("");
            return nullptr;
        }
        if (c == '@') {
            len = 0;
            prompt(&row, firstc);
            status_show(row.cells, row.n);
            continue;
        }
        if (len >= CMDSIZE - 1) {   // the line is full
            beep();
            continue;
        }
        echo(&row, c);
        status_show(row.cells, row.n);
        buff[len++] = (char)c;
    }
    buff[len] = '\0';

    // A pattern ends at the first delimiter that no backslash escapes.
    if (firstc == '/' || firstc == '?') {
        for (char *p = buff; *p != '\0'; p++) {
            if (*p == '\\') {
                if (p[1] == '\0')
                    break;
                p++;
            } else if (*p == firstc) {
                *p = '\0';
                break;
            }
        }
    }
    return buff;
}

// ---------------------------------------------------------------- addresses

static LPTR *lastline(void)
{
    return gotoline(0);
}

// A decimal number, saturating instead of overflowing.
static long getnum(char **cp)
{
    long n = 0;
    while (isdigit_c(**cp)) {
        if (n < 100000000L)
            n = n * 10 + (**cp - '0');
        (*cp)++;
    }
    return n;
}

LPTR *get_line(char **cp)
{
    static LPTR pos;
    char *p = *cp;

    if (*p == '$') {
        pos = *lastline();
        p++;
    } else if (*p == '.') {
        pos.linep = Curschar->linep;
        pos.index = 0;
        p++;
    } else if (isdigit_c(*p)) {
        pos = *gotoline(getnum(&p));
    } else if (*p == '\'') {
        LPTR *m = getmark((unsigned char)p[1]);
        if (m == nullptr) {
            emsg("Unknown mark");
            return nullptr;
        }
        pos = *m;
        p += 2;
    } else {
        return nullptr;
    }

    while (isblank_c(*p))
        p++;
    if (*p == '+' || *p == '-') {
        int sign = *p++ == '-' ? -1 : 1;
        long k = getnum(&p);
        long base = cntllines(Filemem, &pos);
        pos = *gotoline(base + sign * k);
    }
    *cp = p;
    return &pos;
}

void get_range(char **cp, LPTR *lower, LPTR *upper)
{
    LPTR *p = get_line(cp);
    if (p == nullptr)
        return;
    *lower = *p;
    while (isblank_c(**cp))
        (*cp)++;
    if (**cp == ',') {
        (*cp)++;
        p = get_line(cp);
        *upper = (p != nullptr) ? *p : *lower;
    } else {
        *upper = *lower;
    }
}

// ---------------------------------------------------------------- colon commands

static const char *const nowrtmsg = "No write since last change (use ! to override)";
static const char *const nooutfile = "No output file";
static const char *const morefiles = "more files to edit";
static const char *const toolong = "Error: command line too long";

static char *altfile = nullptr;     // the file edited before this one
static long altline = 1;            // and the line the cursor was on there

void badcmd(void)
{
    emsg("Unrecognized command");
}

// The writer works on its own copy of the name: a name is never cut here,
// since a cut name is another file.
static int write_to(const char *name, const LPTR *l, const LPTR *u)
{
    return writeit(name, l != nullptr && l->linep != nullptr ? l : nullptr,
                   u != nullptr && u->linep != nullptr ? u : nullptr);
}

// The first unescaped "%" (or "#") and every one after it up to the first
// escaped one stand for the current (alternate) file name.  Inserted names
// are not scanned again.  FALSE when the command is abandoned.
static int expand_names(char *buf)
{
    struct { int c; const char *name; const char *err; } kinds[2] = {
        {'%', Filename, "No filename"}, {'#', altfile, "No alternate file"}};
    int on[2] = {FALSE, FALSE};
    for (int k = 0; k < 2; k++) {
        const char *p = strchr(buf, kinds[k].c);
        if (p == nullptr || (p > buf && p[-1] == '\\'))
            continue;
        if (kinds[k].name == nullptr) {
            emsg(kinds[k].err);
            return FALSE;
        }
        on[k] = TRUE;
    }
    if (!on[0] && !on[1])
        return TRUE;

    char out[CMDSIZE];
    size_t o = 0;
    for (const char *p = buf; *p != '\0'; p++) {
        const char *ins = nullptr;
        for (int k = 0; k < 2; k++) {
            if (*p != kinds[k].c || !on[k])
                continue;
            if (p > buf && p[-1] == '\\')
                on[k] = FALSE;
            else
                ins = kinds[k].name;
        }
        size_t n = ins != nullptr ? strlen(ins) : 1;
        if (o + n >= sizeof out) {
            emsg("Expanded command line too long");
            return FALSE;
        }
        memcpy(out + o, ins != nullptr ? ins : p, n);
        o += n;
    }
    out[o] = '\0';
    strcpy(buf, out);
    msg(buf);
    return TRUE;
}

// Pushes ":e", "!" when forced, " ", the file name and a line end, as one
// text: without its name the command would reload the current file.
static void push_edit(int force, const char *name)
{
    char cmd[CMDSIZE + 8];
    int n = snprintf(cmd, sizeof cmd, ":e%s %s\n", force ? "!" : "", name);
    if (n < 0 || (size_t)n >= sizeof cmd || !stuffin(cmd))
        beep();
}

// ---------------------------------------------------------------- the command table

static const char *const edit_refused = ":e disabled";

// What one command line hands the command its word names.
struct cmdargs {
    const char *word;           // the command word
    char *arg;                  // the rest after the blanks, trailing blanks cut; null: none
    char *text;                 // the text from the command word on, blanks and all
    LPTR *l_pos, *u_pos;        // the range; linep null where no address was given
};

static int has_range(const cmdargs *a)
{
    return a->l_pos->linep != nullptr;
}

static void c_quit_anyway(cmdargs *) { getout(); }

static void c_quit(cmdargs *)
{
    if (Changed)
        emsg(nowrtmsg);
    else if (curfile + 1 < numfiles)
        emsg(morefiles);
    else
        getout();
}

// A range writes only those lines, none the whole buffer.
static void c_write(cmdargs *a)
{
    if (Filename != nullptr)
        write_to(Filename, a->l_pos, a->u_pos);
    else
        emsg(nooutfile);
}

// Under another name; the file's own name stays.
static void c_write_as(cmdargs *a) { write_to(a->arg, a->l_pos, a->u_pos); }

// The whole buffer, range and argument ignored.
static void c_write_quit(cmdargs *)
{
    if (Filename == nullptr)
        emsg(nooutfile);
    else if (write_to(Filename, nullptr, nullptr))
        getout();
}

static void c_exit(cmdargs *) { doxit(); }
static void c_fileinfo(cmdargs *) { fileinfo(); }

static void c_next(cmdargs *a)
{
    if (curfile + 1 < numfiles) {
        curfile++;
        push_edit(a->word[1] == '!', files[curfile]);
    } else {
        emsg("No more files!");
    }
}

static void c_previous(cmdargs *a)
{
    if (curfile > 0) {
        curfile--;
        push_edit(a->word[1] == '!', files[curfile]);
    } else {
        emsg("No more files!");
    }
}

static void c_rewind(cmdargs *a)
{
    if (numfiles > 1) {
        curfile = 0;
        push_edit(a->word[3] == '!', files[0]);
    }
}

static void c_edit(cmdargs *a) { doecmd(a->arg, a->word[1] == '!'); }

// ":ename" and ":e!name": the name follows the command directly.
static void c_edit_word(cmdargs *a)
{
    if (a->word[1] == '!')
        doecmd(a->word + 2, TRUE);
    else
        doecmd(a->word + 1, FALSE);
}

static void c_rename(cmdargs *a)
{
    EnvEval(a->arg, CMDSIZE);
    char *name = strsave(a->arg);
    if (name != nullptr) {
        free(Filename);
        Filename = name;
    }
    filemess("");
}

static void c_badcmd(cmdargs *) { badcmd(); }

// Below the cursor line.
static void c_read(cmdargs *a)
{
    if (readfile(a->arg, Curschar, TRUE) != 0) {
        emsg("Can't open file");
    } else {
        updatescreen();
        Changed = TRUE;
    }
}

// Without an address: the number of the last line, as in vi.
static void c_lineno(cmdargs *a)
{
    long n = has_range(a) ? cntllines(Filemem, a->l_pos) : cntllines(Filemem, Fileend) - 1;
    smsg("%ld", n);
}

static void c_tag(cmdargs *a) { dotag(a->arg != nullptr ? a->arg : "", a->word[2] == '!'); }

static void c_untag(cmdargs *a)
{
    if (P(PI_TAGSTACK))
        dountag((unsigned char)a->word[5]);
    else
        emsg("Tag stacking not enabled");
}

static void c_set(cmdargs *a) { doset(a->arg); }

static void c_help(cmdargs *)
{
    if (help()) {
        screenclear();
        updatescreen();
    }
}

static void c_version(cmdargs *) { msg(Version); }
static void c_shell(cmdargs *) { doshell(nullptr); }
static void c_command(cmdargs *a) { doshell(a->text + 1); }
static void c_substitute(cmdargs *a) { dosub(a->l_pos, a->u_pos, a->text + 1); }
static void c_global(cmdargs *a) { doglob(a->l_pos, a->u_pos, a->text + 1); }

// An address alone moves the cursor there (no previous-context mark).
static void c_goto(cmdargs *a)
{
    if (!has_range(a)) {
        badcmd();
        return;
    }
    *Curschar = *a->l_pos;
    int len = (int)strlen(Curschar->linep->s);
    if (Curschar->index > len - 1)  // a mark on a line since shortened
        Curschar->index = len > 0 ? len - 1 : 0;
}

enum { EXACT, PREFIX, FIRST };          // the whole word, its first strlen(name) characters, the first one
enum { ARG_ANY, ARG_NONE, ARG_SOME };   // the lines a row is for: any, without an argument, with one

struct colon_cmd {
    int match;
    const char *name;
    int args;
    const char *refused;        // restricted mode refuses the command with this text
    void (*run)(cmdargs *);
};

// The colon commands, tried from the top: the first row that matches the
// command word (and the argument, or its absence) runs, or is refused
// when restricted.  A word no row matches is unrecognized.  A file
// switch that n, N and rew push is refused by its ":e" row; the tag jump
// calls doecmd, which refuses too.
static const colon_cmd colon_cmds[] = {
    {EXACT, "q!", ARG_ANY, nullptr, c_quit_anyway},
    {EXACT, "q", ARG_ANY, nullptr, c_quit},
    {EXACT, "w", ARG_NONE, nullptr, c_write},
    {EXACT, "w", ARG_SOME, ":w file disabled", c_write_as},
    {EXACT, "wq", ARG_ANY, nullptr, c_write_quit},
    {EXACT, "x", ARG_ANY, nullptr, c_exit},
    {EXACT, "f", ARG_NONE, nullptr, c_fileinfo},
    {FIRST, "n", ARG_ANY, nullptr, c_next},
    {FIRST, "N", ARG_ANY, nullptr, c_previous},
    {PREFIX, "rew", ARG_ANY, nullptr, c_rewind},
    {EXACT, "e", ARG_ANY, edit_refused, c_edit},
    {EXACT, "e!", ARG_ANY, edit_refused, c_edit},
    {FIRST, "e", ARG_NONE, edit_refused, c_edit_word},
    {EXACT, "f", ARG_SOME, ":f file disabled", c_rename},
    {EXACT, "r", ARG_NONE, nullptr, c_badcmd},
    {EXACT, "r", ARG_SOME, ":r disabled", c_read},
    {EXACT, "=", ARG_ANY, nullptr, c_lineno},
    {PREFIX, "ta", ARG_ANY, nullptr, c_tag},
    {PREFIX, "untag", ARG_ANY, nullptr, c_untag},
    {PREFIX, "se", ARG_ANY, nullptr, c_set},
    {EXACT, "help", ARG_ANY, nullptr, c_help},
    {PREFIX, "ve", ARG_ANY, nullptr, c_version},
    {EXACT, "sh", ARG_ANY, ":![cmd] disabled", c_shell},
    {FIRST, "!", ARG_ANY, ":![cmd] disabled", c_command},
    {PREFIX, "s/", ARG_ANY, nullptr, c_substitute},
    {PREFIX, "g/", ARG_ANY, nullptr, c_global},
    {EXACT, "", ARG_ANY, nullptr, c_goto},
};

static const colon_cmd *find_cmd(const char *word, int witharg)
{
    for (const colon_cmd &c : colon_cmds) {
        int named = c.match == EXACT ? strcmp(word, c.name) == 0
                  : c.match == PREFIX ? strncmp(word, c.name, strlen(c.name)) == 0
                  : word[0] == c.name[0];
        if (named && (c.args == ARG_ANY || (c.args == ARG_SOME) == witharg))
            return &c;
    }
    return nullptr;
}

void docmdln(const char *cmdline)
{
    if (cmdline == nullptr)
        return;
    if (strlen(cmdline) > 98) {
        msg(toolong);
        return;
    }

    char cmdbuf[CMDSIZE], buff[CMDSIZE], argbuf[CMDSIZE], word[CMDSIZE];
    const char *s = cmdline;
    while (isblank_c(*s))
        s++;
    if (*s == '%') {
        if (strlen(s) + 2 >= sizeof cmdbuf) {
            msg(toolong);
            return;
        }
        snprintf(cmdbuf, sizeof cmdbuf, "1,$%s", s + 1);
    } else {
        snprintf(cmdbuf, sizeof cmdbuf, "%s", s);
    }
    if (!expand_names(cmdbuf))
        return;

    LPTR l_pos = {nullptr, 0}, u_pos = {nullptr, 0};
    char *cp = cmdbuf;
    get_range(&cp, &l_pos, &u_pos);
    if (l_pos.linep != nullptr && l_pos.linep->num > u_pos.linep->num) {
        emsg("Invalid range");
        return;
    }

    snprintf(buff, sizeof buff, "%s", cp);
    size_t w = 0;
    while (*cp != '\0' && !isblank_c(*cp))
        word[w++] = *cp++;
    word[w] = '\0';
    while (isblank_c(*cp))
        cp++;
    char *arg = nullptr;
    if (*cp != '\0') {
        snprintf(argbuf, sizeof argbuf, "%s", cp);
        size_t n = strlen(argbuf);
        while (n > 0 && isblank_c(argbuf[n - 1]))   // a name never ends in blanks
            argbuf[--n] = '\0';
        arg = argbuf;
    }

    const colon_cmd *c = find_cmd(word, arg != nullptr);
    if (c == nullptr) {
        badcmd();
        return;
    }
    if (Res && c->refused != nullptr) {
        emsg(c->refused);
        return;
    }
    cmdargs a = {word, arg, buff, &l_pos, &u_pos};
    c->run(&a);
}

// ---------------------------------------------------------------- switching files

int doecmd(const char *arg, int force)
{
    if (Res) {
        emsg(edit_refused);
        return FALSE;
    }
    if (!force && Changed) {
        emsg(nowrtmsg);
        if (arg != nullptr) {
            char *name = strsave(arg);
            if (name != nullptr) {
                free(altfile);
                altfile = name;
            }
        }
        return FALSE;
    }

    long line = 1;
    if (arg != nullptr) {
        if (Filename != nullptr && strcmp(Filename, arg) == 0 && (!Changed || !force))
            return TRUE;
        if (altfile != nullptr && strcmp(altfile, arg) == 0)
            line = altline;
        char *name = strsave(arg);
        if (name == nullptr)
            return FALSE;
        free(altfile);
        altfile = Filename;
        altline = cntllines(Filemem, Curschar);
        Filename = name;
    }
    if (Filename == nullptr) {
        emsg("No filename");
        return FALSE;
    }

    char *nb = strsave(Filename);     // the reader replaces Filename
    if (nb == nullptr)
        return FALSE;
    freeall();
    filealloc();
    Changed = FALSE;
    if (readfile(nb, Filemem, FALSE) != 0)
        filemess("[New File]");
    free(nb);
    *Topchar = *Curschar;
    *Botchar = *Fileend;        // the old window's end went with the old buffer
    if (line != 1) {
        char go[32];
        snprintf(go, sizeof go, "%ldG", line);
        stuffin(go);
    }
    do_mlines();
    setpcmark();
    updatescreen();
    return TRUE;
}

void doxit(void)
{
    if (Changed) {
        if (Filename == nullptr) {
            emsg(nooutfile);
            return;
        }
        if (!write_to(Filename, nullptr, nullptr))
            return;
    }
    if (curfile + 1 < numfiles) {
        emsg(morefiles);
        return;
    }
    getout();
}

// ---------------------------------------------------------------- reset

void cmdline_reset(void)
{
    hint_colours = HC_HOST;
    free(altfile);
    altfile = nullptr;
    altline = 1;
}
