# Narrow accesses for the code generator: f (0x800A0100) stores bytes, halves
# and words into main RAM and into the scratchpad (off main RAM: the
# accessors' road), reads them back signed and unsigned, moves words through
# main RAM's first mirror and folds them into its result; _start calls f 40
# times with changing values.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x8010
        li      $s1, 40
        li      $s2, 0x9E3779B9
1:      move    $a0, $s1
        jal     f
        move    $a1, $s2
        move    $s2, $v0
        sw      $v0, 0($s0)
        addiu   $s1, $s1, -1
        bne     $s1, $zero, 1b
        addiu   $s0, $s0, 4
        jr      $zero
        nop

        .org    0x100
f:      la      $t0, table
        lui     $t1, 0x1F80
        sb      $a1, 1($t0)
        sh      $a1, 2($t0)
        sb      $a1, 5($t1)
        sh      $a0, 6($t1)
        sw      $a1, 8($t1)
        srl     $t8, $a1, 9
        sh      $t8, 12($t0)
        lb      $t2, 1($t0)
        lbu     $t3, 5($t1)
        lh      $t4, 2($t0)
        lhu     $t5, 6($t1)
        lw      $t6, 8($t1)
        lb      $t7, 5($t1)
        lh      $t9, 12($t0)
        lui     $a2, 0x0020           # the table through main RAM's first mirror:
        addu    $a2, $a2, $t0         # a word stored there and one stored at the
        sw      $a0, 4($a2)           # table itself, each read back the other way
        sw      $a1, 8($t0)
        lw      $a3, 4($t0)
        lw      $v1, 8($a2)
        addu    $v0, $a1, $t2
        addu    $v0, $v0, $t3
        sll     $v0, $v0, 3
        addu    $v0, $v0, $t4
        xor     $v0, $v0, $t5
        addu    $v0, $v0, $t6
        subu    $v0, $v0, $t7
        addu    $v0, $v0, $a3
        xor     $v0, $v0, $v1
        jr      $ra
        xor     $v0, $v0, $t9

        .org    0x1000
table:  .word   0, 0, 0, 0
