# Frame accesses: f (0x800A0600) keeps its argument and locals in a frame at
# fp, as code built without optimisation does, and reads the interrupt mask
# between them (a load off main RAM). _start calls it with the stack where
# the program starts it, in the scratchpad, and with the frame in a page no
# code runs in and its argument's slot on the first word of h (0x800A2000).
# The argument is an instruction, so f rewrites h's first one each turn; h,
# alone in its page, has no unit and runs interpreted. k (0x800A0800) stores
# and reloads its frame with the data cache isolated: its stores reach no
# RAM. m (0x800A0A00) multiplies between its frame accesses and reads the
# interrupt mask after them, with registers written since the multiply. The
# answers' sum ends in s3, f's and m's reloads of their locals in s4.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        move    $s3, $zero
        move    $s4, $zero
        move    $s1, $zero
        move    $s6, $sp
        lui     $s7, 0x1F80
        ori     $s7, $s7, 0x3F0       # the scratchpad
        la      $s5, 0x800A2000       # h: the argument's slot
        lui     $s2, 0x2402           # addiu v0, zero, imm
1:      andi    $t0, $s1, 0x7FFF
        or      $s0, $s2, $t0
        jal     f
        move    $a0, $s0
        addu    $s3, $s3, $v0
        move    $sp, $s7
        jal     f
        move    $a0, $s0
        addu    $s3, $s3, $v0
        move    $sp, $s5
        jal     f
        move    $a0, $s0
        addu    $s3, $s3, $v0
        move    $sp, $s6
        jal     h
        nop
        addu    $s3, $s3, $v0
        mfc0    $t7, $12
        lui     $t8, 1                # isolate the cache
        or      $t8, $t7, $t8
        li      $t9, -2               # with interrupts off
        and     $t8, $t8, $t9
        mtc0    $t8, $12
        nop
        jal     k
        move    $a0, $s0
        mtc0    $t7, $12
        nop
        addu    $s3, $s3, $v0
        jal     m
        move    $a0, $s0
        addu    $s3, $s3, $v0
        move    $sp, $s7
        jal     m
        move    $a0, $s1
        addu    $s3, $s3, $v0
        move    $sp, $s6
        addiu   $s1, $s1, 1
        li      $t1, 300
        bne     $s1, $t1, 1b
        nop
        jr      $zero
        nop

        .org    0x600
f:      addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        sw      $fp, 24($sp)
        move    $fp, $sp
        sw      $a0, 32($fp)
        lw      $v0, 32($fp)
        nop
        addiu   $v0, $v0, 7
        sw      $v0, 16($fp)
        sh      $v0, 20($fp)
        sb      $v0, 22($fp)
        lui     $t0, 0x1F80
        lw      $t1, 0x1074($t0)
        b       3f
        nop
3:      lw      $v1, 16($fp)
        lhu     $t2, 20($fp)
        lbu     $t3, 22($fp)
        lb      $t4, 22($fp)
        addu    $v0, $v1, $t2
        addu    $v0, $v0, $t3
        addu    $v0, $v0, $t4
        addu    $v0, $v0, $t1
        lw      $t5, 16($sp)
        lw      $t6, 32($fp)
        addu    $s4, $s4, $t5
        addu    $s4, $s4, $t6
        move    $sp, $fp
        lw      $fp, 24($sp)
        lw      $ra, 28($sp)
        jr      $ra
        addiu   $sp, $sp, 32

        .org    0x800
k:      addiu   $sp, $sp, -16
        move    $fp, $sp
        sw      $a0, 4($fp)
        sw      $s1, 8($fp)
        lw      $v0, 4($fp)
        lw      $v1, 8($fp)
        nop
        addu    $v0, $v0, $v1
        jr      $ra
        addiu   $sp, $sp, 16

        .org    0xA00
m:      addiu   $sp, $sp, -24
        sw      $fp, 20($sp)
        move    $fp, $sp
        sw      $a0, 24($fp)
        lw      $v0, 24($fp)
        nop
        mult    $v0, $v0
        sw      $v0, 8($fp)
        lw      $v1, 8($fp)
        addiu   $t5, $v1, 3
        sw      $t5, 12($fp)
        lui     $t0, 0x1F80
        lw      $t1, 0x1074($t0)
        lw      $t6, 12($fp)
        mflo    $t2
        sw      $t2, 16($fp)
        lw      $t3, 16($fp)
        addu    $v0, $t3, $t6
        addu    $v0, $v0, $t1
        addu    $s4, $s4, $t5
        move    $sp, $fp
        lw      $fp, 20($sp)
        jr      $ra
        addiu   $sp, $sp, 24

        .org    0x2000
h:      addiu   $v0, $zero, 0
        jr      $ra
        nop
