/* One perspective transform whose screen position shows the projection
 * distance H the GTE used: identity rotation, TR = (0, 0, 0x100), offset
 * (160, 120), H = 0x100 and V0 = (100, 50, 0) give SXY2 = (260, 170) when
 * H is the guest's own. The console line (A0:3F) carries SXY2 and SZ3. */
#include "../../core/guest/guest_kcall.h"

int main(void) {
    u32 sxy, sz;
    __asm__ volatile(
        "mfc0 $t0, $12\n nop\n lui $t1, 0x4000\n or $t0, $t0, $t1\n mtc0 $t0, $12\n nop\n"
        "li $t0, 0x1000\n ctc2 $t0, $0\n ctc2 $zero, $1\n ctc2 $t0, $2\n ctc2 $zero, $3\n ctc2 $t0, $4\n"
        "ctc2 $zero, $5\n ctc2 $zero, $6\n li $t0, 0x100\n ctc2 $t0, $7\n"
        "lui $t0, 160\n ctc2 $t0, $24\n lui $t0, 120\n ctc2 $t0, $25\n li $t0, 0x100\n ctc2 $t0, $26\n"
        "li $t0, 0x00320064\n mtc2 $t0, $0\n mtc2 $zero, $1\n nop\n nop\n"
        "cop2 0x0080001\n nop\n nop\n"
        "mfc2 %0, $14\n mfc2 %1, $19\n nop\n"
        : "=r"(sxy), "=r"(sz)
        :
        : "t0", "t1");
    kcall((u32) "fov sxy=%08x", sxy, 0xA0, 0x3F);
    kcall((u32) " sz=%d\n", sz, 0xA0, 0x3F);
    return 0x600D;
}
