# ROM block 1, memory cards: sector sums, the directory chain, relocation,
# formatting, the directory load and write-back, the driver and port resets.
        .include "bios.inc"
        .include "rom/cd_events.inc"
        .include "rom/rom1_shared.inc"

        BLOCK rom1_2, 0xBFC0039C

# Card sector checksum: byte 127 of a block-0 sector is the XOR of bytes
# 0 to 126. a0 = the sector.
FUNC card_sector_sum_store, 0xBFC0039C
        or      $v0, $zero, $zero
        or      $v1, $zero, $zero
        addiu   $a1, $zero, 127
1:      addu    $a2, $a0, $v0
        lbu     $a2, 0($a2)
        addiu   $v0, $v0, 1
        bne     $v0, $a1, 1b
        xor     $v1, $v1, $a2
        jr      $ra
        sb      $v1, 127($a0)

# 1 when byte 127 of the sector at a0 is the XOR of bytes 0 to 126, else 0.
FUNC card_sector_sum_check, 0xBFC003C4
        or      $v1, $zero, $zero
        or      $a1, $zero, $zero
        addiu   $v0, $zero, 127
1:      addu    $a2, $a0, $v1
        lbu     $a2, 0($a2)
        addiu   $v1, $v1, 1
        bne     $v1, $v0, 1b
        xor     $a1, $a1, $a2
        lbu     $v0, 127($a0)
        nop
        xor     $v0, $v0, $a1
        jr      $ra
        sltiu   $v0, $v0, 1

# Chain check of directory entry a1 of port a0: a chain started by 0x51
# must not run through a free-kind (0xA0) entry, one started by 0xA1 not
# through a used-kind (0x50) one. A mixed chain is freed: the head and at
# most n entries behind it. v0 = 1 when it repaired, else 0. Keeps t3-t7.
FUNC card_chain_check, 0xBFC003F8
        sll     $v0, $a0, 4
        subu    $v0, $v0, $a0
        sll     $v0, $v0, 5
        addiu   $a0, $v0, 0x4E28        # the port's directory
        sll     $a1, $a1, 5
        addu    $a3, $a0, $a1           # the head entry
        lw      $v1, 0($a3)
        addiu   $t0, $zero, 0x51
        beq     $v1, $t0, 1f
        addiu   $t2, $zero, 0xA0        # the kind a 0x51 chain must not hold
        addiu   $t0, $zero, 0xA1
        bne     $v1, $t0, 9f
        nop
        addiu   $t2, $zero, 0x50        # the kind a 0xA1 chain must not hold
1:      lw      $v0, 4($a3)             # file size
        nop
        bgez    $v0, 2f
        nop
        addiu   $v0, $v0, 0x1FFF        # the division truncates toward zero
2:      sra     $v0, $v0, 13
        addiu   $v0, $v0, -1            # n: blocks behind the head
        blez    $v0, 9f
        nop
        lh      $a2, 8($a3)             # the head's link
        addiu   $t0, $zero, -1
        beq     $a2, $t0, 9f
        or      $a1, $v0, $zero         # entries still to examine, less one
        or      $t1, $a2, $zero
3:      sll     $v1, $t1, 5
        addu    $t1, $a0, $v1
        lw      $v1, 0($t1)
        addiu   $a1, $a1, -1
        andi    $v1, $v1, 0xF0
        beq     $v1, $t2, 5f
        nop
        beq     $a1, $t0, 9f            # n + 1 entries seen: the chain is sound
        nop
        lh      $t1, 8($t1)
        nop
        bne     $t1, $t0, 3b
        nop
9:      jr      $ra
        or      $v0, $zero, $zero
5:      addiu   $v1, $zero, 0xA0        # free the head, its name included
        sw      $v1, 0($a3)
        sb      $zero, 10($a3)
        sw      $zero, 4($a3)
        sh      $t0, 8($a3)
        or      $t1, $a2, $zero
6:      sll     $a1, $t1, 5             # then the chain behind it, names kept
        addu    $a1, $a0, $a1
        addiu   $v0, $v0, -1
        lh      $t1, 8($a1)
        sw      $v1, 0($a1)
        sw      $zero, 4($a1)
        beq     $v0, $zero, 7f
        sh      $t0, 8($a1)
        bne     $t1, $t0, 6b
        nop
7:      jr      $ra
        addiu   $v0, $zero, 1

# Mark predicates for the directory write-back: v0 = 0 when the mark word
# is 0x52 (0x51), else 1.
FUNC card_mark_is_52, 0xBFC00514
        xori    $v0, $a0, 0x52
        jr      $ra
        sltu    $v0, $zero, $v0
FUNC card_mark_is_51, 0xBFC00520
        xori    $v0, $a0, 0x51
        jr      $ra
        sltu    $v0, $zero, $v0

.macro RELOC_RESTORE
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
.endm
# Broken-sector relocation: the 128 bytes at a2 go to replacement sector
# 36 + i of the first free broken-list slot i, which then names sector a1
# and is written to list sector 16 + i. A slot whose replacement write
# fails is marked -2 and the search starts again. v0 = 0 when no slot is
# left or the list write is refused, else the final wait's result.
FUNC card_relocate, 0xBFC0052C
        addiu   $sp, $sp, -64
        sw      $s4, 0x28($sp)
        sw      $s1, 0x1C($sp)
        sw      $ra, 0x3C($sp)
        sw      $fp, 0x38($sp)
        sw      $s7, 0x34($sp)
        sw      $s6, 0x30($sp)
        sw      $s5, 0x2C($sp)
        sw      $s3, 0x24($sp)
        sw      $s2, 0x20($sp)
        sw      $s0, 0x18($sp)
        sw      $a1, 0x10($sp)
        sw      $a2, 0x14($sp)
        or      $s1, $a0, $zero
        PORT    $s4, $a0
        BROKEN_OF $s3, $s4
        addiu   $s5, $zero, 20
        addiu   $s6, $zero, -2
1:      or      $s7, $zero, $zero       # the search, from slot 0
        or      $fp, $s3, $zero
2:      lw      $v0, 0($fp)
        addiu   $v1, $zero, -1
        beq     $v0, $v1, 3f
        nop
        addiu   $s7, $s7, 1
        bne     $s7, $s5, 2b
        addiu   $fp, $fp, 4
        b       9f
        or      $v0, $zero, $zero
3:      sw      $s6, 0($fp)             # tried
        or      $a0, $s1, $zero
        addiu   $a1, $s7, 36
        lw      $a2, 0x14($sp)
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $t1, $zero, 0x4E
        beq     $v0, $zero, 1b
        nop
        jal     CARD_WAIT
        nop
        beq     $v0, $zero, 1b
        nop
        lw      $v0, 0x10($sp)
        sll     $s0, $s4, 7
        sw      $v0, 0($fp)             # the slot names the broken sector
        addiu   $s0, $s0, 0x4D28
        or      $a0, $s0, $zero
        jal     ZERO_FILL
        addiu   $a1, $zero, 128
        or      $a0, $s0, $zero
        or      $a1, $fp, $zero
        jal     BYTE_COPY
        addiu   $a2, $zero, 4
        jal     card_sector_sum_store
        or      $a0, $s0, $zero
        or      $a0, $s1, $zero
        addiu   $a1, $s7, 16
        or      $a2, $s0, $zero
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $t1, $zero, 0x4E
        beq     $v0, $zero, 9f
        nop
        RELOC_RESTORE
        j       CARD_WAIT
        addiu   $sp, $sp, 64
9:      RELOC_RESTORE
        jr      $ra
        addiu   $sp, $sp, 64

# The card formatter: the mark sector, 15 free directory sectors and 20
# empty broken-list sectors of the channel, and the same empty state in
# RAM. v0 = 1 when every write was accepted, 0 at the first refusal.
FUNC card_format, 0xBFC006C8
        addiu   $sp, $sp, -56
        sw      $s2, 0x18($sp)
        sw      $s1, 0x14($sp)
        sw      $ra, 0x34($sp)
        sw      $fp, 0x30($sp)
        sw      $s7, 0x2C($sp)
        sw      $s6, 0x28($sp)
        sw      $s5, 0x24($sp)
        sw      $s4, 0x20($sp)
        sw      $s3, 0x1C($sp)
        sw      $s0, 0x10($sp)
        or      $s1, $a0, $zero
        PORT    $s2, $a0
        sll     $s0, $s2, 7
        addiu   $s0, $s0, 0x4D28        # the port's sector buffer
        or      $a0, $s0, $zero
        jal     ZERO_FILL
        addiu   $a1, $zero, 128
        addiu   $v0, $zero, 0x434D      # "MC"
        sh      $v0, 0($s0)
        jal     card_sector_sum_store
        or      $a0, $s0, $zero
        addiu   $s7, $zero, 0xB0
        jalr    $s7
        addiu   $t1, $zero, 0x50
        or      $a0, $s1, $zero
        or      $a1, $zero, $zero
        or      $a2, $s0, $zero
        jalr    $s7
        addiu   $t1, $zero, 0x4E
        beq     $v0, $zero, 9f
        nop
        jal     CARD_WAIT
        nop
        DIR_OF  $fp, $s2
        addiu   $s3, $zero, 1           # sector n carries entry n - 1
        addiu   $s4, $zero, 16
        addiu   $s5, $zero, 0xA0
        addiu   $s6, $zero, -1
1:      or      $a0, $fp, $zero
        jal     ZERO_FILL
        addiu   $a1, $zero, 32
        sw      $s5, 0($fp)
        sw      $zero, 4($fp)
        sh      $s6, 8($fp)
        or      $a0, $s0, $zero
        or      $a1, $fp, $zero
        jal     BYTE_COPY
        addiu   $a2, $zero, 32
        jal     card_sector_sum_store
        or      $a0, $s0, $zero
        or      $a0, $s1, $zero
        or      $a1, $s3, $zero
        or      $a2, $s0, $zero
        jalr    $s7
        addiu   $t1, $zero, 0x4E
        beq     $v0, $zero, 9f
        nop
        jal     CARD_WAIT_CODE
        addiu   $fp, $fp, 32
        addiu   $s3, $s3, 1
        bne     $s3, $s4, 1b
        nop
        BROKEN_OF $v0, $s2
        or      $s2, $v0, $zero
        addiu   $s4, $zero, 36          # sector 16 + i carries slot i
2:      sw      $s6, 0($s2)
        or      $a0, $s0, $zero
        or      $a1, $s2, $zero
        jal     BYTE_COPY
        addiu   $a2, $zero, 4
        jal     card_sector_sum_store
        or      $a0, $s0, $zero
        or      $a0, $s1, $zero
        or      $a1, $s3, $zero
        or      $a2, $s0, $zero
        jalr    $s7
        addiu   $t1, $zero, 0x4E
        beq     $v0, $zero, 9f
        nop
        jal     CARD_WAIT_CODE
        addiu   $s2, $s2, 4
        addiu   $s3, $s3, 1
        bne     $s3, $s4, 2b
        nop
        addiu   $v0, $zero, 1
9:      lw      $ra, 0x34($sp)
        lw      $fp, 0x30($sp)
        lw      $s7, 0x2C($sp)
        lw      $s6, 0x28($sp)
        lw      $s5, 0x24($sp)
        lw      $s4, 0x20($sp)
        lw      $s3, 0x1C($sp)
        lw      $s2, 0x18($sp)
        lw      $s1, 0x14($sp)
        lw      $s0, 0x10($sp)
        jr      $ra
        addiu   $sp, $sp, 56

.macro LOAD_RESTORE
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
.endm
# Synchronous directory load of the channel: sector 0 (the mark; copied to
# sector 63), the directory from sectors 1-15, the chain check of every
# entry, every entry no file chain reaches freed, the broken list from
# sectors 16-35. v0 = 1 when all of it loaded; any failure zeroes the
# directory, empties the broken list and gives 0. An unmarked card goes to
# the formatter when automatic formatting is on.
FUNC card_dir_load, 0xBFC00894
        addiu   $sp, $sp, -120
        sw      $s4, 0x60($sp)
        sw      $ra, 0x74($sp)
        sw      $fp, 0x70($sp)
        sw      $s7, 0x6C($sp)
        sw      $s6, 0x68($sp)
        sw      $s5, 0x64($sp)
        sw      $s3, 0x5C($sp)
        sw      $s2, 0x58($sp)
        sw      $s1, 0x54($sp)
        sw      $s0, 0x50($sp)
        or      $s4, $a0, $zero
        addiu   $s5, $zero, 0xB0
        jalr    $s5
        addiu   $t1, $zero, 0x50
        PORT    $s3, $s4
        sll     $s1, $s3, 7
        addiu   $s1, $s1, 0x4D28        # sector buffer
        DIR_OF  $s0, $s3
        BROKEN_OF $s2, $s3
        or      $a0, $s4, $zero
        or      $a1, $zero, $zero
        or      $a2, $s1, $zero
        jalr    $s5
        addiu   $t1, $zero, 0x4F
        beq     $v0, $zero, .Lload_fail
        nop
        jal     CARD_WAIT
        nop
        beq     $v0, $zero, .Lload_fail
        nop
        lbu     $v0, 0($s1)
        lbu     $v1, 1($s1)
        addiu   $t0, $zero, 0x4D
        bne     $v0, $t0, .Lload_nomark
        addiu   $t0, $zero, 0x43
        bne     $v1, $t0, .Lload_nomark
        nop
        jalr    $s5
        addiu   $t1, $zero, 0x50
        or      $a0, $s4, $zero
        addiu   $a1, $zero, 63          # a copy of sector 0
        or      $a2, $s1, $zero
        jalr    $s5
        addiu   $t1, $zero, 0x4E
        jal     CARD_WAIT
        nop
        or      $s6, $s0, $zero         # every entry free, link left 0
        addiu   $fp, $s0, 480
        addiu   $s7, $zero, 0xA0
1:      or      $a0, $s6, $zero
        jal     ZERO_FILL
        addiu   $a1, $zero, 32
        sw      $s7, 0($s6)
        sw      $zero, 4($s6)
        addiu   $s6, $s6, 32
        bne     $s6, $fp, 1b
        nop
        addiu   $s6, $zero, 1           # the directory sectors
        addiu   $fp, $zero, 16
        or      $s7, $s0, $zero
2:      or      $a0, $s4, $zero
        or      $a1, $s6, $zero
        or      $a2, $s1, $zero
        jalr    $s5
        addiu   $t1, $zero, 0x4F
        beq     $v0, $zero, .Lload_fail
        nop
        jal     CARD_WAIT
        nop
        beq     $v0, $zero, .Lload_fail
        nop
        jal     card_sector_sum_check
        or      $a0, $s1, $zero
        beq     $v0, $zero, .Lload_fail
        nop
        or      $a0, $s7, $zero
        or      $a1, $s1, $zero
        jal     BYTE_COPY
        addiu   $a2, $zero, 32
        addiu   $s6, $s6, 1
        bne     $s6, $fp, 2b
        addiu   $s7, $s7, 32
        DIR_CONSISTENCY $s0, $s3, 1
        addiu   $s6, $zero, 16          # the broken-list sectors
        addiu   $fp, $zero, 36
        or      $s7, $s2, $zero
13:     or      $a0, $s4, $zero
        or      $a1, $s6, $zero
        or      $a2, $s1, $zero
        jalr    $s5
        addiu   $t1, $zero, 0x4F
        beq     $v0, $zero, .Lload_fail
        nop
        jal     CARD_WAIT
        nop
        beq     $v0, $zero, .Lload_fail
        nop
        jal     card_sector_sum_check
        or      $a0, $s1, $zero
        beq     $v0, $zero, .Lload_fail
        or      $s3, $v0, $zero
        or      $a0, $s7, $zero
        or      $a1, $s1, $zero
        jal     BYTE_COPY
        addiu   $a2, $zero, 4
        addiu   $s6, $s6, 1
        bne     $s6, $fp, 13b
        addiu   $s7, $s7, 4
        b       .Lload_out
        or      $v0, $s3, $zero
.Lload_nomark:
        lw      $v0, 0x4BA0($zero)      # automatic formatting
        nop
        beq     $v0, $zero, .Lload_fail
        nop
        or      $a0, $s4, $zero
        LOAD_RESTORE
        j       card_format
        addiu   $sp, $sp, 120
.Lload_fail:
        or      $s6, $s0, $zero
        addiu   $fp, $s0, 480
14:     or      $a0, $s6, $zero
        jal     ZERO_FILL
        addiu   $a1, $zero, 32
        addiu   $s6, $s6, 32
        bne     $s6, $fp, 14b
        nop
        addiu   $v0, $zero, -1
        addiu   $v1, $s2, 80
15:     sw      $v0, 0($s2)
        addiu   $s2, $s2, 4
        bne     $s2, $v1, 15b
        nop
        or      $v0, $zero, $zero
.Lload_out:
        LOAD_RESTORE
        jr      $ra
        addiu   $sp, $sp, 120

# Driver reset: both ports idle, automatic formatting off, the results
# cleared, every directory entry of both ports free; then the synchronous
# load of channel 0x00 and of 0x10. v0 = 0.
FUNC card_driver_reset, 0xBFC00C48
        addiu   $sp, $sp, -40
        lui     $v1, 0
        addiu   $v1, $v1, 0x4BA4
        sw      $s1, 0x18($sp)
        sw      $s0, 0x14($sp)
        sw      $zero, 0($v1)
        or      $s0, $zero, $zero
        or      $v0, $zero, $zero
        or      $s1, $zero, $zero
        sw      $s3, 0x20($sp)
        sw      $s2, 0x1C($sp)
        sw      $ra, 0x24($sp)
        sw      $zero, 4($v1)
        sw      $zero, 0x4BA0($zero)
        jal     CARD_RESULT_RESET
        addiu   $s0, $zero, 0x4E28
        addiu   $s3, $zero, 0xA0
        addiu   $s2, $zero, -1
        addiu   $s1, $zero, 0x5008
1:      or      $a0, $s0, $zero
        jal     ZERO_FILL
        addiu   $a1, $zero, 32
        addiu   $a0, $s0, 480
        jal     ZERO_FILL
        addiu   $a1, $zero, 32
        addiu   $s0, $s0, 32
        sw      $s3, 0x1C0($s0)
        sw      $s3, -32($s0)
        sh      $s2, 0x1C8($s0)
        sh      $s2, -24($s0)
        sw      $zero, 0x1C4($s0)
        bne     $s0, $s1, 1b
        sw      $zero, -28($s0)
        jal     card_dir_load
        or      $a0, $zero, $zero
        jal     card_dir_load
        addiu   $a0, $zero, 0x10
        lw      $ra, 0x24($sp)
        lw      $s3, 0x20($sp)
        lw      $s2, 0x1C($sp)
        lw      $s1, 0x18($sp)
        lw      $s0, 0x14($sp)
        or      $v0, $zero, $zero
        jr      $ra
        addiu   $sp, $sp, 40

# Closing request of a channel: the port's state 1 before B0:4D, back to 0
# when the kernel refuses. v0 = 1 when it was started, else 0.
FUNC card_close_request, 0xBFC00CFC
        addiu   $sp, $sp, -24
        sw      $s0, 0x10($sp)
        sw      $ra, 0x14($sp)
        PORT    $s0, $a0
        sll     $s0, $s0, 2
        addiu   $s0, $s0, 0x4BA4
        addiu   $v0, $zero, 1
        sw      $v0, 0($s0)
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $t1, $zero, 0x4D
        bne     $v0, $zero, 1f
        nop
        sw      $zero, 0($s0)
1:      lw      $ra, 0x14($sp)
        lw      $s0, 0x10($sp)
        sltu    $v0, $zero, $v0
        jr      $ra
        addiu   $sp, $sp, 24

# Directory write-back: every entry whose mark the predicate (a2) answers
# 0 for is written to its sector, then the closing request. a0 = channel,
# a1 = a saved context, a3 = 15 marks. v0 = 1; any failure resumes the
# context with 1 instead of returning.
FUNC card_dir_writeback, 0xBFC00D60
        addiu   $sp, $sp, -56
        sw      $s5, 0x28($sp)
        sw      $s4, 0x24($sp)
        sw      $s0, 0x14($sp)
        sw      $ra, 0x34($sp)
        sw      $s7, 0x30($sp)
        sw      $s6, 0x2C($sp)
        sw      $s3, 0x20($sp)
        sw      $s2, 0x1C($sp)
        sw      $s1, 0x18($sp)
        sw      $a1, 0x3C($sp)
        or      $s0, $a0, $zero
        or      $s4, $a2, $zero
        or      $s5, $a3, $zero
        PORT    $v0, $a0
        sll     $s2, $v0, 7
        addiu   $s2, $s2, 0x4D28
        DIR_OF  $s1, $v0
        or      $s3, $zero, $zero
        addiu   $s6, $zero, 15
        addiu   $s7, $zero, 0xB0
1:      sll     $v0, $s3, 2
        addu    $v0, $s5, $v0
        lw      $a0, 0($v0)
        jalr    $s4
        addiu   $s3, $s3, 1
        bne     $v0, $zero, 2f
        nop
        or      $a0, $s2, $zero
        or      $a1, $s1, $zero
        jal     BYTE_COPY
        addiu   $a2, $zero, 32
        jal     card_sector_sum_store
        or      $a0, $s2, $zero
        or      $a0, $s0, $zero
        or      $a1, $s3, $zero         # entry i goes to sector i + 1
        or      $a2, $s2, $zero
        jalr    $s7
        addiu   $t1, $zero, 0x4E
        beq     $v0, $zero, 8f
        nop
        jal     CARD_WAIT
        nop
        beq     $v0, $zero, 8f
        nop
2:      bne     $s3, $s6, 1b
        addiu   $s1, $s1, 32
        jal     card_close_request
        or      $a0, $s0, $zero
        beq     $v0, $zero, 8f
        nop
        jal     CARD_WAIT
        nop
        beq     $v0, $zero, 8f
        nop
        lw      $ra, 0x34($sp)
        lw      $s7, 0x30($sp)
        lw      $s6, 0x2C($sp)
        lw      $s5, 0x28($sp)
        lw      $s4, 0x24($sp)
        lw      $s3, 0x20($sp)
        lw      $s2, 0x1C($sp)
        lw      $s1, 0x18($sp)
        lw      $s0, 0x14($sp)
        jr      $ra
        addiu   $sp, $sp, 56
8:      lw      $a0, 0x3C($sp)
        jal     CONTEXT_RESUME
        addiu   $a1, $zero, 1

# Port reset: the port (a0) idle, its load phase and count 0, then the
# driver's event (0xF4000001, a1) as a tail call.
FUNC card_port_reset, 0xBFC00E98
        sll     $v0, $a0, 2
        sw      $zero, 0x4BA4($v0)
        sw      $zero, 0x4C80($v0)
        sw      $zero, 0x4C78($v0)
        lui     $a0, 0xF400
        ori     $a0, $a0, 1
        addiu   $t1, $zero, 0x07
        addiu   $t0, $zero, 0xB0
        jr      $t0
        nop

        .org    0xBFC00EE0 - BLOCK_BASE
