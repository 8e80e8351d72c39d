# Register-move quirks seen from guest code: IRGB/ORGB, LZCS/LZCR, FLAG
# summary, H read-back, the SXY FIFO, LWC2 sign extension and an undefined
# command that must leave the program running. Results in registers.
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

        li      $t0, 0x7FFF
        mtc2    $t0, $28                # IRGB
        nop
        nop
        mfc2    $s0, $9                 # IR1 = 0xF80
        mfc2    $s1, $29                # ORGB = 0x7FFF
        li      $t0, 0x40000000
        mtc2    $t0, $30                # LZCS
        nop
        nop
        mfc2    $s2, $31                # LZCR = 1
        li      $t0, -2
        mtc2    $t0, $30
        nop
        nop
        mfc2    $s3, $31                # LZCR = 31
        li      $t0, 0x2000
        ctc2    $t0, $31
        nop
        nop
        cfc2    $s4, $31                # FLAG = 0x80002000
        li      $t0, 0x8000
        ctc2    $t0, $26
        nop
        nop
        cfc2    $s5, $26                # H = 0xFFFF8000

        li      $t0, 1
        mtc2    $t0, $12
        li      $t0, 2
        mtc2    $t0, $13
        li      $t0, 3
        mtc2    $t0, $14
        li      $t0, 4
        mtc2    $t0, $15                # SXYP: pushes the FIFO
        nop
        nop
        mfc2    $s6, $12                # SXY0 = 2
        mfc2    $s7, $13                # SXY1 = 3
        lui     $a0, 0x8010
        swc2    $14, 0($a0)
        li      $t0, 0x00018000
        sw      $t0, 4($a0)
        lwc2    $1, 4($a0)              # VZ0 from memory
        nop
        nop
        mfc2    $t2, $1                 # VZ0 = 0xFFFF8000
        lw      $t3, 0($a0)             # SXY2 = 4

        li      $t0, 0x2000
        ctc2    $t0, $31                # an error bit pending in FLAG
        nop
        nop
        cop2    0x0000000               # undefined: no result, FLAG cleared
        nop
        nop
        cfc2    $t4, $31                # FLAG = 0
        mfc2    $t5, $13                # SXY1 still 3

        li      $v0, 0x600D
        jr      $zero
        nop
