# Prints a line through the kernel's character output (B0:3D), one call per
# character, then ends the run with v0 = 0x77.
        .set    noreorder
        .section .text.start
        .globl  _start
_start:
        la      $s0, message
1:      lbu     $a0, 0($s0)
        nop
        beq     $a0, $zero, 2f
        nop
        addiu   $t2, $zero, 0xB0
        jalr    $t2
        addiu   $t1, $zero, 0x3D
        b       1b
        addiu   $s0, $s0, 1
2:      addiu   $v0, $zero, 0x77
        jr      $zero
        nop

        .data
message:
        .asciz  "hello from the kernel\n"
