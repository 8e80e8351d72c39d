# The kinds of widescreen site a title's game.toml names, each at its own
# address, run again every vertical blank; the values they produce are stored
# at 0x80100000:
#   +0  a screen-XY AND (0x80012010) of two vertices 30 and 40 pixels left of the screen
#   +4  1 when a back-face branch on an edge-on polygon (0x80012108) kept it
#   +8  the background column count (0x80012200, the game streams 21)
#   +12 the background's first column (0x80012300, the game starts at 10)
#   +16 1 after the exact back-face branch (0x8001242C) on a facing polygon was not taken
#   +20 the windowed width test of an automatic hook (0x80012504): 340 < 320
#   +24 passes so far
# and the operand-matched sites and the backdrop store:
#   +28 keep: SLTI 340 < 320 (0x80012C04)
#   +32 packed X: SLTU of x -48 against width 320 in the upper halves (0x80012608)
#   +36 angle: ADDIU 512 (0x80012700)
#   +40 backdrop: the X 0 stored by SH (0x80012804), read back signed
#   +44 masked reject: 1 when BNE 0x10, $zero (0x80012904) was not taken
#   +48 signed X bound: ADDIU 320 (0x80012708)
#   +52 scale: SLT 200 < 240 (0x80012B0C)
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x8010
        lui     $s7, 0x1F80
        sw      $zero, 0x1074($s7)      # no interrupts: the blank is polled
        li      $t1, 0x08000001         # 320 x 240, 15-bit, NTSC
        sw      $t1, 0x1814($s7)
        li      $t1, 0x06C60260
        sw      $t1, 0x1814($s7)
        li      $t1, 0x07042018
        sw      $t1, 0x1814($s7)
        li      $t1, 0x03000000
        sw      $t1, 0x1814($s7)
        move    $s1, $zero
pass:
        jal     sxy_and
        nop
        jal     nclip_keep
        nop
        jal     bg2d_count
        nop
        jal     bg2d_startcol
        nop
        jal     nclip_exact
        nop
        jal     window_cull
        nop
        jal     operand_sites
        nop
        addiu   $s1, $s1, 1
        sw      $s1, 24($s0)
        li      $t0, -2                 # acknowledge, then wait for the next blank
        sw      $t0, 0x1070($s7)
1:      lw      $t0, 0x1070($s7)
        nop
        andi    $t0, $t0, 1
        beqz    $t0, 1b
        nop
        b       pass
        nop

        .org    0x2000
sxy_and:
        li      $a0, 0x000AFFE2         # y 10, x -30
        li      $a1, 0x000AFFD8         # y 10, x -40
        and     $v0, $a0, $a1           # 0x80012010: the sign of x says "all off the left"
        sw      $v0, 0($s0)
        jr      $ra
        nop

        .org    0x2100
nclip_keep:
        move    $t0, $zero              # an edge-on polygon
        sw      $zero, 4($s0)
        blez    $t0, 1f                 # 0x80012108: culled when not facing
        nop
        li      $t1, 1
        sw      $t1, 4($s0)
1:      jr      $ra
        nop

        .org    0x2200
bg2d_count:
        addiu   $t0, $zero, 21          # 0x80012200
        sw      $t0, 8($s0)
        jr      $ra
        nop

        .org    0x2300
bg2d_startcol:
        addiu   $t0, $zero, 10          # 0x80012300
        sw      $t0, 12($s0)
        jr      $ra
        nop

        .org    0x2400
nclip_exact:
        li      $t0, 0x00000000         # SXY0 (0,0), SXY1 (100,0), SXY2 (0,100): facing
        mtc2    $t0, $12
        li      $t0, 100
        mtc2    $t0, $13
        lui     $t0, 100
        mtc2    $t0, $14
        nop
        .word   0x4B400006              # NCLIP
        mfc2    $t0, $24
        nop
        sw      $zero, 16($s0)
        blez    $t0, 1f                 # 0x8001242C
        nop
        li      $t1, 1
        sw      $t1, 16($s0)
1:      jr      $ra
        nop

        .org    0x2500
window_cull:
        li      $a0, 340
        slti    $v0, $a0, 320           # 0x80012504: x < width
        sw      $v0, 20($s0)
        li      $a1, 250
        sltiu   $v1, $a1, 241           # y < height
        jr      $ra
        nop

        .org    0x2600
operand_sites:
        lui     $a0, 0xFFD0             # x -48
        lui     $a1, 0x0140             # width 320
        sltu    $v0, $a0, $a1           # 0x80012608
        b       angle
        sw      $v0, 32($s0)

        .org    0x2700
angle:
        addiu   $v0, $zero, 512         # 0x80012700
        sw      $v0, 36($s0)
        addiu   $v0, $zero, 320         # 0x80012708: a signed X bound
        b       backdrop
        sw      $v0, 48($s0)

        .org    0x2800
backdrop:
        move    $t0, $zero
        sh      $t0, 40($s0)            # 0x80012804
        lh      $t1, 40($s0)
        b       masked_reject
        sw      $t1, 40($s0)

        .org    0x2900
masked_reject:
        li      $a0, 0x10
        bne     $a0, $zero, 1f          # 0x80012904
        sw      $zero, 44($s0)
        li      $t1, 1
        sw      $t1, 44($s0)
1:      b       scale
        nop

        .org    0x2B00
scale:
        li      $a0, 200
        li      $a1, 240
        nop
        slt     $v0, $a0, $a1           # 0x80012B0C
        b       keep
        sw      $v0, 52($s0)

        .org    0x2C00
keep:
        li      $a0, 340                # far from the windowed test: no automatic hook here
        slti    $v0, $a0, 320           # 0x80012C04
        sw      $v0, 28($s0)
        jr      $ra
        nop
