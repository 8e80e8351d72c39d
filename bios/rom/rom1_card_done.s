# ROM block 1, memory cards: the transfer-done handler and its steps, the
# directory load step, halts, and the card checks and format of a file.
        .include "bios.inc"
        .include "rom/cd_events.inc"
        .include "rom/rom1_shared.inc"

        BLOCK rom1_3, 0xBFC00EE0

# Data this block reads in the kernel-side ROM data area (0xBFC095F8 on),
# laid out by that area's file, not here:
#   0xBFC09FAC  the completion handler's state table, the case routine for
#               port states 0-8: card_done_epilogue (0), card_done_finish
#               (1), card_done_read (2), card_done_write (3),
#               card_dir_load_step (4), card_done_epilogue (5, 6),
#               card_done_file_end (7), card_done_epilogue (8).
#   0xBFC09FD0  the card's device record for B0:47 (card_device_install):
#               flags with bit 4 (direct transfer), +0x10 card_driver_reset,
#               +0x14 card_open, +0x24 card_file_read, +0x28
#               card_file_write, +0x2C card_erase, +0x34 card_list_first,
#               +0x38 card_list_next, +0x3C card_format_file, +0x44
#               card_rename, +0x4C card_port_test.
#   0xBFC09620-0xBFC096F3  the texts of the message-and-halt routines.
# The completion handler, entered by the kernel at the end of every card
# transfer: mc_io_done = 1, the port from B0:58, then the case routine the
# ROM state table (0xBFC09FAC) names for the port's state. The case
# routines run in its frame with s0 = port, s1 = port * 4, s2 = the file
# record in transfer, s4 = the channel, s5 = 0.
FUNC card_done, 0xBFC00EE0
        addiu   $sp, $sp, -0x78
        sw      $s5, 0x64($sp)
        sw      $ra, 0x74($sp)
        sw      $fp, 0x70($sp)
        sw      $s7, 0x6C($sp)
        sw      $s6, 0x68($sp)
        sw      $s4, 0x60($sp)
        sw      $s3, 0x5C($sp)
        sw      $s2, 0x58($sp)
        sw      $s1, 0x54($sp)
        sw      $s0, 0x50($sp)
        or      $s5, $zero, $zero
        addiu   $v0, $zero, 1
        sw      $v0, 0x4C00($s5)
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $t1, $zero, 0x58
        or      $s4, $v0, $zero
        PORT    $s0, $v0
        sll     $s1, $s0, 2
        addiu   $s6, $zero, 0x4BAC
        addiu   $s3, $zero, 0x4BA4
        addu    $v0, $s6, $s1
        lw      $s2, 0($v0)
        addu    $v0, $s3, $s1
        lw      $v0, 0($v0)
        nop
        sltiu   $v1, $v0, 9
        beq     $v1, $zero, card_done_bad_state
        sll     $v0, $v0, 2
        lui     $v1, 0xBFC1
        addu    $v1, $v1, $v0
        lw      $v1, -0x6054($v1)       # the state table at 0xBFC09FAC
        nop
        jr      $v1
        nop

# End of a file transfer: the file's own event (record number, kind 4),
# the position past the last sector, then the normal finish.
FUNC card_done_file_end, 0xBFC00F8C
        lw      $a0, 0x28($s2)
        lw      $s6, 0x10($s2)          # the finish restores every s register
        addiu   $v0, $zero, 0xB0
        addiu   $a1, $zero, 4
        jalr    $v0
        addiu   $t1, $zero, 0x07
        addiu   $s6, $s6, 128
        j       card_done_finish
        sw      $s6, 0x10($s2)
FUNC card_done_finish, 0xBFC00FB0
        j       card_done_finish_tail
        addiu   $a1, $zero, 4

# A file read goes on: after the last sector the port is reset and the
# file's event delivered; else the next sector, or the error finish when
# the file's chain ends first (no sector -1 goes to the card).
FUNC card_done_read, 0xBFC00FB8
        lw      $v0, 0x4BC4($s1)
        nop
        addiu   $v0, $v0, -1
        sw      $v0, 0x4BC4($s1)
        bne     $v0, $zero, 1f
        nop
        or      $a0, $s0, $zero
        jal     card_port_reset
        addiu   $a1, $zero, 4
        lw      $v0, 0x4BAC($s1)
        nop
        lw      $a0, 0x28($v0)
        lw      $ra, 0x74($sp)
        lw      $fp, 0x70($sp)
        lw      $s7, 0x6C($sp)
        lw      $s6, 0x68($sp)
        lw      $s5, 0x64($sp)
        lw      $s4, 0x60($sp)
        lw      $s3, 0x5C($sp)
        lw      $s2, 0x58($sp)
        lw      $s1, 0x54($sp)
        lw      $s0, 0x50($sp)
        addiu   $a1, $zero, 4
        addiu   $t1, $zero, 0x07
        addiu   $v0, $zero, 0xB0
        jr      $v0
        addiu   $sp, $sp, 0x78
1:      jal     card_done_next_sector
        addiu   $s7, $zero, 0x4F
card_done_transfer:                     # B0:s7(channel, a1, a2)
        or      $a0, $s4, $zero
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        or      $t1, $s7, $zero
        beq     $v0, $zero, 3f
        lui     $v0, 1
        j       card_done_epilogue
        nop
3:      j       card_done_error
        addiu   $v1, $zero, 1

FUNC card_done_write_state, 0xBFC010C4
        addiu   $v0, $zero, 3
        j       card_done_write
        sw      $v0, 0x4BA4($s1)
# A file write goes on: the next sector, or after the last one the closing
# request (state 7; a refusal finishes with the failure event).
FUNC card_done_write, 0xBFC010D0
        lw      $v0, 0x4BC4($s1)
        nop
        addiu   $v0, $v0, -1
        sw      $v0, 0x4BC4($s1)
        bne     $v0, $zero, card_done_write_next
        nop
        sw      $zero, 0x4C00($zero)
        jal     card_close_request
        or      $a0, $s4, $zero
        bne     $v0, $zero, 1f
        addiu   $v0, $zero, 1
        lui     $v1, 1
        sw      $v0, -0x5164($v1)       # mc_flag_error
        or      $a0, $s0, $zero
        jal     card_port_reset
        ori     $a1, $zero, 0x8000
1:      addiu   $v0, $zero, 7
        sw      $v0, 0x4BA4($s1)
        b       card_done_epilogue
        nop

FUNC card_done_epilogue, 0xBFC01124
        lw      $ra, 0x74($sp)
        lw      $fp, 0x70($sp)
        lw      $s7, 0x6C($sp)
        lw      $s6, 0x68($sp)
        lw      $s5, 0x64($sp)
        lw      $s4, 0x60($sp)
        lw      $s3, 0x5C($sp)
        lw      $s2, 0x58($sp)
        lw      $s1, 0x54($sp)
        lw      $s0, 0x50($sp)
        jr      $ra
        addiu   $sp, $sp, 0x78

FUNC card_done_write_next, 0xBFC01154
        jal     card_done_next_sector
        addiu   $s7, $zero, 0x4E
        sw      $a1, 0x4BBC($s1)
        b       card_done_transfer
        nop
# The next sector of the transfer (a leaf of the case routines, ra its
# caller's): buffer, position and index advanced, a1 = its card sector
# (or replacement), a2 = the buffer. A chain that ends first finishes
# the port with the failure event instead of returning.
card_done_next_sector:
        or      $fp, $ra, $zero
        lw      $v0, 0x4BB4($s1)
        lw      $v1, 0x10($s2)
        addiu   $v0, $v0, 128
        sw      $v0, 0x4BB4($s1)
        addiu   $v1, $v1, 128
        sw      $v1, 0x10($s2)
        lw      $a2, 0x4BCC($s1)
        lw      $a1, 0x24($s2)
        addiu   $a2, $a2, 1
        sw      $a2, 0x4BCC($s1)
        jal     card_file_sector
        or      $a0, $s0, $zero
        addiu   $v1, $zero, -1
        beq     $v0, $v1, card_done_bad_state
        or      $s6, $v0, $zero
        or      $a0, $s0, $zero
        jal     card_broken_lookup
        or      $a1, $v0, $zero
        addiu   $v1, $zero, -1
        bne     $v0, $v1, 4f
        or      $a1, $v0, $zero
        or      $a1, $s6, $zero
4:      lw      $a2, 0x4BB4($s1)
        jr      $fp
        nop

# A directory-load sector read into the port's buffer (s2) has ended: copy
# it to entry (base + count << shift, size bytes) when its checksum holds,
# and count it. s7 = the new count.
.macro DIR_LOAD_COPY base, shift, size
        jal     card_sector_sum_check
        or      $a0, $s2, $zero
        lw      $s7, 0x4C78($s1)
        beq     $v0, $zero, 1f
        sll     $a0, $s7, \shift
        addu    $a0, \base, $a0
        or      $a1, $s2, $zero
        jal     BYTE_COPY
        addiu   $a2, $zero, \size
1:      addiu   $s7, $s7, 1
        sw      $s7, 0x4C78($s1)
.endm
# The directory load driven by completions (state 4), one sector per
# entry, by the port's load phase: 1 sector 0 has come (the mark, then the
# directory reset), 2 a directory sector (after the 15th the consistency
# pass, the broken list emptied), 3 a broken-list sector (after the 20th
# the normal finish). A sector whose checksum fails is skipped. In the
# handler's frame: s2 = the port's buffer, fp its directory, s3 its broken
# list. The finish tails of the case routines sit at their fixed places.
FUNC card_dir_load_step, 0xBFC011E0
        sll     $s2, $s0, 7
        addiu   $s2, $s2, 0x4D28
        DIR_OF  $fp, $s0
        BROKEN_OF $s3, $s0
        lw      $v0, 0x4C80($s1)
        addiu   $v1, $zero, 2
        beq     $v0, $v1, .Ldl_dir
        addiu   $v1, $zero, 1
        beq     $v0, $v1, .Ldl_mark
        addiu   $v1, $zero, 3
        bne     $v0, $v1, card_done_epilogue
        addiu   $v0, $zero, 0x4D        # no load phase: nothing changes
        DIR_LOAD_COPY $s3, 2, 4
        slti    $v0, $s7, 20
        beq     $v0, $zero, card_done_finish
        addiu   $a1, $s7, 16
.Ldl_next:                              # B0:4F(channel, a1, the buffer)
        addiu   $s7, $zero, 0x4F
        b       card_done_transfer
        or      $a2, $s2, $zero
.Ldl_newcard:                           # v1 = 0x10000
        sw      $zero, 0x4C00($zero)
        addiu   $v0, $zero, 1
        sw      $v0, -0x515C($v1)       # mc_flag_2000
        ori     $a1, $zero, 0x2000
        .org    0xBFC0127C - BLOCK_BASE
card_done_finish_tail:
        lw      $ra, 0x74($sp)
        lw      $fp, 0x70($sp)
        lw      $s7, 0x6C($sp)
        lw      $s6, 0x68($sp)
        lw      $s5, 0x64($sp)
        lw      $s4, 0x60($sp)
        lw      $s3, 0x5C($sp)
        lw      $s2, 0x58($sp)
        lw      $s1, 0x54($sp)
        or      $a0, $s0, $zero
        lw      $s0, 0x50($sp)
        j       card_port_reset
        addiu   $sp, $sp, 0x78
.Ldl_mark:
        lhu     $v0, 0($s2)
        addiu   $t0, $zero, 0x434D      # "MC"; the checksum is not tested
        bne     $v0, $t0, .Ldl_newcard
        lui     $v1, 1
        or      $s7, $fp, $zero         # 15 free entries, link -1
        addiu   $s5, $fp, 480
1:      or      $a0, $s7, $zero
        jal     ZERO_FILL
        addiu   $a1, $zero, 32
        sw      $zero, 4($s7)
        addiu   $v0, $zero, -1
        sh      $v0, 8($s7)
        addiu   $v0, $zero, 0xA0
        sw      $v0, 0($s7)
        addiu   $s7, $s7, 32
        bne     $s7, $s5, 1b
        nop
        b       .Ldl_mark_request
        nop
        .org    0xBFC01300 - BLOCK_BASE
card_done_bad_state:
        lui     $v0, 1
        addiu   $v1, $zero, 1
card_done_error:
        sw      $zero, 0x4C00($zero)
        sw      $v1, -0x5164($v0)       # mc_flag_error
        b       card_done_finish_tail
        ori     $a1, $zero, 0x8000
.Ldl_mark_request:
        or      $a0, $s4, $zero
        addiu   $a1, $zero, 1
        or      $a2, $s2, $zero
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $t1, $zero, 0x4F
        beq     $v0, $zero, card_done_bad_state
        nop
        b       .Ldl_phase
        addiu   $v0, $zero, 2
.Ldl_dir:
        DIR_LOAD_COPY $fp, 5, 32
        slti    $v0, $s7, 15
        bne     $v0, $zero, .Ldl_next
        addiu   $a1, $s7, 1
        DIR_CONSISTENCY $fp, $s0, 0
        addiu   $v0, $zero, -1          # the broken list empty, slot 0 first
        addiu   $v1, $s3, 80
        or      $t0, $s3, $zero
2:      addiu   $t0, $t0, 4
        bne     $t0, $v1, 2b
        sw      $v0, -4($t0)
        or      $a0, $s4, $zero
        addiu   $a1, $zero, 16
        or      $a2, $s2, $zero
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $t1, $zero, 0x4F
        bne     $v0, $zero, 3f
        or      $a0, $s0, $zero
        jal     card_port_reset         # refused: the port ends, the phase still moves on
        ori     $a1, $zero, 0x8000
3:      addiu   $v0, $zero, 3
.Ldl_phase:                             # v0 = the new phase
        sw      $zero, 0x4C78($s1)
        j       card_done_epilogue
        sw      $v0, 0x4C80($s1)

# Message and halt: two prints (the second the closing text 0xBFC09670),
# a byte to the expansion port, then an idle loop for good.
FUNC card_halt_message, 0xBFC0153C
        lui     $a1, 0xBFC1
        addiu   $a1, $a1, -0x69E0       # 0xBFC09620
        addiu   $a2, $zero, 5
        lui     $a0, 0xBFC1
        jal     DEBUG_PRINT
        addiu   $a0, $a0, -0x69C8       # 0xBFC09638
        lui     $a0, 0xBFC1
        jal     DEBUG_PRINT
        addiu   $a0, $a0, -0x6990       # 0xBFC09670
        lui     $v0, 0x1F80
        sb      $zero, 0x2081($v0)
1:      b       1b
        nop

# The failure handlers, entered by the kernel: the result word set, and a
# port the completion handler drives is finished with the handler's kind.
.macro CARD_FAILURE word, kind_op, kind
        addiu   $sp, $sp, -24
        lui     $v0, 1
        addiu   $v1, $zero, 1
        sw      $v1, (\word - 0x10000)($v0)
        sw      $ra, 0x14($sp)
        addiu   $t1, $zero, 0x58
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        nop
        bgez    $v0, 1f
        sra     $a0, $v0, 4
        addiu   $v0, $v0, 15
        sra     $a0, $v0, 4
1:      lui     $v1, 0
        addiu   $v1, $v1, 0x4BA4
        sll     $v0, $a0, 2
        addu    $v0, $v0, $v1
        lw      $v0, 0($v0)
        nop
        beq     $v0, $zero, 2f
        \kind_op $a1, $zero, \kind
        lw      $ra, 0x14($sp)
        j       card_port_reset
        addiu   $sp, $sp, 24
2:      lw      $ra, 0x14($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24
.endm
FUNC card_failed, 0xBFC01570
        CARD_FAILURE 0xAE9C, ori, 0x8000
FUNC card_failed_0100, 0xBFC015E0
        CARD_FAILURE 0xAEA0, addiu, 0x100
FUNC card_new_card, 0xBFC01650
        CARD_FAILURE 0xAEA4, addiu, 0x2000

# Load start: reads sector 0 and leaves the rest of the directory load to
# the completion handler (state 4, phase 1). v0 = 1 when started, else 0.
FUNC card_load_start, 0xBFC016C0
        addiu   $sp, $sp, -32
        addiu   $a2, $a0, 15
        sw      $ra, 0x1C($sp)
        sw      $s2, 0x18($sp)
        sw      $s1, 0x14($sp)
        bltz    $a0, 1f
        sw      $s0, 0x10($sp)
        or      $a2, $a0, $zero
1:      sra     $a2, $a2, 4
        sll     $s1, $a2, 2
        lui     $s0, 0
        addiu   $s0, $s0, 0x4BA4
        addu    $s0, $s0, $s1           # the port's state
        addiu   $s2, $zero, 4
        sw      $s2, 0($s0)
        sll     $a2, $a2, 7
        lui     $v0, 0
        addiu   $v0, $v0, 0x4D28
        addu    $a2, $a2, $v0
        addiu   $t1, $zero, 0x4F
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        or      $a1, $zero, $zero
        beq     $v0, $zero, 3f
        nop
        lui     $v1, 0
        addiu   $v1, $v1, 0x4C80
        addu    $s1, $s1, $v1           # the port's load phase
        addiu   $v0, $zero, 1
        sw      $s2, 0($s0)
        sw      $v0, 0($s1)
2:      lw      $ra, 0x1C($sp)
        lw      $s2, 0x18($sp)
        lw      $s1, 0x14($sp)
        lw      $s0, 0x10($sp)
        jr      $ra
        addiu   $sp, $sp, 32
3:      b       2b
        sw      $zero, 0($s0)

# Directory write-back with recovery: the entries marked 0x52, then the one
# marked 0x51, under a saved context. v0 = 0, or 1 when a pass failed.
FUNC card_dir_commit, 0xBFC0175C
        addiu   $sp, $sp, -80
        sw      $a0, 0x50($sp)
        addiu   $a0, $sp, 0x10
        sw      $ra, 0x4C($sp)
        jal     CONTEXT_SAVE
        sw      $a1, 0x54($sp)
        bne     $v0, $zero, 1f          # a failed pass comes back here with 1
        lui     $a2, 0xBFC0
        lw      $a3, 0x54($sp)
        lw      $a0, 0x50($sp)
        addiu   $a2, $a2, 0x0514        # card_mark_is_52
        addiu   $a1, $sp, 0x10
        jal     card_dir_writeback
        sw      $v0, 0x40($sp)
        lw      $a3, 0x54($sp)
        lw      $a0, 0x50($sp)
        lui     $a2, 0xBFC0
        addiu   $a2, $a2, 0x0520        # card_mark_is_51
        jal     card_dir_writeback
        addiu   $a1, $sp, 0x10
        lw      $v0, 0x40($sp)
1:      lw      $ra, 0x4C($sp)
        sltu    $v0, $zero, $v0
        jr      $ra
        addiu   $sp, $sp, 80

# Sets the automatic formatting switch; v0 = its previous value.
FUNC card_set_auto_format, 0xBFC017C0
        or      $v1, $zero, $zero
        lw      $v0, 0x4BA0($zero)
        jr      $ra
        sw      $a0, 0x4BA0($zero)

# Port test of a file record: 1 while the port is busy, else the results
# are cleared and v0 = 0.
FUNC card_port_test, 0xBFC017D0
        lw      $v0, 4($a0)
        nop
        bgez    $v0, 1f
        nop
        addiu   $v0, $v0, 15
1:      sra     $v0, $v0, 4
        lui     $v1, 0
        addiu   $v1, $v1, 0x4BA4
        sll     $v0, $v0, 2
        addu    $v0, $v0, $v1
        lw      $v0, 0($v0)
        nop
        bne     $v0, $zero, 2f
        nop
        addiu   $sp, $sp, -32
        sw      $ra, 0x1C($sp)
        jal     CARD_RESULT_RESET
        sw      $v0, 0x10($sp)
        lw      $ra, 0x1C($sp)
        lw      $v0, 0x10($sp)
        jr      $ra
        addiu   $sp, $sp, 32
2:      jr      $ra
        addiu   $v0, $zero, 1

.macro CHECK_RESTORE
        lw      $ra, 0x24($sp)
        lw      $s4, 0x20($sp)
        lw      $s3, 0x1C($sp)
        lw      $s2, 0x18($sp)
        lw      $s1, 0x14($sp)
        lw      $s0, 0x10($sp)
.endm
# Card check: reads sector 0. v0 = 1 when it carries the mark; a new card
# reloads the directory; an unmarked card is formatted when automatic
# formatting is on; a refused read empties the port's directory and broken
# list. Every other outcome is 0.
FUNC card_check, 0xBFC01830
        addiu   $sp, $sp, -40
        sw      $s3, 0x1C($sp)
        sw      $s1, 0x14($sp)
        sw      $ra, 0x24($sp)
        sw      $s4, 0x20($sp)
        sw      $s2, 0x18($sp)
        sw      $s0, 0x10($sp)
        or      $s3, $a0, $zero
        PORT    $s1, $a0
        sll     $s2, $s1, 7
        addiu   $s2, $s2, 0x4D28
        or      $a1, $zero, $zero
        or      $a2, $s2, $zero
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $t1, $zero, 0x4F
        bne     $v0, $zero, 3f
        or      $s0, $v0, $zero
        DIR_OF  $s2, $s1                # refused: the directory copy is zeroed
        addiu   $s4, $zero, 15
        or      $s3, $zero, $zero
1:      or      $a0, $s2, $zero
        jal     ZERO_FILL
        addiu   $a1, $zero, 32
        addiu   $s3, $s3, 1
        bne     $s3, $s4, 1b
        addiu   $s2, $s2, 32
        BROKEN_OF $v0, $s1
        addiu   $v1, $v0, 80
        addiu   $a0, $zero, -1
2:      sw      $a0, 0($v0)
        addiu   $v0, $v0, 4
        bne     $v0, $v1, 2b
        nop
        b       9f
        or      $v0, $s0, $zero
3:      jal     CARD_WAIT_CODE
        nop
        addiu   $v1, $zero, 3
        beq     $v0, $v1, 5f            # a new card
        nop
        bne     $v0, $zero, 9f
        or      $v0, $zero, $zero
        lbu     $v0, 0($s2)
        lbu     $v1, 1($s2)
        addiu   $a0, $zero, 0x4D
        bne     $v0, $a0, 4f
        addiu   $a0, $zero, 0x43
        bne     $v1, $a0, 4f
        nop
        b       9f
        addiu   $v0, $zero, 1
4:      lw      $v0, 0x4BA0($zero)
        nop
        beq     $v0, $zero, 9f
        or      $v0, $zero, $zero
        or      $a0, $s3, $zero
        CHECK_RESTORE
        j       card_format
        addiu   $sp, $sp, 40
5:      or      $a0, $s3, $zero
        CHECK_RESTORE
        j       card_dir_load
        addiu   $sp, $sp, 40
9:      CHECK_RESTORE
        jr      $ra
        addiu   $sp, $sp, 40

# Format of a file record's card: error word 0 and v0 = 0 when the port was
# idle and the formatter succeeded, else error 16 and v0 = 1.
FUNC card_format_file, 0xBFC019B4
        addiu   $sp, $sp, -40
        sw      $s1, 0x20($sp)
        sw      $ra, 0x24($sp)
        sw      $s0, 0x1C($sp)
        or      $s1, $a0, $zero
        lw      $a0, 4($a0)
        nop
        bltz    $a0, 1f
        addiu   $v0, $a0, 15
        or      $v0, $a0, $zero
1:      sra     $v0, $v0, 4
        lui     $v1, 0
        addiu   $v1, $v1, 0x4BA4
        sll     $v0, $v0, 2
        addu    $v0, $v0, $v1
        lw      $s0, 0($v0)
        nop
        bne     $s0, $zero, 3f
        nop
        jal     CARD_RESULT_RESET
        sw      $a0, 0x10($sp)
        lw      $a0, 0x10($sp)
        jal     card_format
        nop
        beq     $v0, $zero, 3f
        or      $v0, $zero, $zero
2:      sw      $v0, 0x18($s1)
        lw      $ra, 0x24($sp)
        lw      $s1, 0x20($sp)
        or      $v0, $s0, $zero
        lw      $s0, 0x1C($sp)
        jr      $ra
        addiu   $sp, $sp, 40
3:      addiu   $v0, $zero, 16
        b       2b
        addiu   $s0, $zero, 1

FUNC card_halt_caller, 0xBFC01A44
        HALT_WITH_CALLER 0xBFC09684

        .org    0xBFC01A84 - BLOCK_BASE
