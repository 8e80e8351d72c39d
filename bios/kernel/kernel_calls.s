# The RAM kernel (run at 0x500, stored at ROM 0xBFC1E4D4): the memory fill
# and the kernel's tables. Its services (kernel_services.s and the files
# it is split into) and the drivers (kdrv_*.s) fill the room between.
        .include "bios.inc"
        BLOCK kernel, 0x500

# The zeroed allocation's two tails: the routine's own room ends at the
# exception registers' reader, so its failure and fill paths live here.
FUNC kernel_calloc_fail, 0x500
        lw      $ra, 0x14($sp)
        lw      $s0, 0x10($sp)
        or      $v0, $zero, $zero
        jr      $ra
        addiu   $sp, $sp, 0x18
FUNC kernel_calloc_fill, 0x514
        beq     $a0, $zero, kernel_calloc_fail  # the allocation failed: nothing to clear
        or      $a2, $s0, $zero
        or      $a1, $zero, $zero
        addiu   $t1, $zero, 0x2B
        lw      $ra, 0x14($sp)
        lw      $s0, 0x10($sp)
        addiu   $t9, $zero, 0xA0
        jr      $t9                     # A0:2B fills and returns to our caller
        addiu   $sp, $sp, 0x18

# ---------------------------------------------------------------------------
# Memory fill: a0 = destination, a1 = value, a2 = count; v0 = a0. Short fills
# go byte by byte; long ones align through the table at 0x5A8 and store
# 256-byte blocks of words.
FUNC kernel_memfill, 0x540
        beq     $a2, $zero, 9f
        or      $v0, $a0, $zero
        sltiu   $v1, $a2, 32
        beq     $v1, $zero, 3f
        or      $t0, $a1, $zero
        addu    $a2, $a0, $a2
        addiu   $a2, $a2, -1            # the last byte
.Lfill_bytes:
        sb      $a1, 0($a0)
        bne     $a0, $a2, .Lfill_bytes
        addiu   $a0, $a0, 1
        jr      $ra
        sll     $t0, $t0, 8
3:      sll     $t0, $t0, 8             # the word pattern
        or      $t0, $t0, $a1
        or      $a1, $t0, $zero
        sll     $t0, $t0, 16
        or      $a1, $a1, $t0
        andi    $v1, $a0, 3
        subu    $a2, $a2, $v1
        sll     $t2, $v1, 2
        addiu   $t2, $t2, 0x5A8
        lw      $t1, 0($t2)
        srl     $t0, $a2, 8             # 256-byte blocks
        jr      $t1
        andi    $t1, $a2, 0xFF          # the tail
        nop
DATA kernel_fill_align, 0x5A8
        # Word d: where a destination with (address & 3) = d continues. Each
        # leads to the byte stores that align the destination, so no word
        # store is misaligned (d = 1 and 3 then write count + 2 and count - 2).
        .word   0x5D0, 0x5B8, 0x5C0, 0x5C8
FUNC kernel_memfill_align3, 0x5B8
        sb      $a1, 0($a0)
        addiu   $a0, $a0, 1
        ENTRY kernel_memfill_align2
        sb      $a1, 0($a0)
        addiu   $a0, $a0, 1
        ENTRY kernel_memfill_align1
        sb      $a1, 0($a0)
        addiu   $a0, $a0, 1
        ENTRY kernel_memfill_blocks
        beq     $t0, $zero, 5f
        nop
4:      .irp    o, 0x00,0x04,0x08,0x0C,0x10,0x14,0x18,0x1C,0x20,0x24,0x28,0x2C,0x30,0x34,0x38,0x3C
        sw      $a1, \o($a0)
        .endr
        .irp    o, 0x40,0x44,0x48,0x4C,0x50,0x54,0x58,0x5C,0x60,0x64,0x68,0x6C,0x70,0x74,0x78,0x7C
        sw      $a1, \o($a0)
        .endr
        .irp    o, 0x80,0x84,0x88,0x8C,0x90,0x94,0x98,0x9C,0xA0,0xA4,0xA8,0xAC,0xB0,0xB4,0xB8,0xBC
        sw      $a1, \o($a0)
        .endr
        .irp    o, 0xC0,0xC4,0xC8,0xCC,0xD0,0xD4,0xD8,0xDC,0xE0,0xE4,0xE8,0xEC,0xF0,0xF4,0xF8,0xFC
        sw      $a1, \o($a0)
        .endr
        addiu   $t0, $t0, -1
        bne     $t0, $zero, 4b
        addiu   $a0, $a0, 0x100
5:      addu    $a2, $t1, $a0
        bne     $t1, $zero, .Lfill_bytes
        addiu   $a2, $a2, -1
9:      jr      $ra
        nop

        BLOCK kernel3, 0x45EC

# ---------------------------------------------------------------------------
# Queue entries {next, second routine, first routine, unused}.
DATA kernel_queue_entries, 0x45EC
        .word   0, 0x1C6C, 0x1B7C, 0    # root counter 0
        .word   0, 0x1C38, 0x1B24, 0    # root counter 1
        .word   0, 0x1C04, 0x1ACC, 0    # root counter 2
        .word   0, 0x1BD0, 0x1A74, 0    # vertical blank
        .word   0, 0, 0x16E4, 0         # default hardware service
        .word   0, 0, 0x1F6C, 0         # syscall and exception dispatch

        .include "kernel/call_tables.inc"

# Default exception jump buffer {ra, sp, fp, s0-s7, gp}: back through the
# exception return to the interrupted code.
DATA kernel_jmpbuf, 0x4B4C
        .word   0x29CC, 0x8540, 0x8540
        .rept   9
        .word   0
        .endr
# The 0x2AE0 table; its words 2 and 3 are the exception stack pointer (the
# top of the free kernel RAM 0x6548-0x8547) and the status word's address.
DATA kernel_4b7c_table, 0x4B7C
        .word   NONE, NONE
        .word   0x8540
        .word   0x4C74
        .word   NONE, NONE, NONE, NONE, NONE
