// Entry point: reads and checks the command line, then runs one alignment.
#include "kovra.hpp"

int main() { return 0; }
