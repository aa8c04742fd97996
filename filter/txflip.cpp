// txflip: scramble a text file reversibly.
int main() { return 1; }
