# Calls between units that no one call site binds: f (0x800A0100) calls g
# (0x800A0200) or h (0x800A0280) through a register, picked by a bit of its
# argument, so its one site meets both; _start calls k (0x800A0300), whose
# return slot loads what _start reads at once, so the call is left for and
# its return is a pass of its own. _start makes 129 rounds; every 64th flips
# a bit of h's first instruction, so h's code changes and later comes back.
# The results are kept at 0x80100000.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x8010
        li      $s1, 129
        li      $s2, 7
        la      $s3, h
        la      $s4, table
1:      move    $a0, $s2
        jal     f
        nop
        sw      $v0, 0($s0)
        jal     k
        move    $a0, $v0
        addu    $s2, $s2, $v1
        addu    $s2, $s2, $v0
        addiu   $s0, $s0, 4
        addiu   $s1, $s1, -1
        andi    $t0, $s1, 63
        bne     $t0, $zero, 2f
        nop
        lw      $t2, 0($s3)
        nop
        xori    $t2, $t2, 1
        sw      $t2, 0($s3)
2:      bne     $s1, $zero, 1b
        nop
        jr      $zero
        nop

        .org    0x100
f:      move    $t8, $ra
        andi    $t1, $a0, 4
        addu    $t1, $t1, $s4
        lw      $t9, 0($t1)
        nop
        jalr    $t9
        sll     $a0, $a0, 1
        jr      $t8
        xori    $v0, $v0, 0x33

        .org    0x200
g:      sll     $v0, $a0, 2
        jr      $ra
        subu    $v0, $v0, $a0

        .org    0x280
h:      xori    $v0, $a0, 0x5A
        jr      $ra
        addu    $v0, $v0, $a0

        .org    0x300
k:      sll     $v0, $a0, 3
        jr      $ra
        lw      $v1, 0($s0)

        .org    0x380
table:  .word   g, h
