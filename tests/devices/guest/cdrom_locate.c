/* Asks the drive where its head is, as a program on the console would.
 * Bytes at 0x80100000, each answer as the response bytes the drive gave:
 *   0x00 GetlocP before any seek          0x08 its interrupt code
 *   0x10 GetlocP after SeekL to 00:02:16  0x18 GetlocL after that seek
 *   0x20 GetlocL's interrupt code and byte count
 *   0x28 ReadN's status after Setloc 00:02:40, 0x29 Getstat's while it seeks,
 *   0x2A the first sector's status
 *   0x30 SeekL to the lead-out's minute + 4: first code and status, then the
 *        second code, its byte count and its first byte
 *   0x38 GetlocP there, 0x3F its interrupt code
 *   0x40 SeekL to the last sector: its second code.
 * Returns 0, or the number of the step that went wrong. */
#include "psx_cd.h"

#define OUT ((volatile u8*)0x80100000)

static u8 bcd_add(u8 v, int k) {
    int b = (v >> 4) * 10 + (v & 15) + k;
    return (u8)(((b / 10) << 4) | (b % 10));
}

/* The sector before m:s:f, in BCD. */
static void bcd_before(u8 m, u8 s, u8 f, u8* out) {
    int lba = (((m >> 4) * 10 + (m & 15)) * 60 + (s >> 4) * 10 + (s & 15)) * 75 + (f >> 4) * 10 + (f & 15) - 1;
    out[0] = bcd_add(0, lba / 4500);
    out[1] = bcd_add(0, lba / 75 % 60);
    out[2] = bcd_add(0, lba % 75);
}

static u8 exchange(u8 code, const u8* params, int n, volatile u8* to) {
    u8 got;
    command(code, params, n);
    got = wait_int();
    if (to) response_bytes(to);
    ack();
    return got;
}

static int seek(const u8* loc) {
    u8 code;
    if (exchange(0x02, loc, 3, 0) != 3) return -1;
    if (exchange(0x15, 0, 0, 0) != 3) return -1;
    code = wait_int();
    ack();
    return code;
}

int main(void) {
    static const u8 near[3] = {0x00, 0x02, 0x16};
    static const u8 far[3] = {0x00, 0x02, 0x40};
    u8 td[4], past[3], last[3], tmp[16];
    int n;
    u32 spins = 0;
    I_MASK = 0;
    OUT[0x08] = exchange(0x11, 0, 0, OUT + 0x00);

    if (seek(near) != 2) return 1;
    if (exchange(0x11, 0, 0, OUT + 0x10) != 3) return 2;
    command(0x10, 0, 0);
    OUT[0x20] = wait_int();
    OUT[0x21] = (u8)response_bytes(OUT + 0x18);
    ack();

    if (exchange(0x02, far, 3, 0) != 3) return 3;
    if (exchange(0x06, 0, 0, tmp) != 3) return 4;
    OUT[0x28] = tmp[0];
    if (exchange(0x01, 0, 0, tmp) != 3) return 5;
    OUT[0x29] = tmp[0];
    while (wait_int() != 1) {
        ack();
        if (++spins > 4) return 6;
    }
    response_bytes(tmp);
    OUT[0x2A] = tmp[0];
    ack();
    if (exchange(0x09, 0, 0, 0) != 3) return 7;
    if (wait_int() != 2) return 8;
    ack();

    {
        static const u8 zero = 0;
        if (exchange(0x14, &zero, 1, td) != 3) return 9; /* GetTD: the lead-out */
    }
    past[0] = bcd_add(td[1], 4);
    past[1] = td[2];
    past[2] = 0;
    if (exchange(0x02, past, 3, 0) != 3) return 10;
    command(0x15, 0, 0);
    OUT[0x30] = wait_int();
    response_bytes(tmp);
    OUT[0x31] = tmp[0];
    ack();
    OUT[0x32] = wait_int();
    n = response_bytes(tmp);
    OUT[0x33] = (u8)n;
    OUT[0x34] = tmp[0];
    ack();
    OUT[0x3F] = exchange(0x11, 0, 0, OUT + 0x38);

    bcd_before(td[1], td[2], 0, last);
    OUT[0x40] = (u8)seek(last);
    return 0;
}
