# Prints a line through the ROM's general formatter with an output routine
# that hands every byte to the kernel's character output (B0:3D), as the
# console's does, then ends the run with v0 = the formatter's count.
        .set    noreorder
        .section .text.start
        .globl  _start
_start:
        la      $sp, stack_top
        la      $a0, out_bytes
        move    $a1, $zero
        la      $a2, format
        la      $a3, args
        lui     $t0, 0xBFC0
        ori     $t0, $t0, 0x88F0
        jalr    $t0
        nop
        jr      $zero
        nop

# a0 text, a1 count, a2 context.
out_bytes:
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        sw      $s0, 20($sp)
        sw      $s1, 12($sp)
        move    $s0, $a0
        move    $s1, $a1
1:      blez    $s1, 2f
        nop
        lbu     $a0, 0($s0)
        addiu   $t2, $zero, 0xB0
        jalr    $t2
        addiu   $t1, $zero, 0x3D
        addiu   $s0, $s0, 1
        b       1b
        addiu   $s1, $s1, -1
2:      lw      $ra, 16($sp)
        lw      $s0, 20($sp)
        lw      $s1, 12($sp)
        jr      $ra
        addiu   $sp, $sp, 24

        .data
format:
        .asciz  "%s %d, %#x, %-4c|%=7s|%.3d %N%%\n"
name:
        .asciz  "formatted:"
mid:
        .asciz  "mid"
        .align  2
args:
        .word   name, -12, 0xBEEF, 'q', mid, 5, 22
        .space  1024
stack_top:
        .word   0
