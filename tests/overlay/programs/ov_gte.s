# GTE moves in f (0x800A0100): MTC2 and CTC2 into the data and control
# registers, MFC2 and CFC2 back with their load delay.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x8010
        li      $s1, 40
        li      $s2, 0x00C0FF10
1:      move    $a0, $s2
        sll     $a1, $s2, 3
        xori    $a2, $s2, 0x5A5A
        jal     f
        nop
        sw      $v0, 0($s0)
        sw      $v1, 4($s0)
        addiu   $s0, $s0, 8
        addu    $s2, $s2, $v1
        addiu   $s1, $s1, -1
        bne     $s1, $zero, 1b
        nop
        jr      $zero
        nop

        .org    0x100
f:      mtc2    $a0, $0
        mtc2    $a1, $1
        ctc2    $a2, $0
        mtc2    $a1, $9
        mfc2    $v0, $0
        cfc2    $v1, $0
        mfc2    $t0, $1
        addu    $v1, $v1, $v0
        mfc2    $t1, $9
        addu    $v0, $v0, $t0
        jr      $ra
        addu    $v1, $v1, $t1
