// The half of hostio that both builds share: keys and the PC's special
// keys, the interrupt, the bell, host detection, terminal set-up and
// restore, DOS file names, and running a command.
#include <cstdlib>
#include <cstring>

#include "dalmo.h"
#include "platform.h"

volatile sig_atomic_t got_int;
hostval_e host_type = hIBMPC;
int crt_int = 0x10;
signed char bgn_page, bgn_mode, bgn_color = 7;
unsigned char quitting_now;

static char schar;                  // the switch character found at start

// The TI Professional's system ROM starts its signature with these bytes.
static const char ti_sig[] = "SYS";
static const unsigned ti_sig_seg = 0xF400, ti_sig_addr = 0x800D;
static const int ti_sig_len = 3;

// ---------------------------------------------------------------- keys

// What each extended key does in normal mode: a command text to queue, a
// key code to return, or (neither) the bell.
struct special_key {
    int scan;
    const char *text;
    int code;
};

static const char shift_f9[] = "yyp^iexplain \x1b!!cdecl\n";

static const special_key keytab[] = {
    {0x3B, ":help\n", 0},   {0x3C, ":n\n", 0},      {0x3D, ":N\n", 0},
    {0x3E, ":e #\n", 0},    {0x3F, ":rew\n", 0},    {0x40, "]]", 0},
    {0x42, ":1,$s/", 0},    {0x43, "yyp!!cdecl\n", 0}, {0x44, ":x\n", 0},
    {0x47, "1G", 0},        {0x48, nullptr, KEY_UP},
    {0x49, "\x02", 0},      {0x4B, nullptr, KEY_LEFT},
    {0x4D, nullptr, KEY_RIGHT}, {0x4F, "G", 0},  {0x50, nullptr, KEY_DOWN},
    {0x51, "\x06", 0},      {0x52, nullptr, KEY_INSERT}, {0x53, "x", 0},
    {0x55, ":n!\n", 0},     {0x56, ":N!\n", 0},     {0x57, ":e! #\n", 0},
    {0x58, ":rew!\n", 0},   {0x59, "[[", 0},        {0x5C, shift_f9, 0},
    {0x5D, ":q!\n", 0},
};

// The caller has gone (line dropped, input closed, told to stop): end as a
// quit does, but with status 1 and without writing anything.
[[noreturn]] static void hangup(void)
{
    windexit(1);
}

static int readkey(void)
{
    int c = plat_readkey();
    if (c < 0)
        hangup();
    return c;
}

// Keys typed ahead will change the screen again before anyone sees it:
// on a slow line only the state after the last of them is worth drawing.
int typeahead(void)
{
    return anyinput() || plat_keys_waiting();
}

static const special_key *findkey(int scan)
{
    for (const special_key &e : keytab)
        if (e.scan == scan)
            return &e;
    return nullptr;
}

const char *keytext(int scan)
{
    const special_key *k = findkey(scan);
    return k != nullptr ? k->text : nullptr;
}

// Long operations ask between lines.  The keyboard is read raw, so a
// Ctrl-C typed meanwhile is a byte waiting among the keys; it interrupts as
// Ctrl-Break does.  A Ctrl-C read as a key stays a key.
int poll_int(void)
{
    screen_busy();
    if (!got_int && plat_break_typed())
        got_int = TRUE;
    return got_int;
}

int rawkey(void)
{
    got_int = FALSE;
    flushbuf();
    int c = readkey();
    if (c != 0)
        return c == 0x1E ? KEY_ALTFILE : c;
    return KEY_EXT | readkey();
}

// One key from the console.  Outside normal mode special keys are
// refused: the bell, and the wait goes on.  Where a character of text is
// wanted one is refused too, and it cancels the command that wanted it, as
// ESC would: taking the next key instead would give the command a key
// typed for what comes after it.
static int getkey(int text)
{
    for (;;) {
        if (!typeahead())
            screen_wait();
        int c = rawkey();
        if (c < KEY_EXT)
            return (text && c == KEY_ALTFILE) ? 0x1E : c;
        if (text) {
            beep();
            return ESC;
        }
        if (State != NORMAL) {
            beep();
            continue;
        }
        const special_key *k = findkey(c & 0xFF);
        if (k != nullptr && k->code != 0)
            return k->code;
        if (k != nullptr && k->text != nullptr) {
            stuffin(k->text);
            return -1;
        }
        beep();
    }
}

int inchar(void)
{
    return getkey(FALSE);
}

// A character of text where normal mode reads one (r's replacement, the
// target of f, t, F, T, a mark's name): queued text first, then a typed
// character; a special key cannot stand for one (its code would be taken
// for a letter of code page 437, or its text run as commands) and gives
// ESC after the bell, and Ctrl-^ is the control character it is.
int textchar(void)
{
    if (anyinput())
        return vgetc();
    return getkey(TRUE);
}

void beep(void)
{
    outchar(7);
}

void pause_(void)
{
    flushbuf();
}

// A handler is reset each time it fires, so it puts itself back first.
void sig(int)
{
    signal(SIGINT, sig);
    got_int = TRUE;
}

// ---------------------------------------------------------------- set-up and exit

void windinit(void)
{
    int tipro = TRUE;
    for (int i = 0; i < ti_sig_len; i++)
        if (plat_peekb(ti_sig_seg, ti_sig_addr + (unsigned)i) != (unsigned char)ti_sig[i])
            tipro = FALSE;
    host_type = tipro ? hTIPRO : hIBMPC;

    if (host_type == hIBMPC) {
        crt_int = 0x10;
        Regs r = {};
        r.ax = reg_make(0x0F, 0);
        plat_int86(0x10, &r);
        bgn_mode = (signed char)reg_lo(r.ax);
        bgn_page = (signed char)reg_hi(r.bx);
        r = {};
        r.ax = reg_make(0x08, 0);
        r.bx = reg_make(bgn_page, 0);
        plat_int86(0x10, &r);
        bgn_color = (signed char)reg_hi(r.ax);
        P(PI_COLOR) = bgn_color;
    } else {
        crt_int = 0x49;
        P(PI_COLOR) = 15;
    }
    P(PI_LINES) = Rows;

    schar = (char)getswitch();
    setswitch('/');
    signal(SIGINT, sig);
    plat_console_open();
    out_setup();
}

void windexit(int status)
{
    quitting_now = 1;
    setcolor(bgn_color);
    if (host_type == hIBMPC) {
        Regs r = {};
        r.ax = reg_make(0x0F, 0);
        plat_int86(0x10, &r);
        if (reg_lo(r.ax) != (unsigned char)bgn_mode)
            set_mode((unsigned char)bgn_mode);
    }
    flushbuf();
    setswitch(schar);
    out_restore();
    plat_console_end();
    plat_exit(status);
}

// A terminal that says it has fewer rows wins: rows below its bottom
// would be edited unseen.
int setrows(int r)
{
    set_mode(r > 25 ? 43 : 25);
    r = r > 50 ? 50 : r;
    int trows, tcols;
    if (plat_termsize(&trows, &tcols, FALSE) && trows < r)
        r = trows;
    return r;
}

void set_mode(int mode)
{
    set_25();
    if (mode == 43)
        set_43();
}

int getswitch(void)
{
    return plat_getswitch();
}

void setswitch(int c)
{
    plat_setswitch(c);
}

// ---------------------------------------------------------------- files

PFILE *fopenb(const char *name, const char *mode)
{
    char m[16];
    int n = snprintf(m, sizeof m, "%sb", mode);
    if (n < 0 || (size_t)n >= sizeof m)
        return nullptr;
    return plat_fopen(name, m);
}

// The DOS 8.3 form: separators become '\', the last component is cut to
// eight characters, a dot and three.  The host layer learns which file
// the DOS name stands for.
char *fixname(const char *name)
{
    static char buf[128];
    static char prev[128];
    if (name == nullptr)
        name = "";
    if (name == buf) {              // our own last result, about to be overwritten
        snprintf(prev, sizeof prev, "%s", buf);
        name = prev;
    }
    char in[128];
    snprintf(in, sizeof in, "%s", name);
    for (char *p = in; *p != '\0'; p++)
        if (*p == '/')
            *p = '\\';

    char *base = strrchr(in, '\\');
    size_t dirlen = base != nullptr ? (size_t)(base + 1 - in) : 0;
    base = in + dirlen;
    char *dot = strchr(base, '.');
    const char *ext = "";
    if (dot != nullptr) {
        *dot = '\0';
        ext = dot + 1;
    }
    snprintf(buf, sizeof buf, "%.*s%.8s.%.3s", (int)dirlen, in, base, ext);
    plat_note_dosname(name, buf);
    return buf;
}

// ---------------------------------------------------------------- commands

// The command table refuses :sh and :! first; this holds for any caller.
void doshell(const char *cmd)
{
    if (Res) {
        emsg(":![cmd] disabled");
        return;
    }
    if (cmd == nullptr) {
        cmd = getenv("COMSPEC");
        if (cmd == nullptr)
            cmd = "command.com";
    }
    screen_raw();                   // the command's output starts after the command line
    flushbuf();                     // what we drew goes out before the command's output
    out_lend();
    plat_system(cmd);
    wait_return();
}

// ---------------------------------------------------------------- reset

void hostio_reset(void)
{
    got_int = FALSE;
    host_type = hIBMPC;
    crt_int = 0x10;
    bgn_page = bgn_mode = 0;
    bgn_color = 7;
    quitting_now = 0;
    schar = 0;
}
