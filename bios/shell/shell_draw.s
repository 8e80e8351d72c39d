# The shell's drawing: the cosine table, the GPU wait, clear and set-up,
# the vertical-blank wait, the turn test, sort and hull, the vertex output,
# the presets, the idle step and the colour blend. The cosine, rotation,
# matrix and division routines follow in shell_matrix.s.
        .include "bios.inc"
        .include "shell/fixed.inc"

        BLOCK shelldraw, 0x800313CC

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

# Waits until the GPU takes a command word. a0 = 0x1F800000 on return.
FUNC shell_gpu_wait, 0x80031428
        lui     $a0, 0x1F80
        lui     $v1, 0x0400
1:      lw      $v0, 0x1814($a0)
        nop
        and     $v0, $v0, $v1
        beq     $v0, $zero, 1b
        nop
        jr      $ra
        nop

# a0 = 0: fill the frame at x 0 with the colour a1 (R, G, B bytes); else
# flip the two 640-wide buffers and fill the new drawing buffer.
FUNC shell_gpu_clear, 0x8003144C
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        bne     $a0, $zero, 1f
        sw      $a1, 28($sp)
        jal     shell_gpu_wait
        nop
        lbu     $t0, 28($sp)
        lbu     $t1, 29($sp)
        lbu     $a2, 30($sp)
        lui     $a3, 0x0200
        or      $a3, $a3, $t0
        sll     $t1, $t1, 8
        sll     $a2, $a2, 16
        or      $a3, $a3, $a2
        or      $a3, $a3, $t1
        sw      $a3, 0x1810($a0)        # the three words in one block
        sw      $zero, 0x1810($a0)
        lui     $t0, 0x01E0
        ori     $t0, $t0, 0x0280
        b       9f
        sw      $t0, 0x1810($a0)
1:      lui     $a2, 0x8004
        lw      $v0, 0x4D9C($a2)        # old index
        addiu   $t0, $zero, 1
        xori    $v1, $v0, 1
        sw      $v1, 0x4D9C($a2)
        lui     $t1, 0x0500
        beq     $v0, $t0, 2f
        nop
        ori     $t1, $t1, 0x0280
2:      lui     $a3, 0x1F80
        sw      $t1, 0x1814($a3)        # display start
        lw      $v0, 0x4D9C($a2)
        nop
        bne     $v0, $zero, 3f
        or      $t0, $zero, $zero
        addiu   $t0, $zero, 0x0280      # x0 of the drawing buffer
3:      jal     shell_gpu_wait
        nop
        lui     $t1, 0xE300
        or      $t1, $t1, $t0
        sw      $t1, 0x1810($a0)
        jal     shell_gpu_wait
        nop
        addiu   $t1, $t0, 0x027F
        andi    $t1, $t1, 0xFFFF
        lui     $v0, 0xE407
        ori     $v0, $v0, 0x7C00
        or      $v0, $v0, $t1
        sw      $v0, 0x1810($a0)
        lw      $t1, 0x4D9C($a2)
        jal     shell_gpu_wait
        nop
        lui     $v0, 0xE500
        bne     $t1, $zero, 4f
        nop
        ori     $v0, $v0, 0x0280
4:      sw      $v0, 0x1810($a0)
        lw      $t1, 0x4D9C($a2)
        jal     shell_gpu_wait
        nop
        lbu     $t0, 28($sp)
        lbu     $v0, 29($sp)
        lbu     $v1, 30($sp)
        lui     $a3, 0x0200
        or      $a3, $a3, $t0
        sll     $v0, $v0, 8
        sll     $v1, $v1, 16
        or      $a3, $a3, $v0
        or      $a3, $a3, $v1
        or      $t0, $zero, $zero
        bne     $t1, $zero, 5f
        nop
        addiu   $t0, $zero, 0x0280
5:      sw      $a3, 0x1810($a0)
        sw      $t0, 0x1810($a0)
        lui     $t0, 0x01E0
        ori     $t0, $t0, 0x0280
        sw      $t0, 0x1810($a0)
9:      lw      $ra, 20($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# Waits for the next field, calling the routine at a1 while it waits:
# the interrupt controller's vertical-blank bit when a0 is 0 or the
# Expansion 2 word says so, else GPUSTAT's interlace bits against a flag.
FUNC shell_vblank_wait, 0x800315A8
        addiu   $sp, $sp, -32
        sw      $s0, 16($sp)
        sw      $ra, 28($sp)
        sw      $s2, 24($sp)
        sw      $s1, 20($sp)
        beq     $a0, $zero, 1f
        or      $s0, $a1, $zero
        lui     $t0, 0x1F80
        lw      $t1, 0x2080($t0)
        lui     $t2, 0x5853
        ori     $t2, $t2, 0x4350
        bne     $t1, $t2, 4f
        lui     $s2, 0x1F80
1:      lui     $s1, 0xBF80
        lw      $s2, 0x1074($s1)        # I_MASK as found
        nop
        ori     $t3, $s2, 1
        sw      $t3, 0x1074($s1)
2:      lw      $t4, 0x1070($s1)
        nop
        andi    $t4, $t4, 1
        bne     $t4, $zero, 3f
        nop
        jalr    $s0
        nop
        b       2b
        nop
3:      lw      $t4, 0x1070($s1)
        addiu   $t5, $zero, -2
        and     $t4, $t4, $t5
        sw      $t4, 0x1070($s1)        # acknowledge the vertical blank only
        b       9f
        sw      $s2, 0x1074($s1)
4:      lui     $s1, 0x8004
5:      lw      $t0, 0x1814($s2)
        lw      $t1, 0x4D98($s1)
        andi    $a0, $t0, 0x2000
        beq     $t1, $zero, 6f
        nop
        bltz    $t0, 7f                 # flag set: wait for bit 31 clear, bit 13 set
        nop
        bne     $a0, $zero, 8f
        nop
7:      jalr    $s0
        nop
        b       5b
        nop
6:      bgez    $t0, 7b                 # flag clear: wait for bit 31 set, bit 13 clear
        nop
        bne     $a0, $zero, 7b
        nop
8:      sltiu   $t2, $t1, 1
        sw      $t2, 0x4D98($s1)
9:      lw      $ra, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 32

# GPU reset and a 640x480 interlaced display, NTSC for a0 = 0 else PAL,
# drawing over the first 640 columns. The display stays off.
FUNC shell_gpu_setup, 0x80031694
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        lui     $a1, 0x1F80
        sw      $zero, 0x1814($a1)
        sltu    $a0, $zero, $a0
        sll     $a0, $a0, 3
        lui     $v0, 0x0800
        ori     $v0, $v0, 0x0027
        or      $v0, $v0, $a0
        sw      $v0, 0x1814($a1)
        lui     $v0, 0x06C6
        ori     $v0, $v0, 0x0260
        sw      $v0, 0x1814($a1)
        lui     $v0, 0x0703
        ori     $v0, $v0, 0xFC10
        sw      $v0, 0x1814($a1)
        lui     $v0, 0x0500
        ori     $v0, $v0, 0x0800
        sw      $v0, 0x1814($a1)
        jal     shell_gpu_wait
        nop
        lui     $v0, 0xE300
        sw      $v0, 0x1810($a0)
        jal     shell_gpu_wait
        nop
        lui     $v0, 0xE407
        ori     $v0, $v0, 0x7E7F
        sw      $v0, 0x1810($a0)
        jal     shell_gpu_wait
        nop
        lui     $v0, 0xE500
        sw      $v0, 0x1810($a0)
        lw      $ra, 20($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# Turn test of (a0, a1), (a2, a3), (sp+16, sp+20) on the coordinates >> 17:
# L = (y1 - y0)(x2 - x1), R = (x1 - x0)(y2 - y1); 0 when equal, else the
# sign of the wrapped L - R. Changes a0..a3, v0, v1, hi and lo only.
FUNC shell_turn, 0x80031724
        lw      $v0, 16($sp)
        lw      $v1, 20($sp)
        sra     $a0, $a0, 17
        sra     $a1, $a1, 17
        sra     $a2, $a2, 17
        sra     $a3, $a3, 17
        sra     $v0, $v0, 17
        sra     $v1, $v1, 17
        subu    $v0, $v0, $a2
        subu    $v1, $v1, $a3
        subu    $a3, $a3, $a1
        subu    $a2, $a2, $a0
        mult    $a3, $v0
        mflo    $a0
        mult    $a2, $v1
        mflo    $a1
        beq     $a0, $a1, 2f
        subu    $v1, $a0, $a1
        bgtz    $v1, 1f
        addiu   $v0, $zero, 1
        addiu   $v0, $zero, -1
1:      jr      $ra
        nop
2:      jr      $ra
        or      $v0, $zero, $zero

# Orders records a0 and a1 by direction from the pivot record named at
# 0x80044DA0, the nearer first when in line: -1 puts a0 first, 1 after, 0
# only for the same record. Never writes t4..t9 or s0..s7.
FUNC shell_compare, 0x80031788
        beq     $a0, $a1, 3f
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        lw      $t0, 0($a1)             # B
        lw      $t1, 4($a1)
        lui     $v0, 0x8004
        lw      $t2, 0x4DA0($v0)        # P
        sw      $t0, 16($sp)
        sw      $t1, 20($sp)
        or      $t3, $a0, $zero         # A
        lw      $a2, 0($a0)
        lw      $a3, 4($a0)
        lw      $a0, 0($t2)
        lw      $a1, 4($t2)
        jal     shell_turn
        nop
        bne     $v0, $zero, 2f
        nop
        lw      $v0, 0($t2)             # in line: squared distances to P
        lw      $v1, 4($t2)
        lw      $a0, 0($t3)
        lw      $a1, 4($t3)
        sra     $v0, $v0, 17
        sra     $v1, $v1, 17
        sra     $a0, $a0, 17
        sra     $a1, $a1, 17
        sra     $t0, $t0, 17
        sra     $t1, $t1, 17
        subu    $a0, $v0, $a0
        subu    $a1, $v1, $a1
        mult    $a0, $a0
        mflo    $a2
        mult    $a1, $a1
        mflo    $a3
        addu    $a2, $a2, $a3           # dA
        subu    $t0, $v0, $t0
        subu    $t1, $v1, $t1
        mult    $t0, $t0
        mflo    $a0
        mult    $t1, $t1
        mflo    $a1
        addu    $a0, $a0, $a1           # dB
        slt     $a0, $a0, $a2
        bne     $a0, $zero, 2f
        addiu   $v0, $zero, 1
        addiu   $v0, $zero, -1
2:      lw      $ra, 28($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32
3:      addiu   $sp, $sp, 32
        jr      $ra
        or      $v0, $zero, $zero

# Quicksort of a1 8-byte records at a0 by the comparator; recurses into the
# smaller part and loops on the larger. i, j, p live in t4, t5, t6.
FUNC shell_sort, 0x8003186C
        addiu   $sp, $sp, -48
        sw      $s5, 40($sp)
        sw      $s4, 36($sp)
        sw      $s2, 28($sp)
        sw      $s1, 24($sp)
        sw      $ra, 44($sp)
        sw      $s3, 32($sp)
        sw      $s0, 20($sp)
        or      $s2, $a0, $zero
        or      $s1, $a1, $zero
        addiu   $s4, $zero, 1
        addiu   $s5, $zero, -1
1:      sltiu   $at, $s1, 2
        bne     $at, $zero, 9f
        lw      $ra, 44($sp)
2:      addiu   $at, $s1, -1            # partition: p = (n - 1) / 2, i and j
        srl     $t6, $at, 1             # one step outside, moved before each test
        addiu   $t4, $zero, -1
        or      $t5, $s1, $zero
3:      addiu   $t4, $t4, 1             # left scan
        sll     $at, $t6, 3
        addu    $s0, $s2, $at
        sll     $at, $t4, 3
        or      $a0, $s0, $zero
        jal     shell_compare
        addu    $a1, $s2, $at
        beq     $v0, $s4, 3b
        or      $a0, $s0, $zero
4:      addiu   $t5, $t5, -1            # right scan
        sll     $at, $t5, 3
        jal     shell_compare
        addu    $a1, $s2, $at
        beq     $v0, $s5, 4b
        or      $a0, $s0, $zero
        sltu    $at, $t4, $t5
        beq     $at, $zero, 6f
        sll     $t7, $t4, 3
        addu    $t7, $s2, $t7           # swap records i and j
        sll     $t8, $t5, 3
        addu    $t8, $s2, $t8
        lw      $t9, 0($t8)
        lw      $v0, 0($t7)
        sw      $t9, 0($t7)
        lw      $v1, 4($t7)
        lw      $t9, 4($t8)
        addu    $at, $t4, $t5
        sw      $t9, 4($t7)
        sw      $v0, 0($t8)
        sw      $v1, 4($t8)
        beq     $t6, $t4, 5f            # the pivot moves with its record
        subu    $v0, $at, $t6
        bne     $t6, $t5, 3b
        nop
5:      b       3b
        or      $t6, $v0, $zero
6:      addiu   $s0, $t5, 1             # left count; the right part follows it
        subu    $t8, $s1, $s0
        sltu    $at, $s0, $t8
        beq     $at, $zero, 7f
        sll     $t9, $s0, 3
        or      $a0, $s2, $zero         # left smaller: recurse, loop on the right
        jal     shell_sort
        or      $a1, $s0, $zero
        sll     $at, $s0, 3
        addu    $s2, $s2, $at
        b       2b
        subu    $s1, $s1, $s0
7:      addu    $a0, $s2, $t9           # else recurse right, loop on the left
        jal     shell_sort
        or      $a1, $t8, $zero
        b       1b
        or      $s1, $s0, $zero
9:      lw      $s0, 20($sp)
        lw      $s1, 24($sp)
        lw      $s2, 28($sp)
        lw      $s3, 32($sp)
        lw      $s4, 36($sp)
        lw      $s5, 40($sp)
        jr      $ra
        addiu   $sp, $sp, 48

# Convex hull of a1 records at a0 (Graham scan around the lowest point);
# the hull goes to a0 + 64 when at least 3 records survive. v0 = count.
FUNC shell_hull, 0x800319AC
        addiu   $sp, $sp, -40
        sw      $s1, 32($sp)
        sw      $s0, 28($sp)
        sw      $ra, 36($sp)
        lw      $t9, 4($a0)             # y0
        or      $s1, $a1, $zero
        lui     $at, 0x8004
        sw      $a0, 0x4DA0($at)
        or      $s0, $a0, $zero
        or      $t0, $t9, $zero         # best y, best x, m, i, record i
        lw      $t4, 0($a0)
        or      $t1, $zero, $zero
        addiu   $t2, $zero, 1
        b       1f                      # blocks that read the records end in a branch
        addiu   $t3, $a0, 8
1:      slt     $at, $t2, $s1
        beq     $at, $zero, 3f
        nop
        lw      $t5, 4($t3)
        lw      $t6, 0($t3)
        slt     $at, $t5, $t0
        bne     $at, $zero, 2f
        nop
        bne     $t5, $t0, 25f
        slt     $at, $t6, $t4
        beq     $at, $zero, 25f
        nop
2:      or      $t1, $t2, $zero
        or      $t0, $t5, $zero
        or      $t4, $t6, $zero
25:     addiu   $t2, $t2, 1
        b       1b
        addiu   $t3, $t3, 8
3:      sll     $t1, $t1, 3             # swap record 0 and record m
        addu    $t1, $s0, $t1
        lw      $t5, 0($t1)
        lw      $t6, 0($s0)
        sw      $t5, 0($s0)
        lw      $t7, 4($t1)
        nop
        sw      $t7, 4($s0)
        sw      $t6, 0($t1)
        sw      $t9, 4($t1)
        slti    $at, $s1, 2
        bne     $at, $zero, 4f
        addiu   $a0, $s0, 8
        jal     shell_sort
        addiu   $a1, $s1, -1
4:      addiu   $t7, $zero, 1           # k kept, c candidate
        addiu   $t8, $zero, 1
5:      slt     $at, $t8, $s1
        beq     $at, $zero, 7f
        nop
51:     addiu   $t9, $t8, 1
        beq     $t9, $s1, 6f
        sll     $t0, $t8, 3
        addu    $t0, $s0, $t0
        sll     $t1, $t9, 3
        addu    $t1, $s0, $t1
        lw      $t2, 0($t1)
        lw      $t3, 4($t1)
        lw      $a0, 0($s0)
        lw      $a1, 4($s0)
        lw      $a2, 0($t0)
        lw      $a3, 4($t0)
        sw      $t2, 16($sp)
        jal     shell_turn
        sw      $t3, 20($sp)
        bne     $v0, $zero, 6f
        nop
        b       51b                     # in line with a later point: drop
        or      $t8, $t9, $zero
6:      sll     $t0, $t8, 3             # keep record c as record k
        addu    $t0, $s0, $t0
        lw      $t2, 0($t0)
        lw      $t3, 4($t0)
        sll     $t1, $t7, 3
        addu    $t1, $s0, $t1
        sw      $t2, 0($t1)
        sw      $t3, 4($t1)
        addiu   $t7, $t7, 1
        b       5b
        or      $t8, $t9, $zero
7:      slti    $at, $t7, 3
        bne     $at, $zero, 9f
        or      $v0, $t7, $zero
        lw      $t0, 0($s0)             # records 0..2 open the hull
        lw      $t1, 4($s0)
        sw      $t0, 64($s0)
        sw      $t1, 68($s0)
        lw      $t0, 8($s0)
        lw      $t1, 12($s0)
        sw      $t0, 72($s0)
        sw      $t1, 76($s0)
        lw      $t0, 16($s0)
        lw      $t1, 20($s0)
        sw      $t0, 80($s0)
        sw      $t1, 84($s0)
        addiu   $t4, $zero, 2           # top
        b       8f
        addiu   $t5, $zero, 3           # next record
8:      beq     $t5, $t7, 85f
        sll     $t0, $t5, 3
        addu    $t0, $s0, $t0
        lw      $t2, 0($t0)
        lw      $t3, 4($t0)
        sll     $t1, $t4, 3
        addu    $t1, $s0, $t1
        lw      $a2, 64($t1)
        lw      $a3, 68($t1)
        lw      $a0, 56($t1)
        lw      $a1, 60($t1)
        sw      $t2, 16($sp)
        jal     shell_turn
        sw      $t3, 20($sp)
        addiu   $at, $zero, -1
        bne     $v0, $at, 81f
        nop
        sw      $t2, 72($t1)            # a left turn: push the record
        lw      $t3, 4($t0)
        addiu   $t4, $t4, 1
        sw      $t3, 76($t1)
        b       8b
        addiu   $t5, $t5, 1
81:     b       8b                      # else pop and test it again
        addiu   $t4, $t4, -1
85:     addiu   $v0, $t4, 1
9:      lw      $ra, 36($sp)
        lw      $s0, 28($sp)
        lw      $s1, 32($sp)
        jr      $ra
        addiu   $sp, $sp, 40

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

# Transition preset a0 (3 white, 4 black, 1 found, 2 no disc, else the
# boot look): every record starts again from its variable's current value.
FUNC shell_preset, 0x80031C10
        lui     $t0, 0x8004
        ori     $t0, $t0, 0x3C74        # record 0
        lui     $t1, 0x8004
        lw      $t1, 0x4DD4($t1)        # S
        or      $t6, $t0, $zero
        addiu   $t7, $t0, 6*24
1:      lw      $t2, 8($t6)             # records 0..5: start = the variable, progress 0
        nop
        lw      $t3, 0($t2)
        sw      $zero, 12($t6)
        sw      $t3, 0($t6)
        addiu   $t6, $t6, 24
        bne     $t6, $t7, 1b
        nop
        sw      $t1, 24*0+16($t0)
        sw      $t1, 24*1+16($t0)
        sw      $t1, 24*3+16($t0)
        sw      $t1, 24*4+16($t0)
        sw      $t1, 24*5+16($t0)
        sra     $t4, $t1, 2
        addiu   $t5, $zero, 3
        beq     $a0, $t5, 3f
        addiu   $t5, $zero, 4
        beq     $a0, $t5, 4f
        addiu   $t5, $zero, 1
        beq     $a0, $t5, 1f
        addiu   $t5, $zero, 2
        beq     $a0, $t5, 2f
        nop
        ori     $t2, $zero, 0x4000      # boot look: colours A and B as R + G*256, B
        ori     $t3, $zero, 0x5B
        ori     $t5, $zero, 0xDC9C
        ori     $t6, $zero, 0xDA
        b       5f
        nop
1:      ori     $t2, $zero, 0x5B24      # found
        ori     $t3, $zero, 0x00
        ori     $t5, $zero, 0xE098
        ori     $t6, $zero, 0x9B
5:      ori     $v0, $zero, 0x3000
        ori     $v1, $zero, 0x2AAA
        b       6f
        ori     $t7, $zero, 0x2000
2:      ori     $t2, $zero, 0x123C      # no disc
        ori     $t3, $zero, 0x00
        ori     $t5, $zero, 0x9CDC
        ori     $t6, $zero, 0x9C
        or      $v0, $zero, $zero
        ori     $v1, $zero, 0x0AAA
        or      $t7, $zero, $zero
6:      sh      $t2, 24*0+4($t0)
        sb      $t3, 24*0+6($t0)
        sh      $t5, 24*1+4($t0)
        sb      $t6, 24*1+6($t0)
        sw      $v0, 24*3+4($t0)
        sw      $v1, 24*4+4($t0)
        jr      $ra
        sw      $t7, 24*5+4($t0)
3:      sw      $t4, 24*6+16($t0)       # fade to white over a second
        sw      $zero, 24*3+16($t0)
        sw      $zero, 24*4+16($t0)
        sw      $zero, 24*5+16($t0)
        ori     $t2, $zero, 0xFFFF
        b       7f
        ori     $t3, $zero, 0xFF
4:      or      $t2, $zero, $zero       # fade to black over a second
        or      $t3, $zero, $zero
7:      sh      $t2, 24*0+4($t0)
        sb      $t3, 24*0+6($t0)
        sh      $t2, 24*1+4($t0)
        sb      $t3, 24*1+6($t0)
        sh      $t2, 24*2+4($t0)
        sb      $t3, 24*2+6($t0)
        sw      $t4, 24*0+16($t0)
        sw      $t4, 24*1+16($t0)
        jr      $ra
        sw      $t4, 24*2+16($t0)

# Frame-wait idle: the CD-ROM driver's poll, then the music tick poll,
# which returns straight to the wait loop.
FUNC shell_idle, 0x80031DAC
        addiu   $sp, $sp, -0x18
        sw      $ra, 0x14($sp)
        jal     shell_cd_poll
        or      $a0, $zero, $zero
        lw      $ra, 0x14($sp)
        j       shell_music_tick_poll
        addiu   $sp, $sp, 0x18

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

        .org    0x80031E54 - BLOCK_BASE
