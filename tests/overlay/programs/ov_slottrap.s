# Misaligned accesses in delay slots: of a call into the unit's own code
# (jal, jalr through a register, and bgezal with its slot on the next page),
# of a branch taken and of one not taken, a load and a store each. The
# guest's handler (the vector jumps to it) counts the address errors at
# 0x80100800 (those in a delay slot at 0x80100808), sums their bad addresses
# at 0x80100804, aligns t9 (every faulting access's base) and returns to
# EPC: the branch runs again, its slot now aligned.
# _start calls each routine 40 times; the argument's low bits choose the
# misalignment; the results go to 0x80100000 on, the counts to s2, s3, s4.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
        .include "vector.inc"
_start:
        INSTALL_VECTOR handler
        lui     $s0, 0x8010
        li      $s1, 40
2:      jal     f
        move    $a0, $s1
        sw      $v0, 0($s0)
        jal     fr
        move    $a0, $s1
        sw      $v0, 4($s0)
        jal     fb
        move    $a0, $s1
        sw      $v0, 8($s0)
        jal     fs
        move    $a0, $s1
        sw      $v0, 12($s0)
        jal     fp
        move    $a0, $s1
        sw      $v0, 16($s0)
        addiu   $s0, $s0, 20
        addiu   $s1, $s1, -1
        bne     $s1, $zero, 2b
        lui     $at, 0x8010
        lw      $s2, 0x800($at)         # the handler's counts, in the final registers
        lw      $s3, 0x804($at)
        lw      $s4, 0x808($at)
        jr      $zero
        nop

handler:
        mfc0    $k1, $13
        mfc0    $k0, $14
        lui     $at, 0x8010
        bgez    $k1, 1f
        lw      $k1, 0x808($at)
        nop
        addiu   $k1, $k1, 1
        sw      $k1, 0x808($at)
1:      lw      $k1, 0x800($at)
        nop
        addiu   $k1, $k1, 1
        sw      $k1, 0x800($at)
        mfc0    $k1, $8
        lw      $at, 0x804($at)
        nop
        addu    $k1, $k1, $at
        lui     $at, 0x8010
        sw      $k1, 0x804($at)
        addiu   $k1, $zero, -4
        and     $t9, $t9, $k1
        jr      $k0
        rfe

# A load in the slot of a call of g: odd when the argument's low bits are 1 or 3.
        .org    0x100
f:      addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        andi    $t0, $a0, 3
        la      $t1, table
        addu    $t9, $t1, $t0
        jal     g
        lh      $t4, 2($t9)
        addu    $v0, $v0, $t4
        lw      $ra, 4($sp)
        addiu   $sp, $sp, 8
        jr      $ra
        nop

# The load's value lands after g's first instruction.
        .org    0x140
g:      addu    $v0, $a0, $t4
        addu    $v0, $v0, $t4
        jr      $ra
        sll     $v0, $v0, 1

# The same call through a register, and a store in the slot of a second.
        .org    0x180
fr:     addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        andi    $t0, $a0, 3
        la      $t1, table
        addu    $t9, $t1, $t0
        la      $t8, g
        jalr    $t8
        lh      $t4, 2($t9)
        addu    $t9, $t1, $t0
        jal     g
        sw      $v0, 16($t9)
        lw      $t5, 16($t1)
        lw      $ra, 4($sp)
        addu    $v0, $v0, $t5
        jr      $ra
        addiu   $sp, $sp, 8

# Word loads in the slots of a branch taken and of one not taken when they fault.
        .org    0x200
fb:     andi    $t0, $a0, 3
        la      $t1, table
        addu    $t9, $t1, $t0
        move    $v0, $a0
        bne     $t0, $zero, 1f
        lw      $t5, 0($t9)
        addiu   $v0, $v0, 5
1:      addu    $v0, $v0, $t5
        addu    $t9, $t1, $t0
        beq     $t0, $zero, 2f
        lw      $t6, 4($t9)
        addiu   $v0, $v0, 9
2:      jr      $ra
        addu    $v0, $v0, $t6

# A word store in the slot of a branch always taken.
        .org    0x280
fs:     andi    $t0, $a0, 3
        la      $t1, table
        addu    $t9, $t1, $t0
        addiu   $v0, $a0, 3
        bgez    $a0, 1f
        sw      $v0, 20($t9)
        nop
1:      lw      $v0, 20($t1)
        jr      $ra
        nop

# A call by bgezal whose slot lies on the next page, charged alone.
        .org    0xFE4
fp:     andi    $t0, $a0, 3
        la      $t1, table
        addiu   $sp, $sp, -8
        addu    $t9, $t1, $t0
        sw      $ra, 4($sp)
        bgezal  $a0, g
        lh      $t4, 2($t9)
        lw      $ra, 4($sp)
        addu    $v0, $v0, $t4
        jr      $ra
        addiu   $sp, $sp, 8

        .org    0x2000
table:  .word   0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00, 0, 0, 0, 0
