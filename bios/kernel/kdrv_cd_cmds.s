# The CD-ROM driver, command side (0x1128-0x16E4): data end, errors, the
# commands, start-up, and the debug console character.
        .include "bios.inc"
        .include "kernel/cd_driver.inc"

        BLOCK kdrv1b, 0x1128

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
SHARED cd_return_one
        addiu   $v0, $zero, 1
SHARED cd_return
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
