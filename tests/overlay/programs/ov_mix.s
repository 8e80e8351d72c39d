# The interpreter benchmark's loop as a program of its own: a mixing
# checksum over a counter, eight instructions a turn, 2^22 turns in f
# (0x800A0100); the sum goes to 0x80100000.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        jal     f
        lui     $s0, 0x8010
        sw      $t7, 0($s0)
        jr      $zero
        nop

        .org    0x100
f:      lui     $t6, 0x40
1:      addu    $t0, $t0, $t1
        xor     $t2, $t0, $t3
        sll     $t3, $t2, 3
        srl     $t4, $t0, 5
        or      $t5, $t4, $t3
        addiu   $t1, $t1, 1
        bne     $t1, $t6, 1b
        addu    $t7, $t7, $t5
        jr      $ra
        nop
