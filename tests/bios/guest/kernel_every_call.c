/* Every function number of the console's published kernel lists (A0:00-BF,
 * B0:00-5D, C0:00-1D) that can come back, called with harmless arguments:
 * empty strings, zero counts, descriptors and ports that do not exist, and
 * what one call opens or links closed or unlinked again by its partner.
 * Calls that do not come back on the console either (exit, exec, boot, the
 * exception return, a jump into a saved context), that would wait on a CD
 * drive or format a card, or that install the kernel's services a second
 * time are left out here; the test reads their table
 * words instead. Results at 0x80100000: word 0 the calls made, word 1 the
 * last call begun (vector << 8 | number), word 2 0x600D once through;
 * words 16 on the three tables' words as the program found them. */
#include "psx.h"

static volatile u32* const out = (volatile u32*)0x80100000;

/* kcall(vector << 8 | number, a0, a1, a2, a3, a4): the kernel call,
 * returning straight here; a4 goes to the fifth argument's slot. */
__asm__(
    ".set push\n.set noreorder\n.text\n.globl kcall\nkcall:\n"
    "  lw $t0, 20($sp)\n  andi $t1, $a0, 0xFF\n  srl $t2, $a0, 8\n  or $a0, $a1, $zero\n"
    "  or $a1, $a2, $zero\n  or $a2, $a3, $zero\n  lw $a3, 16($sp)\n  jr $t2\n  sw $t0, 16($sp)\n"
    ".set pop\n");
extern u32 kcall(u32 fn, u32 a0, u32 a1, u32 a2, u32 a3, u32 a4);

static u32 sys(u32 code) {
    register u32 a0 __asm__("$a0") = code;
    register u32 v0 __asm__("$v0");
    __asm__ volatile("syscall" : "=r"(v0) : "r"(a0) : "memory");
    return v0;
}

static u32 calls;
static u32 call(u32 fn, u32 a0, u32 a1, u32 a2, u32 a3, u32 a4) {
    out[1] = fn;
    const u32 r = kcall(fn, a0, a1, a2, a3, a4);
    out[0] = ++calls;
    return r;
}

static int same(const void* a, const void* b) {
    (void)a;
    (void)b;
    return 0;
}

static u32 buf[64], buf2[64], fcb[16], jb[16], hdr[32], heap[0x400];
static u8 pad0[34], pad1[34];
static u32 packets[1] = {0x00FFFFFF}; /* a linked list of no packets */
static u32 entry[4];                  /* a queue entry with no routines */

#define B ((u32)buf)
#define B2 ((u32)buf2)
#define CMP ((u32)same)
#define NOFD 99u
#define RING 0xAF40u

/* Calls whose harmless arguments are a table row; the rest are sequences below. */
struct Row {
    u32 fn, a0, a1, a2, a3, a4;
};
static const struct Row rows[] = {
    {0xA001, NOFD, 0, 0},
    {0xA002, NOFD, B, 0},
    {0xA003, NOFD, B, 0},
    {0xA004, NOFD},
    {0xA005, NOFD, 0, 0},
    {0xA007, NOFD},
    {0xA008, NOFD},
    {0xA009, 'x', NOFD},
    {0xA00A, '5'},
    {0xA00C, B, 0, 10},
    {0xA00D, B, 0, 10},
    {0xA00E, (u32)-3},
    {0xA00F, (u32)-3},
    {0xA010, B},
    {0xA011, B},
    {0xA012, B, B2},
    {0xA013, (u32)jb},
    {0xA015, B, B2},
    {0xA016, B, B2, 0},
    {0xA017, B, B2},
    {0xA018, B, B2, 0},
    {0xA019, B, B2},
    {0xA01A, B, B2, 0},
    {0xA01B, B},
    {0xA01C, B, 'x'},
    {0xA01D, B, 'x'},
    {0xA01E, B, 'x'},
    {0xA01F, B, 'x'},
    {0xA020, B, B2},
    {0xA021, B, B2},
    {0xA022, B, B2},
    {0xA023, B, B2},
    {0xA024, B, B2},
    {0xA025, 'a'},
    {0xA026, 'A'},
    {0xA027, B, B2, 0},
    {0xA028, B, 0},
    {0xA029, B, B2, 0},
    {0xA02A, B, B2, 0},
    {0xA02B, B, 0, 4},
    {0xA02C, B, B2, 0},
    {0xA02D, B, B2, 0},
    {0xA02E, B, 0, 0},
    {0xA02F},
    {0xA030, 1},
    {0xA031, B, 0, 4, CMP},
    {0xA032, B, 0},
    {0xA039, (u32)heap, sizeof heap},
    {0xA035, B, B, 0, 4, CMP},
    {0xA036, B, B, 0, 4, CMP},
    {0xA034, 0},
    {0xA03C, 'x'},
    {0xA03E, B},
    {0xA03F, B},
    {0xA041, B, (u32)hdr},
    {0xA042, B, (u32)hdr},
    {0xA044},
    {0xA045},
    {0xA046, 0, 0, 2, 1, B},
    {0xA047, 0, 0, 32, 1, B},
    {0xA048, 0x01000000},
    {0xA049, 0},
    {0xA04A, B, 1},
    {0xA04B, (u32)packets},
    {0xA04E},
    {0xA04C},
    {0xA04D},
    {0xA04F},
    {0xA050},
    {0xA052},
    {0xA053},
    {0xA057},
    {0xA058},
    {0xA059},
    {0xA05A},
    {0xA05B},
    {0xA05C, (u32)fcb},
    {0xA05D, (u32)fcb, 0},
    {0xA05E, (u32)fcb, 0x7402},
    {0xA061, (u32)fcb},
    {0xA068, (u32)fcb},
    {0xA06C, (u32)fcb, B},
    {0xA06F, (u32)fcb},
    {0xA073},
    {0xA074},
    {0xA075},
    {0xA076},
    {0xA077},
    {0xA079},
    {0xA07A},
    {0xA07B},
    {0xA07C, B},
    {0xA07D},
    {0xA07F},
    {0xA080},
    {0xA090},
    {0xA091},
    {0xA094, B, B2},
    {0xA096},
    {0xA097},
    {0xA098},
    {0xA099},
    {0xA09A},
    {0xA09B},
    {0xA09E, 0, 1},
    {0xA09F, 2},
    {0xA0A1, 'D', 0},
    {0xA0A4, B},
    {0xA0A6},
    {0xA0A7},
    {0xA0A8},
    {0xA0A9},
    {0xA0AA},
    {0xA0AE},
    {0xA0AB, (u32)-1},
    {0xA0AD, 0},
    {0xA0AF, 0},
    {0xA0B0},
    {0xA0B1},
    {0xA0B2, 1},
    {0xA0B3},
    {0xA0B4, 0},
    {0xB002, 2, 0x1000, 0},
    {0xB003, 2},
    {0xB004, 2},
    {0xB005, 2},
    {0xB006, 2},
    {0xB011},
    {0xB020, 0xF0000099, 1},
    {0xB033, NOFD, 0, 0},
    {0xB034, NOFD, B, 0},
    {0xB035, NOFD, B, 0},
    {0xB036, NOFD},
    {0xB037, NOFD, 0, 0},
    {0xB039, NOFD},
    {0xB03A, NOFD},
    {0xB03B, 'x', NOFD},
    {0xB03D, 'x'},
    {0xB03F, B},
    {0xB040, B},
    {0xB041, B},
    {0xB042, B, B2},
    {0xB044, B, B2},
    {0xB045, B},
    {0xB046, B},
    {0xB048, (u32) "zz"},
    {0xB049},
    {0xB04D, (u32)-1},
    {0xB04E, (u32)-1, 0, B},
    {0xB04F, (u32)-1, 0, B},
    {0xB050},
    {0xB051, 0x8140},
    {0xB052},
    {0xB053, 0x8140},
    {0xB054},
    {0xB055, NOFD},
    {0xB056},
    {0xB057},
    {0xB058},
    {0xB059, (u32) "zz"},
    {0xB05A},
    {0xB05C, 0},
    {0xC004},
    {0xC005},
    {0xC007},
    {0xC009},
    {0xC00A, 3, 1},
    {0xC00B},
    {0xC00D, 5, 0},
    {0xC00E},
    {0xC00F},
    {0xC010},
    {0xC011},
    {0xC013},
    {0xC014},
    {0xC015, RING, 'x'},
    {0xC016},
    {0xC017, RING},
    {0xC018, 'x', RING},
    {0xC019, B},
    {0xC01A, 0},
    {0xC01D},
    {0xC01C},
};

/* In this order, after the calls above. */
static const struct Row late[] = {
    {0xB012, (u32)pad0, 34, (u32)pad1, 34},
    {0xB013},
    {0xB05B, 1},
    {0xB014},
    {0xB015, 0x20000001, B},
    {0xB016},
    {0xB014},
    {0xB04A, 1},
    {0xB04B},
    {0xA055},
    {0xA070},
    {0xB05D, 0},
    {0xA0AC, 0},
    {0xB05D, 0},
    {0xB04C},
    {0xC013},
    {0xC01B, 0},
};

static void copy_table(u32 at, u32 table, u32 words) {
    for (u32 i = 0; i < words; i++) out[at + i] = IO32(table + 4 * i);
}

int main(void) {
    out[2] = 0;
    /* Calls that only pass through to "answer 0". */
    for (u32 n = 0x82; n <= 0x8F; n++) call(0xA000 | n, 0, 0, 0, 0, 0);
    for (u32 n = 0xB5; n <= 0xBF; n++) call(0xA000 | n, 0, 0, 0, 0, 0);
    for (u32 n = 0x1A; n <= 0x31; n++)
        if (n != 0x20) call(0xB000 | n, 0, 0, 0, 0, 0);
    for (u32 i = 0; i < sizeof rows / sizeof rows[0]; i++)
        call(rows[i].fn, rows[i].a0, rows[i].a1, rows[i].a2, rows[i].a3, rows[i].a4);

    /* Heaps: the program's (initialised by the row above) and the kernel's. */
    u32 p = call(0xA033, 16, 0, 0, 0, 0);
    p = call(0xA038, p, 32, 0, 0, 0);
    call(0xA034, p, 0, 0, 0, 0);
    p = call(0xA037, 1, 4, 0, 0, 0);
    call(0xB001, p, 0, 0, 0, 0);
    p = call(0xB000, 16, 0, 0, 0, 0);
    call(0xB001, p, 0, 0, 0, 0);
    /* An event through its whole life, never waited on unless it occurred. */
    const u32 ev = call(0xB008, 0xF0000099, 1, 0x2000, 0, 0);
    call(0xB00C, ev, 0, 0, 0, 0);
    call(0xB007, 0xF0000099, 1, 0, 0, 0);
    call(0xB00A, ev, 0, 0, 0, 0);
    call(0xB007, 0xF0000099, 1, 0, 0, 0);
    call(0xB00B, ev, 0, 0, 0, 0);
    call(0xB00D, ev, 0, 0, 0, 0);
    call(0xB009, ev, 0, 0, 0, 0);
    /* A thread opened and closed; a change to the running one. */
    const u32 th = call(0xB00E, (u32)same, (u32)(heap + 0x100), 0, 0, 0);
    call(0xB00F, th, 0, 0, 0, 0);
    call(0xB010, 0xFF000000, 0, 0, 0, 0);
    /* The exception jump buffer set and put back with no exception between. */
    sys(1);
    call(0xB019, (u32)jb, 0, 0, 0, 0);
    call(0xB018, 0, 0, 0, 0, 0);
    sys(2);
    /* A queue entry linked and unlinked; the CD handlers removed and back. */
    sys(1);
    call(0xC002, 3, (u32)entry, 0, 0, 0);
    call(0xC003, 3, (u32)entry, 0, 0, 0);
    sys(2);
    for (u32 n = 0; n < 3; n++) {
        sys(1);
        call(n == 0 ? 0xA056 : n == 1 ? 0xA072 : 0xA0A3, 0, 0, 0, 0, 0);
        call(0xA0A2, 0, 0, 0, 0, 0);
        sys(2);
    }
    /* The boot configuration read and stored again. */
    call(0xA09D, B, B + 4, B + 8, 0, 0);
    call(0xA09C, buf[0], buf[1], buf[2], 0, 0);
    /* The pads by both interfaces, the cards and their file system, then the console set up again. */
    for (u32 i = 0; i < sizeof late / sizeof late[0]; i++)
        call(late[i].fn, late[i].a0, late[i].a1, late[i].a2, late[i].a3, late[i].a4);

    copy_table(16, 0x80000200, 0xC0);
    copy_table(16 + 0xC0, 0x800049CC, 0x60);
    copy_table(16 + 0x120, 0x8000494C, 0x20);
    out[2] = 0x600D;
    for (;;) {}
}
