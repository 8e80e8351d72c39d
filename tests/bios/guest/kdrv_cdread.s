# Reads sectors 16-19 of the disc through the kernel's CD-ROM driver the
# way a game's CD library does: the driver's interrupt records into queue
# slot 0 (C0:02), the driver's start-up, then the seek (A0:78) and the read
# (A0:7E), each awaited until the driver is idle again. The sectors land at
# 0x80100000; the console gets one letter per step ("S" start-up, "L" seek,
# "R" read, "!" a call refused) and the run ends with v0 = 0x77.
        .set    noreorder
        .section .text.start
        .globl  _start
_start:
        move    $s7, $ra
        la      $s0, records
        addiu   $a0, $zero, 0
        addiu   $a1, $s0, 0x10          # DMA completion
        addiu   $t2, $zero, 0xC0
        jalr    $t2
        addiu   $t1, $zero, 0x02
        addiu   $a0, $zero, 0
        move    $a1, $s0                # the CD-ROM interrupt
        addiu   $t2, $zero, 0xC0
        jalr    $t2
        addiu   $t1, $zero, 0x02
        jal     0x80001594              # the driver's start-up (A0:95 once block 2 installs the records)
        nop
        beq     $v0, $zero, fail
        nop
        jal     say
        addiu   $a0, $zero, 'S'
        la      $a0, position
        addiu   $t2, $zero, 0xA0
        jalr    $t2
        addiu   $t1, $zero, 0x78
        beq     $v0, $zero, fail
        nop
        jal     idle
        nop
        jal     say
        addiu   $a0, $zero, 'L'
        addiu   $a0, $zero, 4
        lui     $a1, 0x8010
        addiu   $a2, $zero, 0x80
        addiu   $t2, $zero, 0xA0
        jalr    $t2
        addiu   $t1, $zero, 0x7E
        beq     $v0, $zero, fail
        nop
        jal     idle
        nop
        jal     say
        addiu   $a0, $zero, 'R'
        b       done
        nop
fail:   jal     say
        addiu   $a0, $zero, '!'
done:   addiu   $v0, $zero, 0x77
        jr      $zero
        nop

# Until the driver's state word is idle (0xFFFF) again.
idle:   ori     $t1, $zero, 0xFFFF
1:      lw      $t0, 0x5F10($zero)
        nop
        bne     $t0, $t1, 1b
        nop
        jr      $ra
        nop

say:    addiu   $t2, $zero, 0xB0
        jr      $t2
        addiu   $t1, $zero, 0x3D

        .data
        .align  2
# Queue entries {next, second routine, first routine, unused}.
records:
        .word   0, 0xA14, 0xA8C, 0
        .word   0, 0xA50, 0x978, 0
position:
        .byte   0x00, 0x02, 0x16, 0
