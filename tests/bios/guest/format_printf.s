# Prints a line through the ROM's formatted console output (0xBFC04F64):
# three arguments in a1 to a3 and a fourth in the caller's stack word at
# sp + 16, then ends the run with v0 = the count printf answered.
        .set    noreorder
        .section .text.start
        .globl  _start
_start:
        la      $sp, stack_top
        addiu   $sp, $sp, -24
        addiu   $t0, $zero, 0x5A
        sw      $t0, 16($sp)
        la      $a0, format
        addiu   $a1, $zero, 7
        la      $a2, word
        lui     $a3, 0
        ori     $a3, $a3, 0xBEEF
        lui     $t0, 0xBFC0
        ori     $t0, $t0, 0x4F64
        jalr    $t0
        nop
        jr      $zero
        nop

        .data
format:
        .asciz  "printf: %d %s %x %c\n"
word:
        .asciz  "ok"
        .align  2
        .space  1024
stack_top:
        .word   0
