# Poll loops and narrow loads for the code generator: f (0x800A0100) waits
# for the vertical blank in I_STAT and for the GPU in GPUSTAT, acknowledges
# the blank, and sums bytes and halves of a table, signed and unsigned;
# _start masks every interrupt, calls f 40 times and keeps the sum at
# 0x80100000.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $t9, 0x1F80
        sw      $zero, 0x1074($t9)      # I_MASK: the blanks are seen, never taken
        lui     $s0, 0x8010
        li      $s1, 40
        move    $s2, $zero
1:      jal     f
        move    $a0, $s2
        move    $s2, $v0
        addiu   $s1, $s1, -1
        bne     $s1, $zero, 1b
        nop
        sw      $s2, 0($s0)
        jr      $zero
        nop

        .org    0x100
f:      lui     $t9, 0x1F80
2:      lw      $t0, 0x1070($t9)        # I_STAT
        nop
        andi    $t0, $t0, 1
        beq     $t0, $zero, 2b
        nop
        li      $t1, -2
        sw      $t1, 0x1070($t9)        # acknowledge the blank only
3:      lw      $t2, 0x1814($t9)        # GPUSTAT: ready for a command
        lui     $t3, 0x0400
        and     $t2, $t2, $t3
        beq     $t2, $zero, 3b
        nop
        la      $t4, table
        lb      $t5, 0($t4)
        lbu     $t6, 1($t4)
        addu    $v0, $a0, $t5
        lh      $t7, 2($t4)
        addu    $v0, $v0, $t6
        lhu     $t8, 4($t4)
        addu    $v0, $v0, $t7
        jr      $ra
        addu    $v0, $v0, $t8

        .org    0x1000
table:  .byte   0x85, 0xF0
        .half   0x8001, 0xFFFE
