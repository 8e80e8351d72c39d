# The widescreen module's hooked sites at the module's own addresses, each
# holding its guard word; the values each site sees are stored at 0x80100000.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        move    $s7, $ra
        lui     $s0, 0x8010
        lui     $t0, 0x1F80
        lui     $t1, 0x0800             # GP1 display mode: 320 x 240
        ori     $t1, $t1, 1
        sw      $t1, 0x1814($t0)

        li      $a1, 100                # four screen-origin tests: subu t2, t2, a1
        li      $t2, 500
        jal     origin0
        nop
        sw      $a1, 0($s0)
        sw      $t2, 4($s0)
        li      $a1, 101
        li      $t2, 500
        jal     origin1
        nop
        sw      $a1, 8($s0)
        li      $a1, 102
        jal     origin2
        nop
        sw      $a1, 12($s0)
        li      $a1, 103
        jal     origin3
        nop
        sw      $a1, 16($s0)

        li      $t2, 0x12340300         # vertex bound: low half 768
        addiu   $a0, $s0, 20
        jal     vertex_bound
        nop
        li      $t2, 0x567803E0         # low half 992: clamps at 1023 when widened
        addiu   $a0, $s0, 24
        jal     vertex_bound
        nop

        li      $a0, 250                # cell bound: sltu v0, a0, a1
        li      $a1, 200
        jal     cell_bound
        nop
        sw      $a1, 28($s0)
        sw      $v0, 32($s0)

        li      $t6, 30                 # size tests: bltz t6 then bgez t6
        jal     size_tests
        nop

        move    $ra, $s7
        li      $v0, 0x600D
        jr      $zero
        nop

        .org    0x80077BDC - 0x80010000
origin0:
        subu    $t2, $t2, $a1
        jr      $ra
        nop

        .org    0x800CF0C4 - 0x80010000
origin1:
        subu    $t2, $t2, $a1
        jr      $ra
        nop

        .org    0x800D18F0 - 0x80010000
origin2:
        subu    $t2, $t2, $a1
        jr      $ra
        nop

        .org    0x800D41F8 - 0x80010000
vertex_bound:
        sw      $t2, 0($a0)
        jr      $ra
        nop

        .org    0x800D4234 - 0x80010000
cell_bound:
        sltu    $v0, $a0, $a1
        jr      $ra
        nop

        .org    0x800D598C - 0x80010000
size_tests:
        bltz    $t6, 1f                 # right edge: the hook subtracts the margin first
        sw      $t6, 36($s0)
1:      bgez    $t6, 2f                 # left edge: the hook adds it back
        sw      $t6, 40($s0)
2:      jr      $ra
        nop

        .org    0x800D69B8 - 0x80010000
origin3:
        subu    $t2, $t2, $a1
        jr      $ra
        nop
