// txflip: scramble a text file reversibly.  Running it on its own output
// gives the text back (line ends as CR LF, nothing after a byte 26).
//
// Each byte alone: letters swap case and turn by LETTER_TURN (forward from
// upper case, backward from lower case, so a second pass undoes the first);
// digits turn by 5 of 10, which is its own inverse; tab and blank trade
// places with two printable characters that are neither letters nor digits.
#include <cstdio>

static const int LETTER_TURN = 13;
static const int DIGIT_TURN = 5;
static const int TAB_PARTNER = '~';
static const int BLANK_PARTNER = '_';

static int flip(int c, int turn)
{
    if (c >= 'A' && c <= 'Z')
        return 'a' + (c - 'A' + turn) % 26;
    if (c >= 'a' && c <= 'z')
        return 'A' + (c - 'a' + 26 - turn) % 26;
    if (c >= '0' && c <= '9')
        return '0' + (c - '0' + DIGIT_TURN) % 10;
    if (c == '\t')
        return TAB_PARTNER;
    if (c == TAB_PARTNER)
        return '\t';
    if (c == ' ')
        return BLANK_PARTNER;
    if (c == BLANK_PARTNER)
        return ' ';
    return c;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fputs("usage: txflip infile outfile\n", stderr);
        return 1;
    }
    FILE *in = fopen(argv[1], "rb");
    if (in == nullptr) {
        fprintf(stderr, "txflip: can't read %s\n", argv[1]);
        return 2;
    }
    FILE *out = fopen(argv[2], "wb");
    if (out == nullptr) {
        fprintf(stderr, "txflip: can't write %s\n", argv[2]);
        fclose(in);
        return 3;
    }
    int c, ok = 1;
    while ((c = getc(in)) != EOF && c != 26) {      // DOS text: 26 ends it
        if (c == '\r')
            continue;
        if (c == '\n' && putc('\r', out) == EOF)
            ok = 0;
        if (putc(flip(c, LETTER_TURN), out) == EOF)
            ok = 0;
    }
    fclose(in);
    if (fclose(out) != 0 || !ok) {
        fprintf(stderr, "txflip: can't write %s\n", argv[2]);
        return 3;
    }
    return 0;
}
