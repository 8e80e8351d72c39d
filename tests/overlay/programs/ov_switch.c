/* A bytecode machine as a game's script interpreter keeps one: its step is
 * a switch the compiler turns into a jump table, reached through a register.
 * Each frame runs a few hundred steps of a small program over a stack and
 * eight registers; some steps call helpers (so a case holds a call and its
 * return), one loops inside its case, and unknown opcodes take the
 * default. Every 256 frames, and after FRAMES frames, it prints the count of
 * steps and a sum of the machine's state. */
#include "ov_tty.h"

#ifndef FRAMES
#define FRAMES 3000
#endif
#define STEPS_PER_FRAME 192

static u32 regs[8];
static u32 stack[64];
static u32 sp, pc, steps, frame_no;
static u32 seed = 0x2545F491u;

static const unsigned char code[] = {
    0, 1, 2, 3, 4,  5,  6,  7,  8, 9, 10, 11, 12, 13, 14, 15, 3, 5, 7,  9,  11, 13, 1,  0,
    2, 4, 6, 8, 10, 12, 14, 15, 9, 8, 7,  6,  5,  4,  3,  2,  1, 0, 13, 12, 11, 10, 17, 16,
};

__attribute__((noinline)) u32 mix(u32 a, u32 b) { return (a ^ (b << 5)) + (a >> 3) + 0x9E3779B9u; }
__attribute__((noinline)) u32 next_rand(void) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
}

static void push(u32 v) { stack[sp++ & 63] = v; }
static u32 pop(void) { return stack[--sp & 63]; }

/* One step of the machine: the opcode picks the case. */
__attribute__((noinline)) u32 step(u32 op, u32 arg) {
    u32 a, b, i;
    switch (op) {
    case 0: regs[arg & 7] = arg * 3u + 1u; break;
    case 1: push(regs[arg & 7]); break;
    case 2:
        a = pop();
        regs[(arg + 1) & 7] += a;
        break;
    case 3: regs[arg & 7] = mix(regs[arg & 7], regs[(arg + 3) & 7]); break;
    case 4: regs[arg & 7] ^= regs[(arg + 5) & 7] >> (arg & 15); break;
    case 5:
        a = 0;
        for (i = 0; i < (arg & 7) + 2; i++) a += regs[i & 7] * (i + 1);
        regs[arg & 7] = a;
        break;
    case 6: regs[arg & 7] -= arg; break;
    case 7: regs[arg & 7] = next_rand(); break;
    case 8:
        b = regs[arg & 7];
        regs[arg & 7] = regs[(arg + 1) & 7];
        regs[(arg + 1) & 7] = b;
        break;
    case 9: push(regs[arg & 7] + regs[(arg + 2) & 7]); break;
    case 10: regs[arg & 7] |= 1u << (arg & 31); break;
    case 11: regs[arg & 7] &= ~(1u << ((arg + 7) & 31)); break;
    case 12: regs[arg & 7] = regs[arg & 7] * 0x01000193u; break;
    case 13:
        if (regs[arg & 7] & 1) pc += 2;
        break;
    case 14: regs[arg & 7] = (regs[arg & 7] << 7) | (regs[arg & 7] >> 25); break;
    case 15:
        a = pop();
        b = pop();
        push(mix(a, b));
        break;
    default: regs[0] += op; return 1;
    }
    return 0;
}

static void wait_vblank(void) {
    while (!(I_STAT & 1)) {}
    I_STAT = ~1u;
}

static void report(const char* what) {
    u32 sum = sp, i;
    for (i = 0; i < 8; i++) sum = sum * 31u + regs[i];
    for (i = 0; i < 64; i++) sum = sum * 7u + stack[i];
    put_str(what);
    put_str(" frame ");
    put_dec(frame_no);
    put_str(" steps ");
    put_dec(steps);
    put_str(" state ");
    put_hex(sum);
    PutChar('\n');
}

int main(void) {
    u32 i, odd = 0;
    __asm__ volatile("mtc0 $zero, $12\n nop"); /* no interrupts: the frames come from polling */
    put_str("switch start\n");
    for (frame_no = 0; frame_no < FRAMES; frame_no++) {
        wait_vblank();
        for (i = 0; i < STEPS_PER_FRAME; i++) {
            const u32 op = code[pc++ % sizeof code];
            odd += step(op, regs[op & 7] + i);
            steps++;
        }
        if ((frame_no & 255) == 0) report("at");
    }
    report("end");
    put_str("switch odd ");
    put_dec(odd);
    put_str("\nswitch done\n");
    return 0;
}
