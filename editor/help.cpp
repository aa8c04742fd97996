// The help screens: nine pages of plain text, paged through with single
// keys.  Both builds draw them with the same terminal operations.
#include <cstdio>

#include "dalmo.h"

// Shows the help pages in a loop. help() draws a page and passes its number to helpkey(), which
// reads keys until one gives another page to draw or ends help. Text goes out through longline(),
// which relies on helprow matching the cursor row, so code that moves the cursor to another row
// has to set helprow first if the text holds newlines. On the way out the current page is stored
// in lastscreen, and the next call opens there. A function key with a command leaves its text
// queued for whoever reads keys after help has closed.
int lastscreen = 0;
// Row that longline() is writing on. help() sets it to 0 for a new page, each newline adds one,
// and footer_line() sets it afresh for each footer line.
int helprow = 0;

// The key read last; kept between calls so that "G" can tell a page number
// typed just before it.
static int lastkey = 0;

// ---------------------------------------------------------------- pages

static const char *const page0[] = {
    "   Index to HELP Screens\n",
    "   =====================\n",
    "\n",
    "      0    Help index  (this screen)\n",
    "      1    Positioning within file, adjusting the screen\n",
    "      2    Character positioning\n",
    "      3    Line positioning, marking & returning, undo & redo\n",
    "      4    Insert & replace, words, sentences, paragraphs\n",
    "      5    Operators, miscellaneous operations, yank & put\n",
    "      6    \"Ex\" command line operations\n",
    "      7    Set parameters\n",
    "      8    System-specific features\n",
    "\n",
    "Typing Escape will put you into \"Command Mode\"\n",
    "\n",
    "To Get this Help Screen While in the Editor Type:\n",
    "<ESC>:help<CR> - That's \"Escape,Colon,h,e,l,p,Carriage Return\"\n",
};

// At 21 lines this page fills rows 0 to 20, so on a 25-line screen it ends just above the footer,
// which starts at row 21. Longer pages share rows with the footer and must keep those lines short
// of its columns.
static const char *const page1[] = {
    "Positioning within file\n",
    "    ^F          forward one screen\n",
    "    ^B          backward one screen\n",
    "    ^D          scroll down half a screen\n",
    "    ^U          scroll up half a screen\n",
    "    G           go to the line of the count (no count: last line)\n",
    "    ]]          forward to the next line starting with '{'\n",
    "    [[          backward to the previous line starting with '{'\n",
    "    /re         search forward for the pattern re\n",
    "    ?re         search backward for the pattern re\n",
    "    n           repeat the last search\n",
    "    N           repeat the last search the other way\n",
    "    %           to the bracket matching the one at the cursor\n",
    "\n",
    "Adjusting the screen\n",
    "    ^L          clear and redraw the screen\n",
    "    ^E          scroll the text up one line\n",
    "    ^Y          scroll the text down one line\n",
    "    z<RETURN>   redraw with the cursor line at the top\n",
    "    z-          redraw with the cursor line at the bottom\n",
    "    z.          redraw with the cursor line in the middle\n",
};

static const char *const page2[] = {
    "Character Positioning\n",
    "    ^           to the first non-blank character of the line\n",
    "    0           to the start of the line\n",
    "    $           to the end of the line\n",
    "    h           left one character\n",
    "    l           right one character\n",
    "    ^H          left one character (backspace)\n",
    "    space       right one character\n",
    "    fx          forward to the next x in the line\n",
    "    Fx          backward to the previous x in the line\n",
    "    tx          forward to just before the next x\n",
    "    Tx          backward to just after the previous x\n",
    "    ;           repeat the last f, F, t or T\n",
    "    ,           repeat the last f, F, t or T the other way\n",
    "    |           to the screen column given by the count\n",
    "    %           to the bracket matching the one at the cursor\n",
};

static const char *const page3[] = {
    "Line Positioning\n",
    "    H           top line of the screen (count: that many below)\n",
    "    L           last line of the screen (count: that many above)\n",
    "    M           middle line of the screen\n",
    "    +           first non-blank of the next line\n",
    "    -           first non-blank of the previous line\n",
    "    CR          same as +\n",
    "    j           down one line in the same column\n",
    "    k           up one line in the same column\n",
    "\n",
    "Marking and Returning\n",
    "    ``          back to where the cursor was before the last jump\n",
    "    ''          as `` but to the first non-blank of that line\n",
    "    mx          mark the cursor position with the letter x\n",
    "    `x          to the position of mark x\n",
    "    'x          to the first non-blank of the line of mark x\n",
    "\n",
    "Undo  &  Redo\n",
    "    u           undo the last change\n",
    "    U           restore the line as it was before its changes\n",
    "    .           repeat the last change\n",
};

// Page 4 is kept in pieces because the line for ~ between them is shown only while PI_TILDEOP is
// off.
static const char *const page4_insert[] = {
    "Insert and Replace\n",
    "    a           append after the cursor\n",
    "    i           insert before the cursor\n",
    "    A           append at the end of the line\n",
    "    I           insert before the first non-blank of the line\n",
    "    o           open a new line below the cursor line\n",
    "    O           open a new line above the cursor line\n",
    "    rx          replace the character at the cursor with x\n",
    "    R           replace characters until ESC\n",
};
static const char *const page4_tilde =
    "    ~           change the case of the character at the cursor\n";
// The leading blank line belongs to this piece, so the gap before the heading is there whether or
// not the ~ line was drawn.
static const char *const page4_words[] = {
    "\n",
    "Words, sentences, paragraphs\n",
    "    w           forward to the start of the next word\n",
    "    b           backward to the start of a word\n",
    "    e           forward to the end of a word\n",
    "    )           forward to the next sentence\n",
    "    }           forward to the next paragraph\n",
    "    (           backward to the start of a sentence\n",
    "    {           backward to the start of a paragraph\n",
    "    W           as w, words being runs of non-blanks\n",
    "    B           as b, words being runs of non-blanks\n",
    "    E           as e, words being runs of non-blanks\n",
};

// With its ~ line this is the longest page: 7 + 1 + 15 = 23 lines, rows 0 to 22. On 25 lines the
// last two share rows 21 and 22 with the footer, which begins at column 63 there, so their text
// has to end before that.
static const char *const page5_ops[] = {
    "Operators (double to affect lines)\n",
    "    d           delete\n",
    "    c           change\n",
    "    <           shift left\n",
    "    >           shift right\n",
    "    y           yank (copy into the yank buffer)\n",
    "    !           filter through a command\n",
};
static const char *const page5_tilde =
    "    ~           reverse case\n";
static const char *const page5_rest[] = {
    "  An operator takes a motion: dw deletes a word, 3dd three lines.\n",
    "\n",
    "Miscellaneous operations\n",
    "    C           change to the end of the line\n",
    "    D           delete to the end of the line\n",
    "    s           change the character at the cursor (count: more)\n",
    "    S           not available; use cc to change whole lines\n",
    "    J           join the next line to the cursor line\n",
    "    x           delete the character at the cursor\n",
    "    X           delete the character before the cursor\n",
    "\n",
    "Yank and Put\n",
    "    p           put the yank buffer after the cursor\n",
    "    P           put the yank buffer before the cursor\n",
    "    Y           yank lines\n",
};

static const char *const page6_files[] = {
    "EX command-line operations\n",
    "    :w          write the file\n",
    "    :wq         write the file and quit\n",
    "    :x          write the file if it was changed, and quit\n",
    "    :q          quit (refused while there are unsaved changes)\n",
    "    :q!         quit, discarding the changes\n",
    "    :e name     edit the file name\n",
    "    :e!         reload the file, discarding the changes\n",
};
// The two forms of this line differ in ctrl-^: it is listed here while PI_TAGSTACK is off, and
// with :untag while it is on. Change these and page6_untag together, or the page will name the key
// twice or not at all.
static const char *const page6_alt_plain = "    :e #        edit alternate file (also ctrl-^)\n";
static const char *const page6_alt_stack = "    :e #        edit alternate file\n";
static const char *const page6_more[] = {
    "    :w name     write the text to the file name\n",
    "    :n          edit the next file\n",
    "    :N          edit the previous file\n",
    "    :rew        back to the first file\n",
    "    :f          show the file name and the cursor line\n",
    "    :f file     give the text the file name file\n",
    "    :g/pat/p|d  print or delete each line matching pat\n",
    "    :s/p1/p2/   replace p1 by p2 in the line\n",
    "    :ta tag     jump to where tag is defined (see file \"tags\")\n",
    "    ^]          as :ta, with the word at the cursor\n",
};
static const char *const page6_untag = "    :untag      back to before last ':ta' (also ctrl-^)\n";
static const char *const page6_shell[] = {
    "    :sh         start a shell\n",
    "    :!cmd       run the command cmd\n",
};

// Only the head of page 7 is fixed text. The rows below it are built from params each time the
// page is drawn, so they show the values in force at that moment.
static const char *const page7_head[] = {
    "Set Parameters\n",
    "    :set param-name[=param-value]   to set\n",
    "    :set sm, :set nosm, :set co=23  examples\n",
    "    :set all    display all values\n",
    "    :set        display non-default values\n",
    "\n",
    "Abbrev, name, and current value:\n",
};
// Each pair makes one row of two entries. An entry takes 28 columns when its names and value fit
// their fields, so a row takes 56 and the second column lines up.
static constexpr int page7_pairs[][2] = {
    {PI_AUTOINDENT, PI_SHOWMATCH}, {PI_BACKUP, PI_COLOR}, {PI_TABSTOP, PI_SHOWMODE},
    {PI_IGNORECASE, PI_MODELINES}, {PI_TAGSTACK, PI_TILDEOP}, {PI_ERRORBELLS, PI_VBELL},
    {PI_LINES, PI_NUMBER},
};
// A parameter that has a row to itself, with a remark after its value. The note starts with a
// blank because hparm() adds none after a three-character value.
struct noted_param {
    int index;
    const char *note;
};
static constexpr noted_param page7_noted[] = {
    {PI_SCROLL, " (# of lines for ^D, ^U)"},
    {PI_LIST, " (show tabs, newlines graphically)"},
    {PI_REPORT, " (min # of lines to report on oper)"},
    {PI_WRAPSCAN, " (search wraps around end of file)"},
    {PI_RETURN, " (write newline to file as CR-LF)"},
};

// The function keys must say what the key mapping of the keyboard layer
// queues for them.
static const char *const page8[] = {
    "MSDOS & OS/2 Special Keys\n",
    "    Outside text entry the keypad moves the cursor:\n",
    "    Home        to the first line of the file\n",
    "    End         to the last line of the file\n",
    "    PgUp        back one screen\n",
    "    PgDn        forward one screen\n",
    "    arrows      one character or line in their direction\n",
    "    Insert      enter text before the cursor\n",
    "    Delete      delete the character at the cursor\n",
    "\n",
    "Function Keys                       with Shift\n",
    "    F1   Help\n",
    "    F2   Next file (:n)             discard changes (:n!)\n",
    "    F3   Previous file (:N)         discard changes (:N!)\n",
    "    F4   Alternate file (:e #)      discard changes (:e! #)\n",
    "    F5   Rewind file list (:rew)    discard changes (:rew!)\n",
    "    F6   Next function (]])         Prev. function ([[)\n",
    "    F8   Global subst. (:1,$s/)\n",
    "    F10  Save & quit (:x)           discard changes (:q!)\n",
};

// ---------------------------------------------------------------- output

// Text from the cursor on; a newline goes to column 0 of the next row.
void longline(const char *s)
{
    // Only a newline changes helprow. Text wider than the screen is not counted, so a line that
    // wrapped would leave helprow behind the real cursor row.
    for (; *s != '\0'; s++) {
        if (*s == '\n') {
            helprow++;
            windgoto(helprow, 0);
        } else {
            // The cast keeps bytes from 128 up positive where char is signed; 0xE9 would otherwise
            // be passed as -23.
            outchar((unsigned char)*s);
        }
    }
}

// Takes the array by reference so that its length comes from the type. The tables therefore need
// no end marker, and a line can be added without changing a count; a plain pointer will not
// compile here.
template <size_t N>
static void lines(const char *const (&text)[N])
{
    for (const char *s : text)
        longline(s);
}

// One entry of the parameter page: names, then the current value.
void hparm(int n)
{
    // An index outside 0 to PI_COLOR prints nothing, not even blanks, so the rest of its row would
    // move left.
    if (n < 0 || n > PI_COLOR)
        return;
    const param &p = params[n];
    char buf[64];
    // The fields come to 5 + 6 + 2 + 10 + 2 = 25 columns. The widths are minimums: a longer name
    // pushes the value to the right, and snprintf cuts the whole at 63 characters.
    snprintf(buf, sizeof buf, "     %6s  %-10s  ",
             p.shortname ? p.shortname : "", p.fullname ? p.fullname : "");
    longline(buf);
    // Numbers are padded to three columns and "no " carries a blank to match "yes", which keeps
    // the next entry in line. A value of 1000 would shift it by one.
    if (p.flags & PARAM_NUM)
        snprintf(buf, sizeof buf, "%-3d", p.value);
    else
        snprintf(buf, sizeof buf, "%s", p.value ? "yes" : "no ");
    longline(buf);
}

static void showpage(int page)
{
    switch (page) {
    case 0:
        lines(page0);
        // The version goes at the right of the top row, after the page is drawn. helprow still
        // holds the row below the page, which does no harm as long as the version has no newline.
        windgoto(0, 52);
        longline(Version ? Version : "");
        break;
    case 1:
        lines(page1);
        break;
    case 2:
        lines(page2);
        break;
    case 3:
        lines(page3);
        break;
    case 4:
        lines(page4_insert);
        // Pages 4 and 5 test the same parameter in opposite senses, so ~ is described once: here
        // as a plain command, there as an operator.
        if (!P(PI_TILDEOP))
            longline(page4_tilde);
        lines(page4_words);
        break;
    case 5:
        lines(page5_ops);
        if (P(PI_TILDEOP))
            longline(page5_tilde);
        lines(page5_rest);
        break;
    case 6:
        lines(page6_files);
        longline(P(PI_TAGSTACK) ? page6_alt_stack : page6_alt_plain);
        lines(page6_more);
        if (P(PI_TAGSTACK))
            longline(page6_untag);
        lines(page6_shell);
        break;
    case 7:
        lines(page7_head);
        // hparm() ends no line itself, which lets two entries share a row; the newline is written
        // after the second.
        for (const auto &pair : page7_pairs) {
            hparm(pair[0]);
            hparm(pair[1]);
            longline("\n");
        }
        for (const noted_param &np : page7_noted) {
            hparm(np.index);
            longline(np.note);
            longline("\n");
        }
        break;
    // Page 8 is drawn for any number not listed above. help() keeps the number within 0 to 8, so a
    // new page needs its own case and higher limits in help(), helpspecial() and helpkey().
    default:
        lines(page8);
        break;
    }
}

// ---------------------------------------------------------------- keys

static void footer_line(int fromend, int col, const char *s)
{
    // Counts up from the bottom: with 25 rows, fromend 4 gives row 21 and fromend 1 gives row 24,
    // the last.
    helprow = Rows - fromend;
    if (helprow < 0)
        helprow = 0;                        // a tiny screen: keep the cursor on it
    windgoto(helprow, col);
    longline(s);
}

// Queued text is read first, as page keys.  Otherwise a key comes straight
// from the keyboard, so that a special key is known as itself rather than
// by the text it would queue, whose keys would page through help and then
// run on as commands once it had closed.
static int helpgetc(void)
{
    if (anyinput())
        return vgetc();
    return rawkey();
}

// A special key: the keypad pages, F1 shows the index, and a function key
// that has a command leaves help and runs it, as page 8 tells.  -2: none.
static int helpspecial(int n, int scan)
{
    // The paging keys are handled before the key table is asked, since the table has texts for
    // them too: F1 would queue ":help\n" and close help instead of showing the index. At the first
    // or last page the result is -2, without a bell.
    switch (scan) {
    case 0x48: case 0x49:                   // Up, PgUp
        return n > 0 ? n - 1 : -2;
    case 0x50: case 0x51:                   // Down, PgDn
        return n < 8 ? n + 1 : -2;
    case 0x3B: case 0x47:                   // F1, Home
        return 0;
    case 0x4F:                              // End
        return 8;
    }
    const char *text = keytext(scan);
    // This matters for Delete, 0x53, whose text is "x": without the test it would close help and
    // queue a delete command for the file.
    if (scan >= 0x47 && scan <= 0x53)       // the rest of the keypad edits text
        text = nullptr;
    if (text == nullptr) {
        beep();
        return -2;
    }
    // The text may be queued only when help is about to close. helpgetc() reads the queue first,
    // so if the loop went on, the "n" of F2's ":n\n" would turn a page.
    lastscreen = n;
    stuffin(text);
    return -1;
}

// Draws the footer for page n and waits for a key that counts. Returns the page to show next, 0 to
// 8, or -1 to leave; other keys are passed over without redrawing.
int helpkey(int n)
{
    char title[24];
    snprintf(title, sizeof title, "PAGE %d OF HELP", n);
    footer_line(4, 63, title);
    footer_line(3, 63, "--------------");
    footer_line(2, 54, "<Press Esc to quit Help>");
    footer_line(1, 44, "<Other keys navigate Help screens>\n");

    for (;;) {
        // The previous key is saved before it is overwritten. It has to outlive the call, because
        // a digit returns at once and the "G" after it is read by the next call.
        int before = lastkey;
        int c = helpgetc();
        lastkey = c;
        // The low byte is the scan code that rawkey() combined with KEY_EXT. A result of -2 means
        // no page change, so the loop reads on.
        if (c >= KEY_EXT) {
            int next = helpspecial(n, c & 0xFF);
            if (next != -2)
                return next;
            continue;
        }
        switch (c) {
        case CTRL('B'): case CTRL('E'): case CTRL('H'): case CTRL('P'): case CTRL('U'):
        case '-': case 'P': case 'b': case 'k': case 'p': case KEY_UP:
            // At page 0 the break leaves only the switch, and the loop waits for another key. Page
            // 8 does the same in the other direction.
            if (n > 0)
                return n - 1;
            break;
        case CTRL('D'): case CTRL('F'): case '\t': case '\n': case '\r': case CTRL('N'):
        case CTRL('Y'): case ' ': case '+': case 'N': case 'f': case 'j': case 'n':
        case KEY_DOWN:
            if (n < 8)
                return n + 1;
            break;
        case ESC: case 'Q': case 'X': case 'q': case 'x':
            lastscreen = n;
            return -1;
        // A digit acts at once, without Return. '9' has no page and is ignored.
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8':
            return c - '0';
        case 'G':
            // In "3G" the 3 has already brought up page 3, so the G is dropped. A G after any
            // other key goes to the last page, as it does in the editor without a count.
            if (before < '0' || before > '8')
                return 8;
            break;
        default:
            break;
        }
    }
}

int help(void)
{
    int page = lastscreen;
    if (page < 0 || page > 8)
        page = 0;
    for (;;) {
        screen_lend();
        t_ed();
        helprow = 0;
        windgoto(0, 0);
        showpage(page);
        int next = helpkey(page);
        if (next < 0 || next > 8)
            return TRUE;
        page = next;
    }
}

// ---------------------------------------------------------------- reset

void help_reset(void)
{
    lastscreen = helprow = lastkey = 0;
}
