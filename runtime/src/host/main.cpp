// psxvantro: the program's entry.
#include "host/startup/startup_sequence.h"

int main(int argc, char** argv) { return psxvantro_main(argc, argv); }
