/* A random sequence of allocations, releases, resizes and zeroed allocations
 * on the kernel heap (the routines of heap 0), each block filled with its own
 * tag. Results at 0x80100000: the faults seen (a zeroed block not zero, a
 * resized block that lost its bytes, a tag overwritten), the allocations that
 * worked, then every live block as {address, size}, then the kernel's own
 * blocks from the same heap as {address, size}: the chain table, the process
 * table, the thread table. */
typedef unsigned int u32;
typedef unsigned char u8;

#define SLOTS 16
#define OPS 400

typedef void* (*alloc_fn)(u32);
typedef void (*free_fn)(void*);
typedef void* (*realloc_fn)(void*, u32);
typedef void* (*calloc_fn)(u32, u32);

#define SEED 12345u
#include "kernel_heap_slots.h"

int main(void) {
    const alloc_fn alloc = (alloc_fn)0x2580;
    const free_fn release = (free_fn)0x2588;
    const realloc_fn resize = (realloc_fn)0x2590;
    const calloc_fn zeroed = (calloc_fn)0x275C;
    volatile u32* out = (volatile u32*)0x80100000;
    u32 faults = 0, worked = 0;
    for (int op = 0; op < OPS; op++) {
        const int s = next() % SLOTS;
        const u32 n = 1 + next() % 200;
        const u32 kind = next() % 4;
        if (ptr[s]) {
            if (!intact(s, size[s])) faults |= 4;
            if (kind < 2) {
                release(ptr[s]);
                ptr[s] = 0;
            } else {
                u8* p = resize(ptr[s], n);
                if (p) {
                    ptr[s] = p;
                    if (!intact(s, n < size[s] ? n : size[s])) faults |= 2;
                    size[s] = n;
                    fill(s);
                    worked++;
                }
            }
            continue;
        }
        tag[s] = (u8)(op + 1);
        if (kind == 3) {
            const u32 count = 1 + n % 7;
            u8* p = zeroed(count, n);
            if (!p) continue;
            ptr[s] = p;
            size[s] = count * n;
            for (u32 i = 0; i < size[s]; i++)
                if (p[i]) faults |= 1;
        } else {
            u8* p = alloc(n);
            if (!p) continue;
            ptr[s] = p;
            size[s] = n;
        }
        fill(s);
        worked++;
    }
    for (int s = 0; s < SLOTS; s++)
        if (ptr[s] && !intact(s, size[s])) faults |= 4;
    out[0] = faults;
    out[1] = worked;
    for (int s = 0; s < SLOTS; s++) {
        out[2 + 2 * s] = (u32)ptr[s];
        out[3 + 2 * s] = ptr[s] ? size[s] : 0;
    }
    const volatile u32* sys = (const volatile u32*)0x100;
    for (int k = 0; k < 3; k++) {
        out[34 + 2 * k] = sys[2 * k];
        out[35 + 2 * k] = sys[2 * k + 1];
    }
    return 0x77;
}
