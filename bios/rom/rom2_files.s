# ROM block 2, second half: the kernel's file and device layer, console
# output, GPU routines, the event table and the cache flush.
#
# The file layer's state lives in low kernel RAM:
#   0x4BF0 error word, 0x4BF4 held entry, 0x4C6C saved init argument,
#   0x5F14 get/set word, 0x5F18 device table (10 records of 0x50),
#   0x6238 file table (16 entries of 0x2C), 0x64F8 console column.
        .include "bios.inc"
        BLOCK rom2f, 0xBFC03F00

        .set    PRINT_VIA_A0, 0xBFC06990        # A0:3F with a0-a3 as set
        .set    RESTORE_CONTEXT, 0xBFC066EC
        .set    FORMAT, 0xBFC088F0
        .set    ERRNO, 0x4BF0
        .set    HELD, 0x4BF4
        .set    DEVTAB, 0x5F18
        .set    FILETAB, 0x6238
        .set    FILETAB_END, 0x64F8
        .set    COLUMN, 0x64F8

# First call of a path-bound device routine: binds the held entry (taking a
# free one only while none is held) and calls the device's +0x34 routine.
FUNC bios_dev_first, 0xBFC03F00
        addiu   $sp, $sp, -32
        sw      $s0, 0x18($sp)
        lui     $s0, 0
        lw      $v0, HELD($s0)
        sw      $ra, 0x1C($sp)
        bne     $v0, $zero, 2f
        sw      $a1, 0x24($sp)
        jal     bios_file_free_entry
        sw      $a0, 0x20($sp)
        sw      $v0, HELD($s0)
        lw      $a0, 0x20($sp)
        bne     $v0, $zero, 3f
        addiu   $a2, $sp, 0x14
        addiu   $v1, $zero, 24
        sw      $v1, ERRNO($s0)
        or      $v0, $zero, $zero
1:      lw      $ra, 0x1C($sp)
        lw      $s0, 0x18($sp)
        jr      $ra
        addiu   $sp, $sp, 32
2:      addiu   $a2, $sp, 0x14
3:      jal     bios_dev_parse
        addiu   $a1, $sp, 0x10
        addiu   $v1, $zero, -1
        lw      $a0, HELD($s0)
        bne     $v0, $v1, 4f
        addiu   $v1, $zero, 19
        sw      $v1, ERRNO($s0)
        sw      $zero, 0($a0)
        or      $v0, $zero, $zero
        b       1b
        nop
4:      lw      $v1, 0x14($sp)
        lw      $a2, 0x24($sp)
        sw      $v1, 4($a0)
        lw      $v1, 0x10($sp)
        nop
        sw      $v1, 0x1C($a0)
        lw      $v1, 0x34($v1)
        nop
        jalr    $v1
        or      $a1, $v0, $zero
        b       1b
        nop

# Next call: the held entry's device's +0x38 routine, as a tail call.
FUNC bios_dev_next, 0xBFC03FB0
        lui     $v0, 0
        lw      $v0, HELD($v0)
        or      $a1, $a0, $zero
        lw      $v1, 0x1C($v0)
        nop
        lw      $t9, 0x38($v1)
        nop
        jr      $t9
        or      $a0, $v0, $zero

# Path call: a free entry bound for one call of the device's +0x3C
# routine; 1 when it answers 0.
FUNC bios_dev_pathcall, 0xBFC03FD4
        addiu   $sp, $sp, -32
        sw      $a0, 0x20($sp)
        sw      $ra, 0x1C($sp)
        jal     bios_file_free_entry
        sw      $s0, 0x18($sp)
        lw      $a0, 0x20($sp)
        bne     $v0, $zero, 3f
        addiu   $a2, $sp, 0x14
        lui     $v0, 0
        addiu   $v1, $zero, 24
1:      sw      $v1, ERRNO($v0)
2:      or      $v0, $zero, $zero
5:      lw      $ra, 0x1C($sp)
        lw      $s0, 0x18($sp)
        jr      $ra
        addiu   $sp, $sp, 32
3:      addiu   $a1, $sp, 0x10
        jal     bios_dev_parse
        or      $s0, $v0, $zero
        addiu   $v1, $zero, -1
        bne     $v0, $v1, 4f
        lui     $v0, 0
        addiu   $v1, $zero, 19
        sw      $v1, ERRNO($v0)
        b       2b
        sw      $zero, 0($s0)
4:      lw      $v1, 0x14($sp)
        nop
        sw      $v1, 4($s0)
        lw      $v1, 0x10($sp)
        nop
        sw      $v1, 0x1C($s0)
        lw      $v1, 0x3C($v1)
        nop
        jalr    $v1
        or      $a0, $s0, $zero
        or      $v1, $v0, $zero
        sw      $zero, 0($s0)
        beq     $v1, $zero, 5b
        addiu   $v0, $zero, 1
        lw      $v1, 0x18($s0)
        b       1b
        lui     $v0, 0

# File-system init: table pointers in low RAM, the file table cleared and
# numbered, the console set up, then A0:96 and A0:97 (a tail call). The
# progress port sees 1 before the console set-up and 2 after it.
FUNC bios_fs_init, 0xBFC04080
        addiu   $sp, $sp, -24
        sw      $s0, 0x10($sp)
        sw      $ra, 0x14($sp)
        lui     $v1, 0
        addiu   $v1, $v1, 0x100
        lui     $v0, 0
        addiu   $v0, $v0, 0x2C0
        sw      $v0, 0x44($v1)
        lui     $v0, 0
        addiu   $v0, $v0, DEVTAB
        sw      $v0, 0x50($v1)
        lui     $v0, 0
        addiu   $v0, $v0, FILETAB
        sw      $v0, 0x54($v1)
        sw      $v0, 0x40($v1)
        lui     $v1, 0
        sw      $a0, 0x4C6C($v1)
        lui     $v1, 0
        addiu   $v1, $v1, FILETAB
        lui     $a1, 0
        addiu   $a1, $a1, FILETAB_END
1:      sb      $zero, 0($v1)
        addiu   $v1, $v1, 1
        bne     $v1, $a1, 1b
        nop
        or      $v1, $zero, $zero
        addiu   $a1, $zero, 16
2:      sw      $v1, 0x28($v0)
        addiu   $v1, $v1, 1
        bne     $v1, $a1, 2b
        addiu   $v0, $v0, 44
        lui     $s0, 0xBF80
        addiu   $v0, $zero, 1
        jal     bios_console_setup
        sb      $v0, 0x2041($s0)
        addiu   $v0, $zero, 2
        sb      $v0, 0x2041($s0)
        lui     $v0, 0
        sw      $zero, HELD($v0)
        lui     $v0, 0
        sw      $zero, 0x5F14($v0)
        addiu   $t1, $zero, 0x96
        addiu   $s0, $zero, 0xA0
        jalr    $s0
        nop
        addiu   $t1, $zero, 0x97
        lw      $ra, 0x14($sp)
        or      $t9, $s0, $zero
        lw      $s0, 0x10($sp)
        jr      $t9
        addiu   $sp, $sp, 24

# The get/set word.
FUNC bios_fs_get_word, 0xBFC0414C
        lui     $v0, 0
        lw      $v0, 0x5F14($v0)
        jr      $ra
        nop
FUNC bios_fs_set_word, 0xBFC0415C
        lui     $v0, 0
        jr      $ra
        sw      $a0, 0x5F14($v0)

# Device list: every installed device's name and word +0x0C through A0:3F.
FUNC bios_dev_list, 0xBFC04168
        addiu   $sp, $sp, -40
        sw      $s1, 0x20($sp)
        sw      $s0, 0x1C($sp)
        sw      $ra, 0x24($sp)
        lui     $a0, 0xBFC1
        addiu   $a0, $a0, -0x68FC       # 0xBFC09704
        lui     $s0, 0
        addiu   $s0, $s0, DEVTAB
        lui     $s1, 0
        addiu   $s1, $s1, FILETAB
1:      lw      $a1, 0($s0)
        nop
        beq     $a1, $zero, 2f
        nop
        lw      $a2, 0x0C($s0)
        jal     PRINT_VIA_A0
        sw      $a0, 0x10($sp)
        lw      $a0, 0x10($sp)
2:      addiu   $s0, $s0, 0x50
        bne     $s0, $s1, 1b
        nop
        lw      $ra, 0x24($sp)
        lw      $s1, 0x20($sp)
        lw      $s0, 0x1C($sp)
        jr      $ra
        addiu   $sp, $sp, 40

# Find by name: the first installed record whose name matches (A0:17), or 0
# after reporting the miss and listing the devices.
FUNC bios_dev_find, 0xBFC041D0
        addiu   $sp, $sp, -32
        sw      $s1, 0x14($sp)
        sw      $s0, 0x10($sp)
        sw      $s2, 0x18($sp)
        sw      $ra, 0x1C($sp)
        or      $a1, $a0, $zero
        lui     $s0, 0
        addiu   $s0, $s0, DEVTAB
        addiu   $s2, $zero, 0xA0
        lui     $s1, 0
        addiu   $s1, $s1, FILETAB
1:      lw      $a0, 0($s0)
        nop
        bne     $a0, $zero, 3f
        addiu   $t1, $zero, 0x17
        addiu   $s0, $s0, 0x50
2:      bne     $s0, $s1, 1b
        lui     $a0, 0xBFC1
        jal     PRINT_VIA_A0
        addiu   $a0, $a0, -0x68F0       # 0xBFC09710
        lui     $a0, 0xBFC1
        jal     PRINT_VIA_A0
        addiu   $a0, $a0, -0x68D8       # 0xBFC09728
        jal     bios_dev_list
        or      $s0, $zero, $zero
        b       4f
        nop
3:      jalr    $s2
        sw      $a1, 0x20($sp)
        lw      $a1, 0x20($sp)
        bne     $v0, $zero, 2b
        addiu   $s0, $s0, 0x50
        addiu   $s0, $s0, -0x50
4:      or      $v0, $s0, $zero
        lw      $ra, 0x1C($sp)
        lw      $s2, 0x18($sp)
        lw      $s1, 0x14($sp)
        lw      $s0, 0x10($sp)
        jr      $ra
        addiu   $sp, $sp, 32

# Remove by name: the first matching record's +0x48 routine, then its slot
# is freed; 1, or 0 when none matches.
FUNC bios_dev_remove, 0xBFC04270
        addiu   $sp, $sp, -32
        sw      $s1, 0x14($sp)
        sw      $s0, 0x10($sp)
        sw      $s2, 0x18($sp)
        sw      $ra, 0x1C($sp)
        lui     $s0, 0
        addiu   $s0, $s0, DEVTAB
        addiu   $s2, $zero, 0xA0
        lui     $s1, 0
        addiu   $s1, $s1, FILETAB
1:      lw      $a1, 0($s0)
        nop
        beq     $a1, $zero, 3f
        addiu   $t1, $zero, 0x17
        jalr    $s2
        sw      $a0, 0x20($sp)
        lw      $a0, 0x20($sp)
        bne     $v0, $zero, 4f
        addiu   $s0, $s0, 0x50
        addiu   $s0, $s0, -0x50
        lw      $v0, 0x48($s0)
        nop
        jalr    $v0
        nop
        sw      $zero, 0($s0)
        addiu   $v0, $zero, 1
2:      lw      $ra, 0x1C($sp)
        lw      $s2, 0x18($sp)
        lw      $s1, 0x14($sp)
        lw      $s0, 0x10($sp)
        jr      $ra
        addiu   $sp, $sp, 32
3:      addiu   $s0, $s0, 0x50
4:      bne     $s0, $s1, 1b
        or      $v0, $zero, $zero
        b       2b
        nop

# Descriptor to file entry: 0x6238 + 44 * a0 for a0 below 16, else 0.
FUNC bios_fd_entry, 0xBFC04304
        sltiu   $v1, $a0, 16
        beq     $v1, $zero, 1f
        or      $v0, $zero, $zero
        addiu   $v0, $zero, 44
        mult    $a0, $v0
        addiu   $v0, $zero, FILETAB
        mflo    $v1
        jr      $ra
        addu    $v0, $v0, $v1
1:      jr      $ra
        nop

# Ends the running program at the saved boot context (0xAE58) with a0 as
# its result; the restore never comes back here.
FUNC bios_boot_return, 0xBFC04330
        or      $a1, $a0, $zero
        lui     $a0, 1
        addiu   $sp, $sp, -24
        sw      $ra, 0x14($sp)
        jal     RESTORE_CONTEXT
        addiu   $a0, $a0, -0x51A8       # 0xAE58

# Error report: A0:3F with a1-a3 as given, then A0:B2 with 1 as a tail call.
FUNC bios_file_error, 0xBFC04348
        addiu   $sp, $sp, -24
        sw      $ra, 0x14($sp)
        lui     $a0, 0xBFC1
        jal     PRINT_VIA_A0
        addiu   $a0, $a0, -0x68C4       # 0xBFC0973C
        addiu   $t1, $zero, 0xB2
        lw      $ra, 0x14($sp)
        addiu   $a0, $zero, 1
        addiu   $t9, $zero, 0xA0
        jr      $t9
        addiu   $sp, $sp, 24

# The first free file entry, or 0 after the table-full report.
FUNC bios_file_free_entry, 0xBFC04374
        lui     $v0, 0
        addiu   $v0, $v0, FILETAB
        lui     $v1, 0
        addiu   $v1, $v1, FILETAB_END
1:      lw      $a0, 0($v0)
        nop
        beq     $a0, $zero, 2f
        nop
        addiu   $v0, $v0, 44
        bne     $v0, $v1, 1b
        lui     $a1, 0xBFC1
        addiu   $sp, $sp, -24
        sw      $ra, 0x14($sp)
        lui     $a0, 0xBFC1
        addiu   $a0, $a0, -0x68AC       # 0xBFC09754
        jal     bios_file_error
        addiu   $a1, $a1, -0x62FC       # 0xBFC09D04
        lw      $ra, 0x14($sp)
        or      $v0, $zero, $zero
        jr      $ra
        addiu   $sp, $sp, 24
2:      jr      $ra
        nop

# Device path "name[digits]:rest": the device record to *a1, the unit (the
# digits read as hexadecimal digits) to *a2; answers the rest, or -1 when no
# device has the name. The name buffer is 32 bytes of the frame.
FUNC bios_dev_parse, 0xBFC043D0
        addiu   $sp, $sp, -56
        sw      $s0, 0x30($sp)
        sw      $ra, 0x34($sp)
        or      $s0, $a0, $zero
        addiu   $v1, $zero, 0x20
1:      lb      $v0, 0($s0)
        nop
        beq     $v0, $v1, 9f
        addiu   $a3, $zero, 0x3A
        sb      $zero, 0x10($sp)
        addiu   $v0, $sp, 0x10
2:      lb      $v1, 0($s0)
        nop
        beq     $v1, $a3, 3f
        addiu   $s0, $s0, 1
        bne     $v1, $zero, 10f
        nop
        addiu   $s0, $s0, -1            # back onto the NUL
3:      sb      $zero, 0($v0)
        beq     $v1, $zero, 7f
        or      $v0, $zero, $zero
        addiu   $a0, $sp, 0x10
        addiu   $t1, $zero, 10
4:      lb      $v1, 0($a0)
        nop
        beq     $v1, $zero, 5f
        or      $a3, $a0, $zero
        addiu   $v1, $v1, -0x30
        sltu    $v1, $v1, $t1
        beq     $v1, $zero, 11f
        nop
5:      lb      $v1, 0($a3)
        nop
        bne     $v1, $zero, 12f
        addiu   $v1, $v1, -0x30
        sb      $zero, 0($a0)
7:      sw      $v0, 0($a2)
        sw      $a1, 0x3C($sp)
        jal     bios_dev_find
        addiu   $a0, $sp, 0x10
        lw      $a1, 0x3C($sp)
        bne     $v0, $zero, 8f
        sw      $v0, 0($a1)
        addiu   $s0, $zero, -1
8:      or      $v0, $s0, $zero
        lw      $ra, 0x34($sp)
        lw      $s0, 0x30($sp)
        jr      $ra
        addiu   $sp, $sp, 56
9:      b       1b
        addiu   $s0, $s0, 1
10:     sb      $v1, 0($v0)
        b       2b
        addiu   $v0, $v0, 1
11:     b       4b
        addiu   $a0, $a0, 1
12:     sltu    $t0, $v1, $t1
        beq     $t0, $zero, 13f
        sll     $v0, $v0, 4
        addu    $v0, $v0, $v1
13:     addiu   $a3, $a3, 1
        nop
        b       5b
        nop

# Control sweep: code 0x6602 to every descriptor whose mode has bit 0x1000.
FUNC bios_fd_sweep, 0xBFC044D0
        addiu   $sp, $sp, -40
        sw      $s0, 0x1C($sp)
        sw      $s1, 0x20($sp)
        sw      $ra, 0x24($sp)
        lui     $s0, 0
        addiu   $s0, $s0, FILETAB
        or      $a0, $zero, $zero
        addiu   $s1, $zero, 16
1:      lw      $v0, 0($s0)
        nop
        andi    $v0, $v0, 0x1000
        beq     $v0, $zero, 2f
        or      $a2, $zero, $zero
        addiu   $a1, $zero, 0x6602
        jal     bios_fd_control
        sw      $a0, 0x10($sp)
        lw      $a0, 0x10($sp)
        nop
2:      addiu   $a0, $a0, 1
        bne     $a0, $s1, 1b
        addiu   $s0, $s0, 44
        lw      $ra, 0x24($sp)
        lw      $s1, 0x20($sp)
        lw      $s0, 0x1C($sp)
        jr      $ra
        addiu   $sp, $sp, 40

# File-layer reset: close all 16 descriptors, set the console up again with
# the init's argument, then A0:3A with a0 as a tail call.
FUNC bios_fs_reset, 0xBFC04538
        addiu   $sp, $sp, -40
        sw      $s1, 0x20($sp)
        sw      $s0, 0x1C($sp)
        sw      $ra, 0x24($sp)
        or      $s1, $a0, $zero
        or      $a0, $zero, $zero
        addiu   $s0, $zero, 16
1:      jal     bios_fd_close
        sw      $a0, 0x10($sp)
        lw      $a0, 0x10($sp)
        nop
        addiu   $a0, $a0, 1
        bne     $a0, $s0, 1b
        or      $v0, $zero, $zero
        lui     $a0, 0
        jal     bios_console_setup
        lw      $a0, 0x4C6C($a0)
        addiu   $t1, $zero, 0x3A
        lw      $ra, 0x24($sp)
        lw      $s0, 0x1C($sp)
        or      $a0, $s1, $zero
        lw      $s1, 0x20($sp)
        addiu   $t9, $zero, 0xA0
        jr      $t9
        addiu   $sp, $sp, 40

# Device-flag query: bit 1 of the flags of the device behind a descriptor.
FUNC bios_fd_devflag, 0xBFC0459C
        addiu   $sp, $sp, -24
        sw      $ra, 0x14($sp)
        jal     bios_fd_entry
        nop
        or      $v1, $v0, $zero
        beq     $v1, $zero, 1f
        or      $v0, $zero, $zero
        lw      $v0, 0x1C($v1)
        nop
        lw      $v0, 4($v0)
        nop
        srl     $v0, $v0, 1
        andi    $v0, $v0, 1
1:      lw      $ra, 0x14($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# Device installation: the 80-byte record into the first free slot (A0:2A),
# A0:44, then the record's init routine; 1, or 0 when the table is full.
FUNC bios_dev_install, 0xBFC045E0
        addiu   $sp, $sp, -32
        sw      $s0, 0x14($sp)
        sw      $ra, 0x1C($sp)
        sw      $s1, 0x18($sp)
        or      $a1, $a0, $zero
        lui     $s0, 0
        addiu   $s0, $s0, DEVTAB
        lui     $v0, 0
        addiu   $v0, $v0, FILETAB
1:      lw      $v1, 0($s0)
        nop
        beq     $v1, $zero, 2f
        addiu   $t1, $zero, 0x2A
        addiu   $s0, $s0, 80
        bne     $s0, $v0, 1b
        nop
        b       3f
        or      $v0, $zero, $zero
2:      addiu   $s1, $zero, 0xA0
        addiu   $a2, $zero, 80
        jalr    $s1
        or      $a0, $s0, $zero
        jalr    $s1
        addiu   $t1, $zero, 0x44
        lw      $v0, 0x10($s0)
        nop
        jalr    $v0
        nop
        addiu   $v0, $zero, 1
3:      lw      $ra, 0x1C($sp)
        lw      $s1, 0x18($sp)
        lw      $s0, 0x14($sp)
        jr      $ra
        addiu   $sp, $sp, 32

# Console write callback of the formatter: each byte of the run to B0:3D.
FUNC bios_console_out, 0xBFC04668
        addiu   $sp, $sp, -32
        sw      $s2, 0x18($sp)
        sw      $s1, 0x14($sp)
        sw      $s0, 0x10($sp)
        sw      $ra, 0x1C($sp)
        or      $s0, $a0, $zero
        addu    $s1, $a0, $a1
        addiu   $s2, $zero, 0xB0
1:      bne     $s0, $s1, 2f
        addiu   $t1, $zero, 0x3D
        lw      $ra, 0x1C($sp)
        lw      $s2, 0x18($sp)
        lw      $s1, 0x14($sp)
        lw      $s0, 0x10($sp)
        jr      $ra
        addiu   $sp, $sp, 32
2:      addiu   $s0, $s0, 1
        lb      $a0, -1($s0)
        jalr    $s2
        nop
        b       1b
        nop

# Open: a free entry bound to the device the path names, then the device's
# open routine; the descriptor, or -1.
FUNC bios_fd_open, 0xBFC046C0
        addiu   $sp, $sp, -40
        sw      $s1, 0x20($sp)
        sw      $ra, 0x24($sp)
        sw      $s0, 0x1C($sp)
        sw      $a0, 0x28($sp)
        jal     bios_file_free_entry
        or      $s1, $a1, $zero
        lw      $a0, 0x28($sp)
        bne     $v0, $zero, 3f
        or      $s0, $v0, $zero
        lui     $v0, 0
        addiu   $v1, $zero, 24
        sw      $v1, ERRNO($v0)
1:      addiu   $v0, $zero, -1
2:      lw      $ra, 0x24($sp)
        lw      $s1, 0x20($sp)
        lw      $s0, 0x1C($sp)
        jr      $ra
        addiu   $sp, $sp, 40
3:      addiu   $a1, $sp, 0x10
        jal     bios_dev_parse
        addiu   $a2, $sp, 0x14
        addiu   $v1, $zero, -1
        bne     $v0, $v1, 5f
        or      $a1, $v0, $zero
        lui     $v0, 0
        addiu   $v1, $zero, 19
        sw      $v1, ERRNO($v0)
4:      b       1b
        sw      $zero, 0($s0)
5:      sw      $s1, 0($s0)
        lw      $v0, 0x14($sp)
        nop
        sw      $v0, 4($s0)
        lw      $v0, 0x10($sp)
        nop
        sw      $v0, 0x1C($s0)
        lw      $v1, 4($v0)
        or      $a0, $s0, $zero
        sw      $v1, 0x14($s0)
        lw      $v0, 0x14($v0)
        or      $a2, $s1, $zero
        jalr    $v0
        nop
        beq     $v0, $zero, 6f
        nop
        lw      $v1, 0x18($s0)
        b       4b
        sw      $v1, ERRNO($zero)
6:      sw      $zero, 0x10($s0)
        b       2b
        lw      $v0, 0x28($s0)

# Seek: mode 0 sets, 1 adds, 2 reads the position; -1 otherwise.
FUNC bios_fd_seek, 0xBFC04790
        addiu   $sp, $sp, -24
        sw      $ra, 0x14($sp)
        sw      $s0, 0x10($sp)
        sw      $a1, 0x1C($sp)
        jal     bios_fd_entry
        sw      $a2, 0x20($sp)
        beq     $v0, $zero, 1f
        or      $s0, $v0, $zero
        lw      $a2, 0x20($sp)
        lw      $a1, 0x1C($sp)
        lw      $v0, 0($s0)
        addiu   $v1, $zero, 1
        bne     $v0, $zero, 4f
        nop
1:      lui     $v0, 0
        addiu   $v1, $zero, 9
        sw      $v1, ERRNO($v0)
2:      addiu   $v0, $zero, -1
3:      lw      $ra, 0x14($sp)
        lw      $s0, 0x10($sp)
        jr      $ra
        addiu   $sp, $sp, 24
4:      beq     $a2, $v1, 6f
        addiu   $v1, $zero, 2
        beq     $a2, $v1, 5f
        nop
        bne     $a2, $zero, 7f
        lui     $a0, 0xBFC1
        sw      $a1, 0x10($s0)
5:      lw      $v0, 0x10($s0)
        b       3b
        nop
6:      lw      $v0, 0x10($s0)
        nop
        addu    $v0, $v0, $a1
        b       3b
        sw      $v0, 0x10($s0)
7:      jal     PRINT_VIA_A0
        addiu   $a0, $a0, -0x6894       # 0xBFC0976C
        addiu   $v1, $zero, 22
        lui     $v0, 0
        sw      $v1, ERRNO($v0)
        b       2b
        sw      $v1, 0x18($s0)

# Read and write are twins: direct transfer through the device's read or
# write routine, or the request recorded in the entry (in blocks for a
# block device, whose position must be a multiple of the block size) and
# the device's transfer routine called with the direction.
.macro FD_TRANSFER direct, dir
        addiu   $sp, $sp, -32
        sw      $s2, 0x18($sp)
        sw      $s1, 0x14($sp)
        sw      $ra, 0x1C($sp)
        sw      $s0, 0x10($sp)
        or      $s2, $a1, $zero
        jal     bios_fd_entry
        or      $s1, $a2, $zero
        beq     $v0, $zero, 1f
        nop
        lw      $v1, 0($v0)
        nop
        or      $s0, $v0, $zero
        bne     $v1, $zero, 3f
        nop
1:      lui     $v1, 0
        addiu   $v0, $zero, 9
        sw      $v0, ERRNO($v1)
        addiu   $v0, $zero, -1
2:      lw      $ra, 0x1C($sp)
        lw      $s2, 0x18($sp)
        lw      $s1, 0x14($sp)
        lw      $s0, 0x10($sp)
        jr      $ra
        addiu   $sp, $sp, 32
3:      jal     bios_fd_sweep
        nop
        lw      $v1, 0x14($s0)
        lw      $v0, 0x1C($s0)
        andi    $v1, $v1, 0x10
        beq     $v1, $zero, 5f
        or      $a2, $s1, $zero
        lw      $v0, \direct($v0)
        or      $a1, $s2, $zero
        jalr    $v0
        or      $a0, $s0, $zero
4:      bgez    $v0, 2b
        nop
        lw      $v1, 0x18($s0)
        b       2b
        sw      $v1, ERRNO($zero)
5:      lw      $v1, 4($v0)
        nop
        sw      $s2, 8($s0)
        sw      $s1, 0x0C($s0)
        andi    $v1, $v1, 4
        beq     $v1, $zero, 8f
        nop
        lw      $a1, 8($v0)
        lw      $v1, 0x10($s0)
        nop
        bne     $a1, $zero, 6f
        divu    $zero, $v1, $a1
        break   7
6:      mfhi    $v1
        beq     $v1, $zero, 7f
        lui     $a0, 0xBFC1
        jal     PRINT_VIA_A0
        addiu   $a0, $a0, -0x6880       # 0xBFC09780
        b       2b
        addiu   $v0, $zero, -1
7:      bne     $a1, $zero, 71f
        divu    $zero, $s1, $a1
        break   7
71:     mflo    $v1
        sw      $v1, 0x0C($s0)
8:      lw      $v0, 0x18($v0)
        or      $a0, $s0, $zero
        jalr    $v0
        addiu   $a1, $zero, \dir
        blez    $v0, 4b
        nop
        lw      $v1, 0x10($s0)
        nop
        addu    $v1, $v1, $v0
        b       2b
        sw      $v1, 0x10($s0)
.endm
FUNC bios_fd_read, 0xBFC04840
        FD_TRANSFER 0x24, 1
FUNC bios_fd_write, 0xBFC04974
        FD_TRANSFER 0x28, 2

# Close: the device's close routine, and the entry is free whatever it
# answers; the descriptor, or -1.
FUNC bios_fd_close, 0xBFC04AA8
        addiu   $sp, $sp, -32
        sw      $s0, 0x18($sp)
        sw      $ra, 0x1C($sp)
        jal     bios_fd_entry
        or      $s0, $a0, $zero
        beq     $v0, $zero, 1f
        nop
        lw      $v1, 0($v0)
        nop
        sw      $v0, 0x10($sp)
        bne     $v1, $zero, 4f
        nop
1:      lui     $v0, 0
        addiu   $v1, $zero, 9
2:      sw      $v1, ERRNO($v0)
        addiu   $s0, $zero, -1
3:      or      $v0, $s0, $zero
        lw      $ra, 0x1C($sp)
        lw      $s0, 0x18($sp)
        jr      $ra
        addiu   $sp, $sp, 32
4:      lw      $v1, 0x1C($v0)
        nop
        lw      $v1, 0x1C($v1)
        or      $a0, $v0, $zero
        jalr    $v1
        nop
        lw      $v1, 0x10($sp)
        beq     $v0, $zero, 3b
        sw      $zero, 0($v1)
        lw      $v1, 0x18($v1)
        b       2b
        lui     $v0, 0

# Descriptors 0 and 1 closed and opened again on the console path.
FUNC bios_console_reopen, 0xBFC04B2C
        addiu   $sp, $sp, -24
        sw      $s0, 0x10($sp)
        sw      $ra, 0x14($sp)
        jal     bios_fd_close
        or      $a0, $zero, $zero
        lui     $s0, 0xBFC1
        jal     bios_fd_close
        addiu   $a0, $zero, 1
        addiu   $a0, $s0, -0x6860       # 0xBFC097A0
        jal     bios_fd_open
        addiu   $a1, $zero, 1
        bne     $v0, $zero, 1f
        addiu   $a1, $zero, 2
        lw      $ra, 0x14($sp)
        addiu   $a0, $s0, -0x6860
        lw      $s0, 0x10($sp)
        j       bios_fd_open
        addiu   $sp, $sp, 24
1:      lw      $ra, 0x14($sp)
        lw      $s0, 0x10($sp)
        jr      $ra
        addiu   $sp, $sp, 24

# Console set-up: the console device removed, A0:99 (selector 0) or A0:98
# (selector 1) installs it, descriptors 0 and 1 reopened; progress codes
# 3, 4, 5, 6. Any other selector stops after 4 and answers 1.
FUNC bios_console_setup, 0xBFC04B84
        addiu   $sp, $sp, -32
        sw      $s1, 0x18($sp)
        lui     $s1, 0xBF80
        sw      $s0, 0x14($sp)
        or      $s0, $a0, $zero
        sw      $ra, 0x1C($sp)
        addiu   $v0, $zero, 3
        sb      $v0, 0x2041($s1)
        lui     $a0, 0xBFC1
        addiu   $a0, $a0, -0x6858       # 0xBFC097A8
        lui     $v0, 0
        jal     bios_dev_remove
        sw      $zero, COLUMN($v0)
        addiu   $v0, $zero, 4
        sb      $v0, 0x2041($s1)
        beq     $s0, $zero, 2f
        addiu   $v0, $zero, 1
        beq     $s0, $v0, 3f
        addiu   $t1, $zero, 0x98
1:      lw      $ra, 0x1C($sp)
        lw      $s1, 0x18($sp)
        lw      $s0, 0x14($sp)
        jr      $ra
        addiu   $sp, $sp, 32
2:      addiu   $t1, $zero, 0x99
3:      addiu   $v0, $zero, 0xA0
        jalr    $v0
        or      $s0, $s1, $zero
        addiu   $v0, $zero, 5
        jal     bios_console_reopen
        sb      $v0, 0x2041($s1)
        addiu   $v0, $zero, 6
        b       1b
        sb      $v0, 0x2041($s1)

# Control: code 0x6601 sets (argument non-zero) or clears mode bit 0x4;
# other codes go to the device's control routine. 1, 0 when the device
# fails, -1 for a bad descriptor.
FUNC bios_fd_control, 0xBFC04C0C
        addiu   $sp, $sp, -32
        sw      $ra, 0x1C($sp)
        sw      $a1, 0x24($sp)
        jal     bios_fd_entry
        sw      $a2, 0x28($sp)
        beq     $v0, $zero, 1f
        nop
        lw      $v1, 0($v0)
        lw      $a1, 0x24($sp)
        lw      $a2, 0x28($sp)
        bne     $v1, $zero, 3f
        nop
1:      lui     $v1, 0
        addiu   $v0, $zero, 9
        sw      $v0, ERRNO($v1)
        addiu   $v0, $zero, -1
2:      lw      $ra, 0x1C($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32
3:      addiu   $t0, $zero, 0x6601
        bne     $a1, $t0, 6f
        ori     $t0, $v1, 4
        bne     $a2, $zero, 4f
        nop
        addiu   $t0, $zero, -5
        and     $t0, $v1, $t0
4:      sw      $t0, 0($v0)
5:      b       2b
        addiu   $v0, $zero, 1
6:      lw      $v1, 0x1C($v0)
        sw      $v0, 0x10($sp)
        lw      $v1, 0x20($v1)
        or      $a0, $v0, $zero
        jalr    $v1
        nop
        lw      $v1, 0x10($sp)
        bgez    $v0, 5b
        nop
        lw      $v1, 0x18($v1)
        or      $v0, $zero, $zero
        sw      $v1, ERRNO($zero)
        b       2b
        nop

# One byte through read: the byte sign-extended, -1 when nothing came.
FUNC bios_fd_getc, 0xBFC04CBC
        addiu   $sp, $sp, -32
        sw      $ra, 0x1C($sp)
        addiu   $a1, $sp, 0x10
        jal     bios_fd_read
        addiu   $a2, $zero, 1
        or      $v1, $v0, $zero
        blez    $v1, 1f
        addiu   $v0, $zero, -1
        lb      $v0, 0x10($sp)
1:      lw      $ra, 0x1C($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

# One byte (a0) through write to descriptor a1.
FUNC bios_fd_putc, 0xBFC04CF0
        addiu   $sp, $sp, -32
        sw      $ra, 0x1C($sp)
        sb      $a0, 0x10($sp)
        or      $a0, $a1, $zero
        addiu   $a1, $sp, 0x10
        jal     bios_fd_write
        addiu   $a2, $zero, 1
        lw      $ra, 0x1C($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

# One console character to descriptor 1: tabs to the next multiple of 8
# columns, a line feed written as a carriage return alone.
FUNC bios_putchar, 0xBFC04D1C
        addiu   $sp, $sp, -32
        addiu   $v0, $zero, 9
        sw      $s0, 0x18($sp)
        sw      $ra, 0x1C($sp)
        bne     $a0, $v0, 3f
        lui     $s0, 0
1:      jal     bios_putchar
        addiu   $a0, $zero, 0x20
        lw      $v0, COLUMN($s0)
        nop
        andi    $v0, $v0, 7
        bne     $v0, $zero, 1b
        nop
2:      lw      $ra, 0x1C($sp)
        lw      $s0, 0x18($sp)
        jr      $ra
        addiu   $sp, $sp, 32
3:      addiu   $v0, $zero, 10
        bne     $a0, $v0, 4f
        addiu   $a2, $zero, 1
        jal     bios_putchar
        addiu   $a0, $zero, 13
        b       2b
        sw      $zero, COLUMN($s0)
4:      lw      $v0, COLUMN($s0)
        sb      $a0, 0x10($sp)
        addiu   $v0, $v0, 1
        addiu   $a1, $sp, 0x10
        addiu   $a0, $zero, 1
        jal     bios_fd_write
        sw      $v0, COLUMN($s0)
        b       2b
        nop

# One console character from descriptor 0, bit 7 cleared.
FUNC bios_getchar, 0xBFC04DA0
        addiu   $sp, $sp, -32
        addiu   $a1, $sp, 0x10
        addiu   $a2, $zero, 1
        sw      $ra, 0x1C($sp)
        jal     bios_fd_read
        or      $a0, $zero, $zero
        lbu     $v0, 0x10($sp)
        lw      $ra, 0x1C($sp)
        andi    $v0, $v0, 0x7F
        jr      $ra
        addiu   $sp, $sp, 32

# A line into a0 (125 characters at most) with echo: backspace and delete
# erase, 0x16 takes the next character as it is, a tab enters a space, a
# full buffer or a control character rings the bell; ends at 10 or 13.
FUNC bios_gets, 0xBFC04DCC
        addiu   $sp, $sp, -56
        sw      $s7, 0x30($sp)
        sw      $s6, 0x2C($sp)
        sw      $s5, 0x28($sp)
        sw      $s4, 0x24($sp)
        sw      $s3, 0x20($sp)
        sw      $s2, 0x1C($sp)
        sw      $s1, 0x18($sp)
        sw      $s0, 0x14($sp)
        sw      $ra, 0x34($sp)
        or      $s1, $a0, $zero
        addiu   $s2, $a0, 125
        or      $s0, $a0, $zero
        addiu   $s3, $zero, 8
        addiu   $s4, $zero, 0x7F
        addiu   $s5, $zero, 9
        addiu   $s6, $zero, 10
        addiu   $s7, $zero, 13
1:      jal     bios_getchar
        nop
        beq     $v0, $s3, 2f
        sltu    $v1, $s1, $s0
        bne     $v0, $s4, 4f
        nop
2:      beq     $v1, $zero, 7f
        nop
        jal     bios_putchar
        addiu   $a0, $zero, 8
        jal     bios_putchar
        addiu   $a0, $zero, 0x20
        addiu   $s0, $s0, -1
        addiu   $a0, $zero, 8
3:      jal     bios_putchar
        nop
        b       1b
        nop
4:      beq     $v0, $s5, 8f
        addiu   $a0, $zero, 0x20
        beq     $v0, $s6, 10f
        nop
        beq     $v0, $s7, 10f
        addiu   $v1, $zero, 0x16
        bne     $v0, $v1, 7f
        nop
        jal     bios_getchar
        nop
        sltu    $v1, $s0, $s2
        beq     $v1, $zero, 3b
        addiu   $a0, $zero, 7
        sb      $v0, 0($s0)
        or      $a0, $v0, $zero
5:      jal     bios_putchar
        addiu   $s0, $s0, 1
        b       1b
        nop
6:      b       3b
        addiu   $a0, $zero, 7
7:      slti    $v1, $v0, 0x20
        bne     $v1, $zero, 3b
        addiu   $a0, $zero, 7
        sll     $a0, $v0, 24
        sra     $a0, $a0, 24
8:      sltu    $v0, $s0, $s2
        beq     $v0, $zero, 6b
        nop
        b       5b
        sb      $a0, 0($s0)
10:     jal     bios_putchar
        addiu   $a0, $zero, 13
        sb      $zero, 0($s0)
        lw      $ra, 0x34($sp)
        lw      $s7, 0x30($sp)
        lw      $s6, 0x2C($sp)
        lw      $s5, 0x28($sp)
        lw      $s4, 0x24($sp)
        lw      $s3, 0x20($sp)
        lw      $s2, 0x1C($sp)
        lw      $s0, 0x14($sp)
        lui     $v1, 0
        sw      $zero, COLUMN($v1)
        or      $v0, $s1, $zero
        lw      $s1, 0x18($sp)
        jr      $ra
        addiu   $sp, $sp, 56

# A string through the console character output; a null pointer prints
# the null-string text.
FUNC bios_puts, 0xBFC04F1C
        addiu   $sp, $sp, -24
        sw      $s0, 0x10($sp)
        sw      $ra, 0x14($sp)
        bne     $a0, $zero, 2f
        or      $s0, $a0, $zero
        lui     $s0, 0xBFC1
        b       2f
        addiu   $s0, $s0, -0x6854       # 0xBFC097AC
1:      jal     bios_putchar
        addiu   $s0, $s0, 1
2:      lb      $a0, 0($s0)
        nop
        bne     $a0, $zero, 1b
        nop
        lw      $ra, 0x14($sp)
        lw      $s0, 0x10($sp)
        jr      $ra
        addiu   $sp, $sp, 24

# Formatted console output: the register arguments go to the caller's home
# words so all arguments are consecutive words, then the formatter with the
# console write callback.
FUNC bios_printf, 0xBFC04F64
        addiu   $sp, $sp, -32
        sw      $a2, 0x28($sp)
        or      $a2, $a0, $zero
        lui     $a0, 0xBFC0
        sw      $a1, 0x24($sp)
        sw      $a3, 0x2C($sp)
        or      $a1, $zero, $zero
        addiu   $a3, $sp, 0x24
        addiu   $a0, $a0, 0x4668        # bios_console_out
        sw      $ra, 0x1C($sp)
        jal     FORMAT
        sw      $a3, 0x10($sp)
        lw      $ra, 0x1C($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

# Two-path device operation (+0x44 of the first path's device); both paths
# must carry the same unit. 1 when the operation answers 0.
FUNC bios_dev_path2, 0xBFC04FA4
        addiu   $sp, $sp, -56
        sw      $s2, 0x2C($sp)
        sw      $ra, 0x34($sp)
        sw      $s3, 0x30($sp)
        sw      $s1, 0x28($sp)
        sw      $s0, 0x24($sp)
        or      $s2, $a0, $zero
        jal     bios_file_free_entry
        sw      $a1, 0x3C($sp)
        bne     $v0, $zero, 3f
        addiu   $v1, $zero, 24
        lui     $v0, 0
        sw      $v1, ERRNO($v0)
1:      or      $v0, $zero, $zero
2:      lw      $ra, 0x34($sp)
        lw      $s3, 0x30($sp)
        lw      $s2, 0x2C($sp)
        lw      $s1, 0x28($sp)
        lw      $s0, 0x24($sp)
        jr      $ra
        addiu   $sp, $sp, 56
3:      jal     bios_file_free_entry
        or      $s0, $v0, $zero
        bne     $v0, $zero, 4f
        or      $s1, $v0, $zero
        lui     $v0, 0
        addiu   $v1, $zero, 24
        sw      $v1, ERRNO($v0)
        b       1b
        sw      $zero, 0($s0)
4:      or      $a0, $s2, $zero
        addiu   $a2, $sp, 0x18
        jal     bios_dev_parse
        addiu   $a1, $sp, 0x1C
        addiu   $s3, $zero, -1
        bne     $v0, $s3, 6f
        or      $s2, $v0, $zero
5:      or      $v0, $zero, $zero
        b       8f
        addiu   $v1, $zero, 19
6:      lw      $a0, 0x3C($sp)
        addiu   $a2, $sp, 0x10
        jal     bios_dev_parse
        addiu   $a1, $sp, 0x14
        lw      $v1, 0x18($sp)
        lw      $a0, 0x10($sp)
        nop
        beq     $v1, $a0, 10f
        nop
        or      $v0, $zero, $zero
        addiu   $v1, $zero, 18
8:      sw      $v1, ERRNO($v0)
9:      sw      $zero, 0($s0)
        b       1b
        sw      $zero, 0($s1)
10:     beq     $v0, $s3, 5b
        or      $a3, $v0, $zero
        lw      $a0, 0x1C($sp)
        sw      $v1, 4($s0)
        sw      $a0, 0x1C($s0)
        sw      $v1, 4($s1)
        lw      $v1, 0x14($sp)
        nop
        sw      $v1, 0x1C($s1)
        lw      $v1, 0x44($a0)
        or      $a2, $s1, $zero
        or      $a1, $s2, $zero
        jalr    $v1
        or      $a0, $s0, $zero
        beq     $v0, $zero, 11f
        or      $v0, $zero, $zero
        lw      $v1, 0x18($s0)
        b       9b
        sw      $v1, ERRNO($v0)
11:     sw      $zero, 0($s0)
        addiu   $v0, $zero, 1
        b       2b
        sw      $zero, 0($s1)

# One-path device operation (+0x2C of the path's device); 1 when it
# answers 0.
FUNC bios_dev_path1, 0xBFC050DC
        addiu   $sp, $sp, -32
        sw      $a0, 0x20($sp)
        sw      $ra, 0x1C($sp)
        jal     bios_file_free_entry
        sw      $s0, 0x18($sp)
        lw      $a0, 0x20($sp)
        bne     $v0, $zero, 3f
        addiu   $a2, $sp, 0x10
        or      $v0, $zero, $zero
        addiu   $v1, $zero, 24
        sw      $v1, ERRNO($v0)
1:      or      $v0, $zero, $zero
2:      lw      $ra, 0x1C($sp)
        lw      $s0, 0x18($sp)
        jr      $ra
        addiu   $sp, $sp, 32
3:      addiu   $a1, $sp, 0x14
        jal     bios_dev_parse
        or      $s0, $v0, $zero
        addiu   $v1, $zero, -1
        bne     $v0, $v1, 5f
        or      $a1, $v0, $zero
        or      $v0, $zero, $zero
        addiu   $v1, $zero, 19
        sw      $v1, ERRNO($v0)
4:      b       1b
        sw      $zero, 0($s0)
5:      lw      $v1, 0x10($sp)
        nop
        sw      $v1, 4($s0)
        lw      $v1, 0x14($sp)
        nop
        sw      $v1, 0x1C($s0)
        lw      $v1, 0x2C($v1)
        nop
        jalr    $v1
        or      $a0, $s0, $zero
        beq     $v0, $zero, 6f
        or      $v0, $zero, $zero
        lw      $v1, 0x18($s0)
        b       4b
        sw      $v1, ERRNO($v0)
6:      sw      $zero, 0($s0)
        b       2b
        addiu   $v0, $zero, 1

# ---- GPU ports: GP0 0x1F801810, GP1/status 0x1F801814, DMA channel 2.

FUNC bios_gpu_gp1, 0xBFC05190
        lui     $v0, 0x1F80
        jr      $ra
        sw      $a0, 0x1814($v0)

# Reset: DMA channel 2 stopped, then GP1 DMA off, interrupt acknowledged,
# command buffer reset.
FUNC bios_gpu_reset, 0xBFC051A0
        lui     $v0, 0x1F80
        addiu   $v1, $zero, 0x401
        sw      $v1, 0x10A8($v0)
        lui     $v1, 0x0400
        sw      $v1, 0x1814($v0)
        lui     $v1, 0x0200
        sw      $v1, 0x1814($v0)
        lui     $v1, 0x0100
        jr      $ra
        sw      $v1, 0x1814($v0)

# Time-out report: the caller's tag and the status word, then the reset.
FUNC bios_gpu_report, 0xBFC051CC
        addiu   $sp, $sp, -24
        sw      $ra, 0x14($sp)
        or      $a1, $a0, $zero
        lui     $v0, 0x1F80
        lw      $a2, 0x1814($v0)
        lui     $a0, 0xBFC1
        jal     bios_printf
        addiu   $a0, $a0, -0x684C       # 0xBFC097B4
        lw      $ra, 0x14($sp)
        j       bios_gpu_reset
        addiu   $sp, $sp, 24

# Rectangle to VRAM written by the CPU: a0-a3 x, y, w, h, pixels at the
# fifth argument. Waits for command readiness, reporting every time-out.
FUNC bios_gpu_upload_cpu, 0xBFC051F8
        addiu   $sp, $sp, -48
        sw      $s2, 0x24($sp)
        lw      $s2, 0x40($sp)
        sw      $s0, 0x1C($sp)
        or      $s0, $a0, $zero
        sw      $s3, 0x28($sp)
        sw      $s1, 0x20($sp)
        sw      $ra, 0x2C($sp)
        lui     $a0, 0xBFC1
        addiu   $a0, $a0, -0x6834       # 0xBFC097CC
        lui     $t0, 0x0010
        lui     $s1, 0x1F80
        lui     $s3, 0x0400
1:      lw      $v0, 0x1814($s1)
        nop
        and     $v0, $v0, $s3
        bne     $v0, $zero, 3f
        mult    $a3, $a2
        beq     $t0, $zero, 2f
        nop
        b       1b
        addiu   $t0, $t0, -1
2:      sw      $a3, 0x3C($sp)
        sw      $a2, 0x38($sp)
        sw      $a1, 0x34($sp)
        jal     bios_gpu_report
        sw      $a0, 0x10($sp)
        lw      $a0, 0x10($sp)
        lw      $a1, 0x34($sp)
        lw      $a2, 0x38($sp)
        lw      $a3, 0x3C($sp)
        b       1b
        addiu   $t0, $zero, -1
3:      lui     $v0, 0xA000
        sw      $v0, 0x1810($s1)
        sll     $v0, $a1, 16
        andi    $v1, $s0, 0xFFFF
        or      $v0, $v0, $v1
        sw      $v0, 0x1810($s1)
        sll     $v0, $a3, 16
        andi    $v1, $a2, 0xFFFF
        or      $v0, $v0, $v1
        sw      $v0, 0x1810($s1)
        mflo    $v0
        srl     $v0, $v0, 1
4:      beq     $v0, $zero, 5f
        lw      $ra, 0x2C($sp)
        lw      $v1, 0($s2)
        addiu   $s2, $s2, 4
        addiu   $v0, $v0, -1
        b       4b
        sw      $v1, 0x1810($s1)
5:      lw      $s3, 0x28($sp)
        lw      $s2, 0x24($sp)
        lw      $s1, 0x20($sp)
        lw      $s0, 0x1C($sp)
        jr      $ra
        addiu   $sp, $sp, 48

FUNC bios_gpu_status, 0xBFC052E4
        lui     $v0, 0x1F80
        lw      $v0, 0x1814($v0)
        jr      $ra
        nop

# Wait until the GPU can take the next transfer: with DMA off, for a free
# DMA block slot; else for channel 2 to end, then for command readiness
# (without limit) and the DMA direction off. 0, or -1 after a report.
FUNC bios_gpu_wait, 0xBFC052F4
        addiu   $sp, $sp, -24
        sw      $ra, 0x14($sp)
        lui     $t0, 0x1F80
        lw      $v0, 0x1814($t0)
        lui     $v1, 0x6000
        lui     $a0, 0x1000
        and     $v0, $v0, $v1
        ori     $a0, $a0, 1
        bne     $v0, $zero, 3f
        lui     $a1, 0x1000
1:      lw      $v0, 0x1814($t0)
        addiu   $a0, $a0, -1
        and     $v0, $v0, $a1
        bne     $v0, $zero, 6f
        nop
        bne     $a0, $zero, 1b
        nop
        lui     $a0, 0xBFC1
        b       7f
        addiu   $a0, $a0, -0x682C       # 0xBFC097D4
3:      lui     $a1, 0x0100
2:      lw      $v0, 0x10A8($t0)
        addiu   $a0, $a0, -1
        and     $v0, $v0, $a1
        beq     $v0, $zero, 4f
        nop
        bne     $a0, $zero, 2b
        nop
        lui     $a0, 0xBFC1
        b       7f
        addiu   $a0, $a0, -0x681C       # 0xBFC097E4
4:      lui     $a1, 0x0400
5:      lw      $v0, 0x1814($t0)
        nop
        and     $v0, $v0, $a1
        beq     $v0, $zero, 5b
        nop
        sw      $a1, 0x1814($t0)
6:      b       8f
        or      $v0, $zero, $zero
7:      jal     bios_gpu_report
        nop
        addiu   $v0, $zero, -1
8:      lw      $ra, 0x14($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# Rectangle to VRAM by a DMA block transfer of 16-word blocks.
FUNC bios_gpu_upload_dma, 0xBFC053C4
        addiu   $sp, $sp, -24
        sw      $ra, 0x14($sp)
        sw      $a0, 0x18($sp)
        sw      $a1, 0x1C($sp)
        sw      $a2, 0x20($sp)
        jal     bios_gpu_wait
        sw      $a3, 0x24($sp)
        lui     $v0, 0x1F80
        lui     $v1, 0xA000
        sw      $v1, 0x1810($v0)
        lhu     $v1, 0x18($sp)
        lw      $a1, 0x1C($sp)
        lw      $a2, 0x20($sp)
        lw      $a3, 0x24($sp)
        sll     $a1, $a1, 16
        or      $v1, $v1, $a1
        sw      $v1, 0x1810($v0)
        mult    $a2, $a3
        andi    $a2, $a2, 0xFFFF
        sll     $a3, $a3, 16
        or      $a3, $a3, $a2
        sw      $a3, 0x1810($v0)
        lui     $v1, 0x0400
        ori     $v1, $v1, 2
        sw      $v1, 0x1814($v0)
        lw      $v1, 0x10F0($v0)
        lw      $a1, 0x28($sp)
        ori     $v1, $v1, 0x800
        sw      $v1, 0x10F0($v0)
        sw      $a1, 0x10A0($v0)
        mflo    $v1
        srl     $v1, $v1, 5
        sll     $v1, $v1, 16
        ori     $v1, $v1, 0x10
        sw      $v1, 0x10A4($v0)
        lui     $v1, 0x0100
        ori     $v1, $v1, 0x201
        lw      $ra, 0x14($sp)
        sw      $v1, 0x10A8($v0)
        jr      $ra
        addiu   $sp, $sp, 24

# One word to GP0 once the GPU is ready; answers the wait's result.
FUNC bios_gpu_word, 0xBFC05474
        addiu   $sp, $sp, -24
        sw      $ra, 0x14($sp)
        jal     bios_gpu_wait
        sw      $a0, 0x18($sp)
        lw      $a0, 0x18($sp)
        lui     $v1, 0x1F80
        sw      $a0, 0x1810($v1)
        lw      $ra, 0x14($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# a1 words from a0 to GP0 once the GPU is ready.
FUNC bios_gpu_words, 0xBFC054A0
        addiu   $sp, $sp, -24
        sw      $a0, 0x18($sp)
        sw      $ra, 0x14($sp)
        jal     bios_gpu_wait
        sw      $a1, 0x1C($sp)
        lw      $a1, 0x1C($sp)
        lw      $a0, 0x18($sp)
        lui     $v0, 0x1F80
1:      beq     $a1, $zero, 2f
        nop
        lw      $v1, 0($a0)
        addiu   $a0, $a0, 4
        addiu   $a1, $a1, -1
        b       1b
        sw      $v1, 0x1810($v0)
2:      lw      $ra, 0x14($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# A linked list of packets to the GPU by DMA channel 2, with its three
# console messages; the last one is a tail call.
FUNC bios_gpu_list, 0xBFC054F4
        addiu   $sp, $sp, -32
        sw      $a0, 0x10($sp)
        sw      $ra, 0x1C($sp)
        sw      $s0, 0x18($sp)
        or      $a1, $a0, $zero
        lui     $a0, 0xBFC1
        jal     bios_printf
        addiu   $a0, $a0, -0x680C       # 0xBFC097F4
        jal     bios_gpu_wait
        lui     $s0, 0x1F80
        lui     $v0, 0x0400
        ori     $v0, $v0, 2
        sw      $v0, 0x1814($s0)
        sw      $zero, 0x10F4($s0)
        lw      $v0, 0x10F0($s0)
        lw      $a1, 0x10($sp)
        ori     $v0, $v0, 0x800
        sw      $v0, 0x10F0($s0)
        sw      $a1, 0x10A0($s0)
        sw      $zero, 0x10A4($s0)
        lui     $a0, 0xBFC1
        jal     bios_printf
        addiu   $a0, $a0, -0x6800       # 0xBFC09800
        lui     $v0, 0x0100
        ori     $v0, $v0, 0x401
        sw      $v0, 0x10A8($s0)
        lw      $ra, 0x1C($sp)
        lw      $s0, 0x18($sp)
        lui     $a0, 0xBFC1
        addiu   $a0, $a0, -0x67F8       # 0xBFC09808
        j       bios_printf
        addiu   $sp, $sp, 32

# ---- The event control block table: base at 0x120, size in bytes at
# 0x124, 28-byte entries {class, status, kind, mode, handler, 8 bytes}.

# Entry a0 & 0xFFFF's address into v1.
.macro EVCB_ENTRY
        andi    $a0, $a0, 0xFFFF
        lui     $v1, 0
        lw      $v1, 0x120($v1)
        sll     $v0, $a0, 3
        subu    $v0, $v0, $a0
        sll     $v0, $v0, 2
        addu    $v1, $v1, $v0
.endm

# Creates the table for a0 entries, every status 0; answers its size, or
# 0 when the allocation fails.
FUNC bios_evcb_create, 0xBFC05578
        addiu   $sp, $sp, -32
        sw      $ra, 0x1C($sp)
        sw      $a0, 0x20($sp)
        or      $a1, $a0, $zero
        lui     $a0, 0xBFC1
        jal     bios_printf
        addiu   $a0, $a0, -0x67F0       # 0xBFC09810
        lw      $a1, 0x20($sp)
        nop
        sll     $a0, $a1, 3
        subu    $a0, $a0, $a1
        sll     $a0, $a0, 2
        addiu   $v0, $zero, 0xB0
        or      $t1, $zero, $zero
        jalr    $v0
        sw      $a0, 0x10($sp)
        lw      $a0, 0x10($sp)
        beq     $v0, $zero, 3f
        lui     $v1, 0
        sw      $a0, 0x124($v1)
        sw      $v0, 0x120($v1)
        addu    $a0, $v0, $a0
1:      sltu    $v1, $v0, $a0
        beq     $v1, $zero, 2f
        nop
        sw      $zero, 4($v0)
        b       1b
        addiu   $v0, $v0, 28
2:      lw      $v0, 0x10($sp)
3:      lw      $ra, 0x1C($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

# Index of the first free entry, or -1.
FUNC bios_evcb_find_free, 0xBFC05600
        lui     $v1, 0
        lw      $a0, 0x120($v1)
        lw      $a1, 0x124($v1)
        or      $v0, $zero, $zero
        addu    $a1, $a0, $a1
1:      sltu    $v1, $a0, $a1
        beq     $v1, $zero, 2f
        nop
        lw      $v1, 4($a0)
        addiu   $a0, $a0, 28
        beq     $v1, $zero, 3f
        nop
        b       1b
        addiu   $v0, $v0, 1
2:      addiu   $v0, $zero, -1
3:      jr      $ra
        nop

# Fills a free entry disabled with a0-a3; its handle 0xF1000000 | index.
FUNC bios_evcb_open, 0xBFC05648
        addiu   $sp, $sp, -24
        sw      $ra, 0x14($sp)
        or      $t3, $a0, $zero
        jal     bios_evcb_find_free
        or      $t2, $a1, $zero
        addiu   $v1, $zero, -1
        beq     $v0, $v1, 1f
        lui     $v1, 0
        lw      $v1, 0x120($v1)
        sll     $a0, $v0, 3
        subu    $a0, $a0, $v0
        sll     $a0, $a0, 2
        addu    $v1, $v1, $a0
        addiu   $a0, $zero, 0x1000
        sw      $a0, 4($v1)
        sw      $t3, 0($v1)
        sw      $t2, 8($v1)
        sw      $a2, 0x0C($v1)
        sw      $a3, 0x10($v1)
        lui     $a0, 0xF100
        or      $v0, $v0, $a0
1:      lw      $ra, 0x14($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# Enable and disable change an entry in use; free clears any.
.macro EVCB_SET_IN_USE status
        EVCB_ENTRY
        lw      $v0, 4($v1)
        nop
        beq     $v0, $zero, 1f
        addiu   $v0, $zero, \status
        sw      $v0, 4($v1)
1:      jr      $ra
        addiu   $v0, $zero, 1
.endm
FUNC bios_evcb_enable, 0xBFC056B4
        EVCB_SET_IN_USE 0x2000
FUNC bios_evcb_disable, 0xBFC056EC
        EVCB_SET_IN_USE 0x1000
FUNC bios_evcb_free, 0xBFC05724
        EVCB_ENTRY
        sw      $zero, 4($v1)
        jr      $ra
        addiu   $v0, $zero, 1

# A ready entry becomes enabled again: 1; otherwise 0.
FUNC bios_evcb_test, 0xBFC0574C
        EVCB_ENTRY
        lw      $v0, 4($v1)
        addiu   $a0, $zero, 0x4000
        bne     $v0, $a0, 1f
        addiu   $a0, $zero, 0x2000
        sw      $a0, 4($v1)
        jr      $ra
        addiu   $v0, $zero, 1
1:      jr      $ra
        or      $v0, $zero, $zero

# Waits while an enabled entry is not ready (interrupt handlers make it
# ready), then enables it again: 1; 0 for an entry neither ready nor enabled.
FUNC bios_evcb_wait, 0xBFC0578C
        EVCB_ENTRY
        lw      $v0, 4($v1)
        addiu   $a0, $zero, 0x4000
        beq     $v0, $a0, 2f
        addiu   $a1, $zero, 0x2000
        bne     $v0, $a1, 3f
        nop
1:      lw      $v0, 4($v1)
        nop
        beq     $v0, $a0, 2f
        nop
        b       1b
        nop
2:      sw      $a1, 4($v1)
        jr      $ra
        addiu   $v0, $zero, 1
3:      jr      $ra
        or      $v0, $zero, $zero

# Instruction-cache flush: with interrupts masked, the cache control in its
# flush setting and the cache isolated, a zero word to each 16-byte line of
# the 4 KiB cache; then the cache enabled (0x1E988) and SR as it was. Uses
# t0-t5 only: t0 = SR, t1 = 0x10000, t2 = 0x1E988, t3 = 0x1000, t4 = 0xF80,
# t5 = 0xFFFE0000 on return.
FUNC bios_cache_init, 0xBFC057F0
        mfc0    $t0, $12
        mtc0    $zero, $12
        lui     $t5, 0xFFFE
        lui     $t2, 0x0001
        ori     $t2, $t2, 0xE90C
        sw      $t2, 0x130($t5)         # flush setting
        lui     $t1, 0x0001
        mtc0    $t1, $12                # isolated, still masked
        or      $t3, $zero, $zero
        addiu   $t4, $zero, 0x0F80
1:      sw      $zero, 0x00($t3)
        sw      $zero, 0x10($t3)
        sw      $zero, 0x20($t3)
        sw      $zero, 0x30($t3)
        sw      $zero, 0x40($t3)
        sw      $zero, 0x50($t3)
        sw      $zero, 0x60($t3)
        sw      $zero, 0x70($t3)
        bne     $t3, $t4, 1b
        addiu   $t3, $t3, 0x80
        mtc0    $zero, $12
        addiu   $t2, $t2, 0x7C
        sw      $t2, 0x130($t5)         # 0x1E988: the cache enabled
        mtc0    $t0, $12
        jr      $ra
        nop
