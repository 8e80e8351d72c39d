# ROM block 1, memory cards: the file layer's name search, open, erase,
# directory listing, rename, file sectors and the broken-sector lookup.
        .include "bios.inc"
        .include "rom/cd_events.inc"
        .include "rom/rom1_shared.inc"

        BLOCK rom1_4, 0xBFC01A84

# Name search from entry a1 of channel a0's directory for the pattern a2
# ("?" any one byte, and at the name's end any rest): the first entry in
# the state C0:1D asks for (0: 0x51, else 0xA1) whose name matches. v0 =
# its number, also kept in 0x51F0; -1 when none matches.
FUNC card_name_search, 0xBFC01A84
        addiu   $sp, $sp, -48
        sw      $s2, 0x18($sp)
        sw      $s0, 0x10($sp)
        sw      $ra, 0x2C($sp)
        sw      $s6, 0x28($sp)
        sw      $s5, 0x24($sp)
        sw      $s4, 0x20($sp)
        sw      $s3, 0x1C($sp)
        sw      $s1, 0x14($sp)
        or      $s0, $a1, $zero
        or      $s2, $a2, $zero
        PORT    $v0, $a0
        sll     $v1, $v0, 4
        subu    $v1, $v1, $v0
        addu    $v1, $v1, $s0
        sll     $v1, $v1, 5
        addiu   $s1, $v1, 0x4E28
        addiu   $s3, $zero, 0xC0
        addiu   $s4, $zero, 0x3F
        addiu   $s5, $zero, 0xA1
        addiu   $s6, $zero, 0x51
1:      slti    $v0, $s0, 15
        beq     $v0, $zero, 8f
        nop
        jalr    $s3
        addiu   $t1, $zero, 0x1D
        lw      $v1, 0($s1)
        beq     $v0, $zero, 2f
        or      $a0, $s6, $zero
        or      $a0, $s5, $zero
2:      bne     $v1, $a0, 7f
        addiu   $a1, $s1, 10            # the name
        lbu     $v0, 0($a1)
        nop
        beq     $v0, $zero, 7f          # an empty name never matches
        or      $a2, $s2, $zero
3:      lbu     $v0, 0($a1)
        lbu     $v1, 0($a2)
        beq     $v0, $zero, 5f
        nop
        beq     $v1, $s4, 4f
        nop
        bne     $v1, $v0, 7f
        nop
4:      addiu   $a1, $a1, 1
        b       3b
        addiu   $a2, $a2, 1
5:      beq     $v1, $zero, 6f
        nop
        bne     $v1, $s4, 7f
        nop
6:      sw      $s0, 0x51F0($zero)
        b       9f
        or      $v0, $s0, $zero
7:      addiu   $s0, $s0, 1
        b       1b
        addiu   $s1, $s1, 32
8:      addiu   $v0, $zero, -1
9:      lw      $ra, 0x2C($sp)
        lw      $s6, 0x28($sp)
        lw      $s5, 0x24($sp)
        lw      $s4, 0x20($sp)
        lw      $s3, 0x1C($sp)
        lw      $s2, 0x18($sp)
        lw      $s1, 0x14($sp)
        lw      $s0, 0x10($sp)
        jr      $ra
        addiu   $sp, $sp, 48

# Open of a card file (a0 = the file record, a1 = the name, a2 = the open
# mode): an existing file, or with mode bit 0x200 a new one of mode >> 16
# blocks, allocated from the free entries and written back. v0 = 0 with
# the record's first entry, size, position 0 and error 0; else v0 = 1 and
# the error word says why (16 busy or no card, 2 no file, 17 exists, 28 no
# room; 16 also when the new entries could not be written, which frees
# them again).
FUNC card_open, 0xBFC01BC4
        addiu   $sp, $sp, -136
        sw      $s7, 0x7C($sp)
        sw      $s4, 0x70($sp)
        sw      $s1, 0x64($sp)
        sw      $s0, 0x60($sp)
        sw      $ra, 0x84($sp)
        sw      $fp, 0x80($sp)
        sw      $s6, 0x78($sp)
        sw      $s5, 0x74($sp)
        sw      $s3, 0x6C($sp)
        sw      $s2, 0x68($sp)
        or      $s1, $a0, $zero
        or      $s4, $a1, $zero
        or      $s7, $a2, $zero
        lw      $s2, 4($a0)             # the channel
        addiu   $v0, $zero, 16
        sw      $v0, 0x18($a0)
        PORT    $s0, $s2
        sll     $v0, $s0, 2
        lw      $s3, 0x4BA4($v0)        # the port's state
        nop
        bne     $s3, $zero, .Lopen_fail
        nop
        jal     CARD_RESULT_RESET
        nop
        andi    $v0, $s7, 0x8000
        bne     $v0, $zero, 1f          # the cached directory is used as it is
        nop
        jal     card_check
        or      $a0, $s2, $zero
        beq     $v0, $zero, .Lopen_fail
        nop
1:      DIR_OF  $s6, $s0
        or      $a0, $zero, $zero
        addiu   $v0, $zero, 0xC0
        jalr    $v0
        addiu   $t1, $zero, 0x1A
        or      $a0, $s2, $zero
        or      $a1, $zero, $zero
        jal     card_name_search
        or      $a2, $s4, $zero
        andi    $v1, $s7, 0x200
        bne     $v1, $zero, 2f
        addiu   $v1, $zero, -1
        bne     $v0, $v1, .Lopen_found
        or      $s0, $v0, $zero
        b       .Lopen_fail_code
        addiu   $v0, $zero, 2
2:      bne     $v0, $v1, .Lopen_fail_code
        addiu   $v0, $zero, 17
        or      $t0, $zero, $zero       # free entries, the marks cleared
        or      $t2, $zero, $zero
        addiu   $t3, $zero, 15
        addiu   $t4, $sp, 0x10
        or      $t5, $s6, $zero
        addiu   $t6, $zero, 0xA0
3:      sw      $zero, 0($t4)
        lw      $v0, 0($t5)
        addiu   $t2, $t2, 1
        andi    $v0, $v0, 0xF0
        bne     $v0, $t6, 4f
        addiu   $t4, $t4, 4
        addiu   $t0, $t0, 1
4:      bne     $t2, $t3, 3b
        addiu   $t5, $t5, 32
        srl     $a3, $s7, 16            # blocks asked for
        sll     $v0, $a3, 13
        sw      $v0, 0x20($s1)
        sltu    $v0, $t0, $a3
        bne     $v0, $zero, .Lopen_fail_code
        addiu   $v0, $zero, 28
        beq     $t0, $zero, .Lopen_fail_code    # even a 0-block file takes an entry
        addiu   $v0, $zero, 28
        or      $fp, $zero, $zero       # entry i
        or      $a2, $zero, $zero       # blocks allocated
        or      $t5, $s6, $zero
5:      lw      $v0, 0($t5)
        sll     $t4, $fp, 2
        andi    $v0, $v0, 0xF0
        bne     $v0, $t6, 10f
        addu    $t4, $sp, $t4
        bne     $a2, $zero, 8f
        addiu   $v1, $zero, 0x52
        addiu   $v1, $zero, 0x51        # the first block: state, size, name
        sw      $v1, 0($t5)
        sw      $v1, 0x10($t4)
        lw      $v0, 0x20($s1)
        or      $s0, $fp, $zero
        sw      $v0, 4($t5)
        or      $a0, $s4, $zero
        addiu   $a1, $t5, 10
        addiu   $t7, $t5, 30
        or      $t8, $zero, $zero
6:      bne     $t8, $zero, 7f          # zeros after the name's end
        or      $v0, $zero, $zero
        lbu     $v0, 0($a0)
        addiu   $a0, $a0, 1
        sltiu   $t8, $v0, 1
7:      sb      $v0, 0($a1)
        addiu   $a1, $a1, 1
        bne     $a1, $t7, 6b
        nop
        b       9f
        nop
8:      sll     $v0, $s5, 5             # a further block: linked from the last
        addu    $v0, $s6, $v0
        sh      $fp, 8($v0)
        sw      $v1, 0($t5)
        sw      $v1, 0x10($t4)
9:      addiu   $v0, $a2, 1
        sltu    $v1, $v0, $a3
        beq     $v1, $zero, 11f
        nop
        or      $s5, $fp, $zero
        or      $a2, $v0, $zero
10:     addiu   $fp, $fp, 1
        slti    $v0, $fp, 15
        bne     $v0, $zero, 5b
        addiu   $t5, $t5, 32
        b       .Lopen_fail_code
        addiu   $v0, $zero, 28
11:     addiu   $v1, $zero, -1          # the last block
        sh      $v1, 8($t5)
        slti    $v1, $v0, 2
        bne     $v1, $zero, 12f
        addiu   $v1, $zero, 0x53
        sw      $v1, 0($t5)
12:     or      $a0, $s2, $zero
        jal     card_dir_commit
        addiu   $a1, $sp, 0x10
        beq     $v0, $zero, .Lopen_found
        nop
        addiu   $t4, $sp, 0x10          # not written: free the entries again
        addiu   $t3, $sp, 0x4C
        or      $t5, $s6, $zero
        addiu   $t6, $zero, 0xA0
        addiu   $t7, $zero, -1
13:     lw      $v0, 0($t4)
        addiu   $t4, $t4, 4
        beq     $v0, $zero, 14f
        nop
        sw      $zero, 4($t5)
        sh      $t7, 8($t5)
        sw      $t6, 0($t5)
14:     bne     $t4, $t3, 13b
        addiu   $t5, $t5, 32
        b       .Lopen_fail_code
        addiu   $v0, $zero, 16
.Lopen_found:
        sll     $v0, $s0, 5
        addu    $v0, $s6, $v0
        lw      $v0, 4($v0)
        sw      $s0, 0x24($s1)
        sw      $zero, 0x10($s1)
        sw      $zero, 0x18($s1)
        sw      $v0, 0x20($s1)
        b       .Lopen_out
        or      $v0, $s3, $zero
.Lopen_fail_code:
        sw      $v0, 0x18($s1)
.Lopen_fail:
        addiu   $v0, $zero, 1
.Lopen_out:
        lw      $ra, 0x84($sp)
        lw      $fp, 0x80($sp)
        lw      $s7, 0x7C($sp)
        lw      $s6, 0x78($sp)
        lw      $s5, 0x74($sp)
        lw      $s4, 0x70($sp)
        lw      $s2, 0x68($sp)
        lw      $s1, 0x64($sp)
        lw      $s0, 0x60($sp)
        lw      $s3, 0x6C($sp)
        jr      $ra
        addiu   $sp, $sp, 136

# The start the erase and rename share: the channel to s1, error 16 in the
# record (s3), p to s2; a busy port, or a card that fails the check, fail
# at once. Ends with C0:1A made. 
.macro ER_START fail
        lw      $s1, 4($a0)
        addiu   $v0, $zero, 16
        sw      $v0, 0x18($a0)
        PORT    $s2, $s1
        sll     $v0, $s2, 2
        lw      $v0, 0x4BA4($v0)
        nop
        bne     $v0, $zero, \fail
        nop
        jal     CARD_RESULT_RESET
        nop
        jal     card_check
        or      $a0, $s1, $zero
        beq     $v0, $zero, \fail
        addiu   $t1, $zero, 0x1A
        addiu   $v0, $zero, 0xC0
        jalr    $v0
        or      $a0, $zero, $zero
.endm
# Clears the 15 marks at sp+0x10 (with a2 and a3).
.macro MARKS_CLEAR
        addiu   $a2, $sp, 0x10
        addiu   $a3, $sp, 0x4C
92:     addiu   $a2, $a2, 4
        bne     $a2, $a3, 92b
        sw      $zero, -4($a2)
.endm
# Copies the name at a1 into the name field at a0, its 0 included, at most
# 21 characters; a longer name is cut there and still ends with a 0.
.macro NAME_COPY
        addiu   $a2, $a0, 21
93:     lbu     $v0, 0($a1)
        addiu   $a1, $a1, 1
        beq     $a0, $a2, 94f
        sb      $v0, 0($a0)
        bne     $v0, $zero, 93b
        addiu   $a0, $a0, 1
        b       95f
        nop
94:     sb      $zero, 0($a0)
95:
.endm

# Erase of a card file (a0 = the record, a1 = the name): its blocks become
# 0xA1, 0xA2, 0xA3 and their sectors are written. v0 = 0, or 1 with error 2
# (no such file) or 16 (busy, no card, or the write-back failed: then the
# entries it marked are freed in RAM). The chain is followed no further
# than the size says nor past a link outside the directory.
FUNC card_erase, 0xBFC01EEC
        addiu   $sp, $sp, -120
        sw      $s3, 0x68($sp)
        sw      $s2, 0x64($sp)
        sw      $s0, 0x5C($sp)
        sw      $ra, 0x74($sp)
        sw      $s5, 0x70($sp)
        sw      $s4, 0x6C($sp)
        sw      $s1, 0x60($sp)
        or      $s3, $a0, $zero
        or      $s0, $a1, $zero
        ER_START 9f
        or      $a0, $s1, $zero
        or      $a1, $zero, $zero
        jal     card_name_search
        or      $a2, $s0, $zero
        addiu   $v1, $zero, -1
        beq     $v0, $v1, 8f
        addiu   $t0, $zero, 2
        MARKS_CLEAR
        DIR_OF  $s4, $s2
        sll     $a0, $v0, 5
        addu    $a0, $s4, $a0           # the first entry
        addiu   $v1, $zero, 0xA1
        sw      $v1, 0($a0)
        sll     $v1, $v0, 2
        addu    $v1, $sp, $v1
        addiu   $t0, $zero, 0x51
        sw      $t0, 0x10($v1)
        lw      $t2, 4($a0)
        lh      $a1, 8($a0)             # e
        bgez    $t2, 1f
        addiu   $t3, $zero, -1
        addiu   $t2, $t2, 0x1FFF
1:      sra     $t2, $t2, 13
        addiu   $t2, $t2, -1            # c
        addiu   $t4, $zero, 0x52
        addiu   $t5, $zero, 0x53
2:      blez    $t2, 4f
        sltiu   $v0, $a1, 15            # a link outside the directory ends it
        beq     $v0, $zero, 4f
        sll     $a0, $a1, 5
        addu    $a0, $s4, $a0
        lw      $v0, 0($a0)
        lh      $v1, 8($a0)
        sll     $a2, $a1, 2
        addu    $a2, $sp, $a2
        bne     $v1, $t3, 3f
        nop
        bne     $v0, $t5, 4f            # the last block
        addiu   $v0, $zero, 0xA3
        sw      $v0, 0($a0)
        b       4f
        sw      $t4, 0x10($a2)
3:      bne     $v0, $t4, 4f
        addiu   $v0, $zero, 0xA2
        sw      $v0, 0($a0)
        sw      $t4, 0x10($a2)
        addiu   $t2, $t2, -1
        b       2b
        or      $a1, $v1, $zero
4:      or      $a0, $s1, $zero
        jal     card_dir_commit
        addiu   $a1, $sp, 0x10
        beq     $v0, $zero, 8f
        or      $t0, $zero, $zero
        addiu   $v0, $sp, 0x10          # not written: free what was marked
        addiu   $v1, $sp, 0x4C
        or      $a0, $s4, $zero
        addiu   $a1, $zero, -1
        addiu   $a2, $zero, 0xA0
5:      lw      $a3, 0($v0)
        addiu   $v0, $v0, 4
        beq     $a3, $zero, 6f
        nop
        sw      $zero, 4($a0)
        sh      $a1, 8($a0)
        sw      $a2, 0($a0)
6:      bne     $v0, $v1, 5b
        addiu   $a0, $a0, 32
        addiu   $t0, $zero, 16
8:      sw      $t0, 0x18($s3)
        b       10f
        sltu    $v0, $zero, $t0
9:      addiu   $v0, $zero, 1
10:     lw      $ra, 0x74($sp)
        lw      $s5, 0x70($sp)
        lw      $s4, 0x6C($sp)
        lw      $s3, 0x68($sp)
        lw      $s2, 0x64($sp)
        lw      $s1, 0x60($sp)
        lw      $s0, 0x5C($sp)
        jr      $ra
        addiu   $sp, $sp, 120

.macro LIST_RESTORE
        lw      $ra, 0x24($sp)
        lw      $s2, 0x20($sp)
        lw      $s1, 0x1C($sp)
        lw      $s0, 0x18($sp)
.endm
# Next file of a listing (a0 = the file record, a1 = the file information
# record): the search goes on after the last match with the pattern at
# 0x51F4; v0 = a1 with its name, attribute, size and first sector, or 0
# with error 2 (no further file) or 16 (busy).
FUNC card_list_next, 0xBFC02144
        addiu   $sp, $sp, -40
        sw      $s2, 0x20($sp)
        sw      $s1, 0x1C($sp)
        sw      $s0, 0x18($sp)
        sw      $ra, 0x24($sp)
        or      $s2, $a0, $zero
        or      $s0, $a1, $zero
        lw      $a0, 4($a0)
        nop
        sw      $a0, 0x10($sp)
        PORT    $s1, $a0
        sll     $v0, $s1, 2
        lw      $v0, 0x4BA4($v0)
        nop
        bne     $v0, $zero, 2f
        addiu   $v1, $zero, 16
        jal     CARD_RESULT_RESET
        nop
        lw      $a1, 0x51F0($zero)
        lw      $a0, 0x10($sp)
        addiu   $a1, $a1, 1
        jal     card_name_search
        addiu   $a2, $zero, 0x51F4
        addiu   $v1, $zero, -1
        beq     $v0, $v1, 2f
        addiu   $v1, $zero, 2
        DIR_OF  $a0, $s1
        sll     $v1, $v0, 5
        addu    $a0, $a0, $v1           # the entry
        lw      $v1, 0($a0)
        addiu   $v0, $v0, 1
        andi    $v1, $v1, 0xF0
        sw      $v1, 0x14($s0)
        sll     $v0, $v0, 6
        sw      $v0, 0x20($s0)
        lw      $v1, 4($a0)
        addiu   $a0, $a0, 10
        sw      $v1, 0x18($s0)
        or      $a1, $s0, $zero
        addiu   $a2, $s0, 20            # at most 20 name bytes, then its 0
1:      lbu     $v1, 0($a0)
        addiu   $a0, $a0, 1
        beq     $a1, $a2, 3f
        sb      $v1, 0($a1)
        bne     $v1, $zero, 1b
        addiu   $a1, $a1, 1
        b       4f
        nop
3:      sb      $zero, 0($a1)
4:      or      $v1, $zero, $zero
        b       5f
        or      $v0, $s0, $zero
2:      or      $v0, $zero, $zero
5:      sw      $v1, 0x18($s2)
        LIST_RESTORE
        jr      $ra
        addiu   $sp, $sp, 40

# Start of a listing (a0 = the file record, a1 = the name, "?" any byte and
# "*" any rest, a2 = the information record): the card check, the pattern
# in 0x51F4 (at most 20 bytes and its 0), the search position reset, then
# the first file. v0 as the next file's, or 0 with error 16.
FUNC card_list_first, 0xBFC02258
        addiu   $sp, $sp, -40
        sw      $s0, 0x18($sp)
        sw      $ra, 0x24($sp)
        sw      $s2, 0x20($sp)
        sw      $s1, 0x1C($sp)
        sw      $a2, 0x10($sp)
        or      $s2, $a0, $zero
        or      $s0, $a1, $zero
        lw      $s1, 4($a0)
        addiu   $v0, $zero, 16
        sw      $v0, 0x18($a0)
        PORT    $v0, $s1
        sll     $v0, $v0, 2
        lw      $v0, 0x4BA4($v0)
        nop
        bne     $v0, $zero, 9f
        nop
        jal     CARD_RESULT_RESET
        nop
        jal     card_check
        or      $a0, $s1, $zero
        beq     $v0, $zero, 9f
        addiu   $v1, $zero, 0x3F
        addiu   $a0, $zero, 0x51F4      # 19 "?" first
        addiu   $a1, $zero, 0x5207
1:      addiu   $a0, $a0, 1
        bne     $a0, $a1, 1b
        sb      $v1, -1($a0)
        lbu     $v0, 0($s0)
        nop
        bne     $v0, $zero, 2f
        addiu   $a0, $zero, 0x51F4
        b       8f
        sb      $zero, 0x5207($zero)    # an empty name: 19 "?"
2:      addiu   $a1, $zero, 0x5208
        addiu   $a2, $zero, 0x2A
3:      lbu     $v0, 0($s0)
        addiu   $s0, $s0, 1
        beq     $a0, $a1, 6f            # 20 bytes: the pattern ends here
        nop
        beq     $v0, $a2, 5f
        nop
        sb      $v0, 0($a0)
        bne     $v0, $zero, 3b
        addiu   $a0, $a0, 1
        b       8f
        nop
4:      sb      $v1, 0($a0)             # "*": "?" up to 0x5207
        addiu   $a0, $a0, 1
5:      bne     $a0, $a1, 4b
        nop
6:      sb      $zero, 0($a0)
8:      lw      $a1, 0x10($sp)
        or      $a0, $s2, $zero
        addiu   $v0, $zero, -1
        sw      $v0, 0x51F0($zero)
        LIST_RESTORE
        j       card_list_next
        addiu   $sp, $sp, 40
9:      or      $v0, $zero, $zero
        LIST_RESTORE
        jr      $ra
        addiu   $sp, $sp, 40

# Rename of a card file (a0 = the old name's record, a1 = the old name,
# a3 = the new name): the new name goes into the file's first entry and
# that sector is written. v0 = 0, or 1 with error 17 (the new name is
# taken), 2 (no such file) or 16 (busy, no card, or the write-back failed:
# the old-name argument is put back).
FUNC card_rename, 0xBFC023C8
        addiu   $sp, $sp, -112
        sw      $s4, 0x64($sp)
        sw      $s3, 0x60($sp)
        sw      $s2, 0x5C($sp)
        sw      $s0, 0x54($sp)
        sw      $ra, 0x6C($sp)
        sw      $s5, 0x68($sp)
        sw      $s1, 0x58($sp)
        or      $s0, $a0, $zero
        or      $s4, $a1, $zero         # old name
        or      $s3, $a3, $zero         # new name
        ER_START 9f
        or      $a0, $s1, $zero
        or      $a1, $zero, $zero
        jal     card_name_search
        or      $a2, $s3, $zero
        addiu   $v1, $zero, -1
        bne     $v0, $v1, 8f
        addiu   $t0, $zero, 17
        or      $a0, $s1, $zero
        or      $a1, $zero, $zero
        jal     card_name_search
        or      $a2, $s4, $zero
        addiu   $v1, $zero, -1
        beq     $v0, $v1, 8f
        addiu   $t0, $zero, 2
        MARKS_CLEAR
        sll     $v1, $v0, 2
        addu    $v1, $sp, $v1
        addiu   $t0, $zero, 0x51
        sw      $t0, 0x10($v1)
        DIR_OF  $a0, $s2
        sll     $v0, $v0, 5
        addu    $a0, $a0, $v0
        addiu   $s2, $a0, 10            # the entry's name field
        or      $a0, $s2, $zero
        jal     .Lrn_copy
        or      $a1, $s3, $zero
        or      $a0, $s1, $zero
        jal     card_dir_commit
        addiu   $a1, $sp, 0x10
        beq     $v0, $zero, 8f
        or      $t0, $zero, $zero
        or      $a0, $s2, $zero         # not written: the old name again
        jal     .Lrn_copy
        or      $a1, $s4, $zero
        addiu   $t0, $zero, 16
8:      sw      $t0, 0x18($s0)
        b       10f
        sltu    $v0, $zero, $t0
9:      addiu   $v0, $zero, 1
10:     lw      $ra, 0x6C($sp)
        lw      $s5, 0x68($sp)
        lw      $s4, 0x64($sp)
        lw      $s3, 0x60($sp)
        lw      $s2, 0x5C($sp)
        lw      $s1, 0x58($sp)
        lw      $s0, 0x54($sp)
        jr      $ra
        addiu   $sp, $sp, 112
.Lrn_copy:
        NAME_COPY
        jr      $ra
        nop

FUNC card_halt_caller_2, 0xBFC02554
        HALT_WITH_CALLER 0xBFC096C8

# Card sector of file sector a2 of the file whose first directory entry is
# a1, on port a0; -1 when the chain ends first. Links are not range-checked.
FUNC card_file_sector, 0xBFC02594
        sll     $v1, $a0, 4
        subu    $v1, $v1, $a0           # port * 15 entries
        lui     $a0, 0
        addiu   $a0, $a0, 0x4E28
        addiu   $a3, $zero, -1
        nop
1:      slti    $v0, $a2, 64
        bne     $v0, $zero, 2f
        addu    $v0, $v1, $a1
        sll     $v0, $v0, 5
        addu    $v0, $a0, $v0
        lh      $a1, 8($v0)             # the next block's entry
        addiu   $a2, $a2, -64
        bne     $a1, $a3, 1b
        nop
        jr      $ra
        addiu   $v0, $zero, -1
2:      sll     $v0, $a1, 6
        addu    $v0, $v0, $a2
        jr      $ra
        addiu   $v0, $v0, 64

# Replacement of card sector a1 on port a0: 36 + the first broken-list slot
# holding it, else -1.
FUNC card_broken_lookup, 0xBFC025EC
        sll     $v1, $a0, 2
        addu    $v1, $v1, $a0
        sll     $a0, $v1, 4             # port * 80
        lui     $a2, 0
        addiu   $a2, $a2, 0x4C88
        addiu   $a3, $zero, 20
        or      $v1, $zero, $zero
1:      sll     $v0, $v1, 2
        addu    $v0, $v0, $a0
        addu    $v0, $v0, $a2
        lw      $v0, 0($v0)
        nop
        beq     $v0, $a1, 2f
        nop
        addiu   $v1, $v1, 1
        bne     $v1, $a3, 1b
        nop
        jr      $ra
        addiu   $v0, $zero, -1
2:      jr      $ra
        addiu   $v0, $v1, 36

        .org    0xBFC02640 - BLOCK_BASE
