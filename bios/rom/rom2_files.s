# ROM block 2, second half: the kernel's device layer (device table, path
# parsing, install) and the file table's set-up.
#
# The file layer's state lives in low kernel RAM:
#   0x4BF0 error word, 0x4BF4 held entry, 0x4C6C saved init argument,
#   0x5F14 get/set word, 0x5F18 device table (10 records of 0x50),
#   0x6238 file table (16 entries of 0x2C), 0x64F8 console column.
        .include "bios.inc"
        .include "rom/rom2_shared.inc"

        BLOCK rom2f, 0xBFC03F00

        .set    RESTORE_CONTEXT, 0xBFC066EC
        .set    HELD, 0x4BF4
        .set    DEVTAB, 0x5F18
        .set    FILETAB, 0x6238
        .set    FILETAB_END, 0x64F8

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

        .org    0xBFC046C0 - BLOCK_BASE
