# A game drawing below the display rate for the smooth-motion module: one
# world triangle, transformed by the coprocessor at the world renderer's
# transform site, linked at the world renderer's link site, walked at the
# ordering-table site and sealed at the end-of-frame site, moving 8 pixels
# right per frame. Double-buffered: each frame draws into the buffer not on
# screen and is shown once drawn. The test's vertical-blank callback counts
# blanks at 0x80100004 and sets the blanks per frame at 0x80100008 on the
# first one; 0x80100000 holds the buffer on screen (0 or 1).
        .include "../enhance/guest/sm_sites.inc"
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x8010
        sm_gte  100                     # screen offsets 100, 100

        sw      $zero, 0($s0)
1:      lw      $s5, 4($s0)             # wait for the first blank: it sets the cadence
        nop
        beqz    $s5, 1b
        nop
        lw      $s6, 8($s0)             # blanks per frame
        nop
        move    $s1, $zero              # frame number
        li      $s2, 12                 # frames to draw

frame:
        andi    $s4, $s1, 1             # this frame's buffer
        sll     $t0, $s1, 4             # 16 units right per frame
        ctc2    $t0, $5

        lui     $a0, 0x8010             # the room
        ori     $a0, $a0, 0x800
        move    $a3, $zero
        jal     world_entry
        nop

        mtc2    $zero, $0               # vertices (0,0,0), (80,0,0), (0,80,0)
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
        addiu   $t2, $s0, 0x100         # the transformed vertices, 12 bytes apart
        swc2    $12, 0($t2)
        swc2    $13, 12($t2)
        swc2    $14, 24($t2)
        li      $t3, 1
        jal     world_rtpt
        nop

        move    $t0, $t2                # the face's vertex slots
        addiu   $t1, $t2, 12
        addiu   $t9, $t2, 36
        addiu   $t2, $t2, 24
        move    $t3, $zero
        jal     world_face
        nop

        addiu   $s3, $s0, 0x400         # the packet: textured, raw, gouraud, positions at 8, 20, 32
        li      $t0, 0x09FFFFFF
        sw      $t0, 0($s3)
        li      $t0, 0x35808080
        sw      $t0, 4($s3)
        lw      $t0, 0x100($s0)
        nop
        sw      $t0, 8($s3)
        sw      $zero, 12($s3)          # u 0, v 0, palette 0
        li      $t0, 0x808080
        sw      $t0, 16($s3)
        lw      $t0, 0x10C($s0)
        nop
        sw      $t0, 20($s3)
        li      $t0, 0x0108001F         # 15-bit page at x 512; u 31
        sw      $t0, 24($s3)
        li      $t0, 0x808080
        sw      $t0, 28($s3)
        lw      $t0, 0x118($s0)
        nop
        sw      $t0, 32($s3)
        li      $t0, 0x1F00             # v 31
        sw      $t0, 36($s3)
        addiu   $t0, $s0, 0x500         # where the link site stores
        jal     world_tri
        nop

        addiu   $t5, $s0, 0x300         # drawing area and offset of this buffer
        li      $t0, 0x03100400
        sw      $t0, 0($t5)
        move    $t1, $zero              # buffer top: 0 or 240
        beqz    $s4, 3f
        nop
        li      $t1, 240
3:
        sll     $t0, $t1, 10
        lui     $t6, 0xE300
        or      $t0, $t0, $t6
        sw      $t0, 4($t5)
        addiu   $t0, $t1, 239
        sll     $t0, $t0, 10
        ori     $t0, $t0, 319
        lui     $t6, 0xE400
        or      $t0, $t0, $t6
        sw      $t0, 8($t5)
        sll     $t0, $t1, 11
        lui     $t6, 0xE500
        or      $t0, $t0, $t6
        sw      $t0, 12($t5)
        li      $t0, 0x00100300         # the table's one entry: the area, then the packet
        sw      $t0, 0x200($s0)
        addiu   $a0, $s0, 0x200
        jal     ot_dma
        nop
        jal     frame_end
        nop

        addiu   $s7, $s6, -1            # the frame on screen is repeated meanwhile
2:      jal     wait_blank
        nop
        addiu   $s7, $s7, -1
        bnez    $s7, 2b
        nop
        sw      $s4, 0($s0)             # show this frame
        jal     wait_blank
        nop

        addiu   $s1, $s1, 1
        bne     $s1, $s2, frame
        nop
        li      $v0, 0x600D
        jr      $zero
        nop

wait_blank:
1:      lw      $t0, 4($s0)
        nop
        beq     $t0, $s5, 1b
        nop
        jr      $ra
        move    $s5, $t0

        sm_frame_end

        sm_world_entry

        sm_world_rtpt

        sm_world_face

        sm_world_tri

        sm_ot_dma 0
