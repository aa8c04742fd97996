#include "truth.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dalmo.h"
#include "fuzz.h"
#include "platform.h"

namespace {

constexpr int MAXR = 100, MAXC = 132;

// A terminal that does only what every terminal of the wire format agrees
// on.  Where terminals differ (after the last column, after a clear, a tab,
// a line feed away from column 0, a mode change) the cursor is unknown;
// text or an erase sent from an unknown place leaves the screen unknown.
struct Model {
    char cell[MAXR][MAXC];
    int row, col;                   // -1: unknown
    int wrap_row;                   // its last column just written: text goes on at the next row's start
    int saved_row, saved_col;
    bool screen_known;
    int state;                      // 0 text, 1 after ESC, 2 in a CSI, 3 after a host code
    std::string params;
    int need;                       // UTF-8: continuation bytes still to come
    uint32_t code;                  // and the code point so far
};

Model vt;
int on_adapter;
std::string recent;                 // the last bytes written, for a finding's report
size_t unknown_at = std::string::npos;  // where in `recent` the screen became unknown

void lose_screen(void)
{
    if (vt.screen_known)
        unknown_at = recent.size();
    vt.screen_known = false;
}

int rows(void) { return Rows < MAXR ? Rows : MAXR; }
int cols(void) { return Columns < MAXC ? Columns : MAXC; }

void unknown_cursor(void) { vt.row = vt.col = -1; }

// The status row is the messages' own and is not compared: text there from
// an unknown column loses nothing of the window.
bool on_status_row(void) { return vt.row == rows() - 1; }

void blank(void)
{
    memset(vt.cell, ' ', sizeof vt.cell);
}

void scroll_up(void)
{
    int last = rows() - 1;
    for (int r = 0; r < last; r++)
        memcpy(vt.cell[r], vt.cell[r + 1], MAXC);
    memset(vt.cell[last], ' ', MAXC);
}

void lines(int n, bool insert)
{
    if (vt.row < 0) {
        lose_screen();
        return;
    }
    int last = rows() - 1;
    if (n < 1)
        n = 1;
    for (int k = 0; k < n; k++) {
        if (insert) {
            for (int r = last; r > vt.row; r--)
                memcpy(vt.cell[r], vt.cell[r - 1], MAXC);
            memset(vt.cell[vt.row], ' ', MAXC);
        } else {
            for (int r = vt.row; r < last; r++)
                memcpy(vt.cell[r], vt.cell[r + 1], MAXC);
            memset(vt.cell[last], ' ', MAXC);
        }
    }
    if (vt.col != 0)                // terminals differ on where the cursor goes
        vt.col = -1;
}

int param(size_t i, int dflt)
{
    size_t at = 0, k = 0;
    while (k < i) {
        at = vt.params.find(';', at);
        if (at == std::string::npos)
            return dflt;
        at++;
        k++;
    }
    if (at >= vt.params.size() || vt.params[at] == ';')
        return dflt;
    return atoi(vt.params.c_str() + at);
}

void csi(char final)
{
    switch (final) {
    case 'H':
        vt.row = param(0, 1) - 1;
        vt.col = param(1, 1) - 1;
        if (vt.row < 0 || vt.row >= rows() || vt.col < 0 || vt.col >= cols())
            unknown_cursor();
        break;
    case 'A':
    case 'B':
    case 'C':
    case 'D': {                     // relative moves: every terminal stops them at the edge
        if (vt.row < 0 || vt.col < 0) {
            unknown_cursor();
            break;
        }
        int n = param(0, 1) < 1 ? 1 : param(0, 1);
        if (final == 'A')
            vt.row = vt.row - n < 0 ? 0 : vt.row - n;
        else if (final == 'B')
            vt.row = vt.row + n > rows() - 1 ? rows() - 1 : vt.row + n;
        else if (final == 'C')
            vt.col = vt.col + n > cols() - 1 ? cols() - 1 : vt.col + n;
        else
            vt.col = vt.col - n < 0 ? 0 : vt.col - n;
        break;
    }
    case 'K':
        if (vt.row < 0 || (vt.col < 0 && !on_status_row()))
            lose_screen();
        else if (vt.col < 0)
            memset(vt.cell[vt.row], ' ', MAXC);
        else
            memset(vt.cell[vt.row] + vt.col, ' ', (size_t)(MAXC - vt.col));
        break;
    case 'J':
        blank();
        vt.screen_known = true;
        unknown_cursor();
        break;
    case 'L':
        lines(param(0, 1), true);
        break;
    case 'M':
        lines(param(0, 1), false);
        break;
    case 's':
        vt.saved_row = vt.row;
        vt.saved_col = vt.col;
        break;
    case 'u':
        vt.row = vt.saved_row;
        vt.col = vt.saved_col;
        break;
    case 'm':
        break;
    default:                        // a mode change: a console may clear for it
        lose_screen();
        unknown_cursor();
        break;
    }
}

void text(unsigned char c)
{
    if (vt.wrap_row >= 0) {
        vt.row = vt.wrap_row + 1;
        vt.col = 0;
        vt.wrap_row = -1;
    }
    if (vt.row < 0 || vt.col < 0) {
        if (!on_status_row())
            lose_screen();
        return;
    }
    vt.cell[vt.row][vt.col] = (char)c;
    if (++vt.col >= cols()) {
        int r = vt.row;
        unknown_cursor();           // wrapped, or waiting to
        if (r + 1 < rows())
            vt.wrap_row = r;
    }
}

[[noreturn]] void finding(const char *what, int r, int c, const char *want, const char *shown);

// Bytes 128 to 255 as the caller's terminal takes them: under cp437 each is
// a cell; under utf8 a character of code page 437 in UTF-8 is the cell of
// its byte; under ascii none may come.  Anything else is a control or a
// character the screen image cannot hold.
bool eightbit(unsigned char c)
{
    int cs = plat_charset();
    if (cs == CS_ASCII) {
        if (c >= 0x80)
            finding("a byte over 127 under the ascii character set", vt.row, vt.col, nullptr, nullptr);
        return false;
    }
    if (cs == CS_CP437) {
        if (c < 0x80)
            return false;
        text(c);
        return true;
    }
    if (vt.need > 0) {
        if ((c & 0xC0) != 0x80) {
            vt.need = 0;
            lose_screen();          // a broken sequence: the terminal shows anything
            return c >= 0x80;
        }
        vt.code = vt.code << 6 | (c & 0x3F);
        if (--vt.need == 0) {
            int b = plat_ucs_cp437(vt.code);
            if (b < 0x80)
                lose_screen();
            else
                text((unsigned char)b);
        }
        return true;
    }
    if (c < 0x80)
        return false;
    if (c >= 0xC2 && c < 0xE0) {
        vt.need = 1;
        vt.code = c & 0x1F;
    } else if (c >= 0xE0 && c < 0xF0) {
        vt.need = 2;
        vt.code = c & 0x0F;
    } else {
        lose_screen();              // a C1 control, or no character at all
    }
    return true;
}

void byte(unsigned char c)
{
    if (vt.state == 0 && eightbit(c))
        return;
    if (!(vt.state == 0 && c >= 0x20 && c < 0x7F))
        vt.wrap_row = -1;           // terminals differ on what anything else does there
    switch (vt.state) {
    case 1:
        vt.state = c == '[' ? 2 : 0;
        vt.params.clear();
        return;
    case 2:
        if ((c >= '0' && c <= '9') || c == ';') {
            vt.params += (char)c;
            return;
        }
        vt.state = 0;
        csi((char)c);
        return;
    case 3:                         // the host takes its colour code away
        vt.state = 0;
        if (c >= '0' && c <= '9')
            return;
        break;
    }
    if (c == 0x1B) {
        vt.state = 1;
    } else if (c == 3) {
        vt.state = 3;
    } else if (c == '\r') {
        if (vt.row >= 0)
            vt.col = 0;
    } else if (c == '\n') {
        if (vt.row < 0)
            return;
        if (vt.col != 0)
            vt.col = -1;            // a new line on some terminals, a line feed on others
        if (vt.row == rows() - 1)
            scroll_up();
        else
            vt.row++;
    } else if (c == '\b') {
        if (vt.col > 0)
            vt.col--;
    } else if (c == 7) {
    } else if (c == '\t') {
        vt.col = -1;                // the terminal's own tab stops
    } else if (c >= 0x20 && c < 0x7F) {
        text(c);
    } else {                        // a control: form feed, vertical tab, NEL and IND scroll too
        lose_screen();
    }
}

void output(const char *buf, int n)
{
    if (on_adapter)
        return;
    for (int i = 0; i < n; i++) {
        recent += buf[i];
        byte((unsigned char)buf[i]);
    }
    if (recent.size() > 4096) {
        size_t cut = recent.size() - 2048;
        recent.erase(0, cut);
        unknown_at = unknown_at == std::string::npos || unknown_at < cut ? std::string::npos : unknown_at - cut;
    }
}

[[noreturn]] void finding(const char *what, int r, int c, const char *want, const char *shown)
{
    fprintf(stderr, "the screen does not tell the truth at a wait: %s (row %d col %d)\n", what, r, c);
    if (want != nullptr)
        fprintf(stderr, "  a redraw shows: %.*s\n  the terminal:   %.*s\n", Columns, want, Columns, shown);
    fprintf(stderr, "  cursor at %d,%d, the editor's %d,%d%s\n", vt.row, vt.col, Cursrow, Curscol,
            screen_waits_in_text() ? "" : " (a prompt)");
    std::string bytes;
    for (size_t i = recent.size() > 600 ? recent.size() - 600 : 0; i < recent.size(); i++) {
        if (i == unknown_at)
            bytes += "<<LOST>>";
        unsigned char c = (unsigned char)recent[i];
        char b[8];
        if (c == 0x1B)
            bytes += "\\e";
        else if (c < 0x20 || c >= 0x7F)
            snprintf(b, sizeof b, "\\x%02x", c), bytes += b;
        else
            bytes += (char)c;
    }
    fprintf(stderr, "  the last bytes: %s\n", bytes.c_str());
    abort();
}

void waiting(void)
{
    if (!interactive || screen_lent() || Nextscreen == nullptr || Rows < 2 || Columns < 1 || Rows > MAXR
        || Columns > MAXC)
        return;
    static char want[MAXR * MAXC];
    screen_redrawn(want);
    char shown[MAXC];
    int r0, c0;
    if (on_adapter) {
        int shape;
        plat_video_cursor(&r0, &c0, &shape);
    } else {
        if (!vt.screen_known)
            finding("text went where the cursor was not known", -1, -1, nullptr, nullptr);
        r0 = vt.row;
        c0 = vt.col;
    }
    for (int r = 0; r < Rows - 1; r++) {
        for (int c = 0; c < Columns; c++)
            shown[c] = on_adapter ? (char)(plat_video_cell(r, c) & 0xFF) : vt.cell[r][c];
        for (int c = 0; c < Columns; c++)
            if (shown[c] != want[r * Columns + c])
                finding("a cell differs", r, c, want + r * Columns, shown);
    }
    if (screen_waits_in_text() && (r0 != Cursrow || c0 != Curscol))
        finding("the cursor is not on the cursor cell", r0, c0, nullptr, nullptr);
}

}  // namespace

void truth_start(int adapter)
{
    on_adapter = adapter;
    blank();
    vt.screen_known = true;
    vt.state = 0;
    vt.need = 0;
    unknown_cursor();
    vt.wrap_row = -1;
    vt.saved_row = vt.saved_col = -1;
    recent.clear();
    unknown_at = std::string::npos;
    plat_fuzz_watch(output, waiting);
}

void truth_stop(void)
{
    plat_fuzz_watch(nullptr, nullptr);
}
