# ROM block 4: the general formatter. a0 = output routine, a1 = its context
# word, a2 = format, a3 = argument words. Text goes to the output routine in
# runs (a0 text, a1 length, a2 context); the result is the count handed over,
# or -1 when the format ends in a lone '%'.
#
# Conversion state handed to the handlers: v1 conversion character, s1 its
# address, s3 argument pointer, a0 precision (-1 none, at most 60), s7 width
# (at most 90), s6 left-justify, s5 centre, t3 '#', t4 '0', t5 ' ', t6 '+',
# t2 descriptor table, a2 descriptor index, a1 twice it, t8 handler kind.
# The field text (s0 address, s2 length) carries over between conversions.
#
# Frame (0xB8): sp+0x10-0x73 text buffer, 0x78 pad text, 0x7C 0xBFC20000,
# 0x80 handler table, 0x84/0x88 kept across calls, 0x8C right pad,
# 0x90-0xB4 s0-s7, fp, ra; sp+0xBC (the caller's) the context word.
        .include "bios.inc"
        BLOCK rom4f, 0xBFC088F0

# Decimal digits at s1 into reg (reg * 10 + digit), up to the first other byte.
.macro DECIMAL reg, done
1:      lb      $v0, 0($s1)
        nop
        addiu   $t0, $v0, -0x30
        sltiu   $t1, $t0, 10
        beq     $t1, $zero, \done
        sll     $t1, \reg, 1
        sll     \reg, \reg, 3
        addu    \reg, \reg, $t1
        addu    \reg, \reg, $t0
        b       1b
        addiu   $s1, $s1, 1
.endm

# t0 pad bytes from the pad text, in runs of at most 52.
.macro PAD_RUNS done
1:      slti    $t7, $t0, 52
        bne     $t7, $zero, 2f
        nop
        lw      $a0, 0x78($sp)
        addiu   $a1, $zero, 52
        sw      $t0, 0x84($sp)
        lw      $a2, 0xBC($sp)
        jalr    $s4
        nop
        lw      $t0, 0x84($sp)
        b       1b
        addiu   $t0, $t0, -52
2:      blez    $t0, \done
        lw      $a0, 0x78($sp)
        or      $a1, $t0, $zero
        lw      $a2, 0xBC($sp)
        jalr    $s4
        nop
.endm

# A routine placed right after the one before it.
.macro FUNC_NEXT name
        .globl  \name
        .type   \name, @function
\name:
.endm

        .set    FALLBACK_HI, 0xBFC1
        .set    FALLBACK_LO, -0x6100    # 0xBFC09F00
        .set    NULLTEXT_LO, -0x6108    # 0xBFC09EF8

FUNC bios_format, 0xBFC088F0
        addiu   $sp, $sp, -0xB8
        sw      $s0, 0x90($sp)
        sw      $s1, 0x94($sp)
        sw      $s2, 0x98($sp)
        sw      $s3, 0x9C($sp)
        sw      $s4, 0xA0($sp)
        sw      $s5, 0xA4($sp)
        sw      $s6, 0xA8($sp)
        sw      $s7, 0xAC($sp)
        sw      $fp, 0xB0($sp)
        sw      $ra, 0xB4($sp)
        sw      $a1, 0xBC($sp)
        lui     $t1, 0xBFC2
        addiu   $t1, $t1, -0x1D88       # pad text 0xBFC1E278
        sw      $t1, 0x78($sp)
        lui     $t0, 0xBFC2
        sw      $t0, 0x7C($sp)
        lui     $t1, 0xBFC2
        addiu   $t1, $t1, -0x1DBC       # handler table 0xBFC1E244
        sw      $t1, 0x80($sp)
        or      $s4, $a0, $zero
        or      $s1, $a2, $zero
        or      $s3, $a3, $zero
        or      $fp, $zero, $zero
        or      $s2, $zero, $zero
        or      $s0, $zero, $zero
ENTRY fmt_loop
        lb      $v0, 0($s1)
        nop
        beq     $v0, $zero, fmt_return
        addiu   $t0, $zero, 0x25
        beq     $v0, $t0, fmt_percent
        or      $v1, $s1, $zero
# A literal run up to the next '%' or the end, in one call.
1:      addiu   $v1, $v1, 1
        lb      $v0, 0($v1)
        nop
        beq     $v0, $zero, 2f
        nop
        bne     $v0, $t0, 1b
        nop
2:      subu    $a1, $v1, $s1
        sw      $a1, 0x84($sp)
        or      $a0, $s1, $zero
        lw      $a2, 0xBC($sp)
        jalr    $s4
        nop
        lw      $t0, 0x84($sp)
        nop
        addu    $fp, $fp, $t0
        addu    $v1, $s1, $t0
        lb      $v0, 0($v1)
        or      $s0, $s1, $zero
        beq     $v0, $zero, fmt_return
        or      $s1, $v1, $zero
fmt_percent:
        lb      $v0, 1($s1)
        or      $s5, $zero, $zero
        bne     $v0, $zero, fmt_spec
        addiu   $s1, $s1, 1
# A lone '%' at the end: one byte of the fallback text, and -1.
        lui     $a0, FALLBACK_HI
        addiu   $a0, $a0, FALLBACK_LO
        addiu   $a1, $zero, 1
        lw      $a2, 0xBC($sp)
        jalr    $s4
        nop
        b       fmt_return
        addiu   $fp, $zero, -1
fmt_spec:
        or      $t4, $zero, $zero
        or      $t3, $zero, $zero
        or      $t5, $zero, $zero
        or      $t6, $zero, $zero
        or      $s6, $zero, $zero
# Flags, in any order and repeated.
3:      lb      $v0, 0($s1)
        addiu   $t0, $zero, 0x2D
        beq     $v0, $t0, 4f
        addiu   $t0, $zero, 0x30
        beq     $v0, $t0, 5f
        addiu   $t0, $zero, 0x3D
        beq     $v0, $t0, 6f
        addiu   $t0, $zero, 0x23
        beq     $v0, $t0, 7f
        addiu   $t0, $zero, 0x2B
        beq     $v0, $t0, 8f
        addiu   $t0, $zero, 0x20
        bne     $v0, $t0, 10f
        nop
        b       9f
        addiu   $t5, $zero, 1
4:      b       9f
        addiu   $s6, $zero, 1
5:      b       9f
        addiu   $t4, $zero, 1
6:      b       9f
        addiu   $s5, $zero, 1
7:      b       9f
        addiu   $t3, $zero, 1
8:      addiu   $t6, $zero, 1
9:      b       3b
        addiu   $s1, $s1, 1
# Width: '*' takes an argument (negative: left-justified), else digits.
10:     xori    $t0, $s5, 1
        and     $s6, $s6, $t0
        addiu   $t0, $zero, 0x2A
        bne     $v0, $t0, 12f
        or      $s7, $zero, $zero
        lw      $s7, 0($s3)
        addiu   $s3, $s3, 4
        bgez    $s7, 13f
        addiu   $s1, $s1, 1
        subu    $s7, $zero, $s7
        b       13f
        addiu   $s6, $zero, 1
12:     DECIMAL $s7, 13f
13:     slti    $t0, $s7, 91
        bne     $t0, $zero, 14f
        nop
        addiu   $s7, $zero, 90
# Precision: '.' then '*' (its absolute value) or digits.
14:     lb      $v0, 0($s1)
        addiu   $t0, $zero, 0x2E
        bne     $v0, $t0, 17f
        addiu   $a0, $zero, -1
        lb      $v0, 1($s1)
        addiu   $t0, $zero, 0x2A
        bne     $v0, $t0, 15f
        addiu   $s1, $s1, 1
        lw      $a0, 0($s3)
        addiu   $s3, $s3, 4
        bgez    $a0, 16f
        addiu   $s1, $s1, 1
        b       16f
        subu    $a0, $zero, $a0
15:     or      $a0, $zero, $zero
        DECIMAL $a0, 16f
16:     slti    $t0, $a0, 61
        bne     $t0, $zero, 17f
        nop
        addiu   $a0, $zero, 60
# One 'l' changes nothing; the byte now is the conversion character.
17:     lb      $v1, 0($s1)
        addiu   $t0, $zero, 0x6C
        bne     $v1, $t0, 18f
        nop
        addiu   $s1, $s1, 1
        lb      $v1, 0($s1)
18:     lw      $t2, 0x7C($sp)
        or      $a2, $zero, $zero
        addiu   $t2, $t2, -0x1D50       # descriptors 0xBFC1E2B0
        or      $t9, $t2, $zero
        addiu   $t7, $zero, 22
19:     lw      $t1, 0($t9)
        nop
        beq     $t1, $v1, 20f
        nop
        addiu   $a2, $a2, 1
        bne     $a2, $t7, 19b
        addiu   $t9, $t9, 24
        j       fmt_unknown
        nop
# 'p' always gets width 8 and '#'; kinds of 13 and more run no handler.
20:     lw      $t8, 0x14($t9)
        addiu   $t0, $zero, 0x70
        bne     $v1, $t0, 21f
        sll     $a1, $a2, 1
        addiu   $t3, $zero, 1
        addiu   $s7, $zero, 8
21:     sltiu   $t0, $t8, 13
        beq     $t0, $zero, fmt_field
        lw      $t0, 0x80($sp)
        sll     $t1, $t8, 2
        addu    $t0, $t0, $t1
        lw      $t7, 0($t0)
        nop
        jr      $t7
        nop
fmt_return:
        or      $v0, $fp, $zero
        lw      $ra, 0xB4($sp)
        lw      $fp, 0xB0($sp)
        lw      $s7, 0xAC($sp)
        lw      $s6, 0xA8($sp)
        lw      $s5, 0xA4($sp)
        lw      $s4, 0xA0($sp)
        lw      $s3, 0x9C($sp)
        lw      $s2, 0x98($sp)
        lw      $s1, 0x94($sp)
        lw      $s0, 0x90($sp)
        jr      $ra
        addiu   $sp, $sp, 0xB8

# No descriptor holds the character: two bytes of the fallback text (one for
# the terminator, which the finish step must land on again), then the field
# left from before.
FUNC fmt_unknown, 0xBFC08C58
        addiu   $t0, $zero, 0x25
        sb      $t0, 0x10($sp)
        sb      $v1, 0x11($sp)
        sltu    $a1, $zero, $v1
        addiu   $a1, $a1, 1
        sw      $v1, 0x88($sp)
        sw      $a1, 0x84($sp)
        lui     $a0, FALLBACK_HI
        lw      $a2, 0xBC($sp)
        jalr    $s4
        addiu   $a0, $a0, FALLBACK_LO
        lw      $v1, 0x88($sp)
        lw      $t0, 0x84($sp)
        sltiu   $v1, $v1, 1
        addu    $fp, $fp, $t0
        j       fmt_field
        subu    $s1, $s1, $v1

# Integers: digits of the descriptor's radix built down from sp+0x74, with
# the ordinal suffix, zero fill to the precision, sign and prefix (the
# prefix text goes in front byte by byte, so it shows reversed). Then the
# field-output step.
FUNC fmt_integer, 0xBFC08C9C
        addu    $t0, $a1, $a2
        sll     $t0, $t0, 3
        addu    $t9, $t2, $t0
        lw      $t0, 0($s3)
        lw      $t1, 4($t9)
        addiu   $s3, $s3, 4
        bne     $t0, $zero, 1f
        addiu   $t7, $zero, 8
        beq     $t1, $t7, 1f
        nop
        or      $t3, $zero, $zero
1:      lw      $t7, 0x0C($t9)
        or      $a3, $zero, $zero
        beq     $t7, $zero, 3f
        nop
        bgez    $t0, 2f
        nop
        subu    $t0, $zero, $t0
        b       3f
        addiu   $a3, $zero, 0x2D
2:      beq     $t6, $zero, 21f
        nop
        b       3f
        addiu   $a3, $zero, 0x2B
21:     beq     $t5, $zero, 3f
        nop
        addiu   $a3, $zero, 0x20
3:      beq     $t4, $zero, 4f
        sltu    $t7, $zero, $a3
        subu    $t7, $s7, $t7
        slt     $v0, $a0, $t7
        beq     $v0, $zero, 4f
        nop
        or      $a0, $t7, $zero
4:      addiu   $s0, $sp, 0x74
        addiu   $t7, $zero, 12
        bne     $t8, $t7, 6f
        addiu   $t7, $zero, 10
        divu    $zero, $t0, $t7
        bne     $t7, $zero, 41f
        nop
        break   7
41:     mfhi    $v0
        addiu   $t7, $zero, 100
        divu    $zero, $t0, $t7
        bne     $t7, $zero, 42f
        nop
        break   7
42:     mfhi    $t7
        ori     $a1, $zero, 0x6874
        addiu   $v0, $v0, -1
        sltiu   $t8, $v0, 3
        beq     $t8, $zero, 5f
        addiu   $t7, $t7, -11
        sltiu   $t8, $t7, 3
        bne     $t8, $zero, 5f
        nop
        beq     $v0, $zero, 5f
        ori     $a1, $zero, 0x7473
        addiu   $t8, $zero, 1
        beq     $v0, $t8, 5f
        ori     $a1, $zero, 0x646E
        ori     $a1, $zero, 0x6472
5:      sh      $a1, 0x72($sp)
        addiu   $s0, $sp, 0x72
6:      lw      $t7, 8($t9)
7:      divu    $zero, $t0, $t1
        bne     $t1, $zero, 71f
        nop
        break   7
71:     mfhi    $v0
        addu    $v0, $t7, $v0
        lbu     $v0, 0($v0)
        sltu    $t8, $t0, $t1
        sb      $v0, -1($s0)
        mflo    $t0
        beq     $t8, $zero, 7b
        addiu   $s0, $s0, -1
        addiu   $v0, $sp, 0x74
        subu    $v0, $v0, $s0
        subu    $v0, $a0, $v0
        blez    $v0, 8f
        addiu   $t7, $zero, 0x30
81:     sb      $t7, -1($s0)
        addiu   $v0, $v0, -1
        bgtz    $v0, 81b
        addiu   $s0, $s0, -1
8:      beq     $a3, $zero, 9f
        nop
        sb      $a3, -1($s0)
        addiu   $s0, $s0, -1
9:      beq     $t3, $zero, 10f
        lw      $t7, 0x10($t9)
        nop
        beq     $t7, $zero, 10f
        nop
        lb      $v0, 0($t7)
        lb      $t8, 0($s0)
        nop
        beq     $v0, $t8, 10f
        nop
91:     lb      $v0, 0($t7)
        nop
        beq     $v0, $zero, 10f
        addiu   $t7, $t7, 1
        sb      $v0, -1($s0)
        b       91b
        addiu   $s0, $s0, -1
10:     addiu   $s2, $sp, 0x74
        subu    $s2, $s2, $s0
# The field-output step: the field text s0/s2 padded to the width from the
# pad text in runs of at most 52 (left, centred or right), then on past the
# conversion character.
ENTRY fmt_field
        subu    $t0, $s7, $s2
        beq     $s6, $zero, 1f
        sw      $zero, 0x8C($sp)
        b       3f
        sw      $t0, 0x8C($sp)
1:      blez    $t0, 3f
        nop
        beq     $s5, $zero, 2f
        nop
        sra     $t7, $t0, 1
        subu    $t1, $t0, $t7
        sw      $t1, 0x8C($sp)
        or      $t0, $t7, $zero
2:      addu    $fp, $fp, $t0
        PAD_RUNS 3f
3:      blez    $s2, 4f
        or      $a0, $s0, $zero
        or      $a1, $s2, $zero
        lw      $a2, 0xBC($sp)
        jalr    $s4
        nop
        addu    $fp, $fp, $s2
4:      lw      $t0, 0x8C($sp)
        nop
        blez    $t0, 6f
        nop
        addu    $fp, $fp, $t0
        PAD_RUNS 6f
6:      j       fmt_loop
        addiu   $s1, $s1, 1

# An 8-byte argument skipped, aligned to 8 first; the field left from before.
FUNC_NEXT fmt_skip8
        addiu   $s3, $s3, 7
        addiu   $t0, $zero, -8
        and     $s3, $s3, $t0
        j       fmt_field
        addiu   $s3, $s3, 8

# The count so far stored at the argument's address; no output.
FUNC_NEXT fmt_count
        lw      $t0, 0($s3)
        or      $s7, $zero, $zero
        sw      $fp, 0($t0)
        addiu   $s3, $s3, 4
        j       fmt_field
        or      $s2, $zero, $zero

# A '%' as a one-byte field.
FUNC_NEXT fmt_percent_sign
        addiu   $t0, $zero, 0x25
        sb      $t0, 0x10($sp)
        addiu   $s0, $sp, 0x10
        j       fmt_field
        addiu   $s2, $zero, 1

# A character: the argument's low byte (kind 7) or the next format byte;
# repeated to the precision when one is given.
FUNC_NEXT fmt_char
        addiu   $t0, $zero, 7
        bne     $t8, $t0, 1f
        lbu     $t0, 1($s1)
        lbu     $t0, 0($s3)
        b       2f
        addiu   $s3, $s3, 4
1:      addiu   $s1, $s1, 1
2:      sb      $t0, 0x10($sp)
        addiu   $s0, $sp, 0x10
        bltz    $a0, 5f
        addiu   $s2, $zero, 1
        or      $s2, $a0, $zero
        or      $t1, $s0, $zero
        addu    $t7, $s0, $a0
3:      beq     $t1, $t7, 5f
        nop
        sb      $t0, 0($t1)
        b       3b
        addiu   $t1, $t1, 1
5:      j       fmt_field
        nop

# A string made visible: bytes outside 0x20-0x7E as '^' and the letter
# (byte & 0x1F) + 0x40, at most 100 bytes into the buffer, cut to the
# precision.
FUNC fmt_visible, 0xBFC09028
        lw      $t0, 0($s3)
        addiu   $s3, $s3, 4
        addiu   $s0, $sp, 0x10
        or      $s2, $zero, $zero
        addiu   $t7, $zero, 99
1:      lb      $t1, 0($t0)
        nop
        beq     $t1, $zero, 3f
        addiu   $t0, $t0, 1
        addiu   $v0, $t1, -0x20
        sltiu   $v0, $v0, 0x5F
        bne     $v0, $zero, 2f
        addu    $t8, $s0, $s2
        addiu   $v0, $zero, 0x5E
        sb      $v0, 0($t8)
        addiu   $s2, $s2, 1
        andi    $t1, $t1, 0x1F
        addiu   $t1, $t1, 0x40
        addu    $t8, $s0, $s2
2:      sb      $t1, 0($t8)
        addiu   $s2, $s2, 1
        slt     $v0, $s2, $t7
        bne     $v0, $zero, 1b
        nop
3:      bltz    $a0, 4f
        slt     $t0, $a0, $s2
        beq     $t0, $zero, 4f
        nop
        or      $s2, $a0, $zero
4:      j       fmt_field
        nop

# A string where it lies (the null text for a null pointer), cut to the
# precision.
FUNC_NEXT fmt_string
        lw      $s0, 0($s3)
        addiu   $s3, $s3, 4
        bne     $s0, $zero, 1f
        or      $s2, $zero, $zero
        lui     $s0, FALLBACK_HI
        addiu   $s0, $s0, NULLTEXT_LO
1:      addu    $t0, $s0, $s2
        lbu     $t0, 0($t0)
        nop
        beq     $t0, $zero, 2f
        nop
        b       1b
        addiu   $s2, $s2, 1
2:      bltz    $a0, 3f
        slt     $t0, $a0, $s2
        beq     $t0, $zero, 3f
        nop
        or      $s2, $a0, $zero
3:      j       fmt_field
        nop
