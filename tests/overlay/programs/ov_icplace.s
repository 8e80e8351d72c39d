# Root counter reads at their place in a block that refills its lines: f
# (0x800A0100) reads counter 0 (system clock) on its first, second, third
# and fourth line, one block of five lines. g (0x800A1100) lies on the same
# lines, so a call of f after g fetches all five, and each read sees the
# refills of the lines up to its own and none after: each gap between two
# reads holds one line's refill more than on a call that finds every line.
# A third call finds only f's third line dropped (by a store with the cache
# isolated): only the gap that enters that line holds a refill.
# Ends with the gaps: cold in s1-s3, warm in s4-s6, the dropped line's in a0-a2.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $t9, 0x1F80
        sw      $zero, 0x1104($t9)      # counter 0: system clock, free running
        lui     $s7, 0x800A
        jal     g
        nop
        jal     f
        nop
        subu    $s1, $t1, $t0
        andi    $s1, $s1, 0xFFFF
        subu    $s2, $t2, $t1
        andi    $s2, $s2, 0xFFFF
        subu    $s3, $t3, $t2
        andi    $s3, $s3, 0xFFFF
        jal     f
        nop
        subu    $s4, $t1, $t0
        andi    $s4, $s4, 0xFFFF
        subu    $s5, $t2, $t1
        andi    $s5, $s5, 0xFFFF
        subu    $s6, $t3, $t2
        andi    $s6, $s6, 0xFFFF
        mfc0    $t4, $12
        lui     $t5, 1
        or      $t5, $t4, $t5
        mtc0    $t5, $12                # the cache isolated
        nop
        sw      $zero, 0x120($s7)       # f's third line loses its first word
        mtc0    $t4, $12
        nop
        jal     f
        nop
        subu    $a0, $t1, $t0
        andi    $a0, $a0, 0xFFFF
        subu    $a1, $t2, $t1
        andi    $a1, $a1, 0xFFFF
        subu    $a2, $t3, $t2
        andi    $a2, $a2, 0xFFFF
        jr      $zero
        nop

        .org    0x100
f:      lui     $t9, 0x1F80             # line 1
        lhu     $t0, 0x1100($t9)
        nop
        nop
        lhu     $t1, 0x1100($t9)        # line 2
        nop
        nop
        nop
        nop                             # line 3
        lhu     $t2, 0x1100($t9)
        nop
        nop
        nop                             # line 4
        nop
        lhu     $t3, 0x1100($t9)
        jr      $ra
        nop                             # line 5

        .org    0x1100
g:      addiu   $v0, $zero, 1
        addiu   $v0, $v0, 1
        addiu   $v0, $v0, 1
        addiu   $v0, $v0, 1
        addiu   $v0, $v0, 1
        addiu   $v0, $v0, 1
        addiu   $v0, $v0, 1
        addiu   $v0, $v0, 1
        addiu   $v0, $v0, 1
        addiu   $v0, $v0, 1
        addiu   $v0, $v0, 1
        addiu   $v0, $v0, 1
        addiu   $v0, $v0, 1
        addiu   $v0, $v0, 1
        addiu   $v0, $v0, 1
        addiu   $v0, $v0, 1
        addiu   $v0, $v0, 1
        addiu   $v0, $v0, 1
        jr      $ra
        addiu   $v0, $v0, 1
