/* Root counter 0 counts system cycles to a target of 0x1000 and repeats;
   an interrupt handler installed at 0x80000080 counts its interrupts and
   acknowledges them. main waits for eight, then returns 0, or the number of
   the first check that failed. */
#include "psx.h"

#define T0_VALUE IO32(0x1F801100)
#define T0_MODE IO32(0x1F801104)
#define T0_TARGET IO32(0x1F801108)
#define WANTED 8

volatile u32 timer_irq_count;
volatile u32 timer_irq_other;

void timer_irq_handler(void);
/* Uses k0/k1 only: counts, acknowledges line 4, returns to EPC. */
__asm__(
    "        .set    push\n"
    "        .set    noreorder\n"
    "        .set    noat\n"
    "        .globl  timer_irq_handler\n"
    "timer_irq_handler:\n"
    "        lui     $k0, 0x1F80\n"
    "        lw      $k1, 0x1070($k0)\n"
    "        nop\n"
    "        andi    $k1, $k1, 0x10\n"
    "        beqz    $k1, 1f\n"
    "        nop\n"
    "        addiu   $k1, $zero, -17\n"
    "        sw      $k1, 0x1070($k0)\n"
    "        lui     $k0, %hi(timer_irq_count)\n"
    "        lw      $k1, %lo(timer_irq_count)($k0)\n"
    "        nop\n"
    "        addiu   $k1, $k1, 1\n"
    "        b       2f\n"
    "        sw      $k1, %lo(timer_irq_count)($k0)\n"
    "1:      lui     $k0, %hi(timer_irq_other)\n"
    "        lw      $k1, %lo(timer_irq_other)($k0)\n"
    "        nop\n"
    "        addiu   $k1, $k1, 1\n"
    "        sw      $k1, %lo(timer_irq_other)($k0)\n"
    "        lui     $k0, 0x1F80\n"
    "        sw      $zero, 0x1070($k0)\n"
    "2:      mfc0    $k0, $14\n"
    "        nop\n"
    "        jr      $k0\n"
    "        rfe\n"
    "        .set    pop\n");

static void set_sr(u32 v) { __asm__ volatile("mtc0 %0, $12\n nop\n nop" : : "r"(v)); }
static u32 get_sr(void) {
    u32 v;
    __asm__ volatile("mfc0 %0, $12\n nop" : "=r"(v));
    return v;
}

int main(void) {
    volatile u32* vec = (volatile u32*)0x80000080u;
    u32 guard = 0;
    vec[0] = 0x08000000u | ((((u32)timer_irq_handler) >> 2) & 0x03FFFFFFu); /* j handler */
    vec[1] = 0;                                                             /* nop */

    I_MASK = 0;
    I_STAT = 0;
    T0_TARGET = 0x1000;
    T0_MODE = 0x0058;               /* reset at target, IRQ at target, repeat, pulse */
    if (T0_MODE & 0x1800) return 1; /* a fresh mode has reached nothing */
    I_MASK = 0x10;
    set_sr(get_sr() | 0x401); /* IEc and IM2 */
    while (timer_irq_count < WANTED && ++guard < 10000000u) {}
    set_sr(get_sr() & ~0x401u);
    I_MASK = 0;
    if (timer_irq_count < WANTED) return 2;
    if (timer_irq_other) return 3;
    if (T0_VALUE > 0x1000) return 4; /* reset at the target */
    return 0;
}
