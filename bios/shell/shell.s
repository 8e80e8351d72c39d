# The shell, run at 0x80030000 (stored at ROM 0xBFC0A500): the boot screen.
# Numbers are fixed point with 24 fraction bits unless said; the fixed
# product of x and y is bits 24..55 of their signed 64-bit product, formed
# as (hi << 8) | (lo >> 24).
        .include "bios.inc"
        BLOCK shell, 0x80030000

# Stand-in for the start-up until main is written: idles. A side-loaded
# program takes over when the BIOS gets here.
FUNC shell_start, 0x80030000
1:      b       1b
        nop

# Cosine table: 512 words from 0x80044598 by the recurrence
# e[k+1] = bits 23..54 of (e[k] * c) - e[k-1], c = e[1] = 0x00FFFFB1.
FUNC shell_cos_table, 0x800313CC
        lui     $v0, 0x8004
        ori     $a0, $v0, 0x4598
        ori     $a1, $v0, 0x4598        # a1 walks entry k-1, a3 is its last value
        addiu   $a3, $a0, 0x7F4
        lui     $v0, 0x0100
        sw      $v0, 0($a0)
        lui     $a2, 0x00FF
        ori     $a2, $a2, 0xFFB1
        sw      $a2, 4($a0)
1:      lw      $v1, 4($a1)             # entry k
        lw      $v0, 0($a1)             # entry k-1
        mult    $v1, $a2
        mflo    $t0
        mfhi    $t1
        srl     $t2, $t0, 23
        subu    $v0, $t2, $v0
        sll     $t2, $t1, 9
        addu    $v0, $v0, $t2
        addiu   $a1, $a1, 4
        bne     $a1, $a3, 1b
        sw      $v0, 4($a1)             # entry k+1
        jr      $ra
        sw      $zero, 0x7FC($a0)       # entry 511

# Vertex output: the point at a0 to GP0 as a vertex word, one unit is 128
# pixels, (0, 0) at pixel (320, 240). Only v0, t8 and t9 change.
FUNC shell_vertex_out, 0x80031BDC
        lw      $t8, 4($a0)
        lw      $t9, 0($a0)
        lui     $v0, 0x1F80
        sra     $t8, $t8, 17
        sra     $t9, $t9, 17
        addiu   $t8, $t8, 240
        addiu   $t9, $t9, 320
        sll     $t8, $t8, 16
        andi    $t9, $t9, 0xFFFF
        or      $t9, $t8, $t9
        sw      $t9, 0x1810($v0)
        jr      $ra
        or      $v0, $t9, $zero

# Colour blend: a0 = three destination bytes, a1..a3 = colour A (whole
# words), sp+0x10..0x18 = colour B (low bytes), sp+0x1C = weight t (0..256).
# byte i = ((A_i * (256 - t) + B_i * t) >> 8) & 0xFF.
FUNC shell_colour_blend, 0x80031DC8
        lw      $t0, 0x1C($sp)
        lbu     $t1, 0x10($sp)
        addiu   $t2, $zero, 256
        subu    $t2, $t2, $t0
        mult    $a1, $t2
        mflo    $t3
        mult    $t1, $t0
        mflo    $t4
        addu    $t3, $t3, $t4
        srl     $t3, $t3, 8
        sb      $t3, 0($a0)
        lbu     $t1, 0x14($sp)
        nop
        mult    $a2, $t2
        mflo    $t3
        mult    $t1, $t0
        mflo    $t4
        addu    $t3, $t3, $t4
        srl     $t3, $t3, 8
        sb      $t3, 1($a0)
        lbu     $t1, 0x18($sp)
        nop
        mult    $a3, $t2
        mflo    $t3
        mult    $t1, $t0
        mflo    $t4
        addu    $t3, $t3, $t4
        srl     $t3, $t3, 8
        sb      $t3, 2($a0)
        or      $v0, $a0, $zero
        nop
        nop
        nop
        jr      $ra
        nop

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
        sw      $a1, 0x1C($sp)
        sw      $a2, 0x20($sp)
        andi    $a0, $a1, 0x7FF
        jal     shell_cos
        addiu   $a0, $a0, 0x600
        sw      $v0, 0x10($sp)          # s
        lw      $a0, 0x1C($sp)
        jal     shell_cos
        nop
        lw      $t0, 0x10($sp)          # t0 = s, v0 = c
        lw      $a0, 0x18($sp)
        lw      $a2, 0x20($sp)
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
        b       9f
        sw      $zero, 28($a0)
1:      sw      $t2, 0($a0)             # X: 1 0 0 / 0 c s / 0 -s c
        sw      $zero, 4($a0)
        sw      $zero, 8($a0)
        sw      $zero, 12($a0)
        sw      $v0, 16($a0)
        sw      $t0, 20($a0)
        sw      $zero, 24($a0)
        b       8f
        sw      $t1, 28($a0)
2:      sw      $v0, 0($a0)             # Y: c 0 -s / 0 1 0 / s 0 c
        sw      $zero, 4($a0)
        sw      $t1, 8($a0)
        sw      $zero, 12($a0)
        sw      $t2, 16($a0)
        sw      $zero, 20($a0)
        sw      $t0, 24($a0)
        sw      $zero, 28($a0)
8:      or      $t2, $v0, $zero
9:      lw      $ra, 0x14($sp)
        addiu   $t3, $zero, 3
        sltu    $t3, $a2, $t3
        beq     $t3, $zero, 10f
        nop
        sw      $t2, 32($a0)            # element (2, 2) last
10:     jr      $ra
        addiu   $sp, $sp, 0x18

# Fixed product into \d: (hi << 8) | (lo >> 24) of \x * \y; uses v1 and at.
.macro FXMUL d, x, y
        mult    \x, \y
        mflo    \d
        mfhi    $at
        srl     \d, \d, 24
        sll     $at, $at, 8
        or      \d, \d, $at
.endm
# Adds the fixed product of \x and \y to \d; uses v1 and at.
.macro FXMAC d, x, y
        mult    \x, \y
        mflo    $v1
        mfhi    $at
        srl     $v1, $v1, 24
        sll     $at, $at, 8
        or      $v1, $v1, $at
        addu    \d, \d, $v1
.endm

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

# The image is copied as a whole; its size is fixed.
DATA shell_image_end, 0x80043D40
        .word   0
