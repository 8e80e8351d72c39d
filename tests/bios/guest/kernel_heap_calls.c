/* The program's heap through the kernel calls a game makes: InitHeap (A0:39)
 * over an unaligned region, then a random run of malloc, free, realloc
 * (A0:33, A0:34, A0:38) and calloc (A0:37, whose blocks the kernel takes from
 * its own heap and which go back through B0:01), each block filled with its
 * own tag; then the heap run dry, and InitHeap over a region too small for
 * any block. Every call is logged for the host's model of the allocator.
 * Results at 0x80100000: see the OUT_* words; the log of {call, a, b, result}
 * from word OUT_LOG on. */
#include "psx.h"

#define REGION 0x80120004u
#define BYTES 0x3000u
#define SLOTS 24
#define OPS 500

enum { CALL_MALLOC = 1, CALL_FREE, CALL_REALLOC, CALL_CALLOC, CALL_KFREE, CALL_INIT };
enum { OUT_FAULTS, OUT_COUNT, OUT_HEAD, OUT_WORD0, OUT_WORD4, OUT_K_FREE, OUT_K_LIST, OUT_LOG = 64 };
#define K_LIST_MAX 16

/* kcall(a0, a1, vector, number): the kernel call, returning straight here. */
__asm__(
    ".set push\n.set noreorder\n.text\n.globl kcall\nkcall:\n"
    "  jr $a2\n  or $t1, $a3, $zero\n.set pop\n");
extern u32 kcall(u32 a0, u32 a1, u32 vector, u32 number);

static volatile u32* const out = (volatile u32*)0x80100000;
static u32 logged;

static u32 call(u32 what, u32 a, u32 b) {
    u32 r = 0; /* free and heap init answer nothing */
    switch (what) {
    case CALL_MALLOC: r = kcall(a, 0, 0xA0, 0x33); break;
    case CALL_FREE: kcall(a, 0, 0xA0, 0x34); break;
    case CALL_REALLOC: r = kcall(a, b, 0xA0, 0x38); break;
    case CALL_CALLOC: r = kcall(a, b, 0xA0, 0x37); break;
    case CALL_KFREE: kcall(a, 0, 0xB0, 0x01); break;
    default: kcall(a, b, 0xA0, 0x39); break;
    }
    volatile u32* e = out + OUT_LOG + 4 * logged++;
    e[0] = what;
    e[1] = a;
    e[2] = b;
    e[3] = r;
    return r;
}

#define SEED 4242u
#include "kernel_heap_slots.h"

static u8 kernel_block[SLOTS]; /* from calloc: the kernel's heap */
static void release(int s) {
    call(kernel_block[s] ? CALL_KFREE : CALL_FREE, (u32)ptr[s], 0);
    ptr[s] = 0;
}

int main(void) {
    u32 faults = 0;
    /* The kernel heap's free list as the boot left it, for the model. */
    u32 k = 0;
    for (u32 b = IO32(0x6544); b != 0x6538 && b && k < K_LIST_MAX; b = IO32(b), k++) {
        out[OUT_K_LIST + 2 * k] = b;
        out[OUT_K_LIST + 2 * k + 1] = IO32(b + 4);
    }
    out[OUT_K_FREE] = k;

    call(CALL_INIT, REGION, BYTES);
    const u32 head = IO32(0x6540);
    out[OUT_HEAD] = head;
    out[OUT_WORD0] = IO32(head);
    out[OUT_WORD4] = IO32(head + 4);

    for (int op = 0; op < OPS; op++) {
        const int s = next() % SLOTS;
        const u32 n = next() % 300;
        const u32 kind = next() % 8;
        if (ptr[s]) {
            if (!intact(s, size[s])) faults |= 4;
            if (kind < 3 || kernel_block[s]) {
                release(s);
            } else {
                /* Now and then to 0 bytes: the block is released. */
                const u32 m = kind == 7 ? 0 : n;
                u8* p = (u8*)call(CALL_REALLOC, (u32)ptr[s], m);
                if (m == 0) {
                    ptr[s] = 0;
                } else if (p) {
                    ptr[s] = p;
                    if (!intact(s, m < size[s] ? m : size[s])) faults |= 2;
                    size[s] = m;
                    fill(s);
                }
            }
            continue;
        }
        tag[s] = (u8)(op + 1);
        u8* p;
        if (kind == 0) {
            const u32 count = 1 + n % 5, each = n % 23;
            p = (u8*)call(CALL_CALLOC, count, each);
            if (!p) continue;
            size[s] = count * each;
            for (u32 i = 0; i < size[s]; i++)
                if (p[i]) faults |= 1;
        } else {
            /* realloc of no block is an allocation */
            p = (u8*)(kind == 1 ? call(CALL_REALLOC, 0, n) : call(CALL_MALLOC, n, 0));
            if (!p) continue;
            size[s] = n;
        }
        ptr[s] = p;
        kernel_block[s] = kind == 0;
        fill(s);
    }
    for (int s = 0; s < SLOTS; s++) {
        if (!ptr[s]) continue;
        if (!intact(s, size[s])) faults |= 4;
        release(s);
    }

    /* Dry: equal blocks until the heap answers 0, one back, one more. */
    u32 last = 0;
    while ((last = call(CALL_MALLOC, 0x100, 0)) != 0) ptr[0] = (u8*)last;
    call(CALL_FREE, (u32)ptr[0], 0);
    call(CALL_MALLOC, 0x100, 0);
    call(CALL_MALLOC, BYTES, 0);
    call(CALL_CALLOC, 0x1000, 4);        /* more than the kernel heap */
    call(CALL_CALLOC, 0x10000, 0x10001); /* a product beyond 32 bits */
    /* A region of 8 bytes holds one block of size 0: nothing fits. */
    call(CALL_INIT, REGION + 0x4000, 8);
    call(CALL_MALLOC, 0, 0);

    out[OUT_FAULTS] = faults;
    out[OUT_COUNT] = logged;
    return 0x77;
}
