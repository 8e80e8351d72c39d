# Vertical-blank events through the kernel's own calls: OpenEvent (B0:08) in
# mark mode, EnableEvent (B0:0C), then TestEvent (B0:0B) polled and WaitEvent
# (B0:0A) waited on, each success counted (0x80100000 tests, 0x80100004
# waits); 0x80100008 holds the handle.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
        .equ    OUT, 0x80100000
.macro B0 fn
        addiu   $t2, $zero, 0xB0
        jalr    $t2
        addiu   $t1, $zero, \fn
.endm
_start:
        lui     $s0, OUT >> 16
        sw      $zero, 0($s0)
        sw      $zero, 4($s0)
        lui     $a0, 0xF200
        ori     $a0, $a0, 3             # root counter 3: the vertical blank
        addiu   $a1, $zero, 2
        addiu   $a2, $zero, 0x2000      # mark mode
        B0      0x08
        or      $a3, $zero, $zero
        sw      $v0, 8($s0)
        or      $s1, $v0, $zero
        B0      0x0C
        or      $a0, $s1, $zero
        lui     $t0, 0x1F80
        lw      $t1, 0x1074($t0)
        nop
        ori     $t1, $t1, 1             # the vertical-blank line
        sw      $t1, 0x1074($t0)
        addiu   $a0, $zero, 2           # leave the critical section
        syscall
        addiu   $s2, $zero, 30          # thirty marks by testing
1:      B0      0x0B
        or      $a0, $s1, $zero
        beq     $v0, $zero, 1b
        nop
        lw      $t5, 0($s0)
        addiu   $s2, $s2, -1
        addiu   $t5, $t5, 1
        bne     $s2, $zero, 1b
        sw      $t5, 0($s0)
2:      B0      0x0A                    # then every mark by waiting
        or      $a0, $s1, $zero
        lw      $t5, 4($s0)
        nop
        addu    $t5, $t5, $v0
        b       2b
        sw      $t5, 4($s0)
