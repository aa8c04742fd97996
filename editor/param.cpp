// The table of settable parameters, the set command and the listing.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "dalmo.h"

// The table as the program starts, twice: the reset copies it back.
#define START_PARAMS \
    {"tabstop", "ts", 8, PARAM_NUM}, \
    {"scroll", "scroll", 12, PARAM_NUM}, \
    {"report", "report", 5, PARAM_NUM}, \
    {"lines", "lines", 25, PARAM_NUM}, \
    {"vbell", "vb", TRUE, PARAM_BOOL}, \
    {"showmatch", "sm", FALSE, PARAM_BOOL}, \
    {"wrapscan", "ws", TRUE, PARAM_BOOL}, \
    {"errorbells", "eb", FALSE, PARAM_BOOL}, \
    {"showmode", "mo", FALSE, PARAM_BOOL}, \
    {"backup", "bk", FALSE, PARAM_BOOL}, \
    {"return", "cr", TRUE, PARAM_BOOL}, \
    {"list", "list", FALSE, PARAM_BOOL}, \
    {"ignorecase", "ic", FALSE, PARAM_BOOL}, \
    {"autoindent", "ai", FALSE, PARAM_BOOL}, \
    {"number", "nu", FALSE, PARAM_BOOL}, \
    {"modelines", "ml", FALSE, PARAM_BOOL}, \
    {"tildeop", "to", FALSE, PARAM_BOOL}, \
    {"terse", "terse", FALSE, PARAM_BOOL}, \
    {"tagstack", "tg", FALSE, PARAM_BOOL}, \
    {"color", "co", -1, PARAM_NUM}, \
    {"", "", 0, 0},

param params[] = {START_PARAMS};
static const param start_params[] = {START_PARAMS};
static_assert(sizeof params == sizeof start_params, "one table");

// True when s begins with name, so "ts=4" matches "ts" and the caller finds the "=" right behind
// the name.
static int prefix(const char *s, const char *name)
{
    return strncmp(s, name, strlen(name)) == 0;
}

// atoi's conversion, kept inside int.
static int number(const char *s)
{
    long v = strtol(s, nullptr, 10);
    // strtol stops at the limits of long, which may be wider than int: there 99999999999 would be
    // cut to unrelated bits by the cast, and here becomes INT_MAX.
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    return (int)v;
}

// A new screen height: FALSE stops the command.  A height below 1, or
// images that cannot be made, leave the screen as it was.
static int newrows(void)
{
    int old = Rows;
    if (P(PI_LINES) < 1) {
        emsg("Invalid lines size specified");
        P(PI_LINES) = old;
        return FALSE;
    }
    int rows = setrows(P(PI_LINES));
    P(PI_LINES) = rows;
    if (screen_size(rows, Columns) == -1) {
        P(PI_LINES) = setrows(old);
        return FALSE;
    }
    screenclear();
    updatescreen();
    return TRUE;
}

void doset(char *arg)
{
    if (arg == nullptr) {
        showparms(FALSE);
        return;
    }
    do {
        if (strncmp(arg, "all", 3) == 0) {
            showparms(TRUE);
            return;
        }
        int state = TRUE;
        if (strncmp(arg, "no", 2) == 0) {
            state = FALSE;
            arg += 2;
        }

        int i;
        const char *s = nullptr;
        for (i = 0; params[i].fullname[0] != '\0'; i++) {
            // The long name goes first: "co" also begins "color=3", and would leave s at "lor=3",
            // where the test for "=" fails.
            if (prefix(arg, params[i].fullname)) {
                s = arg + strlen(params[i].fullname);
                break;
            }
            if (prefix(arg, params[i].shortname)) {
                s = arg + strlen(params[i].shortname);
                break;
            }
        }

        if (s == nullptr) {
            emsg("Unrecognized 'set' option");
        } else if (params[i].flags & PARAM_NUM) {
            // A "no" prefix makes no sense for a number, so "nots=4" is refused.
            if (*s == '=' && state) {
                params[i].value = number(s + 1);
                params[i].flags |= PARAM_CHANGED;
                if (i == PI_COLOR)
                    setcolor(params[i].value);
            } else {
                emsg("Invalid set of numeric parameter");
            }
        } else {
            if (*s == '=') {
                emsg("Invalid set of boolean parameter");
            } else {
                params[i].value = state;
                params[i].flags |= PARAM_CHANGED;
            }
        }

        updatescreen();

        // Runs before the scroll check below, which needs the new Rows.
        if (s != nullptr && i == PI_LINES && !newrows())
            return;

        if (P(PI_TABSTOP) < 1 || P(PI_TABSTOP) > 32) {
            emsg("Invalid tab size specified");
            P(PI_TABSTOP) = 8;
            return;
        }
        if (P(PI_SCROLL) < 1 || P(PI_SCROLL) > Rows) {
            emsg("Invalid scroll size specified");
            P(PI_SCROLL) = 12;
            return;
        }

        arg += strcspn(arg, " \t");
        arg += strspn(arg, " \t");
    } while (*arg != '\0');
}

// With all FALSE, only rows marked PARAM_CHANGED are printed, even if set to their default; a
// boolean that is off shows as "nowrapscan", a number as "tabstop=8".
void showparms(int all)
{
    char buf[64];
    gotocmd(TRUE, 0);
    outstr("Parameters:\r\n");
    for (const param *p = params; p->fullname[0] != '\0'; p++) {
        if (!all && !(p->flags & PARAM_CHANGED))
            continue;
        if (p->flags & PARAM_BOOL)
            snprintf(buf, sizeof buf, "\t%s%s\r\n", p->value ? "" : "no", p->fullname);
        else
            snprintf(buf, sizeof buf, "\t%s=%d\r\n", p->fullname, p->value);
        outstr(buf);
    }
    wait_return();
}

// ---------------------------------------------------------------- reset

void param_reset(void)
{
    memcpy(params, start_params, sizeof params);
}
