# Calls between two units while the callee's code changes: f (0x800A0100)
# calls g (0x800A0200); _start calls f 129 times and between the calls
# rewrites g's first instruction (adding 5 instead of 3) and later puts it
# back, so that a call site bound to g while it held one code meets the
# other, whichever of the two the capture saw. The results are kept at
# 0x80100000.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x8010
        li      $s1, 129
        li      $s2, 7
        la      $s3, g
1:      move    $a0, $s2
        jal     f
        nop
        sw      $v0, 0($s0)
        addiu   $s0, $s0, 4
        addu    $s2, $s2, $v0
        addiu   $s1, $s1, -1
        li      $t0, 86
        bne     $s1, $t0, 2f
        li      $t0, 43
        lw      $t2, 0($s3)
        nop
        addiu   $t2, $t2, 2
        sw      $t2, 0($s3)
2:      bne     $s1, $t0, 3f
        nop
        lw      $t2, 0($s3)
        nop
        addiu   $t2, $t2, -2
        sw      $t2, 0($s3)
3:      bne     $s1, $zero, 1b
        nop
        jr      $zero
        nop

        .org    0x100
f:      addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        jal     g
        sll     $a0, $a0, 1
        lw      $ra, 4($sp)
        addiu   $sp, $sp, 8
        jr      $ra
        xori    $v0, $v0, 0x33

        .org    0x200
g:      addiu   $v0, $a0, 3
        jr      $ra
        srl     $v0, $v0, 1
