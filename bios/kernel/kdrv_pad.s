# The pad services (0x3E6C-0x45EC): the poll, initialisation, start and
# stop of pads and cards, and the buffers' conversion and read.
        .include "bios.inc"
        .include "kernel/sio_driver.inc"

        BLOCK kdrv2c, 0x3E6C

# ---------------------------------------------------------------------------
# The pad poll, second routine of the queue entry 0xAECC (vertical blank):
# a packet with each port, the buffers' conversion when asked, the
# vertical blank's acknowledge, and, with card transfers on, the transfer
# of the other port (its tail at 0x4000) or the abort of a stuck one.
FUNC pad_poll, 0x3E6C
        lui     $v0, 1
        lw      $v0, PAD_ON - 0x10000($v0)
        addiu   $sp, $sp, -32
        sw      $ra, 0x1C($sp)
        sw      $s1, 0x18($sp)
        beq     $v0, $zero, 1f
        sw      $s0, 0x14($sp)
        jal     pad_exchange
        addiu   $a0, $zero, 0
        jal     pad_exchange
        addiu   $a0, $zero, 1
        addiu   $v0, $zero, 0
        lw      $v0, PAD_READ_ON($v0)
        nop
        beq     $v0, $zero, 1f
        nop
        jal     0x45A4
        nop
1:      lui     $v0, 1
        lw      $v0, PAD_VBL_KEEP - 0x10000($v0)
        nop
        bne     $v0, $zero, 2f
        lui     $v0, 1
        lw      $v0, PAD_VBL_ACK - 0x10000($v0)
        nop
        beq     $v0, $zero, 2f
        lui     $v0, 0xBF80
        addiu   $v1, $zero, -2
        sw      $v1, 0x1070($v0)        # the vertical blank acknowledged
2:      lui     $v0, 1
        lw      $v0, PAD_CARDS - 0x10000($v0)
        nop
        beq     $v0, $zero, pad_poll_out
        addiu   $a1, $zero, 4
        lui     $s0, 0xF000
        jal     0x26E4
        addiu   $a0, $s0, 0x11
        ori     $a1, $zero, 0x8000
        jal     0x26E4
        ori     $a0, $s0, 0x11
        addiu   $a1, $zero, 0x100
        jal     0x26E4
        ori     $a0, $s0, 0x11
        addiu   $a1, $zero, 0x200
        jal     0x26E4
        ori     $a0, $s0, 0x11
        addiu   $a1, $zero, 0x2000
        jal     0x26E4
        ori     $a0, $s0, 0x11
        addiu   $v1, $zero, 0
        lw      $a1, SIO_TRANSFER($v1)
        addiu   $v0, $zero, 0
        addiu   $a0, $zero, 0
        beq     $a1, $zero, .Lpoll_other
        addiu   $v0, $v0, 0x4C4C
        sw      $zero, SIO_TRANSFER($v1)        # abort the stuck transfer
        addiu   $v1, $zero, 0
        sw      $zero, 0x4C48($v1)
        addiu   $a2, $zero, -0x81
        lui     $v1, 0xBF80
        sw      $a2, 0x1070($v1)
        lw      $a1, 0x1074($v1)
        lui     $s1, 0x1F80
        and     $a1, $a1, $a2
        sw      $a1, 0x1074($v1)
        sh      $zero, 0x104A($s1)
        addiu   $v1, $zero, 0
        sw      $zero, 0x4C44($v1)
        lw      $v1, 0x4C58($a0)
        addiu   $a0, $zero, 0x11
        addu    $v0, $v0, $v1
        sb      $a0, 0($v0)
        addiu   $v0, $zero, 0
        sw      $v1, 0x4C54($v0)
        addiu   $t1, $zero, 0xA9
        addiu   $v0, $zero, 0xA0
        jalr    $v0
        nop
        addiu   $a1, $zero, 0x100
        jal     0x2610
        ori     $a0, $s0, 0x11
        lui     $a1, 1
        addiu   $a1, $a1, 0xAEB0 - 0x10000
        jal     0x1EDC
        addiu   $a0, $zero, 1
        addiu   $v0, $zero, 0x40
        sh      $v0, 0x104A($s1)
        addiu   $v0, $zero, 0x88
        sh      $v0, 0x104E($s1)
        addiu   $v0, $zero, 0x0D
        sh      $v0, 0x1048($s1)
        sh      $zero, 0x104A($s1)
pad_poll_out:
        lw      $ra, 0x1C($sp)
        lw      $s1, 0x18($sp)
        lw      $s0, 0x14($sp)
        jr      $ra
        addiu   $sp, $sp, 32
# The other port becomes the current one; when it has a card request
# (status bit 0 clear), its transfer is set up (the fast path's words, the
# driver's queue entry into slot 1) and the step driver runs its first
# step, returning to the poll's caller.
.Lpoll_other:                           # a0 = 0, v0 = the status bytes
        lw      $a1, 0x4C58($a0)
        addiu   $v1, $zero, 1
        subu    $v1, $v1, $a1
        addu    $v0, $v0, $v1
        sw      $v1, 0x4C58($a0)
        lbu     $a0, 0($v0)
        nop
        andi    $a0, $a0, 1
        bne     $a0, $zero, pad_poll_out        # idle
        sll     $v1, $v1, 2
        sw      $zero, 0x4C30($zero)
        sw      $zero, 0x4C40($zero)
        lw      $a1, 0x4C28($v1)        # the buffer
        nop
        sw      $a1, 0x4C38($zero)
        sw      $v0, 0x4C3C($zero)      # the status byte
        addiu   $v0, $v1, 0x4C20
        sw      $v0, 0x4C34($zero)      # the checksum word
        lui     $s0, 1
        addiu   $a1, $s0, 0xAEB0 - 0x10000
        jal     0x1EDC
        addiu   $a0, $zero, 1
        addiu   $a1, $s0, 0xAEB0 - 0x10000
        jal     0x1EB8
        addiu   $a0, $zero, 1
        lw      $ra, 0x1C($sp)
        lw      $s1, 0x18($sp)
        lw      $s0, 0x14($sp)
        sw      $zero, 0x4C48($zero)
        addiu   $a0, $zero, 1
        addiu   $sp, $sp, 32
        j       sio_step_driver
        sw      $zero, 0x4C50($zero)

# The vertical-blank acknowledge switch: v0 = the old word, a0 the new.
FUNC pad_vblank_switch, 0x40A0
        lui     $v1, 1
        lw      $v0, PAD_VBL_ACK - 0x10000($v1)
        jr      $ra
        sw      $a0, PAD_VBL_ACK - 0x10000($v1)

# The transmit buffers of the two ports (a0, a2).
FUNC pad_send_buffers, 0x40B0
        lui     $v0, 1
        sw      $a0, PAD_SEND - 0x10000($v0)
        addiu   $v0, $v0, PAD_SEND - 0x10000
        jr      $ra
        sw      $a2, 4($v0)

# Pad initialisation (B0:12): a0/a1 = port 1's buffer and length, a2/a3 =
# port 2's. Clears them, registers them, builds the poll's queue entry and
# turns the poll's exchanges on. v0 = 1.
FUNC pad_init, 0x40C4
        addiu   $sp, $sp, -32
        sw      $s1, 24($sp)
        sw      $s0, 20($sp)
        or      $s1, $a1, $zero
        or      $s0, $a0, $zero
        lui     $a1, 0xBFC1
        addiu   $a1, $a1, -0x6390       # 0xBFC09C70
        sw      $a2, 40($sp)
        sw      $a3, 44($sp)
        sw      $ra, 28($sp)
        lui     $a0, 0xBFC1
        jal     kernel_call_a0_3f
        addiu   $a0, $a0, -0x6480       # 0xBFC09B80
        sw      $zero, PAD_READ_ON($zero)
        lui     $v0, 1
        sw      $zero, PAD_SEND - 0x10000($v0)
        addiu   $v0, $v0, PAD_SEND - 0x10000
        sw      $zero, 4($v0)
        lw      $a2, 40($sp)
        lui     $v0, 1
        sw      $s0, PAD_BUFFERS - 0x10000($v0)
        addiu   $v0, $v0, PAD_BUFFERS - 0x10000
        lw      $a3, 44($sp)
        beq     $s0, $zero, 2f
        sw      $a2, 4($v0)
        blez    $s1, 2f
        nop
        addu    $s1, $s0, $s1
1:      sb      $zero, 0($s0)
        addiu   $s0, $s0, 1
        bne     $s0, $s1, 1b
        nop
2:      beq     $a2, $zero, 4f
        nop
        blez    $a3, 4f
        nop
        addu    $a3, $a2, $a3
3:      sb      $zero, 0($a2)
        addiu   $a2, $a2, 1
        bne     $a2, $a3, 3b
        nop
4:      lui     $v0, 1
        addiu   $v1, $zero, 0x3E6C
        sw      $zero, PAD_RECORD - 0x10000($v0)
        addiu   $v0, $v0, PAD_RECORD - 0x10000
        sw      $v1, 4($v0)             # second routine: the poll
        addiu   $v1, $zero, 0x371C
        sw      $v1, 8($v0)             # first: the vertical-blank test
        sw      $zero, 12($v0)
        lw      $ra, 28($sp)
        lui     $v0, 1
        addiu   $v1, $zero, 1
        lw      $s1, 24($sp)
        lw      $s0, 20($sp)
        sw      $v1, PAD_ON - 0x10000($v0)
        addiu   $v0, $zero, 1
        jr      $ra
        addiu   $sp, $sp, 32

# The pad and card services' start and stop: in a critical section, the
# poll's entry taken out of queue slot 2 and (start) put back at its head,
# after SIO0 is set up; (stop) the root counter acknowledges the vertical
# blank again. Both keep a 24-byte frame (ra at 20, s0 at 16).
.macro POLL_QUEUE_IN
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        jal     sio_setup
        sw      $s0, 16($sp)
        addiu   $a0, $zero, 1
        syscall 0
        lui     $s0, 1
        addiu   $a1, $s0, PAD_RECORD - 0x10000
        jal     0x1EDC
        addiu   $a0, $zero, 2
        addiu   $a1, $s0, PAD_RECORD - 0x10000
        jal     0x1EB8
        addiu   $a0, $zero, 2
.endm
.macro POLL_QUEUE_OUT
        addiu   $sp, $sp, -24
        addiu   $a0, $zero, 1
        sw      $ra, 20($sp)
        syscall 0
        addiu   $a1, $zero, 1
        jal     0x1D84
        addiu   $a0, $zero, 3
        lui     $a1, 1
        addiu   $a1, $a1, PAD_RECORD - 0x10000
        jal     0x1EDC
        addiu   $a0, $zero, 2
.endm

# Pad start (B0:13): SIO0 set up, the poll's entry into queue slot 2, the
# vertical blank acknowledged and unmasked, the root counter's own
# acknowledge of it off (the poll acknowledges it).
FUNC pad_start, 0x41B8
        POLL_QUEUE_IN
        lui     $v0, 0xBF80
        addiu   $v1, $zero, -2
        sw      $v1, 0x1070($v0)
        lw      $v1, 0x1074($v0)
        addiu   $a1, $zero, 0
        ori     $v1, $v1, 1
        sw      $v1, 0x1074($v0)
        addiu   $a0, $zero, 3
        addiu   $v1, $zero, 1
        lui     $v0, 1
        jal     0x1D84
        sw      $v1, PAD_VBL_ACK - 0x10000($v0)
        addiu   $a0, $zero, 2
        syscall 0
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 24

# Pad stop (B0:14): the root counter acknowledges the vertical blank again
# and the poll leaves the queue.
FUNC pad_stop, 0x4234
        POLL_QUEUE_OUT
        addiu   $a0, $zero, 2
        syscall 0
        lw      $ra, 20($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# Card driver initialisation (B0:4A, a0 = the poll's pad exchanges on or
# off): both ports idle, the poll's and the step driver's queue entries
# built, the fast path's call copied into the exception entry (0x281C) and
# the cache flushed. v0 = the old word 0xAEAC, which becomes 1.
FUNC card_init, 0x4278
        lui     $v0, 1
        addiu   $v1, $zero, 0x3E6C
        addiu   $sp, $sp, -24
        sw      $zero, PAD_RECORD - 0x10000($v0)
        addiu   $v0, $v0, PAD_RECORD - 0x10000
        sw      $s0, 16($sp)
        sw      $ra, 20($sp)
        sw      $v1, 4($v0)
        addiu   $v1, $zero, 0x371C
        sw      $v1, 8($v0)
        sw      $zero, 12($v0)
        sw      $zero, SIO_TRANSFER($zero)
        addiu   $v1, $zero, 0x101
        sw      $zero, 0x4C58($zero)
        sh      $v1, 0x4C4C($zero)      # both ports idle
        or      $s0, $a0, $zero
        lui     $a0, 1
        addiu   $v0, $a0, 0xAEB0 - 0x10000
        addiu   $v1, $zero, 0x3834
        sw      $v1, 4($v0)             # second routine: the step driver
        addiu   $v1, $zero, 0x36D8
        sw      $v1, 8($v0)             # first: the IRQ7 test
        sw      $zero, 0($v0)
        lui     $v1, 0xBFC0
        sw      $zero, 12($v0)
        addiu   $a0, $zero, 0x281C
        addiu   $v0, $zero, 0
        ori     $v1, $v1, 0x76F4
        addiu   $a1, $zero, 16
1:      addu    $a3, $v1, $v0
        lw      $a3, 0($a3)
        addu    $a2, $a0, $v0
        addiu   $v0, $v0, 4
        bne     $v0, $a1, 1b
        sw      $a3, 0($a2)
        addiu   $t1, $zero, 0x44
        addiu   $v0, $zero, 0xA0
        jalr    $v0
        nop
        lui     $v1, 1
        lw      $ra, 20($sp)
        addiu   $a0, $zero, 1
        lw      $v0, 0xAEAC - 0x10000($v1)
        sw      $a0, 0xAEAC - 0x10000($v1)
        lui     $v1, 1
        sw      $s0, PAD_ON - 0x10000($v1)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 24

# Card service start (B0:4B): the pad start's road (SIO0 set up, the poll
# into queue slot 2, the vertical blank unmasked, the root counter's own
# acknowledge of it off) without acknowledging the vertical blank, and the
# poll runs the card transfers from now on. v0 = 1.
FUNC card_start, 0x435C
        POLL_QUEUE_IN
        lui     $v1, 0xBF80
        lw      $v0, 0x1074($v1)
        addiu   $s0, $zero, 1
        ori     $v0, $v0, 1
        sw      $v0, 0x1074($v1)
        addiu   $a1, $zero, 0
        lui     $v0, 1
        addiu   $a0, $zero, 3
        jal     0x1D84
        sw      $s0, PAD_VBL_ACK - 0x10000($v0)
        lui     $v0, 1
        sw      $s0, PAD_CARDS - 0x10000($v0)
        addiu   $a0, $zero, 2
        syscall 0
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        addiu   $v0, $zero, 1
        jr      $ra
        addiu   $sp, $sp, 24

# Card service stop (B0:4C): as the pad stop, and the poll runs no card
# transfer any more; the critical section is left at 0x4414. v0 = 1.
FUNC card_stop, 0x43DC
        POLL_QUEUE_OUT
        lui     $v0, 1
        sw      $zero, PAD_CARDS - 0x10000($v0)
        addiu   $a0, $zero, 2
card_stop_leave:
        syscall 0
        lw      $ra, 20($sp)
        addiu   $v0, $zero, 1
        jr      $ra
        addiu   $sp, $sp, 24

# ---------------------------------------------------------------------------
# A port's reply as a button word at a0 (a1 = the receive buffer): a
# complete digital (0x41) or analog (0x23) reply gives its button bytes
# swapped; the analog one also sets the bits its sticks do not press.
FUNC pad_convert, 0x4428
        lbu     $v0, 0($a1)
        nop
        bne     $v0, $zero, 9f          # not complete: nothing
        nop
        lbu     $a2, 1($a1)
        nop
        xori    $v0, $a2, 0x41
        beq     $v0, $zero, 1f
        xori    $v0, $a2, 0x23
        bne     $v0, $zero, 9f
        nop
1:      lhu     $v1, 2($a1)
        nop
        andi    $v0, $v1, 0xFFFF
        srl     $v0, $v0, 8
        sll     $v1, $v1, 8
        addu    $v0, $v0, $v1
        addiu   $v1, $zero, 0x23
        beq     $a2, $v1, 2f
        ori     $v1, $v0, 0x7C7
8:      sh      $v0, 0($a0)
9:      jr      $ra
        nop
2:      sh      $v1, 0($a0)
        lbu     $v1, 5($a1)
        nop
        sltiu   $v1, $v1, 17
        bne     $v1, $zero, 3f
        addiu   $v1, $zero, -0x41
        and     $v0, $v0, $v1
        ori     $v0, $v0, 0x787
        sh      $v0, 0($a0)
3:      lbu     $v0, 6($a1)
        nop
        sltiu   $v0, $v0, 17
        bne     $v0, $zero, 9b
        nop
        lhu     $v0, 0($a0)
        b       8b
        andi    $v0, $v0, 0xFF7F

# The pad service by mode (B0:15): for 0x20000000 and 0x20000001 the two
# ports' buffers at 0xAF1C and 0xAEF8, the result word at a1 filled by the
# poll, and the service started; v0 = 2, or 0 for any other mode.
FUNC pad_setup_by_mode, 0x44C8
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        sw      $s2, 24($sp)
        sw      $s1, 20($sp)
        sw      $s0, 16($sp)
        sw      $a1, 4($sp)
        sw      $a2, 8($sp)
        sw      $a3, 12($sp)
        lui     $v0, 0x1000
        ori     $v0, $v0, 1
        beq     $a0, $v0, .Lps_old
        lui     $v0, 0xE000
        addu    $v0, $a0, $v0
        sltiu   $v0, $v0, 2
        beq     $v0, $zero, .Lps_other
        lui     $s1, 1
        lui     $a0, 0xBFC1
        addiu   $a0, $a0, -0x6378       # 0xBFC09C88
        or      $s0, $a1, $zero
        jal     kernel_call_a0_3f
        lui     $s2, 1
        addiu   $a2, $zero, 34
        addiu   $a1, $zero, 0xFF
        jal     kernel_memfill
        addiu   $a0, $s1, 0xAF1C - 0x10000
        addiu   $a2, $zero, 34
        addiu   $a1, $zero, 0xFF
        jal     kernel_memfill
        addiu   $a0, $s2, 0xAEF8 - 0x10000
        addiu   $a3, $zero, 34
        addiu   $a2, $s2, 0xAEF8 - 0x10000
        addiu   $a1, $zero, 34
        jal     pad_init
        addiu   $a0, $s1, 0xAF1C - 0x10000
        addiu   $v0, $zero, 0
        jal     pad_start
        sw      $s0, PAD_READ_ON($v0)
        addiu   $v0, $zero, 2
.Lps_out:
        lw      $ra, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 32
.Lps_old:
        lui     $a0, 0xBFC1
        jal     kernel_call_a0_3f
        addiu   $a0, $a0, -0x6350       # 0xBFC09CB0
        b       .Lps_out
        addiu   $v0, $zero, 0
.Lps_other:
        or      $a1, $a0, $zero
        lui     $a0, 0xBFC1
        jal     kernel_call_a0_3f
        addiu   $a0, $a0, -0x6324       # 0xBFC09CDC
        b       .Lps_out
        addiu   $v0, $zero, 0

# Both ports' button words into the result word (B0:16, and the poll when
# the service by mode runs): port 1 in its low half, port 2 in its high.
FUNC pad_read, 0x45A4
        addiu   $v0, $zero, 0
        lw      $a3, PAD_READ_ON($v0)
        addiu   $sp, $sp, -24
        addiu   $v0, $zero, -1
        lui     $a1, 1
        addiu   $a1, $a1, 0xAF1C - 0x10000
        sw      $ra, 20($sp)
        or      $a0, $a3, $zero
        jal     pad_convert
        sw      $v0, 0($a3)
        lui     $a1, 1
        addiu   $a1, $a1, 0xAEF8 - 0x10000
        jal     pad_convert
        addiu   $a0, $a3, 2
        lw      $ra, 20($sp)
        lw      $v0, 0($a3)
        jr      $ra
        addiu   $sp, $sp, 24
