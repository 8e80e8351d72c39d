# Fakes of the kernel's CD calls for the ROM block 2 tests, loaded at
# 0x80010000 and entered through the A and B tables the test points at them.
# The disc is an image in RAM; the handle tests answer from a script.
        .set    noreorder
        .section .text.start
        .globl  _start
_start:
        .word   fake_seek, fake_read, fake_test_event, fake_report

# Control block (offsets from ctl, shared with the test).
ctl:
        .word   0               # +0x00 calls of A0:78
        .word   0               # +0x04 A0:78 answers done from this call on (0xFFFFFFFF never)
        .word   0               # +0x08 sector of the last A0:78
        .word   0               # +0x0C calls of A0:7E
        .word   0               # +0x10 event script: a word per firing; bit 31 keeps it firing
        .word   0               # +0x14 calls of A0:A1
        .word   0               # +0x18 address of sector 0 of the disc image
        .word   0               # +0x1C calls of B0:0B
        .word   0               # +0x20 log of the handles tested (a0 of B0:0B)
        .word   0               # +0x24 log of the A0:A1 codes
        .word   0               # +0x28 BCD bytes of the last A0:78
        .word   0               # +0x2C destination of the last A0:7E
        .word   0               # +0x30 a2 of the last A0:7E
        .word   0               # +0x34 result byte of A0:7C; bit 31: A0:7C refuses
        .word   0               # +0x38 calls of A0:7C
        .word   fake_request    # +0x3C the A0:7C fake
        .word   0               # +0x40 sector mask of the image (0: none)

# A0:78 a0 = three BCD bytes: remembers the sector.
fake_seek:
        la      $t0, ctl
        lw      $v0, 0x00($t0)
        lw      $v1, 0x04($t0)
        addiu   $v0, $v0, 1
        sw      $v0, 0x00($t0)
        sltu    $v1, $v0, $v1
        bne     $v1, $zero, 9f
        nop
        lbu     $t2, 0($a0)
        lbu     $t3, 1($a0)
        lbu     $t4, 2($a0)
        sb      $t2, 0x28($t0)
        sb      $t3, 0x29($t0)
        sb      $t4, 0x2A($t0)
        srl     $t5, $t2, 4
        addiu   $t6, $zero, 10
        multu   $t5, $t6
        mflo    $t5
        andi    $t2, $t2, 15
        addu    $t2, $t2, $t5
        srl     $t5, $t3, 4
        multu   $t5, $t6
        mflo    $t5
        andi    $t3, $t3, 15
        addu    $t3, $t3, $t5
        srl     $t5, $t4, 4
        multu   $t5, $t6
        mflo    $t5
        andi    $t4, $t4, 15
        addu    $t4, $t4, $t5
        addiu   $t6, $zero, 60
        multu   $t2, $t6
        mflo    $t2
        addu    $t2, $t2, $t3
        addiu   $t6, $zero, 75
        multu   $t2, $t6
        mflo    $t2
        addu    $t2, $t2, $t4
        addiu   $t2, $t2, -150
        sw      $t2, 0x08($t0)
        jr      $ra
        addiu   $v0, $zero, 1
9:      jr      $ra
        or      $v0, $zero, $zero

# A0:7E a0 = count, a1 = destination: copies the sectors from the image.
fake_read:
        la      $t0, ctl
        lw      $v0, 0x0C($t0)
        sw      $a1, 0x2C($t0)
        addiu   $v0, $v0, 1
        sw      $v0, 0x0C($t0)
        sw      $a2, 0x30($t0)
        lw      $t2, 0x08($t0)
        lw      $t3, 0x18($t0)
        lw      $t8, 0x40($t0)
        addu    $t9, $t2, $a0
        beq     $t8, $zero, 2f
        sw      $t9, 0x08($t0)
        and     $t2, $t2, $t8           # a small image stands for a large disc
2:      sll     $t4, $t2, 11
        addu    $t3, $t3, $t4           # source
        sll     $t5, $a0, 11            # bytes
        or      $t6, $a1, $zero
        or      $t7, $t3, $a1
        andi    $t7, $t7, 3
        bne     $t7, $zero, 3f
        nop
1:      beq     $t5, $zero, 8f
        nop
        lw      $t7, 0($t3)
        addiu   $t3, $t3, 4
        sw      $t7, 0($t6)
        addiu   $t6, $t6, 4
        b       1b
        addiu   $t5, $t5, -4
3:      beq     $t5, $zero, 8f
        nop
        lbu     $t7, 0($t3)
        addiu   $t3, $t3, 1
        sb      $t7, 0($t6)
        addiu   $t6, $t6, 1
        b       3b
        addiu   $t5, $t5, -1
8:      jr      $ra
        addiu   $v0, $zero, 1

# B0:0B a0 = handle: fires when the next script word has the handle's bits.
fake_test_event:
        la      $t0, ctl
        lw      $v0, 0x1C($t0)
        lw      $t2, 0x20($t0)
        addiu   $v0, $v0, 1
        sw      $v0, 0x1C($t0)
        sw      $a0, 0($t2)
        addiu   $t2, $t2, 4
        sw      $t2, 0x20($t0)
        lw      $t3, 0x10($t0)
        nop
        lw      $t4, 0($t3)
        nop
        and     $t5, $t4, $a0
        andi    $t5, $t5, 0xFFFF
        beq     $t5, $zero, 9f
        nop
        bltz    $t4, 8f
        nop
        addiu   $t3, $t3, 4
        sw      $t3, 0x10($t0)
8:      jr      $ra
        addiu   $v0, $zero, 1
9:      jr      $ra
        or      $v0, $zero, $zero

# A0:A1 a0 = 'D', a1 = code: logs the code.
fake_report:
        la      $t0, ctl
        lw      $v0, 0x14($t0)
        lw      $t2, 0x24($t0)
        addiu   $v0, $v0, 1
        sw      $v0, 0x14($t0)
        sw      $a1, 0($t2)
        addiu   $t2, $t2, 4
        sw      $t2, 0x24($t0)
        jr      $ra
        or      $v0, $zero, $zero

# A0:7C a0 = result buffer: accepted with the control block's result byte.
fake_request:
        la      $t0, ctl
        lw      $v0, 0x38($t0)
        lw      $t2, 0x34($t0)
        addiu   $v0, $v0, 1
        sw      $v0, 0x38($t0)
        bltz    $t2, 9f
        nop
        sb      $t2, 0($a0)
        jr      $ra
        addiu   $v0, $zero, 1
9:      jr      $ra
        or      $v0, $zero, $zero
