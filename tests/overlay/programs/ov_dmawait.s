# Device waits written the way -O0 C writes them, for the code generator:
# f (0x800A0100) clears a 1024-entry ordering table by DMA and waits on its
# CHCR through a pointer it reloads from the stack each turn; waits for the
# GPU with the register's address built inside the turn; walks the table,
# hooked to 32 fills, by GPU DMA and waits on that CHCR through a pointer in
# a global; then waits for the vertical blank with the load into its own
# base. Timer 2 interrupts every 0x3000 cycles and the GPU channel's end
# interrupts too: the handler (a jump at 0x80000080 leads there) adds the
# timer's count (how late it was taken) and its EPC to 0x80101400 and counts
# itself at 0x80101404, so an interrupt taken a turn early or late ends with
# other sums. _start calls f 40 times and ends with the handler's sums in s3
# and s4.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        mtc0    $zero, $12              # nothing taken while the vector is written
        la      $t0, handler
        sll     $t0, $t0, 4
        srl     $t0, $t0, 6
        lui     $t1, 0x0800
        or      $t0, $t0, $t1           # j handler
        li      $t1, 0x80000080
        sw      $t0, 0($t1)
        sw      $zero, 4($t1)
        jal     setup                   # sets s0 and t9
        nop
        ori     $t0, $zero, 0x48        # I_MASK: DMA and timer 2
        sw      $t0, 0x1074($t9)
        ori     $t0, $zero, 0x401
        mtc0    $t0, $12                # IEc and IM2
        ori     $s1, $zero, 40
        move    $s2, $zero
3:      jal     f
        move    $a0, $s2
        addiu   $s1, $s1, -1
        bne     $s1, $zero, 3b
        move    $s2, $v0
        mtc0    $zero, $12
        lw      $s3, 0x1400($s0)         # the handler's sums, where the registers show them
        lw      $s4, 0x1404($s0)
        jr      $zero
        nop

        .org    0x100
f:      addiu   $sp, $sp, -16
        sw      $fp, 12($sp)
        move    $fp, $sp
        lui     $t9, 0x1F80
        lui     $t0, 0x8010
        addiu   $t0, $t0, 0xFFC
        sw      $t0, 0x10E0($t9)        # D6_MADR: the table's last entry
        ori     $t0, $zero, 1024
        sw      $t0, 0x10E4($t9)
        li      $t0, 0x11000002
        sw      $t0, 0x10E8($t9)        # D6_CHCR: clear it
        ori     $t0, $t9, 0x10E8
        sw      $t0, 8($fp)             # wait_dma(&D6_CHCR)
4:      lw      $v0, 8($fp)
        nop
        lw      $v1, 0($v0)
        lui     $v0, 0x0100
        and     $v0, $v1, $v0
        bne     $v0, $zero, 4b
        nop
        lui     $t0, 0x8010
        li      $t1, 0x00101000
        sw      $t1, 0($t0)             # the first entry leads to the fills
5:      lui     $v0, 0x1F80             # while (!(GPUSTAT & (1 << 26)))
        ori     $v0, $v0, 0x1814
        lw      $v1, 0($v0)
        lui     $v0, 0x0400
        and     $v0, $v1, $v0
        beq     $v0, $zero, 5b
        nop
        li      $t0, 0x04000002
        sw      $t0, 0x1814($t9)        # GP1: DMA to GP0
        lui     $t0, 0x8010
        addiu   $t0, $t0, 0xFFC
        sw      $t0, 0x10A0($t9)        # D2_MADR
        sw      $zero, 0x10A4($t9)
        li      $t0, 0x01000401
        sw      $t0, 0x10A8($t9)        # D2_CHCR: walk the list
6:      lui     $v0, 0x8010             # while (*chcr2 & (1 << 24))
        lw      $v0, 0x1300($v0)
        nop
        lw      $v1, 0($v0)
        lui     $v0, 0x0100
        and     $v0, $v1, $v0
        bne     $v0, $zero, 6b
        nop
7:      lui     $v0, 0x1F80             # while (!(I_STAT & 1))
        ori     $v0, $v0, 0x1070
        lw      $v0, 0($v0)
        nop
        andi    $v0, $v0, 1
        beq     $v0, $zero, 7b
        nop
        li      $t0, -2
        sw      $t0, 0x1070($t9)        # acknowledge the blank only
        addiu   $v0, $a0, 1
        move    $sp, $fp
        lw      $fp, 12($sp)
        jr      $ra
        addiu   $sp, $sp, 16

# The program's data and devices: s0 0x80100000, t9 the I/O page.
setup:  lui     $s0, 0x8010
        lui     $t9, 0x1F80
        sw      $zero, 0x1400($s0)
        sw      $zero, 0x1404($s0)
        ori     $t0, $t9, 0x10A8
        sw      $t0, 0x1300($s0)         # the global pointer to the GPU channel's CHCR
        # 32 fills of 128x128, a node each, after the table's first entry:
        # the GPU's queue fills and the walk waits for room.
        li      $t1, 0x00800080
        li      $t2, 0x02203040
        li      $t6, 0x03101010         # the header: three words, the next node
        ori     $t3, $zero, 0
2:      addu    $t4, $s0, $t3
        sw      $t6, 0x1000($t4)
        sw      $t2, 0x1004($t4)
        sw      $zero, 0x1008($t4)
        sw      $t1, 0x100C($t4)
        addiu   $t3, $t3, 0x10
        addiu   $t6, $t6, 0x10
        slti    $t5, $t3, 0x200
        bne     $t5, $zero, 2b
        addiu   $t2, $t2, 0x1111
        li      $t0, 0x03FFFFFF
        sw      $t0, 0x11F0($s0)        # the last node ends the list
        li      $t0, 0x0058             # timer 2: system clock, reset and interrupt at the target, repeated
        sw      $t0, 0x1124($t9)
        li      $t0, 0x3000
        sw      $t0, 0x1128($t9)
        li      $t0, 0x0F654B21         # DPCR: the GPU and table channels on
        sw      $t0, 0x10F0($t9)
        li      $t0, 0x00840000         # DICR: the GPU channel's end interrupts
        sw      $t0, 0x10F4($t9)
        jr      $ra
        nop

handler:
        lui     $k1, 0x1F80
        lw      $k0, 0x1120($k1)        # timer 2: cycles since its target
        li      $at, 0xFFFFFFB7
        sw      $at, 0x1070($k1)        # acknowledge DMA and timer 2 only
        li      $at, 0x04840000
        sw      $at, 0x10F4($k1)        # and the channel's flag
        lui     $k1, 0x8010
        lw      $at, 0x1400($k1)
        nop
        addu    $at, $at, $k0
        mfc0    $k0, $14
        nop
        addu    $at, $at, $k0
        sw      $at, 0x1400($k1)
        lw      $at, 0x1404($k1)
        nop
        addiu   $at, $at, 1
        sw      $at, 0x1404($k1)
        mfc0    $k0, $14
        nop
        jr      $k0
        rfe
