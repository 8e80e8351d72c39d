# The RAM kernel's services: the default hardware service and the root
# counters, and the interrupt-handler queue.
        .include "bios.inc"
        .include "kernel/kernel_shared.inc"

        BLOCK kernel2, 0x16E4

# Kernel variables outside the image.
        .set    CTR_ACK, 0x64FC         # counter acknowledge flags, 4 words
        .set    SRV_ACK, 0x650C         # service acknowledge flags, 11 words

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

        .org    0x1F6C - BLOCK_BASE
