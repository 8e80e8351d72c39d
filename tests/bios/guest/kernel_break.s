# A break instruction with no handler of the program's own, after marking
# 0x80100000 with 1: the kernel's report of an exception no handler took
# stops the program there.
        .set    noreorder
        .section .text.start
        .globl  _start
_start:
        lui     $t3, 0x8010
        addiu   $t0, $zero, 1
        sw      $t0, 0($t3)
        break   7
        addiu   $t0, $zero, 2
        sw      $t0, 0($t3)
1:      b       1b
        nop
