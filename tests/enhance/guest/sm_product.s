# A game drawing at 30 frames per second on the console's own GPU for the
# smooth-motion module: one world triangle, transformed at the world
# renderer's transform site and linked at its link site; one character
# triangle through the actor renderer's entry, transform, face and packet
# sites; an object of three triangles turning 45 degrees a frame through the
# object renderer's entry, transform and triangle sites; and a world quad the
# title subdivides, of which only one child is drawn (its sub-packet link
# site). All sent by DMA from the ordering-table site and sealed at the
# end-of-frame site; the triangle and quad move 8 pixels right per frame (16
# frames, then back). Double-buffered: each frame is drawn into the buffer not
# on screen, shown one vertical blank later and held for two. Runs until the
# host stops it.
        .include "../enhance/guest/sm_sites.inc"
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x8010
        lui     $s7, 0x1F80
        sm_gte  100                     # screen offsets 100, 100

        sm_gpu
        move    $s1, $zero              # frame number

frame:
        andi    $s4, $s1, 1             # this frame's buffer
        andi    $t0, $s1, 15            # 16 units right per frame
        sll     $t0, $t0, 4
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

        lui     $a3, 0x8010             # a character: its instance and model
        ori     $a3, $a3, 0xA00
        jal     actor_entry
        nop
        lui     $fp, 0x8010
        ori     $fp, $fp, 0xB00
        lui     $t0, 100                # vertices (0,100,0), (60,100,0), (0,160,0)
        mtc2    $t0, $0
        mtc2    $zero, $1
        ori     $t0, $t0, 60
        mtc2    $t0, $2
        mtc2    $zero, $3
        lui     $t0, 160
        mtc2    $t0, $4
        mtc2    $zero, $5
        nop
        .word   0x4A280030              # RTPT
        nop
        nop
        addiu   $t9, $s0, 0x600         # the transformed vertices, 12 bytes apart
        swc2    $12, 0($t9)
        swc2    $13, 12($t9)
        swc2    $14, 24($t9)
        jal     actor_rtpt
        nop
        move    $t3, $t9
        addiu   $t4, $t9, 12
        addiu   $t5, $t9, 24
        jal     actor_tri
        nop
        addiu   $s4, $s0, 0x700         # the flat packet: positions at 8, 12, 16
        li      $t0, 0x04FFFFFF
        sw      $t0, 0($s4)
        li      $t0, 0x20C0C0C0
        sw      $t0, 4($s4)
        lw      $t0, 0x600($s0)
        nop
        sw      $t0, 8($s4)
        lw      $t0, 0x618($s0)
        nop
        sw      $t0, 16($s4)
        lw      $t6, 0x60C($s0)
        jal     actor_flat
        nop
        li      $t0, 0x09100700         # the world packet links to the character's
        sw      $t0, 0($s3)
        li      $t0, 0x04100800         # and the character's to the object's
        sw      $t0, 0x700($s0)

        move    $s5, $s1                # an object turning 45 degrees a frame
        lui     $a0, 0x8010             # its model and instance
        ori     $a0, $a0, 0xC00
        lui     $s1, 0x8010
        ori     $s1, $s1, 0xD00
        jal     object_entry
        nop
        andi    $t0, $s5, 7
        sll     $t0, $t0, 3
        la      $t1, turns
        addu    $t1, $t1, $t0
        lw      $t2, 0($t1)             # cos, sin (4.12)
        lw      $t3, 4($t1)
        nop
        subu    $t0, $zero, $t3         # rotation about z: [c -s 0; s c 0; 0 0 1]
        sll     $t0, $t0, 16
        andi    $t4, $t2, 0xFFFF
        or      $t0, $t0, $t4
        ctc2    $t0, $0
        sll     $t0, $t3, 16
        ctc2    $t0, $1
        ctc2    $t4, $2
        li      $t0, 300                # 300 right, 120 up
        ctc2    $t0, $5
        li      $t0, -120
        ctc2    $t0, $6
        la      $t8, object_verts
        addiu   $s3, $s0, 0x800         # its three packets, 0x30 apart; the last links to the sub-packet
        li      $s2, 3
4:      lw      $t0, 0($t8)
        lw      $t1, 4($t8)
        mtc2    $t0, $0
        mtc2    $t1, $1
        lw      $t0, 8($t8)
        lw      $t1, 12($t8)
        mtc2    $t0, $2
        mtc2    $t1, $3
        lw      $t0, 16($t8)
        lw      $t1, 20($t8)
        mtc2    $t0, $4
        mtc2    $t1, $5
        nop
        .word   0x4A280030              # RTPT
        nop
        nop
        jal     object_rtpt
        nop
        addiu   $t0, $s3, 0x30
        li      $t1, 0x00FFFFFF
        and     $t0, $t0, $t1
        lui     $t1, 0x0900
        or      $t0, $t0, $t1
        sw      $t0, 0($s3)
        li      $t0, 0x35808080
        sw      $t0, 4($s3)
        swc2    $12, 8($s3)
        sw      $zero, 12($s3)
        li      $t0, 0x808080
        sw      $t0, 16($s3)
        swc2    $13, 20($s3)
        li      $t0, 0x0108001F
        sw      $t0, 24($s3)
        li      $t0, 0x808080
        sw      $t0, 28($s3)
        swc2    $14, 32($s3)
        li      $t0, 0x1F00
        sw      $t0, 36($s3)
        li      $t7, 2
        jal     object_tri
        nop
        addiu   $s3, $s3, 0x30
        addiu   $s2, $s2, -1
        bnez    $s2, 4b
        addiu   $t8, $t8, 24
        move    $s1, $s5
        li      $t0, 0x1000             # back to no rotation
        ctc2    $t0, $0
        ctc2    $zero, $1
        ctc2    $t0, $2
        ctc2    $zero, $6

        andi    $t0, $s1, 15            # a world quad the title subdivides, moving with the triangle
        sll     $t0, $t0, 4
        addiu   $t0, $t0, -200
        ctc2    $t0, $5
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
        addiu   $t2, $s0, 0x140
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
        addiu   $t2, $s0, 0x164
        swc2    $12, 0($t2)
        swc2    $13, 12($t2)
        swc2    $14, 24($t2)
        li      $t3, 1
        jal     world_rtpt
        nop
        addiu   $t0, $s0, 0x140         # the face: corners 0, 1, 2, 3
        addiu   $t1, $s0, 0x14C
        addiu   $t2, $s0, 0x158
        addiu   $t9, $s0, 0x164
        move    $t3, $zero
        jal     world_face
        nop
        addiu   $s3, $s0, 0x900         # the parent: textured gouraud quad, positions at 8, 20, 32, 44; never drawn
        li      $t0, 0x0CFFFFFF
        sw      $t0, 0($s3)
        li      $t0, 0x3C808080
        sw      $t0, 4($s3)
        lw      $t0, 0x140($s0)
        nop
        sw      $t0, 8($s3)
        sw      $zero, 12($s3)          # uv (0,0)
        lw      $t0, 0x14C($s0)
        nop
        sw      $t0, 20($s3)
        li      $t0, 0x01080020         # uv (32,0), 15-bit page at x 512
        sw      $t0, 24($s3)
        lw      $t0, 0x158($s0)
        nop
        sw      $t0, 32($s3)
        li      $t0, 0x2000             # uv (0,32)
        sw      $t0, 36($s3)
        lw      $t0, 0x164($s0)
        nop
        sw      $t0, 44($s3)
        li      $t0, 0x2020             # uv (32,32)
        sw      $t0, 48($s3)
        addiu   $t0, $s0, 0x500
        jal     world_quad
        nop
        move    $a0, $s3                # subdivide it
        jal     sub_call
        nop
        addiu   $s4, $s0, 0x890         # the child drawn instead: the quarter at corner 0
        li      $t0, 0x0CFFFFFF
        sw      $t0, 0($s4)
        li      $t0, 0x3C808080
        sw      $t0, 4($s4)
        lw      $t0, 0x140($s0)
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
        andi    $s4, $s1, 1             # the buffer again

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
        li      $t0, 0x00100300         # the table's one entry: the area, then the packet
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

        sm_blank_and_fill

# cos and sin of 0, 45, ..., 315 degrees (4.12)
turns:
        .word   4096, 0, 2896, 2896, 0, 4096, -2896, 2896
        .word   -4096, 0, -2896, -2896, 0, -4096, 2896, -2896
# The object's three triangles: VXY0, VZ0, VXY1, VZ1, VXY2, VZ2 each
object_verts:
        .word   0xFFC4FFC4, 0, 0xFFC40014, 0, 0x0014FFC4, 0
        .word   0x003C003C, 0, 0x003CFFEC, 0, 0xFFEC003C, 0
        .word   0xFFC4003C, 0, 0xFFC40028, 0, 0xFFD8003C, 0

        sm_frame_end

        .org    0x800CF0E4 - 0x80010000
object_entry:
        addiu   $sp, $sp, -72
        jr      $ra
        addiu   $sp, $sp, 72

        .org    0x800CF24C - 0x80010000
object_rtpt:
        .word   0x00407821              # addu t7,v0,zero: the title's word for the move
        jr      $ra
        nop

        .org    0x800CF334 - 0x80010000
object_tri:
        andi    $v0, $t7, 1
        jr      $ra
        nop

        .org    0x800D1BE0 - 0x80010000
actor_entry:
        addiu   $sp, $sp, -72
        jr      $ra
        addiu   $sp, $sp, 72

        .org    0x800D1DAC - 0x80010000
actor_rtpt:
        addiu   $s1, $s1, -1
        jr      $ra
        addiu   $s1, $s1, 1

        .org    0x800D1F48 - 0x80010000
actor_tri:
        lw      $t6, 0($t3)
        jr      $ra
        nop

        .org    0x800D2158 - 0x80010000
actor_flat:
        sw      $t6, 12($s4)
        jr      $ra
        nop

        sm_world_entry

        sm_world_rtpt

        sm_world_face

        sm_world_tri

        .org    0x800D4E34 - 0x80010000
world_quad:
        sw      $s3, 0($t0)
        jr      $ra
        nop

        .org    0x800D5AF4 - 0x80010000
sub_call:
        move    $t8, $ra
        nop
        jal     subdivide
        nop
        jr      $t8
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

        sm_ot_dma
