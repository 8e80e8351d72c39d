# Branches in f (0x800A0100): a counted loop with taken and not-taken
# forward branches, their delay slots, and a sign test at the end.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x8010
        li      $s1, 40
1:      move    $a0, $s1
        jal     f
        nop
        sw      $v0, 0($s0)
        addiu   $s0, $s0, 4
        addiu   $s1, $s1, -1
        bne     $s1, $zero, 1b
        nop
        jr      $zero
        nop

        .org    0x100
f:      move    $v0, $zero
        move    $t0, $a0
2:      blez    $t0, 5f
        andi    $t1, $t0, 1
        beq     $t1, $zero, 3f
        addiu   $v0, $v0, 3
        addiu   $v0, $v0, 5
3:      addiu   $t2, $t0, -6
        bltz    $t2, 4f
        sll     $t3, $v0, 1
        xor     $v0, $v0, $t3
4:      addiu   $t0, $t0, -1
        bne     $t0, $zero, 2b
        nop
5:      bgez    $v0, 6f
        nop
        subu    $v0, $zero, $v0
6:      jr      $ra
        nop
