# Opens a second thread (B0:0E), switches to it (B0:10); the thread notes its
# stack, gp and a0 and switches back to thread 0, which finds its registers
# as they were, closes the thread (B0:0F) and ends the run with v0 = 0x77.
# Results at 0x80100000: the handle, ChangeThread's result, s0-s7, fp, gp,
# sp and ra after the switch back, the close's result, then what the thread
# saw (+64), then the sp and return address the switch must give back (+80).
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
        .equ    OUT, 0x80100000
_start:
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        lui     $s0, 0x5000
        lui     $s1, 0x5101
        lui     $s2, 0x5202
        lui     $s3, 0x5303
        lui     $s4, 0x5404
        lui     $s5, 0x5505
        lui     $s6, 0x5606
        lui     $s7, 0x5707
        lui     $fp, 0x5E0E
        lui     $gp, 0x5C0C
        la      $a0, thread
        la      $a1, thread_stack_top
        lui     $a2, 0x6C0C             # the thread's gp
        addiu   $t2, $zero, 0xB0
        jalr    $t2
        addiu   $t1, $zero, 0x0E        # open thread
        lui     $t3, OUT >> 16
        sw      $v0, 0($t3)
        sw      $sp, 80($t3)            # what the switch must give back
        la      $t4, back
        sw      $t4, 84($t3)
        or      $a0, $v0, $zero
        addiu   $t2, $zero, 0xB0
        jalr    $t2
        addiu   $t1, $zero, 0x10        # change thread: back here later
back:   lui     $t3, OUT >> 16
        sw      $v0, 4($t3)
        sw      $s0, 8($t3)
        sw      $s1, 12($t3)
        sw      $s2, 16($t3)
        sw      $s3, 20($t3)
        sw      $s4, 24($t3)
        sw      $s5, 28($t3)
        sw      $s6, 32($t3)
        sw      $s7, 36($t3)
        sw      $fp, 40($t3)
        sw      $gp, 44($t3)
        sw      $sp, 48($t3)
        sw      $ra, 52($t3)
        lw      $a0, 0($t3)
        addiu   $t2, $zero, 0xB0
        jalr    $t2
        addiu   $t1, $zero, 0x0F        # close thread
        lui     $t3, OUT >> 16
        sw      $v0, 56($t3)
        lw      $ra, 28($sp)
        addiu   $sp, $sp, 32
        addiu   $v0, $zero, 0x77
        jr      $zero
        nop

thread:
        lui     $t3, OUT >> 16
        sw      $sp, 64($t3)
        sw      $fp, 68($t3)
        sw      $gp, 72($t3)
        lui     $s0, 0xDEAD             # clobbered here, kept for thread 0
        lui     $s7, 0xBEEF
        lui     $a0, 0xFF00             # thread 0
        addiu   $t2, $zero, 0xB0
        jalr    $t2
        addiu   $t1, $zero, 0x10
1:      b       1b                      # never switched back to
        nop

        .bss
        .align  3
        .space  1024
thread_stack_top:
