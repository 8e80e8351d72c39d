# MULT, MULTU, DIV and DIVU (by zero too) in f (0x800A0100), with the reads
# of hi and lo that wait for the unit.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x8010
        li      $s1, 40
        li      $s2, 0x7654321F
1:      move    $a0, $s2
        sra     $a1, $s2, 9
        andi    $a2, $s1, 3             # a divisor of 0 every fourth turn
        addiu   $a2, $a2, -1
        jal     f
        nop
        sw      $v0, 0($s0)
        sw      $v1, 4($s0)
        addiu   $s0, $s0, 8
        xor     $s2, $s2, $v0
        sll     $s2, $s2, 1
        addiu   $s1, $s1, -1
        bne     $s1, $zero, 1b
        nop
        jr      $zero
        nop

        .org    0x100
f:      mult    $a0, $a1
        mflo    $v0
        mfhi    $v1
        div     $zero, $a0, $a2
        mflo    $t0
        mfhi    $t1
        multu   $a1, $a2
        addu    $v0, $v0, $t0
        mflo    $t2
        divu    $zero, $a1, $zero
        xor     $v1, $v1, $t1
        mfhi    $t3
        mflo    $t4
        addu    $v0, $v0, $t2
        addu    $v1, $v1, $t3
        jr      $ra
        addu    $v0, $v0, $t4
