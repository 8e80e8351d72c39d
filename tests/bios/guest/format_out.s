# The formatter tests' output routine, loaded at 0x80010000: appends every
# call's (text, count, context) to a log and its bytes to a text buffer,
# leaves the temporaries scribbled and answers a value the formatter must
# ignore. The second routine ends a run that entered a piece of the
# formatter inside its frame: it takes the frame back and returns to the
# test's stop address with the stack the run began with.
        .set    noreorder
        .section .text.start
        .globl  _start
_start:
        .word   fake_out, piece_return

# Control block (offsets from ctl, shared with the test).
ctl:
        .word   0               # +0x00 where the next text byte goes
        .word   0               # +0x04 where the next log record (3 words) goes
        .word   0               # +0x08 calls

fake_out:
        la      $t0, ctl
        lw      $t1, 0x00($t0)
        lw      $t2, 0x04($t0)
        lw      $t3, 0x08($t0)
        sw      $a0, 0($t2)
        sw      $a1, 4($t2)
        sw      $a2, 8($t2)
        addiu   $t2, $t2, 12
        sw      $t2, 0x04($t0)
        addiu   $t3, $t3, 1
        sw      $t3, 0x08($t0)
1:      blez    $a1, 2f
        nop
        lb      $t3, 0($a0)
        addiu   $a0, $a0, 1
        sb      $t3, 0($t1)
        addiu   $t1, $t1, 1
        b       1b
        addiu   $a1, $a1, -1
2:      sw      $t1, 0x00($t0)
        li      $v1, 0x5A5A5A5A
        move    $a2, $v1
        move    $a3, $v1
        move    $t4, $v1
        move    $t5, $v1
        move    $t6, $v1
        move    $t7, $v1
        move    $t8, $v1
        move    $t9, $v1
        jr      $ra
        addiu   $v0, $zero, 0x77

piece_return:
        addiu   $sp, $sp, -0xB8
        lui     $ra, 0x8000
        ori     $ra, $ra, 0xFFF0
        jr      $ra
        nop
