# ROM block 2: the CD-ROM device's directory search, chdir and sector
# reads, its interrupts' set-up, and the glyph lookups.
        .include "bios.inc"

        BLOCK rom2_2, 0xBFC037F0

# CD find-next (device next call): a1 = directory entry to fill with the
# next match of the search pattern. Returns 0 when the search ends (no more
# matches, another directory loaded, the disc changed), else non-zero.
FUNC cd_find_next, 0xBFC037F0
        addiu   $sp, $sp, -32
        sw      $s0, 0x10($sp)
        sw      $ra, 0x1C($sp)
        sw      $s2, 0x18($sp)
        sw      $s1, 0x14($sp)
        jal     cd_request_wait
        or      $s0, $a1, $zero
        andi    $t0, $v0, 0x10
        beq     $t0, $zero, cd_next_search
        nop
        lw      $s1, 0x5E34($zero)      # the signature before the re-read
        jal     cd_read_volume
        nop
        beq     $v0, $zero, cd_next_none
        nop
        lw      $t0, 0x5E34($zero)
        nop
        beq     $t0, $s1, cd_next_search
        nop
        sw      $s1, 0x5E34($zero)
cd_next_none:                           # 0xBFC03840
        b       cd_next_return
        or      $v0, $zero, $zero
cd_next_search:                         # 0xBFC03848
        lui     $s2, 0
        lw      $t0, 0x52A4($s2)        # search-start flag
        nop
        bne     $t0, $zero, cd_next_lookup
        nop
        lw      $t1, 0x5670($s2)
        lw      $t2, 0x52A0($s2)        # search directory
        nop
        nop
        bne     $t1, $t2, cd_next_none
        nop
cd_next_lookup:                         # 0xBFC03874
        lui     $t1, 0
        lw      $t0, 0x52A8($t1)
        sw      $zero, 0x52A4($t1)
        addiu   $a1, $t1, 0x5288        # the search pattern
        addiu   $a0, $t0, 1
        jal     cd_lookup
        nop
        addiu   $t0, $zero, -1
        beq     $v0, $t0, cd_next_none
        nop
        sw      $v0, 0x52A8($zero)
        sll     $t1, $v0, 1
        addu    $t1, $t1, $v0
        sll     $t1, $t1, 3
        lui     $t2, 0
        addiu   $t2, $t2, 0x52AC
        addu    $t1, $t1, $t2
        lw      $t3, 4($t1)
        lw      $t4, 8($t1)
        sw      $zero, 0x14($s0)
        sw      $t3, 0x20($s0)          # first sector
        sw      $t4, 0x18($s0)          # size
        addiu   $v0, $t1, 12
cd_next_copy_name:                      # 0xBFC038D0
        lb      $t6, 0($v0)
        addiu   $v0, $v0, 1
        addiu   $s0, $s0, 1
        bne     $t6, $zero, cd_next_copy_name
        sb      $t6, -1($s0)
cd_next_return:                         # 0xBFC038E4
        lw      $ra, 0x1C($sp)
        lw      $s2, 0x18($sp)
        lw      $s1, 0x14($sp)
        lw      $s0, 0x10($sp)
        jr      $ra
        addiu   $sp, $sp, 32

# CD find-first (device first call): a1 = name ('*' ends it, filled with
# '?'), a2 = directory entry. Reads the volume, makes the search pattern
# and returns the first match through find-next (0 when none).
FUNC cd_find_first, 0xBFC038FC
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        sw      $ra, 20($sp)
        sw      $a0, 24($sp)
        sw      $a2, 32($sp)
        jal     cd_read_volume
        or      $s0, $a1, $zero
        addiu   $t0, $zero, 0x2A
        beq     $v0, $zero, cd_first_return
        nop
        lw      $a1, 32($sp)
        lw      $a0, 24($sp)
        or      $t3, $s0, $zero
cd_first_count:                         # 0xBFC03930
        lb      $t4, 0($t3)
        addiu   $t6, $zero, 0x529C      # the end of the pattern
        addiu   $t7, $zero, 0x3F
        beq     $t4, $zero, cd_first_counted
        subu    $t2, $t3, $s0
        b       cd_first_count
        addiu   $t3, $t3, 1
cd_first_counted:                       # 0xBFC0394C
        bne     $t2, $zero, cd_first_copy
        addiu   $t5, $zero, 0x5288      # the search pattern
        addiu   $t6, $zero, 0x529C
        addiu   $t7, $zero, 0x3F
        b       cd_first_fill_all
        nop
cd_first_end:                           # 0xBFC03964
        sb      $zero, 0($t5)
cd_first_search:                        # 0xBFC03968
        lui     $t9, 0
        addiu   $t1, $zero, 1
        sw      $zero, 0x52A8($t9)      # search index
        nop
        jal     cd_find_next
        sw      $t1, 0x52A4($t9)        # search-start flag
        lw      $t0, 0x5670($zero)
        lui     $t1, 0
        sw      $t0, 0x52A0($t1)        # search directory
        nop
cd_first_return:                        # 0xBFC03990
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 24
cd_first_copy:                          # 0xBFC039A0
        b       cd_first_copy_byte
        nop
cd_first_star:                          # 0xBFC039A8
        beq     $t8, $zero, cd_first_star_end
        nop
cd_first_fill:                          # 0xBFC039B0
        addiu   $t5, $t5, 1
        bne     $t5, $t6, cd_first_fill
        sb      $t7, -1($t5)
        or      $t5, $t6, $zero
        b       cd_first_search
        sb      $zero, 0($t5)
cd_first_star_end:                      # 0xBFC039C8
        b       cd_first_search
        sb      $zero, 0($t5)
cd_first_copy_byte:                     # 0xBFC039D0
        lb      $t4, 0($s0)
        sltu    $t8, $t5, $t6
        beq     $t4, $zero, cd_first_end
        nop
        beq     $t4, $t0, cd_first_star
        addiu   $t1, $t4, -0x61
        sltiu   $t1, $t1, 26
        bne     $t1, $zero, cd_first_upper
        addiu   $s0, $s0, 1
        sll     $t4, $t4, 24
        sra     $t4, $t4, 24
cd_first_store:                         # 0xBFC039FC
        addiu   $t5, $t5, 1
        b       cd_first_copy_byte
        sb      $t4, -1($t5)
cd_first_fill_all:                      # 0xBFC03A08
        addiu   $t5, $t5, 1
        bne     $t5, $t6, cd_first_fill_all
        sb      $t7, -1($t5)
        b       cd_first_search
        sb      $zero, 0($t5)
cd_first_upper:                         # 0xBFC03A1C
        andi    $t4, $t4, 0xDF
        sll     $t4, $t4, 24
        sra     $t4, $t4, 24
        b       cd_first_store
        nop

# Sets the current directory (device chdir): a1 = path, copied upper-cased
# to 0x5E38; ends in the volume reader, whose result the caller gets.
FUNC cd_chdir, 0xBFC03A30
        lui     $v1, 0
        addiu   $v1, $v1, 0x5E38        # the current directory
        addiu   $a2, $zero, -33         # ~0x20
cd_chdir_byte:                          # 0xBFC03A3C
        lb      $v0, 0($a1)
        nop
        bne     $v0, $zero, cd_chdir_char
        addiu   $a0, $v0, -0x61
        j       cd_read_volume
        sb      $zero, 0($v1)
cd_chdir_char:                          # 0xBFC03A54
        sltiu   $a0, $a0, 26
        beq     $a0, $zero, cd_chdir_store
        addiu   $a1, $a1, 1
        and     $v0, $v0, $a2
        sll     $v0, $v0, 24
        sra     $v0, $v0, 24
cd_chdir_store:                         # 0xBFC03A6C
        addiu   $v1, $v1, 1
        b       cd_chdir_byte
        sb      $v0, -1($v1)

# CD sector read: a0 = sector count, a1 = first sector, a2 = destination.
# Hands the BCD address to the kernel (A0:78), waits on the handle words,
# asks for the sectors (A0:7E) and waits again; up to ten attempts when the
# drive reports an error during the read. Returns a0, or -1 after a report
# through A0:A1 ('D', code). The native fast path shares this frame and
# these return points, so either may continue a read the other began.
FUNC cd_read_sectors, 0xBFC03A78
        addiu   $v1, $zero, 4500
        addiu   $v0, $a1, 150           # sectors count from 00:02:00
        bne     $v1, $zero, 1f
        div     $zero, $v0, $v1
        break   7
1:      addiu   $sp, $sp, -64
        sw      $s0, 28($sp)
        sw      $s4, 44($sp)
        sw      $s3, 40($sp)
        sw      $s2, 36($sp)
        sw      $ra, 60($sp)
        sw      $s7, 56($sp)
        sw      $s6, 52($sp)
        sw      $s5, 48($sp)
        sw      $s1, 32($sp)
        sw      $a2, 72($sp)            # the destination, read back before each A0:7E
        mflo    $t0                     # minute
        mfhi    $t1                     # sector within the minute
        or      $s0, $a0, $zero
        addiu   $s2, $zero, 10          # attempts
        addiu   $s3, $zero, 0xA0
        lui     $s4, 0x0001
        addiu   $v1, $zero, 10
        addiu   $t2, $zero, 75
        addiu   $t3, $zero, 750
        bne     $v1, $zero, 1f
        div     $zero, $t0, $v1
        break   7
1:      mflo    $t4
        mfhi    $t5
        sll     $t4, $t4, 4
        addu    $t4, $t4, $t5           # minute in BCD
        bne     $t2, $zero, 1f
        div     $zero, $t1, $t2
        break   7
1:      mflo    $t6                     # second
        mfhi    $t7                     # frame
        sb      $t4, 16($sp)
        nop
        nop
        bne     $v1, $zero, 1f
        div     $zero, $t6, $v1
        break   7
1:      mflo    $t9                     # second / 10, which is also the sector / 750
        mfhi    $t8                     # second % 10
        bne     $t3, $zero, 1f
        div     $zero, $t1, $t3
        break   7
1:      sll     $t9, $t9, 4
        addu    $t9, $t9, $t8           # second in BCD
        sb      $t9, 17($sp)
        bne     $v1, $zero, 1f
        div     $zero, $t7, $v1
        break   7
1:      mflo    $t4
        mfhi    $t5
        sll     $t4, $t4, 4
        addu    $t4, $t4, $t5           # frame in BCD
        b       cd_read_attempt
        sb      $t4, 18($sp)
cd_read_attempt:                        # 0xBFC03B68
        ori     $s1, $s4, 0x869F        # 99999 tries of each request
        addiu   $t1, $zero, 0x78
cd_read_seek:                           # 0xBFC03B70
        jalr    $s3                     # A0:78 the address
        addiu   $a0, $sp, 16
        beq     $v0, $zero, cd_read_seek_again
        addiu   $s1, $s1, -1
        addiu   $s1, $zero, 0xB0
        or      $s5, $zero, $zero
        or      $s6, $zero, $zero
        nop
cd_read_seek_wait:                      # 0xBFC03B90
        lw      $a0, 0x4BE0($s5)        # handle word 0x20
        jalr    $s1                     # B0:0B
        addiu   $t1, $zero, 0x0B
        beq     $v0, $zero, cd_read_seek_error
        addiu   $t1, $zero, 0x0B
        ori     $s1, $s4, 0x869F
        addiu   $s6, $zero, 0xA0
        addiu   $t1, $zero, 0x7E
        nop
cd_read_request:                        # 0xBFC03BB4
        lw      $a1, 72($sp)
        or      $a0, $s0, $zero
        jalr    $s6                     # A0:7E the sectors
        addiu   $a2, $zero, 0x80
        beq     $v0, $zero, cd_read_request_again
        addiu   $s1, $s1, -1
        addiu   $s1, $zero, 0xB0
        or      $s6, $zero, $zero
        or      $s7, $zero, $zero
        nop
cd_read_data_wait:                      # 0xBFC03BDC
        lw      $a0, 0x4BE0($s7)        # handle word 0x20: the data is in
        jalr    $s1
        addiu   $t1, $zero, 0x0B
        bne     $v0, $zero, cd_read_return
        addiu   $t1, $zero, 0x0B
        lw      $a0, 0x4BD4($s7)        # handle word 0x8000: a drive error
        jalr    $s1
        nop
        bne     $v0, $zero, cd_read_retry
        addiu   $t1, $zero, 0x0B
        lw      $a0, 0x4BD8($s7)        # handle word 0x80
        jalr    $s1
        nop
        beq     $v0, $zero, cd_read_data_wait
        addiu   $t1, $zero, 0xA1
        b       cd_read_report
        addiu   $a1, $zero, 0x17
cd_read_seek_again:                     # 0xBFC03C20
        bne     $s1, $zero, cd_read_seek
        addiu   $t1, $zero, 0x78
        addiu   $a0, $zero, 0x44
        addiu   $t1, $zero, 0xA1
        jalr    $s3                     # A0:A1 'D', 0x0B
        addiu   $a1, $zero, 0x0B
        addiu   $s0, $zero, -1
cd_read_return:                         # 0xBFC03C3C
        lw      $ra, 60($sp)
        lw      $s7, 56($sp)
        lw      $s6, 52($sp)
        lw      $s5, 48($sp)
        lw      $s4, 44($sp)
        lw      $s3, 40($sp)
        lw      $s2, 36($sp)
        lw      $s1, 32($sp)
        or      $v0, $s0, $zero
        lw      $s0, 28($sp)
        jr      $ra
        addiu   $sp, $sp, 64
cd_read_seek_error:                     # 0xBFC03C6C
        lw      $a0, 0x4BD4($s5)        # handle word 0x8000
        jalr    $s1
        nop
        beq     $v0, $zero, cd_read_seek_wait
        addiu   $t1, $zero, 0xA1
        addiu   $a1, $zero, 0x0C
cd_read_report:                         # 0xBFC03C84
        addiu   $v0, $zero, 0xA0
        jalr    $v0                     # A0:A1 'D', a1
        addiu   $a0, $zero, 0x44
        b       cd_read_return
        addiu   $s0, $zero, -1
cd_read_request_again:                  # 0xBFC03C98
        bne     $s1, $zero, cd_read_request
        addiu   $t1, $zero, 0x7E
        addiu   $a0, $zero, 0x44
        addiu   $t1, $zero, 0xA1
        jalr    $s6                     # A0:A1 'D', 0x0C
        addiu   $a1, $zero, 0x0C
        b       cd_read_return
        addiu   $s0, $zero, -1
cd_read_retry:                          # 0xBFC03CB8
        addiu   $s1, $zero, 0xA0
        addiu   $a0, $zero, 0x44
        addiu   $t1, $zero, 0xA1
        addiu   $a1, $zero, 0x16
        jalr    $s1                     # A0:A1 'D', 0x16
        addiu   $s2, $s2, -1
        bne     $s2, $zero, cd_read_attempt
        addiu   $t1, $zero, 0xA1
        addiu   $a0, $zero, 0x44
        jalr    $s1                     # A0:A1 'D', 0x0C
        addiu   $a1, $zero, 0x0C
        b       cd_read_return
        addiu   $s0, $zero, -1

# Hands out the two CD response bytes the kernel's driver keeps: byte 1 to
# *a0, byte 2 to *a1 and in v0.
FUNC cd_response_bytes, 0xBFC03CEC
        lui     $t0, 0
        lbu     $t1, 0x5EED($t0)
        nop
        sb      $t1, 0($a0)
        lbu     $v0, 0x5EEC($t0)
        nop
        jr      $ra
        sb      $v0, 0($a1)

# Swaps word a0 of the handler mode table for a1; returns the old word.
FUNC cd_swap_handler_mode, 0xBFC03D0C
        sll     $a0, $a0, 2
        lui     $t0, 0
        addiu   $t0, $t0, 0x5ED8
        addu    $a0, $a0, $t0
        lw      $v0, 0($a0)
        jr      $ra
        sw      $a1, 0($a0)

# Fills the CD-ROM and DMA interrupt records with the kernel driver's
# routines and hands both to C0:02; the second call's result is ours.
FUNC cd_install_interrupts, 0xBFC03D28
        addiu   $sp, $sp, -24
        lui     $t0, 0
        sw      $zero, 0x5EC8($t0)
        sw      $ra, 20($sp)
        lui     $t2, 0
        ori     $t2, $t2, 0x0A14
        sw      $t2, 0x5ECC($t0)
        addiu   $t3, $zero, 0x0A8C
        sw      $t3, 0x5ED0($t0)
        addiu   $t1, $zero, 2
        addiu   $t9, $zero, 0xC0
        lui     $a1, 0
        addiu   $a1, $a1, 0x5EC8        # the CD-ROM record
        jalr    $t9                     # C0:02
        or      $a0, $zero, $zero
        lui     $t0, 0
        sw      $zero, 0x5EB8($t0)
        addiu   $t2, $zero, 0x0A50
        sw      $t2, 0x5EBC($t0)
        lui     $t3, 0
        ori     $t3, $t3, 0x0978
        sw      $t3, 0x5EC0($t0)
        addiu   $t1, $zero, 2
        lw      $ra, 20($sp)
        or      $a0, $zero, $zero
        addiu   $t9, $zero, 0xC0
        lui     $a1, 0
        addiu   $a1, $a1, 0x5EB8        # the DMA record
        jr      $t9                     # C0:02, returning to our caller
        addiu   $sp, $sp, 24

# Hands both interrupt records to C0:03.
FUNC cd_remove_interrupts, 0xBFC03DA0
        addiu   $sp, $sp, -24
        addiu   $t1, $zero, 3
        sw      $ra, 20($sp)
        lui     $a1, 0
        addiu   $a1, $a1, 0x5EC8
        addiu   $t9, $zero, 0xC0
        jalr    $t9                     # C0:03
        or      $a0, $zero, $zero
        addiu   $t1, $zero, 3
        lui     $a1, 0
        addiu   $a1, $a1, 0x5EB8
        lw      $ra, 20($sp)
        or      $a0, $zero, $zero
        addiu   $t9, $zero, 0xC0
        jr      $t9                     # C0:03, returning to our caller
        addiu   $sp, $sp, 24

# Glyph index of a two-byte character code 0x8140-0x9872 (0 outside): the
# run table holds the first code and first index of each run of codes.
FUNC glyph_index, 0xBFC03DE0
        andi    $a0, $a0, 0xFFFF
        lui     $v0, 0xBFC6
        beq     $v0, $zero, glyph_index_other_table
        ori     $v0, $v0, 0x6000
        lui     $v1, 0xBFC1
        addiu   $v1, $v1, -0x5E48       # 0xBFC0A1B8, the run table
glyph_index_range:                      # 0xBFC03DF8
        addiu   $t1, $a0, 0x7EC0
        andi    $t1, $t1, 0xFFFF
        sltiu   $a1, $t1, 0x1733
        beq     $a1, $zero, glyph_index_none
        nop
        addiu   $t5, $zero, 1
glyph_index_run:                        # 0xBFC03E10
        sll     $t6, $t5, 2
        addu    $t6, $t6, $v1
        lhu     $t2, 0($t6)
        nop
        sltu    $a1, $a0, $t2
        beq     $a1, $zero, glyph_index_next_run
        nop
        addiu   $t5, $t5, -1
        sll     $t5, $t5, 2
        addu    $v1, $v1, $t5           # the run of the code
        lhu     $t3, 2($v1)
        lhu     $t4, 0($v1)
        nop
        addu    $a0, $a0, $t3
        subu    $a0, $a0, $t4
        jr      $ra
        andi    $v0, $a0, 0xFFFF
glyph_index_none:                       # 0xBFC03E54
        jr      $ra
        or      $v0, $zero, $zero
glyph_index_other_table:                # 0xBFC03E5C
        lui     $v1, 0xBFC1
        b       glyph_index_range
        addiu   $v1, $v1, -0x5F18       # 0xBFC0A0E8
glyph_index_next_run:                   # 0xBFC03E68
        b       glyph_index_run
        addiu   $t5, $t5, 1

# ROM address of the 30-byte glyph of a two-byte character code: the
# non-kanji 0x8140-0x84BE and the level-1 kanji 0x889F-0x9872; -1 otherwise.
FUNC glyph_address, 0xBFC03E70
        addiu   $t0, $a0, 0x7EC0
        andi    $t0, $t0, 0xFFFF
        sltiu   $t0, $t0, 0x37F
        beq     $t0, $zero, glyph_address_kanji
        addiu   $t1, $a0, 0x7761
        lui     $a2, 0xBFC6
        ori     $a2, $a2, 0x6000        # glyph area 1
        beq     $a2, $zero, glyph_address_area1
        nop
glyph_address_index:                    # 0xBFC03E94
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        jal     glyph_index
        andi    $a0, $a0, 0xFFFF
        lw      $ra, 20($sp)
        sll     $t0, $v0, 4
        subu    $t0, $t0, $v0
        sll     $t0, $t0, 1             # 30 bytes a glyph
        addu    $v0, $a2, $t0
        jr      $ra
        addiu   $sp, $sp, 24
glyph_address_kanji:                    # 0xBFC03EC0
        andi    $t1, $t1, 0xFFFF
        sltiu   $t1, $t1, 0xFD4
        beq     $t1, $zero, glyph_address_none
        nop
        lui     $a2, 0xBFC7
        addiu   $a2, $a2, -0x6298       # glyph area 2, 0xBFC69D68
        bne     $a2, $zero, glyph_address_index
        nop
        lui     $a2, 0xBFC7
        b       glyph_address_index
        addiu   $a2, $a2, -0x6298
glyph_address_area1:                    # 0xBFC03EEC
        lui     $a2, 0xBFC6
        b       glyph_address_index
        ori     $a2, $a2, 0x6000
glyph_address_none:                     # 0xBFC03EF8
        jr      $ra
        addiu   $v0, $zero, -1
