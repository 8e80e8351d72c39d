/* A recursion a hundred calls deep, run every frame: interpreted it takes no
 * dispatch level a call, natively each call is a unit's guest call that
 * opens one. Under a low recursion bound the native run trips the guard,
 * whose report names the units and the levels open. */
#include "ov_tty.h"

#ifndef FRAMES
#define FRAMES 120
#endif

static u32 sum_down(u32 n) { return n ? sum_down(n - 1) + n : 0; }

int main(void) {
    u32 frame, sum = 0;
    __asm__ volatile("mtc0 $zero, $12\n nop");
    put_str("deep start\n");
    for (frame = 0; frame < FRAMES; frame++) {
        while (!(I_STAT & 1)) {}
        I_STAT = ~1u;
        sum += sum_down(100);
    }
    put_str("deep sum ");
    put_dec(sum);
    put_str("\ndeep done\n");
    return 0;
}
