# One world quad the title subdivides, for the smooth-motion capture: its
# four corners are transformed and bound at the world renderer's sites, the
# subdivision call announces the parent packet, and one child packet (a
# quarter: a corner, two edge midpoints and the centre, by its texture
# coordinates) is linked at the sub-packet site and drawn instead.
        .include "../enhance/guest/sm_sites.inc"
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        move    $s6, $ra
        lui     $s0, 0x8010
        sm_gte  100                     # screen offsets 100, 100

        lui     $a0, 0x8010
        ori     $a0, $a0, 0x800
        move    $a3, $zero
        jal     world_entry
        nop

        mtc2    $zero, $0               # corners (0,0), (80,0), (0,80)
        mtc2    $zero, $1
        li      $t0, 80
        mtc2    $t0, $2
        mtc2    $zero, $3
        lui     $t0, 80
        mtc2    $t0, $4
        mtc2    $zero, $5
        nop
        .word   0x4A280030              # RTPT
        nop
        nop
        addiu   $t2, $s0, 0x100
        swc2    $12, 0($t2)
        swc2    $13, 12($t2)
        swc2    $14, 24($t2)
        li      $t3, 1
        jal     world_rtpt
        nop
        lui     $t0, 80                 # the fourth corner (80,80), twice more as filler
        ori     $t0, $t0, 80
        mtc2    $t0, $0
        mtc2    $zero, $1
        mtc2    $t0, $2
        mtc2    $zero, $3
        mtc2    $t0, $4
        mtc2    $zero, $5
        nop
        .word   0x4A280030
        nop
        nop
        addiu   $t2, $s0, 0x124
        swc2    $12, 0($t2)
        swc2    $13, 12($t2)
        swc2    $14, 24($t2)
        li      $t3, 1
        jal     world_rtpt
        nop

        addiu   $t0, $s0, 0x100         # the face: corners 0, 1, 2, 3
        addiu   $t1, $s0, 0x10C
        addiu   $t2, $s0, 0x118
        addiu   $t9, $s0, 0x124
        move    $t3, $zero
        jal     world_face
        nop

        addiu   $s3, $s0, 0x400         # the parent: textured gouraud quad, positions at 8, 20, 32, 44
        li      $t0, 0x0CFFFFFF
        sw      $t0, 0($s3)
        li      $t0, 0x3C808080
        sw      $t0, 4($s3)
        lw      $t0, 0x100($s0)
        nop
        sw      $t0, 8($s3)
        sw      $zero, 12($s3)          # uv (0,0)
        lw      $t0, 0x10C($s0)
        nop
        sw      $t0, 20($s3)
        li      $t0, 0x01080020         # uv (32,0), 15-bit page at x 512
        sw      $t0, 24($s3)
        lw      $t0, 0x118($s0)
        nop
        sw      $t0, 32($s3)
        li      $t0, 0x2000             # uv (0,32)
        sw      $t0, 36($s3)
        lw      $t0, 0x124($s0)
        nop
        sw      $t0, 44($s3)
        li      $t0, 0x2020             # uv (32,32)
        sw      $t0, 48($s3)
        addiu   $t0, $s0, 0x500
        jal     world_quad
        nop

        move    $a0, $s3                # subdivide it
        la      $s7, 1f
        j       sub_call
        nop
1:
        addiu   $s4, $s0, 0x600         # the child: the quarter at corner 0
        li      $t0, 0x0CFFFFFF
        sw      $t0, 0($s4)
        li      $t0, 0x3C808080
        sw      $t0, 4($s4)
        lw      $t0, 0x100($s0)         # corner 0 where the parent has it
        nop
        sw      $t0, 8($s4)
        sw      $zero, 12($s4)
        addiu   $t1, $t0, 20            # 20 pixels right: the midpoint of edge 0-1
        sw      $t1, 20($s4)
        li      $t1, 0x01080010         # uv (16,0)
        sw      $t1, 24($s4)
        lui     $t1, 20
        addu    $t1, $t0, $t1           # 20 pixels down: the midpoint of edge 0-2
        sw      $t1, 32($s4)
        li      $t1, 0x1000             # uv (0,16)
        sw      $t1, 36($s4)
        lui     $t1, 20
        ori     $t1, $t1, 20
        addu    $t1, $t0, $t1           # the centre
        sw      $t1, 44($s4)
        li      $t1, 0x1010             # uv (16,16)
        sw      $t1, 48($s4)
        move    $a0, $s3
        move    $s3, $s4
        addiu   $a1, $s0, 0x500
        jal     sub_link
        nop

        li      $t0, 0x00100600         # the table holds the child only
        sw      $t0, 0x200($s0)
        addiu   $a0, $s0, 0x200
        jal     ot_dma
        nop
        jal     frame_end
        nop
        move    $ra, $s6
        li      $v0, 0x600D
        jr      $zero
        nop

        sm_frame_end

        sm_world_entry

        sm_world_rtpt

        sm_world_face

        .org    0x800D4E34 - 0x80010000
world_quad:
        sw      $s3, 0($t0)
        jr      $ra
        nop

        .org    0x800D5AFC - 0x80010000
sub_call:
        jal     subdivide
        nop
        jr      $s7
        nop

        .org    0x800D6000 - 0x80010000
subdivide:
        jr      $ra
        nop

        .org    0x800D663C - 0x80010000
sub_link:
        sw      $s3, 0($a1)
        jr      $ra
        nop

        sm_ot_dma 0
