# Jumps to the expansion region, where no road serves code.
        .set    noreorder
        .section .text.start
        .globl  _start
_start:
        lui     $t0, 0x1F00
        jr      $t0
        nop
