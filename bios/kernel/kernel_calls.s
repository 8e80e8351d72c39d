# The RAM kernel (run at 0x500, stored at ROM 0xBFC1E4D4): the memory fill,
# the interrupt service and root counters, the interrupt-handler queue, the
# syscall dispatch, both heaps, events, the exception entry and return, the
# kernel-call dispatch and the kernel's tables. The CD-ROM driver
# (0x6F8-0x16E4) and the SIO0 and pad drivers (0x2B20-0x45EC) have their
# room left empty here.
        .include "bios.inc"
        BLOCK kernel, 0x500

# Kernel variables outside the image.
        .set    SYS_QUEUE, 0x100        # -> interrupt-handler queue slots
        .set    SYS_PROC, 0x108         # -> process table (word 0: current TCB)
        .set    SYS_EVENTS, 0x120       # -> event table
        .set    SYS_EVENTS_SIZE, 0x124
        .set    CTR_ACK, 0x64FC         # counter acknowledge flags, 4 words
        .set    SRV_ACK, 0x650C         # service acknowledge flags, 11 words
        .set    HEAP_END, 0x6538        # free-list end marker
        .set    HEAP1_HEAD, 0x6540
        .set    HEAP0_HEAD, 0x6544
        .set    JMPBUF_PTR, 0x4BF8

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


# ---------------------------------------------------------------------------
# Default hardware service, the first routine of queue entry 0x462C: every
# source pending in I_STAT and enabled in I_MASK becomes its hardware event
# (kind 0x1000), acknowledged when its service flag is set. Returns 0.
.macro HW_SOURCE bit, class, last=0
.Lsrc\@:
        lui     $s0, 0xBF80
        lw      $v0, 0x1074($s0)        # I_MASK
        lw      $v1, 0x1070($s0)        # I_STAT
        nop
        and     $v0, $v0, $v1
        andi    $v0, $v0, (1 << \bit)
        .if \last
        beq     $v0, $zero, .Lsrc\@ + 0x50
        .else
        beq     $v0, $zero, .Lsrc\@ + 0x54   # not served: s0 still holds the base
        .endif
        ori     $a1, $zero, 0x1000
        lui     $a0, 0xF000
        jal     kernel_deliver_event
        ori     $a0, $a0, \class
        lui     $v0, 0
        lw      $v0, (SRV_ACK + 4 * \bit)($v0)
        nop
        beq     $v0, $zero, .Lsrc\@ + 0x50
        nop
        lw      $v0, 0x1070($s0)
        addiu   $v1, $zero, ~(1 << \bit)
        and     $v0, $v0, $v1
        sw      $v0, 0x1070($s0)
.endm
        BLOCK kernel2, 0x16E4
FUNC kernel_hw_service, 0x16E4
        addiu   $sp, $sp, -0x18
        sw      $s0, 0x10($sp)
        sw      $ra, 0x14($sp)
        HW_SOURCE 2, 0x03       # CD-ROM
        HW_SOURCE 9, 0x09       # SPU
        HW_SOURCE 1, 0x02       # GPU
        HW_SOURCE 10, 0x0A      # lightpen
        HW_SOURCE 8, 0x0B       # SIO
        HW_SOURCE 0, 0x01       # vertical blank
        HW_SOURCE 4, 0x05       # root counter 0
        HW_SOURCE 5, 0x06       # root counter 1
        HW_SOURCE 6, 0x06       # root counter 2: the class of counter 1
        HW_SOURCE 7, 0x08       # controller and memory card
        HW_SOURCE 3, 0x04, 1       # DMA: both of its ways lead to the epilogue
        lw      $ra, 0x14($sp)
        lw      $s0, 0x10($sp)
        or      $v0, $zero, $zero
        jr      $ra
        addiu   $sp, $sp, 0x18

# ---------------------------------------------------------------------------
# Root-counter tests (first routines of the entries 0x45EC-0x461C): source
# enabled and pending -> root-counter event (kind 2), v0 = 1; else v0 = 0.
.macro RC_TEST bit, class
        lui     $v0, 0xBF80
        lw      $v0, 0x1074($v0)        # I_MASK
        nop
        andi    $v0, $v0, (1 << \bit)
        beq     $v0, $zero, 8f
        lui     $v1, 0xBF80
        lw      $v1, 0x1070($v1)        # I_STAT
        nop
        andi    $v1, $v1, (1 << \bit)
        beq     $v1, $zero, 8f
        addiu   $a1, $zero, 2
        addiu   $sp, $sp, -0x18
        sw      $ra, 0x14($sp)
        .if \class
        lui     $a0, 0xF200
        jal     kernel_deliver_event
        ori     $a0, $a0, \class
        .else
        jal     kernel_deliver_event
        lui     $a0, 0xF200
        .endif
        lw      $ra, 0x14($sp)
        addiu   $v0, $zero, 1
        jr      $ra
        addiu   $sp, $sp, 0x18
8:      jr      $ra
        or      $v0, $zero, $zero
.endm
FUNC kernel_vblank_test, 0x1A74
        RC_TEST 0, 3
FUNC kernel_rcnt2_test, 0x1ACC
        RC_TEST 6, 2
FUNC kernel_rcnt1_test, 0x1B24
        RC_TEST 5, 1
FUNC kernel_rcnt0_test, 0x1B7C
        RC_TEST 4, 0

# Acknowledge handlers (second routines): with the counter's flag set,
# acknowledge the source alone and end the exception; else back to the walk.
.macro RC_ACK bit, flag
        lui     $v0, 0
        lw      $v0, \flag($v0)
        nop
        beq     $v0, $zero, 7f
        lui     $v0, 0xBF80
        addiu   $sp, $sp, -0x18
        addiu   $v1, $zero, ~(1 << \bit)
        sw      $ra, 0x14($sp)
        sw      $v1, 0x1070($v0)
        jal     kernel_exception_return
        nop
7:      jr      $ra
        nop
.endm
FUNC kernel_vblank_ack, 0x1BD0
        RC_ACK 0, 0x6508
FUNC kernel_rcnt2_ack, 0x1C04
        RC_ACK 6, 0x6504
FUNC kernel_rcnt1_ack, 0x1C38
        RC_ACK 5, 0x6500
FUNC kernel_rcnt0_ack, 0x1C6C
        RC_ACK 4, 0x64FC

# ---------------------------------------------------------------------------
# Default-service installer: a0 = queue slot. Clears the service flags,
# then links entry 0x462C.
FUNC kernel_install_hw_service, 0x1CA0
        addiu   $v0, $zero, SRV_ACK
        addiu   $v1, $zero, SRV_ACK + 44
        nop
        nop
1:      sb      $zero, 0($v0)
        addiu   $v0, $v0, 1
        bne     $v0, $v1, 1b
        nop
        j       kernel_queue_insert
        addiu   $a1, $zero, 0x462C

# Service flag setter: word SRV_ACK + 4 * a0 = a1.
FUNC kernel_set_hw_ack, 0x1CC8
        sll     $a0, $a0, 2
        addiu   $v0, $zero, SRV_ACK
        addu    $a0, $a0, $v0
        jr      $ra
        sw      $a1, 0($a0)
        nop

# Root-counter installer: a0 = queue slot. Masks the counters and the
# vertical blank, links the four counter entries (flag k = 1 first), then
# zeroes every counter's mode, target and count.
FUNC kernel_install_rcnt, 0x1CE0
        addiu   $sp, $sp, -0x28
        sw      $s2, 0x20($sp)
        sw      $s1, 0x1C($sp)
        sw      $s0, 0x18($sp)
        sw      $ra, 0x24($sp)
        sw      $a0, 0x28($sp)
        lui     $v0, 0xBF80
        lw      $v1, 0x1074($v0)
        addiu   $t0, $zero, -0x72       # 0xFFFFFF8E: bits 0, 4, 5, 6 off
        and     $v1, $v1, $t0
        sw      $v1, 0x1074($v0)
        addiu   $s0, $zero, CTR_ACK
        addiu   $s1, $zero, 0x45EC
        addiu   $s2, $zero, CTR_ACK + 16
1:      addiu   $v0, $zero, 1
        sw      $v0, 0($s0)
        sw      $s1, 0x10($sp)
        or      $a1, $s1, $zero
        jal     kernel_queue_insert
        lw      $a0, 0x28($sp)
        addiu   $s0, $s0, 4
        addiu   $s1, $s1, 0x10
        bne     $s0, $s2, 1b
        nop
        lui     $v1, 0xBF80
        ori     $v1, $v1, 0x1100
        .irp    c, 0x00, 0x10, 0x20
        sh      $zero, \c + 4($v1)      # mode
        sh      $zero, \c + 8($v1)      # target
        sh      $zero, \c + 0($v1)      # count
        .endr
        lw      $ra, 0x24($sp)
        lw      $s2, 0x20($sp)
        lw      $s1, 0x1C($sp)
        lw      $s0, 0x18($sp)
        jr      $ra
        addiu   $sp, $sp, 0x28

# Counter flag setter: v0 = word CTR_ACK + 4 * a0, then the word = a1.
FUNC kernel_set_rcnt_ack, 0x1D84
        sll     $a0, $a0, 2
        addiu   $v1, $zero, CTR_ACK
        addu    $a0, $a0, $v1
        lw      $v0, 0($a0)
        jr      $ra
        sw      $a1, 0($a0)
        nop

# Counter read: v0 = the count of counter a0 (all 32 bits checked), or 0.
FUNC kernel_rcnt_read, 0x1DA0
        sltiu   $v0, $a0, 3
        beq     $v0, $zero, 1f
        or      $v0, $zero, $zero
        sll     $v1, $a0, 4
        lui     $v0, 0xBF80
        addu    $v1, $v1, $v0
        lhu     $v0, 0x1100($v1)
1:      jr      $ra
        nop

# Counter set-up: a0 = counter, a1 = target, a2 = flags (0x10 sync, 0x1
# clock source, 0x1000 target interrupt). v0 = 1, or 0 for no such counter.
FUNC kernel_rcnt_setup, 0x1DC4
        andi    $v0, $a0, 0xFFFF
        sltiu   $v0, $v0, 3
        beq     $v0, $zero, 2f
        nop
        andi    $t0, $a0, 0xFFFF
        sll     $t0, $t0, 4
        lui     $t1, 0xBF80
        ori     $t1, $t1, 0x1100
        addu    $t0, $t0, $t1
        andi    $t2, $a2, 0x10
        sltu    $t2, $zero, $t2
        addiu   $t1, $t2, 0x48
        andi    $t2, $a2, 1
        sll     $t2, $t2, 8
        or      $t1, $t1, $t2
        andi    $t2, $a2, 0x1000
        sh      $zero, 4($t0)           # mode 0 first
        beq     $t2, $zero, 1f
        addiu   $v0, $zero, 1
        ori     $t1, $t1, 0x10
1:      sh      $a1, 8($t0)             # target
        sh      $t1, 4($t0)             # mode
2:      jr      $ra
        nop

# Counter interrupt enable: I_MASK |= the counter's bit from ROM 0xBFC0A2CC.
FUNC kernel_rcnt_irq_on, 0x1E24
        andi    $a0, $a0, 0xFFFF
        lui     $t0, 0xBF80
        lw      $v0, 0x1074($t0)
        sll     $v1, $a0, 2
        lui     $t1, 0xBFC1
        addu    $v1, $v1, $t1
        lw      $v1, -0x5D34($v1)       # 0xBFC0A2CC + 4n
        sltiu   $t1, $a0, 3
        or      $v0, $v0, $v1
        sw      $v0, 0x1074($t0)
        jr      $ra
        or      $v0, $t1, $zero
        nop

# Counter interrupt disable: I_MASK &= ~the counter's bit; v0 = 1.
FUNC kernel_rcnt_irq_off, 0x1E58
        andi    $a0, $a0, 0xFFFF
        sll     $v1, $a0, 2
        lui     $t1, 0xBFC1
        addu    $v1, $v1, $t1
        lw      $v1, -0x5D34($v1)
        lui     $t0, 0xBF80
        lw      $v0, 0x1074($t0)
        nor     $v1, $v1, $zero
        and     $v0, $v0, $v1
        sw      $v0, 0x1074($t0)
        jr      $ra
        addiu   $v0, $zero, 1
        nop

# Counter reset: count of counter a0 = 0; v0 = 1, or 0 for no such counter.
FUNC kernel_rcnt_reset, 0x1E8C
        andi    $v0, $a0, 0xFFFF
        sltiu   $v0, $v0, 3
        beq     $v0, $zero, 1f
        nop
        andi    $v1, $a0, 0xFFFF
        sll     $v1, $v1, 4
        lui     $t0, 0xBF80
        addu    $v1, $v1, $t0
        sh      $zero, 0x1100($v1)
1:      jr      $ra
        nop

# ---------------------------------------------------------------------------
# Queue insert: a0 = slot, a1 = entry; the entry becomes the slot's head.
FUNC kernel_queue_insert, 0x1EB8
        lw      $v0, SYS_QUEUE($zero)
        sll     $a0, $a0, 3
        addu    $v0, $v0, $a0
        lw      $v1, 0($v0)
        nop
        sw      $a1, 0($v0)
        sw      $v1, 0($a1)
        jr      $ra
        or      $v0, $zero, $zero

# Queue remove: a0 = slot, a1 = entry; v0 = the entry when unlinked, else 0.
FUNC kernel_queue_remove, 0x1EDC
        lw      $v1, SYS_QUEUE($zero)
        sll     $a0, $a0, 3
        addu    $v1, $v1, $a0
        lw      $v0, 0($v1)             # head
        nop
        beq     $v0, $zero, 9f
        nop
        bne     $v0, $a1, 1f
        nop
        lw      $a0, 0($v0)
        nop
        jr      $ra
        sw      $a0, 0($v1)             # the head was the entry
1:      lw      $a0, 0($v0)             # v0 = prev, a0 = cur
        nop
2:      beq     $a0, $zero, 8f
        nop
        beq     $a0, $a1, 3f
        nop
        or      $v0, $a0, $zero
        lw      $a0, 0($a0)
        b       2b
        nop
3:      lw      $v1, 0($a0)
        nop
        sw      $v1, 0($v0)
        jr      $ra
        or      $v0, $a0, $zero
8:      or      $v0, $zero, $zero
9:      jr      $ra
        nop

# ---------------------------------------------------------------------------
# Syscall and exception-code dispatch, the first routine of entry 0x463C.
# An interrupt returns 0. A syscall serves saved a0 (0 nothing, 1 and 2 the
# saved interrupt state, 3 switch to the TCB in saved a1, 4 and up event
# 0xF0000010/0x4000), resumes after the syscall and ends the exception. Any
# other code: event 0xF0000010/0x1000, then A0:40 as a tail call.
FUNC kernel_syscall_dispatch, 0x1F6C
        lw      $a0, SYS_PROC($zero)
        nop
        lw      $v0, 0($a0)             # current TCB
        nop
        lw      $v1, 0x98($v0)          # saved Cause
        nop
        andi    $v1, $v1, 0x3C
        beq     $v1, $zero, 6f
        nop
        addiu   $sp, $sp, -0x18
        addiu   $t0, $zero, 0x20
        bne     $v1, $t0, 5f
        sw      $ra, 0x14($sp)
        lw      $v1, 0x88($v0)          # EPC past the syscall
        nop
        addiu   $v1, $v1, 4
        sw      $v1, 0x88($v0)
        lw      $v1, 0x18($v0)          # the request
        addiu   $t0, $zero, 2
        beq     $v1, $t0, 2f
        addiu   $t0, $zero, 3
        beq     $v1, $t0, 3f
        addiu   $t0, $zero, 1
        beq     $v1, $t0, 1f
        nop
        bne     $v1, $zero, 4f
        nop
0:      jal     kernel_exception_return
        nop
4:      lui     $a0, 0xF000
        ori     $a0, $a0, 0x10
        jal     kernel_deliver_event
        ori     $a1, $zero, 0x4000
        b       0b
        nop
1:      lw      $v1, 0x94($v0)          # request 1: leave disabled
        nop
        andi    $t0, $v1, 0x404
        xori    $t0, $t0, 0x404
        sltiu   $t0, $t0, 1
        sw      $t0, 0x10($v0)
        addiu   $t1, $zero, -0x405      # 0xFFFFFBFB
        and     $v1, $v1, $t1
        b       0b
        sw      $v1, 0x94($v0)
2:      lw      $v1, 0x94($v0)          # request 2: leave enabled
        nop
        ori     $v1, $v1, 0x404
        b       0b
        sw      $v1, 0x94($v0)
3:      lw      $v1, 0x1C($v0)          # request 3: switch TCB
        nop
        sw      $v1, 0($a0)
        addiu   $t0, $zero, 1
        b       0b
        sw      $t0, 0x10($v0)
5:      lui     $a0, 0xF000
        ori     $a0, $a0, 0x10
        jal     kernel_deliver_event
        ori     $a1, $zero, 0x1000
        addiu   $t1, $zero, 0x40
        lw      $ra, 0x14($sp)
        addiu   $t9, $zero, 0xA0
        jr      $t9
        addiu   $sp, $sp, 0x18
6:      jr      $ra
        or      $v0, $zero, $zero

# Installer of the syscall dispatch: links entry 0x463C into slot a0.
FUNC kernel_install_syscall, 0x207C
        j       kernel_queue_insert
        addiu   $a1, $zero, 0x463C

# ---------------------------------------------------------------------------
# Heap allocate: a0 = bytes, a1 = heap (0, else 1). Best fit over the free
# list, an exact fit ends the search; v0 = block + 8, or 0. Leaves t3, t4.
FUNC kernel_heap_alloc, 0x2088
        addiu   $t0, $a0, 15
        sltu    $t1, $t0, $a0
        bne     $t1, $zero, 9f          # no block can be that large
        addiu   $t1, $zero, -8
        and     $a2, $t0, $t1           # need
        bne     $a1, $zero, 1f
        addiu   $a3, $zero, HEAP1_HEAD
        addiu   $a3, $zero, HEAP0_HEAD
1:      lw      $v1, 0($a3)             # cur; a3 = the link that names it
        or      $v0, $zero, $zero       # best
        or      $t1, $zero, $zero       # size of the block looked at last
2:      beq     $t1, $a2, 5f
        addiu   $t0, $zero, HEAP_END
        beq     $v1, $t0, 5f
        nop
        beq     $v1, $zero, 5f          # a heap never initialised
        nop
        lw      $t1, 4($v1)
        nop
        sltu    $t0, $t1, $a2
        bne     $t0, $zero, 4f
        nop
        beq     $v0, $zero, 3f
        sltu    $t0, $t1, $a0
        beq     $t0, $zero, 4f
        nop
3:      or      $v0, $v1, $zero
        or      $t2, $a3, $zero         # best's link
        or      $a0, $t1, $zero         # best's size
4:      or      $a3, $v1, $zero
        b       2b
        lw      $v1, 0($v1)
5:      beq     $v0, $zero, 9f
        nop
        bne     $a0, $a2, 6f
        lw      $t0, 0($v0)
        b       7f
        sw      $t0, 0($t2)             # exact: unlinked
6:      addu    $t1, $v0, $a2           # larger: the rest takes its place
        sw      $t0, 0($t1)
        subu    $t0, $a0, $a2
        sw      $t0, 4($t1)
        sw      $t1, 0($t2)
7:      sw      $a2, 4($v0)
        jr      $ra
        addiu   $v0, $v0, 8
9:      jr      $ra
        or      $v0, $zero, $zero

# An exception before the start-up has built the system tables (no process
# table yet): acknowledge every interrupt, step over a trap, return; saving
# through the missing table would overwrite the vectors.
FUNC kernel_exception_early, 0x2180
        mfc0    $k0, $13
        mfc0    $k1, $14
        nop
        andi    $k0, $k0, 0x7C
        beq     $k0, $zero, 1f
        lui     $k0, 0x1F80
        addiu   $k1, $k1, 4
1:      sw      $zero, 0x1070($k0)
        jr      $k1
        rfe

# Heap free: a0 = pointer (0: nothing), a1 = heap. Inserts the block in
# address order and merges it with the neighbours it touches. Leaves t1-t4.
FUNC kernel_heap_free, 0x21B0
        beq     $a0, $zero, 9f
        addiu   $a0, $a0, -8
        lw      $a2, 4($a0)             # size
        bne     $a1, $zero, 1f
        addiu   $a3, $zero, HEAP1_HEAD
        addiu   $a3, $zero, HEAP0_HEAD
1:      lw      $v0, 0($a3)             # head
        addiu   $t0, $zero, HEAP_END
        bne     $v0, $t0, 2f
        nop
        sw      $a0, 0($a3)             # the list was empty
        jr      $ra
        sw      $t0, 0($a0)
2:      beq     $v0, $zero, 9f          # never initialised
        sltu    $v1, $a0, $v0
        beq     $v1, $zero, 4f
        addu    $v1, $a0, $a2
        bne     $v1, $v0, 3f            # below the head
        nop
        lw      $v1, 4($v0)
        lw      $t0, 0($v0)
        addu    $v1, $v1, $a2
        sw      $v1, 4($a0)
        sw      $t0, 0($a0)
        jr      $ra
        sw      $a0, 0($a3)
3:      sw      $v0, 0($a0)
        jr      $ra
        sw      $a0, 0($a3)
4:      addiu   $a3, $zero, HEAP_END    # v0 = prev
5:      lw      $t0, 0($v0)             # next
        lw      $a1, 4($v0)
        nop
        bne     $t0, $a3, 6f
        addu    $a1, $v0, $a1           # prev's end
        bne     $a1, $a0, 10f           # after the last block
        subu    $t0, $a1, $v0
        addu    $t0, $t0, $a2
        jr      $ra
        sw      $t0, 4($v0)
10:     sw      $a3, 0($a0)
        jr      $ra
        sw      $a0, 0($v0)
6:      sltu    $v1, $a0, $t0
        beq     $v1, $zero, 8f
        nop
        bne     $a1, $a0, 7f
        nop
        subu    $v1, $a1, $v0           # prev touches the block
        addu    $v1, $v1, $a2
        sw      $v1, 4($v0)
        addu    $a1, $v0, $v1
        bne     $a1, $t0, 9f
        nop
        lw      $a1, 4($t0)             # and the next one too
        lw      $a3, 0($t0)
        addu    $v1, $v1, $a1
        sw      $v1, 4($v0)
        jr      $ra
        sw      $a3, 0($v0)
7:      addu    $v1, $a0, $a2
        bne     $v1, $t0, 11f
        nop
        lw      $v1, 0($t0)             # the block touches next
        lw      $a1, 4($t0)
        sw      $v1, 0($a0)
        addu    $a1, $a1, $a2
        sw      $a1, 4($a0)
        jr      $ra
        sw      $a0, 0($v0)
11:     sw      $t0, 0($a0)
        jr      $ra
        sw      $a0, 0($v0)
8:      b       5b
        or      $v0, $t0, $zero
9:      jr      $ra
        nop

# Heap resize: a0 = pointer (0: allocate), a1 = bytes (0: free), a2 = heap.
# Shrinks or grows in place into the free block right behind it, else moves.
FUNC kernel_heap_realloc, 0x2308
        bne     $a0, $zero, 1f
        or      $a3, $a1, $zero         # n
        or      $a0, $a1, $zero
        j       kernel_heap_alloc
        or      $a1, $a2, $zero
1:      addiu   $sp, $sp, -0x20
        sw      $ra, 0x1C($sp)
        sw      $a2, 0x10($sp)          # the heap, across the calls
        or      $a1, $a2, $zero
        bne     $a3, $zero, 2f
        or      $t4, $a0, $zero         # the caller's pointer
        jal     kernel_heap_free
        nop
        b       20f
        or      $t1, $zero, $zero
2:      addiu   $a2, $a3, 15
        sltu    $t0, $a2, $a3
        bne     $t0, $zero, 21f
        addiu   $t0, $zero, -8
        and     $a2, $a2, $t0           # need
        addiu   $v0, $a0, -8            # the block
        lw      $t3, 4($v0)             # old
        or      $t1, $t4, $zero
        beq     $t3, $a2, 20f
        nop
        bne     $a1, $zero, 3f
        addiu   $t2, $zero, HEAP1_HEAD
        addiu   $t2, $zero, HEAP0_HEAD
3:      lw      $t0, 0($t2)             # head; t2 = the link
        addiu   $v1, $zero, HEAP_END
        beq     $t0, $v1, 19f
        sltu    $v1, $v0, $t0
        bne     $v1, $zero, 5f          # F = the head
        nop
4:      or      $t2, $t0, $zero         # the walk: first free block past the block
        lw      $t0, 0($t2)
        nop
        beq     $t0, $zero, 5f
        addiu   $v1, $zero, HEAP_END
        beq     $t0, $v1, 5f
        sltu    $v1, $v0, $t0
        beq     $v1, $zero, 4b
        nop
5:      sltu    $v1, $a2, $t3
        beq     $v1, $zero, 10f
        addu    $v1, $v0, $t3           # the block's end
        addu    $a0, $v0, $a2           # shrink: the rest R
        bne     $t0, $v1, 6f
        subu    $a1, $t3, $a2
        lw      $v1, 0($t0)             # R takes F's place
        lw      $a3, 4($t0)
        sw      $v1, 0($a0)
        b       7f
        addu    $a1, $a1, $a3
6:      sw      $t0, 0($a0)
7:      sw      $a1, 4($a0)
        sw      $a0, 0($t2)
        b       20f
        sw      $a2, 4($v0)
10:     bne     $t0, $v1, 12f           # grow: F must touch the block
        subu    $a0, $a2, $t3           # extra
        lw      $a1, 4($t0)
        nop
        sltu    $v1, $a1, $a0
        bne     $v1, $zero, 12f
        nop
        bne     $a1, $a0, 11f
        lw      $v1, 0($t0)
        b       13f
        sw      $v1, 0($t2)             # F used up
11:     addu    $a3, $v0, $a2           # the rest G of F
        sw      $v1, 0($a3)
        subu    $a1, $a1, $a0
        sw      $a1, 4($a3)
        sw      $a3, 0($t2)
13:     b       20f
        sw      $a2, 4($v0)
12:     or      $a0, $a3, $zero         # move
        jal     kernel_heap_alloc
        lw      $a1, 0x10($sp)
        beq     $v0, $zero, 20f
        or      $t1, $v0, $zero
        addiu   $a0, $t3, -8
        or      $a1, $t4, $zero
        or      $a2, $v0, $zero
14:     beq     $a0, $zero, 15f
        nop
        lw      $v1, 0($a1)
        addiu   $a1, $a1, 4
        sw      $v1, 0($a2)
        addiu   $a2, $a2, 4
        b       14b
        addiu   $a0, $a0, -4
15:     or      $a0, $t4, $zero
        jal     kernel_heap_free
        lw      $a1, 0x10($sp)
20:     lw      $ra, 0x1C($sp)
        or      $v0, $t1, $zero
        jr      $ra
        addiu   $sp, $sp, 0x20
19:     sltu    $v1, $a2, $t3           # no free block: only a shrink works
        bne     $v1, $zero, 5b
        nop
21:     b       20b
        or      $t1, $zero, $zero

# Heap entries and initialisers.
FUNC kernel_heap0_alloc, 0x2580
        j       kernel_heap_alloc
        or      $a1, $zero, $zero
FUNC kernel_heap0_free, 0x2588
        j       kernel_heap_free
        or      $a1, $zero, $zero
FUNC kernel_heap0_realloc, 0x2590
        j       kernel_heap_realloc
        or      $a2, $zero, $zero
# a0 = region, a1 = bytes: one free block. a0 is left 0, the queue slot
# the start-up's next call (the syscall installer, given no argument) uses.
.macro HEAP_INIT head
        addiu   $v1, $a0, 7
        addiu   $t0, $zero, -8
        and     $v1, $v1, $t0
        sw      $v1, \head($zero)
        addiu   $v0, $zero, HEAP_END
        sw      $v0, 0($v1)
        addiu   $a1, $a1, -1
        and     $a1, $a1, $t0
        sw      $a1, 4($v1)
        jr      $ra
        or      $a0, $zero, $zero
        nop
.endm
FUNC kernel_heap0_init, 0x2598
        HEAP_INIT HEAP0_HEAD
FUNC kernel_heap1_alloc, 0x25C8
        j       kernel_heap_alloc
        addiu   $a1, $zero, 1
FUNC kernel_heap1_free, 0x25D0
        j       kernel_heap_free
        addiu   $a1, $zero, 1
FUNC kernel_heap1_realloc, 0x25D8
        j       kernel_heap_realloc
        addiu   $a2, $zero, 1
FUNC kernel_heap1_init, 0x25E0
        HEAP_INIT HEAP1_HEAD

# ---------------------------------------------------------------------------
# Event delivery: a0 = class, a1 = kind. Every enabled block of that class
# and kind is marked occurred (mode 0x2000) or has its handler called (mode
# 0x1000), in table order. v0 = 0.
FUNC kernel_deliver_event, 0x2610
        addiu   $sp, $sp, -0x20
        sw      $s2, 0x18($sp)
        sw      $ra, 0x1C($sp)
        sw      $s1, 0x14($sp)
        sw      $s0, 0x10($sp)
        lw      $s0, SYS_EVENTS($zero)
        lw      $s1, SYS_EVENTS_SIZE($zero)
        addiu   $s2, $zero, 0x2000
        addu    $s1, $s0, $s1
1:      sltu    $v0, $s0, $s1
        beq     $v0, $zero, 3f
        nop
        lw      $v1, 4($s0)             # status
        nop
        bne     $v1, $s2, 2f
        nop
        lw      $v1, 0($s0)             # class
        nop
        bne     $v1, $a0, 2f
        nop
        lw      $v1, 8($s0)             # kind
        nop
        bne     $v1, $a1, 2f
        nop
        lw      $v1, 0xC($s0)           # mode
        nop
        bne     $v1, $s2, 4f
        addiu   $v0, $zero, 0x1000
        addiu   $v1, $zero, 0x4000
        b       2f
        sw      $v1, 4($s0)             # occurred
4:      bne     $v1, $v0, 2f
        nop
        lw      $v0, 0x10($s0)          # handler
        nop
        beq     $v0, $zero, 2f
        nop
        sw      $a1, 0x24($sp)
        jalr    $v0
        sw      $a0, 0x20($sp)
        lw      $a1, 0x24($sp)
        lw      $a0, 0x20($sp)
2:      b       1b
        addiu   $s0, $s0, 0x1C
3:      lw      $ra, 0x1C($sp)
        lw      $s2, 0x18($sp)
        lw      $s1, 0x14($sp)
        lw      $s0, 0x10($sp)
        jr      $ra
        addiu   $sp, $sp, 0x20

# Event reset: every occurred mode-0x2000 block of class a0, kind a1 goes
# back to waiting. v0 = the end of the table.
FUNC kernel_reset_event, 0x26E4
        lw      $v0, SYS_EVENTS($zero)
        lw      $v1, SYS_EVENTS_SIZE($zero)
        addiu   $a3, $zero, 0x4000
        addu    $v1, $v0, $v1
1:      sltu    $t0, $v0, $v1
        beq     $t0, $zero, 3f
        nop
        lw      $a2, 4($v0)
        nop
        bne     $a2, $a3, 2f
        nop
        lw      $a2, 0($v0)
        nop
        bne     $a2, $a0, 2f
        nop
        lw      $a2, 8($v0)
        nop
        bne     $a2, $a1, 2f
        nop
        lw      $a2, 0xC($v0)
        addiu   $t0, $zero, 0x2000
        bne     $a2, $t0, 2f
        nop
        sw      $t0, 4($v0)
2:      b       1b
        addiu   $v0, $v0, 0x1C
3:      jr      $ra
        nop

# Zeroed allocation: a0 = count, a1 = size. A product that does not fit
# and a failed allocation give 0 with nothing cleared.
FUNC kernel_calloc, 0x275C
        multu   $a0, $a1
        addiu   $sp, $sp, -0x18
        sw      $ra, 0x14($sp)
        sw      $s0, 0x10($sp)
        mfhi    $v0
        mflo    $s0
        bne     $v0, $zero, kernel_calloc_fail
        nop
        jal     kernel_heap0_alloc
        or      $a0, $s0, $zero
        j       kernel_calloc_fill
        or      $a0, $v0, $zero

# ---------------------------------------------------------------------------
# v0 = Cause, v1 = EPC.
FUNC kernel_exc_regs, 0x279C
        mfc0    $v0, $13
        mfc0    $v1, $14
        jr      $ra
        nop

# Exception entry (the vector at 0x80 jumps here): the interrupted context
# into the current TCB's frame, then the interrupt-handler queue, slot 0
# to 3, on the exception stack.
FUNC kernel_exception, 0x27AC
        lw      $k0, SYS_PROC($zero)
        nop
        beq     $k0, $zero, kernel_exception_early  # 0x27B4: the first patch range
        nop
        lw      $k0, 0($k0)
        nop
        addi    $k0, $k0, 8             # k0 = the register frame
        sw      $at, 0x04($k0)
        sw      $v0, 0x08($k0)
        sw      $v1, 0x0C($k0)
        sw      $ra, 0x7C($k0)
        nop
        nop
        nop
        jal     kernel_exc_regs         # 0x27E4
        nop
        andi    $v0, $v0, 0x3C
        bne     $v0, $zero, 1f
        nop
        lw      $v0, 0($v1)             # an interrupt: a coprocessor-2 command
        nop                             # at EPC counts as carried out
        srl     $v0, $v0, 24
        andi    $v0, $v0, 0xFE
        addiu   $at, $zero, 0x4A
        bne     $v0, $at, 1f
        nop
        addi    $v1, $v1, 4
1:      sw      $v1, 0x80($k0)          # saved EPC
        .rept   4                       # 0x281C: the second patch range
        nop
        .endr
        .rept   12
        nop
        .endr
        sw      $a0, 0x10($k0)
        sw      $a1, 0x14($k0)
        sw      $a2, 0x18($k0)
        sw      $a3, 0x1C($k0)
        mfc0    $a0, $12
        nop
        sw      $a0, 0x8C($k0)          # SR
        mfc0    $a1, $13
        nop
        sw      $a1, 0x90($k0)          # Cause
        sw      $k1, 0x6C($k0)
        .irp    r, 16,17,18,19,20,21,22,23
        sw      $\r, (\r * 4)($k0)
        .endr
        .irp    r, 8,9,10,11,12,13,14,15,24,25,28,29,30
        sw      $\r, (\r * 4)($k0)
        .endr
        mfhi    $a0
        sw      $a0, 0x84($k0)
        mflo    $a0
        sw      $a0, 0x88($k0)
        lw      $sp, 0x4B84($zero)      # the exception stack
        lw      $s3, SYS_QUEUE($zero)
        or      $gp, $zero, $zero
        or      $fp, $sp, $zero
        addi    $s4, $s3, 0x20
2:      lw      $s6, 0($s3)             # the slot's first entry
        nop
3:      beq     $s6, $zero, 5f
        nop
        lw      $s1, 8($s6)             # first routine
        lw      $s0, 4($s6)             # second routine
        beq     $s1, $zero, 4f
        nop
        jalr    $s1
        nop
        beq     $v0, $zero, 4f
        nop
        beq     $s0, $zero, 4f
        nop
        jalr    $s0
        or      $a0, $v0, $zero
4:      lw      $s6, 0($s6)             # read after the calls
        b       3b
        nop
5:      addi    $s3, $s3, 8
        bne     $s3, $s4, 2b
        nop
        j       kernel_exception_jmpbuf
        nop

# The walk ended with no routine ending the exception: resume the context
# of the exception jump buffer, v0 = 1.
FUNC kernel_exception_jmpbuf, 0x296C
        lw      $k0, SYS_PROC($zero)
        lw      $a0, JMPBUF_PTR($zero)
        lw      $k0, 0($k0)
        addiu   $a1, $zero, 1
        lw      $ra, 0x00($a0)
        addiu   $k0, $k0, 8
        lw      $gp, 0x2C($a0)
        lw      $sp, 0x04($a0)
        lw      $fp, 0x08($a0)
        .irp    r, 16,17,18,19,20,21,22,23
        lw      $\r, ((\r - 16) * 4 + 0x0C)($a0)
        .endr
        jr      $ra
        addiu   $v0, $zero, 1

# Exception return: reloads the frame of the TCB current now and resumes it.
FUNC kernel_exception_return, 0x29CC
        lw      $k1, SYS_PROC($zero)
        nop
        beq     $k1, $zero, kernel_exception_early  # no tables: nothing was saved
        lw      $k1, 0($k1)
        nop
        lw      $v0, 0x90($k1)          # lo
        addiu   $k1, $k1, 8
        mtlo    $v0
        lw      $v1, 0x84($k1)          # hi
        lw      $k0, 0x80($k1)          # EPC
        mthi    $v1
        lw      $a1, 0x8C($k1)          # SR
        lw      $at, 0x04($k1)
        mtc0    $a1, $12
        .irp    r, 2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,28,29,30,31
        lw      $\r, (\r * 4)($k1)
        .endr
        lw      $k1, 0x6C($k1)
        jr      $k0
        rfe

# ---------------------------------------------------------------------------
# Kernel-call dispatch: t1 = call number; the routine runs with t0 = the
# vector and returns straight to the caller.
.macro CALL_DISPATCH table, vector
        addiu   $t0, $zero, \table
        sll     $t2, $t1, 2
        add     $t2, $t2, $t0
        lw      $t2, 0($t2)
        nop
        jr      $t2
        .if \vector
        addiu   $t0, $zero, \vector
        .else
        nop
        .endif
.endm
FUNC kernel_call_a0, 0x2A80
        CALL_DISPATCH 0x200, 0xA0
        nop
FUNC kernel_call_b0, 0x2AA0
        CALL_DISPATCH 0x49CC, 0xB0
        nop
FUNC kernel_call_c0, 0x2AC0
        CALL_DISPATCH 0x494C, 0xC0
        nop
FUNC kernel_call_4b7c, 0x2AE0
        CALL_DISPATCH 0x4B7C, 0

# A call without a routine: the ROM's report of vector, number and caller.
FUNC kernel_call_none, 0x2AFC
        lui     $v0, 0xBFC0
        ori     $v0, $v0, 0x5C8C
        or      $a0, $t0, $zero
        or      $a1, $t1, $zero
        jr      $v0
        or      $a2, $ra, $zero

# Enters A0:3F with the caller's arguments and return address.
FUNC kernel_call_a0_3f, 0x2B14
        addiu   $t2, $zero, 0xA0
        jr      $t2
        addiu   $t1, $zero, 0x3F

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
