# The serial port (0x36D8-0x3E6C): the queue tests, port reset and set-up,
# the card step driver and the pad exchange.
        .include "bios.inc"
        .include "kernel/sio_driver.inc"

        BLOCK kdrv2b, 0x36D8

# The queue's tests: IRQ7 for the card step driver (not while the data-block
# fast path moves bytes), the vertical blank for the pad poll.
FUNC sio_irq7_test, 0x36D8
        lui     $v1, 0xBF80
        lw      $v0, 0x1074($v1)
        nop
        andi    $v0, $v0, 0x80
        beq     $v0, $zero, 1f
        nop
        lw      $v0, 0x1070($v1)
        nop
        andi    $v0, $v0, 0x80
        beq     $v0, $zero, 1f
        nop
        lw      $v0, 0x4C40($zero)
        nop
        jr      $ra
        sltiu   $v0, $v0, 1
1:      jr      $ra
        addiu   $v0, $zero, 0

FUNC pad_vblank_test, 0x371C
        lui     $v1, 0xBF80
        lw      $v0, 0x1074($v1)
        nop
        andi    $v0, $v0, 1
        beq     $v0, $zero, 1f
        nop
        lw      $v0, 0x1070($v1)
        nop
        andi    $v0, $v0, 1
1:      jr      $ra
        nop

# Port reset (a0 = port), where an exchange gives up: the receive buffer's
# status byte 0xFF, the port deselected after a select pulse when asked.
FUNC sio_port_reset, 0x3748
        sll     $v0, $a0, 2
        lui     $v1, 1
        addu    $v1, $v1, $v0
        lw      $v0, PAD_BUFFERS - 0x10000($v1)
        addiu   $v1, $zero, 0xFF
        sb      $v1, 0($v0)
        lui     $v0, 1
        lw      $v0, PAD_PULSE - 0x10000($v0)
        nop
        beq     $v0, $zero, 3f
        nop
        addiu   $sp, $sp, -0x18
        sw      $ra, 0x14($sp)
        beq     $a0, $zero, 1f
        addiu   $v0, $zero, 0x0002
        addiu   $v0, $zero, 0x2002
1:      lui     $v1, 0x1F80
        sh      $v0, 0x104A($v1)
        jal     kernel_busy_wait
        addiu   $a0, $zero, 10
        lui     $v1, 0x1F80
        sh      $zero, 0x104A($v1)
        lw      $ra, 0x14($sp)
        addiu   $sp, $sp, 0x18
        jr      $ra
        nop
3:      lui     $v1, 0x1F80
        jr      $ra
        sh      $zero, 0x104A($v1)

# SIO0 set-up: interface reset, baud rate and mode, a select pulse on each
# port, deselected; the new-card check off.
FUNC sio_setup, 0x37C0
        addiu   $sp, $sp, -0x18
        sw      $s0, 0x10($sp)
        sw      $ra, 0x14($sp)
        lui     $s0, 0x1F80
        addiu   $v0, $zero, 0x40
        sh      $v0, 0x104A($s0)
        addiu   $v0, $zero, 0x88
        sh      $v0, 0x104E($s0)
        addiu   $v0, $zero, 0x0D
        sh      $v0, 0x1048($s0)
        sh      $zero, 0x104A($s0)
        jal     kernel_busy_wait
        addiu   $a0, $zero, 10
        addiu   $v0, $zero, 0x0002
        sh      $v0, 0x104A($s0)
        jal     kernel_busy_wait
        addiu   $a0, $zero, 10
        addiu   $v0, $zero, 0x2002
        sh      $v0, 0x104A($s0)
        jal     kernel_busy_wait
        addiu   $a0, $zero, 10
        sh      $zero, 0x104A($s0)
        lw      $ra, 0x14($sp)
        addiu   $v0, $zero, 0
        lw      $s0, 0x10($sp)
        sw      $zero, 0x4C44($v0)
        jr      $ra
        addiu   $sp, $sp, 0x18

# ---------------------------------------------------------------------------
# The card transfer's step driver, second routine of the queue entry 0xAEB0
# (IRQ7): selects the current port, waits, calls the port's step routine
# ([0x4C18 + 4p]) and acts on its result: 0 goes on (IRQ7 unmasked), 1 ends
# the transfer well (status 1, A0:A7, event 4), anything else ends it badly
# (status 0x21, A0:A8, event 0x8000); 0x4C50 set keeps the end quiet.
FUNC sio_step_driver, 0x3834
        addiu   $sp, $sp, -40
        sw      $s2, 0x18($sp)
        addiu   $s2, $zero, 0
        lw      $v0, 0x4C58($s2)        # the port
        addiu   $v1, $zero, 0
        sltu    $a0, $zero, $v0
        sll     $a0, $a0, 13
        sw      $a0, PAD_PORT_BITS($v1)
        sw      $ra, 0x24($sp)
        sw      $s4, 0x20($sp)
        sw      $s3, 0x1C($sp)
        sw      $s1, 0x14($sp)
        sw      $s0, 0x10($sp)
        lui     $a1, 0x1F80
        lhu     $v1, 0x104A($a1)
        nop
        or      $v1, $v1, $a0
        ori     $v1, $v1, 0x12
        sh      $v1, 0x104A($a1)
        addiu   $v1, $zero, 0
        lw      $a0, 0x4C04($v1)        # the select delay
        addiu   $v1, $zero, 0
1:      beq     $a0, $v1, 2f
        addiu   $s0, $zero, 0
        b       1b
        addiu   $v1, $v1, 1
2:      lw      $v1, 0x4C48($s0)
        sll     $v0, $v0, 2
        addiu   $v1, $v1, 1
        sw      $v1, 0x4C48($s0)
        addiu   $v1, $zero, 0x4C18
        addu    $v0, $v0, $v1
        lw      $v0, 0($v0)
        nop
        jalr    $v0                     # the port's step
        nop
        beq     $v0, $zero, .Lsd_more
        or      $s3, $v0, $zero
        addiu   $a0, $zero, 1
        lui     $v0, 0x1F80
        addiu   $v1, $zero, 0
        lui     $s4, 1
        addiu   $t0, $zero, 1
        beq     $s3, $t0, .Lsd_done
        addiu   $s1, $zero, 0
        sw      $zero, SIO_TRANSFER($v1)        # failed
        sh      $zero, 0x104A($v0)
        lw      $v0, 0x4C50($s1)
        nop
        bne     $v0, $zero, .Lsd_drop
        addiu   $v0, $zero, 0
        lw      $v1, 0x4C58($s2)
        sw      $zero, 0x4C44($v0)
        addiu   $v0, $zero, 0x4C4C
        addu    $v0, $v1, $v0
        addiu   $a0, $zero, 0x21
        sb      $a0, 0($v0)
        addiu   $v0, $zero, 0
        sw      $v1, 0x4C54($v0)
        addiu   $t1, $zero, 0xA8
        addiu   $v0, $zero, 0xA0
        jalr    $v0
        nop
        lui     $a0, 0xF000
        ori     $a1, $zero, 0x8000
        jal     0x2610
        addiu   $a0, $a0, 17
.Lsd_drop:
        addiu   $a0, $zero, 1
        addiu   $a1, $s4, 0xAEB0 - 0x10000
        sw      $zero, 0x4C48($s0)
        jal     0x1EDC
        sw      $zero, 0x4C50($s1)
        lui     $v0, 0xBF80
        addiu   $a0, $zero, -0x81
        sw      $a0, 0x1070($v0)
        lw      $v1, 0x1074($v0)
        b       .Lsd_mask
        and     $v1, $v1, $a0           # IRQ7 masked
.Lsd_more:
        lui     $v0, 0xBF80
        addiu   $v1, $zero, -0x81
        sw      $v1, 0x1070($v0)
        lw      $v1, 0x1074($v0)
        nop
        ori     $v1, $v1, 0x80          # IRQ7 for the next step
.Lsd_mask:
        sw      $v1, 0x1074($v0)
.Lsd_out:
        lw      $ra, 0x24($sp)
        lw      $s4, 0x20($sp)
        lw      $s3, 0x1C($sp)
        lw      $s2, 0x18($sp)
        lw      $s1, 0x14($sp)
        lw      $s0, 0x10($sp)
        jr      $ra
        addiu   $sp, $sp, 40
.Lsd_done:
        sw      $zero, SIO_TRANSFER($v1)
        addiu   $a0, $zero, 1
        sh      $zero, 0x104A($v0)
        addiu   $a1, $s4, 0xAEB0 - 0x10000
        jal     0x1EDC
        sw      $zero, 0x4C48($s0)
        lui     $v0, 0xBF80
        addiu   $a0, $zero, -0x81
        sw      $a0, 0x1070($v0)
        lw      $v1, 0x1074($v0)
        nop
        and     $v1, $v1, $a0
        sw      $v1, 0x1074($v0)
        lw      $v0, 0x4C50($s1)
        nop
        bne     $v0, $zero, .Lsd_out
        addiu   $v0, $zero, 0
        lw      $v1, 0x4C58($s2)
        sw      $zero, 0x4C44($v0)
        addiu   $v0, $zero, 0x4C4C
        addu    $v0, $v1, $v0
        sb      $s3, 0($v0)             # status 1
        addiu   $v0, $zero, 0
        sw      $v1, 0x4C54($v0)
        addiu   $t1, $zero, 0xA7
        addiu   $v0, $zero, 0xA0
        jalr    $v0
        nop
        lw      $ra, 0x24($sp)
        lw      $s4, 0x20($sp)
        lw      $s3, 0x1C($sp)
        lw      $s2, 0x18($sp)
        lw      $s1, 0x14($sp)
        lw      $s0, 0x10($sp)
        lui     $a0, 0xF000
        addiu   $a1, $zero, 4
        addiu   $a0, $a0, 17
        j       0x2610                  # which returns to our caller
        addiu   $sp, $sp, 40

# ---------------------------------------------------------------------------
# One packet with the device on port a0: select, 0x01, 0x42, 0x00, the
# identifier (its low nibble = halfwords to come, 0 meaning 16) and the
# marker 0x5A, then the data two bytes at a time, each after the device's
# acknowledge (IRQ7). Receive buffer [0xAEDC + 4p]: byte 0 status (0xFF
# while running, 0 when complete), byte 1 identifier, then the data; the
# transmit buffer [0xAEC0 + 4p] (or 0) gives the bytes sent. No acknowledge
# within 82 polls, or a wrong marker, ends in the port reset.
FUNC pad_exchange, 0x3A4C
        addiu   $sp, $sp, -64
        sw      $s4, 0x28($sp)
        lui     $s4, 1
        sw      $s5, 0x2C($sp)
        addiu   $s4, $s4, PAD_BUFFERS - 0x10000
        sll     $s5, $a0, 2
        sw      $s7, 0x34($sp)
        sw      $s6, 0x30($sp)
        sw      $s1, 0x1C($sp)
        sw      $ra, 0x3C($sp)
        sw      $fp, 0x38($sp)
        sw      $s3, 0x24($sp)
        sw      $s2, 0x20($sp)
        sw      $s0, 0x18($sp)
        addu    $v0, $s5, $s4
        lw      $s2, 0($v0)
        sll     $s7, $a0, 13
        addiu   $v0, $zero, -1
        andi    $s7, $s7, 0xFFFF
        sb      $v0, 0($s2)             # running
        ori     $v1, $s7, 2
        lui     $v0, 0x1F80
        sh      $v1, 0x104A($v0)
        lui     $v0, 1
        addiu   $v0, $v0, PAD_SEND - 0x10000
        addu    $v0, $s5, $v0
        lw      $s3, 0($v0)
        or      $s6, $a0, $zero
        beq     $s3, $zero, 1f
        or      $s1, $zero, $zero
        lbu     $s1, 0($s3)             # send its bytes when byte 0 is set
        nop
        sltu    $s1, $zero, $s1
        subu    $s1, $zero, $s1
1:      lui     $s0, 0x1F80
        lbu     $v0, 0x1040($s0)        # a byte left over is dropped
        jal     kernel_busy_wait
        addiu   $a0, $zero, 40
        ori     $v0, $s7, 0x1003
        sh      $v0, 0x104A($s0)
2:      lhu     $v0, 0x1044($s0)        # until ready to send
        nop
        andi    $v0, $v0, 1
        beq     $v0, $zero, 2b
        addiu   $v0, $zero, 0
        sw      $s7, PAD_PORT_BITS($v0)
        addiu   $v1, $zero, 0x01
        lui     $v0, 0x1F80
        sb      $v1, 0x1040($v0)
        jal     kernel_busy_wait
        addiu   $a0, $zero, 20
        lhu     $v0, 0x104A($s0)
        addiu   $v1, $zero, -0x81
        ori     $v0, $v0, 0x10
        sh      $v0, 0x104A($s0)
        lui     $v0, 0xBF80
        sw      $v1, 0x1070($v0)
        lui     $v1, 0x1F80
3:      lhu     $v0, 0x1044($v1)        # until the answer is in
        nop
        andi    $v0, $v0, 2
        beq     $v0, $zero, 3b
        nop
        addiu   $a0, $zero, 40
        lbu     $v0, 0x1040($v1)
        jal     kernel_busy_wait
        lui     $s7, 0xBF80
        addiu   $v1, $zero, 82
4:      lw      $v0, 0x1070($s7)
        nop
        andi    $v0, $v0, 0x80
        bne     $v0, $zero, 5f
        addiu   $v1, $v1, -1
        bne     $v1, $zero, 4b
        nop
        b       .Lex_giveup
        nop
5:      addiu   $v1, $v1, 1
        lui     $s0, 0x1F80
        addiu   $v0, $zero, 0x42
        sb      $v0, 0x1040($s0)
        jal     kernel_busy_wait
        addiu   $a0, $zero, 25
        lhu     $v0, 0x104A($s0)
        nop
        ori     $v0, $v0, 0x10
        sh      $v0, 0x104A($s0)
        addiu   $v0, $zero, -0x81
        sw      $v0, 0x1070($s7)
6:      lhu     $v0, 0x1044($s0)
        nop
        andi    $v0, $v0, 2
        beq     $v0, $zero, 6b
        lui     $v0, 0x1F80
        lbu     $s0, 0x1040($v0)        # the identifier
        nop
        sb      $s0, 1($s2)
        andi    $s0, $s0, 0xF
        bne     $s0, $zero, 7f
        addiu   $v1, $zero, 82
        addiu   $s0, $zero, 16
7:      lui     $fp, 0xBF80
8:      lw      $v0, 0x1070($fp)
        nop
        andi    $v0, $v0, 0x80
        bne     $v0, $zero, 9f
        addiu   $v1, $v1, -1
        bne     $v1, $zero, 8b
        nop
        b       .Lex_giveup
        nop
9:      addiu   $v1, $v1, 1
        lui     $s7, 0x1F80
        sb      $zero, 0x1040($s7)
        jal     kernel_busy_wait
        addiu   $a0, $zero, 20
        lhu     $v0, 0x104A($s7)
        nop
        ori     $v0, $v0, 0x10
        sh      $v0, 0x104A($s7)
        addiu   $v0, $zero, -0x81
        sw      $v0, 0x1070($fp)
10:     lhu     $v0, 0x1044($s7)
        nop
        andi    $v0, $v0, 2
        beq     $v0, $zero, 10b
        lui     $v0, 0x1F80
        lbu     $v1, 0x1040($v0)        # the marker
        addiu   $v0, $zero, 0x5A
        bne     $v1, $v0, .Lex_giveup
        sll     $s0, $s0, 1
        addu    $s0, $s2, $s0           # where the data ends
.Lex_pair:
        addiu   $v0, $zero, 82
        lui     $s7, 0xBF80
11:     lw      $v1, 0x1070($s7)
        nop
        andi    $v1, $v1, 0x80
        bne     $v1, $zero, 12f
        addiu   $v0, $v0, -1
        bne     $v0, $zero, 11b
        nop
        b       .Lex_giveup
        nop
12:     addiu   $v0, $v0, 1
        lui     $a1, 1
        lw      $v0, PAD_SEND_MODE - 0x10000($a1)
        lui     $fp, 0x1F80
        beq     $v0, $zero, 13f
        nop
        lbu     $v0, 1($s3)
        nop
        b       14f
        and     $v0, $s1, $v0
13:     beq     $s1, $zero, 14f
        nop
        lbu     $v0, 1($s3)
        nop
        sltu    $v0, $zero, $v0
14:     sw      $a1, 0x10($sp)
        addiu   $a0, $zero, 10
        sb      $v0, 0x1040($fp)        # the pair's first byte
        jal     kernel_busy_wait
        nop
        lhu     $v0, 0x104A($fp)
        addiu   $v1, $zero, -0x81
        ori     $v0, $v0, 0x10
        sh      $v0, 0x104A($fp)
        lui     $v0, 0xBF80
        sw      $v1, 0x1070($v0)
        lw      $a1, 0x10($sp)
        lui     $v1, 0xBF80
15:     lhu     $v0, 0x1044($fp)
        nop
        andi    $v0, $v0, 2
        bne     $v0, $zero, 17f
        nop
        lw      $v0, 0x1070($v1)
        nop
        andi    $v0, $v0, 0x80
        beq     $v0, $zero, 15b
        nop
        lui     $v1, 0x1F80             # acknowledged before its byte came: give up
16:     lhu     $v0, 0x1044($v1)
        nop
        andi    $v0, $v0, 2
        beq     $v0, $zero, 16b
        nop
        b       .Lex_giveup
        nop
17:     lbu     $v0, 0x1040($fp)
        addiu   $v1, $zero, 82
        sb      $v0, 2($s2)
        lui     $a0, 0xBF80
18:     lw      $v0, 0x1070($a0)
        nop
        andi    $v0, $v0, 0x80
        bne     $v0, $zero, 19f
        addiu   $v1, $v1, -1
        bne     $v1, $zero, 18b
        nop
        b       .Lex_giveup
        nop
19:     addiu   $v1, $v1, 1
        lw      $v0, PAD_SEND_MODE - 0x10000($a1)
        addiu   $s3, $s3, 2
        beq     $v0, $zero, 20f
        lui     $fp, 0x1F80
        lbu     $v0, 0($s3)
        nop
        b       21f
        and     $v0, $s1, $v0
20:     beq     $s1, $zero, 21f
        nop
        lbu     $v0, 0($s3)
        nop
        sltu    $v0, $zero, $v0
21:     sb      $v0, 0x1040($fp)        # the pair's second byte
        jal     kernel_busy_wait
        addiu   $a0, $zero, 10
        lhu     $v0, 0x104A($fp)
        addiu   $v1, $zero, -0x81
        ori     $v0, $v0, 0x10
        sh      $v0, 0x104A($fp)
        lui     $v0, 0xBF80
        sw      $v1, 0x1070($v0)
22:     lhu     $v0, 0x1044($fp)
        nop
        andi    $v0, $v0, 2
        beq     $v0, $zero, 22b
        nop
        lbu     $v0, 0x1040($fp)
        addiu   $s2, $s2, 2
        bne     $s2, $s0, .Lex_pair
        sb      $v0, 1($s2)
        addu    $s4, $s4, $s5           # complete
        lw      $v0, 0($s4)
        nop
        sb      $zero, 0($v0)
        sh      $zero, 0x104A($fp)
        lw      $ra, 0x3C($sp)
        lw      $fp, 0x38($sp)
        lw      $s7, 0x34($sp)
        lw      $s6, 0x30($sp)
        lw      $s5, 0x2C($sp)
        lw      $s4, 0x28($sp)
        lw      $s3, 0x24($sp)
        lw      $s2, 0x20($sp)
        lw      $s1, 0x1C($sp)
        lw      $s0, 0x18($sp)
        jr      $ra
        addiu   $sp, $sp, 64
.Lex_giveup:
        lw      $ra, 0x3C($sp)
        lw      $fp, 0x38($sp)
        lw      $s7, 0x34($sp)
        lw      $s5, 0x2C($sp)
        lw      $s4, 0x28($sp)
        lw      $s3, 0x24($sp)
        lw      $s2, 0x20($sp)
        lw      $s1, 0x1C($sp)
        lw      $s0, 0x18($sp)
        or      $a0, $s6, $zero
        lw      $s6, 0x30($sp)
        j       sio_port_reset          # which returns to our caller
        addiu   $sp, $sp, 64

        .org    0x3E6C - BLOCK_BASE     # the next area starts there
