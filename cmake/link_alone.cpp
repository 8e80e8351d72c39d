// The program that links one lower library alone, to show it needs nothing above it.
int main() { return 0; }
