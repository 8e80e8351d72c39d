# The memory-card steps (0x2B20-0x36D8): the busy wait, the read and write
# steps, the probe and status, and the data-block fast path.
        .include "bios.inc"
        .include "kernel/sio_driver.inc"

        BLOCK kdrv2, 0x2B20

# Busy-wait of a0 + 1 passes, counting in the caller's word at 0(sp).
FUNC kernel_busy_wait, 0x2B20
        sw      $a0, 0($sp)
1:      lw      $v0, 0($sp)
        nop
        addiu   $v1, $v0, -1
        bne     $v0, $zero, 1b
        sw      $v1, 0($sp)
        jr      $ra
        nop

# ---------------------------------------------------------------------------
# Memory-card steps. The step driver (0x3834) calls the port's step routine
# once per byte, the step counter 0x4C48 already advanced; each step reads
# the card's answer to the byte before, sends the next, acknowledges the
# port and IRQ7, and answers 0 (go on), 1 (complete) or -1 (failed).

# One byte exchange: the card's answer to the byte before into got, the
# next byte out.
.macro SIO_SWAP got, send, base=$v1
        lbu     \got, 0x1040(\base)
        sb      \send, 0x1040(\base)
.endm

# v0 = 1 unless the answer got is value (0 then), and on at tail.
.macro SIO_EXPECT got, value, tail
        xori    $v0, \got, \value
        j       \tail
        sltu    $v0, $zero, $v0
.endm

# The acknowledge after a byte: SIO0 control bit 4, then IRQ7 in I_STAT.
.macro SIO_ACK tmp=$v0, base=$v1
        lhu     \tmp, 0x104A(\base)
        nop
        ori     \tmp, \tmp, 0x10
        sh      \tmp, 0x104A(\base)
        addiu   \tmp, $zero, -0x81
        sw      \tmp, 0x1070(\base)
.endm

# Step 1 of every operation: the port selected (0x4C60 and SIO0 control),
# the card addressed with 0x81 + the channel's low nibble, the transfer
# marked running. idx = 4 * port; t is clobbered, and v0.
.macro CARD_SELECT port, idx, base, t
        sltu    \t, $zero, \port
        sll     \t, \t, 13
        sw      \t, 0x4C60($zero)
        ori     \t, \t, 0x1003
        sh      \t, 0x104A(\base)
        lw      \t, 0x4C10(\idx)        # the channel
        lbu     $v0, 0x1040(\base)      # the answer before: dropped
        andi    \t, \t, 0xF
        addiu   \t, \t, 0x81
        andi    \t, \t, 0xFF
        sb      \t, 0x1040(\base)
        SIO_ACK $v0, \base
        addiu   $v0, $zero, 1
        sw      $v0, 0x4C5C($zero)
.endm

# The fast path's acknowledge, the byte (v0) into the port's checksum, and
# the count advanced; v0 = the new count.
.macro FAST_SUM
        SIO_ACK $at
        lw      $at, 0x4C34($zero)
        nop
        lw      $k0, 0($at)
        nop
        xor     $k0, $k0, $v0
        sw      $k0, 0($at)
        lw      $v0, 0x4C30($zero)
        nop
        addiu   $v0, $v0, 1
        sw      $v0, 0x4C30($zero)
.endm

# The report of a new card or a refused write a step makes itself: the
# kernel call (t1 = call), then the event (0xF0000011, code); the caller
# has set the status byte and saved ra.
.macro CARD_REPORT call, code_op, code
        lw      $v0, 0x4C58($zero)
        nop
        sw      $v0, 0x4C54($zero)
        addiu   $t1, $zero, \call
        addiu   $v0, $zero, 0xA0
        jalr    $v0
        nop
        lui     $a0, 0xF000
        ori     $a0, $a0, 0x11
        jal     0x2610
        \code_op $a1, $zero, \code
        addiu   $v0, $zero, 1
        sw      $v0, 0x4C50($zero)      # the driver adds no report of its own
.endm

# Read of one frame, the port's step routine: the step's routine from the
# read table at 0xBFC0A324, entered with a0 = port, a2 = 4 * port, v0 = the
# frame, v1 = 0x1F800000, a3 = 0.
FUNC card_read_step, 0x2B5C
        lw      $a0, 0x4C58($zero)
        lw      $v1, 0x4C48($zero)
        sll     $a2, $a0, 2
        lw      $v0, 0x4C08($a2)
        addiu   $v1, $v1, -1
        sltiu   $a1, $v1, 13
        beq     $a1, $zero, card_read_fail      # no such step
        sll     $v1, $v1, 2
        lui     $a1, 0xBFC1
        addu    $a1, $a1, $v1
        lw      $a1, -0x5CDC($a1)       # 0xBFC0A324
        addiu   $a3, $zero, 0
        lui     $v1, 0x1F80
        jr      $a1
        nop

FUNC card_read_select, 0x2BAC
        CARD_SELECT $a0, $a2, $v1, $a1
card_read_ok:
        jr      $ra
        addiu   $v0, $zero, 0

FUNC card_read_cmd, 0x2C18
        lbu     $v0, 0x1040($v1)
        addiu   $a1, $zero, 0x52
        sb      $a1, 0x1040($v1)
card_read_ack:
        SIO_ACK
        j       card_read_ok
        nop

# Step 3: the card's flag byte; a new card (bit 3) ends the read with its
# own report (status 8, A0:AA, event 0x2000) unless the check is off.
FUNC card_read_flag, 0x2C4C
        SIO_SWAP $a1, $zero
        SIO_ACK
        lw      $v0, 0x4C44($zero)
        nop
        bne     $v0, $zero, card_read_ok
        andi    $a3, $a1, 8
        beq     $a3, $zero, card_read_ret       # v0 = 0
        nop
        addiu   $v0, $zero, 8
        sb      $v0, 0x4C4C($a0)
        addiu   $sp, $sp, -0x18
        sw      $ra, 0x14($sp)
        CARD_REPORT 0xAA, addiu, 0x2000         # a0 = port, a1 = the flag
        lw      $ra, 0x14($sp)
        addiu   $sp, $sp, 0x18
        jr      $ra
        addiu   $v0, $zero, -1

# Steps 4 to 9: the card's fixed answers 0x5A, 0x5D, -, -, 0x5C, 0x5D
# around the frame number's two bytes.
FUNC card_read_id1, 0x2CF8
        SIO_SWAP $a3, $zero
        SIO_ACK
        xori    $v0, $a3, 0x5A
        sltu    $v0, $zero, $v0
card_read_neg:
        jr      $ra
        subu    $v0, $zero, $v0

FUNC card_read_msb, 0x2D2C
        sra     $a1, $v0, 8
        SIO_SWAP $a3, $a1
card_read_5d:
        SIO_ACK
        SIO_EXPECT $a3, 0x5D, card_read_neg

FUNC card_read_lsb, 0x2D60
        SIO_SWAP $a3, $v0
        j       card_read_ack
        nop

FUNC card_read_gap, 0x2D74
        SIO_SWAP $a3, $zero
        j       card_read_ack
        nop

FUNC card_read_ack1, 0x2D88
        SIO_SWAP $a3, $zero
        SIO_ACK
        SIO_EXPECT $a3, 0x5C, card_read_neg

FUNC card_read_ack2, 0x2DB8
        SIO_SWAP $a3, $zero
        j       card_read_5d
        nop

# Steps 10 and 11: the frame number echoed; 10 seeds the checksum, 11
# hands the data bytes 0-126 to the fast path (0x4C40).
FUNC card_read_echo_msb, 0x2DCC
        SIO_SWAP $a1, $zero
        SIO_ACK $a3
        sra     $a3, $v0, 8
        bne     $a1, $a3, card_read_fail
        xor     $a1, $a1, $v0
        andi    $a1, $a1, 0xFF
        sw      $a1, 0x4C20($a2)
        lui     $a3, 1
        addu    $a3, $a3, $a0
        sb      $zero, -0x5168($a3)     # 0xAE98 + port: the byte of step 11
        jr      $ra
        addiu   $v0, $zero, 0

FUNC card_read_echo_lsb, 0x2E28
        lui     $a3, 1
        addu    $a3, $a3, $a0
        lbu     $a0, -0x5168($a3)
        SIO_SWAP $a1, $a0
        SIO_ACK $a3
        andi    $a3, $v0, 0xFF
        bne     $a1, $a3, card_read_fail
        addiu   $a3, $zero, 1
        sw      $a3, 0x4C40($zero)
        jr      $ra
        addiu   $v0, $zero, 0

# Step 12: data byte 127, which the fast path leaves.
FUNC card_read_last, 0x2E74
        lw      $a1, 0x4C28($a2)
        SIO_SWAP $a0, $zero
        SIO_ACK
        sb      $a0, 0x7F($a1)
        lw      $a3, 0x4C20($a2)
        nop
        xor     $a3, $a3, $a0
        sw      $a3, 0x4C20($a2)
        jr      $ra
        addiu   $v0, $zero, 0

# Step 13: the card's checksum, then its end byte (no acknowledge comes
# with it: SIO0 status is polled), which must be 0x47.
FUNC card_read_end, 0x2ED0
        SIO_SWAP $a0, $zero
        SIO_ACK
        lw      $a3, 0x4C20($a2)
        nop
        bne     $a0, $a3, card_read_fail
        nop
1:      lhu     $a3, 0x1044($v1)
        nop
        andi    $a3, $a3, 2
        beq     $a3, $zero, 1b
        nop
        lbu     $a0, 0x1040($v1)
        addiu   $v0, $zero, 1
        xori    $a0, $a0, 0x47
        beq     $a0, $zero, card_read_ret
        nop
card_read_fail:
        addiu   $v0, $zero, -1
card_read_ret:
        jr      $ra
        nop

# Write of one frame, the port's step routine: the step's routine from the
# write table at 0xBFC0A358, in a 0x18-byte frame holding the driver's ra,
# entered with a0 = port, a1 = 4 * port, v0 = the frame, v1 = 0x1F800000,
# a3 = 0; every step leaves through the epilogue 0x3004.
FUNC card_write_step, 0x2F44
        lw      $a0, 0x4C58($zero)
        lw      $v1, 0x4C48($zero)
        sll     $a1, $a0, 2
        lw      $v0, 0x4C08($a1)
        addiu   $v1, $v1, -1
        sltiu   $a2, $v1, 10
        beq     $a2, $zero, card_write_range    # no such step, no frame
        sll     $v1, $v1, 2
        lui     $a2, 0xBFC1
        addu    $a2, $a2, $v1
        lw      $a2, -0x5CA8($a2)       # 0xBFC0A358
        addiu   $sp, $sp, -0x18
        lui     $v1, 0x1F80
        sw      $ra, 0x14($sp)
        jr      $a2
        addiu   $a3, $zero, 0

FUNC card_write_select, 0x2F9C
        CARD_SELECT $a0, $a1, $v1, $a2
card_write_ok:                          # the steps' shared ends: v0 = 0,
        addiu   $v0, $zero, 0
card_write_out:                         # and the epilogue
        lw      $ra, 0x14($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 0x18

FUNC card_write_cmd, 0x3014
        lbu     $v0, 0x1040($v1)
        addiu   $a2, $zero, 0x57
        sb      $a2, 0x1040($v1)
card_write_ack:
        SIO_ACK
        j       card_write_out
        addiu   $v0, $zero, 0

# Step 3: the flag byte, kept for step 10; a new card ends the write with
# its own report (status 1, A0:AA, event 0x2000) unless the check is off.
FUNC card_write_flag, 0x3048
        SIO_SWAP $a1, $zero
        SIO_ACK
        lui     $v0, 1
        addu    $v0, $v0, $a0
        sb      $a1, -0x516C($v0)       # 0xAE94 + port
        lw      $v0, 0x4C44($zero)
        nop
        bne     $v0, $zero, card_write_ok
        andi    $a1, $a1, 8
        beq     $a1, $zero, card_write_out      # v0 = 0, the check word: the write goes on
        addiu   $a2, $zero, 1
        sb      $a2, 0x4C4C($a0)
        CARD_REPORT 0xAA, addiu, 0x2000         # a0 = port, a1 = 8
card_write_fail:
        j       card_write_out
        addiu   $v0, $zero, -1

FUNC card_write_id1, 0x30EC
        SIO_SWAP $a3, $zero
        SIO_ACK
        xori    $v0, $a3, 0x5A
        sltu    $v0, $zero, $v0
card_write_neg:
        j       card_write_out
        subu    $v0, $zero, $v0

# Steps 5 and 6: the frame number's bytes, after the card's 0x5D; the
# checksum seeded with them, and the data block handed to the fast path,
# which sends bytes 0-127 from the buffer.
FUNC card_write_msb, 0x3120
        sra     $v0, $v0, 8
        SIO_SWAP $a2, $v0
        SIO_ACK $a3
        addiu   $a3, $zero, 0x5D
        bne     $a2, $a3, card_write_fail
        nop
        j       card_write_ok
        sw      $v0, 0x4C20($a1)

FUNC card_write_lsb, 0x3168
        SIO_SWAP $a2, $v0
        SIO_ACK $a3
        lw      $a3, 0x4C20($a1)
        andi    $v0, $v0, 0xFF
        xor     $a3, $a3, $v0
        sw      $a3, 0x4C20($a1)
        addiu   $a3, $zero, 1
        j       card_write_ok
        sw      $a3, 0x4C40($zero)

# Steps 7 to 9: the checksum sent, then the card's 0x5C and 0x5D.
FUNC card_write_sum, 0x31BC
        lbu     $a2, 0x1040($v1)
        lw      $v0, 0x4C20($a1)
        SIO_SWAP $a2, $v0
        j       card_write_ack
        nop

FUNC card_write_gap, 0x31E4
        SIO_SWAP $a2, $zero
        j       card_write_ack
        nop

FUNC card_write_ack1, 0x31F8
        SIO_SWAP $a3, $zero
        SIO_ACK
        SIO_EXPECT $a3, 0x5C, card_write_neg

# Step 10: the card's 0x5D, then its end byte (polled, no acknowledge),
# which must be 0x47. A card that flagged a failed write (bit 2 at step 3)
# is reported here (status 1, A0:AA, event 0x8001) unless the check is off.
FUNC card_write_end, 0x3228
        lui     $a1, 0x1F80
        SIO_SWAP $a2, $zero
        SIO_ACK
        addiu   $a3, $zero, 0x5D
        bne     $a2, $a3, card_write_out
        addiu   $v0, $zero, -1
1:      lhu     $v0, 0x1044($v1)
        nop
        andi    $v0, $v0, 2
        beq     $v0, $zero, 1b
        nop
        lw      $v0, 0x4C44($zero)
        nop
        bne     $v0, $zero, 2f
        lui     $v0, 1
        addu    $v0, $v0, $a0
        lbu     $v0, -0x516C($v0)       # the flag of step 3
        nop
        andi    $v0, $v0, 4
        beq     $v0, $zero, 2f
        nop
        lw      $v0, 0x4C58($zero)
        addiu   $a2, $zero, 1
        lui     $a0, 1
        sb      $a2, 0x4C4C($v0)
        addu    $a0, $a0, $v0
        addiu   $a0, $a0, -0x516C       # a0 = 0xAE94 + port, a1 = 0x1F800000
        CARD_REPORT 0xAA, ori, 0x8001
        lui     $v1, 0x1F80
2:      lbu     $a0, 0x1040($v1)
        nop
        xori    $a0, $a0, 0x47
        bne     $a0, $zero, card_write_fail
        nop
        j       card_write_out
        addiu   $v0, $zero, 1
card_write_range:
        jr      $ra
        addiu   $v0, $zero, -1

# The probe, the port's step routine itself: steps 1 to 4 by the counter,
# any other count -1. Step 3 reports a card flag with bit 2 (A0:A8, 0x8000)
# or bit 3 (A0:AA, 0x2000) itself; step 4 wants the card's 0x5A and sends
# nothing while the word 0x4BFC is set.
FUNC card_probe, 0x330C
        lw      $v0, 0x4C48($zero)
        lw      $v1, 0x4C58($zero)
        addiu   $a2, $zero, 0
        addiu   $a0, $zero, 3
        beq     $v0, $a0, 3f
        slti    $a0, $v0, 4
        beq     $a0, $zero, 4f
        addiu   $a0, $zero, 1
        beq     $v0, $a0, 1f
        addiu   $a1, $zero, 0
        addiu   $a0, $zero, 2
        beq     $v0, $a0, 2f
        lui     $a3, 0x1F80
card_probe_fail:
        jr      $ra
        addiu   $v0, $zero, -1
4:      addiu   $a0, $zero, 4
        bne     $v0, $a0, card_probe_fail
        lui     $a3, 0x1F80
        lw      $v1, 0x4BFC($zero)
        lbu     $a0, 0x1040($a3)
        bne     $v1, $zero, 5f
        nop
        sb      $zero, 0x1040($a3)
5:      SIO_ACK $v0, $a3
        xori    $a0, $a0, 0x5A
        bne     $a0, $zero, card_probe_fail
        addiu   $v0, $zero, 1
card_probe_ret:
        jr      $ra
        nop
1:      sll     $a2, $v1, 2
        lui     $a3, 0x1F80
        CARD_SELECT $v1, $a2, $a3, $a0
card_probe_ok:
        jr      $ra
        addiu   $v0, $zero, 0
2:      lbu     $v0, 0x1040($a3)
        addiu   $a0, $zero, 0x52
        sb      $a0, 0x1040($a3)
        SIO_ACK $v0, $a3
        j       card_probe_ok
        nop
3:      lui     $a3, 0x1F80
        SIO_SWAP $a0, $zero, $a3
        SIO_ACK $v0, $a3
        lw      $v0, 0x4C44($zero)
        nop
        bne     $v0, $zero, card_probe_ok
        andi    $a1, $a0, 0x0C
        beq     $a1, $zero, card_probe_ret      # v0 = 0
        nop
        addiu   $sp, $sp, -0x18
        sw      $ra, 0x14($sp)
        addiu   $v0, $zero, 1
        lw      $v1, 0x4C58($zero)
        andi    $a0, $a0, 4
        sb      $v0, 0x4C4C($v1)
        bne     $a0, $zero, 6f
        nop
        CARD_REPORT 0xAA, addiu, 0x2000
        b       7f
        nop
6:      CARD_REPORT 0xA8, ori, 0x8000
7:      lw      $ra, 0x14($sp)
        addiu   $sp, $sp, 0x18
        jr      $ra
        addiu   $v0, $zero, -1

# A port's status byte (a0 = port), and the wait until the port is idle.
FUNC card_status, 0x350C
        lbu     $v0, 0x4C4C($a0)
        nop
        jr      $ra
        nop

FUNC card_wait, 0x3524
        addiu   $a0, $a0, 0x4C4C
1:      lbu     $v0, 0($a0)
        nop
        andi    $v1, $v0, 1
        beq     $v1, $zero, 1b
        nop
        jr      $ra
        nop

# The data-block fast path, called from the exception entry's patch slot
# (0x281C) with at, v0, v1, ra and EPC saved: while the flag 0x4C40 is set
# and IRQ7 is pending and enabled, one data byte per interrupt between SIO0
# and the buffer, into the checksum, and the exception ends here. 0x357C-
# 0x358B is a patch range: it must stay these four words.
FUNC card_fast_path, 0x3554
        lw      $v0, 0x4C40($zero)
        lui     $v1, 0x1F80
        nop
        beq     $v0, $zero, card_fast_out
        nop
        lw      $v0, 0x1070($v1)        # I_STAT
        nop
        andi    $v0, $v0, 0x80
        beq     $v0, $zero, card_fast_out
        nop
        lw      $v0, 0x1074($v1)        # 0x357C: I_MASK
        nop
        andi    $v0, $v0, 0x80
        beq     $v0, $zero, card_fast_out
        nop
        lw      $v0, 0x4C3C($zero)      # 0x3590: the port's status byte
        addiu   $k0, $zero, 0
        lbu     $v0, 0($v0)
        addiu   $at, $zero, 2
        beq     $v0, $at, 2f
        nop
        addiu   $at, $zero, 4
        bne     $v0, $at, card_fast_exit        # none of a data block's
        nop
        lw      $k0, 0x4C38($zero)      # send
        addiu   $at, $zero, 0
        lbu     $v0, 0($k0)
        addiu   $k0, $k0, 1
        sw      $k0, 0x4C38($zero)
        SIO_SWAP $at, $v0
        FAST_SUM
        sltiu   $v0, $v0, 0x80
        bne     $v0, $zero, card_fast_exit
        nop
        b       card_fast_exit
        sw      $zero, 0x4C40($zero)
2:      lbu     $v0, 0x1040($v1)        # receive
        lw      $k0, 0x4C38($zero)
        addiu   $at, $zero, 0
        sb      $v0, 0($k0)
        addiu   $k0, $k0, 1
        sw      $k0, 0x4C38($zero)
        sb      $zero, 0x1040($v1)
        FAST_SUM
        sltiu   $v0, $v0, 0x7F
        bne     $v0, $zero, card_fast_exit
        nop
        b       card_fast_exit
        sw      $zero, 0x4C40($zero)
card_fast_out:
        jr      $ra
        nop
card_fast_exit:                         # the interrupted code resumes
        lw      $k0, 0x108($zero)
        nop
        lw      $k0, 0($k0)
        nop
        lw      $at, 0x0C($k0)
        lw      $v0, 0x10($k0)
        lw      $v1, 0x14($k0)
        lw      $ra, 0x84($k0)
        lw      $k0, 0x88($k0)
        nop
        jr      $k0
        rfe

        .org    0x36D8 - BLOCK_BASE     # the next area starts there
