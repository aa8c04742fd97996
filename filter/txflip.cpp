// txflip: scramble a text file reversibly.  Running it on its own output
// gives the text back (line ends as CR LF, the DOS end of text dropped).
//
// Each byte alone: letters swap case and turn by LETTER_TURN (forward from
// upper case, backward from lower case, so a second pass undoes the first);
// digits turn by 5 of 10, which is its own inverse; tab and blank trade
// places with two printable characters that are neither letters nor digits.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The output is opened without truncating it, so that an output that is
// the input itself (the same file by another name, or a link to it) is
// refused before anything of it is lost.
int main(int argc, char **argv)
{
    if (argc != 3) {
        fputs("usage: txflip infile outfile\n", stderr);
        return 1;
    }
    FILE *in = fopen(argv[1], "rb");
    struct stat ist, ost;
    if (in == nullptr || fstat(fileno(in), &ist) != 0 || S_ISDIR(ist.st_mode)) {
        fprintf(stderr, "txflip: can't read %s\n", argv[1]);
        if (in != nullptr)
            fclose(in);
        return 2;
    }
    int fd = open(argv[2], O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    FILE *out = nullptr;
    if (fd >= 0 && fstat(fd, &ost) == 0 && !(ost.st_dev == ist.st_dev && ost.st_ino == ist.st_ino)
        && (!S_ISREG(ost.st_mode) || ftruncate(fd, 0) == 0))
        out = fdopen(fd, "wb");
    if (out == nullptr) {
        fprintf(stderr, "txflip: can't write %s\n", argv[2]);
        if (fd >= 0)
            close(fd);
        fclose(in);
        return 3;
    }
    // DOS text, read as the editor reads it: CR LF, LF and a CR alone each
    // end a line, written as CR LF; bytes 26 end the text only where
    // nothing but more of them follows, and one within it is kept, so that
    // no text after it is lost.
    int c, ok = 1;
    while ((c = getc(in)) != EOF) {
        if (c == '\r') {
            int n = getc(in);
            if (n != '\n' && n != EOF)
                ungetc(n, in);
            c = '\n';
        } else if (c == 26) {
            long run = 1;
            int n;
            while ((n = getc(in)) == 26)
                run++;
            if (n == EOF)
                break;
            ungetc(n, in);
            for (; run > 1; run--)
                if (putc(26, out) == EOF)
                    ok = 0;
        }
        if (c == '\n' && putc('\r', out) == EOF)
            ok = 0;
        if (putc(flip(c, LETTER_TURN), out) == EOF)
            ok = 0;
    }
    int readerr = ferror(in);
    fclose(in);
    if (fclose(out) != 0 || !ok) {
        fprintf(stderr, "txflip: can't write %s\n", argv[2]);
        return 3;
    }
    if (readerr) {
        fprintf(stderr, "txflip: can't read %s\n", argv[1]);
        return 2;
    }
    return 0;
}
