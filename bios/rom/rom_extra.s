# Routines of our own in the ROM's free range: what the kernel tables need
# and no block holds.
        .include "bios.inc"
        BLOCK extra, 0xBFC30000

# A0:A1, the error report: the CD routines report with a0 = 'D' and rely on
# the call coming back; the start-up's fatal report ('B', a1 = the code) ends
# the boot here, as the console's report does.
FUNC bios_error_report, 0xBFC30000
        addiu   $t0, $zero, 0x44
        bne     $a0, $t0, 1f
        nop
        jr      $ra
        or      $v0, $zero, $zero
1:      b       1b
        nop

# A0:40, an exception no handler took: the console reports it and stops.
# The report goes to the debug port: cause, pc and bad address of the
# thread the exception was saved into.
FUNC bios_unresolved_exception, 0xBFC30020
        addiu   $sp, $sp, -32
        lw      $t0, 0x108($zero)       # the process
        nop
        lw      $t0, 0($t0)             # its current thread
        mfc0    $a3, $8
        lw      $a2, 0x88($t0)          # pc
        lw      $a1, 0x98($t0)          # cause
        lui     $a0, %hi(txt_unresolved)
        jal     0xBFC091EC
        addiu   $a0, $a0, %lo(txt_unresolved)
        lui     $v0, 0x1F80
        sb      $zero, 0x2081($v0)
1:      b       1b
        nop

# B0:54, the file layer's last error.
FUNC bios_last_error, 0xBFC30060
        lw      $v0, 0x4BF0($zero)
        jr      $ra
        nop

# B0:55, the last error of descriptor a0 (its entry's error word), or -1
# for a descriptor out of the table.
FUNC bios_fd_last_error, 0xBFC30070
        sltiu   $t0, $a0, 16
        beq     $t0, $zero, 1f
        sll     $t0, $a0, 5             # 44 * a0 = 32 a0 + 8 a0 + 4 a0
        sll     $t1, $a0, 3
        addu    $t0, $t0, $t1
        sll     $t1, $a0, 2
        addu    $t0, $t0, $t1
        lw      $v0, 0x6238 + 0x18($t0)
        jr      $ra
        nop
1:      jr      $ra
        addiu   $v0, $zero, -1

# The console ring of the expansion serial driver: {flags, read pointer,
# write pointer} and 256 data bytes behind them. C0:18 puts the byte a0
# into ring a1 (a full ring drops it), C0:15 the byte a1 into ring a0,
# C0:17 takes the oldest byte of ring a0 (-1 when empty). A pointer that
# lies outside the data starts again at its first byte.
        .set    RING_DATA, 0x0C
        .set    RING_END, 0x10C
# Pointer p back to the data's first byte (start) when it lies outside
# [start, end); t3 is lost.
.macro RING_INSIDE p, start, end
        sltu    $t3, \p, \start
        bne     $t3, $zero, 1f
        sltu    $t3, \p, \end
        bne     $t3, $zero, 2f
        nop
1:      or      \p, \start, $zero
2:
.endm
FUNC bios_ring_put_a1, 0xBFC300A0
        or      $t0, $a0, $zero
        or      $a0, $a1, $zero
        j       bios_ring_put
        or      $a1, $t0, $zero
FUNC bios_ring_put, 0xBFC300B0
        lw      $t0, 8($a1)             # write pointer
        addiu   $t1, $a1, RING_DATA
        addiu   $t2, $a1, RING_END
        RING_INSIDE $t0, $t1, $t2
        addiu   $t3, $t0, 1
        bne     $t3, $t2, 3f
        nop
        or      $t3, $t1, $zero
3:      lw      $t4, 4($a1)             # read pointer: full when the next write meets it
        nop
        beq     $t3, $t4, 4f
        nop
        sb      $a0, 0($t0)
        sw      $t3, 8($a1)
4:      jr      $ra
        or      $v0, $zero, $zero

FUNC bios_ring_get, 0xBFC30110
        lw      $t0, 4($a0)             # read pointer
        lw      $t4, 8($a0)
        addiu   $t1, $a0, RING_DATA
        beq     $t0, $t4, 5f
        addiu   $t2, $a0, RING_END
        RING_INSIDE $t0, $t1, $t2
        lbu     $v0, 0($t0)
        addiu   $t0, $t0, 1
        bne     $t0, $t2, 4f
        nop
        or      $t0, $t1, $zero
4:      jr      $ra
        sw      $t0, 4($a0)
5:      jr      $ra
        addiu   $v0, $zero, -1

DATA txt_unresolved, 0xBFC30200
        .asciz  "unresolved exception: cause %x, pc %x, bad address %x\n"
