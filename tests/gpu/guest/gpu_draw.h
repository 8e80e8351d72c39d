/* Shared body of the GPU drawing programs: feeds a {port, word} table to the
 * GPU ports, waiting on GPUSTAT the way a game without a BIOS would. */
#include "psx.h"

#define STAT_READY_CMD (1u << 26)
#define STAT_READY_WORD (1u << 28)

static void gpu_feed(const u32 (*t)[2], u32 n) {
    u32 i;
    for (i = 0; i < n; i++) {
        if (t[i][0]) {
            GP1 = t[i][1];
        } else {
            while (!(GPUSTAT & STAT_READY_WORD)) {}
            GP0 = t[i][1];
        }
    }
    while (!(GPUSTAT & STAT_READY_CMD)) {}
}
