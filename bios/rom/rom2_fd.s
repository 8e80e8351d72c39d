# ROM block 2, second half: file descriptors (open, seek, read, write,
# close, control), the console and its characters and lines, printf, and
# the device path calls.
        .include "bios.inc"
        .include "rom/rom2_shared.inc"

        BLOCK rom2f_2, 0xBFC046C0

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

        .org    0xBFC05190 - BLOCK_BASE
