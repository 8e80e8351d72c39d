# Stores a listening debug server records round its whole ring, three times:
# f only loads from its frame at fp (its block's guard holds loads alone) and
# stores three words through a pointer it loaded there, off the guard, so
# the stores' records go at places fixed from the block's first. 4,300,000
# calls of three records each pass the ring's end at every residue of the
# block's start. _start then notes that it is done at 0x800A2004 and waits
# there for the client.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        la      $s5, 0x800A2000
        addiu   $sp, $sp, -32
        sw      $s5, 16($sp)
        move    $fp, $sp
        move    $s1, $zero
        li      $s2, 4300000
1:      jal     f
        move    $a1, $s1
        addiu   $s1, $s1, 1
        bne     $s1, $s2, 1b
        nop
        li      $t0, 1
        sw      $t0, 4($s5)
2:      b       2b
        nop

        .org    0x600
f:      lw      $a0, 16($fp)
        lw      $t0, 20($fp)
        addu    $t1, $t0, $a1
        sw      $t1, 0x40($a0)
        sw      $a1, 0x44($a0)
        sw      $t0, 0x48($a0)
        jr      $ra
        nop

        .org    0x2000
        .word   0, 0
