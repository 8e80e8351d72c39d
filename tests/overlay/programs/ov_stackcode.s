# A unit's frame in a page where code comes to run: f (0x800A0100) keeps its
# frame at the top of the stack page 0x800B0000 and writes a routine into it
# (addiu v0, zero, n; jr ra; nop) every turn; from turn 100 on, past the
# first frame, it calls it there. The routine's first run makes the stack
# page one that code ran in, after the unit last looked at its stack, so
# each later turn's frame stores rewrite code, and the interpreter must see
# every rewrite. The sum of the answers ends in s3.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $sp, 0x800B
        ori     $sp, $sp, 0x0F00
        move    $s1, $zero
        move    $s3, $zero
1:      jal     f
        move    $a0, $s1
        addu    $s3, $s3, $v0
        li      $t0, 3000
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
f:      addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        lui     $t2, 0x2402           # addiu v0, zero, imm
        andi    $t3, $a0, 0x7FFF
        or      $t2, $t2, $t3
        lui     $t4, 0x03E0           # jr ra
        ori     $t4, $t4, 0x0008
        sw      $t2, 0($sp)
        sw      $t4, 4($sp)
        sw      $zero, 8($sp)
        slti    $t5, $a0, 100
        bne     $t5, $zero, 3f
        move    $v0, $zero
        jalr    $sp
        nop
3:      lw      $ra, 28($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32
