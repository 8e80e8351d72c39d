# ROM block 3: library routines (characters, strings, copies), the call
# vectors and tables, the kernel's installation and its fatal-call report.
        .include "bios.inc"
        .include "rom/rom3_shared.inc"

        BLOCK rom3, 0xBFC05858

# Upper case: only 0x61 to 0x7A change.
FUNC bios_toupper, 0xBFC05858
        addiu   $v1, $a0, -0x61
        sltiu   $v1, $v1, 26
        beq     $v1, $zero, 1f
        or      $v0, $a0, $zero
        addiu   $v1, $zero, -0x21
        and     $v0, $a0, $v1
1:      jr      $ra
        nop

# Lower case: only 0x41 to 0x5A change.
FUNC bios_tolower, 0xBFC05878
        addiu   $v1, $a0, -0x41
        sltiu   $v1, $v1, 26
        beq     $v1, $zero, 1f
        or      $v0, $a0, $zero
        ori     $v0, $a0, 0x20
1:      jr      $ra
        nop

# Bounded byte search: a0 start, a1 value (unsigned byte), a2 count.
FUNC bios_memchr, 0xBFC05894
        or      $v0, $a0, $zero
        addu    $a2, $a0, $a2
1:      beq     $v0, $a2, 2f
        nop
        lbu     $v1, 0($v0)
        nop
        beq     $v1, $a1, 3f
        nop
        b       1b
        addiu   $v0, $v0, 1
2:      or      $v0, $zero, $zero
3:      jr      $ra
        nop

# Append a1 to a0.
FUNC bios_strcat, 0xBFC058C8
        or      $v0, $a0, $zero
        or      $v1, $a0, $zero
1:      lb      $a0, 0($v1)
        nop
        beq     $a0, $zero, 2f
        nop
        b       1b
        addiu   $v1, $v1, 1
2:      lb      $a0, 0($a1)
        addiu   $a1, $a1, 1
        bne     $a0, $zero, 3f
        nop
        jr      $ra
        sb      $zero, 0($v1)
3:      addiu   $v1, $v1, 1
        b       2b
        sb      $a0, -1($v1)

# Copy a1 to a0, the terminator by the same store.
FUNC bios_strcpy, 0xBFC0590C
        or      $v0, $a0, $zero
        or      $v1, $a0, $zero
1:      lb      $a0, 0($a1)
        addiu   $a1, $a1, 1
        addiu   $v1, $v1, 1
        bne     $a0, $zero, 1b
        sb      $a0, -1($v1)
        jr      $ra
        nop

# Bounded copy: exactly a2 bytes, zeros after the source's end.
FUNC bios_strncpy, 0xBFC05930
        or      $v0, $a0, $zero
        addu    $a2, $a0, $a2
        or      $v1, $a0, $zero
        or      $a3, $zero, $zero
1:      beq     $v1, $a2, 3f
        addiu   $v1, $v1, 1
        bne     $a3, $zero, 2f
        or      $a0, $zero, $zero
        lb      $a0, 0($a1)
        addiu   $a1, $a1, 1
        sltiu   $a3, $a0, 1
2:      b       1b
        sb      $a0, -1($v1)
3:      jr      $ra
        nop

# First occurrence of a1 (compared with the signed byte); 0 is never found.
FUNC bios_strchr, 0xBFC0596C
        or      $v0, $a0, $zero
1:      lb      $v1, 0($v0)
        nop
        beq     $v1, $zero, 2f
        nop
        bne     $v1, $a1, 1b
        addiu   $v0, $v0, 1
        jr      $ra
        addiu   $v0, $v0, -1
2:      jr      $ra
        or      $v0, $zero, $zero

# Last occurrence of a1.
FUNC bios_strrchr, 0xBFC0599C
        or      $v0, $zero, $zero
1:      lb      $v1, 0($a0)
        nop
        beq     $v1, $zero, 3f
        nop
        bne     $v1, $a1, 2f
        nop
        or      $v0, $a0, $zero
2:      b       1b
        addiu   $a0, $a0, 1
3:      jr      $ra
        nop

FUNC bios_strlen, 0xBFC059CC
        or      $v0, $zero, $zero
1:      addu    $v1, $a0, $v0
        lb      $v1, 0($v1)
        nop
        beq     $v1, $zero, 2f
        nop
        b       1b
        addiu   $v0, $v0, 1
2:      jr      $ra
        nop

# Bounded append: at most a2 bytes of a1, then always a terminator.
FUNC bios_strncat, 0xBFC059F4
        or      $v0, $a0, $zero
        or      $v1, $a0, $zero
1:      lb      $a0, 0($v1)
        nop
        beq     $a0, $zero, 2f
        nop
        b       1b
        addiu   $v1, $v1, 1
2:      addu    $a2, $v1, $a2
3:      beq     $v1, $a2, 4f
        nop
        lb      $a0, 0($a1)
        addiu   $a1, $a1, 1
        beq     $a0, $zero, 4f
        nop
        addiu   $v1, $v1, 1
        b       3b
        sb      $a0, -1($v1)
4:      jr      $ra
        sb      $zero, 0($v1)

# Comparison of signed bytes; the loop head is the entry.
FUNC bios_strcmp, 0xBFC05A44
        lb      $v0, 0($a0)
        lb      $v1, 0($a1)
        addiu   $a0, $a0, 1
        bne     $v0, $v1, 1f
        nop
        bne     $v0, $zero, bios_strcmp
        addiu   $a1, $a1, 1
1:      jr      $ra
        subu    $v0, $v0, $v1

# Bounded comparison; a0, a1 and a2 stay as passed.
FUNC bios_strncmp, 0xBFC05A68
        STRNCMP_BODY

# Substring search; the text's terminator is never a match position.
FUNC bios_strstr, 0xBFC05AA4
        addiu   $sp, $sp, -24
        or      $a3, $a0, $zero
        sw      $ra, 20($sp)
        jal     bios_strlen
        or      $a0, $a1, $zero
        or      $a2, $v0, $zero
        or      $a0, $a3, $zero
1:      lb      $v0, 0($a0)
        nop
        beq     $v0, $zero, 2f
        nop
        jal     bios_strncmp
        nop
        beq     $v0, $zero, 3f
        nop
        b       1b
        addiu   $a0, $a0, 1
2:      or      $a0, $zero, $zero
3:      lw      $ra, 20($sp)
        or      $v0, $a0, $zero
        jr      $ra
        addiu   $sp, $sp, 24

# 16-byte word copy: a0 source, a1 destination (a vector from its template).
FUNC bios_copy16, 0xBFC05AFC
        or      $v0, $zero, $zero
        addiu   $v1, $zero, 16
1:      addu    $a2, $a0, $v0
        lw      $a3, 0($a2)
        addu    $a2, $a1, $v0
        addiu   $v0, $v0, 4
        bne     $v0, $v1, 1b
        sw      $a3, 0($a2)
        jr      $ra
        nop

# The three kernel-call vectors from their templates.
FUNC bios_install_call_vectors, 0xBFC05B24
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        lui     $a0, 0xBFC0
        ori     $a0, $a0, 0x6960
        jal     bios_copy16
        addiu   $a1, $zero, 0xA0
        lui     $a0, 0xBFC0
        ori     $a0, $a0, 0x6970
        jal     bios_copy16
        addiu   $a1, $zero, 0xB0
        lw      $ra, 20($sp)
        lui     $a0, 0xBFC0
        ori     $a0, $a0, 0x6980
        addiu   $a1, $zero, 0xC0
        j       bios_copy16
        addiu   $sp, $sp, 24

FUNC bios_install_exception_vector, 0xBFC05B64
        lui     $a0, 0xBFC0
        ori     $a0, $a0, 0x6950
        j       bios_copy16
        addiu   $a1, $zero, 0x80

# The kernel's jump-buffer pointer: the default buffer, or a0.
FUNC bios_jmpbuf_default, 0xBFC05B74
        addiu   $v0, $zero, 0x4B4C
        or      $v1, $zero, $zero
        sw      $v0, 0x4BF8($v1)
        jr      $ra
        nop

FUNC bios_jmpbuf_set, 0xBFC05B88
        or      $v0, $zero, $zero
        jr      $ra
        sw      $a0, 0x4BF8($v0)

# Clears a file control block's error word.
FUNC bios_fcb_clear_error, 0xBFC05B94
        jr      $ra
        sw      $zero, 0x18($a0)

FUNC bios_ret0_a, 0xBFC05B9C
        jr      $ra
        or      $v0, $zero, $zero

# Where the initialiser lists lie.
FUNC bios_init_lists, 0xBFC05BA4
        lui     $v0, 0xBFC0
        jr      $ra
        ori     $v0, $v0, 0x0080

# The B- and C-table addresses, after the patch check has seen the caller's code.
FUNC bios_get_b_table, 0xBFC05BB0
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        or      $a0, $ra, $zero
        jal     bios_patch_check
        or      $a1, $zero, $zero
        lw      $ra, 20($sp)
        addiu   $v0, $zero, 0x49CC
        jr      $ra
        addiu   $sp, $sp, 24

FUNC bios_get_c_table, 0xBFC05BD8
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        or      $a0, $ra, $zero
        jal     bios_patch_check
        addiu   $a1, $zero, 1
        lw      $ra, 20($sp)
        addiu   $v0, $zero, 0x494C
        jr      $ra
        addiu   $sp, $sp, 24

# Decimal text to integer, no end position.
FUNC bios_atoi, 0xBFC05C00
        addiu   $a2, $zero, 10
        j       bios_strtol
        or      $a1, $zero, $zero

FUNC bios_atol, 0xBFC05C0C
        j       bios_atoi
        nop

# A-table entries 0-9 and 59-62 from B-table entries 50-63; entry 11 made odd.
FUNC bios_patch_a_table, 0xBFC05C14
        addiu   $v1, $zero, 0x49CC
        or      $a1, $zero, $zero
        addiu   $a0, $zero, 0x49CC
        addiu   $v0, $zero, 0x200
        addiu   $a2, $zero, 40
1:      lw      $t0, 0xC8($v1)
        addu    $a3, $v0, $a1
        addiu   $a1, $a1, 4
        sw      $t0, 0($a3)
        bne     $a1, $a2, 1b
        addiu   $v1, $v1, 4
        lw      $v1, 0xF0($a0)
        nop
        sw      $v1, 0xEC($v0)
        lw      $v1, 0xF4($a0)
        nop
        sw      $v1, 0xF0($v0)
        lw      $v1, 0xF8($a0)
        nop
        sw      $v1, 0xF4($v0)
        lw      $v1, 0xFC($a0)
        nop
        sw      $v1, 0xF8($v0)
        lw      $v1, 0x2C($v0)
        nop
        ori     $v1, $v1, 1
        jr      $ra
        sw      $v1, 0x2C($v0)

# A kernel call without a routine: prints the vector, number and caller
# (a0-a2), then the first thread's saved registers, stops the expansion bus
# and stays. Every line goes through the debug-port printer.
FUNC bios_fatal_call_report, 0xBFC05C8C
        addiu   $sp, $sp, -40
        or      $v0, $zero, $zero
        or      $a3, $a2, $zero
        sw      $s0, 28($sp)
        or      $a2, $a1, $zero
        lw      $s0, 0x110($zero)       # the first thread of the table
        or      $a1, $a0, $zero
        lui     $a0, 0xBFC1
        addiu   $a0, $a0, -0x67D0       # 0xBFC09830
        sw      $ra, 36($sp)
        jal     0xBFC091EC
        sw      $s1, 32($sp)
        lw      $a3, 0x98($s0)          # cause
        lw      $a2, 0x94($s0)          # status
        lw      $a1, 0x88($s0)          # pc
        lui     $a0, 0xBFC1
        addiu   $a0, $a0, -0x67A0       # 0xBFC09860
        mfc0    $s1, $8                 # bad virtual address
        nop
        jal     0xBFC091EC
        sw      $s1, 16($sp)
.irp k, 0, 1, 2, 3, 4, 5, 6, 7
        lw      $v0, 0x14+16*\k($s0)
        lw      $a3, 0x10+16*\k($s0)
        lw      $a2, 0x0C+16*\k($s0)
        lw      $a1, 0x08+16*\k($s0)
        sw      $v0, 16($sp)
        lui     $a0, 0xBFC1
        jal     0xBFC091EC
        addiu   $a0, $a0, -0x676C+40*\k  # 0xBFC09894 + 40k
.endr
        lw      $a2, 0x8C($s0)          # hi
        lw      $a1, 0x88($s0)          # pc again
        lui     $a0, 0xBFC1
        jal     0xBFC091EC
        addiu   $a0, $a0, -0x662C       # 0xBFC099D4
        lui     $a0, 0xBFC1
        jal     0xBFC091EC
        addiu   $a0, $a0, -0x6990       # 0xBFC09670
        lui     $v0, 0x1F80
        sb      $zero, 0x2081($v0)
1:      b       1b
        nop

# The kernel image to 0x500, then the zero-filled area after it; both lengths
# are words of the ROM.
FUNC bios_install_kernel, 0xBFC05E10
        lui     $a2, 0xBFC1
        lw      $a2, -0x69FC($a2)
        lui     $a1, 0xBFC2
        addiu   $a1, $a1, -0x1B2C
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        addiu   $a0, $zero, 0x500
        jal     bios_memcpy
        nop
        lw      $ra, 20($sp)
        lui     $a2, 0xBFC1
        lw      $a2, -0x69F8($a2)
        or      $a1, $zero, $zero
        addiu   $a0, $zero, 0x4BA0
        j       bios_memset
        addiu   $sp, $sp, 24

# The whole A-table from the default copy inside the kernel image.
FUNC bios_restore_a_table, 0xBFC05E54
        addiu   $a0, $zero, 0x200
        addiu   $a1, $zero, 0x464C
        j       bios_memcpy
        addiu   $a2, $zero, 0x300

FUNC bios_ret0_b, 0xBFC05E6C
        jr      $ra
        or      $v0, $zero, $zero

# Value of a hexadecimal digit, or 9999999.
FUNC bios_digit_value, 0xBFC05E74
        addiu   $v0, $a0, -0x30
        sltiu   $v1, $v0, 10
        bne     $v1, $zero, 2f
        nop
        addiu   $v0, $zero, -0x21
        and     $v0, $a0, $v0
        addiu   $v0, $v0, -0x41
        sltiu   $v0, $v0, 6
        bne     $v0, $zero, 1f
        lui     $v0, 0x0098
        jr      $ra
        ori     $v0, $v0, 0x967F
1:      addiu   $v0, $a0, -0x41
        sltiu   $v0, $v0, 26
        beq     $v0, $zero, 3f
        nop
        ori     $a0, $a0, 0x20
3:      addiu   $v0, $a0, -0x57
2:      jr      $ra
        nop

FUNC bios_abs, 0xBFC05EC4
        sra     $v0, $a0, 31
        xor     $a0, $v0, $a0
        jr      $ra
        subu    $v0, $a0, $v0

# Decimal conversion into the word at a1; returns the end position.
FUNC bios_atoi_ptr, 0xBFC05ED4
        addiu   $sp, $sp, -32
        addiu   $a2, $zero, 10
        sw      $s0, 24($sp)
        or      $s0, $a1, $zero
        sw      $ra, 28($sp)
        jal     bios_strtol
        addiu   $a1, $sp, 16
        sw      $v0, 0($s0)
        lw      $ra, 28($sp)
        lw      $v0, 16($sp)
        lw      $s0, 24($sp)
        jr      $ra
        addiu   $sp, $sp, 32

        .org    0xBFC05F08 - BLOCK_BASE
