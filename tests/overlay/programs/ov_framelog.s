# Stores a listening debug server records: f (0x800A0600) keeps its argument
# and locals in a frame at fp, as code built without optimisation does,
# stores a global (0x800A2000, in a page no code runs in) between them and
# two more of its page through uncached and user-segment pointers, reads
# the interrupt mask and, in a block of its own, stores one more local while
# ra holds another for a moment; then one global of each width, each store
# alone in its block, and two words of a page the server watches a line of
# (0x80097420), one beside the line and one on it. After 40 calls _start notes that it is done in the
# global's next word (0x800A2004) and waits there for the client.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        move    $s3, $zero
        move    $s1, $zero
        la      $s5, 0x800A2000
        la      $s6, 0x80097400
1:      jal     f
        move    $a0, $s1
        addu    $s3, $s3, $v0
        addiu   $s1, $s1, 1
        li      $t1, 40
        bne     $s1, $t1, 1b
        nop
        li      $t0, 1
        sw      $t0, 4($s5)
2:      b       2b
        nop

        .org    0x600
f:      addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        sw      $fp, 24($sp)
        move    $fp, $sp
        sw      $a0, 32($fp)
        lw      $v0, 32($fp)
        nop
        addiu   $v0, $v0, 7
        sw      $v0, 16($fp)
        sw      $v0, 0($s5)
        lui     $t5, 0xA00A
        sw      $v0, 0x2010($t5)      # the global's page through KSEG1
        lui     $t6, 0x000A
        sh      $v0, 0x2014($t6)      # and through KUSEG
        sh      $v0, 20($fp)
        sb      $v0, 22($fp)
        lui     $t0, 0x1F80
        lw      $t1, 0x1074($t0)
        b       3f
        nop
3:      lw      $v1, 16($fp)
        lhu     $t2, 20($fp)
        lbu     $t3, 22($fp)
        addu    $v0, $v1, $t2
        addu    $v0, $v0, $t3
        addu    $v0, $v0, $t1
        move    $t7, $ra
        lw      $ra, 16($fp)          # a local in ra for one store
        nop
        sw      $v0, 8($fp)
        move    $ra, $t7
        b       4f
        nop
4:      sw      $v0, 8($s5)           # stores in blocks with no frame guard
        b       5f
        nop
5:      sh      $v0, 12($s5)
        b       6f
        nop
6:      sb      $v0, 14($s5)
        sw      $v0, 0($s6)           # a page the server watches bytes of, off them
        b       7f
        nop
7:      sw      $v0, 0x24($s6)        # and on them
        move    $sp, $fp
        lw      $fp, 24($sp)
        lw      $ra, 28($sp)
        lw      $t4, 8($sp)
        jr      $ra
        addiu   $sp, $sp, 32

        .org    0x2000
        .word   0, 0
