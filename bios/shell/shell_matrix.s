# The shell's geometry: the cosine, the rotation and matrix routines, and
# the fixed-point division.
        .include "bios.inc"
        .include "shell/fixed.inc"

        BLOCK shelldraw_2, 0x80031E54

# Cosine of a0 (2048 units per turn; bits above 10 ignored) from the table.
# The mirrored indices 0x3FF - a and 0x7FF - a keep every index below 0x200.
FUNC shell_cos, 0x80031E54
        andi    $a0, $a0, 0x7FF
        andi    $v0, $a0, 0x600
        lui     $v1, 0x8004
        beq     $v0, $zero, 5f
        or      $v0, $a0, $zero         # below 0x200: T[a]
        andi    $v0, $a0, 0x400
        bne     $v0, $zero, 2f
        addiu   $v0, $zero, 0x3FF
        b       4f
        subu    $v0, $v0, $a0           # 0x200..0x3FF: -T[0x3FF - a]
2:      slti    $v0, $a0, 0x600
        bne     $v0, $zero, 4f
        addiu   $v0, $a0, -0x400        # 0x400..0x5FF: -T[a - 0x400]
        addiu   $v0, $zero, 0x7FF
        subu    $v0, $v0, $a0           # 0x600..0x7FF: T[0x7FF - a]
5:      sll     $v0, $v0, 2
        addu    $v1, $v1, $v0
        lw      $v0, 0x4598($v1)
        nop
        jr      $ra
        nop
4:      sll     $v0, $v0, 2
        addu    $v1, $v1, $v0
        lw      $v0, 0x4598($v1)
        nop
        jr      $ra
        negu    $v0, $v0

# Rotation matrix at a0 by angle a1 about axis a2 (0 X, 1 Y, 2 Z); another
# axis writes nothing. The sine is the cosine of (angle - 0x200).
FUNC shell_rotation, 0x80031EC0
        addiu   $sp, $sp, -0x18
        sw      $ra, 0x14($sp)
        sw      $a0, 0x18($sp)
        andi    $a0, $a1, 0x7FF
        jal     shell_cos               # keeps a1 and a2
        addiu   $a0, $a0, 0x600
        sw      $v0, 0x10($sp)          # s
        jal     shell_cos
        or      $a0, $a1, $zero
        lw      $t0, 0x10($sp)          # t0 = s, v0 = c
        lw      $a0, 0x18($sp)
        lw      $ra, 0x14($sp)
        lui     $t2, 0x0100             # 1.0
        negu    $t1, $t0                # -s
        beq     $a2, $zero, 1f
        addiu   $t3, $zero, 1
        beq     $a2, $t3, 2f
        addiu   $t3, $zero, 2
        bne     $a2, $t3, 9f
        nop
        sw      $v0, 0($a0)             # Z: c s 0 / -s c 0 / 0 0 1
        sw      $t0, 4($a0)
        sw      $zero, 8($a0)
        sw      $t1, 12($a0)
        sw      $v0, 16($a0)
        sw      $zero, 20($a0)
        sw      $zero, 24($a0)
        sw      $zero, 28($a0)
        sw      $t2, 32($a0)            # element (2, 2) last
        jr      $ra
        addiu   $sp, $sp, 0x18
1:      sw      $t2, 0($a0)             # X: 1 0 0 / 0 c s / 0 -s c
        sw      $zero, 4($a0)
        sw      $zero, 8($a0)
        sw      $zero, 12($a0)
        sw      $v0, 16($a0)
        sw      $t0, 20($a0)
        sw      $zero, 24($a0)
        sw      $t1, 28($a0)
        sw      $v0, 32($a0)
        jr      $ra
        addiu   $sp, $sp, 0x18
2:      sw      $v0, 0($a0)             # Y: c 0 -s / 0 1 0 / s 0 c
        sw      $zero, 4($a0)
        sw      $t1, 8($a0)
        sw      $zero, 12($a0)
        sw      $t2, 16($a0)
        sw      $zero, 20($a0)
        sw      $t0, 24($a0)
        sw      $zero, 28($a0)
        sw      $v0, 32($a0)
        jr      $ra
        addiu   $sp, $sp, 0x18
9:      nop                             # another axis writes nothing
        nop
        nop
        jr      $ra
        addiu   $sp, $sp, 0x18

# Matrix product P (a2) = B (a1) times A (a0). All of A and B is read
# before P is written, so P may be either of them.
FUNC shell_matrix_product, 0x80031FA8
        addiu   $sp, $sp, -0x20
        lw      $t0, 0($a0)             # A in t0..t8
        lw      $t1, 4($a0)
        lw      $t2, 8($a0)
        lw      $t3, 12($a0)
        lw      $t4, 16($a0)
        lw      $t5, 20($a0)
        lw      $t6, 24($a0)
        lw      $t7, 28($a0)
        lw      $t8, 32($a0)
        sw      $s5, 0x18($sp)
        sw      $s4, 0x14($sp)
        sw      $s3, 0x10($sp)
        sw      $s2, 0x0C($sp)
        sw      $s1, 0x08($sp)
        sw      $s0, 0x04($sp)
        lw      $t9, 0($a1)             # B in t9, s0..s5, a3, a0
        lw      $s0, 4($a1)
        lw      $s1, 8($a1)
        nop
        b       1f                      # a block ends at the page boundary
        lw      $s2, 12($a1)
1:      lw      $s3, 16($a1)
        lw      $s4, 20($a1)
        lw      $s5, 24($a1)
        lw      $a3, 28($a1)
        lw      $a0, 32($a1)
        FXMUL   $v0, $t9, $t0
        FXMAC   $v0, $s0, $t3
        FXMAC   $v0, $s1, $t6
        sw      $v0, 0($a2)
        FXMUL   $v0, $t9, $t1
        FXMAC   $v0, $s0, $t4
        FXMAC   $v0, $s1, $t7
        sw      $v0, 4($a2)
        FXMUL   $v0, $t9, $t2
        FXMAC   $v0, $s0, $t5
        FXMAC   $v0, $s1, $t8
        sw      $v0, 8($a2)
        FXMUL   $v0, $s2, $t0
        FXMAC   $v0, $s3, $t3
        FXMAC   $v0, $s4, $t6
        sw      $v0, 12($a2)
        FXMUL   $v0, $s2, $t1
        FXMAC   $v0, $s3, $t4
        FXMAC   $v0, $s4, $t7
        sw      $v0, 16($a2)
        FXMUL   $v0, $s2, $t2
        FXMAC   $v0, $s3, $t5
        FXMAC   $v0, $s4, $t8
        sw      $v0, 20($a2)
        FXMUL   $v0, $s5, $t0
        FXMAC   $v0, $a3, $t3
        FXMAC   $v0, $a0, $t6
        sw      $v0, 24($a2)
        FXMUL   $v0, $s5, $t1
        FXMAC   $v0, $a3, $t4
        FXMAC   $v0, $a0, $t7
        sw      $v0, 28($a2)
        FXMUL   $v0, $s5, $t2
        FXMAC   $v0, $a3, $t5
        FXMAC   $v0, $a0, $t8
        sw      $v0, 32($a2)
        lw      $s0, 0x04($sp)
        lw      $s1, 0x08($sp)
        lw      $s2, 0x0C($sp)
        lw      $s3, 0x10($sp)
        lw      $s4, 0x14($sp)
        lw      $s5, 0x18($sp)
        jr      $ra
        addiu   $sp, $sp, 0x20

# Scale the matrix at a0 by a1 in place, word by word.
.macro SCALE1 off
        lw      $t0, \off($a0)
        nop
        FXMUL   $t0, $a1, $t0
        sw      $t0, \off($a0)
.endm
FUNC shell_matrix_scale, 0x80032328
        SCALE1  0
        SCALE1  4
        SCALE1  8
        SCALE1  12
        SCALE1  16
        SCALE1  20
        SCALE1  24
        SCALE1  28
        lw      $t0, 32($a0)
        nop
        mult    $a1, $t0
        mflo    $t0
        mfhi    $at
        srl     $t0, $t0, 24
        sll     $at, $at, 8
        or      $t0, $t0, $at
        jr      $ra
        sw      $t0, 32($a0)

# W (a2) = M (a0) times V (a1); everything is read first, W is written in
# the order W1, W2, W0, so W may be V.
FUNC shell_matrix_vector, 0x80032470
        lw      $t0, 0($a1)
        lw      $t1, 4($a1)
        lw      $t2, 8($a1)
        lw      $t3, 0($a0)
        lw      $t4, 4($a0)
        lw      $t5, 8($a0)
        lw      $t6, 12($a0)
        lw      $t7, 16($a0)
        lw      $t8, 20($a0)
        lw      $t9, 24($a0)
        lw      $a3, 28($a0)
        lw      $a1, 32($a0)
        FXMUL   $v0, $t0, $t3
        FXMAC   $v0, $t1, $t4
        FXMAC   $v0, $t2, $t5
        FXMUL   $t3, $t0, $t6
        FXMAC   $t3, $t1, $t7
        FXMAC   $t3, $t2, $t8
        sw      $t3, 4($a2)
        FXMUL   $t4, $t0, $t9
        FXMAC   $t4, $t1, $a3
        FXMAC   $t4, $t2, $a1
        sw      $t4, 8($a2)
        nop
        nop
        nop
        nop
        jr      $ra
        sw      $v0, 0($a2)

# v0 = third component of M (a0) times V (a1); nothing is written.
FUNC shell_matrix_z, 0x800325B0
        lw      $t1, 4($a1)
        lw      $t4, 28($a0)
        lw      $t0, 0($a1)
        lw      $t3, 24($a0)
        lw      $t2, 8($a1)
        lw      $t5, 32($a0)
        FXMUL   $v0, $t1, $t4
        FXMAC   $v0, $t0, $t3
        FXMAC   $v0, $t5, $t2
        jr      $ra
        nop

# Fixed-point a0 / a1, truncated toward zero: one divu for the high word,
# then a restoring long division on 64-bit pairs. Only the low 32 bits of
# the quotient survive; a zero divisor traps.
FUNC shell_fixed_div, 0x80032620
        bgez    $a0, 1f
        addiu   $t0, $zero, 1           # t0 = sign
        subu    $a0, $zero, $a0
        addiu   $t0, $zero, -1
1:      bgez    $a1, 2f
        sra     $t1, $a0, 8             # N.high
        subu    $a1, $zero, $a1
        subu    $t0, $zero, $t0
2:      sll     $t2, $a0, 24            # N.low
        sltu    $at, $t1, $a1
        bne     $at, $zero, 4f
        nop
        bne     $a1, $zero, 3f
        nop
        nop
        break   7
3:      divu    $zero, $t1, $a1
        mfhi    $t1                     # N.high mod b
4:      or      $t3, $zero, $zero       # D = (t3, a1)
        or      $t4, $zero, $zero       # B = (t4, t5)
        addiu   $t5, $zero, 1
        or      $v0, $zero, $zero       # Q
5:      bltz    $t3, 7f                 # normalise while D < N
        or      $at, $t3, $a1
        beq     $at, $zero, 7f
        sltu    $at, $t3, $t1
        bne     $at, $zero, 6f
        nop
        bne     $t3, $t1, 7f
        sltu    $at, $a1, $t2
        beq     $at, $zero, 7f
        nop
6:      srl     $at, $a1, 31
        sll     $t3, $t3, 1
        or      $t3, $t3, $at
        sll     $a1, $a1, 1
        srl     $at, $t5, 31
        sll     $t4, $t4, 1
        or      $t4, $t4, $at
        b       5b
        sll     $t5, $t5, 1
7:      sltu    $at, $t1, $t3           # subtract while B != 0
        bne     $at, $zero, 9f
        nop
        bne     $t1, $t3, 8f
        sltu    $at, $t2, $a1
        bne     $at, $zero, 9f
        nop
8:      subu    $t1, $t1, $t3
        subu    $a2, $t2, $a1
        sltu    $at, $t2, $a2           # borrow
        subu    $t1, $t1, $at
        or      $t2, $a2, $zero
        addu    $v0, $v0, $t5
9:      sll     $at, $t3, 31
        srl     $a1, $a1, 1
        or      $a1, $a1, $at
        srl     $t3, $t3, 1
        sll     $at, $t4, 31
        srl     $t5, $t5, 1
        or      $t5, $t5, $at
        srl     $t4, $t4, 1
        or      $at, $t4, $t5
        bne     $at, $zero, 7b
        nop
        mult    $t0, $v0
        mflo    $v0
        jr      $ra
        nop
