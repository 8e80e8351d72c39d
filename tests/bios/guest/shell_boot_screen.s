# Enters the shell the BIOS left at 0x80030000, as the boot would without a
# side-loaded program: the boot screen runs from then on.
        .set    noreorder
        .section .text.start
        .globl  _start
_start:
        lui     $t0, 0x8003
        jr      $t0
        nop
