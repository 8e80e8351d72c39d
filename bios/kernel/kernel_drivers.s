# The kernel's device drivers: the CD-ROM driver (0x6F8-0x16E4) and the
# serial and pad drivers (0x2B20-0x45EC). Linked into the kernel image.
        .include "bios.inc"

# CD-ROM driver variables (kernel RAM, outside the image).
        .set    CD_REPORT, 0x4BE8       # 8 report bytes of audio play
        .set    CD_ACK, 0x5ED8          # CD queue entry acknowledges I_STAT bit 2
        .set    CD_DMA_ACK, 0x5EDC      # DMA queue entry acknowledges I_STAT bit 3
        .set    CD_CAUSE, 0x5EE0        # interrupt flags of the interrupt being served
        .set    CD_FIRST, 0x5EE1        # first and last track, plain numbers
        .set    CD_LAST, 0x5EE2
        .set    CD_TRACK, 0x5EE3        # one past the track whose position is awaited
        .set    CD_STARTUP, 0x5EE4      # 0 waiting, 1 Init done, 2 failed
        .set    CD_RETRY, 0x5EE8        # an error recovery (Init) is under way
        .set    CD_ERRCODE, 0x5EEC
        .set    CD_ERRSTAT, 0x5EED
        .set    CD_MODE, 0x5EF0         # mode byte; bit 0x100 reads with ReadS
        .set    CD_ADDR, 0x5EF4         # where the next sector goes
        .set    CD_DMACNT, 0x5EF8       # sector DMAs still to complete
        .set    CD_COUNT, 0x5EFC        # sectors still to start
        .set    CD_STATPTR, 0x5F00      # GetStat's status byte goes here
        .set    CD_SIZE, 0x5F04         # sector size in words
        .set    CD_READACK, 0x5F08      # the read command was acknowledged
        .set    CD_SAVED, 0x5F0C        # read state put aside during a seek
        .set    CD_STATE, 0x5F10        # what the driver waits for; 0xFFFF idle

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
cd_exit_unexpected:
        addiu   $t1, $zero, 7
cd_exit_unexpected_t1:
        j       cd_exit_event
        addiu   $a1, $zero, 0x200
.Ldr_transfer:
        jal     cd_sector_transfer      # returns into the epilogue
        nop
cd_exit:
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
cd_exit_startup:                        # v0 = 0, v1 = the start-up result
        b       cd_exit
        sw      $v1, CD_STARTUP($v0)
.Lco_recovered:
        sw      $zero, CD_RETRY($v1)
        ori     $v0, $zero, 0xFFFF
cd_exit_error:                          # v0 = the new state, v1 = 0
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

# Data end (kind 4): ends a read (0x80 when sector DMAs were still due) or
# an audio play (0x80), then 0x200 unless the audio path delivered.
FUNC cd_data_end, 0x1128
        lw      $v0, CD_SAVED($zero)
        lw      $v1, CD_STATE($zero)
        addiu   $t0, $zero, 0xF6
        beq     $v0, $t0, 1f
        addiu   $t1, $zero, 0xFB
        beq     $v0, $t1, 1f
        nop
        beq     $v1, $t0, 1f
        nop
        bne     $v1, $t1, 5f
        or      $v0, $v1, $zero
1:      lw      $t2, CD_DMACNT($zero)   # a kernel read
        addiu   $t1, $zero, 7
        blez    $t2, 2f
        lui     $a0, 0xF000
        addiu   $v0, $zero, 0xB0
        addiu   $a1, $zero, 0x80
        jalr    $v0
        ori     $a0, $a0, 3
2:      lw      $v0, CD_STATE($zero)
        addiu   $t0, $zero, 0xF6
        beq     $v0, $t0, 3f
        addiu   $t0, $zero, 0xFB
        beq     $v0, $t0, 3f
        ori     $t0, $zero, 0xFFFF
        b       5f
        sw      $t0, CD_SAVED($zero)
3:      ori     $v0, $zero, 0xFFFF
        b       6f
        sw      $v0, CD_STATE($zero)
5:      addiu   $t0, $zero, 0xE6
        beq     $v0, $t0, 4f
        addiu   $t0, $zero, 0xEB
        bne     $v0, $t0, 6f
4:      ori     $t0, $zero, 0xFFFF      # a guest read ends unexpectedly
        j       cd_exit_unexpected
        sw      $t0, CD_STATE($zero)
6:      lw      $t0, CD_SAVED($zero)
        addiu   $t1, $zero, 0xE6
        beq     $t0, $t1, 7f
        addiu   $t1, $zero, 0xEB
        bne     $t0, $t1, 8f
7:      ori     $t0, $zero, 0xFFFF
        sw      $t0, CD_SAVED($zero)
8:      addiu   $t1, $zero, 7
        addiu   $t0, $v0, -3
        sltiu   $t0, $t0, 3
        beq     $t0, $zero, cd_exit_unexpected_t1
        lui     $a0, 0xF000
        addiu   $v0, $zero, 0xB0        # audio play, forward or backward ended
        addiu   $a1, $zero, 0x80
        jalr    $v0
        ori     $a0, $a0, 3
        ori     $t0, $zero, 0xFFFF
        j       cd_exit
        sw      $t0, CD_STATE($zero)

# Error (kind 5): keeps status and code; the first error of a command
# resets the drive (Init, 0xDDD), a second one gives up (idle, 0x8000); in
# the start-up it reports failure.
FUNC cd_error, 0x121C
        lui     $a1, 0x1F80
        lbu     $t0, 0x1801($a1)
        lbu     $t1, 0x1801($a1)
        sb      $t0, CD_ERRSTAT($zero)
        sb      $t1, CD_ERRCODE($zero)
        lw      $a0, CD_STATE($zero)
        addiu   $t0, $zero, 0x1A
        beq     $a0, $t0, .Ler_trap
        addiu   $t0, $zero, 0xCCC
        bne     $a0, $t0, 1f
        addiu   $v0, $zero, 0
        j       cd_exit_startup
        addiu   $v1, $zero, 2
1:      lw      $t0, CD_RETRY($zero)
        ori     $t1, $zero, 0xFFFF
        bne     $t0, $zero, 2f
        addiu   $t0, $zero, 1
        sw      $t0, CD_RETRY($zero)
        sw      $t1, CD_SAVED($zero)
        sb      $zero, 0x1800($a1)
        addiu   $t0, $zero, 0x0A
        sb      $t0, 0x1801($a1)        # Init
        addiu   $t0, $zero, 0xDDD
        j       cd_exit
        sw      $t0, CD_STATE($zero)
2:      ori     $v0, $zero, 0xFFFF
        sw      $zero, CD_RETRY($zero)
        addiu   $v1, $zero, 0
        j       cd_exit_error
        sw      $v0, CD_SAVED($zero)
.Ler_trap:
        sb      $zero, 0($zero)
        break   0
# The handler's exits without a frame.
cd_return_one:
        addiu   $v0, $zero, 1
cd_return:
        jr      $ra
        nop

# ---------------------------------------------------------------------------
# Command entries (A0:78 seek position, A0:7C status, A0:7E read, and the
# mode): 0 when the driver is busy or the parameter FIFO is full, else the
# command is sent and 1 returned; the interrupt side does the rest.
FUNC cd_setloc, 0x12BC
        addiu   $sp, $sp, -0x18
        sw      $s0, 0x10($sp)
        sw      $ra, 0x14($sp)
        addiu   $s0, $zero, 0
        lw      $v0, CD_STATE($s0)
        addiu   $t0, $zero, 0xE6
        beq     $v0, $t0, 1f
        addiu   $t0, $zero, 0xEB
        beq     $v0, $t0, 1f
        ori     $t0, $zero, 0xFFFF
        bne     $v0, $t0, .Lsl_refuse
        nop
        b       2f
        nop
1:      lw      $t0, CD_READACK($s0)    # a guest read: once its command was acknowledged
        nop
        beq     $t0, $zero, .Lsl_refuse
        nop
2:      lui     $t0, 0x1F80
        lbu     $t0, 0x1800($t0)
        nop
        andi    $t0, $t0, 0x10
        beq     $t0, $zero, .Lsl_refuse
        nop
        jal     cd_events_reset_seek
        sw      $a0, 0x18($sp)
        lw      $v0, CD_STATE($s0)
        addiu   $t0, $zero, 0xE6
        beq     $v0, $t0, 3f
        addiu   $t0, $zero, 0xEB
        bne     $v0, $t0, 4f
        nop
3:      sw      $v0, CD_SAVED($s0)      # the read goes on after the seek
4:      lw      $a0, 0x18($sp)
        lui     $v1, 0x1F80
        sb      $zero, 0x1800($v1)
        lbu     $t0, 0($a0)
        lbu     $t1, 1($a0)
        sb      $t0, 0x1802($v1)
        lbu     $t0, 2($a0)
        sb      $t1, 0x1802($v1)
        sb      $t0, 0x1802($v1)
        addiu   $t0, $zero, 0x02
        sb      $t0, 0x1801($v1)        # Setloc
        addiu   $t0, $zero, 0xF2
        sw      $t0, CD_STATE($s0)
        b       .Lsl_out
        addiu   $v0, $zero, 1
.Lsl_refuse:
        addiu   $v0, $zero, 0
.Lsl_out:
        lw      $ra, 0x14($sp)
        lw      $s0, 0x10($sp)
        jr      $ra
        addiu   $sp, $sp, 0x18

FUNC cd_getstat, 0x1398
        addiu   $sp, $sp, -0x18
        sw      $s0, 0x10($sp)
        sw      $ra, 0x14($sp)
        addiu   $s0, $zero, 0
        lw      $v0, CD_STATE($s0)
        ori     $t0, $zero, 0xFFFF
        bne     $v0, $t0, 1f
        addiu   $v0, $zero, 0
        jal     cd_events_reset_all
        sw      $a0, 0x18($sp)
        lui     $v1, 0x1F80
        sb      $zero, 0x1800($v1)
        addiu   $t0, $zero, 0x01
        sw      $t0, CD_STATE($s0)
        sb      $t0, 0x1801($v1)        # GetStat
        lw      $a0, 0x18($sp)
        addiu   $v0, $zero, 1
        sw      $a0, CD_STATPTR($s0)
1:      lw      $ra, 0x14($sp)
        lw      $s0, 0x10($sp)
        jr      $ra
        addiu   $sp, $sp, 0x18

# Read: a0 sectors to a1 with mode a2. Sends Setmode; its acknowledge sends
# the read command.
FUNC kernel_cd_read, 0x13F4
        addiu   $sp, $sp, -0x18
        sw      $s0, 0x10($sp)
        sw      $ra, 0x14($sp)
        addiu   $s0, $zero, 0
        lw      $v0, CD_STATE($s0)
        ori     $t0, $zero, 0xFFFF
        bne     $v0, $t0, .Lrd_refuse
        nop
        blez    $a0, .Lrd_refuse
        sw      $a0, 0x18($sp)
        sw      $a1, 0x1C($sp)
        jal     cd_events_reset_all
        sw      $a2, 0x20($sp)
        lw      $a2, 0x20($sp)
        lw      $a0, 0x18($sp)
        lw      $a1, 0x1C($sp)
        andi    $t1, $a2, 0x10
        bne     $t1, $zero, 1f
        addiu   $t0, $zero, 0x246       # 2328 bytes
        andi    $t1, $a2, 0x20
        bne     $t1, $zero, 1f
        addiu   $t0, $zero, 0x249       # 2340 bytes
        addiu   $t0, $zero, 0x200       # 2048 bytes
1:      sw      $zero, CD_READACK($s0)
        sw      $t0, CD_SIZE($s0)
        sw      $a0, CD_COUNT($s0)
        sw      $a0, CD_DMACNT($s0)
        sw      $a1, CD_ADDR($s0)
        sw      $a2, CD_MODE($s0)
        lui     $v1, 0x1F80
        lbu     $t0, 0x1800($v1)
        nop
        andi    $t0, $t0, 0x10
        beq     $t0, $zero, .Lrd_refuse
        addiu   $t0, $zero, 0xFE
        sw      $t0, CD_STATE($s0)
        sb      $zero, 0x1800($v1)
        sb      $a2, 0x1802($v1)
        addiu   $t0, $zero, 0x0E
        sb      $t0, 0x1801($v1)        # Setmode
        b       .Lrd_out
        addiu   $v0, $zero, 1
.Lrd_refuse:
        addiu   $v0, $zero, 0
.Lrd_out:
        lw      $ra, 0x14($sp)
        lw      $s0, 0x10($sp)
        jr      $ra
        addiu   $sp, $sp, 0x18

FUNC cd_setmode, 0x14C8
        addiu   $sp, $sp, -0x18
        sw      $s0, 0x10($sp)
        sw      $ra, 0x14($sp)
        addiu   $s0, $zero, 0
        lw      $v0, CD_STATE($s0)
        ori     $t0, $zero, 0xFFFF
        bne     $v0, $t0, 1f
        addiu   $v0, $zero, 0
        jal     cd_events_reset_all
        sw      $a0, 0x18($sp)
        lw      $a0, 0x18($sp)
        lui     $v1, 0x1F80
        sw      $a0, CD_MODE($s0)
        lbu     $t0, 0x1800($v1)
        nop
        andi    $t0, $t0, 0x10
        beq     $t0, $zero, 1f
        addiu   $v0, $zero, 0
        sb      $zero, 0x1800($v1)
        sb      $a0, 0x1802($v1)
        addiu   $t0, $zero, 0x0E
        sw      $t0, CD_STATE($s0)
        sb      $t0, 0x1801($v1)        # Setmode
        addiu   $v0, $zero, 1
1:      lw      $ra, 0x14($sp)
        lw      $s0, 0x10($sp)
        jr      $ra
        addiu   $sp, $sp, 0x18

# ---------------------------------------------------------------------------
# Start-up (A0:95): lines masked and acknowledged, variables set, DMA set
# up, the controller's interrupts acknowledged and enabled, lines unmasked,
# then Init and a bounded wait for the interrupt side's verdict. v0 = 1 when
# Init completed, 0 on an error answer or when nothing came in time.
FUNC cd_flags_ack, 0x153C
        lui     $v0, 0x1F80
        addiu   $v1, $zero, 1
        sb      $v1, 0x1800($v0)
        addiu   $v1, $zero, 0x1F
        sb      $v1, 0x1803($v0)
        addiu   $v0, $zero, 0
        sw      $zero, 0($v0)
        addiu   $v1, $zero, 1
        sw      $v1, 0($v0)
        addiu   $v1, $zero, 2
        sw      $v1, 0($v0)
        addiu   $v1, $zero, 3
        jr      $ra
        sw      $v1, 0($v0)

FUNC cd_sources_enable, 0x1578
        lui     $v0, 0x1F80
        addiu   $v1, $zero, 1
        sb      $v1, 0x1800($v0)
        addiu   $v1, $zero, 0x1F
        jr      $ra
        sb      $v1, 0x1802($v0)

FUNC kernel_cd_startup, 0x1594
        addiu   $sp, $sp, -0x18
        sw      $ra, 0x14($sp)
        addiu   $a3, $zero, 0
        sw      $zero, CD_STARTUP($a3)
        sw      $zero, CD_RETRY($a3)
        addiu   $a0, $zero, 1
        syscall 0                       # interrupts off
        lui     $a0, 0xBF80
        addiu   $a2, $zero, -5
        addiu   $v1, $zero, -9
        lw      $v0, 0x1074($a0)
        nop
        and     $v0, $v0, $a2
        sw      $v0, 0x1074($a0)
        lw      $v0, 0x1074($a0)
        nop
        and     $v0, $v0, $v1
        sw      $v0, 0x1074($a0)
        lw      $v0, 0x1070($a0)
        nop
        and     $v0, $v0, $a2
        sw      $v0, 0x1070($a0)
        lw      $v0, 0x1070($a0)
        nop
        and     $v0, $v0, $v1
        sw      $v0, 0x1070($a0)
        addiu   $v0, $zero, 1
        sw      $v0, CD_ACK($a3)
        sw      $v0, CD_DMA_ACK($a3)
        lui     $v1, 0x1F80
        ori     $v0, $zero, 0x9099
        sw      $v0, 0x10F0($v1)        # DPCR
        lw      $v0, 0x10F4($v1)        # DICR
        lui     $t0, 0x00FF
        ori     $t0, $t0, 0xFFFF
        and     $v0, $v0, $t0
        lui     $t0, 0x8800
        or      $v0, $v0, $t0
        sw      $v0, 0x10F4($v1)
        ori     $v0, $zero, 0xFFFF
        sw      $v0, CD_SAVED($a3)
        addiu   $v0, $zero, 0xCCC
        sw      $v0, CD_STATE($a3)
        jal     cd_flags_ack
        sw      $zero, CD_READACK($a3)
        jal     cd_sources_enable
        nop
        lw      $v0, 0x1070($a0)
        nop
        and     $v0, $v0, $a2
        sw      $v0, 0x1070($a0)
        lw      $v0, 0x1074($a0)
        nop
        ori     $v0, $v0, 4
        sw      $v0, 0x1074($a0)
        lw      $v0, 0x1074($a0)
        nop
        ori     $v0, $v0, 8
        sw      $v0, 0x1074($a0)
        addiu   $a0, $zero, 2
        syscall 0                       # interrupts on
        lui     $v1, 0x1F80
        sb      $zero, 0x1800($v1)
        ori     $t0, $zero, 30000       # passes
        addiu   $v0, $zero, 0x0A
        sb      $v0, 0x1801($v1)        # Init
        addiu   $a1, $zero, 1
1:      lw      $v0, CD_STARTUP($a3)
        nop
        beq     $v0, $a0, 2f
        nop
        beq     $v0, $a1, 3f
        addiu   $t0, $t0, -1
        bne     $t0, $zero, 1b
        nop
2:      addiu   $v0, $zero, 0
3:      lw      $ra, 0x14($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 0x18

# Until the console routines of the file layer exist: a0 = the character,
# to the debug port (A0:3C, B0:3D).
FUNC kernel_tty_putchar, 0x16D4
        lui     $t0, 0x1F80
        sb      $a0, 0x2080($t0)
        jr      $ra
        or      $v0, $a0, $zero

        BLOCK kdrv2, 0x2B20

# Pad and card driver variables (kernel RAM, outside the image).
        .set    SIO_TRANSFER, 0x4C5C    # a card transfer is running
        .set    PAD_PORT_BITS, 0x4C60   # port select of the last exchange
        .set    PAD_READ_ON, 0x4C64     # the poll converts the buffers (0x45A4)
        .set    PAD_SEND, 0xAEC0        # transmit buffer per port (0: none)
        .set    PAD_VBL_ACK, 0xAEC8     # the poll acknowledges the vertical blank
        .set    PAD_RECORD, 0xAECC      # queue entry of the poll, slot 2
        .set    PAD_BUFFERS, 0xAEDC     # receive buffer per port
        .set    PAD_CARDS, 0xAEE4       # the poll also runs card transfers
        .set    PAD_ON, 0xAEE8          # the poll exchanges with both ports
        .set    PAD_SEND_MODE, 0xAEEC   # transmit bytes as they are (else as flags)
        .set    PAD_PULSE, 0xAEF0       # the port reset pulses the select line
        .set    PAD_VBL_KEEP, 0xAEF4    # the poll leaves the vertical blank alone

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

# The queue's tests: IRQ7 for the card step driver (not while the data-block
# fast path moves bytes), the vertical blank for the pad poll.
FUNC sio_irq7_test, 0x36D8
        lui     $v1, 0xBF80
        lw      $v0, 0x1074($v1)
        nop
        andi    $v0, $v0, 0x80
        beq     $v0, $zero, 1f
        nop
        lw      $v0, 0x1070($v1)
        nop
        andi    $v0, $v0, 0x80
        beq     $v0, $zero, 1f
        nop
        lw      $v0, 0x4C40($zero)
        nop
        jr      $ra
        sltiu   $v0, $v0, 1
1:      jr      $ra
        addiu   $v0, $zero, 0

FUNC pad_vblank_test, 0x371C
        lui     $v1, 0xBF80
        lw      $v0, 0x1074($v1)
        nop
        andi    $v0, $v0, 1
        beq     $v0, $zero, 1f
        nop
        lw      $v0, 0x1070($v1)
        nop
        andi    $v0, $v0, 1
1:      jr      $ra
        nop

# Port reset (a0 = port), where an exchange gives up: the receive buffer's
# status byte 0xFF, the port deselected after a select pulse when asked.
FUNC sio_port_reset, 0x3748
        sll     $v0, $a0, 2
        lui     $v1, 1
        addu    $v1, $v1, $v0
        lw      $v0, PAD_BUFFERS - 0x10000($v1)
        addiu   $v1, $zero, 0xFF
        sb      $v1, 0($v0)
        lui     $v0, 1
        lw      $v0, PAD_PULSE - 0x10000($v0)
        nop
        beq     $v0, $zero, 3f
        nop
        addiu   $sp, $sp, -0x18
        sw      $ra, 0x14($sp)
        beq     $a0, $zero, 1f
        addiu   $v0, $zero, 0x0002
        addiu   $v0, $zero, 0x2002
1:      lui     $v1, 0x1F80
        sh      $v0, 0x104A($v1)
        jal     kernel_busy_wait
        addiu   $a0, $zero, 10
        lui     $v1, 0x1F80
        sh      $zero, 0x104A($v1)
        lw      $ra, 0x14($sp)
        addiu   $sp, $sp, 0x18
        jr      $ra
        nop
3:      lui     $v1, 0x1F80
        jr      $ra
        sh      $zero, 0x104A($v1)

# SIO0 set-up: interface reset, baud rate and mode, a select pulse on each
# port, deselected; the new-card check off.
FUNC sio_setup, 0x37C0
        addiu   $sp, $sp, -0x18
        sw      $s0, 0x10($sp)
        sw      $ra, 0x14($sp)
        lui     $s0, 0x1F80
        addiu   $v0, $zero, 0x40
        sh      $v0, 0x104A($s0)
        addiu   $v0, $zero, 0x88
        sh      $v0, 0x104E($s0)
        addiu   $v0, $zero, 0x0D
        sh      $v0, 0x1048($s0)
        sh      $zero, 0x104A($s0)
        jal     kernel_busy_wait
        addiu   $a0, $zero, 10
        addiu   $v0, $zero, 0x0002
        sh      $v0, 0x104A($s0)
        jal     kernel_busy_wait
        addiu   $a0, $zero, 10
        addiu   $v0, $zero, 0x2002
        sh      $v0, 0x104A($s0)
        jal     kernel_busy_wait
        addiu   $a0, $zero, 10
        sh      $zero, 0x104A($s0)
        lw      $ra, 0x14($sp)
        addiu   $v0, $zero, 0
        lw      $s0, 0x10($sp)
        sw      $zero, 0x4C44($v0)
        jr      $ra
        addiu   $sp, $sp, 0x18

# ---------------------------------------------------------------------------
# The card transfer's step driver, second routine of the queue entry 0xAEB0
# (IRQ7): selects the current port, waits, calls the port's step routine
# ([0x4C18 + 4p]) and acts on its result: 0 goes on (IRQ7 unmasked), 1 ends
# the transfer well (status 1, A0:A7, event 4), anything else ends it badly
# (status 0x21, A0:A8, event 0x8000); 0x4C50 set keeps the end quiet.
FUNC sio_step_driver, 0x3834
        addiu   $sp, $sp, -40
        sw      $s2, 0x18($sp)
        addiu   $s2, $zero, 0
        lw      $v0, 0x4C58($s2)        # the port
        addiu   $v1, $zero, 0
        sltu    $a0, $zero, $v0
        sll     $a0, $a0, 13
        sw      $a0, PAD_PORT_BITS($v1)
        sw      $ra, 0x24($sp)
        sw      $s4, 0x20($sp)
        sw      $s3, 0x1C($sp)
        sw      $s1, 0x14($sp)
        sw      $s0, 0x10($sp)
        lui     $a1, 0x1F80
        lhu     $v1, 0x104A($a1)
        nop
        or      $v1, $v1, $a0
        ori     $v1, $v1, 0x12
        sh      $v1, 0x104A($a1)
        addiu   $v1, $zero, 0
        lw      $a0, 0x4C04($v1)        # the select delay
        addiu   $v1, $zero, 0
1:      beq     $a0, $v1, 2f
        addiu   $s0, $zero, 0
        b       1b
        addiu   $v1, $v1, 1
2:      lw      $v1, 0x4C48($s0)
        sll     $v0, $v0, 2
        addiu   $v1, $v1, 1
        sw      $v1, 0x4C48($s0)
        addiu   $v1, $zero, 0x4C18
        addu    $v0, $v0, $v1
        lw      $v0, 0($v0)
        nop
        jalr    $v0                     # the port's step
        nop
        beq     $v0, $zero, .Lsd_more
        or      $s3, $v0, $zero
        addiu   $a0, $zero, 1
        lui     $v0, 0x1F80
        addiu   $v1, $zero, 0
        lui     $s4, 1
        addiu   $t0, $zero, 1
        beq     $s3, $t0, .Lsd_done
        addiu   $s1, $zero, 0
        sw      $zero, SIO_TRANSFER($v1)        # failed
        sh      $zero, 0x104A($v0)
        lw      $v0, 0x4C50($s1)
        nop
        bne     $v0, $zero, .Lsd_drop
        addiu   $v0, $zero, 0
        lw      $v1, 0x4C58($s2)
        sw      $zero, 0x4C44($v0)
        addiu   $v0, $zero, 0x4C4C
        addu    $v0, $v1, $v0
        addiu   $a0, $zero, 0x21
        sb      $a0, 0($v0)
        addiu   $v0, $zero, 0
        sw      $v1, 0x4C54($v0)
        addiu   $t1, $zero, 0xA8
        addiu   $v0, $zero, 0xA0
        jalr    $v0
        nop
        lui     $a0, 0xF000
        ori     $a1, $zero, 0x8000
        jal     0x2610
        addiu   $a0, $a0, 17
.Lsd_drop:
        addiu   $a0, $zero, 1
        addiu   $a1, $s4, 0xAEB0 - 0x10000
        sw      $zero, 0x4C48($s0)
        jal     0x1EDC
        sw      $zero, 0x4C50($s1)
        lui     $v0, 0xBF80
        addiu   $a0, $zero, -0x81
        sw      $a0, 0x1070($v0)
        lw      $v1, 0x1074($v0)
        b       .Lsd_mask
        and     $v1, $v1, $a0           # IRQ7 masked
.Lsd_more:
        lui     $v0, 0xBF80
        addiu   $v1, $zero, -0x81
        sw      $v1, 0x1070($v0)
        lw      $v1, 0x1074($v0)
        nop
        ori     $v1, $v1, 0x80          # IRQ7 for the next step
.Lsd_mask:
        sw      $v1, 0x1074($v0)
.Lsd_out:
        lw      $ra, 0x24($sp)
        lw      $s4, 0x20($sp)
        lw      $s3, 0x1C($sp)
        lw      $s2, 0x18($sp)
        lw      $s1, 0x14($sp)
        lw      $s0, 0x10($sp)
        jr      $ra
        addiu   $sp, $sp, 40
.Lsd_done:
        sw      $zero, SIO_TRANSFER($v1)
        addiu   $a0, $zero, 1
        sh      $zero, 0x104A($v0)
        addiu   $a1, $s4, 0xAEB0 - 0x10000
        jal     0x1EDC
        sw      $zero, 0x4C48($s0)
        lui     $v0, 0xBF80
        addiu   $a0, $zero, -0x81
        sw      $a0, 0x1070($v0)
        lw      $v1, 0x1074($v0)
        nop
        and     $v1, $v1, $a0
        sw      $v1, 0x1074($v0)
        lw      $v0, 0x4C50($s1)
        nop
        bne     $v0, $zero, .Lsd_out
        addiu   $v0, $zero, 0
        lw      $v1, 0x4C58($s2)
        sw      $zero, 0x4C44($v0)
        addiu   $v0, $zero, 0x4C4C
        addu    $v0, $v1, $v0
        sb      $s3, 0($v0)             # status 1
        addiu   $v0, $zero, 0
        sw      $v1, 0x4C54($v0)
        addiu   $t1, $zero, 0xA7
        addiu   $v0, $zero, 0xA0
        jalr    $v0
        nop
        lw      $ra, 0x24($sp)
        lw      $s4, 0x20($sp)
        lw      $s3, 0x1C($sp)
        lw      $s2, 0x18($sp)
        lw      $s1, 0x14($sp)
        lw      $s0, 0x10($sp)
        lui     $a0, 0xF000
        addiu   $a1, $zero, 4
        addiu   $a0, $a0, 17
        j       0x2610                  # which returns to our caller
        addiu   $sp, $sp, 40

# ---------------------------------------------------------------------------
# One packet with the device on port a0: select, 0x01, 0x42, 0x00, the
# identifier (its low nibble = halfwords to come, 0 meaning 16) and the
# marker 0x5A, then the data two bytes at a time, each after the device's
# acknowledge (IRQ7). Receive buffer [0xAEDC + 4p]: byte 0 status (0xFF
# while running, 0 when complete), byte 1 identifier, then the data; the
# transmit buffer [0xAEC0 + 4p] (or 0) gives the bytes sent. No acknowledge
# within 82 polls, or a wrong marker, ends in the port reset.
FUNC pad_exchange, 0x3A4C
        addiu   $sp, $sp, -64
        sw      $s4, 0x28($sp)
        lui     $s4, 1
        sw      $s5, 0x2C($sp)
        addiu   $s4, $s4, PAD_BUFFERS - 0x10000
        sll     $s5, $a0, 2
        sw      $s7, 0x34($sp)
        sw      $s6, 0x30($sp)
        sw      $s1, 0x1C($sp)
        sw      $ra, 0x3C($sp)
        sw      $fp, 0x38($sp)
        sw      $s3, 0x24($sp)
        sw      $s2, 0x20($sp)
        sw      $s0, 0x18($sp)
        addu    $v0, $s5, $s4
        lw      $s2, 0($v0)
        sll     $s7, $a0, 13
        addiu   $v0, $zero, -1
        andi    $s7, $s7, 0xFFFF
        sb      $v0, 0($s2)             # running
        ori     $v1, $s7, 2
        lui     $v0, 0x1F80
        sh      $v1, 0x104A($v0)
        lui     $v0, 1
        addiu   $v0, $v0, PAD_SEND - 0x10000
        addu    $v0, $s5, $v0
        lw      $s3, 0($v0)
        or      $s6, $a0, $zero
        beq     $s3, $zero, 1f
        or      $s1, $zero, $zero
        lbu     $s1, 0($s3)             # send its bytes when byte 0 is set
        nop
        sltu    $s1, $zero, $s1
        subu    $s1, $zero, $s1
1:      lui     $s0, 0x1F80
        lbu     $v0, 0x1040($s0)        # a byte left over is dropped
        jal     kernel_busy_wait
        addiu   $a0, $zero, 40
        ori     $v0, $s7, 0x1003
        sh      $v0, 0x104A($s0)
2:      lhu     $v0, 0x1044($s0)        # until ready to send
        nop
        andi    $v0, $v0, 1
        beq     $v0, $zero, 2b
        addiu   $v0, $zero, 0
        sw      $s7, PAD_PORT_BITS($v0)
        addiu   $v1, $zero, 0x01
        lui     $v0, 0x1F80
        sb      $v1, 0x1040($v0)
        jal     kernel_busy_wait
        addiu   $a0, $zero, 20
        lhu     $v0, 0x104A($s0)
        addiu   $v1, $zero, -0x81
        ori     $v0, $v0, 0x10
        sh      $v0, 0x104A($s0)
        lui     $v0, 0xBF80
        sw      $v1, 0x1070($v0)
        lui     $v1, 0x1F80
3:      lhu     $v0, 0x1044($v1)        # until the answer is in
        nop
        andi    $v0, $v0, 2
        beq     $v0, $zero, 3b
        nop
        addiu   $a0, $zero, 40
        lbu     $v0, 0x1040($v1)
        jal     kernel_busy_wait
        lui     $s7, 0xBF80
        addiu   $v1, $zero, 82
4:      lw      $v0, 0x1070($s7)
        nop
        andi    $v0, $v0, 0x80
        bne     $v0, $zero, 5f
        addiu   $v1, $v1, -1
        bne     $v1, $zero, 4b
        nop
        b       .Lex_giveup
        nop
5:      addiu   $v1, $v1, 1
        lui     $s0, 0x1F80
        addiu   $v0, $zero, 0x42
        sb      $v0, 0x1040($s0)
        jal     kernel_busy_wait
        addiu   $a0, $zero, 25
        lhu     $v0, 0x104A($s0)
        nop
        ori     $v0, $v0, 0x10
        sh      $v0, 0x104A($s0)
        addiu   $v0, $zero, -0x81
        sw      $v0, 0x1070($s7)
6:      lhu     $v0, 0x1044($s0)
        nop
        andi    $v0, $v0, 2
        beq     $v0, $zero, 6b
        lui     $v0, 0x1F80
        lbu     $s0, 0x1040($v0)        # the identifier
        nop
        sb      $s0, 1($s2)
        andi    $s0, $s0, 0xF
        bne     $s0, $zero, 7f
        addiu   $v1, $zero, 82
        addiu   $s0, $zero, 16
7:      lui     $fp, 0xBF80
8:      lw      $v0, 0x1070($fp)
        nop
        andi    $v0, $v0, 0x80
        bne     $v0, $zero, 9f
        addiu   $v1, $v1, -1
        bne     $v1, $zero, 8b
        nop
        b       .Lex_giveup
        nop
9:      addiu   $v1, $v1, 1
        lui     $s7, 0x1F80
        sb      $zero, 0x1040($s7)
        jal     kernel_busy_wait
        addiu   $a0, $zero, 20
        lhu     $v0, 0x104A($s7)
        nop
        ori     $v0, $v0, 0x10
        sh      $v0, 0x104A($s7)
        addiu   $v0, $zero, -0x81
        sw      $v0, 0x1070($fp)
10:     lhu     $v0, 0x1044($s7)
        nop
        andi    $v0, $v0, 2
        beq     $v0, $zero, 10b
        lui     $v0, 0x1F80
        lbu     $v1, 0x1040($v0)        # the marker
        addiu   $v0, $zero, 0x5A
        bne     $v1, $v0, .Lex_giveup
        sll     $s0, $s0, 1
        addu    $s0, $s2, $s0           # where the data ends
.Lex_pair:
        addiu   $v0, $zero, 82
        lui     $s7, 0xBF80
11:     lw      $v1, 0x1070($s7)
        nop
        andi    $v1, $v1, 0x80
        bne     $v1, $zero, 12f
        addiu   $v0, $v0, -1
        bne     $v0, $zero, 11b
        nop
        b       .Lex_giveup
        nop
12:     addiu   $v0, $v0, 1
        lui     $a1, 1
        lw      $v0, PAD_SEND_MODE - 0x10000($a1)
        lui     $fp, 0x1F80
        beq     $v0, $zero, 13f
        nop
        lbu     $v0, 1($s3)
        nop
        b       14f
        and     $v0, $s1, $v0
13:     beq     $s1, $zero, 14f
        nop
        lbu     $v0, 1($s3)
        nop
        sltu    $v0, $zero, $v0
14:     sw      $a1, 0x10($sp)
        addiu   $a0, $zero, 10
        sb      $v0, 0x1040($fp)        # the pair's first byte
        jal     kernel_busy_wait
        nop
        lhu     $v0, 0x104A($fp)
        addiu   $v1, $zero, -0x81
        ori     $v0, $v0, 0x10
        sh      $v0, 0x104A($fp)
        lui     $v0, 0xBF80
        sw      $v1, 0x1070($v0)
        lw      $a1, 0x10($sp)
        lui     $v1, 0xBF80
15:     lhu     $v0, 0x1044($fp)
        nop
        andi    $v0, $v0, 2
        bne     $v0, $zero, 17f
        nop
        lw      $v0, 0x1070($v1)
        nop
        andi    $v0, $v0, 0x80
        beq     $v0, $zero, 15b
        nop
        lui     $v1, 0x1F80             # acknowledged before its byte came: give up
16:     lhu     $v0, 0x1044($v1)
        nop
        andi    $v0, $v0, 2
        beq     $v0, $zero, 16b
        nop
        b       .Lex_giveup
        nop
17:     lbu     $v0, 0x1040($fp)
        addiu   $v1, $zero, 82
        sb      $v0, 2($s2)
        lui     $a0, 0xBF80
18:     lw      $v0, 0x1070($a0)
        nop
        andi    $v0, $v0, 0x80
        bne     $v0, $zero, 19f
        addiu   $v1, $v1, -1
        bne     $v1, $zero, 18b
        nop
        b       .Lex_giveup
        nop
19:     addiu   $v1, $v1, 1
        lw      $v0, PAD_SEND_MODE - 0x10000($a1)
        addiu   $s3, $s3, 2
        beq     $v0, $zero, 20f
        lui     $fp, 0x1F80
        lbu     $v0, 0($s3)
        nop
        b       21f
        and     $v0, $s1, $v0
20:     beq     $s1, $zero, 21f
        nop
        lbu     $v0, 0($s3)
        nop
        sltu    $v0, $zero, $v0
21:     sb      $v0, 0x1040($fp)        # the pair's second byte
        jal     kernel_busy_wait
        addiu   $a0, $zero, 10
        lhu     $v0, 0x104A($fp)
        addiu   $v1, $zero, -0x81
        ori     $v0, $v0, 0x10
        sh      $v0, 0x104A($fp)
        lui     $v0, 0xBF80
        sw      $v1, 0x1070($v0)
22:     lhu     $v0, 0x1044($fp)
        nop
        andi    $v0, $v0, 2
        beq     $v0, $zero, 22b
        nop
        lbu     $v0, 0x1040($fp)
        addiu   $s2, $s2, 2
        bne     $s2, $s0, .Lex_pair
        sb      $v0, 1($s2)
        addu    $s4, $s4, $s5           # complete
        lw      $v0, 0($s4)
        nop
        sb      $zero, 0($v0)
        sh      $zero, 0x104A($fp)
        lw      $ra, 0x3C($sp)
        lw      $fp, 0x38($sp)
        lw      $s7, 0x34($sp)
        lw      $s6, 0x30($sp)
        lw      $s5, 0x2C($sp)
        lw      $s4, 0x28($sp)
        lw      $s3, 0x24($sp)
        lw      $s2, 0x20($sp)
        lw      $s1, 0x1C($sp)
        lw      $s0, 0x18($sp)
        jr      $ra
        addiu   $sp, $sp, 64
.Lex_giveup:
        lw      $ra, 0x3C($sp)
        lw      $fp, 0x38($sp)
        lw      $s7, 0x34($sp)
        lw      $s5, 0x2C($sp)
        lw      $s4, 0x28($sp)
        lw      $s3, 0x24($sp)
        lw      $s2, 0x20($sp)
        lw      $s1, 0x1C($sp)
        lw      $s0, 0x18($sp)
        or      $a0, $s6, $zero
        lw      $s6, 0x30($sp)
        j       sio_port_reset          # which returns to our caller
        addiu   $sp, $sp, 64

# ---------------------------------------------------------------------------
# The pad poll, second routine of the queue entry 0xAECC (vertical blank):
# a packet with each port, the buffers' conversion when asked, the
# vertical blank's acknowledge, and, with card transfers on, the transfer
# of the other port (its tail at 0x4000) or the abort of a stuck one.
FUNC pad_poll, 0x3E6C
        lui     $v0, 1
        lw      $v0, PAD_ON - 0x10000($v0)
        addiu   $sp, $sp, -32
        sw      $ra, 0x1C($sp)
        sw      $s1, 0x18($sp)
        beq     $v0, $zero, 1f
        sw      $s0, 0x14($sp)
        jal     pad_exchange
        addiu   $a0, $zero, 0
        jal     pad_exchange
        addiu   $a0, $zero, 1
        addiu   $v0, $zero, 0
        lw      $v0, PAD_READ_ON($v0)
        nop
        beq     $v0, $zero, 1f
        nop
        jal     0x45A4
        nop
1:      lui     $v0, 1
        lw      $v0, PAD_VBL_KEEP - 0x10000($v0)
        nop
        bne     $v0, $zero, 2f
        lui     $v0, 1
        lw      $v0, PAD_VBL_ACK - 0x10000($v0)
        nop
        beq     $v0, $zero, 2f
        lui     $v0, 0xBF80
        addiu   $v1, $zero, -2
        sw      $v1, 0x1070($v0)        # the vertical blank acknowledged
2:      lui     $v0, 1
        lw      $v0, PAD_CARDS - 0x10000($v0)
        nop
        beq     $v0, $zero, pad_poll_out
        addiu   $a1, $zero, 4
        lui     $s0, 0xF000
        jal     0x26E4
        addiu   $a0, $s0, 0x11
        ori     $a1, $zero, 0x8000
        jal     0x26E4
        ori     $a0, $s0, 0x11
        addiu   $a1, $zero, 0x100
        jal     0x26E4
        ori     $a0, $s0, 0x11
        addiu   $a1, $zero, 0x200
        jal     0x26E4
        ori     $a0, $s0, 0x11
        addiu   $a1, $zero, 0x2000
        jal     0x26E4
        ori     $a0, $s0, 0x11
        addiu   $v1, $zero, 0
        lw      $a1, SIO_TRANSFER($v1)
        addiu   $v0, $zero, 0
        addiu   $a0, $zero, 0
        beq     $a1, $zero, .Lpoll_other
        addiu   $v0, $v0, 0x4C4C
        sw      $zero, SIO_TRANSFER($v1)        # abort the stuck transfer
        addiu   $v1, $zero, 0
        sw      $zero, 0x4C48($v1)
        addiu   $a2, $zero, -0x81
        lui     $v1, 0xBF80
        sw      $a2, 0x1070($v1)
        lw      $a1, 0x1074($v1)
        lui     $s1, 0x1F80
        and     $a1, $a1, $a2
        sw      $a1, 0x1074($v1)
        sh      $zero, 0x104A($s1)
        addiu   $v1, $zero, 0
        sw      $zero, 0x4C44($v1)
        lw      $v1, 0x4C58($a0)
        addiu   $a0, $zero, 0x11
        addu    $v0, $v0, $v1
        sb      $a0, 0($v0)
        addiu   $v0, $zero, 0
        sw      $v1, 0x4C54($v0)
        addiu   $t1, $zero, 0xA9
        addiu   $v0, $zero, 0xA0
        jalr    $v0
        nop
        addiu   $a1, $zero, 0x100
        jal     0x2610
        ori     $a0, $s0, 0x11
        lui     $a1, 1
        addiu   $a1, $a1, 0xAEB0 - 0x10000
        jal     0x1EDC
        addiu   $a0, $zero, 1
        addiu   $v0, $zero, 0x40
        sh      $v0, 0x104A($s1)
        addiu   $v0, $zero, 0x88
        sh      $v0, 0x104E($s1)
        addiu   $v0, $zero, 0x0D
        sh      $v0, 0x1048($s1)
        sh      $zero, 0x104A($s1)
pad_poll_out:
        lw      $ra, 0x1C($sp)
        lw      $s1, 0x18($sp)
        lw      $s0, 0x14($sp)
        jr      $ra
        addiu   $sp, $sp, 32
# The other port becomes the current one; when it has a card request
# (status bit 0 clear), its transfer is set up (the fast path's words, the
# driver's queue entry into slot 1) and the step driver runs its first
# step, returning to the poll's caller.
.Lpoll_other:                           # a0 = 0, v0 = the status bytes
        lw      $a1, 0x4C58($a0)
        addiu   $v1, $zero, 1
        subu    $v1, $v1, $a1
        addu    $v0, $v0, $v1
        sw      $v1, 0x4C58($a0)
        lbu     $a0, 0($v0)
        nop
        andi    $a0, $a0, 1
        bne     $a0, $zero, pad_poll_out        # idle
        sll     $v1, $v1, 2
        sw      $zero, 0x4C30($zero)
        sw      $zero, 0x4C40($zero)
        lw      $a1, 0x4C28($v1)        # the buffer
        nop
        sw      $a1, 0x4C38($zero)
        sw      $v0, 0x4C3C($zero)      # the status byte
        addiu   $v0, $v1, 0x4C20
        sw      $v0, 0x4C34($zero)      # the checksum word
        lui     $s0, 1
        addiu   $a1, $s0, 0xAEB0 - 0x10000
        jal     0x1EDC
        addiu   $a0, $zero, 1
        addiu   $a1, $s0, 0xAEB0 - 0x10000
        jal     0x1EB8
        addiu   $a0, $zero, 1
        lw      $ra, 0x1C($sp)
        lw      $s1, 0x18($sp)
        lw      $s0, 0x14($sp)
        sw      $zero, 0x4C48($zero)
        addiu   $a0, $zero, 1
        addiu   $sp, $sp, 32
        j       sio_step_driver
        sw      $zero, 0x4C50($zero)

# The vertical-blank acknowledge switch: v0 = the old word, a0 the new.
FUNC pad_vblank_switch, 0x40A0
        lui     $v1, 1
        lw      $v0, PAD_VBL_ACK - 0x10000($v1)
        jr      $ra
        sw      $a0, PAD_VBL_ACK - 0x10000($v1)

# The transmit buffers of the two ports (a0, a2).
FUNC pad_send_buffers, 0x40B0
        lui     $v0, 1
        sw      $a0, PAD_SEND - 0x10000($v0)
        addiu   $v0, $v0, PAD_SEND - 0x10000
        jr      $ra
        sw      $a2, 4($v0)

# Pad initialisation (B0:12): a0/a1 = port 1's buffer and length, a2/a3 =
# port 2's. Clears them, registers them, builds the poll's queue entry and
# turns the poll's exchanges on. v0 = 1.
FUNC pad_init, 0x40C4
        addiu   $sp, $sp, -32
        sw      $s1, 24($sp)
        sw      $s0, 20($sp)
        or      $s1, $a1, $zero
        or      $s0, $a0, $zero
        lui     $a1, 0xBFC1
        addiu   $a1, $a1, -0x6390       # 0xBFC09C70
        sw      $a2, 40($sp)
        sw      $a3, 44($sp)
        sw      $ra, 28($sp)
        lui     $a0, 0xBFC1
        jal     kernel_call_a0_3f
        addiu   $a0, $a0, -0x6480       # 0xBFC09B80
        sw      $zero, PAD_READ_ON($zero)
        lui     $v0, 1
        sw      $zero, PAD_SEND - 0x10000($v0)
        addiu   $v0, $v0, PAD_SEND - 0x10000
        sw      $zero, 4($v0)
        lw      $a2, 40($sp)
        lui     $v0, 1
        sw      $s0, PAD_BUFFERS - 0x10000($v0)
        addiu   $v0, $v0, PAD_BUFFERS - 0x10000
        lw      $a3, 44($sp)
        beq     $s0, $zero, 2f
        sw      $a2, 4($v0)
        blez    $s1, 2f
        nop
        addu    $s1, $s0, $s1
1:      sb      $zero, 0($s0)
        addiu   $s0, $s0, 1
        bne     $s0, $s1, 1b
        nop
2:      beq     $a2, $zero, 4f
        nop
        blez    $a3, 4f
        nop
        addu    $a3, $a2, $a3
3:      sb      $zero, 0($a2)
        addiu   $a2, $a2, 1
        bne     $a2, $a3, 3b
        nop
4:      lui     $v0, 1
        addiu   $v1, $zero, 0x3E6C
        sw      $zero, PAD_RECORD - 0x10000($v0)
        addiu   $v0, $v0, PAD_RECORD - 0x10000
        sw      $v1, 4($v0)             # second routine: the poll
        addiu   $v1, $zero, 0x371C
        sw      $v1, 8($v0)             # first: the vertical-blank test
        sw      $zero, 12($v0)
        lw      $ra, 28($sp)
        lui     $v0, 1
        addiu   $v1, $zero, 1
        lw      $s1, 24($sp)
        lw      $s0, 20($sp)
        sw      $v1, PAD_ON - 0x10000($v0)
        addiu   $v0, $zero, 1
        jr      $ra
        addiu   $sp, $sp, 32

# The pad and card services' start and stop: in a critical section, the
# poll's entry taken out of queue slot 2 and (start) put back at its head,
# after SIO0 is set up; (stop) the root counter acknowledges the vertical
# blank again. Both keep a 24-byte frame (ra at 20, s0 at 16).
.macro POLL_QUEUE_IN
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        jal     sio_setup
        sw      $s0, 16($sp)
        addiu   $a0, $zero, 1
        syscall 0
        lui     $s0, 1
        addiu   $a1, $s0, PAD_RECORD - 0x10000
        jal     0x1EDC
        addiu   $a0, $zero, 2
        addiu   $a1, $s0, PAD_RECORD - 0x10000
        jal     0x1EB8
        addiu   $a0, $zero, 2
.endm
.macro POLL_QUEUE_OUT
        addiu   $sp, $sp, -24
        addiu   $a0, $zero, 1
        sw      $ra, 20($sp)
        syscall 0
        addiu   $a1, $zero, 1
        jal     0x1D84
        addiu   $a0, $zero, 3
        lui     $a1, 1
        addiu   $a1, $a1, PAD_RECORD - 0x10000
        jal     0x1EDC
        addiu   $a0, $zero, 2
.endm

# Pad start (B0:13): SIO0 set up, the poll's entry into queue slot 2, the
# vertical blank acknowledged and unmasked, the root counter's own
# acknowledge of it off (the poll acknowledges it).
FUNC pad_start, 0x41B8
        POLL_QUEUE_IN
        lui     $v0, 0xBF80
        addiu   $v1, $zero, -2
        sw      $v1, 0x1070($v0)
        lw      $v1, 0x1074($v0)
        addiu   $a1, $zero, 0
        ori     $v1, $v1, 1
        sw      $v1, 0x1074($v0)
        addiu   $a0, $zero, 3
        addiu   $v1, $zero, 1
        lui     $v0, 1
        jal     0x1D84
        sw      $v1, PAD_VBL_ACK - 0x10000($v0)
        addiu   $a0, $zero, 2
        syscall 0
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 24

# Pad stop (B0:14): the root counter acknowledges the vertical blank again
# and the poll leaves the queue.
FUNC pad_stop, 0x4234
        POLL_QUEUE_OUT
        addiu   $a0, $zero, 2
        syscall 0
        lw      $ra, 20($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# Card driver initialisation (B0:4A, a0 = the poll's pad exchanges on or
# off): both ports idle, the poll's and the step driver's queue entries
# built, the fast path's call copied into the exception entry (0x281C) and
# the cache flushed. v0 = the old word 0xAEAC, which becomes 1.
FUNC card_init, 0x4278
        lui     $v0, 1
        addiu   $v1, $zero, 0x3E6C
        addiu   $sp, $sp, -24
        sw      $zero, PAD_RECORD - 0x10000($v0)
        addiu   $v0, $v0, PAD_RECORD - 0x10000
        sw      $s0, 16($sp)
        sw      $ra, 20($sp)
        sw      $v1, 4($v0)
        addiu   $v1, $zero, 0x371C
        sw      $v1, 8($v0)
        sw      $zero, 12($v0)
        sw      $zero, SIO_TRANSFER($zero)
        addiu   $v1, $zero, 0x101
        sw      $zero, 0x4C58($zero)
        sh      $v1, 0x4C4C($zero)      # both ports idle
        or      $s0, $a0, $zero
        lui     $a0, 1
        addiu   $v0, $a0, 0xAEB0 - 0x10000
        addiu   $v1, $zero, 0x3834
        sw      $v1, 4($v0)             # second routine: the step driver
        addiu   $v1, $zero, 0x36D8
        sw      $v1, 8($v0)             # first: the IRQ7 test
        sw      $zero, 0($v0)
        lui     $v1, 0xBFC0
        sw      $zero, 12($v0)
        addiu   $a0, $zero, 0x281C
        addiu   $v0, $zero, 0
        ori     $v1, $v1, 0x76F4
        addiu   $a1, $zero, 16
1:      addu    $a3, $v1, $v0
        lw      $a3, 0($a3)
        addu    $a2, $a0, $v0
        addiu   $v0, $v0, 4
        bne     $v0, $a1, 1b
        sw      $a3, 0($a2)
        addiu   $t1, $zero, 0x44
        addiu   $v0, $zero, 0xA0
        jalr    $v0
        nop
        lui     $v1, 1
        lw      $ra, 20($sp)
        addiu   $a0, $zero, 1
        lw      $v0, 0xAEAC - 0x10000($v1)
        sw      $a0, 0xAEAC - 0x10000($v1)
        lui     $v1, 1
        sw      $s0, PAD_ON - 0x10000($v1)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 24

# Card service start (B0:4B): the pad start's road (SIO0 set up, the poll
# into queue slot 2, the vertical blank unmasked, the root counter's own
# acknowledge of it off) without acknowledging the vertical blank, and the
# poll runs the card transfers from now on. v0 = 1.
FUNC card_start, 0x435C
        POLL_QUEUE_IN
        lui     $v1, 0xBF80
        lw      $v0, 0x1074($v1)
        addiu   $s0, $zero, 1
        ori     $v0, $v0, 1
        sw      $v0, 0x1074($v1)
        addiu   $a1, $zero, 0
        lui     $v0, 1
        addiu   $a0, $zero, 3
        jal     0x1D84
        sw      $s0, PAD_VBL_ACK - 0x10000($v0)
        lui     $v0, 1
        sw      $s0, PAD_CARDS - 0x10000($v0)
        addiu   $a0, $zero, 2
        syscall 0
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        addiu   $v0, $zero, 1
        jr      $ra
        addiu   $sp, $sp, 24

# Card service stop (B0:4C): as the pad stop, and the poll runs no card
# transfer any more; the critical section is left at 0x4414. v0 = 1.
FUNC card_stop, 0x43DC
        POLL_QUEUE_OUT
        lui     $v0, 1
        sw      $zero, PAD_CARDS - 0x10000($v0)
        addiu   $a0, $zero, 2
card_stop_leave:
        syscall 0
        lw      $ra, 20($sp)
        addiu   $v0, $zero, 1
        jr      $ra
        addiu   $sp, $sp, 24

# ---------------------------------------------------------------------------
# A port's reply as a button word at a0 (a1 = the receive buffer): a
# complete digital (0x41) or analog (0x23) reply gives its button bytes
# swapped; the analog one also sets the bits its sticks do not press.
FUNC pad_convert, 0x4428
        lbu     $v0, 0($a1)
        nop
        bne     $v0, $zero, 9f          # not complete: nothing
        nop
        lbu     $a2, 1($a1)
        nop
        xori    $v0, $a2, 0x41
        beq     $v0, $zero, 1f
        xori    $v0, $a2, 0x23
        bne     $v0, $zero, 9f
        nop
1:      lhu     $v1, 2($a1)
        nop
        andi    $v0, $v1, 0xFFFF
        srl     $v0, $v0, 8
        sll     $v1, $v1, 8
        addu    $v0, $v0, $v1
        addiu   $v1, $zero, 0x23
        beq     $a2, $v1, 2f
        ori     $v1, $v0, 0x7C7
8:      sh      $v0, 0($a0)
9:      jr      $ra
        nop
2:      sh      $v1, 0($a0)
        lbu     $v1, 5($a1)
        nop
        sltiu   $v1, $v1, 17
        bne     $v1, $zero, 3f
        addiu   $v1, $zero, -0x41
        and     $v0, $v0, $v1
        ori     $v0, $v0, 0x787
        sh      $v0, 0($a0)
3:      lbu     $v0, 6($a1)
        nop
        sltiu   $v0, $v0, 17
        bne     $v0, $zero, 9b
        nop
        lhu     $v0, 0($a0)
        b       8b
        andi    $v0, $v0, 0xFF7F

# The pad service by mode (B0:15): for 0x20000000 and 0x20000001 the two
# ports' buffers at 0xAF1C and 0xAEF8, the result word at a1 filled by the
# poll, and the service started; v0 = 2, or 0 for any other mode.
FUNC pad_setup_by_mode, 0x44C8
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        sw      $s2, 24($sp)
        sw      $s1, 20($sp)
        sw      $s0, 16($sp)
        sw      $a1, 4($sp)
        sw      $a2, 8($sp)
        sw      $a3, 12($sp)
        lui     $v0, 0x1000
        ori     $v0, $v0, 1
        beq     $a0, $v0, .Lps_old
        lui     $v0, 0xE000
        addu    $v0, $a0, $v0
        sltiu   $v0, $v0, 2
        beq     $v0, $zero, .Lps_other
        lui     $s1, 1
        lui     $a0, 0xBFC1
        addiu   $a0, $a0, -0x6378       # 0xBFC09C88
        or      $s0, $a1, $zero
        jal     kernel_call_a0_3f
        lui     $s2, 1
        addiu   $a2, $zero, 34
        addiu   $a1, $zero, 0xFF
        jal     kernel_memfill
        addiu   $a0, $s1, 0xAF1C - 0x10000
        addiu   $a2, $zero, 34
        addiu   $a1, $zero, 0xFF
        jal     kernel_memfill
        addiu   $a0, $s2, 0xAEF8 - 0x10000
        addiu   $a3, $zero, 34
        addiu   $a2, $s2, 0xAEF8 - 0x10000
        addiu   $a1, $zero, 34
        jal     pad_init
        addiu   $a0, $s1, 0xAF1C - 0x10000
        addiu   $v0, $zero, 0
        jal     pad_start
        sw      $s0, PAD_READ_ON($v0)
        addiu   $v0, $zero, 2
.Lps_out:
        lw      $ra, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 32
.Lps_old:
        lui     $a0, 0xBFC1
        jal     kernel_call_a0_3f
        addiu   $a0, $a0, -0x6350       # 0xBFC09CB0
        b       .Lps_out
        addiu   $v0, $zero, 0
.Lps_other:
        or      $a1, $a0, $zero
        lui     $a0, 0xBFC1
        jal     kernel_call_a0_3f
        addiu   $a0, $a0, -0x6324       # 0xBFC09CDC
        b       .Lps_out
        addiu   $v0, $zero, 0

# Both ports' button words into the result word (B0:16, and the poll when
# the service by mode runs): port 1 in its low half, port 2 in its high.
FUNC pad_read, 0x45A4
        addiu   $v0, $zero, 0
        lw      $a3, PAD_READ_ON($v0)
        addiu   $sp, $sp, -24
        addiu   $v0, $zero, -1
        lui     $a1, 1
        addiu   $a1, $a1, 0xAF1C - 0x10000
        sw      $ra, 20($sp)
        or      $a0, $a3, $zero
        jal     pad_convert
        sw      $v0, 0($a3)
        lui     $a1, 1
        addiu   $a1, $a1, 0xAEF8 - 0x10000
        jal     pad_convert
        addiu   $a0, $a3, 2
        lw      $ra, 20($sp)
        lw      $v0, 0($a3)
        jr      $ra
        addiu   $sp, $sp, 24
