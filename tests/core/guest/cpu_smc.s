# Code written over after it ran is seen on its next run: the interpreter's
# predecoded page follows the store. Results at 0x80100000.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x8010
        jal     patched
        nop
        sw      $v0, 0($s0)             # 1
        la      $t0, patched
        lui     $t1, 0x2402             # li v0, 2  (addiu v0, zero, 2)
        ori     $t1, $t1, 2
        sw      $t1, 4($t0)             # replaces the delay-slot instruction
        jal     patched
        nop
        sw      $v0, 4($s0)             # 2
        # a copied routine runs from a fresh page
        la      $t2, patched
        lui     $t3, 0x8012
        lw      $t4, 0($t2)
        lw      $t5, 4($t2)
        sw      $t4, 0($t3)
        sw      $t5, 4($t3)
        jalr    $t3
        nop
        sw      $v0, 8($s0)             # 2
        li      $v0, 0x600D
        jr      $zero
        nop

patched:
        jr      $ra
        li      $v0, 1
