# ROM block 3: library routines, kernel installation and the start-up.
        .include "bios.inc"
        BLOCK rom3, 0xBFC05858

# Bounded comparison of signed bytes; a0, a1 and a2 stay as passed. The
# library and the start-up each have a copy.
.macro STRNCMP_BODY
        or      $v1, $zero, $zero
101:    beq     $v1, $a2, 103f
        addu    $a3, $a1, $v1
        addu    $v0, $a0, $v1
        lb      $v0, 0($v0)
        lb      $a3, 0($a3)
        nop
        bne     $v0, $a3, 102f
        nop
        bne     $v0, $zero, 101b
        addiu   $v1, $v1, 1
102:    jr      $ra
        subu    $v0, $v0, $a3
103:    jr      $ra
        or      $v0, $zero, $zero
.endm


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

# First byte of a0 that occurs in the set a1.
FUNC bios_strpbrk, 0xBFC05F08
        addiu   $v0, $a0, -1
1:      addiu   $v0, $v0, 1
        lb      $a0, 0($v0)
        or      $v1, $a1, $zero
        beq     $a0, $zero, 3f
        nop
2:      lb      $a2, 0($v1)
        addiu   $v1, $v1, 1
        beq     $a2, $zero, 1b
        nop
        bne     $a0, $a2, 2b
        nop
        jr      $ra
        nop
3:      jr      $ra
        or      $v0, $zero, $zero

# Longest run of bytes that occur in the set.
FUNC bios_span_in, 0xBFC05F48
        or      $v0, $zero, $zero
        or      $v1, $zero, $zero
1:      lb      $a3, 0($a0)
        or      $a2, $a1, $zero
        beq     $a3, $zero, 5f
        nop
2:      lb      $t0, 0($a2)
        nop
        beq     $t0, $zero, 4f
        nop
        bne     $t0, $a3, 2b
        addiu   $a2, $a2, 1
        addiu   $v1, $v1, 1
        sltu    $a2, $v0, $v1
        beq     $a2, $zero, 3f
        nop
        or      $v0, $v1, $zero
3:      b       1b
        addiu   $a0, $a0, 1
4:      b       3b
        or      $v1, $zero, $zero
5:      jr      $ra
        nop

# Longest run of bytes that do not occur in the set.
FUNC bios_span_out, 0xBFC05FA8
        or      $v0, $zero, $zero
        or      $v1, $zero, $zero
1:      lb      $a3, 0($a0)
        or      $a2, $a1, $zero
        beq     $a3, $zero, 5f
        nop
2:      lb      $t0, 0($a2)
        nop
        beq     $t0, $zero, 4f
        nop
        bne     $t0, $a3, 2b
        addiu   $a2, $a2, 1
        b       3f
        or      $v1, $zero, $zero
4:      addiu   $v1, $v1, 1
        sltu    $a2, $v0, $v1
        beq     $a2, $zero, 3f
        nop
        or      $v0, $v1, $zero
3:      b       1b
        addiu   $a0, $a0, 1
5:      jr      $ra
        nop

# Tokeniser: the saved position is the delimiter it turned into a terminator.
FUNC bios_strtok, 0xBFC06008
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        lui     $t0, 0x1
        bne     $a0, $zero, 1f
        or      $a3, $a0, $zero
        lw      $a3, -0x7AB4($t0)
        lw      $a0, -0x7AB4($t0)
1:      jal     bios_strpbrk
        nop
        sw      $v0, -0x7AB4($t0)
        beq     $v0, $zero, 2f
        nop
        sb      $zero, 0($v0)
2:      lw      $ra, 20($sp)
        or      $v0, $a3, $zero
        jr      $ra
        addiu   $sp, $sp, 24

# Copy with the source first, refused for a null source or a negative count.
FUNC bios_bcopy, 0xBFC0604C
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        sw      $ra, 20($sp)
        beq     $a0, $zero, 1f
        or      $s0, $a0, $zero
        bltz    $a2, 1f
        or      $a0, $a1, $zero
        jal     bios_memcpy
        or      $a1, $s0, $zero
1:      lw      $ra, 20($sp)
        or      $v0, $s0, $zero
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 24

# Zero fill; 0 for a null address or a count of 0 or below.
FUNC bios_bzero, 0xBFC06084
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        sw      $ra, 20($sp)
        beq     $a0, $zero, 1f
        or      $s0, $a0, $zero
        bgtz    $a1, 2f
        or      $a2, $a1, $zero
        b       1f
        or      $s0, $zero, $zero
2:      jal     bios_memset
        or      $a1, $zero, $zero
1:      lw      $ra, 20($sp)
        or      $v0, $s0, $zero
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 24

# Compare; a null area compares equal.
FUNC bios_bcmp, 0xBFC060C4
        beq     $a0, $zero, 1f
        nop
        beq     $a1, $zero, 1f
        nop
        j       bios_memcmp
        nop
1:      jr      $ra
        or      $v0, $zero, $zero

# The standard's example generator; the seed word keeps all 32 bits.
FUNC bios_rand, 0xBFC060E4
        lui     $v1, 0x1
        lw      $a0, -0x7AB8($v1)
        lui     $v0, 0x41C6
        ori     $v0, $v0, 0x4E6D
        mult    $a0, $v0
        mflo    $v0
        addiu   $v0, $v0, 0x3039
        sw      $v0, -0x7AB8($v1)
        srl     $v0, $v0, 16
        jr      $ra
        andi    $v0, $v0, 0x7FFF

FUNC bios_srand, 0xBFC06110
        lui     $v0, 0x1
        jr      $ra
        sw      $a0, -0x7AB8($v0)

# Calls the fifth argument with a2 counting down until it answers 0.
FUNC bios_repeat_test, 0xBFC0611C
        bgtz    $a2, 1f
        nop
        or      $a1, $zero, $zero
        jr      $ra
        or      $v0, $a1, $zero
1:      addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
2:      lw      $v0, 40($sp)
        addiu   $a2, $a2, -1
        sw      $a2, 32($sp)
        sw      $a1, 28($sp)
        jalr    $v0
        sw      $a0, 24($sp)
        lw      $a0, 24($sp)
        lw      $a1, 28($sp)
        lw      $a2, 32($sp)
        beq     $v0, $zero, 3f
        nop
        bgtz    $a2, 2b
        nop
        or      $a1, $zero, $zero
3:      lw      $ra, 20($sp)
        or      $v0, $a1, $zero
        jr      $ra
        addiu   $sp, $sp, 24

# Bisecting search with the caller's compare routine (element, key).
FUNC bios_bsearch, 0xBFC06180
        addiu   $sp, $sp, -40
        sw      $s2, 32($sp)
        sw      $s1, 28($sp)
        sw      $ra, 36($sp)
        sw      $s0, 24($sp)
        sw      $a0, 40($sp)
        or      $s2, $a1, $zero
        or      $s1, $zero, $zero
1:      subu    $s0, $a2, $s1
        slt     $v0, $s1, $a2
        beq     $v0, $zero, 4f
        or      $a0, $zero, $zero
        sra     $s0, $s0, 1
        mult    $s0, $a3
        lw      $a1, 40($sp)
        lw      $v0, 56($sp)
        sw      $a2, 48($sp)
        sw      $a3, 52($sp)
        mflo    $a0
        addu    $a0, $s2, $a0
        jalr    $v0
        sw      $a0, 16($sp)
        lw      $a0, 16($sp)
        beq     $v0, $zero, 4f
        nop
        lw      $a3, 52($sp)
        lw      $a2, 48($sp)
        bgez    $v0, 3f
        nop
        b       1b
        addiu   $a2, $s0, -1
3:      b       1b
        addiu   $s1, $s0, 1
4:      lw      $ra, 36($sp)
        lw      $s2, 32($sp)
        lw      $s1, 28($sp)
        or      $v0, $a0, $zero
        lw      $s0, 24($sp)
        jr      $ra
        addiu   $sp, $sp, 40

# System information: index 0-14 through the ROM table, else 0.
FUNC bios_sysinfo, 0xBFC06220
        sltiu   $v0, $a0, 15
        beq     $v0, $zero, bios_info_zero
        sll     $a0, $a0, 2
        lui     $v0, 0xBFC1
        addu    $v0, $v0, $a0
        lw      $v0, -0x5D24($v0)
        nop
        jr      $v0
        nop

FUNC bios_info_date, 0xBFC06248
        lui     $v0, 0x2026
        jr      $ra
        ori     $v0, $v0, 0x0101
FUNC bios_info_ident, 0xBFC06254
        lui     $v0, 0xBFC1
        jr      $ra
        addiu   $v0, $v0, -0x5CE8
FUNC bios_info_prid, 0xBFC06260
        mfc0    $v0, $15
        nop
        jr      $ra
        nop
FUNC bios_info_zero, 0xBFC06270
        jr      $ra
        or      $v0, $zero, $zero
FUNC bios_info_ram_kib, 0xBFC06278
        lw      $v0, 0x60($zero)
        nop
        jr      $ra
        sll     $v0, $v0, 10
FUNC bios_info_1024, 0xBFC06288
        jr      $ra
        addiu   $v0, $zero, 1024
FUNC bios_info_512, 0xBFC06290
        jr      $ra
        addiu   $v0, $zero, 512
FUNC bios_info_1, 0xBFC06298
        jr      $ra
        addiu   $v0, $zero, 1
FUNC bios_info_3, 0xBFC062A0
        jr      $ra
        addiu   $v0, $zero, 3

# Main RAM size a0 in MiB (2, 4, 8 or 16): the size field of the memory
# control word, the kernel's word at 0x60, and a report either way.
FUNC bios_set_ram_size, 0xBFC062A8
        lui     $v1, 0x1F80
        lw      $a1, 0x1060($v1)
        addiu   $v0, $zero, -0x701
        addiu   $a2, $zero, 8
        beq     $a0, $a2, 3f
        and     $v0, $a1, $v0
        slti    $t0, $a0, 9
        beq     $t0, $zero, 2f
        addiu   $t0, $zero, 2
        beq     $a0, $t0, 4f
        addiu   $a1, $zero, 4
        addiu   $t0, $zero, 4
        beq     $a0, $t0, 4f
        ori     $v0, $v0, 0x400
1:      lui     $a0, 0xBFC1
        j       0xBFC04F64              # refused; formatted print returns to our caller
        addiu   $a0, $a0, -0x6618       # 0xBFC099E8
2:      addiu   $v0, $zero, 16
        bne     $a0, $v0, 1b
        ori     $a1, $a1, 0x700
        sw      $a1, 0x1060($v1)
        b       5f
        or      $v0, $zero, $zero
3:      ori     $v0, $v0, 0x300
4:      sw      $v0, 0x1060($v1)
        or      $v0, $zero, $zero
5:      sw      $a0, 0x60($zero)
        or      $a1, $a0, $zero
        lui     $a0, 0xBFC1
        j       0xBFC04F64
        addiu   $a0, $a0, -0x65EC       # 0xBFC09A14

# Reads the header sector of the open file a0 and copies its 60-byte record
# to a1; 1 when the read gave a whole sector.
FUNC bios_exe_read_header, 0xBFC06324
        addiu   $sp, $sp, -24
        addiu   $t1, $zero, 0x34
        sw      $ra, 20($sp)
        sw      $a1, 28($sp)
        ori     $a1, $zero, 0x8598
        addiu   $a2, $zero, 0x800
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        nop
        slti    $v1, $v0, 0x800
        bne     $v1, $zero, 1f
        or      $v0, $zero, $zero
        lw      $a0, 28($sp)
        ori     $a1, $zero, 0x85A8
        jal     bios_memcpy
        addiu   $a2, $zero, 0x3C
        addiu   $v0, $zero, 1
1:      lw      $ra, 20($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# The header record of the file named a0.
FUNC bios_exe_header_by_name, 0xBFC0637C
        addiu   $sp, $sp, -40
        addiu   $t1, $zero, 0x32
        sw      $ra, 36($sp)
        sw      $s1, 32($sp)
        sw      $s0, 28($sp)
        sw      $a1, 44($sp)
        addiu   $s1, $zero, 0xB0
        jalr    $s1
        addiu   $a1, $zero, 1
        bltz    $v0, 1f
        or      $s0, $zero, $zero
        lw      $a1, 44($sp)
        or      $a0, $v0, $zero
        jal     bios_exe_read_header
        sw      $v0, 16($sp)
        or      $s0, $v0, $zero
        addiu   $t1, $zero, 0x36
        lw      $a0, 16($sp)
        jalr    $s1
        nop
1:      lw      $ra, 36($sp)
        lw      $s1, 32($sp)
        or      $v0, $s0, $zero
        lw      $s0, 28($sp)
        jr      $ra
        addiu   $sp, $sp, 40

# Loads the program file a0: its header record to a1, then its text to the
# record's load address; 1 once the record is in place.
FUNC bios_exe_load, 0xBFC063E4
        addiu   $sp, $sp, -40
        addiu   $t1, $zero, 0x32
        sw      $s1, 28($sp)
        sw      $ra, 36($sp)
        sw      $s2, 32($sp)
        sw      $s0, 24($sp)
        or      $s1, $a1, $zero
        addiu   $s2, $zero, 0xB0
        jalr    $s2
        addiu   $a1, $zero, 1
        bltz    $v0, 2f
        or      $s0, $zero, $zero
        or      $a0, $v0, $zero
        or      $a1, $s1, $zero
        jal     bios_exe_read_header
        sw      $v0, 16($sp)
        lw      $a0, 16($sp)
        bne     $v0, $zero, 1f
        or      $s0, $v0, $zero
        jalr    $s2
        addiu   $t1, $zero, 0x36
        b       2f
        nop
1:      lw      $a1, 8($s1)
        lw      $a2, 12($s1)
        addiu   $t1, $zero, 0x34
        sw      $a0, 16($sp)
        jalr    $s2
        nop
        addiu   $t1, $zero, 0x36
        lw      $a0, 16($sp)
        jalr    $s2
        nop
        jal     0xBFC057F0              # instruction cache flush (block 2)
        nop
2:      lw      $ra, 36($sp)
        lw      $s2, 32($sp)
        lw      $s1, 28($sp)
        or      $v0, $s0, $zero
        lw      $s0, 24($sp)
        jr      $ra
        addiu   $sp, $sp, 40

# Loads the program file a0 and runs it with the stack base a1 and size a2.
# The name is copied into the frame (no length check) with everything from
# the first colon on in upper case, and gets ";1" when it has no version.
# A failed load, or a program that returns, retries with the launch record's
# previous stack; either way the routine ends in the halt.
FUNC bios_exe_load_and_run, 0xBFC0648C
        addiu   $sp, $sp, -80
        addiu   $v1, $sp, 16
        sw      $s2, 60($sp)
        sw      $s1, 56($sp)
        or      $s2, $a1, $zero
        sw      $ra, 76($sp)
        sw      $s5, 72($sp)
        sw      $s4, 68($sp)
        sw      $s3, 64($sp)
        sw      $s0, 52($sp)
        or      $s1, $a2, $zero
        addiu   $a1, $zero, 0x3A
1:      lb      $v0, 0($a0)             # 0xBFC064BC: up to the first colon as it is
        addiu   $a0, $a0, 1
        beq     $v0, $zero, 3f
        addiu   $v1, $v1, 1
        bne     $v0, $a1, 1b
        sb      $v0, -1($v1)
        addiu   $v1, $v1, 1             # the colon is in; the rest in upper case
        addiu   $a2, $zero, -0x21
2:      lb      $v0, 0($a0)
        nop
3:      addiu   $a0, $a0, 1
        addiu   $t0, $v0, -0x61
        sltiu   $t0, $t0, 26
        beq     $t0, $zero, 4f
        nop
        and     $v0, $v0, $a2
4:      sb      $v0, -1($v1)
        bne     $v0, $zero, 2b
        addiu   $v1, $v1, 1
        addiu   $a1, $zero, 0x3B
        addiu   $v0, $sp, 16            # 0xBFC0650C: a version mark already?
5:      lb      $v1, 0($v0)
        addiu   $v0, $v0, 1
        beq     $v1, $zero, .Lexe_version
        nop
        bne     $v1, $a1, 5b
        nop
        nop
.Lexe_launch:                           # 0xBFC0652C
        lui     $s5, 0x1
        addiu   $s0, $s5, -0x7AA8       # the launch record 0x8558
        lw      $v0, -0x7A88($s5)       # its stack base and size, kept
        nop
        sw      $v0, -0x7AAC($s5)
        lw      $v1, -0x7A84($s5)
        nop
        sw      $v1, -0x7AB0($s5)
        addiu   $a0, $zero, 2
        syscall                         # 0xBFC06550: leave the critical section
        or      $a1, $s0, $zero
        jal     bios_exe_load
        addiu   $a0, $sp, 16
        beq     $v0, $zero, .Lexe_failed
        or      $a2, $zero, $zero
        addiu   $a1, $zero, 1
        or      $a0, $s0, $zero
        sw      $s2, 0x20($s0)
        jal     bios_exe_execute
        sw      $s1, 0x24($s0)
        lui     $a0, 0xBFC1             # 0xBFC0657C: back, or it failed
.Lexe_again:
        or      $a1, $zero, $zero
        jal     0xBFC04F64
        addiu   $a0, $a0, -0x65B4       # 0xBFC09A4C
        addiu   $a0, $zero, 2
        syscall                         # 0xBFC06590
        or      $a0, $zero, $zero
        jal     bios_exe_load
        addiu   $a1, $s5, -0x7AA8
        beq     $v0, $zero, .Lexe_halt
        lui     $a0, 0xBFC1
        lw      $v0, -0x7AAC($s5)
        lw      $v1, -0x7AB0($s5)
        sw      $v0, 0x20($s0)
        sw      $v1, 0x24($s0)
        or      $a2, $zero, $zero
        addiu   $a1, $zero, 1
        jal     bios_exe_execute
        or      $a0, $s0, $zero
        lui     $a0, 0xBFC1
.Lexe_halt:                             # 0xBFC065CC
        jal     0xBFC04F64
        addiu   $a0, $a0, -0x6598       # 0xBFC09A68
6:      b       6b
        nop
.Lexe_version:                          # ";1" at the terminator
        addiu   $v0, $sp, 16
7:      lb      $v1, 0($v0)
        nop
        bne     $v1, $zero, 7b
        addiu   $v0, $v0, 1
        addiu   $t0, $zero, 0x31
        sb      $a1, -1($v0)
        sb      $t0, 0($v0)
        b       .Lexe_launch
        sb      $zero, 1($v0)
        .org    0xBFC06620 - BLOCK_BASE
.Lexe_failed:
        lui     $a0, 0xBFC1
        jal     0xBFC04F64
        addiu   $a0, $a0, -0x65C4       # 0xBFC09A3C
        b       .Lexe_again
        lui     $a0, 0xBFC1

# Runs the program of the header record a0 with a1, a2 as its arguments and
# comes back with v0 = 1 when it returns (it must keep s0).
FUNC bios_exe_execute, 0xBFC06634
        sw      $s0, 0x38($a0)
        sw      $ra, 0x34($a0)
        sw      $sp, 0x28($a0)
        sw      $fp, 0x2C($a0)
        sw      $gp, 0x30($a0)
        lw      $v0, 0x1C($a0)
        lw      $t0, 0x20($a0)
        or      $s0, $a0, $zero
        beq     $v0, $zero, 2f
        lw      $v1, 0x18($a0)
1:      addi    $v0, $v0, -4
        sw      $zero, 0($v1)
        bgtz    $v0, 1b
        addi    $v1, $v1, 4
2:      lw      $v1, 0($s0)
        lw      $t1, 0x24($s0)
        beq     $t0, $zero, 3f
        lw      $gp, 4($s0)
        add     $sp, $t0, $t1
        or      $fp, $sp, $zero
3:      or      $a0, $a1, $zero
        jalr    $v1
        or      $a1, $a2, $zero
        lw      $ra, 0x34($s0)
        lw      $sp, 0x28($s0)
        lw      $fp, 0x2C($s0)
        lw      $gp, 0x30($s0)
        lw      $s0, 0x38($s0)
        jr      $ra
        addiu   $v0, $zero, 1

# Saves ra, sp, fp, s0-s7 and gp into the jump buffer a0.
FUNC bios_setjmp, 0xBFC066B0
        sw      $ra, 0x00($a0)
        sw      $sp, 0x04($a0)
        sw      $fp, 0x08($a0)
        sw      $s0, 0x0C($a0)
        sw      $s1, 0x10($a0)
        sw      $s2, 0x14($a0)
        sw      $s3, 0x18($a0)
        sw      $s4, 0x1C($a0)
        sw      $s5, 0x20($a0)
        sw      $s6, 0x24($a0)
        sw      $s7, 0x28($a0)
        sw      $gp, 0x2C($a0)
        jr      $ra
        or      $v0, $zero, $zero

# Reloads ra, sp, fp, s0-s7 and gp from the jump buffer a0: the call that
# saved it returns again, with v0 = a1.
FUNC bios_longjmp, 0xBFC066EC
        lw      $ra, 0x00($a0)
        lw      $sp, 0x04($a0)
        lw      $fp, 0x08($a0)
        lw      $s0, 0x0C($a0)
        lw      $s1, 0x10($a0)
        lw      $s2, 0x14($a0)
        lw      $s3, 0x18($a0)
        lw      $s4, 0x1C($a0)
        lw      $s5, 0x20($a0)
        lw      $s6, 0x24($a0)
        lw      $s7, 0x28($a0)
        lw      $gp, 0x2C($a0)
        jr      $ra
        or      $v0, $a1, $zero

# The process table (a0 entries) and the thread table (a1 blocks of 0xC0
# bytes, all free but the first); 0 when the heap has no room.
FUNC bios_thread_tables, 0xBFC06728
        addiu   $sp, $sp, -56
        sw      $s0, 28($sp)
        sw      $s1, 32($sp)
        sw      $s2, 36($sp)
        sw      $s3, 40($sp)
        sw      $s4, 44($sp)
        sw      $s5, 48($sp)
        sw      $ra, 52($sp)
        or      $s0, $a0, $zero
        or      $s1, $a1, $zero
        lui     $a0, 0xBFC1
        jal     0xBFC04F64
        addiu   $a0, $a0, -0x6588       # 0xBFC09A78, with the thread count
        sll     $s2, $s0, 2
        sw      $s2, 0x10C($zero)
        or      $a0, $s2, $zero
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $t1, $zero, 0           # B0:00 allocate
        beq     $v0, $zero, 5f
        or      $s3, $v0, $zero
        sll     $v1, $s1, 1
        addu    $v1, $v1, $s1
        sll     $s4, $v1, 6             # threads x 0xC0
        sw      $s4, 16($sp)
        sw      $s4, 0x114($zero)
        or      $a0, $s4, $zero
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $t1, $zero, 0
        beq     $v0, $zero, 5f
        or      $s5, $v0, $zero
        blez    $s0, 2f
        or      $v1, $zero, $zero
        or      $a0, $s3, $zero
1:      addiu   $v1, $v1, 1
        sw      $zero, 0($a0)
        slt     $t0, $v1, $s0
        bne     $t0, $zero, 1b
        addiu   $a0, $a0, 4
2:      blez    $s1, 4f
        or      $v1, $zero, $zero
        or      $a0, $s5, $zero
        addiu   $a1, $zero, 0x1000
3:      addiu   $v1, $v1, 1
        sw      $a1, 0($a0)
        slt     $t0, $v1, $s1
        bne     $t0, $zero, 3b
        addiu   $a0, $a0, 0xC0
4:      lw      $v1, 16($sp)
        addiu   $v0, $zero, 0x4000
        sw      $v0, 0($s5)             # thread 0 runs
        sw      $s5, 0($s3)             # on process 0
        sw      $s5, 0x110($zero)
        sw      $s3, 0x108($zero)
        addu    $v0, $s2, $v1
5:      lw      $ra, 52($sp)
        lw      $s5, 48($sp)
        lw      $s4, 44($sp)
        lw      $s3, 40($sp)
        lw      $s2, 36($sp)
        lw      $s1, 32($sp)
        lw      $s0, 28($sp)
        jr      $ra
        addiu   $sp, $sp, 56

# Index of the first free thread block, or -1.
FUNC bios_thread_find_free, 0xBFC06834
        lw      $v0, 0x114($zero)
        addiu   $a0, $zero, 0xC0
        divu    $zero, $v0, $a0
        lw      $v1, 0x110($zero)
        bne     $a0, $zero, 1f
        or      $v0, $zero, $zero
        break   7                       # 0xBFC0684C: the divide check
1:      addiu   $a0, $zero, 0x1000
2:      mflo    $a1                     # the number of blocks
        beq     $v0, $a1, 3f
        nop
        lw      $a1, 0($v1)
        addiu   $v1, $v1, 0xC0
        beq     $a1, $a0, 4f
        nop
        b       2b
        addiu   $v0, $v0, 1
3:      addiu   $v0, $zero, -1
4:      jr      $ra
        nop

# A thread that starts at a0 with sp = fp = a1 and gp = a2; its handle
# 0xFF000000 | index, or -1 when every block is in use.
FUNC bios_thread_open, 0xBFC0688C
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        or      $t1, $a0, $zero
        jal     bios_thread_find_free
        or      $t0, $a1, $zero
        addiu   $v1, $zero, -1
        beq     $v0, $v1, 1f
        lw      $v1, 0x110($zero)
        sll     $a0, $v0, 1
        addu    $a0, $a0, $v0
        sll     $a0, $a0, 6
        addu    $a0, $a0, $v1
        addiu   $a1, $zero, 0x4000
        sw      $a1, 0($a0)
        addiu   $a1, $zero, 0x1000
        sw      $a1, 4($a0)
        sw      $t0, 0x7C($a0)
        sw      $t0, 0x80($a0)
        sw      $t1, 0x88($a0)
        sw      $a2, 0x78($a0)
        lui     $v1, 0xFF00
        or      $v0, $v0, $v1
1:      lw      $ra, 20($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# Frees the thread block of handle a0 (its low 16 bits; nothing is checked).
FUNC bios_thread_close, 0xBFC068F8
        andi    $a0, $a0, 0xFFFF
        sll     $v0, $a0, 1
        addu    $v0, $v0, $a0
        lw      $v1, 0x110($zero)
        sll     $v0, $v0, 6
        addiu   $a1, $zero, 0x1000
        addu    $v0, $v0, $v1
        sw      $a1, 0($v0)
        jr      $ra
        addiu   $v0, $zero, 1

# Switches to the thread of handle a0 through system call 3; this thread
# goes on after the trap when it is switched back to.
FUNC bios_thread_change, 0xBFC06924
        andi    $a0, $a0, 0xFFFF
        sll     $v0, $a0, 1
        addu    $v0, $v0, $a0
        lw      $a1, 0x110($zero)
        sll     $v0, $v0, 6
        addu    $a1, $a1, $v0
        addiu   $a0, $zero, 3
        nop
        syscall                         # 0xBFC06944
        ENTRY   bios_thread_change_back # this thread's saved pc: on when switched back to
        jr      $ra
        nop

# Templates copied to the exception vector and the three kernel-call
# vectors; the dispatcher recognises the call-vector shape in RAM.
FUNC bios_vector_templates, 0xBFC06950
        addiu   $k0, $zero, 0x27AC
        jr      $k0
        nop
        nop
FUNC bios_vector_a0, 0xBFC06960
        addiu   $t0, $zero, 0x2A80
        jr      $t0
        nop
        nop
FUNC bios_vector_b0, 0xBFC06970
        addiu   $t0, $zero, 0x2AA0
        jr      $t0
        nop
        nop
FUNC bios_vector_c0, 0xBFC06980
        addiu   $t0, $zero, 0x2AC0
        jr      $t0
        nop
        nop

# A-table function 0x3F (formatted print) for ROM code.
FUNC bios_call_printf, 0xBFC06990
        addiu   $t2, $zero, 0xA0
        jr      $t2
        addiu   $t1, $zero, 0x3F

# White space: 0x20 and 0x09 to 0x0D, on the whole word.
FUNC bios_isspace, 0xBFC0699C
        addiu   $v1, $zero, 0x20
        beq     $a0, $v1, 1f
        addiu   $v0, $zero, 1
        addiu   $a0, $a0, -9
        sltiu   $v0, $a0, 5
1:      jr      $ra
        nop

# Bounded comparison of signed bytes (the start-up's own copy).
FUNC bios_cnf_strncmp, 0xBFC069B8
        STRNCMP_BODY

# Mutes the sound processor: both reverb volumes, then both main volumes.
FUNC bios_spu_mute, 0xBFC069F4
        lui     $v0, 0x1F80
        sh      $zero, 0x1D86($v0)
        sh      $zero, 0x1D84($v0)
        sh      $zero, 0x1D82($v0)
        jr      $ra
        sh      $zero, 0x1D80($v0)

# Fatal start-up error a0: progress code 0x0F, then A-table function 0xA1.
FUNC bios_startup_fatal, 0xBFC06A10
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        or      $a1, $a0, $zero
        addiu   $v1, $zero, 0x0F
        lui     $a0, 0xBF80
        sb      $v1, 0x2041($a0)
        addiu   $t1, $zero, 0xA1
        addiu   $v0, $zero, 0xA0
        jalr    $v0
        addiu   $a0, $zero, 0x42

# The kernel chain table: four zeroed list heads of 8 bytes from the heap,
# at 0x100 with its size at 0x104; v0 = 0x100 and a0 = 0, or v0 = 0 when
# there is no room.
FUNC bios_kernel_chains, 0xBFC06A38
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        addiu   $a0, $zero, 0x20
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $t1, $zero, 0           # B0:00 allocate
        beq     $v0, $zero, 1f
        sw      $v0, 16($sp)
        or      $a0, $v0, $zero
        jal     bios_bzero
        addiu   $a1, $zero, 0x20
        lw      $v1, 16($sp)
        addiu   $a1, $zero, 0x20
        sw      $v1, 0x100($zero)
        sw      $a1, 0x104($zero)
        or      $a0, $zero, $zero       # the start-up's system-call installer, next, takes slot a0
        addiu   $v0, $zero, 0x100
1:      lw      $ra, 28($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

# Copy and concatenation that answer 0 (the start-up's own).
FUNC bios_cnf_strcpy, 0xBFC06A8C
1:      lb      $v0, 0($a1)
        addiu   $a1, $a1, 1
        addiu   $a0, $a0, 1
        bne     $v0, $zero, 1b
        sb      $v0, -1($a0)
        jr      $ra
        nop

FUNC bios_cnf_strcat, 0xBFC06AA8
1:      lb      $v0, 0($a0)
        nop
        beq     $v0, $zero, 2f
        nop
        b       1b
        addiu   $a0, $a0, 1
2:      lb      $v0, 0($a1)
        addiu   $a1, $a1, 1
        bne     $v0, $zero, 3f
        nop
        jr      $ra
        sb      $zero, 0($a0)
3:      addiu   $a0, $a0, 1
        b       2b
        sb      $v0, -1($a0)

# Configuration value: the line of the text at 0x8598 that starts with the
# key a1, "=", a hexadecimal number; stored at a0 and printed.
FUNC bios_cnf_value, 0xBFC06AE4
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        or      $t3, $a0, $zero
        addiu   $a2, $zero, -1
1:      addiu   $a2, $a2, 1             # key length
        addu    $v0, $a1, $a2
        lb      $v0, 0($v0)
        nop
        bne     $v0, $zero, 1b
        nop
        ori     $a0, $zero, 0x8598
        addiu   $t0, $zero, 0x0A
        addiu   $t2, $zero, 0x0D
.Lcnf_line:
        jal     bios_cnf_strncmp
        addiu   $t4, $zero, -0x21
        or      $t1, $v0, $zero
        beq     $t1, $zero, .Lcnf_key
        nop
3:      lb      $v0, 0($a0)             # on to the next line
        nop
        beq     $v0, $zero, .Lcnf_none
        addiu   $a0, $a0, 1
        beq     $v0, $t0, .Lcnf_line
        nop
        beq     $v0, $t2, .Lcnf_line
        nop
        b       3b
        nop
.Lcnf_key:
        addu    $a3, $a0, $a2
        addiu   $a2, $zero, 0x3D
4:      lb      $a0, 0($a3)             # white space, then "="
        addiu   $a3, $a3, 1
        beq     $a0, $zero, 5f
        nop
        beq     $a0, $a2, 5f
        nop
        jal     bios_isspace
        nop
        bne     $v0, $zero, 4b
        nop
        b       .Lcnf_none
        nop
5:      b       7f
        or      $a2, $zero, $zero
6:      addiu   $a3, $a3, 1
7:      lb      $t0, 0($a3)
        nop
        jal     bios_isspace
        or      $a0, $t0, $zero
        beq     $v0, $zero, 8f
        nop
        beq     $t1, $zero, 6b          # white space before the first digit
        nop
8:      addiu   $v1, $t0, -0x30
        sltiu   $a0, $v1, 10
        beq     $a0, $zero, 9f
        nop
        sll     $a2, $a2, 4
        or      $a2, $a2, $v1
        b       6b
        addiu   $t1, $zero, 1
9:      and     $v1, $t0, $t4
        addiu   $v1, $v1, -0x41
        andi    $v1, $v1, 0xFF
        sltiu   $v1, $v1, 6
        beq     $v1, $zero, 11f
        nop
        sll     $a2, $a2, 4
        addiu   $v1, $t0, -0x41
        sltiu   $v1, $v1, 26
        beq     $v1, $zero, 10f
        nop
        ori     $t0, $t0, 0x20
        andi    $t0, $t0, 0xFF
10:     addiu   $v1, $t0, -0x57
        or      $a2, $a2, $v1
        b       6b
        addiu   $t1, $zero, 1
11:     beq     $t0, $zero, 12f         # the value ends at 0 or white space
        nop
        beq     $v0, $zero, .Lcnf_none
        nop
12:     sw      $a2, 0($t3)
        lw      $ra, 20($sp)
        lui     $a0, 0xBFC1
        addiu   $a0, $a0, -0x657C       # 0xBFC09A84
        j       0xBFC04F64              # formatted print (block 2), back to our caller
        addiu   $sp, $sp, 24
.Lcnf_none:
        lw      $ra, 20($sp)
        or      $v0, $zero, $zero
        jr      $ra
        addiu   $sp, $sp, 24

# Starts the loaded program of header record a0 (a1, a2 are its arguments):
# interrupts on and off again, the display on, then the execute routine,
# which returns to our caller if the program returns.
FUNC bios_exe_start, 0xBFC06C54
        or      $v1, $a0, $zero
        addiu   $a0, $zero, 2
        syscall                         # 0xBFC06C5C: leave the critical section
        addiu   $a0, $zero, 1
        syscall                         # 0xBFC06C64: enter it
        lui     $t0, 0x1F80
        lui     $t1, 0x0300
        sw      $t1, 0x1814($t0)        # GP1: display on
        j       bios_exe_execute
        or      $a0, $v1, $zero
