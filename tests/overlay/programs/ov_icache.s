# Code the instruction cache cannot hold at once: g (0x800A1100) lies 4 KiB
# past f (0x800A0100), on the same lines, and f calls it six times a turn, so
# each call drives the other's lines out and every return refills them. Half
# way _start drops words of f's lines with the cache isolated (two from the
# middle of a line), and four turns near the end run with the cache switched
# off, the last ones with it on again.
# _start calls f 48 times and keeps the results at 0x80100000.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x8010
        ori     $s1, $zero, 48
        li      $s2, 0x1234
        lui     $s3, 0x800A
        lui     $s4, 0xFFFE
1:      jal     f
        move    $a0, $s2
        sw      $v0, 0($s0)
        addiu   $s0, $s0, 4
        addu    $s2, $s2, $v0
        addiu   $s1, $s1, -1
        ori     $t0, $zero, 24
        bne     $s1, $t0, 2f
        ori     $t0, $zero, 8
        mfc0    $t1, $12
        lui     $t2, 1
        or      $t2, $t1, $t2
        mtc0    $t2, $12                # the cache isolated
        nop
        sw      $zero, 0x100($s3)
        sw      $zero, 0x114($s3)
        sw      $zero, 0x128($s3)
        mtc0    $t1, $12
        nop
2:      bne     $s1, $t0, 3f
        ori     $t0, $zero, 4
        lw      $t3, 0x130($s4)
        addiu   $t4, $zero, -0x801
        and     $t3, $t3, $t4
        sw      $t3, 0x130($s4)         # cache control: the instruction cache off
3:      bne     $s1, $t0, 5f
        nop
        lw      $t3, 0x130($s4)
        nop
        ori     $t3, $t3, 0x800
        sw      $t3, 0x130($s4)         # and on again
5:      bne     $s1, $zero, 1b
        nop
        jr      $zero
        nop

        .org    0x100
f:      addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        ori     $t5, $zero, 6
4:      jal     g
        addiu   $t5, $t5, -1
        xor     $a0, $a0, $v0
        sll     $t6, $a0, 3
        addu    $a0, $a0, $t6
        bgtz    $t5, 4b
        srl     $t6, $a0, 11
        xor     $v0, $a0, $t6
        lw      $ra, 4($sp)
        addiu   $sp, $sp, 8
        jr      $ra
        addu    $v0, $v0, $v1

        .org    0x1100
g:      sll     $v0, $a0, 5
        addu    $v0, $v0, $a0
        xori    $v0, $v0, 0x5A5A
        jr      $ra
        srl     $v1, $v0, 2
