# Screen-space cull compares run by the interpreter: one window with a width
# and a height test (an automatic screen-X hook), and a lone width test far
# away that only a configured site widens. Results at 0x80100000.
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
        jal     window_cull
        nop
        jal     lone_width_test
        nop
        move    $ra, $s7
        li      $v0, 0x600D
        jr      $zero
        nop

        .org    0x100
window_cull:
        li      $a0, 340
        slti    $v0, $a0, 320           # 0x80010104: x < width
        sw      $v0, 0($s0)
        li      $a1, 250
        sltiu   $v1, $a1, 241           # y < height: never widened
        sw      $v1, 4($s0)
        jr      $ra
        nop

        .org    0x2000
lone_width_test:
        li      $a0, 340
        slti    $v0, $a0, 320           # 0x80012004
        sw      $v0, 8($s0)
        jr      $ra
        nop
