# Subdivided world polygons as the title draws them, every vertical blank: a
# quad whose right edge lies further away (depths 500 and 550) and a
# triangle are transformed by the coprocessor, bound at the world renderer's
# polygon, facing and size-test sites, and subdivided in integer screen
# space. The quad's four quarters are linked at the four sub-packet sites
# (and a fifth part with one corner that is no subdivision point at the
# first), two parts of the triangle at the two sub-triangle sites, with a0 the
# source packet and a1 the ordering-table slot. The screen midpoints are
# plain averages, a few pixels off the perspective-correct points. The
# passes are counted at 0x80100000.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start

# The coprocessor transforms the three source vertices at s2; their screen
# words and depths go into the slots at v1.
        .macro  rtpt3
        lwc2    $0, 0($s2)
        lwc2    $1, 4($s2)
        lwc2    $2, 8($s2)
        lwc2    $3, 12($s2)
        lwc2    $4, 16($s2)
        lwc2    $5, 20($s2)
        nop
        .word   0x4A280030              # RTPT
        nop
        nop
        swc2    $12, 0($v1)
        swc2    $13, 12($v1)
        swc2    $14, 24($v1)
        swc2    $17, 4($v1)
        swc2    $18, 16($v1)
        swc2    $19, 28($v1)
        .endm

# Vertex K of the packet at s3: the colour t1 (the command word holds the
# first), the screen word of slot K and the texture word UV.
        .macro  pvtx k, uv
        .if     \k
        sw      $t1, 12*\k+4($s3)
        .endif
        lw      $t0, 12*\k($v1)
        nop
        sw      $t0, 12*\k+8($s3)
        li      $t0, \uv
        sw      $t0, 12*\k+12($s3)
        .endm

_start:
        lui     $s0, 0x8010
        lui     $s7, 0x1F80
        sw      $zero, 0x1074($s7)      # no interrupts: the blank is polled
        li      $t0, 0x1000             # rotation: identity (4.12), no translation
        ctc2    $t0, $0
        ctc2    $zero, $1
        ctc2    $t0, $2
        ctc2    $zero, $3
        ctc2    $t0, $4
        ctc2    $zero, $5
        ctc2    $zero, $6
        ctc2    $zero, $7
        lui     $t0, 160                # screen offsets 160, 120 (16.16)
        ctc2    $t0, $24
        lui     $t0, 120
        ctc2    $t0, $25
        li      $t0, 300                # projection distance H
        ctc2    $t0, $26
        move    $s6, $zero

pass:
        # The quad: slots at 0x100 (screen word, screen depth), packet at 0x400.
        la      $s2, quad_src
        addiu   $v1, $s0, 0x100
        rtpt3
        lwc2    $0, 24($s2)
        lwc2    $1, 28($s2)
        nop
        .word   0x4A180001              # RTPS: the fourth corner
        nop
        nop
        swc2    $14, 36($v1)
        swc2    $19, 40($v1)
        addiu   $s3, $s0, 0x400         # textured gouraud quad
        li      $t0, 0x0CFFFFFF
        sw      $t0, 0($s3)
        li      $t0, 0x3C808080
        sw      $t0, 4($s3)
        li      $t1, 0x00808080
        pvtx    0, 0                    # uv (0,0)
        pvtx    1, 0x01080040           # uv (64,0), texture page
        pvtx    2, 0x4000               # uv (0,64)
        pvtx    3, 0x4040               # uv (64,64)

        move    $t0, $v1                # the face: slots 0, 1, 2, 3
        addiu   $t1, $v1, 12
        addiu   $t2, $v1, 24
        addiu   $t9, $v1, 36
        li      $t8, -1                 # four vertices
        move    $t3, $zero              # the game keeps it
        jal     polygon_site
        nop
        li      $t7, 1                  # front-facing
        jal     facing_site
        nop
        addiu   $s3, $s0, 0x434         # just past the packet
        move    $t7, $zero              # four vertices
        jal     size_site
        nop
        beqz    $v0, 1f
        nop
        addiu   $a0, $s0, 0x400
        addiu   $a1, $s0, 0x500
        jal     sub_call
        nop
1:
        # The triangle: slots at 0x140, packet at 0x480.
        la      $s2, tri_src
        addiu   $v1, $s0, 0x140
        rtpt3
        addiu   $s3, $s0, 0x480         # textured gouraud triangle
        li      $t0, 0x09FFFFFF
        sw      $t0, 0($s3)
        li      $t0, 0x34808080
        sw      $t0, 4($s3)
        li      $t1, 0x00808080
        pvtx    0, 0                    # uv (0,0)
        pvtx    1, 0x01080040           # uv (64,0), texture page
        pvtx    2, 0x4020               # uv (32,64)

        move    $t0, $v1
        addiu   $t1, $v1, 12
        addiu   $t2, $v1, 24
        move    $t9, $v1
        move    $t8, $zero              # three vertices
        move    $t3, $zero
        jal     polygon_site
        nop
        li      $t7, 1
        jal     facing_site
        nop
        addiu   $s3, $s0, 0x4A8         # just past the packet
        li      $t7, 1                  # three vertices
        jal     size_site
        nop
        beqz    $v0, 1f
        nop
        addiu   $a0, $s0, 0x480
        addiu   $a1, $s0, 0x504
        jal     subdivide_tri
        nop
1:
        addiu   $s6, $s6, 1
        sw      $s6, 0($s0)
        li      $t0, -2                 # acknowledge, then wait for the next blank
        sw      $t0, 0x1070($s7)
1:      lw      $t0, 0x1070($s7)
        nop
        andi    $t0, $t0, 1
        beqz    $t0, 1b
        nop
        b       pass
        nop

# Source vertices x, y, z (and a spare half), as the title's vertex array holds them.
        .align  3
quad_src:
        .half   -200, -100, 500, 0
        .half   200, -100, 550, 0
        .half   -200, 100, 500, 0
        .half   200, 100, 550, 0
tri_src:
        .half   -100, -150, 600, 0
        .half   100, -150, 700, 0
        .half   0, 50, 650, 0

# Points of a subdivision in integer screen space: the averages of two
# screen words (a2, a3) and of two texture-coordinate halves.
mid:
        sll     $t0, $a2, 16
        sra     $t0, $t0, 16
        sll     $t1, $a3, 16
        sra     $t1, $t1, 16
        addu    $t0, $t0, $t1
        sra     $t0, $t0, 1
        andi    $t0, $t0, 0xFFFF
        sra     $t1, $a2, 16
        sra     $t2, $a3, 16
        addu    $t1, $t1, $t2
        sra     $t1, $t1, 1
        sll     $t1, $t1, 16
        jr      $ra
        or      $v0, $t0, $t1

uvmid:
        andi    $t0, $a2, 0xFF
        andi    $t1, $a3, 0xFF
        addu    $t0, $t0, $t1
        srl     $t0, $t0, 1
        srl     $t1, $a2, 8
        andi    $t1, $t1, 0xFF
        srl     $t2, $a3, 8
        andi    $t2, $t2, 0xFF
        addu    $t1, $t1, $t2
        srl     $t1, $t1, 1
        sll     $t1, $t1, 8
        jr      $ra
        or      $v0, $t0, $t1

# Grid point K = the midpoint of points I and J (words at s1, halves at s1 + 0x40).
        .macro  gmid i, j, k
        lw      $a2, 4*\i($s1)
        lw      $a3, 4*\j($s1)
        jal     mid
        nop
        sw      $v0, 4*\k($s1)
        lw      $a2, 0x40+4*\i($s1)
        lw      $a3, 0x40+4*\j($s1)
        jal     uvmid
        nop
        sw      $v0, 0x40+4*\k($s1)
        .endm

# Source vertex V of the packet at a0 into grid point K.
        .macro  gsrc v, k
        lw      $t0, 8+12*\v($a0)
        lhu     $t1, 12+12*\v($a0)
        sw      $t0, 4*\k($s1)
        sw      $t1, 0x40+4*\k($s1)
        .endm

# One sub-packet at s0 + OFF from grid points A, B, C, D; s3 = its address.
        .macro  child off, a, b, c, d
        addiu   $s3, $s0, \off
        li      $t0, 0x0CFFFFFF
        sw      $t0, 0($s3)
        li      $t0, 0x3C808080
        sw      $t0, 4($s3)
        li      $t2, 0x00808080
        sw      $t2, 16($s3)
        sw      $t2, 28($s3)
        sw      $t2, 40($s3)
        lw      $t0, 4*\a($s1)
        lw      $t1, 0x40+4*\a($s1)
        sw      $t0, 8($s3)
        sw      $t1, 12($s3)
        lw      $t0, 4*\b($s1)
        lw      $t1, 0x40+4*\b($s1)
        lui     $t2, 0x0108             # the texture page
        or      $t1, $t1, $t2
        sw      $t0, 20($s3)
        sw      $t1, 24($s3)
        lw      $t0, 4*\c($s1)
        lw      $t1, 0x40+4*\c($s1)
        sw      $t0, 32($s3)
        sw      $t1, 36($s3)
        lw      $t0, 4*\d($s1)
        lw      $t1, 0x40+4*\d($s1)
        sw      $t0, 44($s3)
        sw      $t1, 48($s3)
        .endm

        .org    0x800D4BAC - 0x80010000
polygon_site:
        bltz    $t3, 1f
        nop
1:      jr      $ra
        nop

        .org    0x800D4C4C - 0x80010000
facing_site:
        bltz    $t7, 1f
        nop
1:      jr      $ra
        nop

        .org    0x800D4F64 - 0x80010000
size_site:
        move    $s5, $ra
        jal     size_test               # 0x800D4F68
        nop
        beqz    $v0, 1f                 # 0x800D4F70: no subdivision
        nop
1:      jr      $s5
        nop

        .org    0x800D5000 - 0x80010000
size_test:
        jr      $ra
        li      $v0, 1                  # large enough to subdivide

        .org    0x800D5AF8 - 0x80010000
sub_call:
        move    $s5, $ra
        jal     subdivide               # 0x800D5AFC
        nop
        jr      $s5
        nop

# The quad's grid at s0 + 0x800, in the order of its weight rows: corners
# 0, 2, 6 and 8, edge midpoints 1, 3, 5 and 7, the centre 4.
        .org    0x800D6000 - 0x80010000
subdivide:
        move    $s4, $ra
        addiu   $s1, $s0, 0x800
        gsrc    0, 0
        gsrc    1, 2
        gsrc    2, 6
        gsrc    3, 8
        gmid    0, 2, 1
        gmid    0, 6, 3
        gmid    2, 8, 5
        gmid    6, 8, 7
        gmid    1, 7, 4
        child   0x600, 0, 1, 3, 4
        jal     sub_link_0
        nop
        child   0x640, 1, 2, 4, 5
        jal     sub_link_1
        nop
        child   0x680, 3, 4, 6, 7
        jal     sub_link_2
        nop
        child   0x6C0, 4, 5, 7, 8
        jal     sub_link_3
        nop
        lw      $t0, 16($s1)            # one more part whose last corner has the
        li      $t1, 0x320A             # centre's position but uv (10,50): no point
        sw      $t0, 36($s1)            # of the subdivision
        sw      $t1, 0x64($s1)
        child   0x780, 4, 5, 7, 9
        jal     sub_link_0
        nop
        jr      $s4
        nop

        .org    0x800D663C - 0x80010000
sub_link_0:
        sw      $s3, 0($a1)
        jr      $ra
        nop

        .org    0x800D66E4 - 0x80010000
sub_link_1:
        sw      $s3, 0($a1)
        jr      $ra
        nop

        .org    0x800D678C - 0x80010000
sub_link_2:
        sw      $s3, 0($a1)
        jr      $ra
        nop

        .org    0x800D683C - 0x80010000
sub_link_3:
        sw      $s3, 0($a1)
        jr      $ra
        nop

# The triangle's grid at s0 + 0x900, in the order of its weight rows:
# vertices 0, 1, 2, edge midpoints 3 (0-1), 4 (1-2), 5 (0-2), and 7 between
# vertex 0 and midpoint 4. Its two parts are four-cornered.
        .org    0x800D7000 - 0x80010000
subdivide_tri:
        move    $s4, $ra
        addiu   $s1, $s0, 0x900
        gsrc    0, 0
        gsrc    1, 1
        gsrc    2, 2
        gmid    0, 1, 3
        gmid    1, 2, 4
        gmid    0, 2, 5
        gmid    0, 4, 7
        child   0x700, 0, 3, 5, 7
        jal     sub_tri_link_0
        nop
        child   0x740, 3, 1, 7, 4
        jal     sub_tri_link_1
        nop
        jr      $s4
        nop

        .org    0x800D74AC - 0x80010000
sub_tri_link_0:
        sw      $s3, 0($a1)
        jr      $ra
        nop

        .org    0x800D7554 - 0x80010000
sub_tri_link_1:
        sw      $s3, 0($a1)
        jr      $ra
        nop
