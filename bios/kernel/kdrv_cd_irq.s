# The CD-ROM driver, interrupt side (0x6F8-0x1128): event resets, the
# sector transfer, DMA completion, the interrupt and its acknowledges.
        .include "bios.inc"
        .include "kernel/cd_driver.inc"

        BLOCK kdrv1, 0x6F8

# ---------------------------------------------------------------------------
# Event resets before a command: B0:20 on the driver's events (class
# 0xF0000003). The first leaves the data-ready and DMA-done events alone;
# the last reset is a tail call, so its v0 is the result.
.macro EVENTS_RESET_HEAD first
        addiu   $sp, $sp, -0x20
        addiu   $t1, $zero, 0x20
        sw      $ra, 0x1C($sp)
        sw      $s1, 0x18($sp)
        sw      $s0, 0x14($sp)
        lui     $s1, 0xF000
        addiu   $s0, $zero, 0xB0
        addiu   $a1, $zero, \first
        jalr    $s0
        addiu   $a0, $s1, 3
.endm
# 0x80, 0x8000 and 0x100, then 0x200 as the tail call.
.macro EVENTS_RESET_TAIL
        addiu   $t1, $zero, 0x20
        addiu   $a1, $zero, 0x80
        jalr    $s0
        ori     $a0, $s1, 3
        addiu   $t1, $zero, 0x20
        ori     $a1, $zero, 0x8000
        jalr    $s0
        ori     $a0, $s1, 3
        addiu   $t1, $zero, 0x20
        addiu   $a1, $zero, 0x100
        jalr    $s0
        ori     $a0, $s1, 3
        addiu   $t1, $zero, 0x20
        lw      $ra, 0x1C($sp)
        ori     $a0, $s1, 3
        or      $t9, $s0, $zero
        lw      $s1, 0x18($sp)
        lw      $s0, 0x14($sp)
        addiu   $a1, $zero, 0x200
        jr      $t9
        addiu   $sp, $sp, 0x20
.endm
FUNC cd_events_reset_seek, 0x6F8
        EVENTS_RESET_HEAD 0x20
        EVENTS_RESET_TAIL

FUNC cd_events_reset_all, 0x774
        EVENTS_RESET_HEAD 0x40
        .irp    kind, 0x10, 0x20
        addiu   $t1, $zero, 0x20
        addiu   $a1, $zero, \kind
        jalr    $s0
        ori     $a0, $s1, 3
        .endr
        EVENTS_RESET_TAIL

# ---------------------------------------------------------------------------
# Sector transfer (data ready in a kernel read): asks the drive for the
# sector, moves it by DMA channel 3 to the transfer address and advances it.
# After the read's last sector, Pause and state 0xFFF; v0 = 0 then, else
# 0x1F800000. A countdown found at 0 goes on below 0: a read without end.
FUNC cd_sector_transfer, 0x810
        addiu   $v1, $zero, 0
        lw      $v0, CD_COUNT($v1)
        nop
        bne     $v0, $zero, 1f
        addiu   $v0, $zero, -1
        sw      $v0, CD_COUNT($v1)
1:      lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        lbu     $a0, 0x1800($v0)
        sb      $zero, 0x1803($v0)
        lbu     $a0, 0x1803($v0)
        addiu   $a0, $zero, -0x80
        sb      $zero, 0x1800($v0)
        sb      $a0, 0x1803($v0)        # want the data
        lui     $a2, 0x0002
        ori     $a2, $a2, 0x0943
        sw      $a2, 0x1018($v0)        # CD-ROM bus delay and size
        addiu   $a2, $zero, 0x132C
        sw      $a2, 0x1020($v0)        # common delay
        lw      $a0, CD_COUNT($v1)
        lui     $a3, 0x00FF
        addiu   $a0, $a0, -1
        sw      $a0, CD_COUNT($v1)
        lw      $a0, 0x10F4($v0)        # DICR
        ori     $a3, $a3, 0xFFFF
        lui     $a1, 0
        lw      $a2, CD_SIZE($a1)
        lw      $t1, CD_ADDR($a1)
        and     $a0, $a0, $a3           # no flag acknowledged
        lui     $a3, 0x0088             # master and channel 3 enable
        or      $a0, $a0, $a3
        sw      $a0, 0x10F4($v0)
        lw      $a0, 0x10F0($v0)        # DPCR
        nop
        ori     $a0, $a0, 0x8000
        sw      $a0, 0x10F0($v0)
        lui     $a3, 1
        or      $a3, $a2, $a3
        sw      $t1, 0x10B0($v0)
        sw      $a3, 0x10B4($v0)        # one block of the sector's words
        lui     $a3, 0x1100
        sw      $a3, 0x10B8($v0)        # start now, to RAM
        lui     $t0, 0
        lw      $a2, CD_SIZE($t0)
        lw      $t1, CD_ADDR($t0)
        lw      $a0, CD_COUNT($t0)
        sll     $a2, $a2, 2
        addu    $t1, $t1, $a2
        bne     $a0, $zero, 2f
        sw      $t1, CD_ADDR($t0)
        sb      $zero, 0x1800($v0)
        addiu   $t1, $zero, 0x09
        sb      $t1, 0x1801($v0)        # Pause
        addiu   $t1, $zero, 0xFFF
        sw      $t1, CD_STATE($v1)
        addiu   $v0, $zero, 0
2:      jr      $ra
        nop

# Recovery Init, when the parameter FIFO takes no byte: Init, state 0xDDD,
# error 0x80 with status 1, retry flag set. v0 = 0, v1 = 1.
FUNC cd_recovery_init, 0x8F8
        lui     $v0, 0x1F80
        addiu   $v1, $zero, 0x0A
        sb      $zero, 0x1800($v0)
        sb      $v1, 0x1801($v0)        # Init
        lui     $v0, 0
        addiu   $v1, $zero, 0xDDD
        sw      $v1, CD_STATE($v0)
        lui     $v0, 0
        ori     $v1, $zero, 0xFFFF
        sw      $v1, CD_SAVED($v0)
        lui     $v0, 0
        addiu   $v1, $zero, 1
        sb      $v1, CD_ERRSTAT($v0)
        lui     $v0, 0
        addiu   $v1, $zero, 0x80
        sb      $v1, CD_ERRCODE($v0)
        lui     $v0, 0
        addiu   $v1, $zero, 1
        jr      $ra
        sw      $v1, CD_RETRY($v0)

# Saved-state restore: the put-aside state becomes current, then the
# command-complete event as a tail call.
FUNC cd_restore_saved, 0x948
        lui     $v1, 0
        lw      $a0, CD_SAVED($v1)
        nop
        sw      $a0, CD_STATE($v1)
        ori     $v0, $zero, 0xFFFF
        sw      $v0, CD_SAVED($v1)
        addiu   $t1, $zero, 7
        lui     $a0, 0xF000
        addiu   $a1, $zero, 0x20
        addiu   $t9, $zero, 0xB0
        jr      $t9
        addiu   $a0, $a0, 3

# ---------------------------------------------------------------------------
# DMA completion, first routine of the DMA queue entry: 0 unless the DMA
# line is enabled and pending; else acknowledges channel 3 in DICR, counts
# one sector off and delivers 0x10 when the count reaches 0; returns 1.
FUNC cd_dma_done, 0x978
        lui     $v1, 0xBF80
        lw      $v0, 0x1074($v1)
        nop
        andi    $v0, $v0, 8
        beq     $v0, $zero, 9f
        nop
        lw      $v0, 0x1070($v1)
        nop
        andi    $v0, $v0, 8
        beq     $v0, $zero, 9f
        lui     $a0, 0x1F80
        lw      $v0, 0x10F4($a0)
        lui     $v1, 0x00FF
        ori     $v1, $v1, 0xFFFF
        and     $v0, $v0, $v1
        lui     $v1, 0x8800
        or      $v0, $v0, $v1
        sw      $v0, 0x10F4($a0)
        lui     $a0, 0
        lw      $v0, CD_DMACNT($a0)
        nop
        addiu   $v0, $v0, -1
        bne     $v0, $zero, 8f
        sw      $v0, CD_DMACNT($a0)
        addiu   $sp, $sp, -0x18
        addiu   $t1, $zero, 7
        sw      $ra, 0x14($sp)
        lui     $a0, 0xF000
        addiu   $v0, $zero, 0xB0
        addiu   $a1, $zero, 0x10
        jalr    $v0
        addiu   $a0, $a0, 3
        lw      $ra, 0x14($sp)
        addiu   $v0, $zero, 1
        jr      $ra
        addiu   $sp, $sp, 0x18
8:      addiu   $v0, $zero, 1
9:      jr      $ra
        nop

# CD-ROM and DMA acknowledge, second routines of their queue entries: with
# the flag set, acknowledge the line and end the exception (B0:17, which
# does not come back).
.macro IRQ_LINE_ACK flag, bit
        lui     $v0, 0
        lw      $v0, \flag($v0)
        nop
        beq     $v0, $zero, 1f
        lui     $v0, 0xBF80
        addiu   $sp, $sp, -0x18
        addiu   $v1, $zero, ~\bit
        addiu   $t1, $zero, 0x17
        sw      $ra, 0x14($sp)
        sw      $v1, 0x1070($v0)        # I_STAT
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        nop
1:      jr      $ra
        nop
.endm
FUNC cd_irq_ack, 0xA14
        IRQ_LINE_ACK CD_ACK, 4
FUNC cd_dma_ack, 0xA50
        IRQ_LINE_ACK CD_DMA_ACK, 8

# ---------------------------------------------------------------------------
# CD-ROM interrupt handler, first routine of the CD queue entry: 0 unless
# the line is enabled and pending; else the flags are acknowledged (kind
# bits, then bits 3-4), kept in CD_CAUSE, and kinds 1-5 jump through the
# table at 0xBFC0A070 to their case inside a 0x20-byte frame. Every case
# returns 1 through cd_exit.
FUNC cd_interrupt, 0xA8C
        lui     $v1, 0xBF80
        lw      $v0, 0x1074($v1)
        nop
        andi    $v0, $v0, 4
        beq     $v0, $zero, cd_return
        nop
        lw      $v0, 0x1070($v1)
        nop
        andi    $v0, $v0, 4
        beq     $v0, $zero, cd_return
        nop
        lui     $a0, 0x1F80
        addiu   $v0, $zero, 1
        sb      $v0, 0x1800($a0)
        lbu     $v1, 0x1803($a0)
        lui     $a1, 0
        sb      $v1, CD_CAUSE($a1)
        andi    $v1, $v1, 7
        beq     $v1, $zero, 1f
        nop
        sb      $v0, 0x1800($a0)
        addiu   $v1, $zero, 7
        sb      $v1, 0x1803($a0)
        sw      $zero, 0($zero)
        sw      $zero, 0($zero)
        sw      $zero, 0($zero)
        sw      $zero, 0($zero)
1:      lbu     $v1, CD_CAUSE($a1)
        nop
        andi    $v1, $v1, 0x18
        beq     $v1, $zero, 2f
        nop
        sb      $v0, 0x1800($a0)
        sb      $v1, 0x1803($a0)
        sw      $zero, 0($zero)
        sw      $zero, 0($zero)
        sw      $zero, 0($zero)
        sw      $zero, 0($zero)
2:      lbu     $v1, CD_CAUSE($a1)
        nop
        andi    $v1, $v1, 7
        addiu   $v1, $v1, -1
        sltiu   $v0, $v1, 5
        beq     $v0, $zero, cd_return_one
        sll     $v1, $v1, 2
        lui     $v0, 0xBFC0
        ori     $v0, $v0, 0xA070        # the kind table
        addu    $v0, $v0, $v1
        lw      $v0, 0($v0)
        addiu   $sp, $sp, -0x20
        sw      $ra, 0x1C($sp)
        sw      $s1, 0x18($sp)
        jr      $v0
        sw      $s0, 0x14($sp)

# Data ready (kind 1): the saved read state first, then the state word. A
# kernel read moves the sector, a guest read gets 0x40, audio play copies
# its report; anything else is unexpected (0x200).
FUNC cd_data_ready, 0xB7C
        lui     $a0, 0x1F80
        lbu     $v1, 0x1801($a0)        # the status byte
        lw      $v0, CD_SAVED($zero)
        addiu   $a0, $zero, 0xF6
        beq     $v0, $a0, .Ldr_transfer
        addiu   $a0, $zero, 0xFB
        beq     $v0, $a0, .Ldr_transfer
        addiu   $a0, $zero, 0xE6
        beq     $v0, $a0, cd_exit_ready
        addiu   $a0, $zero, 0xEB
        beq     $v0, $a0, cd_exit_ready_t1
        addiu   $t1, $zero, 7
        lw      $v0, CD_STATE($zero)
        addiu   $a0, $zero, 0xEB
        beq     $v0, $a0, cd_exit_ready
        sltiu   $a0, $v0, 0xEC
        beq     $a0, $zero, .Ldr_high
        sltiu   $a0, $v0, 6
        beq     $a0, $zero, .Ldr_mid
        sltiu   $a0, $v0, 3
        beq     $a0, $zero, .Ldr_report
        nop
SHARED cd_exit_unexpected
        addiu   $t1, $zero, 7
SHARED cd_exit_unexpected_t1
        j       cd_exit_event
        addiu   $a1, $zero, 0x200
.Ldr_transfer:
        jal     cd_sector_transfer      # returns into the epilogue
        nop
SHARED cd_exit
        lw      $ra, 0x1C($sp)
        lw      $s1, 0x18($sp)
        lw      $s0, 0x14($sp)
        addiu   $v0, $zero, 1
        jr      $ra
        addiu   $sp, $sp, 0x20
.Ldr_mid:
        addiu   $v1, $zero, 0xE6
        bne     $v0, $v1, cd_exit_unexpected_t1
        addiu   $t1, $zero, 7
cd_exit_ready:
        addiu   $t1, $zero, 7
cd_exit_ready_t1:
        addiu   $a1, $zero, 0x40
cd_exit_event:                          # t1 = 7, a1 = the event's kind
        lui     $a0, 0xF000
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $a0, $a0, 3
        b       cd_exit
        nop
.Ldr_high:
        addiu   $v1, $zero, 0xF6
        beq     $v0, $v1, .Ldr_transfer
        addiu   $v1, $zero, 0xFB
        beq     $v0, $v1, .Ldr_transfer
        addiu   $t1, $zero, 7
        b       cd_exit_unexpected_t1
        nop
.Ldr_report:
        sb      $v1, CD_REPORT($zero)
        lui     $v1, 0x1F80
        .irp    i, 1, 2, 3, 4, 5, 6
        lbu     $a0, 0x1801($v1)
        nop
        sb      $a0, CD_REPORT + \i($zero)
        .endr
        lbu     $a0, 0x1801($v1)
        nop
        j       cd_exit_ready
        sb      $a0, CD_REPORT + 7($zero)

# Complete (kind 2): ends the command (idle, 0x20), chains SetSession's
# GetTD(0), finishes the start-up's Init or an error recovery's (0x8000).
FUNC cd_complete, 0xCC0
        lui     $a0, 0x1F80
        addiu   $v1, $zero, 0
        lbu     $v0, 0x1801($a0)        # the status byte, not used
        lw      $v0, CD_STATE($v1)
        addiu   $t0, $zero, 0x1A
        beq     $v0, $t0, .Lco_getid
        sltiu   $t0, $v0, 0x1B
        beq     $t0, $zero, .Lco_high
        addiu   $t0, $zero, 0x12
        beq     $v0, $t0, .Lco_setsession
        sltiu   $t0, $v0, 0x13
        bne     $t0, $zero, 1f
        addiu   $t0, $v0, -8
        addiu   $t0, $v0, -0x15
1:      sltiu   $t0, $t0, 2
        bne     $t0, $zero, .Lco_seek_done     # Stop, Pause, SeekL, SeekP
        addiu   $a0, $zero, 0
cd_exit_idle:                           # v1 = 0
        ori     $v0, $zero, 0xFFFF
cd_exit_state:                          # v0 = the new state, v1 = 0
        sw      $v0, CD_STATE($v1)
cd_exit_done:
        addiu   $t1, $zero, 7
        j       cd_exit_event
        addiu   $a1, $zero, 0x20
.Lco_high:
        addiu   $t0, $zero, 0xDDD
        beq     $v0, $t0, .Lco_recovered
        ori     $t0, $zero, 0xFFFF
        beq     $v0, $t0, cd_exit_unexpected
        addiu   $t0, $zero, 0xCCC
        bne     $v0, $t0, cd_exit_idle
        ori     $v0, $zero, 0xFFFF
        sw      $v0, CD_STATE($v1)
        addiu   $v1, $zero, 1
        addiu   $v0, $zero, 0
SHARED cd_exit_startup                 # v0 = 0, v1 = the start-up result
        b       cd_exit
        sw      $v1, CD_STARTUP($v0)
.Lco_recovered:
        sw      $zero, CD_RETRY($v1)
        ori     $v0, $zero, 0xFFFF
SHARED cd_exit_error                   # v0 = the new state, v1 = 0
        sw      $v0, CD_STATE($v1)
        addiu   $t1, $zero, 7
        j       cd_exit_event
        ori     $a1, $zero, 0x8000
.Lco_setsession:
        lbu     $t0, 0x1800($a0)
        nop
        andi    $t0, $t0, 0x10
        beq     $t0, $zero, cd_reset_and_leave
        addiu   $t0, $zero, 0xF14
        sw      $t0, CD_STATE($v1)
        sb      $zero, 0x1800($a0)
        sb      $zero, 0x1802($a0)      # track 0
        addiu   $v0, $zero, 0x14        # GetTD
cd_exit_command:                        # a0 = 0x1F800000, index 0, v0 = command
        sb      $v0, 0x1801($a0)
        b       cd_exit
        nop
# The seek is done: a guest read or audio put aside ends with it, a kernel
# read goes on.
.Lco_seek_done:
        lw      $v0, CD_SAVED($a0)
        addiu   $t0, $zero, 0xE6
        beq     $v0, $t0, 2f
        addiu   $t0, $zero, 0xEB
        beq     $v0, $t0, 2f
        addiu   $t0, $v0, -3
        sltiu   $t0, $t0, 3
        beq     $t0, $zero, cd_exit_state
        ori     $v0, $zero, 0xFFFF
2:      ori     $v0, $zero, 0xFFFF
        b       cd_exit_state
        sw      $v0, CD_SAVED($a0)
.Lco_getid:
        lbu     $v0, 0x1801($a0)
        sb      $zero, 0($zero)
        break   0

# Acknowledge (kind 3, the first answer of a command): states 1-0x19 jump
# through the table at 0xBFC0A084 (a0 = 0x1F800000, a1 = the status byte,
# v1 = 0); the driver's own codes chain the next command of a sequence.
FUNC cd_acknowledge, 0xDF0
        addiu   $v1, $zero, 0
        lw      $v0, CD_STATE($v1)
        lui     $a0, 0x1F80
        addiu   $t0, $zero, 0x10
        beq     $v0, $t0, .Lak_getlocl
        addiu   $t0, $zero, 0x11
        beq     $v0, $t0, .Lak_getlocp
        nop
        lbu     $a1, 0x1801($a0)        # the status byte
        sltiu   $t0, $v0, 0x1A
        beq     $t0, $zero, .Lak_high
        nop
        beq     $v0, $zero, cd_exit
        sll     $t0, $v0, 2
        lui     $t1, 0xBFC1
        addu    $t0, $t0, $t1
        lw      $v0, -0x5F80($t0)       # 0xBFC0A084 + 4 * (state - 1)
        nop
        jr      $v0
        nop
.Lak_high:
        sltiu   $t0, $v0, 0xFF
        beq     $t0, $zero, .Lak_top
        sltiu   $t0, $v0, 0xE6
        bne     $t0, $zero, .Lak_mid
        addiu   $t0, $v0, -0xE6
        addiu   $a3, $zero, 1
        sllv    $t0, $a3, $t0
        lui     $t1, 0x0021             # 0xE6, 0xEB, 0xF6, 0xFB: a read acknowledged
        ori     $t1, $t1, 0x0021
        and     $t1, $t0, $t1
        bne     $t1, $zero, cd_ack_read
        lui     $t1, 0x0100             # 0xEE, 0xFE: Setmode of a read acknowledged
        ori     $t1, $t1, 0x0100
        and     $t1, $t0, $t1
        bne     $t1, $zero, cd_ack_setmode
        addiu   $t0, $zero, 0xF2
        bne     $v0, $t0, cd_exit
        addiu   $v0, $zero, 0x15        # SeekL after Setloc
        b       .Lak_seek
        nop
.Lak_mid:
        addiu   $t0, $zero, 0x50
        beq     $v0, $t0, cd_ack_50
        addiu   $t0, $zero, 0xE2
        bne     $v0, $t0, cd_exit
        addiu   $v0, $zero, 0x16        # SeekP after Setloc
.Lak_seek:
        sw      $v0, CD_STATE($v1)
        sb      $zero, 0x1800($a0)
        lw      $v0, CD_STATE($v1)
        j       cd_exit_command
        nop
.Lak_top:
        addiu   $t0, $zero, 0xF14
        beq     $v0, $t0, cd_ack_f14
        ori     $t0, $zero, 0xFFFF
        bne     $v0, $t0, cd_exit
        nop
        j       cd_exit_unexpected_t1
        addiu   $t1, $zero, 7
.Lak_getlocl:
        lbu     $v0, 0x1801($a0)
        sb      $zero, 0($zero)
        break   0
.Lak_getlocp:
        lw      $t0, CD_SAVED($v1)
        nop
        sw      $t0, CD_STATE($v1)
        lbu     $v1, 0x1801($a0)
        lbu     $v1, 0x1801($a0)
        lbu     $v1, 0x1801($a0)
        lbu     $v1, 0x1801($a0)
        lbu     $v0, 0x1801($a0)
        sb      $zero, 0($zero)
        break   0

# Targets of the acknowledge table.
FUNC cd_ack_trap, 0xF28
        lbu     $v0, 1($zero)
        break   0

FUNC cd_ack_readack, 0xF30
        addiu   $v0, $zero, 0
        addiu   $v1, $zero, 1
        j       cd_exit_done
        sw      $v1, CD_READACK($v0)

FUNC cd_ack_getstat, 0xF40
        lw      $v0, CD_STATPTR($v1)
        nop
        j       cd_exit_idle
        sb      $a1, 0($v0)

FUNC cd_ack_restore, 0xF50
        jal     cd_restore_saved
        nop
        b       cd_exit
        nop

# GetTD walk: the answered track's minutes and seconds go to entry n - 1
# of the track table at guest 3 * n; then GetTD for track n, in BCD, until
# n passes the last track.
FUNC cd_ack_track_position, 0xF60
        lbu     $t0, CD_TRACK($v1)
        lbu     $t1, 0x1801($a0)
        sll     $t2, $t0, 1
        addu    $t2, $t2, $t0
        sb      $t1, -3($t2)
        lbu     $t1, 0x1801($a0)
        lbu     $t3, CD_LAST($v1)
        sb      $t1, -2($t2)
        sltu    $t3, $t3, $t0
        bne     $t3, $zero, cd_exit_idle
        nop
        lbu     $t3, 0x1800($a0)
        nop
        andi    $t3, $t3, 0x10
        beq     $t3, $zero, cd_reset_and_leave
        nop
        sb      $zero, 0x1800($a0)
        lbu     $t3, CD_TRACK($v1)
        nop
        addiu   $t3, $t3, 1
        sb      $t3, CD_TRACK($v1)
        addiu   $t3, $zero, 10
        divu    $zero, $t0, $t3
        mflo    $t4
        mfhi    $t5
        sll     $t4, $t4, 4
        addu    $t4, $t4, $t5
        sb      $t4, 0x1802($a0)
        addiu   $v0, $zero, 0x14
        j       cd_exit_command
        sw      $v0, CD_STATE($v1)

# A0:95 until ROM block 2 installs the CD interrupt records (A0:A2): the
# start-up's Init would never be answered and the ROM's CD start-up, which
# calls A0:95 until it is not 0, would never end. Answers -1 (ready).
FUNC kernel_cd_startup_pending, 0xFF0
        jr      $ra
        addiu   $v0, $zero, -1

FUNC cd_ack_answer_trap, 0xFF8
        lbu     $v0, 0x1801($a0)
        nop
FUNC cd_trap, 0x1000
        sb      $zero, 0($zero)
        break   0

# GetTN answered: first and last track from BCD, then the walk over the
# track positions starts with GetTD for the first track (its BCD byte).
FUNC cd_ack_track_count, 0x1008
        lui     $a1, 0x1F80
        lbu     $a3, 0x1801($a1)
        nop
        srl     $v0, $a3, 4
        sll     $a0, $v0, 2
        addu    $v0, $v0, $a0
        sll     $v0, $v0, 1
        andi    $t0, $a3, 0xF
        addu    $v0, $v0, $t0
        sb      $v0, CD_FIRST($v1)
        lbu     $a2, 0x1801($a1)
        nop
        srl     $a0, $a2, 4
        sll     $t1, $a0, 2
        addu    $a0, $a0, $t1
        sll     $a0, $a0, 1
        andi    $t0, $a2, 0xF
        addu    $a0, $a0, $t0
        sb      $a0, CD_LAST($v1)
        lbu     $a0, 0x1800($a1)
        addiu   $a2, $zero, 0
        andi    $a0, $a0, 0x10
        bne     $a0, $zero, 1f
        nop
        sb      $v0, CD_TRACK($v1)
cd_reset_and_leave:
        jal     cd_recovery_init
        nop
        b       cd_exit
        nop
1:      sb      $zero, 0x1800($a1)
        lbu     $v0, CD_FIRST($v1)
        nop
        addiu   $v0, $v0, 1
        sb      $v0, CD_TRACK($v1)
        sb      $a3, 0x1802($a1)
        addiu   $v0, $zero, 0x14
        sw      $v0, CD_STATE($v1)
        j       cd_exit
        sb      $v0, 0x1801($a1)        # GetTD
cd_ack_50:
        jal     cd_restore_saved
        nop
        b       cd_exit
        nop
cd_ack_read:
        j       cd_exit
        sw      $a3, CD_READACK($v1)
# Setmode of a read acknowledged: the read command, ReadS for mode bit
# 0x100; from 0xFE the kernel moves the sectors, from 0xEE the guest.
cd_ack_setmode:
        sb      $zero, 0x1800($a0)
        lw      $t0, CD_MODE($v1)
        lw      $v0, CD_STATE($v1)
        andi    $t0, $t0, 0x100
        addiu   $t1, $zero, 0xFE
        bne     $t0, $zero, 2f
        addiu   $t2, $zero, 0x1B
        addiu   $t2, $zero, 0x06
        beq     $v0, $t1, 3f
        addiu   $t0, $zero, 0xF6
        b       3f
        addiu   $t0, $zero, 0xE6
2:      beq     $v0, $t1, 3f
        addiu   $t0, $zero, 0xFB
        addiu   $t0, $zero, 0xEB
3:      sw      $t0, CD_STATE($v1)
        j       cd_exit
        sb      $t2, 0x1801($a0)
cd_ack_f14:
        lbu     $v0, 0x1801($a0)
        sb      $zero, 0($zero)
        break   0

        .org    0x1128 - BLOCK_BASE     # the next area starts there
