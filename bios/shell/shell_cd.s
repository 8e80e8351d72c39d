# The shell's CD-ROM driver: the transfer, the poll and its retries, the
# interrupt handlers, the volume and the disc search.
        .include "bios.inc"
        .include "shell/fixed.inc"

        BLOCK shell_2, 0x80030C60

# Byte fill: a2 bytes of a1 from a0; v0 = a0.
FUNC shell_byte_fill, 0x80030C60
        or      $v0, $a0, $zero
        addu    $v1, $a0, $a2
1:      beq     $v0, $v1, 2f
        nop
        sb      $a1, 0($v0)
        b       1b
        addiu   $v0, $v0, 1
2:      jr      $ra
        or      $v0, $a0, $zero

# Starts the DMA of the drive's sector into the buffer and sends Pause.
FUNC shell_cd_transfer, 0x80030C84
        lui     $v0, 0x1F80
        lui     $v1, 0x0002
        ori     $v1, $v1, 0x0943
        sw      $v1, 0x1018($v0)        # CD-ROM delay/size
        ori     $v1, $zero, 0x132C
        sw      $v1, 0x1020($v0)        # COM delay
        sb      $zero, 0x1800($v0)
        lbu     $v1, 0x1800($v0)        # status, discarded
        sb      $zero, 0x1803($v0)
        lbu     $v1, 0x1803($v0)        # interrupt enable, discarded
        sb      $zero, 0x1800($v0)
        addiu   $v1, $zero, 0x80
        sb      $v1, 0x1803($v0)        # want data
        lw      $v1, 0x10F4($v0)
        lui     $a0, 0x00FF
        ori     $a0, $a0, 0xFFFF
        and     $v1, $v1, $a0           # no flag acknowledged
        lui     $a0, 0x0088
        or      $v1, $v1, $a0
        sw      $v1, 0x10F4($v0)        # DICR: master and channel 3 enable
        lw      $v1, 0x10F0($v0)
        nop
        ori     $v1, $v1, 0x8000
        sw      $v1, 0x10F0($v0)        # DPCR: channel 3 on
        lui     $v1, 0x8004
        ori     $v1, $v1, 0x3D90
        sw      $v1, 0x10B0($v0)
        lui     $v1, 0x0001
        ori     $v1, $v1, 0x0200
        sw      $v1, 0x10B4($v0)        # one block of 0x200 words
        lui     $v1, 0x1100
        sw      $v1, 0x10B8($v0)        # start, device to RAM
        sb      $zero, 0x1800($v0)
        addiu   $v1, $zero, 0x09
        jr      $ra
        sb      $v1, 0x1801($v0)        # Pause

# Start: acknowledge and enable every interrupt, Init, S = 1.
FUNC shell_cd_start, 0x80030D18
        lui     $v0, 0x1F80
        addiu   $v1, $zero, 1
        sb      $v1, 0x1800($v0)
        addiu   $a0, $zero, 0x1F
        sb      $a0, 0x1803($v0)
        sb      $v1, 0x1800($v0)
        sb      $a0, 0x1802($v0)
        sb      $zero, 0x1800($v0)
        addiu   $a0, $zero, 0x0A
        sb      $a0, 0x1801($v0)
        lui     $a0, 0x8004
        jr      $ra
        sw      $v1, 0x3D8C($a0)

# 1 when the driver is idle or has seen 10 errors or more.
FUNC shell_cd_finished, 0x80030D50
        lui     $v1, 0x8004
        lw      $v0, 0x3D8C($v1)
        nop
        beq     $v0, $zero, 1f
        addiu   $v0, $zero, 1
        lw      $v0, 0x4590($v1)
        nop
        sltiu   $v0, $v0, 10
        jr      $ra
        xori    $v0, $v0, 1
1:      jr      $ra
        nop

# 1 when a sought name was found (S 14 or 15).
FUNC shell_cd_found, 0x80030D80
        lui     $v1, 0x8004
        lw      $v0, 0x3D8C($v1)
        nop
        addiu   $v0, $v0, -14
        jr      $ra
        sltiu   $v0, $v0, 2

FUNC shell_cd_state15, 0x80030D98
        lui     $v1, 0x8004
        lw      $v0, 0x3D8C($v1)
        nop
        xori    $v0, $v0, 15
        jr      $ra
        sltiu   $v0, $v0, 1

# The poll: a0 = back-off length in calls (0: do not count a back-off).
# Notices the end of a sector DMA, counts a back-off down and repeats the
# state's command at its end, or serves the drive's interrupt. Every
# handler runs in this frame and ends at the join; the handlers find the
# driver's words from a base of their own, so they touch no s register.
FUNC shell_cd_poll, 0x80030DB0
        addiu   $sp, $sp, -0x38
        sw      $s0, 0x1C($sp)
        sw      $ra, 0x34($sp)
        sw      $s5, 0x30($sp)
        sw      $s4, 0x2C($sp)
        sw      $s3, 0x28($sp)
        sw      $s2, 0x24($sp)
        sw      $s1, 0x20($sp)
        lui     $s0, 0x8004
        lw      $v0, 0x3D8C($s0)
        addiu   $v1, $zero, 12
        beq     $v0, $v1, .Lcd_dma
        addiu   $v1, $zero, 13          # the state once the DMA is done
        addiu   $v1, $zero, 14
        beq     $v0, $v1, shell_cd_join
        addiu   $v1, $zero, 8
        bne     $v0, $v1, .Lcd_backoff
        addiu   $v1, $zero, 9
.Lcd_dma:
        lui     $a2, 0x1F80
        lw      $a3, 0x10B8($a2)
        lui     $t0, 0x0100
        and     $a3, $a3, $t0
        bne     $a3, $zero, .Lcd_backoff  # channel 3 still busy
        lui     $t0, 0x00FF
        lw      $a3, 0x10F4($a2)
        ori     $t0, $t0, 0xFFFF
        and     $a3, $a3, $t0
        lui     $t0, 0x8800
        or      $a3, $a3, $t0
        sw      $a3, 0x10F4($a2)        # acknowledge channel 3 only
        sw      $v1, 0x3D8C($s0)
.Lcd_backoff:
        lui     $s2, 0x8004
        lw      $v1, 0x4594($s2)
        nop
        beq     $v1, $zero, shell_cd_service
        addiu   $a1, $zero, 1
        beq     $a0, $zero, shell_cd_join
        sltu    $a0, $v1, $a0
        bne     $a0, $zero, shell_cd_backoff_store
        addiu   $v0, $v1, 1
        sw      $zero, 0x4594($s2)      # the back-off is over: retry
        j       shell_cd_retry
        lw      $v0, 0x3D8C($s0)

# The join of the whole driver: the poll's frame back, return to its caller.
FUNC shell_cd_join, 0x80030E78
        lw      $ra, 0x34($sp)
        lw      $s5, 0x30($sp)
        lw      $s4, 0x2C($sp)
        lw      $s3, 0x28($sp)
        lw      $s2, 0x24($sp)
        lw      $s1, 0x20($sp)
        lw      $s0, 0x1C($sp)
        jr      $ra
        addiu   $sp, $sp, 0x38

# The retry after a back-off, v0 = S: GetTN again in state 3, GetID in 4,
# the whole sequence again in 1 and 2 (the start routine returns straight
# to the poll's caller); nothing in the other states.
FUNC shell_cd_retry, 0x80030E9C
        addiu   $v1, $zero, 3
        beq     $v0, $v1, shell_cd_send_gettn
        addiu   $v1, $zero, 4
        beq     $v0, $v1, shell_cd_send_getid
        addiu   $v0, $v0, -1
        sltiu   $v0, $v0, 2
        beq     $v0, $zero, shell_cd_join
        nop
        lw      $ra, 0x34($sp)
        lw      $s5, 0x30($sp)
        lw      $s4, 0x2C($sp)
        lw      $s3, 0x28($sp)
        lw      $s2, 0x24($sp)
        lw      $s1, 0x20($sp)
        lw      $s0, 0x1C($sp)
        j       shell_cd_start
        addiu   $sp, $sp, 0x38

# The shared tails: GetID, GetTN, a command byte, the state word.
FUNC shell_cd_send_getid, 0x80030EE0
        b       1f
        addiu   $v1, $zero, 0x1A
shell_cd_send_gettn:
        addiu   $v1, $zero, 0x13
1:      lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
shell_cd_command:                       # command v1, bank 0 selected, v0 = 0x1F800000
        sb      $v1, 0x1801($v0)
        j       shell_cd_join
        nop
shell_cd_set_state:                     # S = v0
        lui     $t3, 0x8004
        j       shell_cd_join
        sw      $v0, 0x3D8C($t3)

# Reads and acknowledges the interrupt flag, then the handler of its type.
FUNC shell_cd_service, 0x80030F10
        lui     $v0, 0x1F80
        sb      $a1, 0x1800($v0)
        lui     $v1, 0xBF80
        lbu     $a2, 0x1803($v1)
        addiu   $a3, $zero, 7
        andi    $t0, $a2, 7
        beq     $t0, $zero, 1f
        andi    $t1, $a2, 0x18
        sb      $a1, 0x1800($v0)
        sb      $a3, 0x1803($v0)        # bits 0-2, whatever the type
1:      beq     $t1, $zero, 2f
        addiu   $t0, $t0, -1
        sb      $a1, 0x1800($v0)
        sb      $t1, 0x1803($v0)
2:      andi    $t0, $t0, 0xFF
        sltiu   $t1, $t0, 5
        beq     $t1, $zero, shell_cd_join
        sll     $t0, $t0, 2
        lui     $t1, 0x8004
        addu    $t1, $t1, $t0
        lw      $t1, 0x35B4($t1)        # handler by type
        nop
        jr      $t1
        nop

# INT1, data ready: the sector's transfer in states 7 and 11.
FUNC shell_cd_int1, 0x80030F84
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        lui     $v1, 0xBF80
        lbu     $v1, 0x1801($v1)
        lui     $v0, 0x8004
        lw      $v0, 0x3D8C($v0)
        addiu   $v1, $zero, 7
        beq     $v0, $v1, 1f
        addiu   $v1, $zero, 11
        bne     $v0, $v1, shell_cd_join
        nop
        jal     shell_cd_transfer
        nop
        j       shell_cd_set_state
        addiu   $v0, $zero, 12
1:      jal     shell_cd_transfer
        nop
        j       shell_cd_set_state
        addiu   $v0, $zero, 8

# INT2, complete: the case of the state.
FUNC shell_cd_int2, 0x80030FD0
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        lui     $v1, 0xBF80
        lbu     $v1, 0x1801($v1)        # status, discarded
        lui     $v0, 0x8004
        lw      $v0, 0x3D8C($v0)
        nop
        addiu   $v0, $v0, -1
        sltiu   $v1, $v0, 13
        beq     $v1, $zero, shell_cd_join
        sll     $v0, $v0, 2
        lui     $v1, 0x8004
        addu    $v1, $v1, $v0
        lw      $v1, 0x35C8($v1)
        nop
        jr      $v1
        nop

# Init done: Init again, S = 2.
FUNC shell_cd_int2_init, 0x80031014
        lui     $t3, 0x8004
        addiu   $v0, $zero, 2
        sw      $v0, 0x3D8C($t3)
        sw      $zero, 0x4590($t3)      # the error count
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        j       shell_cd_command
        addiu   $v1, $zero, 0x0A

# Second Init done: GetTN, S = 3.
FUNC shell_cd_int2_init2, 0x80031038
        lui     $t3, 0x8004
        addiu   $v0, $zero, 3
        sw      $v0, 0x3D8C($t3)
        j       shell_cd_send_gettn
        sw      $zero, 0x4590($t3)

# GetID answered: its other seven bytes, Setmode 0, S = 5.
FUNC shell_cd_int2_getid, 0x80031058
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        addiu   $a2, $zero, 7
        lui     $v1, 0xBF80
1:      lbu     $a3, 0x1801($v1)
        addiu   $a2, $a2, -1
        bne     $a2, $zero, 1b
        nop
        sb      $zero, 0x1800($v0)
        sb      $zero, 0x1802($v0)
        addiu   $v1, $zero, 0x0E
        sb      $v1, 0x1801($v0)
        j       shell_cd_set_state
        addiu   $v0, $zero, 5

# Sector 16 in the buffer: a volume descriptor of version 1, or a back-off
# and the sequence again. Seeks to the root directory's first sector.
FUNC shell_cd_volume, 0x80031094
        lui     $a0, 0x8004
        ori     $a0, $a0, 0x3D90
        lbu     $v0, 1($a0)
        addiu   $v1, $zero, 0x43
        bne     $v0, $v1, .Lcd_fail
        lbu     $v0, 2($a0)
        addiu   $v1, $zero, 0x44
        bne     $v0, $v1, .Lcd_fail
        lbu     $v0, 3($a0)
        addiu   $v1, $zero, 0x30
        bne     $v0, $v1, .Lcd_fail
        lbu     $v1, 4($a0)
        nop
        bne     $v1, $v0, .Lcd_fail
        lbu     $v0, 5($a0)
        addiu   $v1, $zero, 0x31
        bne     $v0, $v1, .Lcd_fail
        lbu     $v0, 6($a0)
        addiu   $v1, $zero, 1
        bne     $v0, $v1, .Lcd_fail
        lhu     $v0, 0x9E($a0)          # the extent, from two halves (it is not aligned)
        lhu     $v1, 0xA0($a0)
        sh      $v0, 0x10($sp)
        sh      $v1, 0x12($sp)
        lw      $v0, 0x10($sp)
        nop
        addiu   $v0, $v0, 150
        addiu   $v1, $zero, 4500
        divu    $zero, $v0, $v1
        bne     $v1, $zero, 1f
        nop
        break   7
1:      mflo    $a0                     # minutes
        mfhi    $a1                     # the rest in frames
        addiu   $v1, $zero, 10
        divu    $zero, $a0, $v1
        bne     $v1, $zero, 2f
        nop
        break   7
2:      mflo    $a2
        mfhi    $a3
        sll     $a2, $a2, 4
        addu    $a2, $a2, $a3           # minute in BCD
        addiu   $v1, $zero, 75
        divu    $zero, $a1, $v1
        bne     $v1, $zero, 3f
        nop
        break   7
3:      mflo    $a3                     # seconds
        mfhi    $t0                     # frames
        addiu   $v1, $zero, 10
        divu    $zero, $a3, $v1
        bne     $v1, $zero, 4f
        nop
        break   7
4:      mfhi    $a3
        addiu   $v1, $zero, 750
        divu    $zero, $a1, $v1
        bne     $v1, $zero, 5f
        nop
        break   7
5:      mflo    $a1
        sll     $a1, $a1, 4
        addu    $a1, $a1, $a3           # second in BCD
        addiu   $v1, $zero, 10
        divu    $zero, $t0, $v1
        bne     $v1, $zero, 6f
        nop
        break   7
6:      mflo    $a3
        mfhi    $t0
        sll     $a3, $a3, 4
        addu    $a3, $a3, $t0           # frame in BCD
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        sb      $a2, 0x1802($v0)
        sb      $a1, 0x1802($v0)
        sb      $a3, 0x1802($v0)
        addiu   $v1, $zero, 0x02
        sb      $v1, 0x1801($v0)        # Setloc
        j       shell_cd_set_state
        addiu   $v0, $zero, 10
.Lcd_fail:                              # S = 1 after a back-off
        lui     $t3, 0x8004
        addiu   $v0, $zero, 1
        sw      $v0, 0x3D8C($t3)
shell_cd_backoff_store:                 # back-off counter = v0
        lui     $t3, 0x8004
        j       shell_cd_join
        sw      $v0, 0x4594($t3)
shell_cd_search_body:                   # a record at s1: its identifier if it is 9 or 12 bytes
        lbu     $a2, 0x20($s1)
        addiu   $v1, $zero, 9
        beq     $a2, $v1, 1f
        addiu   $a1, $s4, 0x34E8
        addiu   $v1, $zero, 12
        bne     $a2, $v1, 2f
        or      $v0, $zero, $zero
        or      $a1, $s5, $zero
1:      addiu   $a0, $s1, 0x21
        addiu   $t1, $zero, 0x18
        addiu   $t2, $zero, 0xA0
        jalr    $t2                     # the kernel's compare of a2 bytes
        nop
        sltiu   $v0, $v0, 1             # found when equal
2:      lbu     $v1, 0($s1)
        nop
        addu    $s1, $s1, $v1
        sltu    $v1, $s1, $s3
        bne     $v1, $zero, shell_cd_search_head
        nop
shell_cd_search_end:
        beq     $v0, $zero, .Lcd_fail
        nop
        j       shell_cd_set_state
        addiu   $v0, $zero, 14

# The root directory's first sector in the buffer: looks for either name.
FUNC shell_cd_search, 0x80031260
        lui     $s1, 0x8004
        ori     $s1, $s1, 0x3D90        # the record
        lui     $s3, 0x8004
        ori     $s3, $s3, 0x4590        # the buffer's end
        lui     $s4, 0x8004
        ori     $s5, $s4, 0x34F4        # the second name
        or      $v0, $zero, $zero       # found
shell_cd_search_head:
        lbu     $v1, 0($s1)
        nop
        beq     $v1, $zero, shell_cd_search_end
        nop
        beq     $v0, $zero, shell_cd_search_body
        nop
        j       shell_cd_set_state
        addiu   $v0, $zero, 14

# INT3, acknowledge: the case of the state.
FUNC shell_cd_int3, 0x800312A0
        lui     $v0, 0x8004
        lw      $v0, 0x3D8C($v0)
        nop
        addiu   $v0, $v0, -1
        sltiu   $v1, $v0, 10
        beq     $v1, $zero, shell_cd_join
        sll     $v0, $v0, 2
        lui     $v1, 0x8004
        addu    $v1, $v1, $v0
        lw      $v1, 0x35FC($v1)
        nop
        jr      $v1
        nop

# The status byte only.
FUNC shell_cd_int3_status, 0x800312D4
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        lui     $v1, 0xBF80
        j       shell_cd_join
        lbu     $v1, 0x1801($v1)

# GetTN answered: its three bytes, GetID, S = 4.
FUNC shell_cd_int3_gettn, 0x800312EC
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        lbu     $a2, 0x1801($v0)
        lbu     $a3, 0x1801($v0)
        lbu     $a2, 0x1801($v0)
        lui     $t3, 0x8004
        addiu   $v1, $zero, 4
        j       shell_cd_send_getid
        sw      $v1, 0x3D8C($t3)

# Setmode done: Setloc 00:02:16 (sector 16), S = 6.
FUNC shell_cd_int3_setmode, 0x80031310
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        lui     $v1, 0xBF80
        lbu     $v1, 0x1801($v1)
        sb      $zero, 0x1800($v0)
        sb      $zero, 0x1802($v0)
        addiu   $a2, $zero, 0x02
        sb      $a2, 0x1802($v0)
        addiu   $v1, $zero, 0x16
        sb      $v1, 0x1802($v0)
        sb      $a2, 0x1801($v0)        # Setloc
        j       shell_cd_set_state
        addiu   $v0, $zero, 6

# Setloc done: ReadN, S = 7.
FUNC shell_cd_int3_setloc, 0x80031344
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        lbu     $a2, 0x1801($v0)
        addiu   $v1, $zero, 7
shell_cd_send_readn:                    # S = v1, then ReadN
        lui     $t3, 0x8004
        sw      $v1, 0x3D8C($t3)
        sb      $zero, 0x1800($v0)
        j       shell_cd_command
        addiu   $v1, $zero, 0x06

# The root directory's Setloc done: ReadN, S = 11.
FUNC shell_cd_int3_setloc2, 0x80031368
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        lbu     $a2, 0x1801($v0)
        j       shell_cd_send_readn
        addiu   $v1, $zero, 11

# INT4, data end: the driver stops.
FUNC shell_cd_int4, 0x80031380
        j       shell_cd_set_state
        or      $v0, $zero, $zero

# INT5, error: counted; the 21st restarts the sequence; a back-off follows.
FUNC shell_cd_int5, 0x80031388
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        lui     $v1, 0xBF80
        lbu     $a2, 0x1801($v1)
        lbu     $a3, 0x1801($v1)
        lui     $t3, 0x8004
        lw      $a2, 0x4590($t3)
        addiu   $v1, $zero, 20
        addiu   $a3, $a2, 1
        bne     $a2, $v1, 1f
        sw      $a3, 0x4590($t3)
        addiu   $v1, $zero, 1
        sw      $v1, 0x3D8C($t3)
1:      j       shell_cd_backoff_store
        addiu   $v0, $zero, 1
