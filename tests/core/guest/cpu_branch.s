# Branches, jumps and their delay slots; results at 0x80100000.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x8010
        li      $t0, 0
        # taken beq: the delay slot runs, the fall-through does not
        beq     $zero, $zero, 1f
        addiu   $t0, $t0, 1             # delay slot
        addiu   $t0, $t0, 100           # skipped
1:      sw      $t0, 0($s0)             # 1
        # not-taken bne: delay slot and fall-through both run
        li      $t0, 0
        bne     $zero, $zero, 2f
        addiu   $t0, $t0, 1
        addiu   $t0, $t0, 10
2:      sw      $t0, 4($s0)             # 11
        # blez / bgtz / bltz / bgez on -1, 0, 1
        li      $t1, -1
        li      $t0, 0
        blez    $t1, 3f
        nop
        ori     $t0, $t0, 0x100
3:      bgtz    $t1, 4f
        nop
        ori     $t0, $t0, 0x1
4:      bltz    $zero, 5f
        nop
        ori     $t0, $t0, 0x2
5:      bgez    $zero, 6f
        nop
        ori     $t0, $t0, 0x200
6:      sw      $t0, 8($s0)             # 0x3
        # bltzal links even when not taken; bgezal taken
        li      $ra, 0
        bltzal  $zero, 7f
        nop
7:      la      $t2, 7b
        subu    $t3, $ra, $t2           # ra = address of bltzal + 8 = label 7
        sw      $t3, 12($s0)            # 0
        bgezal  $zero, sub1
        li      $v1, 0x55               # delay slot runs before the call
        sw      $v0, 16($s0)            # 0x56 (sub1 returns v1 + 1)
        # jal / jr and jalr with another link register
        jal     sub1
        li      $v1, 0x70
        sw      $v0, 20($s0)            # 0x71
        la      $t4, sub2
        jalr    $s1, $t4
        li      $v1, 0x10
        sw      $v0, 24($s0)            # 0x30
        # j over code, with a store in the delay slot
        j       8f
        sw      $t1, 28($s0)            # -1
        sw      $zero, 28($s0)          # skipped
8:      # a loop: sum 1..100 with the counter update in the delay slot
        li      $t5, 100
        li      $t6, 0
9:      addu    $t6, $t6, $t5
        bne     $t5, $zero, 9b
        addiu   $t5, $t5, -1
        sw      $t6, 32($s0)            # 5050 (+0 for the final pass)
        # a branch reads its operands before the delay slot changes them
        li      $t7, 1
        beq     $t7, $zero, 10f
        li      $t7, 0
        ori     $t8, $zero, 0xAA
        b       11f
        nop
10:     ori     $t8, $zero, 0xBB
11:     sw      $t8, 36($s0)            # 0xAA
        # a taken jump in a delay slot: the first target runs as its delay
        # slot, then the second target is taken
        li      $t0, 0
        j       20f
        j       21f
        nop
20:     addiu   $t0, $t0, 1             # runs once, as the delay slot of j 21f
        addiu   $t0, $t0, 0x10          # skipped
        nop
21:     sw      $t0, 40($s0)            # 1
        # a branch in a delay slot that is not taken changes nothing
        li      $t0, 0
        b       22f
        bne     $zero, $zero, 23f
        nop
22:     addiu   $t0, $t0, 2
        addiu   $t0, $t0, 0x20
        b       24f
        nop
23:     li      $t0, 0xBAD
24:     sw      $t0, 44($s0)            # 0x22
        # a jal in a delay slot links past itself; its delay slot is the first target
        li      $v0, 0
        j       25f
        jal     sub3
        nop
25:     addiu   $v0, $v0, 3             # before the call and again after its return
        la      $t2, 25b
        subu    $t3, $ra, $t2
        sw      $t3, 48($s0)            # 0
        sw      $v0, 52($s0)            # 0x36
        # a jump in the delay slot of a branch not taken: it still jumps, after its own delay slot
        li      $t0, 0
        bne     $zero, $zero, 27f
        j       26f
        addiu   $t0, $t0, 4             # the jump's delay slot
        addiu   $t0, $t0, 0x40          # skipped
26:     sw      $t0, 56($s0)            # 4
27:
        li      $v0, 0x600D
        jr      $zero
        nop

sub1:   jr      $ra
        addiu   $v0, $v1, 1

sub2:   jr      $s1
        addiu   $v0, $v1, 0x20

sub3:   jr      $ra
        addiu   $v0, $v0, 0x30
