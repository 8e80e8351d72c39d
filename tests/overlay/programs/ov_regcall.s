# ov_alu's f (0x800A0100, the same bytes, so ov_alu's unit serves it) called
# 40 times through a register: the interpreter's register-call road into units.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x8010
        li      $s1, 40
        li      $s2, 0x9E3779B9
1:      move    $a0, $s2
        sll     $t9, $s2, 7
        xor     $a1, $s2, $t9
        la      $t8, f
        jalr    $t8
        nop
        sw      $v0, 0($s0)
        addiu   $s0, $s0, 4
        addu    $s2, $s2, $v0
        addiu   $s1, $s1, -1
        bne     $s1, $zero, 1b
        nop
        jr      $zero
        nop

        .org    0x100
f:      addu    $v0, $a0, $a1
        subu    $t0, $a0, $a1
        xor     $v0, $v0, $t0
        sll     $t1, $a0, 3
        sra     $t2, $a1, 2
        or      $v0, $v0, $t1
        and     $t3, $v0, $t2
        nor     $t4, $t3, $a0
        slt     $t5, $a0, $a1
        sltu    $t6, $a1, $a0
        addu    $v0, $v0, $t4
        addu    $v0, $v0, $t5
        addu    $v0, $v0, $t6
        lui     $t7, 0x1234
        ori     $t7, $t7, 0x5678
        jr      $ra
        xor     $v0, $v0, $t7
