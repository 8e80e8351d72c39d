# Frame accesses at the top of the frame window: _start copies h to
# 0x80150000 and runs it there, so the page above the stack holds code, then
# calls f (0x800A0600) with the stack just below it. f's frame reaches 4
# bytes past the stack it was called with: the last word below h on turns
# of the first kind, h's first word (an instruction f writes, which h runs
# next) on the second, and on the third the stack is misaligned: f's word
# accesses trap and the handler at 0x80000080 counts them and steps past.
# The lowest of f's frame accesses is a byte at an odd offset. The sum of
# the answers and the traps' count ends in s3, of f's reloads in s4.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        la      $t0, handler
        la      $t2, handler_end
        li      $t1, 0x80000080
1:      lw      $t3, 0($t0)
        addiu   $t0, $t0, 4
        sw      $t3, 0($t1)
        bne     $t0, $t2, 1b
        addiu   $t1, $t1, 4
        la      $t0, h
        lui     $t1, 0x8015
        lw      $t3, 0($t0)
        lw      $t4, 4($t0)
        lw      $t5, 8($t0)
        sw      $t3, 0($t1)
        sw      $t4, 4($t1)
        sw      $t5, 8($t1)
        lui     $s7, 0x8015           # h's copy
        jalr    $s7
        nop
        move    $s3, $zero
        move    $s4, $zero
        move    $s1, $zero
        move    $s6, $sp
        lui     $s2, 0x2402           # addiu v0, zero, imm
1:      andi    $t0, $s1, 0x7FFF
        or      $s0, $s2, $t0
        li      $t1, 3
        divu    $zero, $s1, $t1
        mfhi    $t1
        sll     $t1, $t1, 2
        la      $t2, stacks
        addu    $t2, $t2, $t1
        lw      $sp, 0($t2)
        nop
        jal     f
        move    $a0, $s0
        addu    $s3, $s3, $v0
        move    $sp, $s6
        jalr    $s7
        nop
        addu    $s3, $s3, $v0
        addiu   $s1, $s1, 1
        li      $t1, 300
        bne     $s1, $t1, 1b
        nop
        lui     $t0, 0x8010
        lw      $t1, 0x100($t0)
        nop
        addu    $s3, $s3, $t1
        jr      $zero
        nop

handler:
        mfc0    $k1, $13
        mfc0    $k0, $14
        nop
        bgez    $k1, 1f
        addiu   $k0, $k0, 4
        addiu   $k0, $k0, 4
1:      lui     $at, 0x8010
        lw      $k1, 0x100($at)
        nop
        addiu   $k1, $k1, 1
        sw      $k1, 0x100($at)
        jr      $k0
        rfe
handler_end:

stacks: .word   0x8014FFF8, 0x8014FFFC, 0x8014FFFA

        .org    0x600
f:      addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        move    $fp, $sp
        sw      $a0, 36($fp)
        addiu   $v0, $a0, 5
        sb      $v0, 17($fp)
        sw      $v0, 20($fp)
        lw      $t5, 36($fp)
        lbu     $t3, 17($fp)
        lw      $t6, 20($fp)
        addu    $s4, $s4, $t5
        addu    $s4, $s4, $t3
        addu    $s4, $s4, $t6
        lw      $ra, 28($sp)
        addiu   $sp, $sp, 32
        jr      $ra
        nop

h:      addiu   $v0, $zero, 0
        jr      $ra
        nop
