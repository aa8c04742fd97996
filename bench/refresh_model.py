#!/usr/bin/env python3
"""What the reply session's text window would cost under other refresh rules.

Reads the screens kept by `REPLY_SCREENS=file build/bench/reply_session` and,
for every answer after the first, prices the change of the text window (rows
0 to 22, no status row, no final cursor move) in three ways:

  rules:      the editor's rules (differences only, cursor addressed unless it
              is on the cell or one short), choosing per answer the cheapest of
              sending the differences, clearing first, or shifting the old
              screen by whole rows first;
  aggressive: as above, and besides: CR or CR LF plus resent cells instead of
              addressing, erase-to-end for stale row tails, resending any run
              of unchanged cells shorter than an address, and the cursor
              remembered from one answer to the next.

Usage: bench/refresh_model.py SCREENS-FILE
"""
import sys

ROWS, COLS, TEXT = 24, 80, 23


def load(path):
    out = []
    for block in open(path).read().split('=== ')[1:]:
        lines = block.split('\n')
        out.append([l.ljust(COLS) for l in lines[1:1 + ROWS]])
    return out


def goto(r, c):
    return len('\x1b[%d;%dH' % (r + 1, c + 1))


BLANK = [' ' * COLS] * ROWS


def shifted(old, k):
    t = old[:TEXT]
    if k > 0:
        return t[k:] + [' ' * COLS] * k
    return [' ' * COLS] * (-k) + t[:TEXT + k]


def rules_cost(old, new):
    cost = 0
    for r in range(TEXT):
        gr = gc = -1
        for c in range(COLS):
            if old[r][c] == new[r][c]:
                continue
            if not (gr == r and gc == c):
                cost += 1 if (gr == r and gc == c - 1) else goto(r, c)
            cost += 1
            gr, gc = r, c + 1
    return cost


def aggressive_row(old, new, r, cur):
    diffs = [c for c in range(COLS) if old[c] != new[c]]
    if not diffs:
        return 0, cur
    last = max([c for c in range(COLS) if new[c] != ' '], default=-1)
    best = None
    for erase in (False, True):
        cells = [c for c in diffs if c <= last] if erase else diffs
        if erase and not any(c > last for c in diffs):
            continue
        cost, (cr, cc) = 0, cur

        def move(tc):
            nonlocal cost, cr, cc
            if (cr, cc) == (r, tc):
                return
            opts = [goto(r, tc)]
            if cr == r and tc >= cc:
                opts.append(tc - cc)        # resend what is there
            if cr == r:
                opts.append(1 + tc)         # CR, resend
            if cr == r - 1:
                opts.append(2 + tc)         # CR LF, resend
            cost += min(opts)
            cr, cc = r, tc
        for c in cells:
            move(c)
            cost += 1
            cc += 1
        if erase:
            move(last + 1)
            cost += 3
        cc = min(cc, COLS - 1)
        if best is None or cost < best[0]:
            best = (cost, (cr, cc))
    return best


def aggressive_cost(old, new, cur):
    total = 0
    for r in range(TEXT):
        c, cur = aggressive_row(old[r], new[r], r, cur)
        total += c
    return total, cur


def main():
    screens = load(sys.argv[1])
    rules = aggressive = 0
    cur = (-1, -1)
    for was, now in zip(screens, screens[1:]):
        rules += min([rules_cost(was, now), 4 + rules_cost(BLANK, now)] +
                     [26 + 3 * abs(k) + rules_cost(shifted(was, k), now) for k in range(-22, 23) if k])
        c, cu = aggressive_cost(BLANK, now, (0, 0))
        cands = [aggressive_cost(was, now, cur), (c + 4, cu)]
        for k in (-2, -1, 1, 2):
            c, cu = aggressive_cost(shifted(was, k), now, cur)
            cands.append((c + 26 + 3 * abs(k), cu))
        best = min(cands)
        aggressive += best[0]
        cur = best[1]
    print('text window after the first screen: rules %d bytes, aggressive %d bytes' % (rules, aggressive))


if __name__ == '__main__':
    main()
