# A callee that returns with its caller's stack moved. f's epilogue jumps
# through ra in the delay of the load that restores it (lw ra; jr ra): it
# jumps to the return address its own call of g left, inside itself, runs
# its epilogue once more and returns with the stack 32 bytes above the
# caller's. The caller sets its stack again each turn. The sum of f's
# answers ends in s3.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        move    $s1, $zero
        move    $s3, $zero
1:      lui     $sp, 0x800B
        ori     $sp, $sp, 0x0F00
        jal     f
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
        sw      $a0, 0($sp)
        jal     g
        nop
        lw      $v0, 0($sp)
        addu    $v0, $v0, $s1
        lw      $ra, 28($sp)
        jr      $ra
        addiu   $sp, $sp, 32

g:      jr      $ra
        nop
