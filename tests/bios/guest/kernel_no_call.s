# Calls B0:5E, a number no published list holds, after marking 0x80100000
# with 1; the kernel's report of a call without a routine stops it there.
        .set    noreorder
        .section .text.start
        .globl  _start
_start:
        lui     $t3, 0x8010
        addiu   $t0, $zero, 1
        sw      $t0, 0($t3)
        addiu   $t2, $zero, 0xB0
        jalr    $t2
        addiu   $t1, $zero, 0x5E
        lui     $t3, 0x8010
        addiu   $t0, $zero, 2
        sw      $t0, 0($t3)
1:      b       1b
        nop
