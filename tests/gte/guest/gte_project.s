# Perspective transforms, normal clip and depth average run by guest code.
# Results are left in registers (s0-s7, t0-t9, a0-a3, v1) for the test to read.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        mfc0    $t0, $12                # the GTE must be usable: set SR.CU2
        lui     $t1, 0x4000
        or      $t0, $t0, $t1
        mtc0    $t0, $12
        nop

        # Identity rotation, TR = (0, 0, 0x100), screen offset (160, 120).
        li      $t0, 0x1000
        ctc2    $t0, $0
        ctc2    $zero, $1
        ctc2    $t0, $2
        ctc2    $zero, $3
        ctc2    $t0, $4
        ctc2    $zero, $5
        ctc2    $zero, $6
        li      $t0, 0x100
        ctc2    $t0, $7
        lui     $t0, 160
        ctc2    $t0, $24
        lui     $t0, 120
        ctc2    $t0, $25
        li      $t0, 0x100
        ctc2    $t0, $26                # H = SZ3: the divide gives 1.0
        ctc2    $t0, $27                # DQA
        lui     $t0, 0x10
        ctc2    $t0, $28                # DQB = 0x100000
        li      $t0, 0x00320064         # V0 = (100, 50, 0)
        mtc2    $t0, $0
        mtc2    $zero, $1
        nop
        nop
        cop2    0x0080001               # RTPS, sf
        nop
        nop
        mfc2    $s0, $14                # SXY2 = (260, 170)
        mfc2    $s1, $19                # SZ3 = 0x100
        mfc2    $s2, $24                # MAC0 = 0x1100000
        mfc2    $s3, $8                 # IR0 = 0x1000 (saturated)
        cfc2    $s4, $31                # FLAG = 0x1000
        mfc2    $s5, $9                 # IR1 = 100

        # RTPT of three depths, DQA = 1, DQB = 0: depth cue from the third only.
        ctc2    $zero, $7
        li      $t0, 1
        ctc2    $t0, $27
        ctc2    $zero, $28
        mtc2    $zero, $0
        li      $t0, 0x100
        mtc2    $t0, $1
        mtc2    $zero, $2
        li      $t0, 0x200
        mtc2    $t0, $3
        mtc2    $zero, $4
        li      $t0, 0x400
        mtc2    $t0, $5
        nop
        nop
        cop2    0x0080030               # RTPT, sf
        nop
        nop
        mfc2    $s6, $24                # MAC0 = 0x4000
        mfc2    $s7, $8                 # IR0 = 4
        mfc2    $t2, $12                # SXY0 = (160, 120)
        mfc2    $t3, $17                # SZ1 = 0x100
        cfc2    $t4, $31                # FLAG = 0
        lui     $a0, 0x8010
        swc2    $15, 0($a0)             # SXYP reads as SXY2 = (160, 120)
        nop
        lw      $t5, 0($a0)

        # NCLIP of (0,0), (10,0), (0,10).
        mtc2    $zero, $12
        li      $t0, 10
        mtc2    $t0, $13
        lui     $t0, 10
        mtc2    $t0, $14
        nop
        nop
        cop2    0x1400006               # NCLIP
        nop
        nop
        mfc2    $t6, $24                # MAC0 = 100

        # AVSZ3 of 0x100, 0x200, 0x300 with ZSF3 = 0x555.
        li      $t0, 0x100
        mtc2    $t0, $17
        li      $t0, 0x200
        mtc2    $t0, $18
        li      $t0, 0x300
        mtc2    $t0, $19
        li      $t0, 0x555
        ctc2    $t0, $29
        nop
        nop
        cop2    0x158002D               # AVSZ3
        nop
        nop
        mfc2    $t7, $7                 # OTZ = 0x1FF
        mfc2    $t8, $24                # MAC0 = 0x1FFE00

        li      $v0, 0x600D
        jr      $zero
        nop
