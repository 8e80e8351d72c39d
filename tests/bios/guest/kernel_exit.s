# Ends itself with the kernel's _exit (A0:3A) and status 7, after putting an
# exit handler of its own in the kernel's table: the handler keeps its
# argument, nothing after the call is printed, and the CPU stays in the halt.
        .set    noreorder
        .section .text.start
        .globl  _start
_start:
        la      $a0, before
        jal     print
        nop
        la      $t0, handler
        lui     $t1, 0x0001
        sw      $t0, -0x4F2C($t1)       # 0xB0D4: the first handler's address
        addiu   $t0, $zero, 0x35        # its argument
        sw      $t0, -0x4FAC($t1)       # 0xB054
        addiu   $t0, $zero, 1
        sb      $t0, -0x4EAC($t1)       # 0xB154: one handler
        addiu   $a0, $zero, 7
        addiu   $t2, $zero, 0xA0
        jalr    $t2
        addiu   $t1, $zero, 0x3A
        la      $a0, after
        jal     print
        nop
1:      b       1b
        nop

# The handler: keeps its argument at 0x80100000.
handler:
        lui     $t0, 0x8010
        jr      $ra
        sw      $a0, 0($t0)

# The text at a0 through B0:3D, a character a call.
print:
        addiu   $sp, $sp, -8
        sw      $ra, 0($sp)
        sw      $s0, 4($sp)
        or      $s0, $a0, $zero
1:      lbu     $a0, 0($s0)
        nop
        beq     $a0, $zero, 2f
        nop
        jal     putc
        addiu   $s0, $s0, 1
        b       1b
        nop
2:      lw      $s0, 4($sp)
        lw      $ra, 0($sp)
        jr      $ra
        addiu   $sp, $sp, 8

putc:
        addiu   $t2, $zero, 0xB0
        jr      $t2
        addiu   $t1, $zero, 0x3D

        .data
before: .asciz  "before _exit\n"
after:  .asciz  "after _exit\n"
