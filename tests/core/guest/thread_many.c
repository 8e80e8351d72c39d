/* As many guest threads as the kernel's table gives (B0:0E until it answers
 * -1), visited in turn three times from thread 0 (B0:10); each visit adds
 * to the thread's own count and switches back. Then a thread whose entry
 * returns at once: with no return address the run ends there. The console
 * (A0:3F) gets the thread count and the visits before that last switch;
 * RAM at 0x80100000 the same two and each thread's count. */
#include "guest_kcall.h"

#define MAX_THREADS 128
#define PASSES 3

static volatile u32* const out = (volatile u32*)0x80100000;
static u32 handles[MAX_THREADS], counts[MAX_THREADS], current;
static u8 stacks[MAX_THREADS][512] __attribute__((aligned(8)));

static u32 open_thread(void (*entry)(void), u32 i) {
    return kcall((u32)entry, (u32)(stacks[i] + sizeof stacks[i] - 16), 0xB0, 0x0E);
}

static void visit_back(void) { kcall(0xFF000000u, 0, 0xB0, 0x10); }

static void visitor(void) {
    for (;;) {
        counts[current]++;
        visit_back();
    }
}

static void leaver(void) {}

int main(void) {
    u32 n = 0;
    while (n < MAX_THREADS - 1) {
        const u32 h = open_thread(visitor, n);
        if (h == 0xFFFFFFFFu) break;
        handles[n++] = h;
    }
    u32 visits = 0;
    for (u32 pass = 0; pass < PASSES; pass++)
        for (u32 i = 0; i < n; i++) {
            current = i;
            kcall(handles[i], 0, 0xB0, 0x10);
            visits++;
        }
    out[0] = n;
    out[1] = visits;
    for (u32 i = 0; i < n; i++) out[2 + i] = counts[i];
    kcall((u32) "threads=%d", n, 0xA0, 0x3F);
    kcall((u32) " visits=%d\n", visits, 0xA0, 0x3F);
    /* The last free block goes to the leaver, the last visitor's when the table is full. */
    u32 h = open_thread(leaver, n);
    if (h == 0xFFFFFFFFu && n) {
        kcall(handles[n - 1], 0, 0xB0, 0x0F);
        h = open_thread(leaver, n - 1);
    }
    kcall(h, 0, 0xB0, 0x10);
    return 0x0BAD;
}
