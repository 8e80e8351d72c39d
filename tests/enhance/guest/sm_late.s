# A world the title stops drawing part of, for the smooth-motion module: a
# far grey backdrop triangle drawn every frame, a near red triangle drawn on
# even frames only and a small green one over the red one's middle drawn on
# odd frames only, all at the same nearness except the backdrop, which is
# twice as far. Every frame transforms the vertices of all three at the world
# renderer's transform site (so the red one's vertices still have a place in
# a frame that does not draw it), but only the drawn ones reach the face and
# link sites. Sent by DMA from the ordering-table site and sealed at the
# end-of-frame site; the world moves 16 units right per frame (16 frames,
# then back). Double-buffered at 30 frames per second. Runs until the host
# stops it.
        .include "../enhance/guest/sm_sites.inc"
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x8010
        lui     $s7, 0x1F80
        sm_gte  60                      # screen offsets 60, 60

        sm_gpu
        move    $s1, $zero              # frame number

frame:
        andi    $t0, $s1, 15            # 16 units right per frame
        sll     $t0, $t0, 4
        ctc2    $t0, $5
        lui     $a0, 0x8010             # the room
        ori     $a0, $a0, 0x800
        move    $a3, $zero
        jal     world_entry
        nop

        # The backdrop: (-400,-400), (1200,-400), (-400,1200), 1000 units behind the plane.
        la      $a0, backdrop_verts
        addiu   $a1, $s0, 0x100         # its transformed vertices
        jal     transform
        nop
        addiu   $a0, $s0, 0x100
        addiu   $a1, $s0, 0x400         # its packet
        li      $a2, 0x34404040         # grey
        jal     build_tri
        nop

        # The red triangle: (0,0), (160,0), (0,160).
        la      $a0, red_verts
        addiu   $a1, $s0, 0x130
        jal     transform
        nop
        # The green one over its middle: (20,20), (100,20), (20,100).
        la      $a0, green_verts
        addiu   $a1, $s0, 0x160
        jal     transform
        nop

        andi    $t0, $s1, 1
        bnez    $t0, 1f
        nop
        addiu   $a0, $s0, 0x130         # even frames: the red triangle
        addiu   $a1, $s0, 0x440
        li      $a2, 0x340000FF
        jal     build_tri
        nop
        b       2f
        addiu   $t8, $s0, 0x440
1:      addiu   $a0, $s0, 0x160         # odd frames: the green one
        addiu   $a1, $s0, 0x480
        li      $a2, 0x3400FF00
        jal     build_tri
        nop
        addiu   $t8, $s0, 0x480
2:      li      $t1, 0x00FFFFFF         # the backdrop links to the frame's near triangle, which ends the list
        and     $t0, $t8, $t1
        lui     $t1, 0x0900
        or      $t0, $t0, $t1
        sw      $t0, 0x400($s0)
        li      $t0, 0x09FFFFFF
        sw      $t0, 0($t8)

        andi    $s4, $s1, 1             # this frame's buffer
        move    $s6, $zero              # buffer top: 0 or 240
        beqz    $s4, 3f
        nop
        li      $s6, 240
3:      li      $a0, 0x02000000         # clear the buffer
        sll     $a1, $s6, 16
        li      $a2, 0x00F00140
        jal     fill
        nop
        addiu   $t5, $s0, 0x300         # drawing area and offset of this buffer
        li      $t0, 0x03100400
        sw      $t0, 0($t5)
        sll     $t0, $s6, 10
        lui     $t6, 0xE300
        or      $t0, $t0, $t6
        sw      $t0, 4($t5)
        addiu   $t0, $s6, 239
        sll     $t0, $t0, 10
        ori     $t0, $t0, 319
        lui     $t6, 0xE400
        or      $t0, $t0, $t6
        sw      $t0, 8($t5)
        sll     $t0, $s6, 11
        lui     $t6, 0xE500
        or      $t0, $t0, $t6
        sw      $t0, 12($t5)
        li      $t0, 0x00100300         # the table's one entry: the area, then the packets
        sw      $t0, 0x200($s0)
        addiu   $a0, $s0, 0x200
        jal     ot_dma
        nop
        jal     frame_end
        nop

        jal     wait_blank              # the frame on screen is repeated meanwhile
        nop
        sll     $t0, $s6, 10            # show this frame
        lui     $t6, 0x0500
        or      $t0, $t0, $t6
        sw      $t0, 0x1814($s7)
        jal     wait_blank
        nop
        b       frame
        addiu   $s1, $s1, 1

# Transforms the triangle at a0 (VXY0, VZ0, VXY1, VZ1, VXY2, VZ2) at the
# world transform site; its screen positions go to a1, a1+12 and a1+24.
transform:
        move    $t7, $ra
        lw      $t0, 0($a0)
        lw      $t1, 4($a0)
        mtc2    $t0, $0
        mtc2    $t1, $1
        lw      $t0, 8($a0)
        lw      $t1, 12($a0)
        mtc2    $t0, $2
        mtc2    $t1, $3
        lw      $t0, 16($a0)
        lw      $t1, 20($a0)
        mtc2    $t0, $4
        mtc2    $t1, $5
        nop
        .word   0x4A280030              # RTPT
        nop
        nop
        move    $t2, $a1
        swc2    $12, 0($t2)
        swc2    $13, 12($t2)
        swc2    $14, 24($t2)
        li      $t3, 1
        jal     world_rtpt
        nop
        jr      $t7
        nop

# The face of the vertices at a0 (12 bytes apart) and its packet at a1:
# textured (white), modulated by the colour command a2, positions at 8, 20,
# 32; linked at the link site.
build_tri:
        move    $t7, $ra
        move    $t0, $a0
        addiu   $t1, $a0, 12
        addiu   $t2, $a0, 24
        addiu   $t9, $a0, 36
        move    $t3, $zero
        jal     world_face
        nop
        move    $s3, $a1
        sw      $a2, 4($s3)
        lw      $t0, 0($a0)
        nop
        sw      $t0, 8($s3)
        sw      $zero, 12($s3)          # u 0, v 0, palette 0
        andi    $t1, $a2, 0xFFFF
        lui     $t0, 0x00FF
        and     $t0, $a2, $t0
        or      $t1, $t1, $t0
        sw      $t1, 16($s3)
        lw      $t0, 12($a0)
        nop
        sw      $t0, 20($s3)
        li      $t0, 0x0108001F         # 15-bit page at x 512; u 31
        sw      $t0, 24($s3)
        sw      $t1, 28($s3)
        lw      $t0, 24($a0)
        nop
        sw      $t0, 32($s3)
        li      $t0, 0x1F00             # v 31
        sw      $t0, 36($s3)
        addiu   $t0, $s0, 0x500         # where the link site stores
        jal     world_tri
        nop
        jr      $t7
        nop

        sm_blank_and_fill

backdrop_verts:
        .word   0xFE70FE70, 1000, 0xFE7004B0, 1000, 0x04B0FE70, 1000
red_verts:
        .word   0x00000000, 0, 0x000000A0, 0, 0x00A00000, 0
green_verts:
        .word   0x00140014, 0, 0x00140064, 0, 0x00640014, 0

        sm_frame_end

        sm_world_entry

        sm_world_rtpt

        sm_world_face

        sm_world_tri

        sm_ot_dma
