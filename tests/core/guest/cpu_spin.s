# Never ends by itself: run-exe's bounds stop it.
        .set    noreorder
        .section .text.start
        .globl  _start
_start:
1:      b       1b
        addiu   $t0, $t0, 1
