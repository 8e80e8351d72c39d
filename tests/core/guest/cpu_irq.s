# Vertical-blank interrupts delivered to a handler at 0x80000080 while the
# program spins; the handler acknowledges I_STAT and counts. Three deliveries
# end the program. Results at 0x80100000.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        la      $t0, handler
        srl     $t1, $t0, 16
        lui     $t2, 0x3C1A
        or      $t2, $t2, $t1
        andi    $t1, $t0, 0xFFFF
        lui     $t3, 0x375A
        or      $t3, $t3, $t1
        lui     $t4, 0x8000
        sw      $t2, 0x80($t4)
        sw      $t3, 0x84($t4)
        li      $t5, 0x03400008
        sw      $t5, 0x88($t4)
        sw      $zero, 0x8C($t4)
        lui     $s0, 0x8010
        li      $s1, 0                  # interrupts taken
        li      $s2, 0                  # spin iterations
        lui     $s3, 0x1F80             # I/O base
        sw      $zero, 0x1070($s3)      # acknowledge everything
        li      $t0, 1
        sw      $t0, 0x1074($s3)        # I_MASK: VBLANK only
        li      $t0, 0x40000401         # IEc and IM2
        mtc0    $t0, $12
        nop
spin:   addiu   $s2, $s2, 1
        sltiu   $t1, $s1, 3
        bne     $t1, $zero, spin
        nop
        mtc0    $zero, $12
        nop
        sw      $s1, 0($s0)             # 3
        sltu    $t2, $zero, $s2
        sw      $t2, 4($s0)             # 1: the loop ran between deliveries
        li      $v0, 0x600D
        jr      $zero
        nop

handler:
        mfc0    $k0, $13
        mfc0    $k1, $14
        lw      $at, 0x1070($s3)
        andi    $k0, $k0, 0x7C
        bne     $k0, $zero, 1f          # only interrupts expected
        andi    $at, $at, 1
        beq     $at, $zero, 1f
        nop
        sw      $zero, 0x1070($s3)      # acknowledge VBLANK
        addiu   $s1, $s1, 1
1:      jr      $k1
        rfe
