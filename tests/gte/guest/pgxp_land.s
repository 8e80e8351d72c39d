# A load whose delay slot traps: RTPS leaves a sub-pixel position that SWC2
# stores, a register holding an exact value loads that word and the BREAK
# in its delay slot enters the handler at 0x80000080, which returns past it.
# The register, stored after, must carry the loaded word's precision.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $t0, 0x8000             # handler: k0 = EPC + 4, back with rfe
        li      $t1, 0x401A7000         # mfc0 k0, EPC
        sw      $t1, 0x80($t0)
        sw      $zero, 0x84($t0)        # nop
        li      $t1, 0x275A0004         # addiu k0, k0, 4
        sw      $t1, 0x88($t0)
        li      $t1, 0x03400008         # jr k0
        sw      $t1, 0x8C($t0)
        li      $t1, 0x42000010         # rfe
        sw      $t1, 0x90($t0)

        mfc0    $t0, $12                # the GTE must be usable: set SR.CU2
        lui     $t1, 0x4000
        or      $t0, $t0, $t1
        mtc0    $t0, $12
        nop

        # Identity rotation, no translation, screen offset (160.25, 120.75), H = 300.
        li      $t0, 0x1000
        ctc2    $t0, $0
        ctc2    $zero, $1
        ctc2    $t0, $2
        ctc2    $zero, $3
        ctc2    $t0, $4
        ctc2    $zero, $5
        ctc2    $zero, $6
        ctc2    $zero, $7
        li      $t0, 0x00A04000
        ctc2    $t0, $24
        li      $t0, 0x0078C000
        ctc2    $t0, $25
        li      $t0, 300
        ctc2    $t0, $26
        li      $t0, 0xFFEB0025         # V0 = (37, -21, 700)
        mtc2    $t0, $0
        li      $t0, 700
        mtc2    $t0, $1
        nop
        nop
        cop2    0x0180001               # RTPS, sf
        nop
        nop
        lui     $s0, 0x8018
        swc2    $14, 0($s0)
        li      $t9, 0x00050005         # an exact value the load replaces
        lw      $t9, 0($s0)
        break                           # the load's delay slot traps
        sw      $t9, 0x24($s0)

        li      $v0, 0x600D
        jr      $zero
        nop
