# Register widths for the code generator: f (0x800A0100) stores a changing
# value with each width into 16-bit registers (I_MASK, counter 0's target),
# the pad port's mode and baud and expansion 3, and reads them back with
# other widths: a word read of a 16-bit register takes its upper half from
# what the last store drove, whichever register that was. _start calls f 40
# times, chaining its result, and keeps each at 0x80100000.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x8010
        li      $s1, 40
        li      $s2, 0x9E3779B9
1:      jal     f
        move    $a0, $s2
        move    $s2, $v0
        sw      $v0, 0($s0)
        addiu   $s1, $s1, -1
        bne     $s1, $zero, 1b
        addiu   $s0, $s0, 4
        jr      $zero
        nop

        .org    0x100
f:      lui     $t9, 0x1F80
        lui     $t8, 0x1FA0
        srl     $t7, $a0, 16
        sll     $t7, $t7, 16
        sb      $t7, 0x1074($t9)        # I_MASK: no line enabled, the upper half on the bus
        lw      $t0, 0x1074($t9)
        sh      $a0, 0x1108($t9)        # counter 0's target
        lw      $t1, 0x1108($t9)
        nor     $t6, $a0, $zero
        sh      $t6, 0x104E($t9)        # the pad port's baud, then I_MASK's upper half
        lw      $t2, 0x1074($t9)
        sh      $a0, 0x1048($t9)        # its mode keeps some bits
        lhu     $t3, 0x1048($t9)
        sw      $a0, 0($t8)             # expansion 3, a halfword at a time
        lw      $t4, 0($t8)
        sb      $a0, 0($t8)
        lhu     $t5, 0($t8)
        sw      $zero, 0x1074($t9)
        lw      $t6, 0x1108($t9)
        sll     $v0, $a0, 5
        addu    $v0, $v0, $t0
        xor     $v0, $v0, $t1
        addu    $v0, $v0, $t2
        xor     $v0, $v0, $t3
        addu    $v0, $v0, $t4
        xor     $v0, $v0, $t5
        addu    $v0, $v0, $t6
        srl     $t7, $a0, 27
        jr      $ra
        addu    $v0, $v0, $t7
