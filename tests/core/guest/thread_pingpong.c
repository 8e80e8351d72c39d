/* Two guest threads through the kernel's calls: thread 0 opens a worker
 * (B0:0E) and the two hand the CPU to each other (B0:10) from the bottom of
 * a chain of nested calls, each round deeper, so that every switch leaves a
 * call chain half done in the other thread. Each frame checks its own local
 * after the chain below it came back; the trail of who ran when goes out on
 * the console (A0:3F) and into RAM at 0x80100000: the round count, the
 * number of damaged frames, the trail's checksum, then the trail. */
#include "guest_kcall.h"

#define ROUNDS 12
#define TRAIL_MAX 64

static volatile u32* const out = (volatile u32*)0x80100000;
static u32 worker, trail[TRAIL_MAX], trail_len, damaged;
static u8 worker_stack[4096] __attribute__((aligned(8)));

static void note(u32 v) {
    if (trail_len < TRAIL_MAX) trail[trail_len++] = v;
}

static void switch_to(u32 handle) { kcall(handle, 0, 0xB0, 0x10); }

/* A chain of `depth` calls that switches at its bottom; each frame keeps a
 * local that must be there when the chain comes back up. */
static u32 chain(u32 who, u32 depth, u32 round, u32 to) {
    volatile u32 mine = (who << 24) | (depth << 16) | round;
    u32 below;
    if (depth == 0) {
        note((who << 8) | round);
        switch_to(to);
        below = 1;
    } else {
        below = chain(who, depth - 1, round, to) + 1;
    }
    if (mine != ((who << 24) | (depth << 16) | round)) damaged++;
    return below;
}

static void worker_main(void) {
    for (u32 round = 0;; round++) {
        if (chain(2, 1 + round % 4, round, 0xFF000000u) != 2 + round % 4) damaged++;
    }
}

int main(void) {
    worker = kcall((u32)worker_main, (u32)(worker_stack + sizeof worker_stack - 16), 0xB0, 0x0E);
    u32 rounds = 0;
    for (u32 round = 0; round < ROUNDS; round++) {
        if (chain(1, 1 + (round * 3) % 5, round, worker) != 2 + (round * 3) % 5) damaged++;
        rounds++;
    }
    u32 sum = 0;
    for (u32 i = 0; i < trail_len; i++) sum = sum * 31 + trail[i];
    out[0] = rounds;
    out[1] = damaged;
    out[2] = sum;
    for (u32 i = 0; i < trail_len; i++) out[3 + i] = trail[i];
    kcall((u32) "pingpong rounds=%d", rounds, 0xA0, 0x3F);
    kcall((u32) " damaged=%d", damaged, 0xA0, 0x3F);
    kcall((u32) " trail=%08x\n", sum, 0xA0, 0x3F);
    return 0x600D;
}
