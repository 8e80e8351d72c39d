# ROM block 2: CD file system, devices, console, GPU and event routines.
        .include "bios.inc"
        BLOCK rom2, 0xBFC03000

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc030bc, 0xBFC030BC
        jr      $ra
        addiu   $v0, $zero, -1

# Stand-in for the volume descriptor reader until this block's file system
# is written: the CD start-up ends here and finds no volume (-1).
FUNC bios_pending_bfc03404, 0xBFC03404
        jr      $ra
        addiu   $v0, $zero, -1

# CD sector read: a0 = sector count, a1 = first sector, a2 = destination.
# Hands the BCD address to the kernel (A0:78), waits on the handle words,
# asks for the sectors (A0:7E) and waits again; up to ten attempts when the
# drive reports an error during the read. Returns a0, or -1 after a report
# through A0:A1 ('D', code). The native fast path shares this frame and
# these return points, so either may continue a read the other began.
FUNC cd_read_sectors, 0xBFC03A78
        addiu   $v1, $zero, 4500
        addiu   $v0, $a1, 150           # sectors count from 00:02:00
        bne     $v1, $zero, 1f
        div     $zero, $v0, $v1
        break   7
1:      addiu   $sp, $sp, -64
        sw      $s0, 28($sp)
        sw      $s4, 44($sp)
        sw      $s3, 40($sp)
        sw      $s2, 36($sp)
        sw      $ra, 60($sp)
        sw      $s7, 56($sp)
        sw      $s6, 52($sp)
        sw      $s5, 48($sp)
        sw      $s1, 32($sp)
        sw      $a2, 72($sp)            # the destination, read back before each A0:7E
        mflo    $t0                     # minute
        mfhi    $t1                     # sector within the minute
        or      $s0, $a0, $zero
        addiu   $s2, $zero, 10          # attempts
        addiu   $s3, $zero, 0xA0
        lui     $s4, 0x0001
        addiu   $v1, $zero, 10
        addiu   $t2, $zero, 75
        addiu   $t3, $zero, 750
        bne     $v1, $zero, 1f
        div     $zero, $t0, $v1
        break   7
1:      mflo    $t4
        mfhi    $t5
        sll     $t4, $t4, 4
        addu    $t4, $t4, $t5           # minute in BCD
        bne     $t2, $zero, 1f
        div     $zero, $t1, $t2
        break   7
1:      mflo    $t6                     # second
        mfhi    $t7                     # frame
        sb      $t4, 16($sp)
        nop
        nop
        bne     $v1, $zero, 1f
        div     $zero, $t6, $v1
        break   7
1:      mflo    $t9                     # second / 10, which is also the sector / 750
        mfhi    $t8                     # second % 10
        bne     $t3, $zero, 1f
        div     $zero, $t1, $t3
        break   7
1:      sll     $t9, $t9, 4
        addu    $t9, $t9, $t8           # second in BCD
        sb      $t9, 17($sp)
        bne     $v1, $zero, 1f
        div     $zero, $t7, $v1
        break   7
1:      mflo    $t4
        mfhi    $t5
        sll     $t4, $t4, 4
        addu    $t4, $t4, $t5           # frame in BCD
        b       cd_read_attempt
        sb      $t4, 18($sp)
cd_read_attempt:                        # 0xBFC03B68
        ori     $s1, $s4, 0x869F        # 99999 tries of each request
        addiu   $t1, $zero, 0x78
cd_read_seek:                           # 0xBFC03B70
        jalr    $s3                     # A0:78 the address
        addiu   $a0, $sp, 16
        beq     $v0, $zero, cd_read_seek_again
        addiu   $s1, $s1, -1
        addiu   $s1, $zero, 0xB0
        or      $s5, $zero, $zero
        or      $s6, $zero, $zero
        nop
cd_read_seek_wait:                      # 0xBFC03B90
        lw      $a0, 0x4BE0($s5)        # handle word 0x20
        jalr    $s1                     # B0:0B
        addiu   $t1, $zero, 0x0B
        beq     $v0, $zero, cd_read_seek_error
        addiu   $t1, $zero, 0x0B
        ori     $s1, $s4, 0x869F
        addiu   $s6, $zero, 0xA0
        addiu   $t1, $zero, 0x7E
        nop
cd_read_request:                        # 0xBFC03BB4
        lw      $a1, 72($sp)
        or      $a0, $s0, $zero
        jalr    $s6                     # A0:7E the sectors
        addiu   $a2, $zero, 0x80
        beq     $v0, $zero, cd_read_request_again
        addiu   $s1, $s1, -1
        addiu   $s1, $zero, 0xB0
        or      $s6, $zero, $zero
        or      $s7, $zero, $zero
        nop
cd_read_data_wait:                      # 0xBFC03BDC
        lw      $a0, 0x4BE0($s7)        # handle word 0x20: the data is in
        jalr    $s1
        addiu   $t1, $zero, 0x0B
        bne     $v0, $zero, cd_read_return
        addiu   $t1, $zero, 0x0B
        lw      $a0, 0x4BD4($s7)        # handle word 0x8000: a drive error
        jalr    $s1
        nop
        bne     $v0, $zero, cd_read_retry
        addiu   $t1, $zero, 0x0B
        lw      $a0, 0x4BD8($s7)        # handle word 0x80
        jalr    $s1
        nop
        beq     $v0, $zero, cd_read_data_wait
        addiu   $t1, $zero, 0xA1
        b       cd_read_report
        addiu   $a1, $zero, 0x17
cd_read_seek_again:                     # 0xBFC03C20
        bne     $s1, $zero, cd_read_seek
        addiu   $t1, $zero, 0x78
        addiu   $a0, $zero, 0x44
        addiu   $t1, $zero, 0xA1
        jalr    $s3                     # A0:A1 'D', 0x0B
        addiu   $a1, $zero, 0x0B
        addiu   $s0, $zero, -1
cd_read_return:                         # 0xBFC03C3C
        lw      $ra, 60($sp)
        lw      $s7, 56($sp)
        lw      $s6, 52($sp)
        lw      $s5, 48($sp)
        lw      $s4, 44($sp)
        lw      $s3, 40($sp)
        lw      $s2, 36($sp)
        lw      $s1, 32($sp)
        or      $v0, $s0, $zero
        lw      $s0, 28($sp)
        jr      $ra
        addiu   $sp, $sp, 64
cd_read_seek_error:                     # 0xBFC03C6C
        lw      $a0, 0x4BD4($s5)        # handle word 0x8000
        jalr    $s1
        nop
        beq     $v0, $zero, cd_read_seek_wait
        addiu   $t1, $zero, 0xA1
        addiu   $a1, $zero, 0x0C
cd_read_report:                         # 0xBFC03C84
        addiu   $v0, $zero, 0xA0
        jalr    $v0                     # A0:A1 'D', a1
        addiu   $a0, $zero, 0x44
        b       cd_read_return
        addiu   $s0, $zero, -1
cd_read_request_again:                  # 0xBFC03C98
        bne     $s1, $zero, cd_read_request
        addiu   $t1, $zero, 0x7E
        addiu   $a0, $zero, 0x44
        addiu   $t1, $zero, 0xA1
        jalr    $s6                     # A0:A1 'D', 0x0C
        addiu   $a1, $zero, 0x0C
        b       cd_read_return
        addiu   $s0, $zero, -1
cd_read_retry:                          # 0xBFC03CB8
        addiu   $s1, $zero, 0xA0
        addiu   $a0, $zero, 0x44
        addiu   $t1, $zero, 0xA1
        addiu   $a1, $zero, 0x16
        jalr    $s1                     # A0:A1 'D', 0x16
        addiu   $s2, $s2, -1
        bne     $s2, $zero, cd_read_attempt
        addiu   $t1, $zero, 0xA1
        addiu   $a0, $zero, 0x44
        jalr    $s1                     # A0:A1 'D', 0x0C
        addiu   $a1, $zero, 0x0C
        b       cd_read_return
        addiu   $s0, $zero, -1

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc03d28, 0xBFC03D28
        jr      $ra
        addiu   $v0, $zero, -1

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc03da0, 0xBFC03DA0
        jr      $ra
        addiu   $v0, $zero, -1
