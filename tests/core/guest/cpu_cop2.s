# GTE register moves, LWC2/SWC2, and the unusable-coprocessor exception when
# SR.CU2 is clear. Results at 0x80100000.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x8010
        li      $t0, 0x12345678
        mtc2    $t0, $0                 # VXY0
        nop
        nop
        mfc2    $t1, $0
        nop
        sw      $t1, 0($s0)             # 0x12345678
        li      $t2, 0x0ABC0DEF
        ctc2    $t2, $0                 # RT11RT12
        nop
        nop
        cfc2    $t3, $0
        nop
        sw      $t3, 4($s0)             # 0x0ABC0DEF
        la      $t4, data
        lwc2    $6, 0($t4)              # RGBC
        nop
        nop
        swc2    $6, 8($s0)              # 0xCAFEF00D
        # vector stub to a handler that logs Cause and skips the instruction
        la      $t0, handler
        srl     $t1, $t0, 16
        lui     $t2, 0x3C1A
        or      $t2, $t2, $t1
        andi    $t1, $t0, 0xFFFF
        lui     $t3, 0x375A
        or      $t3, $t3, $t1
        lui     $t5, 0x8000
        sw      $t2, 0x80($t5)
        sw      $t3, 0x84($t5)
        li      $t6, 0x03400008
        sw      $t6, 0x88($t5)
        sw      $zero, 0x8C($t5)
        mtc0    $zero, $12              # CU2 clear
        nop
        mfc2    $t7, $0                 # coprocessor unusable
        li      $v0, 0x600D
        jr      $zero
        nop

handler:
        mfc0    $k0, $13
        mfc0    $k1, $14
        nop
        sw      $k0, 12($s0)            # 0x2000002C: CE = 2, code 11
        addiu   $k1, $k1, 4
        jr      $k1
        rfe

        .data
        .align  2
data:   .word   0xCAFEF00D
