# Software interrupts raised and enabled by coprocessor 0 writes in delay
# slots: of a branch (taken for odd arguments), of a call into the unit's
# own code, and a status write that unmasks one already pending. Each is
# taken where the next block starts. The guest's handler (the vector jumps
# to it) counts them at 0x80100800, sums their EPCs at 0x80100804, clears the
# request and returns to EPC. _start calls f 40 times; the results go to
# 0x80100000 on, the count and the sum to s2 and s3.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
        .include "vector.inc"
_start:
        mtc0    $zero, $12
        INSTALL_VECTOR handler
        lui     $s0, 0x8010
        li      $s1, 40
2:      jal     f
        move    $a0, $s1
        sw      $v0, 0($s0)
        addiu   $s0, $s0, 4
        addiu   $s1, $s1, -1
        bne     $s1, $zero, 2b
        nop
        lui     $at, 0x8010
        lw      $s2, 0x800($at)
        lw      $s3, 0x804($at)
        jr      $zero
        nop

handler:
        mfc0    $k0, $14
        lui     $k1, 0x8010
        lw      $at, 0x800($k1)
        nop
        addiu   $at, $at, 1
        sw      $at, 0x800($k1)
        lw      $at, 0x804($k1)
        nop
        addu    $at, $at, $k0
        sw      $at, 0x804($k1)
        mtc0    $zero, $13
        jr      $k0
        rfe

        .org    0x100
f:      addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        ori     $t0, $zero, 0x100       # Cause: software interrupt 0
        ori     $t1, $zero, 0x101       # SR: IEc and its mask bit
        mtc0    $t1, $12
        andi    $t2, $a0, 1
        bne     $t2, $zero, 1f
        mtc0    $t0, $13                # raised in a branch's slot
        addiu   $v0, $a0, 3
1:      addu    $v0, $v0, $a0
        jal     g
        mtc0    $t0, $13                # raised in a call's slot
        mtc0    $zero, $12
        mtc0    $t0, $13                # pending, masked
        sll     $v0, $v0, 1
        bgez    $a0, 2f
        mtc0    $t1, $12                # unmasked in a branch's slot
        addiu   $v0, $v0, 1
2:      mtc0    $zero, $12
        lw      $ra, 4($sp)
        addiu   $sp, $sp, 8
        jr      $ra
        xor     $v0, $v0, $a0

        .org    0x180
g:      addu    $v0, $v0, $a0
        jr      $ra
        sll     $v0, $v0, 1
