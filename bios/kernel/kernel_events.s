# The RAM kernel's services: events, the zeroed allocation, the exception
# entry and return, and the kernel-call dispatch.
        .include "bios.inc"
        .include "kernel/kernel_shared.inc"

        BLOCK kernel2_3, 0x2610

# Kernel variables outside the image.
        .set    SYS_EVENTS, 0x120       # -> event table
        .set    SYS_EVENTS_SIZE, 0x124
        .set    JMPBUF_PTR, 0x4BF8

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
