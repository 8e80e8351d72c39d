# A break with nothing installed at the exception vector.
        .set    noreorder
        .section .text.start
        .globl  _start
_start:
        nop
        break   7
        jr      $zero
        nop
