# A stand-in boot ROM that carries a PS-X EXE (the bundled demo unless PAYLOAD
# names another) and starts it as a BIOS would: copies its text to its load
# address, sets the stack and jumps to its entry. Used to run the demo through
# the session for figures, and guest probes for the session tests.
#ifndef PAYLOAD
#define PAYLOAD "demo.exe"
#endif
        .set    noreorder
        .section .text.start
        .globl  _start
_start:
        la      $t0, payload
        lw      $t1, 0x10($t0)          # entry
        lw      $t2, 0x18($t0)          # load address
        lw      $t3, 0x1C($t0)          # text size
        addiu   $t4, $t0, 2048          # text after the 2 KiB header
1:      beq     $t3, $zero, 2f
        nop
        lw      $t5, 0($t4)
        addiu   $t4, $t4, 4
        sw      $t5, 0($t2)
        addiu   $t2, $t2, 4
        b       1b
        addiu   $t3, $t3, -4
2:      li      $sp, 0x801FFFF0
        move    $fp, $sp
        jr      $t1
        nop

        .section .rodata
        .align  4
payload:
        .incbin PAYLOAD
