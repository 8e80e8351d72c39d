# Code and data in one page: f (0x800A1000) runs, then the loop stores into
# a word beside it, so that page holds modified code from then on, whichever
# road ran f. The loop runs until the run's bound, a short count between calls.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x800A
        move    $s1, $zero
1:      move    $a0, $s1
        jal     f
        nop
        sw      $v0, 0x1800($s0)    # beside f, in its page
        addiu   $s1, $s1, 1
        li      $t0, 3000
2:      addiu   $t0, $t0, -1
        bne     $t0, $zero, 2b
        nop
        b       1b
        nop

        .org    0x1000
f:      addu    $v0, $a0, $a0
        xori    $v0, $v0, 0x5A
        jr      $ra
        addiu   $v0, $v0, 3

        .org    0x1800
        .word   0
