# Start-up for C guest programs: clear bss, call main, leave main's result in
# v0 and jump to 0, which ends a run under psxv-dev.
        .set    noreorder
        .section .text.start
        .globl  _start
_start:
        la      $t0, __bss_start
        la      $t1, __bss_end
1:      beq     $t0, $t1, 2f
        nop
        sw      $zero, 0($t0)
        b       1b
        addiu   $t0, $t0, 4
2:      jal     main
        nop
        jr      $zero
        nop
