# The camera collision module's five hooked sites at the module's own
# addresses, run for eight frames: each frame the title's view routine, one
# wall quad at x = 150 through the world polygon site, one object triangle,
# then the title sets its eye 200 along x behind the followed character at
# the origin and applies the camera record. The eye x the record holds after
# each frame is stored at 0x80100000.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        move    $s7, $ra
        lui     $s3, 0x8010             # results
        li      $t0, 0x1000             # coprocessor: identity rotation, no translation
        ctc2    $t0, $0
        ctc2    $zero, $1
        ctc2    $t0, $2
        ctc2    $zero, $3
        ctc2    $t0, $4
        ctc2    $zero, $5
        ctc2    $zero, $6
        ctc2    $zero, $7
        lui     $a0, 0x8013             # the title's view matrix: the same
        ori     $a0, $a0, 0x0CD8
        sw      $t0, 0($a0)
        sw      $zero, 4($a0)
        sw      $t0, 8($a0)
        sw      $zero, 12($a0)
        sw      $t0, 16($a0)
        sw      $zero, 20($a0)
        sw      $zero, 24($a0)
        sw      $zero, 28($a0)

        lui     $s0, 0x8017             # followed character: pivot (0, 0, 0) at +156
        sw      $zero, 156($s0)
        sw      $zero, 160($s0)
        sw      $zero, 164($s0)
        lui     $s1, 0x8017             # camera record at 0x80171000, not busy
        ori     $s1, $s1, 0x1000
        sw      $zero, 32($s1)
        lui     $gp, 0x8017             # gp + 284 -> p1 -> p2 -> the camera record
        ori     $gp, $gp, 0x2000
        lui     $t1, 0x8017
        ori     $t1, $t1, 0x3000
        sw      $t1, 284($gp)
        addiu   $t2, $t1, 0x100
        sw      $t2, 0($t1)
        sw      $s1, 0($t2)
        lui     $t1, 0x8012             # game state word 0x8011BC98: not excluded
        sw      $zero, -0x4368($t1)

        lui     $s2, 0x8014             # the wall's source vertices, x y z halves, 8 bytes each
        li      $t1, 150
        li      $t2, 100
        li      $t4, -100
        sh      $t1, 0($s2)
        sh      $t4, 2($s2)
        sh      $t4, 4($s2)
        sh      $t1, 8($s2)
        sh      $t2, 10($s2)
        sh      $t4, 12($s2)
        sh      $t1, 16($s2)
        sh      $t2, 18($s2)
        sh      $t2, 20($s2)
        sh      $t1, 24($s2)
        sh      $t4, 26($s2)
        sh      $t2, 28($s2)

        li      $s6, 8
frame:
        jal     view_entry
        nop
        lui     $v1, 0x8015             # projected records, 12 bytes each
        addiu   $t0, $v1, 0
        addiu   $t1, $v1, 12
        addiu   $t2, $v1, 24
        addiu   $t9, $v1, 36
        lui     $t8, 0x8000             # four vertices
        move    $t3, $zero              # in front: kept
        jal     world_polygon
        nop

        jal     object_entry
        nop
        li      $t0, 0x0000FED4         # object triangle (-300, 0), (-200, 0), (-300, 100) at z 400
        mtc2    $t0, $0
        li      $t0, 400
        mtc2    $t0, $1
        li      $t0, 0x0000FF38
        mtc2    $t0, $2
        li      $t0, 400
        mtc2    $t0, $3
        li      $t0, 0x0064FED4
        mtc2    $t0, $4
        li      $t0, 400
        mtc2    $t0, $5
        nop
        jal     object_triangle
        nop

        li      $t0, 200                # the title's eye for this frame
        sw      $t0, 20($s1)
        sw      $zero, 24($s1)
        sw      $zero, 28($s1)
        jal     camera_update
        nop
        lw      $t0, 20($s1)
        nop
        sw      $t0, 0($s3)
        addiu   $s6, $s6, -1
        bnez    $s6, frame
        addiu   $s3, $s3, 4

        move    $ra, $s7
        li      $v0, 0x600D
        jr      $zero
        nop

        .org    0x8001FC98 - 0x80010000
camera_update:
        move    $fp, $ra
        nop
        jal     apply_record            # 0x8001FCA0: the call that applies the camera record
        nop
        move    $ra, $fp
        jr      $ra
        nop

        .org    0x8001FD00 - 0x80010000
apply_record:
        jr      $ra
        nop

        .org    0x800CF0E4 - 0x80010000
object_entry:
        addiu   $sp, $sp, -72
        addiu   $sp, $sp, 72
        jr      $ra
        nop

        .org    0x800CF334 - 0x80010000
object_triangle:
        andi    $v0, $t7, 1
        jr      $ra
        nop

        .org    0x800D39D8 - 0x80010000
view_entry:
        addiu   $sp, $sp, -48
        addiu   $sp, $sp, 48
        jr      $ra
        nop

        .org    0x800D4BAC - 0x80010000
world_polygon:
        bltz    $t3, 1f
        nop
1:      jr      $ra
        nop
