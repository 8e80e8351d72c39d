# A back-face test whose triangle reaches past the GTE's screen range: two
# vertices saturate at X 1023, which flips the normal-clip sign. The branch
# on MAC0 sits at 0x80020000; whether it was taken goes to 0x80100000, MAC0
# to 0x80100004.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        move    $s7, $ra
        mfc0    $t0, $12                # the GTE must be usable: set SR.CU2
        lui     $t1, 0x4000
        or      $t0, $t0, $t1
        mtc0    $t0, $12
        nop

        # Identity rotation, no translation, no screen offset, H = 200.
        li      $t0, 0x1000
        ctc2    $t0, $0
        ctc2    $zero, $1
        ctc2    $t0, $2
        ctc2    $zero, $3
        ctc2    $t0, $4
        ctc2    $zero, $5
        ctc2    $zero, $6
        ctc2    $zero, $7
        ctc2    $zero, $24
        ctc2    $zero, $25
        li      $t0, 200
        ctc2    $t0, $26
        # At Z = H the screen position is the vertex itself: A (1500, 100),
        # B (1100, 110), C (1000, 125). A and B saturate to X 1023.
        li      $t0, 0x006405DC
        mtc2    $t0, $0
        li      $t0, 200
        mtc2    $t0, $1
        li      $t0, 0x006E044C
        mtc2    $t0, $2
        li      $t0, 200
        mtc2    $t0, $3
        li      $t0, 0x007D03E8
        mtc2    $t0, $4
        li      $t0, 200
        mtc2    $t0, $5
        nop
        nop
        cop2    0x0080030               # RTPT, sf
        nop
        nop
        cop2    0x1400006               # NCLIP
        nop
        nop
        mfc2    $a0, $24
        nop
        lui     $s0, 0x8010
        sw      $a0, 4($s0)
        jal     backface
        nop
        sw      $v0, 0($s0)
        li      $v0, 0x600D
        jr      $s7
        nop

        .org    0x80020000 - 0x80010000
backface:
        bgtz    $a0, 1f                 # the site: front-facing when MAC0 > 0
        li      $v0, 0
        jr      $ra
        nop
1:      li      $v0, 1
        jr      $ra
        nop
