# A unit called again and again from one loop, with its lines driven out
# between the calls on some turns and left alone on the others: h (0x800A1100)
# lies 4 KiB past f (0x800A0100), on f's first lines, and runs after every
# fourth call; every eighth turn drops words of f's lines with the cache
# isolated; two turns near the end call f with the cache switched off, then
# on again. f calls itself once per call, so one run of f's code starts
# inside another. The calls that find f's lines held must refill nothing, the
# others exactly what went.
# _start calls f 40 times and keeps the results at 0x80100000.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x8010
        ori     $s1, $zero, 40
        li      $s2, 0x1234
        lui     $s3, 0x800A
        lui     $s4, 0xFFFE
        mfc0    $s5, $12                # the status word as it is, and with the cache isolated
        lui     $s6, 1
        or      $s6, $s6, $s5
        ori     $s7, $zero, 0x800       # cache control: the instruction cache alone on, or nothing
        move    $s8, $zero
1:      ori     $a1, $zero, 1
        jal     f
        move    $a0, $s2
        sw      $v0, 0($s0)
        addiu   $s0, $s0, 4
        addu    $s2, $s2, $v0
        addiu   $s1, $s1, -1
        andi    $t0, $s1, 3
        bne     $t0, $zero, 2f
        andi    $t0, $s1, 7
        jal     h                       # f's first lines driven out
        move    $a0, $s2
        addu    $s2, $s2, $v0
        andi    $t0, $s1, 7
2:      xori    $t0, $t0, 6
        bne     $t0, $zero, 3f
        xori    $t1, $s1, 5
        mtc0    $s6, $12
        nop
        sw      $zero, 0x124($s3)       # two words of f's last lines dropped
        sw      $zero, 0x130($s3)
        mtc0    $s5, $12
        nop
3:      bne     $t1, $zero, 4f
        xori    $t1, $s1, 3
        sw      $s8, 0x130($s4)         # the instruction cache off for two calls
4:      bne     $t1, $zero, 5f
        nop
        sw      $s7, 0x130($s4)         # and on again
5:      bne     $s1, $zero, 1b
        nop
        jr      $zero
        nop

        .org    0x100
f:      addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        sll     $v0, $a0, 3
        addu    $v0, $v0, $a0
        beq     $a1, $zero, 6f
        xori    $v0, $v0, 0x3C3C
        move    $a0, $v0
        jal     f                       # once more, inside this call
        move    $a1, $zero
        addu    $v0, $v0, $a0
6:      srl     $t6, $v0, 7
        xor     $v0, $v0, $t6
        lw      $ra, 4($sp)
        addiu   $sp, $sp, 8
        jr      $ra
        nop

        .org    0x1100
h:      sll     $v0, $a0, 2
        addu    $v0, $v0, $a0
        xori    $v0, $v0, 0x0F0F
        srl     $v1, $v0, 3
        jr      $ra
        addu    $v0, $v0, $v1
