# Runs of stores for the code generator with the roads off the in-line one
# between them: f (0x800A0100) stores to its stack around loads off main RAM
# (the scratchpad), stores of each width into a page code ran in (h's,
# watched; the narrow ones rewrite h's immediate, and h runs after them), a
# store to the kernel's noted word at 0x80079D44 and narrow stores
# to the stack, and reads them back, each width, into its result; _start
# calls h once and f 40 times.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        jal     h
        nop
        lui     $s0, 0x8010
        li      $s1, 40
        li      $s2, 0x2545F491
1:      move    $a0, $s1
        jal     f
        move    $a1, $s2
        move    $s2, $v0
        sw      $v0, 0($s0)
        addiu   $s1, $s1, -1
        bne     $s1, $zero, 1b
        addiu   $s0, $s0, 4
        jr      $zero
        nop

        .org    0x100
f:      addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        sw      $a0, 24($sp)
        lui     $t1, 0x1F80
        sw      $a1, 0($t1)
        lw      $t2, 0($t1)
        sw      $a1, 20($sp)
        la      $t4, hdata
        sw      $a0, 0($t4)
        sh      $a1, 4($t4)
        sb      $a0, 7($t4)
        sw      $t2, 16($sp)
        lui     $t5, 0x8008
        sw      $a1, -0x62BC($t5)
        sw      $a0, 12($sp)
        sh      $a1, 8($sp)
        sb      $a0, 10($sp)
        sw      $a1, 4($sp)
        la      $t3, h                # h's immediate rewritten, then h run
        sh      $a0, 4($t3)
        sb      $a1, 4($t3)
        jal     h
        nop
        move    $fp, $v0
        lw      $t6, 0($t4)
        lw      $t7, -0x62BC($t5)
        lw      $t8, 24($sp)
        lw      $t9, 20($sp)
        lw      $v1, 16($sp)
        lw      $a2, 12($sp)
        lw      $a3, 8($sp)
        lw      $at, 4($sp)
        lw      $ra, 28($sp)
        lhu     $s3, 4($t4)
        lb      $s4, 7($t4)
        lbu     $s5, 10($sp)
        lh      $s6, 8($sp)
        lbu     $s7, 1($t1)
        addu    $v0, $t6, $t7
        addu    $v0, $v0, $s3
        xor     $v0, $v0, $s4
        addu    $v0, $v0, $s5
        xor     $v0, $v0, $s6
        addu    $v0, $v0, $s7
        xor     $v0, $v0, $fp
        addu    $v0, $v0, $t8
        sll     $v0, $v0, 3
        xor     $v0, $v0, $t9
        addu    $v0, $v0, $v1
        subu    $v0, $v0, $a2
        xor     $v0, $v0, $a3
        addu    $v0, $v0, $at
        srl     $t0, $v0, 13
        xor     $v0, $v0, $t0
        jr      $ra
        addiu   $sp, $sp, 32

        .org    0x1000
h:      jr      $ra
        addiu   $v0, $zero, 1
hdata:  .word   0, 0
