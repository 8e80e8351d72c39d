# A break instruction with no handler of the program's own: the kernel's
# report of an exception no handler took stops the program there. The
# break's address is left at 0x80100000 for the report to be checked
# against; the word after it stays 0 unless the program went on.
        .set    noreorder
        .section .text.start
        .globl  _start
_start:
        la      $t0, stop
        lui     $t3, 0x8010
        sw      $zero, 4($t3)
        sw      $t0, 0($t3)
stop:   break   7
        addiu   $t0, $zero, 1
        sw      $t0, 4($t3)
1:      b       1b
        nop
