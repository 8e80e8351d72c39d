# Fake device routines and kernel calls for the file-layer tests, loaded at
# 0x80010000. Every fake logs {id, a0, a1, a2, a3} and answers from a table
# the test fills; a non-zero error word for its id goes to a0's +0x18 (the
# file entry) first. Two ids move data: FEED copies a2 bytes from the feed
# into a1, SINK appends a2 bytes from a1 to the sink; both answer a2.
        .set    noreorder
        .section .text.start
        .globl  _start
_start:
# Control block at +0x000 (offsets shared with the test):
#   +0x00 log cursor, +0x04 feed cursor, +0x08 sink cursor
#   +0x40 answers[32], +0xC0 error words[32]
ctl:
        .space  0x140

        .set    FEED, 30
        .set    SINK, 31

        .org    0x200
common:
        lui     $t1, %hi(ctl)
        addiu   $t1, $t1, %lo(ctl)
        lw      $t2, 0x00($t1)
        nop
        sw      $t0, 0($t2)
        sw      $a0, 4($t2)
        sw      $a1, 8($t2)
        sw      $a2, 12($t2)
        sw      $a3, 16($t2)
        addiu   $t2, $t2, 20
        sw      $t2, 0x00($t1)
        addiu   $t3, $zero, FEED
        beq     $t0, $t3, feed
        addiu   $t3, $zero, SINK
        beq     $t0, $t3, sink
        sll     $t3, $t0, 2
        addu    $t3, $t1, $t3
        lw      $v0, 0x40($t3)
        lw      $t4, 0xC0($t3)
        nop
        beq     $t4, $zero, 1f
        nop
        sw      $t4, 0x18($a0)
1:      jr      $ra
        nop
feed:
        lw      $t2, 0x04($t1)
        or      $t3, $zero, $zero
2:      beq     $t3, $a2, 3f
        addu    $t4, $t2, $t3
        lbu     $t4, 0($t4)
        addu    $t5, $a1, $t3
        sb      $t4, 0($t5)
        b       2b
        addiu   $t3, $t3, 1
3:      addu    $t2, $t2, $a2
        sw      $t2, 0x04($t1)
        jr      $ra
        or      $v0, $a2, $zero
sink:
        lw      $t2, 0x08($t1)
        or      $t3, $zero, $zero
4:      beq     $t3, $a2, 5f
        addu    $t4, $a1, $t3
        lbu     $t4, 0($t4)
        addu    $t5, $t2, $t3
        sb      $t4, 0($t5)
        b       4b
        addiu   $t3, $t3, 1
5:      addu    $t2, $t2, $a2
        sw      $t2, 0x08($t1)
        jr      $ra
        or      $v0, $a2, $zero

# One stub per id at +0x400 + 8 * id.
        .org    0x400
        .irp    n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        j       common
        addiu   $t0, $zero, \n
        .endr
