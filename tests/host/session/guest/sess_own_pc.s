# A guest that knows where it is: a loop that stores the address of its own
# store instruction (bal leaves it in ra) at 0x80100000 and counts its passes
# at 0x80100004, so a debugger's pc can be checked against the guest's.
        .set    noreorder
        .section .text.start
        .globl  _start
_start:
        mtc0    $zero, $12              # interrupts off: the loop is all that runs
        lui     $s0, 0x8010
        move    $s1, $zero
loop:
        bal     here
        nop
here:
        sw      $ra, 0($s0)             # ra = the address of this store
        addiu   $s1, $s1, 1
        b       loop
        sw      $s1, 4($s0)
