# ROM block 3: library routines (string scans, memory, random numbers,
# search), the system information and the RAM size.
        .include "bios.inc"
        .include "rom/rom3_shared.inc"

        BLOCK rom3_2, 0xBFC05F08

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

        .org    0xBFC06324 - BLOCK_BASE
