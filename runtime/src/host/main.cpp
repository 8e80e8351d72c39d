// psxvantro: the program's entry.
#include "common/face_check.h"
#include "host/startup/startup_sequence.h"

// Returns a non-negative face check status as the exit code, else runs psxvantro_main.
int main(int argc, char** argv) {
    if (const int status = face_check_run_if_asked(); status >= 0) return status;
    return psxvantro_main(argc, argv);
}
