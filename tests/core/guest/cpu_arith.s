# Arithmetic, logic and shifts; results stored at 0x80100000 (one word each).
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x8010             # result area
        li      $t0, 0x12345678
        li      $t1, 0x0F0F0F0F
        addu    $t2, $t0, $t1
        sw      $t2, 0($s0)             # 0x2143658 7  -> 0x21436587
        subu    $t2, $t0, $t1
        sw      $t2, 4($s0)             # 0x03254769
        and     $t2, $t0, $t1
        sw      $t2, 8($s0)             # 0x02040608
        or      $t2, $t0, $t1
        sw      $t2, 12($s0)            # 0x1F3F5F7F
        xor     $t2, $t0, $t1
        sw      $t2, 16($s0)            # 0x1D3B5977
        nor     $t2, $t0, $t1
        sw      $t2, 20($s0)            # 0xE0C0A080
        li      $t3, -5
        slt     $t2, $t3, $t0
        sw      $t2, 24($s0)            # 1
        sltu    $t2, $t3, $t0
        sw      $t2, 28($s0)            # 0
        slti    $t2, $t3, -4
        sw      $t2, 32($s0)            # 1
        sltiu   $t2, $t0, -1            # immediate sign-extended, compared unsigned
        sw      $t2, 36($s0)            # 1
        andi    $t2, $t3, 0xFFFF
        sw      $t2, 40($s0)            # 0x0000FFFB
        ori     $t2, $zero, 0x8000
        sw      $t2, 44($s0)            # 0x00008000
        xori    $t2, $t0, 0xFFFF
        sw      $t2, 48($s0)            # 0x1234A987
        lui     $t2, 0xABCD
        sw      $t2, 52($s0)            # 0xABCD0000
        addiu   $t2, $zero, -32768
        sw      $t2, 56($s0)            # 0xFFFF8000
        # shifts
        li      $t4, 0x80000001
        sll     $t2, $t4, 4
        sw      $t2, 60($s0)            # 0x00000010
        srl     $t2, $t4, 4
        sw      $t2, 64($s0)            # 0x08000000
        sra     $t2, $t4, 4
        sw      $t2, 68($s0)            # 0xF8000000
        li      $t5, 35                 # shift amounts use the low five bits
        sllv    $t2, $t4, $t5
        sw      $t2, 72($s0)            # 0x00000008
        srlv    $t2, $t4, $t5
        sw      $t2, 76($s0)            # 0x10000000
        srav    $t2, $t4, $t5
        sw      $t2, 80($s0)            # 0xF0000000
        # r0 stays zero
        addiu   $zero, $zero, 5
        sw      $zero, 84($s0)          # 0
        # add/addi/sub without overflow
        li      $t6, 0x7FFFFFFE
        addi    $t2, $t6, 1
        sw      $t2, 88($s0)            # 0x7FFFFFFF
        add     $t2, $t6, $t3
        sw      $t2, 92($s0)            # 0x7FFFFFF9
        sub     $t2, $t3, $t1
        sw      $t2, 96($s0)            # 0xF0F0F0EC
        li      $v0, 0x600D
        jr      $zero
        nop
