# Multiply and divide, with the divider's results for a zero divisor and
# for 0x80000000 / -1; hi and lo pairs at 0x80100000.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x8010
        li      $t0, -3
        li      $t1, 0x10000
        mult    $t0, $t1
        mfhi    $t2
        mflo    $t3
        sw      $t2, 0($s0)             # 0xFFFFFFFF
        sw      $t3, 4($s0)             # 0xFFFD0000
        multu   $t0, $t1
        mfhi    $t2
        mflo    $t3
        sw      $t2, 8($s0)             # 0x0000FFFF
        sw      $t3, 12($s0)            # 0xFFFD0000
        li      $t4, -7
        li      $t5, 2
        div     $zero, $t4, $t5
        mfhi    $t2
        mflo    $t3
        sw      $t2, 16($s0)            # -1 (remainder takes the dividend's sign)
        sw      $t3, 20($s0)            # -3
        divu    $zero, $t4, $t5
        mfhi    $t2
        mflo    $t3
        sw      $t2, 24($s0)            # 1
        sw      $t3, 28($s0)            # 0x7FFFFFFC
        div     $zero, $t4, $zero              # negative / 0
        mfhi    $t2
        mflo    $t3
        sw      $t2, 32($s0)            # -7
        sw      $t3, 36($s0)            # 1
        div     $zero, $t5, $zero              # positive / 0
        mfhi    $t2
        mflo    $t3
        sw      $t2, 40($s0)            # 2
        sw      $t3, 44($s0)            # 0xFFFFFFFF
        divu    $zero, $t4, $zero
        mfhi    $t2
        mflo    $t3
        sw      $t2, 48($s0)            # 0xFFFFFFF9
        sw      $t3, 52($s0)            # 0xFFFFFFFF
        lui     $t6, 0x8000
        li      $t7, -1
        div     $zero, $t6, $t7
        mfhi    $t2
        mflo    $t3
        sw      $t2, 56($s0)            # 0
        sw      $t3, 60($s0)            # 0x80000000
        mthi    $t5
        mtlo    $t4
        mfhi    $t2
        mflo    $t3
        sw      $t2, 64($s0)            # 2
        sw      $t3, 68($s0)            # -7
        li      $v0, 0x600D
        jr      $zero
        nop
