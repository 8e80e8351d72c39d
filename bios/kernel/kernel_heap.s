# The RAM kernel's services: the syscall dispatch and both heaps.
        .include "bios.inc"
        .include "kernel/kernel_shared.inc"

        BLOCK kernel2_2, 0x1F6C

# Kernel variables outside the image.
        .set    HEAP_END, 0x6538        # free-list end marker
        .set    HEAP1_HEAD, 0x6540
        .set    HEAP0_HEAD, 0x6544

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

        .org    0x2610 - BLOCK_BASE
