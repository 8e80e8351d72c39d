# Formatted output through the ROM's entry 0xBFC04F64: a line with every
# kind of conversion, then ends the run with v0 = the count printed.
        .set    noreorder
        .section .text.start
        .globl  _start
_start:
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        la      $t0, word
        sw      $t0, 16($sp)            # fifth argument: %s
        la      $a0, format
        addiu   $a1, $zero, -42
        li      $a2, 0xBEEF
        lui     $t0, 0xBFC0
        ori     $t0, $t0, 0x4F64
        jalr    $t0
        addiu   $a3, $zero, 23
        lw      $ra, 28($sp)
        addiu   $sp, $sp, 32
        jr      $zero
        or      $v0, $v0, $zero

        .data
format:
        .asciz  "printf: %05d %#x %N <%-6s>\n"
word:
        .asciz  "ok"
