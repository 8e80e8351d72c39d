# Load delay slots: the instruction after a load sees the old value.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x8010
        la      $s1, data
        li      $t0, 7
        lw      $t0, 0($s1)             # t0 = 0x11111111 after the delay slot
        move    $t1, $t0                # sees 7
        move    $t2, $t0                # sees the loaded value
        sw      $t1, 0($s0)             # 7
        sw      $t2, 4($s0)             # 0x11111111
        # a second load to the same register in the delay slot wins
        lw      $t3, 0($s1)
        lw      $t3, 4($s1)
        nop
        sw      $t3, 8($s0)             # 0x22222222
        # an ALU write in the delay slot wins over the load
        lw      $t4, 0($s1)
        li      $t4, 0x44
        nop
        sw      $t4, 12($s0)            # 0x44
        # a branch in the load's delay slot compares the old value
        li      $t5, 0
        lw      $t5, 0($s1)
        beq     $t5, $zero, 1f          # old value 0: taken
        nop
        li      $t6, 0xBAD
        b       2f
        nop
1:      li      $t6, 0x600
2:      sw      $t6, 16($s0)            # 0x600
        # lwl/lwr back to back merge with the load in flight
        li      $t7, 0
        lwr     $t7, 8($s1)
        lwl     $t7, 11($s1)
        nop
        sw      $t7, 20($s0)            # 0x44332211 (the word at data+8)
        # lb / lbu / lh / lhu sign and zero extension
        lb      $t8, 12($s1)
        lbu     $t9, 12($s1)
        lh      $a0, 12($s1)
        lhu     $a1, 12($s1)
        nop
        sw      $t8, 24($s0)            # 0xFFFFFF80
        sw      $t9, 28($s0)            # 0x80
        sw      $a0, 32($s0)            # 0xFFFF8080
        sw      $a1, 36($s0)            # 0x8080
        # mfc0 is delayed too
        li      $a2, 0x1234
        mfc0    $a2, $15                # PRId
        move    $a3, $a2
        nop
        sw      $a3, 40($s0)            # 0x1234
        sw      $a2, 44($s0)            # 2
        # sb / sh store the low bits
        li      $v1, 0xCAFEBABE
        sw      $zero, 48($s0)
        sb      $v1, 48($s0)
        sh      $v1, 50($s0)
        li      $v0, 0x600D
        jr      $zero
        nop                             # 48: 0xBABE00BE

        .data
        .align  2
data:   .word   0x11111111, 0x22222222, 0x44332211, 0x00008080
