# ROM block 2, second half: the GPU routines, the event table and the
# cache flush.
        .include "bios.inc"
        .include "rom/rom2_shared.inc"

        BLOCK rom2f_3, 0xBFC05190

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
