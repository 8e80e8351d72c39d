# Load delay slots inside f (0x800A0100): the instruction after a load sees
# the old value, a second load to the same register wins, and the load in
# the return's delay slot lands only after the first instruction back. The
# caller's loop adds up an lwr right after a load of its register, which
# merges with the loaded word.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x8010
        la      $s3, table
        li      $s1, 40
1:      move    $a0, $s3
        lw      $t6, 4($s3)
        lwr     $t6, 9($s3)             # merges the word still in flight, not the t6 from before
        lwl     $t7, 10($s3)
        nop
        addu    $s5, $s5, $t6
        addu    $s5, $s5, $t7
        li      $t0, 7
        li      $a3, 5
        jal     f
        nop
        move    $s4, $a3                # sees a3 before the load of f's last slot lands
        sw      $v0, 0($s0)
        sw      $v1, 4($s0)
        sw      $s4, 8($s0)
        sw      $a3, 12($s0)
        addiu   $s0, $s0, 16
        addiu   $s3, $s3, 4
        addiu   $s1, $s1, -1
        bne     $s1, $zero, 1b
        nop
        jr      $zero
        nop

        .org    0x100
f:      lw      $t0, 0($a0)
        move    $v0, $t0                # the caller's t0
        lw      $t1, 4($a0)
        addu    $v0, $v0, $t0           # the loaded t0
        lw      $t1, 8($a0)             # the second load to t1 wins
        nop
        addu    $v1, $t1, $zero
        lb      $t2, 12($a0)
        addu    $v0, $v0, $t2           # the t2 from before the load
        lbu     $t3, 13($a0)
        lh      $t4, 14($a0)
        lhu     $t5, 14($a0)
        addu    $v1, $v1, $t2
        addu    $v1, $v1, $t3
        addu    $v1, $v1, $t4
        addu    $v1, $v1, $t5
        jr      $ra
        lw      $a3, 16($a0)

        .org    0x200
table:  .word   0x11111111, 0x22222222, 0x33333333, 0x80FF7F81
        .word   0x44444444, 0x9ABCDEF0, 0x0FEDCBA9, 0xFFFF8000
        .word   0x00007FFF, 0x12345678, 0x87654321, 0xDEADBEEF
        .word   0xCAFEBABE, 0x01020304, 0xF0E0D0C0, 0x55AA55AA
