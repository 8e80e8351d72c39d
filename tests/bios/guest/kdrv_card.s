# A card sector written and read back through the kernel's card calls:
# InitCard (B0:4A, pads on), StartCard (B0:4B), the card events (class
# 0xF0000011: 4 done, 0x8000 failed, 0x100 no answer, 0x2000 new card)
# opened in mark mode (B0:08) and enabled (B0:0C), the new-card check off
# (B0:50); then sector 0x123 written (B0:4E) on port 1 from a buffer whose
# byte i is i * 7 + 3, read back (B0:4F) into another, and sector 5 written
# on port 2. After each request the program tests the four events (B0:0B)
# until one occurs and logs its code:
#   0x80100000 the write's, 0x80100004 the read's, 0x80100008 1 when the read
#   gave the written bytes, 0x8010000C port 2's, 0x80100010 0x600D at the end.
# A refused request logs 0xDEAD.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
        .equ    OUT, 0x80100000
        .equ    SECTOR, 0x123
.macro B0 fn
        addiu   $t2, $zero, 0xB0
        jalr    $t2
        addiu   $t1, $zero, \fn
.endm
_start:
        lui     $s0, OUT >> 16
        addiu   $t0, $zero, 0x20        # the log and both buffers cleared
        or      $t1, $s0, $zero
1:      sw      $zero, 0($t1)
        addiu   $t0, $t0, -1
        bne     $t0, $zero, 1b
        addiu   $t1, $t1, 4
        addiu   $t0, $zero, 0
        addiu   $t3, $zero, 3
2:      addu    $t1, $s0, $t0           # the sector's bytes
        sb      $t3, 0x100($t1)
        sb      $zero, 0x200($t1)
        addiu   $t0, $t0, 1
        sltiu   $t1, $t0, 128
        bne     $t1, $zero, 2b
        addiu   $t3, $t3, 7
        addiu   $a0, $zero, 1
        B0      0x4A
        B0      0x4B
        addiu   $s1, $s0, 0x40          # the four events' handles from here
        la      $s4, specs
6:      lui     $a0, 0xF000
        ori     $a0, $a0, 0x11
        lw      $a1, 0($s4)
        addiu   $a2, $zero, 0x2000      # mark mode
        or      $a3, $zero, $zero
        B0      0x08
        sw      $v0, 0($s1)
        or      $a0, $v0, $zero
        B0      0x0C
        addiu   $s1, $s1, 4
        addiu   $s4, $s4, 4
        la      $t0, specs + 16
        bne     $s4, $t0, 6b
        nop
        B0      0x50                    # no new-card report for this card
        addiu   $a0, $zero, 0x00
        addiu   $a1, $zero, SECTOR
        addiu   $a2, $s0, 0x100
        B0      0x4E
        jal     await
        addiu   $s2, $s0, 0
        addiu   $a0, $zero, 0x00
        addiu   $a1, $zero, SECTOR
        addiu   $a2, $s0, 0x200
        B0      0x4F
        jal     await
        addiu   $s2, $s0, 4
        addiu   $t0, $zero, 0           # the bytes compared
        addiu   $t4, $zero, 1
3:      addu    $t1, $s0, $t0
        lbu     $t2, 0x100($t1)
        lbu     $t3, 0x200($t1)
        addiu   $t0, $t0, 1
        beq     $t2, $t3, 4f
        nop
        addiu   $t4, $zero, 0
4:      sltiu   $t1, $t0, 128
        bne     $t1, $zero, 3b
        nop
        sw      $t4, 8($s0)
        addiu   $a0, $zero, 0x10        # port 2: no card there
        addiu   $a1, $zero, 5
        addiu   $a2, $s0, 0x100
        B0      0x4E
        jal     await
        addiu   $s2, $s0, 0xC
        addiu   $t0, $zero, 0x600D
        sw      $t0, 0x10($s0)
5:      b       5b
        nop

# After a request (v0 = its answer): the code of the first of the four
# events that occurs, into the word at s2.
await:
        or      $s3, $ra, $zero
        bne     $v0, $zero, 1f
        addiu   $t0, $zero, 0xDEAD
        jr      $s3
        sw      $t0, 0($s2)
1:      addiu   $s4, $zero, 0           # event index 0-3
2:      sll     $t0, $s4, 2
        addu    $t0, $s0, $t0
        lw      $a0, 0x40($t0)
        B0      0x0B
        bne     $v0, $zero, 3f
        addiu   $s4, $s4, 1
        sltiu   $t0, $s4, 4
        bne     $t0, $zero, 2b
        nop
        b       1b
        nop
3:      la      $t0, specs - 4
        sll     $t1, $s4, 2
        addu    $t0, $t0, $t1
        lw      $t0, 0($t0)
        nop
        jr      $s3
        sw      $t0, 0($s2)

        .data
        .align  2
specs:  .word   4, 0x8000, 0x100, 0x2000
