/* A heap as a game's own allocator keeps one: two-level segregated fit.
 * Free blocks sit in doubly linked lists, one per size class: the first
 * level a power of two, the second sixteen steps inside it, with a bitmap
 * over each level so that a fitting list is found without a walk. A block's
 * size word keeps two flags in its low bits (free, previous block free),
 * and a free block's address is written into the word before its
 * successor's header, so that freeing a block can merge it with the free
 * block before it. Each frame the program allocates, frees and resizes
 * blocks of many sizes from a pseudo-random stream, fills each block with a
 * pattern of its own, and then checks the whole heap: every block's
 * neighbours and flags, no two free neighbours, each free block in the list
 * of its class, the bitmaps, the lists' links and every live block's
 * pattern. A broken rule prints a line; every 256 frames, and after FRAMES
 * frames, it prints the counts and a sum of the heap's shape. */
#include "ov_tty.h"

#ifndef FRAMES
#define FRAMES 3000
#endif
#define OPS_PER_FRAME 24
#define LIVE_MAX 160
#define POOL_WORDS (192 * 1024 / 4)

/* ---- The allocator ---- */

#define ALIGN 4u
#define SL_LOG2 4
#define SL_COUNT (1 << SL_LOG2)
#define FL_SHIFT (SL_LOG2 + 2)
#define FL_MAX 20
#define FL_COUNT (FL_MAX - FL_SHIFT + 1)
#define SMALL (1u << FL_SHIFT)
#define FLAG_FREE 1u
#define FLAG_PREV_FREE 2u
#define FLAGS (FLAG_FREE | FLAG_PREV_FREE)

/* The header: prev lies in the last word of the block before (valid only
 * while that block is free); the user's bytes start at next, which with
 * prev_free holds the list links of a free block. */
typedef struct Block {
    struct Block* prev;
    u32 size;
    struct Block* next_free;
    struct Block* prev_free;
} Block;

#define OVERHEAD 4u  /* the size word: what a used block costs */
#define USER_AT 8u   /* from the header to the user's bytes */
#define MIN_SIZE 12u /* a free block holds its links and the next header's prev */
#define MAX_SIZE (1u << FL_MAX)

typedef struct Heap {
    Block empty; /* every list ends here */
    u32 fl_map;
    u32 sl_map[FL_COUNT];
    Block* lists[FL_COUNT][SL_COUNT];
} Heap;

static Heap heap;
static struct {
    u32 guard; /* the first block's prev word */
    u32 mem[POOL_WORDS];
} pool;
static u32 pool_bytes;

static int fls32(u32 w) {
    int bit = 31;
    if (!w) return -1;
    if (!(w & 0xFFFF0000u)) {
        w <<= 16;
        bit -= 16;
    }
    if (!(w & 0xFF000000u)) {
        w <<= 8;
        bit -= 8;
    }
    if (!(w & 0xF0000000u)) {
        w <<= 4;
        bit -= 4;
    }
    if (!(w & 0xC0000000u)) {
        w <<= 2;
        bit -= 2;
    }
    if (!(w & 0x80000000u)) bit -= 1;
    return bit;
}
static int ffs32(u32 w) { return fls32(w & (~w + 1)); }

/* The small helpers a game's build keeps as calls of their own. */
__attribute__((noinline)) u32 block_size(const Block* b) { return b->size & ~FLAGS; }
__attribute__((noinline)) void* block_to_user(const Block* b) { return (u8*)b + USER_AT; }
__attribute__((noinline)) Block* block_from_user(const void* p) { return (Block*)((u8*)p - USER_AT); }
__attribute__((noinline)) Block* block_at(const void* p, u32 offset) { return (Block*)((u8*)p + offset); }
__attribute__((noinline)) Block* block_next(const Block* b) {
    return block_at(block_to_user(b), block_size(b) - OVERHEAD);
}

static void set_size(Block* b, u32 size) { b->size = size | (b->size & FLAGS); }
static int is_free(const Block* b) { return (b->size & FLAG_FREE) != 0; }
static int is_prev_free(const Block* b) { return (b->size & FLAG_PREV_FREE) != 0; }

static Block* link_next(Block* b) {
    Block* n = block_next(b);
    n->prev = b;
    return n;
}
static void mark_free(Block* b) {
    Block* n = link_next(b);
    n->size |= FLAG_PREV_FREE;
    b->size |= FLAG_FREE;
}
static void mark_used(Block* b) {
    Block* n = block_next(b);
    n->size &= ~FLAG_PREV_FREE;
    b->size &= ~FLAG_FREE;
}

static void class_of(u32 size, int* fl, int* sl) {
    if (size < SMALL) {
        *fl = 0;
        *sl = (int)(size / (SMALL / SL_COUNT));
    } else {
        int f = fls32(size);
        *sl = (int)(size >> (f - SL_LOG2)) ^ SL_COUNT;
        *fl = f - (FL_SHIFT - 1);
    }
}
/* The class whose every block fits size: rounded up to its class's next step. */
static void class_fitting(u32 size, int* fl, int* sl) {
    if (size >= SMALL) size += (1u << (fls32(size) - SL_LOG2)) - 1;
    class_of(size, fl, sl);
}

__attribute__((noinline)) void list_remove(Heap* h, Block* b, int fl, int sl) {
    Block* prev = b->prev_free;
    Block* next = b->next_free;
    next->prev_free = prev;
    prev->next_free = next;
    if (h->lists[fl][sl] == b) {
        h->lists[fl][sl] = next;
        if (next == &h->empty) {
            h->sl_map[fl] &= ~(1u << sl);
            if (!h->sl_map[fl]) h->fl_map &= ~(1u << fl);
        }
    }
}

static void list_insert(Heap* h, Block* b, int fl, int sl) {
    Block* head = h->lists[fl][sl];
    b->next_free = head;
    b->prev_free = &h->empty;
    head->prev_free = b;
    h->lists[fl][sl] = b;
    h->fl_map |= 1u << fl;
    h->sl_map[fl] |= 1u << sl;
}

static void block_remove(Heap* h, Block* b) {
    int fl, sl;
    class_of(block_size(b), &fl, &sl);
    list_remove(h, b, fl, sl);
}
static void block_insert(Heap* h, Block* b) {
    int fl, sl;
    class_of(block_size(b), &fl, &sl);
    list_insert(h, b, fl, sl);
}

static Block* find_fitting(Heap* h, int* fl, int* sl) {
    u32 sl_bits = h->sl_map[*fl] & (~0u << *sl);
    if (!sl_bits) {
        const u32 fl_bits = *fl + 1 < 32 ? h->fl_map & (~0u << (*fl + 1)) : 0;
        if (!fl_bits) return 0;
        *fl = ffs32(fl_bits);
        sl_bits = h->sl_map[*fl];
    }
    *sl = ffs32(sl_bits);
    return h->lists[*fl][*sl];
}

static Block* split(Block* b, u32 size) {
    Block* rest = block_at(block_to_user(b), size - OVERHEAD);
    const u32 rest_size = block_size(b) - (size + OVERHEAD);
    set_size(rest, rest_size);
    set_size(b, size);
    mark_free(rest);
    return rest;
}
static Block* absorb(Block* prev, Block* b) {
    prev->size += block_size(b) + OVERHEAD;
    link_next(prev);
    return prev;
}
static Block* merge_prev(Heap* h, Block* b) {
    if (is_prev_free(b)) {
        Block* prev = b->prev;
        block_remove(h, prev);
        b = absorb(prev, b);
    }
    return b;
}
static Block* merge_next(Heap* h, Block* b) {
    Block* n = block_next(b);
    if (is_free(n)) {
        block_remove(h, n);
        b = absorb(b, n);
    }
    return b;
}
static void trim_free(Heap* h, Block* b, u32 size) {
    if (block_size(b) >= sizeof(Block) + size) {
        Block* rest = split(b, size);
        link_next(b);
        rest->size |= FLAG_PREV_FREE;
        block_insert(h, rest);
    }
}
static void trim_used(Heap* h, Block* b, u32 size) {
    if (block_size(b) >= sizeof(Block) + size) {
        Block* rest = split(b, size);
        rest->size &= ~FLAG_PREV_FREE;
        rest = merge_next(h, rest);
        block_insert(h, rest);
    }
}

static u32 request_size(u32 size) {
    u32 a;
    if (!size) return 0;
    a = (size + ALIGN - 1) & ~(ALIGN - 1);
    if (a >= MAX_SIZE) return 0;
    return a < MIN_SIZE ? MIN_SIZE : a;
}

static void heap_init(void) {
    int i, j;
    Block *b, *end;
    heap.empty.next_free = heap.empty.prev_free = &heap.empty;
    heap.fl_map = 0;
    for (i = 0; i < FL_COUNT; i++) {
        heap.sl_map[i] = 0;
        for (j = 0; j < SL_COUNT; j++) heap.lists[i][j] = &heap.empty;
    }
    pool_bytes = (sizeof pool.mem - 2 * OVERHEAD) & ~(ALIGN - 1);
    b = block_at(pool.mem, (u32)-OVERHEAD);
    b->size = pool_bytes | FLAG_FREE;
    block_insert(&heap, b);
    end = link_next(b);
    end->size = FLAG_PREV_FREE; /* size 0, used: the pool's end */
}

static void* heap_alloc(u32 size) {
    const u32 want = request_size(size);
    int fl = 0, sl = 0;
    Block* b;
    if (!want) return 0;
    class_fitting(want, &fl, &sl);
    if (fl >= FL_COUNT) return 0;
    b = find_fitting(&heap, &fl, &sl);
    if (!b) return 0;
    list_remove(&heap, b, fl, sl);
    trim_free(&heap, b, want);
    mark_used(b);
    return block_to_user(b);
}

static void heap_free(void* p) {
    Block* b;
    if (!p) return;
    b = block_from_user(p);
    mark_free(b);
    b = merge_prev(&heap, b);
    b = merge_next(&heap, b);
    block_insert(&heap, b);
}

/* Grows or shrinks in place when the next block allows, else moves. */
static void* heap_resize(void* p, u32 size) {
    Block *b, *n;
    u32 cur, room, want;
    u8 *q, *src;
    u32 i;
    if (!p) return heap_alloc(size);
    b = block_from_user(p);
    n = block_next(b);
    cur = block_size(b);
    room = cur + block_size(n) + OVERHEAD;
    want = request_size(size);
    if (!want) return 0;
    if (want > cur && (!is_free(n) || want > room)) {
        q = (u8*)heap_alloc(size);
        if (q) {
            src = (u8*)p;
            for (i = 0; i < cur && i < size; i++) q[i] = src[i];
            heap_free(p);
        }
        return q;
    }
    if (want > cur) {
        merge_next(&heap, b);
        mark_used(b);
    }
    trim_used(&heap, b, want);
    return p;
}

/* ---- The checks ---- */

static u32 frame_no;
static u32 broken;

static void fail(const char* what, const void* at) {
    broken++;
    if (broken > 8) return;
    put_str("heap: broken at frame ");
    put_dec(frame_no);
    put_str(": ");
    put_str(what);
    put_str(" at ");
    put_hex((u32)at);
    PutChar('\n');
}

static int in_list(const Block* b) {
    int fl, sl;
    const Block* e;
    class_of(block_size(b), &fl, &sl);
    if (fl < 0 || fl >= FL_COUNT) return 0;
    for (e = heap.lists[fl][sl]; e != &heap.empty; e = e->next_free)
        if (e == b) return 1;
    return 0;
}

/* The heap's shape folded into one word; counts of free blocks and bytes. */
static u32 heap_check(u32* free_blocks, u32* used_bytes) {
    Block* b = block_at(pool.mem, (u32)-OVERHEAD);
    u32 total = 0, nfree = 0, used = 0, sum = 0, listed = 0;
    int prev_free = 0, fl, sl;
    for (;;) {
        const u32 size = block_size(b);
        if (size == 0) break;
        if ((size & (ALIGN - 1)) || size < MIN_SIZE) {
            fail("block size", b);
            return sum;
        }
        if ((is_prev_free(b) != 0) != prev_free) fail("previous-free flag", b);
        if (prev_free && b->prev == 0) fail("previous link", b);
        if (is_free(b)) {
            if (prev_free) fail("two free neighbours", b);
            if (block_next(b)->prev != b) fail("free block's successor link", b);
            if (!in_list(b)) fail("free block in no list", b);
            nfree++;
        } else {
            used += size;
        }
        sum = (sum ^ size ^ (is_free(b) ? 0x80000000u : 0)) * 0x01000193u;
        total += size + OVERHEAD;
        prev_free = is_free(b);
        b = block_next(b);
        if ((u32)b > (u32)(pool.mem + POOL_WORDS)) {
            fail("walk left the pool", b);
            return sum;
        }
    }
    if (total != pool_bytes + OVERHEAD) fail("sizes do not fill the pool", b);
    if ((is_prev_free(b) != 0) != prev_free) fail("end's previous-free flag", b);
    for (fl = 0; fl < FL_COUNT; fl++) {
        if (((heap.fl_map >> fl) & 1) != (heap.sl_map[fl] != 0)) fail("first-level bitmap", &heap.sl_map[fl]);
        for (sl = 0; sl < SL_COUNT; sl++) {
            const Block* e = heap.lists[fl][sl];
            const Block* back = &heap.empty;
            if (((heap.sl_map[fl] >> sl) & 1) != (e != &heap.empty)) fail("second-level bitmap", &heap.lists[fl][sl]);
            for (; e != &heap.empty; e = e->next_free) {
                int f, s;
                if (!is_free(e)) {
                    fail("used block in a list", e);
                    break;
                }
                if (e->prev_free != back) fail("list back link", e);
                class_of(block_size(e), &f, &s);
                if (f != fl || s != sl) fail("block in another class's list", e);
                back = e;
                if (++listed > nfree) {
                    fail("list holds more than the free blocks", e);
                    break;
                }
            }
        }
    }
    if (listed != nfree) fail("free blocks missing from the lists", 0);
    *free_blocks = nfree;
    *used_bytes = used;
    return sum;
}

/* ---- The game's side ---- */

typedef struct Live {
    u8* p;
    u32 size;
    u32 seed;
} Live;
static Live live[LIVE_MAX];
static u32 nlive;
static u32 rng = 0x12345678u;
static u32 allocs, frees, resizes, failures;

static u32 next_rand(void) {
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return rng;
}

static u32 pick_size(u32 r) {
    switch (r & 7) {
    case 0:
    case 1:
    case 2: return 1 + ((r >> 3) & 63); /* small */
    case 3:
    case 4: return 64 + ((r >> 3) & 511); /* medium */
    case 5: return 512 + ((r >> 3) & 2047);
    case 6: return 16 + ((r >> 3) & 15) * 4;
    default: return 2048 + ((r >> 3) & 8191); /* large */
    }
}

/* The pattern at a block's head, at every 61st byte and at its tail. */
static u32 next_marked(u32 i, u32 size) {
    if (i < 24) return i + 1;
    if (i + 8 >= size) return i + 1;
    i += 61;
    return i + 8 < size ? i : size - 8;
}
static void fill(const Live* l) {
    u32 i;
    for (i = 0; i < l->size; i = next_marked(i, l->size)) l->p[i] = (u8)(l->seed + i * 7);
}
static void verify(const Live* l) {
    u32 i;
    for (i = 0; i < l->size; i = next_marked(i, l->size))
        if (l->p[i] != (u8)(l->seed + i * 7)) {
            fail("a live block's bytes", l->p + i);
            return;
        }
}

static void one_op(void) {
    const u32 r = next_rand();
    const u32 what = (r >> 24) % 10;
    if (nlive < LIVE_MAX && (what < 5 || nlive < 8)) {
        Live* l = &live[nlive];
        l->size = pick_size(r);
        l->seed = r >> 11;
        l->p = (u8*)heap_alloc(l->size);
        if (!l->p) {
            failures++;
            return;
        }
        fill(l);
        nlive++;
        allocs++;
    } else if (what < 8 && nlive) {
        const u32 k = (r >> 4) % nlive;
        verify(&live[k]);
        heap_free(live[k].p);
        live[k] = live[--nlive];
        frees++;
    } else if (nlive) {
        Live* l = &live[(r >> 4) % nlive];
        const u32 size = pick_size(r >> 5);
        u8* q;
        u32 i, keep = l->size < size ? l->size : size;
        verify(l);
        q = (u8*)heap_resize(l->p, size);
        if (!q) {
            failures++;
            return;
        }
        for (i = 0; i < keep && i < 24; i++)
            if (q[i] != (u8)(l->seed + i * 7)) {
                fail("bytes kept by a resize", q + i);
                break;
            }
        l->p = q;
        l->size = size;
        fill(l);
        resizes++;
    }
}

static void wait_vblank(void) {
    while (!(I_STAT & 1)) {}
    I_STAT = ~1u;
}

static void report(const char* what, u32 sum, u32 nfree, u32 used) {
    put_str(what);
    put_str(" frame ");
    put_dec(frame_no);
    put_str(" live ");
    put_dec(nlive);
    put_str(" free-blocks ");
    put_dec(nfree);
    put_str(" used ");
    put_dec(used);
    put_str(" ops ");
    put_dec(allocs);
    PutChar('/');
    put_dec(frees);
    PutChar('/');
    put_dec(resizes);
    PutChar('/');
    put_dec(failures);
    put_str(" shape ");
    put_hex(sum);
    PutChar('\n');
}

int main(void) {
    u32 i, sum = 0, nfree = 0, used = 0, k;
    __asm__ volatile("mtc0 $zero, $12\n nop"); /* no interrupts: the frames come from polling */
    put_str("heap start\n");
    heap_init();
    for (frame_no = 0; frame_no < FRAMES; frame_no++) {
        wait_vblank();
        for (i = 0; i < OPS_PER_FRAME; i++) one_op();
        /* Now and then most blocks go, so that long runs merge. */
        if ((frame_no & 127) == 127)
            while (nlive > 4) {
                k = next_rand() % nlive;
                verify(&live[k]);
                heap_free(live[k].p);
                live[k] = live[--nlive];
                frees++;
            }
        sum = heap_check(&nfree, &used);
        if ((frame_no & 255) == 0) report("at", sum, nfree, used);
    }
    report("end", sum, nfree, used);
    put_str(broken ? "heap broken\nheap done\n" : "heap whole\nheap done\n");
    return (int)broken;
}
