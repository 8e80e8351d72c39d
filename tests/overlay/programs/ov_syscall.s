# A SYSCALL inside f (0x800A0100): the guest's own handler at 0x80000080
# counts it at 0x80100100 and returns past it; f goes on after the trap.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        la      $t0, handler
        li      $t1, 0x80000080
        li      $t2, 10
1:      lw      $t3, 0($t0)
        addiu   $t0, $t0, 4
        sw      $t3, 0($t1)
        addiu   $t2, $t2, -1
        bne     $t2, $zero, 1b
        addiu   $t1, $t1, 4
        lui     $s0, 0x8010
        li      $s1, 40
2:      move    $a1, $s1
        jal     f
        nop
        sw      $v0, 0($s0)
        addiu   $s0, $s0, 4
        addiu   $s1, $s1, -1
        bne     $s1, $zero, 2b
        nop
        jr      $zero
        nop

handler:
        mfc0    $k0, $14
        lui     $k1, 0x8010
        lw      $at, 0x100($k1)
        nop
        addiu   $at, $at, 1
        sw      $at, 0x100($k1)
        addiu   $k0, $k0, 4
        nop
        jr      $k0
        rfe

        .org    0x100
f:      li      $a0, 0x10
        addu    $v0, $a1, $a1
        syscall
        addiu   $v0, $v0, 1
        jr      $ra
        nop
