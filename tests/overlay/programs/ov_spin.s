# One long loop and nothing else: a run's bound falls inside it, millions of
# turns before it ends.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        li      $t0, 0x7FFFFFFF
1:      addiu   $t0, $t0, -1
        bne     $t0, $zero, 1b
        addiu   $t1, $t1, 3
        jr      $zero
        nop
