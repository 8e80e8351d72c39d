# A CPU-bound program for the code generator: f (0x800A0100) runs a loop of
# loads, stores and shifts over a table and calls g, which multiplies; _start
# calls f 64 times and keeps the results at 0x80100000.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x8010
        li      $s1, 64
        li      $s2, 0x12345
1:      move    $a0, $s2
        jal     f
        li      $a1, 20000
        sw      $v0, 0($s0)
        addiu   $s0, $s0, 4
        addu    $s2, $s2, $v0
        addiu   $s1, $s1, -1
        bne     $s1, $zero, 1b
        nop
        jr      $zero
        nop

        .org    0x100
f:      addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        move    $v0, $zero
        la      $t9, table
2:      andi    $t0, $a0, 0x3C
        addu    $t1, $t9, $t0
        lw      $t2, 0($t1)
        sll     $t3, $a0, 5
        xor     $a0, $a0, $t3
        srl     $t3, $a0, 7
        xor     $a0, $a0, $t3
        addu    $t2, $t2, $a0
        sw      $t2, 0($t1)
        addu    $v0, $v0, $t2
        addiu   $a1, $a1, -1
        bgtz    $a1, 2b
        sll     $t4, $a1, 1
        jal     g
        move    $a0, $v0
        lw      $ra, 4($sp)
        addiu   $sp, $sp, 8
        jr      $ra
        addu    $v0, $v0, $v1

g:      mult    $a0, $a0
        mflo    $v1
        jr      $ra
        sra     $v1, $v1, 3

        .org    0x1000  # a page of its own: the stores leave the code's page alone
table:  .word   1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16
