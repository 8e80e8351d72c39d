/* The heap programs' live blocks: a slot holds a block, its size and the
 * byte it is filled with; a pseudo-random sequence picks slots and sizes. */
#ifndef KERNEL_HEAP_SLOTS_H
#define KERNEL_HEAP_SLOTS_H

static u32 seed = SEED;
static u32 next(void) {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
}

static u8* ptr[SLOTS];
static u32 size[SLOTS];
static u8 tag[SLOTS];

static void fill(int s) {
    for (u32 i = 0; i < size[s]; i++) ptr[s][i] = tag[s];
}
static int intact(int s, u32 n) {
    for (u32 i = 0; i < n; i++)
        if (ptr[s][i] != tag[s]) return 0;
    return 1;
}
#endif
