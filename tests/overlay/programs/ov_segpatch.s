# ov_latecode's stores into code that runs interpreted, made beside a frame:
# f (0x800A0100) keeps its argument and return address in a frame and, in
# the same block, rewrites the immediate of g's first instruction each turn.
# g (0x800A2000, a page of its own) is first called after 200 turns, later
# than a capture of the program's first frame reaches, so no unit serves it
# and the interpreter must see each rewrite. The sum of g's answers ends in
# s3, f's reloads of its frame in s4.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        move    $s1, $zero
        move    $s3, $zero
        move    $s4, $zero
1:      jal     f
        move    $a0, $s1
        sltiu   $t0, $s1, 200
        bne     $t0, $zero, 3f
        nop
        jal     g
        nop
        addu    $s3, $s3, $v0
3:      li      $t0, 3000
2:      addiu   $t0, $t0, -1
        bne     $t0, $zero, 2b
        nop
        addiu   $s1, $s1, 1
        li      $t1, 400
        bne     $s1, $t1, 1b
        nop
        jr      $zero
        nop

        .org    0x100
f:      addiu   $sp, $sp, -8
        sw      $a0, 0($sp)
        sw      $ra, 4($sp)
        lui     $t2, 0x2402           # addiu v0, zero, imm
        andi    $t3, $a0, 0x7FFF
        or      $t2, $t2, $t3
        lui     $t4, 0x800A
        sw      $t2, 0x2000($t4)
        lw      $t5, 0($sp)
        lw      $ra, 4($sp)
        addiu   $sp, $sp, 8
        jr      $ra
        addu    $s4, $s4, $t5

        .org    0x2000
g:      addiu   $v0, $zero, 0
        jr      $ra
        nop
