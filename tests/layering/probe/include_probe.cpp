// Compiled with one layer's include directories and one header named on the
// command line: whether that layer can reach the header.
#include PROBE_HEADER

int main() { return 0; }
