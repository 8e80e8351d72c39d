# Lighting, depth cue and the faulty far-colour MVMVA run by guest code.
# Results in registers.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        mfc0    $t0, $12
        lui     $t1, 0x4000
        or      $t0, $t0, $t1
        mtc0    $t0, $12
        nop

        # Identity light and light-colour matrices, BK = (0x10, 0x20, 0x30).
        li      $t0, 0x1000
        ctc2    $t0, $8
        ctc2    $zero, $9
        ctc2    $t0, $10
        ctc2    $zero, $11
        ctc2    $t0, $12
        ctc2    $t0, $16
        ctc2    $zero, $17
        ctc2    $t0, $18
        ctc2    $zero, $19
        ctc2    $t0, $20
        li      $t0, 0x10
        ctc2    $t0, $13
        li      $t0, 0x20
        ctc2    $t0, $14
        li      $t0, 0x30
        ctc2    $t0, $15
        li      $t0, 0x04000800         # V0 = (0x800, 0x400, -0x100)
        mtc2    $t0, $0
        li      $t0, -0x100
        mtc2    $t0, $1
        li      $t0, 0x30808080
        mtc2    $t0, $6                 # RGBC
        nop
        nop
        cop2    0x008001E               # NCS, sf, lm clear
        nop
        nop
        mfc2    $s0, $22                # RGB2 = 0x30004281
        cfc2    $s1, $31                # FLAG = 0x00080000 (blue clipped, no summary)
        mfc2    $s2, $27                # MAC3 = -0xD0

        # DPCS towards FC = (0xFF0, 0, 0) by IR0 = 0x800.
        li      $t0, 0x55204080
        mtc2    $t0, $6
        li      $t0, 0xFF0
        ctc2    $t0, $21
        ctc2    $zero, $22
        ctc2    $zero, $23
        li      $t0, 0x800
        mtc2    $t0, $8
        nop
        nop
        cop2    0x0780010               # DPCS, sf
        nop
        nop
        mfc2    $s3, $22                # RGB2 = 0x551020BF
        mfc2    $s4, $25                # MAC1 = 0xBF8

        # MVMVA with the far-colour translation: FC never reaches the result.
        li      $t0, 0x02001000         # RT11 = 0x1000, RT12 = 0x200
        ctc2    $t0, $0
        li      $t0, 0x04000300         # RT13 = 0x300, RT21 = 0x400
        ctc2    $t0, $1
        li      $t0, 0x06000500
        ctc2    $t0, $2
        li      $t0, 0x08000700
        ctc2    $t0, $3
        li      $t0, 0x900
        ctc2    $t0, $4
        li      $t0, 0x7FFFFFFF
        ctc2    $t0, $21
        ctc2    $t0, $22
        ctc2    $t0, $23
        li      $t0, 0x01001000         # V0 = (0x1000, 0x100, 0x200)
        mtc2    $t0, $0
        li      $t0, 0x200
        mtc2    $t0, $1
        nop
        nop
        cop2    0x0084012               # MVMVA sf, mx = RT, v = V0, cv = FC
        nop
        nop
        mfc2    $s5, $25                # MAC1 = 0x80
        mfc2    $s6, $26                # MAC2 = 0x110
        mfc2    $s7, $27                # MAC3 = 0x1A0
        cfc2    $t2, $31                # FLAG = 0xF1C00000

        li      $v0, 0x600D
        jr      $zero
        nop
