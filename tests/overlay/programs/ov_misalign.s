# Misaligned loads and stores inside f (0x800A0100), one in a branch's delay
# slot: the guest's own handler at 0x80000080 counts the address errors at
# 0x80100100, sums their bad addresses at 0x80100104 and returns past the
# faulting instruction (past the branch too when it sat in a delay slot).
# _start calls f 40 times; the argument's low bits choose the misalignment.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        la      $t0, handler
        la      $t2, handler_end
        li      $t1, 0x80000080
1:      lw      $t3, 0($t0)
        addiu   $t0, $t0, 4
        sw      $t3, 0($t1)
        bne     $t0, $t2, 1b
        addiu   $t1, $t1, 4
        lui     $s0, 0x8010
        li      $s1, 40
2:      move    $a0, $s1
        jal     f
        move    $a1, $s0
        sw      $v0, 0($s0)
        addiu   $s0, $s0, 4
        addiu   $s1, $s1, -1
        bne     $s1, $zero, 2b
        nop
        jr      $zero
        nop

handler:
        mfc0    $k1, $13
        mfc0    $k0, $14
        nop
        bgez    $k1, 1f
        addiu   $k0, $k0, 4
        addiu   $k0, $k0, 4
1:      lui     $at, 0x8010
        lw      $k1, 0x100($at)
        nop
        addiu   $k1, $k1, 1
        sw      $k1, 0x100($at)
        mfc0    $k1, $8
        lw      $at, 0x104($at)
        nop
        addu    $k1, $k1, $at
        lui     $at, 0x8010
        sw      $k1, 0x104($at)
        jr      $k0
        rfe
handler_end:

        .org    0x100
f:      andi    $t0, $a0, 3
        la      $t1, table
        addu    $t2, $t1, $t0
        lw      $t3, 0($t2)
        addiu   $v0, $a1, 1
        lh      $t4, 2($t2)
        addu    $v0, $v0, $t3
        sw      $v0, 8($t2)
        sh      $a1, 12($t2)
        xor     $v0, $v0, $t4
        beq     $t0, $zero, 1f
        lw      $t5, 4($t2)
        addiu   $v0, $v0, 7
1:      jr      $ra
        addu    $v0, $v0, $t5

        .org    0x1000
table:  .word   0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00, 0, 0, 0, 0
