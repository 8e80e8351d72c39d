# ROM block 1: the card file read and write, the card device's install,
# and the CD-ROM events and start-up.
        .include "bios.inc"
        .include "rom/cd_events.inc"
        .include "rom/rom1_shared.inc"

        BLOCK rom1_5, 0xBFC02640

# Read of a card file: a0 = the record, a1 = the buffer, a2 = the byte
# count. Whole sectors from the position on, chunk by chunk through the
# sector map; with flag 0x8000 only the first sector is started and the
# completion handler goes on. v0 = the bytes read, or minus the port's
# failure code when it stopped early, or -1 (error 22 for a position off a
# sector, at or past the size, or past the file's last block).
FUNC card_file_read, 0xBFC02640
        addiu   $sp, $sp, -80
        RW_SAVE
        RW_START .Lrd_out, .Lrd_bad
        lw      $v0, 0($fp)
        nop
        andi    $v0, $v0, 0x8000
        bne     $v0, $zero, .Lrd_async
        sw      $zero, 0x14($sp)        # sectors done
.Lrd_chunk:
        blez    $s3, .Lrd_finish
        nop
        RW_CHUNK
        lw      $a0, 0x10($sp)
        lw      $a1, 0x24($fp)
        jal     card_file_sector
        or      $a2, $s1, $zero
        addiu   $v1, $zero, -1
        beq     $v0, $v1, .Lrd_unmapped
        or      $s2, $v0, $zero         # the chunk's first card sector
        addu    $v0, $s2, $s0
        sw      $v0, 0x20($sp)
        or      $s6, $zero, $zero       # bytes of the chunk
1:      lw      $a0, 0x10($sp)
        jal     card_broken_lookup
        or      $a1, $s2, $zero
        addiu   $v1, $zero, -1
        bne     $v0, $v1, 2f
        or      $a1, $v0, $zero
        or      $a1, $s2, $zero
2:      or      $a0, $s5, $zero
        addu    $a2, $s7, $s6
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $t1, $zero, 0x4F
        beq     $v0, $zero, 3f          # refused: the chunk counts nothing
        nop
        jal     CARD_WAIT_CODE
        nop
        bne     $v0, $zero, .Lrd_failed
        addiu   $s2, $s2, 1
        lw      $v0, 0x20($sp)
        addiu   $s6, $s6, 128
        bne     $s2, $v0, 1b
        nop
        b       4f
        nop
3:      or      $s6, $zero, $zero
4:      sll     $v0, $s0, 7
        bne     $s6, $v0, .Lrd_finish
        nop
        lw      $v1, 0x14($sp)
        subu    $s3, $s3, $s0
        addu    $v1, $v1, $s0
        sw      $v1, 0x14($sp)
        addu    $s1, $s1, $s0
        b       .Lrd_chunk
        addu    $s7, $s7, $s6
.Lrd_failed:
        sw      $v0, 0x51E8($s4)
.Lrd_finish:
        RW_FINISH
        lw      $v1, 0x58($sp)
        nop
        beq     $v0, $v1, .Lrd_out
        or      $s0, $v0, $zero
        lw      $s0, 0x51E8($s4)
        nop
        b       .Lrd_out
        subu    $s0, $zero, $s0
.Lrd_unmapped:
        RW_FINISH
        b       .Lrd_bad
        nop
.Lrd_async:
        lw      $v0, 0x4BA4($s4)
        nop
        bne     $v0, $zero, .Lrd_out
        addiu   $v0, $zero, 2
        sw      $v0, 0x4BA4($s4)
        sw      $s1, 0x4BCC($s4)
        sw      $s3, 0x4BC4($s4)
        sw      $s7, 0x4BB4($s4)
        sw      $fp, 0x4BAC($s4)
        jal     CARD_RESULT_RESET
        or      $s0, $zero, $zero
        bne     $s3, $zero, 5f
        nop
        sw      $zero, 0x18($fp)        # nothing to read: finished at once
        addiu   $v0, $zero, 1
        sw      $v0, 0x4C00($zero)
        lw      $a0, 0x10($sp)
        jal     card_port_reset
        addiu   $a1, $zero, 4
        b       .Lrd_out
        nop
5:      lw      $a0, 0x10($sp)
        lw      $a1, 0x24($fp)
        jal     card_file_sector
        or      $a2, $s1, $zero
        addiu   $v1, $zero, -1
        beq     $v0, $v1, 6f
        or      $s2, $v0, $zero
        lw      $a0, 0x10($sp)
        jal     card_broken_lookup
        or      $a1, $s2, $zero
        addiu   $v1, $zero, -1
        bne     $v0, $v1, 7f
        or      $a1, $v0, $zero
        or      $a1, $s2, $zero
7:      sw      $a1, 0x4BBC($s4)
        addiu   $v0, $zero, 16
        sw      $v0, 0x18($fp)
        or      $a0, $s5, $zero
        or      $a2, $s7, $zero
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $t1, $zero, 0x4F
        beq     $v0, $zero, .Lrd_out
        addiu   $s0, $zero, -1
        sw      $zero, 0x18($fp)
        b       .Lrd_out
        or      $s0, $zero, $zero
6:      sw      $zero, 0x4BA4($s4)      # past the file's last block
.Lrd_bad:
        addiu   $v0, $zero, 22
        sw      $v0, 0x18($fp)
        addiu   $s0, $zero, -1
.Lrd_out:
        or      $v0, $s0, $zero
        RW_RESTORE
        jr      $ra
        addiu   $sp, $sp, 80

# Write of a card file: as the read, with B0:4E, a closing request after
# every chunk, and the sector a wait reports with 4 moved to a replacement
# sector. It never writes past the file's last block: the chunk that would
# start there ends the write with error 22 and -1.
FUNC card_file_write, 0xBFC029A4
        addiu   $sp, $sp, -80
        RW_SAVE
        RW_START .Lwr_out, .Lwr_bad
        lw      $v0, 0($fp)
        nop
        andi    $v0, $v0, 0x8000
        bne     $v0, $zero, .Lwr_async
        sw      $zero, 0x14($sp)
.Lwr_chunk:
        blez    $s3, .Lwr_finish
        nop
        RW_CHUNK
        lw      $a0, 0x10($sp)
        lw      $a1, 0x24($fp)
        jal     card_file_sector
        or      $a2, $s1, $zero
        addiu   $v1, $zero, -1
        beq     $v0, $v1, .Lwr_unmapped
        or      $s2, $v0, $zero
        addu    $v0, $s2, $s0
        sw      $v0, 0x20($sp)
        or      $s6, $s7, $zero         # source of the current sector
1:      jal     .Lwr_mapped             # a1 = the sector to write for s2
        or      $a0, $s2, $zero
        or      $a0, $s5, $zero
        or      $a2, $s6, $zero
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $t1, $zero, 0x4E
        beq     $v0, $zero, 4f          # refused
        nop
        jal     CARD_WAIT_CODE
        nop
        addiu   $v1, $zero, 4
        bne     $v0, $v1, 2f
        nop
        jal     .Lwr_mapped             # 4: the sector before goes elsewhere
        addiu   $a0, $s2, -1
        or      $a0, $s5, $zero
        jal     card_relocate
        addiu   $a2, $s6, -128
        beq     $v0, $zero, .Lwr_reloc_failed
        nop
        or      $v0, $zero, $zero
2:      bne     $v0, $zero, .Lwr_failed
        nop
        addiu   $s2, $s2, 1
        lw      $v0, 0x20($sp)
        nop
        bne     $s2, $v0, 1b
        addiu   $s6, $s6, 128
        jal     card_close_request
        or      $a0, $s5, $zero
        beq     $v0, $zero, .Lwr_finish
        nop
        jal     CARD_WAIT_CODE
        nop
        addiu   $v1, $zero, 4
        bne     $v0, $v1, 3f
        nop
        jal     .Lwr_mapped             # 4: the chunk's last sector
        addiu   $a0, $s2, -1
        or      $a0, $s5, $zero
        jal     card_relocate
        addiu   $a2, $s6, -128
        beq     $v0, $zero, .Lwr_reloc_failed
        nop
        or      $v0, $zero, $zero
3:      bne     $v0, $zero, .Lwr_failed
        nop
        sll     $v0, $s0, 7
        lw      $v1, 0x14($sp)
        subu    $s3, $s3, $s0
        addu    $v1, $v1, $s0
        sw      $v1, 0x14($sp)
        addu    $s1, $s1, $s0
        b       .Lwr_chunk
        addu    $s7, $s7, $v0
4:      b       .Lwr_finish
        nop
.Lwr_reloc_failed:
        addiu   $v0, $zero, 1
.Lwr_failed:
        sw      $v0, 0x51E8($s4)
.Lwr_finish:
        RW_FINISH
        lw      $v1, 0x58($sp)
        nop
        beq     $v0, $v1, .Lwr_out
        or      $s0, $v0, $zero
        lw      $s0, 0x51E8($s4)
        nop
        b       .Lwr_out
        subu    $s0, $zero, $s0
.Lwr_unmapped:
        RW_FINISH
        b       .Lwr_bad
        nop
# a1 = the sector to write for card sector a0: its replacement when the
# broken list names it. Keeps s registers; ra is the caller's own.
.Lwr_mapped:
        or      $t7, $ra, $zero
        or      $t6, $a0, $zero
        or      $a1, $a0, $zero
        lw      $a0, 0x10($sp)
        jal     card_broken_lookup
        nop
        addiu   $v1, $zero, -1
        bne     $v0, $v1, 5f
        or      $a1, $v0, $zero
        or      $a1, $t6, $zero
5:      jr      $t7
        nop
.Lwr_async:
        lw      $v0, 0x4BA4($s4)
        nop
        bne     $v0, $zero, .Lwr_out
        addiu   $v0, $zero, 3
        sw      $v0, 0x4BA4($s4)
        sw      $s1, 0x4BCC($s4)
        sw      $s3, 0x4BC4($s4)
        sw      $s7, 0x4BB4($s4)
        sw      $fp, 0x4BAC($s4)
        jal     CARD_RESULT_RESET
        or      $s0, $zero, $zero
        bne     $s3, $zero, 6f
        nop
        sw      $zero, 0x18($fp)
        addiu   $v0, $zero, 1
        sw      $v0, 0x4C00($zero)
        lw      $a0, 0x10($sp)
        jal     card_port_reset
        addiu   $a1, $zero, 4
        b       .Lwr_out
        nop
6:      lw      $a0, 0x10($sp)
        lw      $a1, 0x24($fp)
        jal     card_file_sector
        or      $a2, $s1, $zero
        addiu   $v1, $zero, -1
        beq     $v0, $v1, 7f
        nop
        jal     .Lwr_mapped
        or      $a0, $v0, $zero
        sw      $a1, 0x4BBC($s4)
        addiu   $v0, $zero, 16
        sw      $v0, 0x18($fp)
        or      $a0, $s5, $zero
        or      $a2, $s7, $zero
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $t1, $zero, 0x4E
        beq     $v0, $zero, .Lwr_out
        addiu   $s0, $zero, -1
        sw      $zero, 0x18($fp)
        b       .Lwr_out
        or      $s0, $zero, $zero
7:      sw      $zero, 0x4BA4($s4)
.Lwr_bad:
        addiu   $v0, $zero, 22
        sw      $v0, 0x18($fp)
        addiu   $s0, $zero, -1
.Lwr_out:
        or      $v0, $s0, $zero
        RW_RESTORE
        jr      $ra
        addiu   $sp, $sp, 80

# Hands the card's device record to the kernel (B0:47); its result is the
# caller's.
FUNC card_device_install, 0xBFC02DD8
        addiu   $t0, $zero, 0xB0
        lui     $a0, 0xBFC1
        addiu   $t1, $zero, 0x47
        jr      $t0
        addiu   $a0, $a0, -0x6030       # 0xBFC09FD0

# CD event tear-down: closes the five CD events with interrupts off, in the
# order they were opened, then A0:A3 as a tail call.
FUNC cd_events_close, 0xBFC02DEC
        addiu   $sp, $sp, -0x18
        sw      $ra, 0x14($sp)
        sw      $s0, 0x10($sp)
        addiu   $a0, $zero, 1
        syscall                         # interrupts off
        addiu   $s0, $zero, 0xB0
        addiu   $t1, $zero, 0x09
        lw      $a0, CD_EVENT_10($zero)
        nop
        jalr    $s0
        nop
        lw      $a0, CD_EVENT_20($zero)
        addiu   $t1, $zero, 0x09
        jalr    $s0
        nop
        lw      $a0, CD_EVENT_40($zero)
        addiu   $t1, $zero, 0x09
        jalr    $s0
        nop
        lw      $a0, CD_EVENT_80($zero)
        addiu   $t1, $zero, 0x09
        jalr    $s0
        nop
        lw      $a0, CD_EVENT_8000($zero)
        addiu   $t1, $zero, 0x09
        jalr    $s0
        nop
        addiu   $t1, $zero, 0xA3
        lw      $ra, 0x14($sp)
        lw      $s0, 0x10($sp)
        addiu   $t0, $zero, 0xA0
        jr      $t0
        addiu   $sp, $sp, 0x18

# CD event set-up: A0:A2 with the caller's a0-a3, then opens the five CD
# events (class 0xF0000003, mode 0x2000: delivery marks them ready) and
# enables them, interrupts on, the CD name emptied. v0 = 0. No result of
# the kernel is tested.
.macro CD_OPEN kind
        ori     $a0, $s1, 3
        ori     $a1, $zero, \kind
        addiu   $a2, $zero, 0x2000
        or      $a3, $zero, $zero
        addiu   $t1, $zero, 0x08
        jalr    $s0
        nop
.endm
FUNC cd_events_open, 0xBFC02E70
        addiu   $sp, $sp, -0x30
        sw      $s0, 0x14($sp)
        sw      $ra, 0x2C($sp)
        sw      $s5, 0x28($sp)
        sw      $s4, 0x24($sp)
        sw      $s3, 0x20($sp)
        sw      $s2, 0x1C($sp)
        sw      $s1, 0x18($sp)
        addiu   $t0, $zero, 0xA0
        addiu   $t1, $zero, 0xA2
        jalr    $t0
        nop
        lui     $s1, 0xF000
        addiu   $s0, $zero, 0xB0
        ori     $a0, $s1, 3
        addiu   $a1, $zero, 0x10
        addiu   $a2, $zero, 0x2000
        or      $a3, $zero, $zero
        jalr    $s0
        addiu   $t1, $zero, 0x08
        sw      $v0, CD_EVENT_10($zero)
        CD_OPEN 0x20
        sw      $v0, CD_EVENT_20($zero)
        CD_OPEN 0x40
        sw      $v0, CD_EVENT_40($zero)
        CD_OPEN 0x80
        sw      $v0, CD_EVENT_80($zero)
        CD_OPEN 0x8000
        lw      $a0, CD_EVENT_10($zero)
        addiu   $t1, $zero, 0x0C
        nop
        jalr    $s0
        sw      $v0, CD_EVENT_8000($zero)
        lw      $a0, CD_EVENT_20($zero)
        jalr    $s0
        addiu   $t1, $zero, 0x0C
        lw      $a0, CD_EVENT_40($zero)
        jalr    $s0
        addiu   $t1, $zero, 0x0C
        lw      $a0, CD_EVENT_80($zero)
        jalr    $s0
        addiu   $t1, $zero, 0x0C
        lw      $a0, CD_EVENT_8000($zero)
        jalr    $s0
        addiu   $t1, $zero, 0x0C
        addiu   $a0, $zero, 2
        syscall                         # interrupts on
        lw      $ra, 0x2C($sp)
        lw      $s5, 0x28($sp)
        lw      $s4, 0x24($sp)
        lw      $s3, 0x20($sp)
        lw      $s2, 0x1C($sp)
        lw      $s1, 0x18($sp)
        lw      $s0, 0x14($sp)
        or      $v0, $zero, $zero
        sb      $zero, 0x5E38($zero)    # the CD name is empty
        jr      $ra
        addiu   $sp, $sp, 0x30

# CD start-up: the event set-up, A0:95 until it answers, a delay of 49999
# turns in emulated time, then the volume check of ROM block 2, whose
# result is the start-up's.
FUNC cd_startup, 0xBFC02FB8
        addiu   $sp, $sp, -0x18
        sw      $s0, 0x10($sp)
        sw      $ra, 0x14($sp)
        jal     cd_events_open
        addiu   $s0, $zero, 0xA0
        addiu   $t1, $zero, 0x95
1:      jalr    $s0
        nop
        beq     $v0, $zero, 1b
        addiu   $t1, $zero, 0x95
        ori     $v0, $zero, 0xC34F
2:      addiu   $v0, $v0, -1
        bne     $v0, $zero, 2b
        nop
        lw      $ra, 0x14($sp)
        lw      $s0, 0x10($sp)
        j       0xBFC03404
        addiu   $sp, $sp, 0x18
