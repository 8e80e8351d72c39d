# LWL/LWR/SWL/SWR at every byte offset; results at 0x80100000.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x8010
        la      $s1, data               # bytes 00 11 22 33 44 55 66 77
        li      $t9, 0xAABBCCDD
        # lwl / lwr into a register holding 0xAABBCCDD, offsets 0..3
        move    $t0, $t9
        lwl     $t0, 0($s1)
        nop
        sw      $t0, 0($s0)             # 0x00BBCCDD
        move    $t0, $t9
        lwl     $t0, 1($s1)
        nop
        sw      $t0, 4($s0)             # 0x1100CCDD
        move    $t0, $t9
        lwl     $t0, 2($s1)
        nop
        sw      $t0, 8($s0)             # 0x221100DD
        move    $t0, $t9
        lwl     $t0, 3($s1)
        nop
        sw      $t0, 12($s0)            # 0x33221100
        move    $t0, $t9
        lwr     $t0, 0($s1)
        nop
        sw      $t0, 16($s0)            # 0x33221100
        move    $t0, $t9
        lwr     $t0, 1($s1)
        nop
        sw      $t0, 20($s0)            # 0xAA332211
        move    $t0, $t9
        lwr     $t0, 2($s1)
        nop
        sw      $t0, 24($s0)            # 0xAABB3322
        move    $t0, $t9
        lwr     $t0, 3($s1)
        nop
        sw      $t0, 28($s0)            # 0xAABBCC33
        # an unaligned word load as compilers emit it: lwr low, lwl high
        lwr     $t1, 1($s1)
        lwl     $t1, 4($s1)
        nop
        sw      $t1, 32($s0)            # 0x44332211
        # swl / swr of 0xAABBCCDD into words holding 0x33221100
        li      $t2, 0x33221100
        sw      $t2, 36($s0)
        swl     $t9, 36($s0)            # 0x332211AA
        sw      $t2, 40($s0)
        swl     $t9, 41($s0)            # 0x3322AABB
        sw      $t2, 44($s0)
        swl     $t9, 46($s0)            # 0x33AABBCC
        sw      $t2, 48($s0)
        swl     $t9, 51($s0)            # 0xAABBCCDD
        sw      $t2, 52($s0)
        swr     $t9, 52($s0)            # 0xAABBCCDD
        sw      $t2, 56($s0)
        swr     $t9, 57($s0)            # 0xBBCCDD00
        sw      $t2, 60($s0)
        swr     $t9, 62($s0)            # 0xCCDD1100
        sw      $t2, 64($s0)
        swr     $t9, 67($s0)            # 0xDD221100
        li      $v0, 0x600D
        jr      $zero
        nop

        .data
        .align  2
data:   .byte   0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77
