# ROM block 2: the CD-ROM device of the file layer: the request wait, the
# path lookup, the volume read, open and file read.
        .include "bios.inc"

        BLOCK rom2, 0xBFC03000

# Request wait: hands the kernel a result buffer in the frame (A0:7C, up to
# nine tries), then polls the completion and error handles (B0:0B) without
# limit. Returns the buffer's first byte, or -1 after a report through A0:A1.
FUNC cd_request_wait, 0xBFC03000
        addiu   $sp, $sp, -40
        sw      $s1, 0x1C($sp)
        sw      $s0, 0x18($sp)
        sw      $ra, 0x24($sp)
        sw      $s2, 0x20($sp)
        addiu   $s0, $zero, 9           # tries of A0:7C
        addiu   $s1, $zero, 0xA0
        addiu   $t1, $zero, 0x7C
cd_wait_hand_over:                      # 0xBFC03020
        jalr    $s1                     # A0:7C the result buffer
        addiu   $a0, $sp, 0x10
        beq     $v0, $zero, cd_wait_refused
        addiu   $s0, $s0, -1
        or      $s1, $zero, $zero
        addiu   $s0, $zero, 0xB0
        or      $s2, $zero, $zero
        nop
cd_wait_poll:                           # 0xBFC03040
        lw      $a0, 0x4BE0($s1)        # handle word 0x20: done
        jalr    $s0                     # B0:0B
        addiu   $t1, $zero, 0x0B
        beq     $v0, $zero, cd_wait_error_test
        addiu   $t1, $zero, 0x0B
        lbu     $v0, 0x10($sp)
cd_wait_return:                         # 0xBFC03058
        lw      $ra, 0x24($sp)
        lw      $s2, 0x20($sp)
        lw      $s1, 0x1C($sp)
        lw      $s0, 0x18($sp)
        jr      $ra
        addiu   $sp, $sp, 40
cd_wait_refused:                        # 0xBFC03070
        bne     $s0, $zero, cd_wait_hand_over
        addiu   $t1, $zero, 0x7C
        addiu   $t1, $zero, 0xA1
        addiu   $a1, $zero, 0x1F
        jalr    $s1                     # A0:A1 'D', 0x1F
        addiu   $a0, $zero, 0x44
        b       cd_wait_return
        addiu   $v0, $zero, -1
cd_wait_error_test:                     # 0xBFC03090
        lw      $a0, 0x4BD4($s2)        # handle word 0x8000: failed
        jalr    $s0
        nop
        beq     $v0, $zero, cd_wait_poll
        addiu   $t1, $zero, 0xA1
        addiu   $a1, $zero, 0x20
        addiu   $v0, $zero, 0xA0
        jalr    $v0                     # A0:A1 'D', 0x20
        addiu   $a0, $zero, 0x44
        b       cd_wait_return
        addiu   $v0, $zero, -1

# Installs the CD-ROM device record through B0:47; the kernel returns to our
# caller.
FUNC cd_add_device, 0xBFC030BC
        addiu   $t1, $zero, 0x47
        lui     $a0, 0xBFC1
        addiu   $t9, $zero, 0xB0
        jr      $t9
        addiu   $a0, $a0, -0x5FE0       # 0xBFC0A020, the device record

# Appends the string at a1 to the one at a0. Returns v0 = 0, a0 at the new
# terminator, a1 past the appended one's; touches no other register.
FUNC cd_strcat, 0xBFC030D0
        lb      $v0, 0($a0)
        nop
        bne     $v0, $zero, cd_strcat_skip
        nop
cd_strcat_copy:                         # 0xBFC030E0
        lb      $v0, 0($a1)
        addiu   $a1, $a1, 1
        bne     $v0, $zero, cd_strcat_store
        nop
        jr      $ra
        sb      $zero, 0($a0)
cd_strcat_skip:                         # 0xBFC030F8
        b       cd_strcat
        addiu   $a0, $a0, 1
cd_strcat_store:                        # 0xBFC03100
        addiu   $a0, $a0, 1
        b       cd_strcat_copy
        sb      $v0, -1($a0)

# Path lookup: a0 = first file-list index, a1 = path (backslashes between
# components; a relative one gets the current directory in front). Walks
# the directory list, loads the last directory's first sector into the file
# list when it is not the one loaded, and matches the last component ('?'
# is any character). Returns the file-list index or -1.
FUNC cd_lookup, 0xBFC0310C
        addiu   $sp, $sp, -112
        sw      $s0, 0x48($sp)
        sw      $s1, 0x4C($sp)
        sw      $s2, 0x50($sp)
        sw      $s3, 0x54($sp)
        sw      $s4, 0x58($sp)
        sw      $s5, 0x5C($sp)
        sw      $s6, 0x60($sp)
        sw      $s7, 0x64($sp)
        sw      $fp, 0x68($sp)
        sw      $ra, 0x6C($sp)
        or      $s1, $a0, $zero
        lb      $t6, 0($a1)
        or      $a2, $a1, $zero
        addiu   $t7, $zero, 0x5C
        bne     $t6, $t7, cd_lookup_relative
        or      $v1, $zero, $zero
        addiu   $v0, $zero, 0x5208      # the path buffer
cd_lookup_copy_path:                    # 0xBFC03154
        lb      $t6, 0($a2)
        addiu   $a2, $a2, 1
        addiu   $v0, $v0, 1
        bne     $t6, $zero, cd_lookup_copy_path
        sb      $t6, -1($v0)
        or      $v0, $zero, $zero
cd_lookup_walk:                         # 0xBFC0316C
        lw      $t1, 0x5E30($zero)      # directory count
        sb      $zero, 0x10($sp)
        addiu   $a1, $zero, 8           # depth budget
        addiu   $s6, $zero, 1           # the root
        addiu   $v1, $zero, 0x5208
        addiu   $t2, $zero, 0x5C
        or      $t3, $zero, $zero
cd_lookup_component:                    # 0xBFC03188
        addiu   $s4, $sp, 0x10
        or      $v0, $s4, $zero
cd_lookup_component_byte:               # 0xBFC03190
        lb      $t0, 1($v1)
        addiu   $v1, $v1, 1
        beq     $t0, $t2, cd_lookup_directory_end
        nop
        beq     $t0, $t3, cd_lookup_component_end
        or      $s3, $zero, $zero
        addiu   $v0, $v0, 1
        b       cd_lookup_component_byte
        sb      $t0, -1($v0)
cd_lookup_relative:                     # 0xBFC031B4
        lui     $t6, 0
        addiu   $t6, $t6, 0x5E38        # the current directory
        addiu   $t7, $zero, 0x5208
cd_lookup_copy_current:                 # 0xBFC031C0
        lb      $t8, 0($t6)
        addiu   $t6, $t6, 1
        addiu   $t7, $t7, 1
        bne     $t8, $zero, cd_lookup_copy_current
        sb      $t8, -1($t7)
        lui     $a1, 0xBFC1
        addiu   $a0, $zero, 0x5208
        jal     cd_strcat
        addiu   $a1, $a1, -0x690C       # 0xBFC096F4, the separator
        addiu   $a0, $zero, 0x5208
        jal     cd_strcat
        or      $a1, $a2, $zero
        b       cd_lookup_walk
        or      $v0, $zero, $zero
cd_lookup_directory_end:                # 0xBFC031F8
        addiu   $s3, $zero, 1
cd_lookup_component_end:                # 0xBFC031FC
        bne     $s3, $zero, cd_lookup_directory
        sb      $zero, 0($v0)
        lw      $t4, 0x5670($zero)      # the loaded directory
        addiu   $s2, $zero, 0x52AC      # the file list
        or      $s7, $zero, $zero
        beq     $t4, $s6, cd_lookup_search
        nop
        addiu   $t5, $s6, -1
        addiu   $t6, $zero, 44
        mult    $t5, $t6
        addiu   $a0, $zero, 1
        ori     $a2, $zero, 0x8598      # the sector buffer
        lui     $t8, 0
        addiu   $t8, $t8, 0x5674        # the directory list
        mflo    $t7
        addu    $t7, $t7, $t8
        lw      $a1, 8($t7)             # the directory's first sector
        jal     cd_read_sectors
        nop
        addiu   $t0, $zero, 1
        bne     $v0, $t0, cd_lookup_search
        nop
        ori     $s0, $zero, 0x8598
        ori     $fp, $zero, 0x8D98      # the end of the sector
        addiu   $s5, $zero, 0x52AC
        or      $s3, $zero, $zero
cd_lookup_refill:                       # 0xBFC03264
        lbu     $t0, 0($s0)
        addiu   $a1, $s0, 2
        beq     $t0, $zero, cd_lookup_refilled
        nop
        addiu   $a0, $sp, 0x3C
        jal     bios_memcpy             # the extent, byte by byte
        addiu   $a2, $zero, 4
        lw      $t0, 0x3C($sp)
        addiu   $a0, $sp, 0x3C
        addiu   $a1, $s0, 10
        addiu   $a2, $zero, 4
        jal     bios_memcpy             # the data length
        sw      $t0, 4($s5)
        lw      $t0, 0x3C($sp)
        lbu     $a2, 32($s0)            # the identifier length
        addiu   $a1, $s0, 33
        sw      $t0, 8($s5)
        addiu   $a0, $s5, 12
        jal     bios_memcpy             # the identifier
        sw      $a2, 0x40($sp)
        lw      $t0, 0x40($sp)
        lbu     $t1, 0($s0)
        addu    $t2, $s5, $t0
        addu    $s0, $s0, $t1
        sltu    $t3, $s0, $fp
        sb      $zero, 12($t2)
        beq     $t3, $zero, cd_lookup_refilled
        addiu   $s3, $s3, 1
        addiu   $t4, $zero, 40
        bne     $s3, $t4, cd_lookup_refill
        addiu   $s5, $s5, 24
cd_lookup_refilled:                     # 0xBFC032E0
        lui     $t0, 0
        sw      $s3, 0x566C($t0)        # file count
        sw      $s6, 0x5670($t0)        # loaded directory
cd_lookup_search:                       # 0xBFC032EC
        lw      $t0, 0x566C($s7)
        sll     $t1, $s1, 1
        addu    $t1, $t1, $s1
        sll     $t1, $t1, 3
        addu    $t1, $t1, $s2
        addiu   $t1, $t1, 12            # the name of record s1
        addiu   $a2, $zero, 0x3F
        nop
cd_lookup_next_file:                    # 0xBFC0330C
        slt     $t2, $s1, $t0
        beq     $t2, $zero, cd_lookup_not_found
        nop
        or      $a1, $t1, $zero
        or      $a0, $s4, $zero
cd_lookup_name_byte:                    # 0xBFC03320
        lb      $t3, 0($a1)
        lb      $t4, 0($a0)
        bne     $t3, $zero, cd_lookup_name_char
        addiu   $a0, $a0, 1
        beq     $t4, $zero, cd_lookup_found
        nop
        bne     $t4, $a2, cd_lookup_no_match
        nop
cd_lookup_found:                        # 0xBFC03340
        or      $v1, $s1, $zero
        b       cd_lookup_return
        sw      $s1, 0x52A8($zero)      # search index
cd_lookup_next_directory:               # 0xBFC0334C
        addiu   $t5, $t5, 1
        addiu   $t6, $t6, 44
cd_lookup_directory_test:               # 0xBFC03354
        slt     $t7, $t5, $t1
        beq     $t7, $zero, cd_lookup_not_found
        nop
        lw      $t7, 4($t6)             # parent directory number
        nop
        bne     $t7, $s6, cd_lookup_next_directory
        nop
        addiu   $a0, $t6, 12
        or      $a3, $s4, $zero
cd_lookup_identifier_byte:              # 0xBFC03378
        lb      $t8, 0($a0)
        lb      $t9, 0($a3)
        nop
        bne     $t8, $t9, cd_lookup_next_directory
        nop
        addiu   $a0, $a0, 1
        bne     $t8, $zero, cd_lookup_identifier_byte
        addiu   $a3, $a3, 1
        addiu   $a1, $a1, -1
        bne     $a1, $zero, cd_lookup_component
        addiu   $s6, $t5, 1
cd_lookup_not_found:                    # 0xBFC033A4
        addiu   $v1, $zero, -1
cd_lookup_return:                       # 0xBFC033A8
        lw      $ra, 0x6C($sp)
        lw      $fp, 0x68($sp)
        lw      $s7, 0x64($sp)
        lw      $s6, 0x60($sp)
        lw      $s5, 0x5C($sp)
        lw      $s4, 0x58($sp)
        lw      $s3, 0x54($sp)
        lw      $s2, 0x50($sp)
        lw      $s1, 0x4C($sp)
        lw      $s0, 0x48($sp)
        or      $v0, $v1, $zero
        jr      $ra
        addiu   $sp, $sp, 112
cd_lookup_directory:                    # 0xBFC033DC
        or      $t5, $zero, $zero
        b       cd_lookup_directory_test
        addiu   $t6, $zero, 0x5674
cd_lookup_name_char:                    # 0xBFC033E8
        beq     $t4, $a2, cd_lookup_name_byte
        addiu   $a1, $a1, 1
        beq     $t4, $t3, cd_lookup_name_byte
        nop
cd_lookup_no_match:                     # 0xBFC033F8
        addiu   $s1, $s1, 1
        b       cd_lookup_next_file
        addiu   $t1, $t1, 24

# Volume reader: reads the primary volume descriptor (sector 16), checks its
# identifier, reads the first sector of the path table into the directory
# list and takes the disc signature (volume size XOR the path-table words).
# Returns 1, or 0 when a read fails or the identifier differs.
FUNC cd_read_volume, 0xBFC03404
        addiu   $sp, $sp, -56
        sw      $s0, 0x18($sp)
        sw      $ra, 0x34($sp)
        sw      $s6, 0x30($sp)
        sw      $s5, 0x2C($sp)
        sw      $s4, 0x28($sp)
        sw      $s3, 0x24($sp)
        sw      $s2, 0x20($sp)
        sw      $s1, 0x1C($sp)
        addiu   $a0, $zero, 1
        addiu   $a1, $zero, 16
        ori     $a2, $zero, 0x8598
        jal     cd_read_sectors
        nop
        addiu   $t0, $zero, 1
        beq     $v0, $t0, cd_volume_check
        nop
cd_volume_failed:                       # 0xBFC03448
        or      $s1, $zero, $zero
cd_volume_return:                       # 0xBFC0344C
        lw      $ra, 0x34($sp)
        lw      $s6, 0x30($sp)
        lw      $s5, 0x2C($sp)
        lw      $s4, 0x28($sp)
        lw      $s3, 0x24($sp)
        lw      $s2, 0x20($sp)
        lw      $s0, 0x18($sp)
        or      $v0, $s1, $zero
        lw      $s1, 0x1C($sp)
        jr      $ra
        addiu   $sp, $sp, 56
cd_volume_check:                        # 0xBFC03478
        lui     $t0, 0xBFC1
        addiu   $t0, $t0, -0x6908       # 0xBFC096F8, the standard identifier
        ori     $s0, $zero, 0x8598
        addiu   $t1, $s0, 1
        addiu   $t4, $zero, 5
cd_volume_check_byte:                   # 0xBFC0348C
        lb      $t2, 0($t0)
        lb      $t3, 0($t1)
        addiu   $t0, $t0, 1
        addiu   $t1, $t1, 1
        bne     $t2, $t3, cd_volume_failed
        nop
        beq     $t2, $zero, cd_volume_identified
        nop
        addiu   $t4, $t4, -1
        bne     $t4, $zero, cd_volume_check_byte
        nop
cd_volume_identified:                   # 0xBFC034B8
        lwl     $t5, 0x53($s0)          # volume space size
        lwl     $t6, 0x8F($s0)          # path table sector
        lwr     $t5, 0x50($s0)
        lwr     $t6, 0x8C($s0)
        sw      $t5, 0x5E34($zero)
        addiu   $a0, $zero, 1
        ori     $a2, $zero, 0x8598
        jal     cd_read_sectors
        or      $a1, $t6, $zero
        addiu   $t0, $zero, 1
        ori     $t1, $zero, 0x8598
        bne     $v0, $t0, cd_volume_failed
        nop
        lw      $t3, 0x5E34($zero)
        addiu   $t2, $t1, 0x800
        nop
cd_volume_signature:                    # 0xBFC034F8
        lw      $t4, 0($t1)
        addiu   $t1, $t1, 4
        bne     $t1, $t2, cd_volume_signature
        xor     $t3, $t3, $t4
        sw      $t3, 0x5E34($zero)
        addiu   $s2, $zero, 1           # directory number
        addiu   $s3, $zero, 0x5674      # its slot in the directory list
        ori     $s4, $zero, 0x8D98
        addiu   $s5, $zero, 46
cd_volume_record:                       # 0xBFC0351C
        lbu     $s6, 0($s0)             # identifier length
        addiu   $a0, $sp, 0x10
        beq     $s6, $zero, cd_volume_listed
        nop
        addiu   $a2, $zero, 4
        jal     bios_memcpy             # the extent, byte by byte
        addiu   $a1, $s0, 2
        lw      $t0, 0x10($sp)
        lbu     $t1, 6($s0)
        lbu     $t2, 7($s0)
        sw      $t0, 8($s3)
        sw      $s2, 0($s3)
        addu    $t3, $t1, $t2           # the parent, as two bytes added
        sw      $t3, 4($s3)
        addiu   $a0, $s3, 12
        addiu   $a1, $s0, 8
        jal     bios_memcpy             # the identifier, unterminated
        or      $a2, $s6, $zero
        lbu     $t0, 0($s0)
        addiu   $s2, $s2, 1
        andi    $t1, $t0, 1
        beq     $t1, $zero, cd_volume_advance
        addiu   $t2, $t0, 8
        addiu   $t2, $t0, 9             # odd lengths have a pad byte
cd_volume_advance:                      # 0xBFC0357C
        addu    $s0, $s0, $t2
        sltu    $t3, $s0, $s4
        beq     $t3, $zero, cd_volume_listed
        nop
        bne     $s2, $s5, cd_volume_record
        addiu   $s3, $s3, 44
cd_volume_listed:                       # 0xBFC03594
        addiu   $t0, $s2, -1
        sw      $zero, 0x5670($zero)    # no directory loaded
        sw      $t0, 0x5E30($zero)      # directory count
        addiu   $s1, $zero, 1
        bne     $s1, $zero, cd_volume_return
        nop
        b       cd_volume_return
        addiu   $s1, $zero, 1

# CD open (device open): a0 = file entry, a1 = name. Re-reads the volume
# when the drive reports a change, upper-cases the name, adds the version
# suffix when it has none and fills the entry from the file list.
# Returns 0, or -1 with the entry's error 16 or 2.
FUNC cd_open, 0xBFC035B4
        addiu   $sp, $sp, -64
        sw      $s1, 0x38($sp)
        sw      $s0, 0x34($sp)
        sw      $ra, 0x3C($sp)
        or      $s0, $a0, $zero
        jal     cd_request_wait
        or      $s1, $a1, $zero
        andi    $t0, $v0, 0x10
        beq     $t0, $zero, cd_open_copy
        nop
        jal     cd_read_volume
        nop
        bne     $v0, $zero, cd_open_copy
        nop
        addiu   $t0, $zero, 16
        sw      $t0, 0x18($s0)
        addiu   $v0, $zero, -1
cd_open_return:                         # 0xBFC035F8
        lw      $ra, 0x3C($sp)
        lw      $s1, 0x38($sp)
        lw      $s0, 0x34($sp)
        jr      $ra
        addiu   $sp, $sp, 64
cd_open_copy:                           # 0xBFC0360C
        addiu   $v0, $sp, 0x10
cd_open_copy_byte:                      # 0xBFC03610
        lb      $t0, 0($s1)
        addiu   $s1, $s1, 1
        addiu   $t1, $t0, -0x61
        sltiu   $t1, $t1, 26
        bne     $t1, $zero, cd_open_upper
        nop
cd_open_store:                          # 0xBFC03628
        sb      $t0, 0($v0)
        bne     $t0, $zero, cd_open_copy_byte
        addiu   $v0, $v0, 1
        addiu   $a0, $sp, 0x10
        b       cd_open_version_byte
        addiu   $t3, $zero, 0x3B
cd_open_upper:                          # 0xBFC03640
        b       cd_open_store
        andi    $t0, $t0, 0xDF
cd_open_version_byte:                   # 0xBFC03648
        lb      $t0, 0($a0)
        nop
        bne     $t0, $zero, cd_open_version_test
        lui     $a1, 0xBFC1
        jal     cd_strcat
        addiu   $a1, $a1, -0x6900       # 0xBFC09700, the version suffix
        or      $t0, $t3, $zero
cd_open_version_test:                   # 0xBFC03664
        bne     $t0, $t3, cd_open_version_next
        nop
        addiu   $a1, $sp, 0x10
        jal     cd_lookup
        or      $a0, $zero, $zero
        bltz    $v0, cd_open_missing
        nop
        sll     $t1, $v0, 1
        addu    $t1, $t1, $v0
        sll     $t1, $t1, 3
        lui     $t2, 0
        addiu   $t2, $t2, 0x52AC
        addu    $t1, $t1, $t2           # the file-list record
        lw      $t3, 4($t1)
        lui     $t5, 0
        sw      $t3, 0x24($s0)          # first sector
        sw      $zero, 0x10($s0)        # position
        lw      $t4, 8($t1)
        lw      $t5, 0x5E34($t5)
        sw      $t4, 0x20($s0)          # size
        sw      $zero, 0x18($s0)        # no error
        sw      $t5, 4($s0)             # the disc it was opened on
        nop
        b       cd_open_return
        or      $v0, $zero, $zero
cd_open_missing:                        # 0xBFC036C8
        addiu   $t1, $zero, 2
        sw      $t1, 0x18($s0)
        b       cd_open_return
        addiu   $v0, $zero, -1
cd_open_version_next:                   # 0xBFC036D8
        b       cd_open_version_byte
        addiu   $a0, $a0, 1

# CD read (device direct read): a0 = file entry, a1 = destination, a2 =
# byte count, whole sectors at a sector position. Checks the drive and the
# disc, reads the sectors and moves the position, stopping at the size.
# Returns the bytes the position moved, or -1 with the entry's error 22/16.
FUNC cd_file_read, 0xBFC036E0
        addiu   $sp, $sp, -40
        sw      $s0, 0x1C($sp)
        sw      $ra, 0x24($sp)
        sw      $s1, 0x20($sp)
        or      $s0, $a0, $zero
        andi    $t0, $a2, 0x7FF
        bne     $t0, $zero, cd_fread_invalid
        sw      $a1, 0x2C($sp)
        lw      $t1, 0x10($s0)          # position
        or      $s1, $a2, $zero
        andi    $t2, $t1, 0x7FF
        bne     $t2, $zero, cd_fread_invalid
        nop
        bltz    $a2, cd_fread_invalid
        nop
        lw      $t3, 0x20($s0)          # size
        nop
        sltu    $t4, $t1, $t3
        bne     $t4, $zero, cd_fread_wait
        nop
cd_fread_invalid:                        # 0xBFC03730
        addiu   $t0, $zero, 22
cd_fread_fail:                           # 0xBFC03734
        sw      $t0, 0x18($s0)
        addiu   $v0, $zero, -1
cd_fread_return:                         # 0xBFC0373C
        lw      $ra, 0x24($sp)
        lw      $s1, 0x20($sp)
        lw      $s0, 0x1C($sp)
        jr      $ra
        addiu   $sp, $sp, 40
cd_fread_wait:                           # 0xBFC03750
        jal     cd_request_wait
        nop
        andi    $t0, $v0, 0x10
        beq     $t0, $zero, cd_fread_volume_again
        nop
cd_fread_unreadable:                     # 0xBFC03764
        b       cd_fread_fail
        addiu   $t0, $zero, 16
cd_fread_volume_again:                   # 0xBFC0376C
        jal     cd_read_volume
        nop
        beq     $v0, $zero, cd_fread_unreadable
        nop
        lw      $t0, 4($s0)             # the disc it was opened on
        lw      $t1, 0x5E34($zero)
        sra     $a0, $s1, 11            # sectors
        sw      $a0, 0x10($sp)
        bne     $t0, $t1, cd_fread_unreadable
        nop
        lw      $t2, 0x10($s0)
        lw      $t3, 0x24($s0)
        srl     $t4, $t2, 11
        lw      $a2, 0x2C($sp)
        addu    $a1, $t4, $t3
        jal     cd_read_sectors
        nop
        lw      $t0, 0x10($sp)
        nop
        bne     $v0, $t0, cd_fread_unreadable
        nop
        addiu   $t5, $zero, -2048
        lw      $t0, 0x10($s0)
        lw      $t1, 0x20($s0)
        and     $v0, $s1, $t5
        addu    $t2, $t0, $v0
        sltu    $t3, $t1, $t2
        beq     $t3, $zero, cd_fread_advance
        nop
        subu    $v0, $t1, $t0           # the rest of the file
cd_fread_advance:                        # 0xBFC037E4
        addu    $t4, $t0, $v0
        b       cd_fread_return
        sw      $t4, 0x10($s0)

        .org    0xBFC037F0 - BLOCK_BASE
