# Counts vertical blanks through the kernel: a vertical-blank event in
# handler mode (the handler counts at 0x80100000) and one in mark mode (the
# program polls it, takes the mark back and counts at 0x80100004). The two
# event blocks are laid out here as the event calls would leave them open
# and enabled, so only the kernel's interrupt road is exercised.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
        .equ    OUT, 0x80100000
_start:
        lui     $t3, OUT >> 16
        sw      $zero, 0($t3)
        sw      $zero, 4($t3)
        la      $t0, events
        sw      $t0, 0x120($zero)
        addiu   $t1, $zero, 0x1C * 2
        sw      $t1, 0x124($zero)
        lui     $t0, 0x1F80
        lw      $t1, 0x1074($t0)
        nop
        ori     $t1, $t1, 1             # the vertical-blank line
        sw      $t1, 0x1074($t0)
        addiu   $a0, $zero, 2           # leave the critical section
        syscall
        lui     $t3, OUT >> 16
        addiu   $t1, $zero, 1
        sw      $t1, 8($t3)             # past the system call
        la      $t0, events + 0x1C
        addiu   $t2, $zero, 0x4000
        addiu   $t4, $zero, 0x2000
1:      lw      $t1, 4($t0)
        nop
        bne     $t1, $t2, 1b
        nop
        sw      $t4, 4($t0)             # taken back, as testing the event does
        lw      $t5, 4($t3)
        nop
        addiu   $t5, $t5, 1
        b       1b
        sw      $t5, 4($t3)

handler:
        lui     $t8, OUT >> 16
        lw      $t9, 0($t8)
        nop
        addiu   $t9, $t9, 1
        jr      $ra
        sw      $t9, 0($t8)

        .data
        .align  2
events: # class, status (enabled), kind, mode, handler, two spare words
        .word   0xF2000003, 0x2000, 2, 0x1000, handler, 0, 0
        .word   0xF2000003, 0x2000, 2, 0x2000, 0, 0, 0
