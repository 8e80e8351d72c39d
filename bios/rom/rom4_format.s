# ROM block 4: the general formatter. One guest routine in nine pieces:
# parsing and dispatch, the unknown conversion, the integer handler with the
# field output, and the small handlers; the tables it reads lie after the
# shell image (fmt_tables.s).
#
# a0 output routine (called with a0 text, a1 count, a2 context), a1 output
# context, a2 format, a3 argument pointer; v0 = bytes handed over, or -1 for
# a lone '%' at the end of the format.
#
# Kept across the routine: s4 output routine, s1 format cursor, s3 argument
# pointer, fp count, s0/s2 field text and length. At a handler: v1 the
# conversion character, a0 precision (-1 = none), s7 width, s6 left, s5
# centre, t3 alternate, t4 zero, t5 space, t6 plus, t2 descriptor table,
# a2 index, a1 twice the index, t8 handler kind. In the field output s6 and
# s7 become the left and the right pad.
#
# Frame (0xB8): sp+0x10..0x73 text buffer, the integer text ends at sp+0x74,
# sp+0x78 pad text, sp+0x7C 0xBFC20000 (descriptors at -0x1D50), sp+0x80
# handler table, sp+0x84/0x88 kept across the unknown conversion's call,
# sp+0x90.. saved s0-s7, fp, ra; sp+0xBC the output context.
        .include "bios.inc"
        BLOCK rom4f, 0xBFC088F0
fmt_base:

        .set    FMT_FALLBACK, 0xBFC09F00
        .set    FMT_NULL, 0xBFC09EF8

# The code must have reached addr here exactly: it falls through into what
# follows there. Measured from the last PIECE or ORG (a .org starts a new
# fragment, across which the assembler cannot measure).
.macro  PIECE name, addr
        FUNC \name, \addr
        .set    fmt_from, .
        .set    fmt_from_addr, \addr
.endm
.macro  ORG addr
        .org    (\addr) - BLOCK_BASE
        .set    fmt_from, .
        .set    fmt_from_addr, \addr
.endm
.macro  AT addr
        .ifne   (. - fmt_from) - ((\addr) - fmt_from_addr)
        .error  "formatter block out of place"
        .endif
.endm

PIECE bios_format, 0xBFC088F0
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
        lui     $t0, 0xBFC2
        addiu   $t0, $t0, -0x1D88       # 0xBFC1E278, the pad text
        sw      $t0, 0x78($sp)
        lui     $t1, 0xBFC2
        sw      $t1, 0x7C($sp)
        lui     $t2, 0xBFC2
        addiu   $t2, $t2, -0x1DBC       # 0xBFC1E244, the handler table
        sw      $t2, 0x80($sp)
        or      $s4, $a0, $zero
        or      $s1, $a2, $zero
        or      $s3, $a3, $zero
        or      $fp, $zero, $zero
        or      $s2, $zero, $zero
        or      $s0, $zero, $zero
        AT 0xBFC08958
fmt_loop:
        lb      $v1, 0($s1)
        addiu   $t0, $zero, 0x25
        beq     $v1, $zero, fmt_return
        nop
        beq     $v1, $t0, fmt_percent
        or      $t1, $s1, $zero
.Lscan:                                 # a literal run: up to '%' or the end
        addiu   $t1, $t1, 1
        lb      $v1, 0($t1)
        nop
        beq     $v1, $zero, .Lrun
        nop
        bne     $v1, $t0, .Lscan
        nop
.Lrun:
        or      $s0, $s1, $zero
        or      $s1, $t1, $zero
        or      $a0, $s0, $zero
        subu    $a1, $t1, $s0
        lw      $a2, 0xBC($sp)
        jalr    $s4
        nop
        AT 0xBFC089A8
        subu    $t0, $s1, $s0
        lb      $v1, 0($s1)
        addu    $fp, $fp, $t0
        beq     $v1, $zero, fmt_return
        nop
fmt_percent:                            # s1 at a '%'
        or      $s5, $zero, $zero
        lb      $v1, 1($s1)
        lw      $a2, 0xBC($sp)
        bne     $v1, $zero, fmt_spec
        lui     $a0, 0xBFC1
        addiu   $a0, $a0, -0x6100       # a lone '%' ends the format
        jalr    $s4
        addiu   $a1, $zero, 1
        AT 0xBFC089DC
        addiu   $fp, $zero, -1
fmt_return:
        AT 0xBFC089E0
        or      $v0, $fp, $zero
        lw      $ra, 0xB4($sp)
        lw      $s0, 0x90($sp)
        lw      $s1, 0x94($sp)
        lw      $s2, 0x98($sp)
        lw      $s3, 0x9C($sp)
        lw      $s4, 0xA0($sp)
        lw      $s5, 0xA4($sp)
        lw      $s6, 0xA8($sp)
        lw      $s7, 0xAC($sp)
        lw      $fp, 0xB0($sp)
        jr      $ra
        addiu   $sp, $sp, 0xB8

fmt_spec:                               # flags, width, precision, 'l'
        addiu   $s1, $s1, 1
        or      $t4, $zero, $zero
        or      $t3, $zero, $zero
        or      $t5, $zero, $zero
        or      $t6, $zero, $zero
        or      $t9, $zero, $zero       # the minus flag
.Lflag:
        lb      $v1, 0($s1)
        nop
        addiu   $t0, $zero, 0x2D
        beq     $v1, $t0, .Lfleft
        addiu   $t0, $zero, 0x30
        beq     $v1, $t0, .Lfzero
        addiu   $t0, $zero, 0x3D
        beq     $v1, $t0, .Lfcentre
        addiu   $t0, $zero, 0x23
        beq     $v1, $t0, .Lfalt
        addiu   $t0, $zero, 0x2B
        beq     $v1, $t0, .Lfplus
        addiu   $t0, $zero, 0x20
        beq     $v1, $t0, .Lfspace
        nop
        beq     $s5, $zero, 1f          # centring wins over the minus flag
        or      $s6, $t9, $zero
        or      $s6, $zero, $zero
1:      addiu   $t0, $zero, 0x2A
        bne     $v1, $t0, .Lwdigit
        or      $s7, $zero, $zero
        AT 0xBFC08A80
        lw      $s7, 0($s3)             # width from the arguments
        addiu   $s3, $s3, 4
        bgez    $s7, .Lwclamp
        addiu   $s1, $s1, 1
        subu    $s7, $zero, $s7
        b       .Lwclamp
        addiu   $s6, $zero, 1
.Lwdigit:
        addiu   $t0, $v1, -0x30
        sltiu   $t1, $t0, 10
        beq     $t1, $zero, .Lwend
        sll     $t1, $s7, 3
        sll     $s7, $s7, 1
        addu    $s7, $s7, $t1
        addu    $s7, $s7, $t0
        addiu   $s1, $s1, 1
        lb      $v1, 0($s1)
        b       .Lwdigit
        nop
.Lwclamp:
        slti    $t0, $s7, 91
        bne     $t0, $zero, 1f
        lb      $v1, 0($s1)
        addiu   $s7, $zero, 90
1:      bgez    $s7, .Lprec
        nop
        or      $s7, $zero, $zero       # wrapped negative: no pad (width - length would wrap)
.Lprec:
        addiu   $t0, $zero, 0x2E
        bne     $v1, $t0, .Lpdone
        addiu   $a0, $zero, -1
        lb      $v1, 1($s1)
        addiu   $s1, $s1, 1
        addiu   $t0, $zero, 0x2A
        bne     $v1, $t0, .Lpdigit
        or      $a0, $zero, $zero
        lw      $a0, 0($s3)             # precision from the arguments
        addiu   $s3, $s3, 4
        bgez    $a0, .Lpclamp
        addiu   $s1, $s1, 1
        b       .Lpclamp
        subu    $a0, $zero, $a0
.Lpdigit:
        addiu   $t0, $v1, -0x30
        sltiu   $t1, $t0, 10
        beq     $t1, $zero, .Lpclamp
        sll     $t1, $a0, 3
        sll     $a0, $a0, 1
        addu    $a0, $a0, $t1
        addu    $a0, $a0, $t0
        addiu   $s1, $s1, 1
        lb      $v1, 0($s1)
        b       .Lpdigit
        nop
.Lpclamp:
        slti    $t0, $a0, 61
        bne     $t0, $zero, .Lpdone
        lb      $v1, 0($s1)
        addiu   $a0, $zero, 60
.Lpdone:
        addiu   $t0, $zero, 0x6C        # one 'l' changes nothing
        bne     $v1, $t0, fmt_lookup
        nop
        addiu   $s1, $s1, 1
        b       fmt_lookup
        lb      $v1, 0($s1)

fmt_found:                              # t1 the descriptor, a2 its index
        addiu   $t0, $zero, 0x70
        bne     $v1, $t0, 1f
        sll     $a1, $a2, 1
        addiu   $t3, $zero, 1           # 'p': eight wide, alternate form
        addiu   $s7, $zero, 8
1:      lw      $t8, 0x14($t1)
        lw      $t7, 0x80($sp)
        sltiu   $t0, $t8, 13
        beq     $t0, $zero, fmt_field   # no handler: the field as it stands
        sll     $t9, $t8, 2
        addu    $t7, $t7, $t9
        lw      $t7, 0($t7)
        nop
        jr      $t7
        nop

# A minus after the width ("%2-d") still left-justifies, as the console's
# printf does; centring wins as before.
.Lwend:
        addiu   $t0, $zero, 0x2D
        bne     $v1, $t0, .Lwclamp
        nop
        sltiu   $s6, $s5, 1
        b       .Lwclamp
        addiu   $s1, $s1, 1

.Lfleft:
        b       .Lfnext
        addiu   $t9, $zero, 1
.Lfzero:
        b       .Lfnext
        addiu   $t4, $zero, 1
.Lfcentre:
        b       .Lfnext
        addiu   $s5, $zero, 1
.Lfalt:
        b       .Lfnext
        addiu   $t3, $zero, 1
.Lfplus:
        b       .Lfnext
        addiu   $t6, $zero, 1
.Lfspace:
        addiu   $t5, $zero, 1
.Lfnext:
        b       .Lflag
        addiu   $s1, $s1, 1

        ORG 0xBFC08C28
fmt_lookup:                             # the first descriptor of the character
        lw      $t2, 0x7C($sp)
        or      $a2, $zero, $zero
        addiu   $t2, $t2, -0x1D50       # 0xBFC1E2B0
        or      $t1, $t2, $zero
.Llook:
        lw      $t0, 0($t1)
        nop
        beq     $t0, $v1, fmt_found
        nop
        addiu   $a2, $a2, 1
        slti    $t0, $a2, 22
        bne     $t0, $zero, .Llook
        addiu   $t1, $t1, 24
        AT 0xBFC08C58

# No descriptor holds the character: two bytes of the fallback text (one at
# the end of the format), then the field as it stands.
PIECE bios_format_unknown, 0xBFC08C58
        addiu   $t0, $zero, 0x25
        sb      $t0, 0x10($sp)
        sb      $v1, 0x11($sp)
        sltu    $a1, $zero, $v1
        addiu   $a1, $a1, 1
        sw      $v1, 0x88($sp)
        sw      $a1, 0x84($sp)
        lw      $a2, 0xBC($sp)
        lui     $a0, 0xBFC1
        jalr    $s4
        addiu   $a0, $a0, -0x6100       # 0xBFC09F00
        AT 0xBFC08C84
        lw      $v1, 0x88($sp)
        lw      $a1, 0x84($sp)
        bne     $v1, $zero, fmt_field
        addu    $fp, $fp, $a1
        j       fmt_field
        addiu   $s1, $s1, -1            # the finish steps onto the end again

# Integers: digits down from sp+0x74, zero fill, sign, prefix (its bytes
# placed in front one by one, so it is stored reversed).
PIECE bios_format_int, 0xBFC08C9C
        addu    $t0, $a1, $a2
        lw      $v0, 0($s3)
        sll     $t0, $t0, 3
        addu    $t1, $t2, $t0
        lw      $t7, 4($t1)             # radix
        bne     $v0, $zero, 1f
        addiu   $t0, $zero, 8
        beq     $t7, $t0, 1f            # a zero keeps the octal alternate
        nop
        or      $t3, $zero, $zero
1:      lw      $t0, 0xC($t1)
        or      $t9, $zero, $zero       # the sign byte, 0 = none
        beq     $t0, $zero, .Lsigned
        nop
        bgez    $v0, .Lpositive
        nop
        subu    $v0, $zero, $v0
        b       .Lsigned
        addiu   $t9, $zero, 0x2D
.Lpositive:
        bne     $t6, $zero, .Lsigned
        addiu   $t9, $zero, 0x2B
        beq     $t5, $zero, .Lsigned
        or      $t9, $zero, $zero
        addiu   $t9, $zero, 0x20
.Lsigned:
        beq     $t4, $zero, .Lnozero    # zero flag: the precision fills the width
        or      $t0, $s7, $zero
        beq     $t9, $zero, 1f
        nop
        addiu   $t0, $s7, -1
1:      slt     $at, $a0, $t0
        beq     $at, $zero, .Lnozero
        nop
        or      $a0, $t0, $zero
.Lnozero:
        addiu   $t0, $zero, 12
        beq     $t8, $t0, fmt_ordinal
        addiu   $a3, $sp, 0x74
.Ldigits:
        lw      $t0, 8($t1)             # digit text
.Ldigit:
        divu    $zero, $v0, $t7
        bne     $t7, $zero, 1f
        nop
        break   7
1:      mfhi    $at
        addu    $at, $t0, $at
        lbu     $at, 0($at)
        addiu   $a3, $a3, -1
        sltu    $v1, $v0, $t7
        mflo    $v0
        beq     $v1, $zero, .Ldigit
        sb      $at, 0($a3)
        addiu   $t0, $sp, 0x74
        subu    $t0, $t0, $a3
        slt     $at, $t0, $a0           # compared, not subtracted: a precision
        beq     $at, $zero, 2f          # of 0x80000000 fills nothing
        subu    $t0, $a0, $t0
        addiu   $at, $zero, 0x30
1:      addiu   $a3, $a3, -1
        addiu   $t0, $t0, -1
        bgtz    $t0, 1b
        sb      $at, 0($a3)
2:      beq     $t9, $zero, 1f
        nop
        addiu   $a3, $a3, -1
        sb      $t9, 0($a3)
1:      beq     $t3, $zero, .Ltext
        lw      $t0, 0x10($t1)          # prefix
        nop
        beq     $t0, $zero, .Ltext
        lb      $at, 0($a3)
        lb      $v1, 0($t0)
        nop
        beq     $at, $v1, .Ltext
        nop
.Lprefix:
        lb      $v1, 0($t0)
        nop
        beq     $v1, $zero, .Ltext
        addiu   $t0, $t0, 1
        addiu   $a3, $a3, -1
        b       .Lprefix
        sb      $v1, 0($a3)
.Ltext:
        addiu   $v1, $sp, 0x74
        subu    $s2, $v1, $a3
        or      $s0, $a3, $zero
        b       fmt_field
        addiu   $s3, $s3, 4

        ORG 0xBFC08E3C
# Field output: s0/s2 under the width s7, left s6, centre s5; then past the
# conversion character and back to the loop.
fmt_field:
        AT 0xBFC08E3C
        bne     $s6, $zero, fmt_left
        nop
fmt_pad:
        AT 0xBFC08E44
        subu    $s6, $s7, $s2
        blez    $s6, fmt_nopad
        nop
        beq     $s5, $zero, 1f
        nop
        sra     $s6, $s6, 1
1:      subu    $s7, $s7, $s6
        addu    $fp, $fp, $s6
fmt_lpad:
        AT 0xBFC08E64
        sltiu   $t0, $s6, 52
        beq     $t0, $zero, fmt_lchunk
        nop
        blez    $s6, 1f
        lui     $a0, 0xBFC2
        addiu   $a0, $a0, -0x1D88
        lw      $a2, 0xBC($sp)
        jalr    $s4
        or      $a1, $s6, $zero
1:      AT 0xBFC08E88
        blez    $s2, fmt_rpad
        nop
fmt_text:
        AT 0xBFC08E90
        lw      $a2, 0xBC($sp)
        or      $a0, $s0, $zero
        jalr    $s4
        or      $a1, $s2, $zero
        AT 0xBFC08EA0
        addu    $fp, $fp, $s2
        subu    $s7, $s7, $s2
        nop
        nop
fmt_rpad:
        AT 0xBFC08EB0
        blez    $s7, fmt_next
        nop
        addu    $fp, $fp, $s7
fmt_rloop:
        AT 0xBFC08EBC
        sltiu   $t0, $s7, 52
        beq     $t0, $zero, fmt_rchunk
        nop
        blez    $s7, fmt_next
        lui     $a0, 0xBFC2
        addiu   $a0, $a0, -0x1D88
        lw      $a2, 0xBC($sp)
        jalr    $s4
        or      $a1, $s7, $zero
fmt_next:
        AT 0xBFC08EE0
        j       fmt_loop
        addiu   $s1, $s1, 1

# Ordinals: the suffix halfword in front of the digits.
fmt_ordinal:
        AT 0xBFC08EE8
        addiu   $at, $zero, 10
        divu    $zero, $v0, $at
        mfhi    $t0                     # the last digit
        addiu   $at, $zero, 100
        sltiu   $v1, $t0, 4
        divu    $zero, $v0, $at
        mfhi    $at                     # the last two
        addiu   $at, $at, -11
        sltiu   $at, $at, 3
        xori    $at, $at, 1
        and     $v1, $v1, $at
        subu    $v1, $zero, $v1
        and     $t0, $t0, $v1           # 1 to 3 outside the teens, else 0
        sll     $t0, $t0, 1
        lui     $v1, 0xBFC2
        addu    $v1, $v1, $t0
        lhu     $v1, -0x1B88($v1)       # 0xBFC1E478: "thstndrd"
        addiu   $a3, $sp, 0x72
        b       .Ldigits
        sh      $v1, 0x72($sp)

PIECE bios_format_skip8, 0xBFC08F38
        addiu   $s3, $s3, 7
        srl     $s3, $s3, 3
        sll     $s3, $s3, 3
        j       fmt_field
        addiu   $s3, $s3, 8

PIECE bios_format_count, 0xBFC08F4C
        lw      $t0, 0($s3)
        or      $s7, $zero, $zero
        sw      $fp, 0($t0)
        addiu   $s3, $s3, 4
        j       fmt_field
        or      $s2, $zero, $zero

PIECE bios_format_percent, 0xBFC08F64
        addiu   $t0, $zero, 0x25
        sb      $t0, 0x10($sp)
fmt_one:                                # the byte at sp+0x10 as the field
        AT 0xBFC08F6C
        beq     $s6, $zero, fmt_one_pad
        addiu   $s2, $zero, 1
        addiu   $s0, $sp, 0x10
        j       fmt_text
        nop

PIECE bios_format_char, 0xBFC08F80
        addiu   $t0, $zero, 7
        bne     $t8, $t0, 1f
        nop
        lbu     $v1, 0($s3)             # from the argument
        b       2f
        addiu   $s3, $s3, 4
1:      addiu   $s1, $s1, 1             # the format byte after the character
        lbu     $v1, 0($s1)
2:      bltz    $a0, fmt_one
        sb      $v1, 0x10($sp)
        or      $t0, $zero, $zero
3:      slt     $at, $t0, $a0           # precision copies
        beq     $at, $zero, 4f
        addu    $t1, $sp, $t0
        sb      $v1, 0x10($t1)
        b       3b
        addiu   $t0, $t0, 1
4:      addiu   $s0, $sp, 0x10
        j       fmt_field
        or      $s2, $a0, $zero

# Strings are emitted where they lie; the whole text is measured.
PIECE bios_format_string, 0xBFC08FD4
        lw      $s0, 0($s3)
        addiu   $s3, $s3, 4
        bne     $s0, $zero, 1f
        or      $s2, $zero, $zero
        lui     $s0, 0xBFC1
        addiu   $s0, $s0, -0x6108       # 0xBFC09EF8
1:      addu    $t0, $s0, $s2
        lb      $t0, 0($t0)
        nop
        bne     $t0, $zero, 1b
        addiu   $s2, $s2, 1
        addiu   $s2, $s2, -1
        bltz    $a0, fmt_field
        slt     $t0, $a0, $s2
        beq     $t0, $zero, fmt_field
        nop
        j       fmt_field
        or      $s2, $a0, $zero

# A copy of the text with every byte outside 0x20..0x7E shown as '^' and
# (byte & 0x1F) + 0x40, into the frame's buffer: it stops once the field
# holds 99 bytes (100 after a pair begun at 98).
PIECE bios_format_visible, 0xBFC09028
        lw      $a1, 0($s3)
        addiu   $t2, $s3, 4
        or      $s2, $zero, $zero
        addiu   $s0, $sp, 0x10
        addiu   $t3, $zero, 0x5E
        AT 0xBFC0903C
.Lvis:
        lb      $v1, 0($a1)
        nop
        beq     $v1, $zero, .Lvis_end
        addiu   $a2, $v1, -0x20
        sltiu   $t4, $a2, 0x5F
        bne     $t4, $zero, .Lvis_plain
        addiu   $a1, $a1, 1
        AT 0xBFC09058
        addu    $t4, $s0, $s2           # a caret pair
        sb      $t3, 0($t4)
        andi    $v1, $v1, 0x1F
        addiu   $v1, $v1, 0x40
        addiu   $a2, $s2, 1
        addu    $t4, $s0, $a2
        sb      $v1, 0($t4)
.Lvis_count:
        AT 0xBFC09074
        addiu   $s2, $a2, 1
        slti    $t4, $s2, 99
        bne     $t4, $zero, .Lvis
        nop
.Lvis_end:
        AT 0xBFC09084
        bltz    $a0, 1f
        slt     $t4, $a0, $s2
        beq     $t4, $zero, 1f
        nop
        or      $s2, $a0, $zero
1:      AT 0xBFC09098
        j       fmt_field
        or      $s3, $t2, $zero
.Lvis_plain:
        AT 0xBFC090A0
        addu    $t4, $s0, $s2
        sb      $v1, 0($t4)
        b       .Lvis_count
        or      $a2, $s2, $zero

        ORG 0xBFC090B0
fmt_one_pad:
        j       fmt_pad
        addiu   $s0, $sp, 0x10
fmt_lchunk:                             # 52 pad bytes on the left
        AT 0xBFC090B8
        lw      $a0, 0x78($sp)
        lw      $a2, 0xBC($sp)
        jalr    $s4
        addiu   $a1, $zero, 52
        j       fmt_lpad
        addiu   $s6, $s6, -52
fmt_rchunk:                             # and on the right
        AT 0xBFC090D0
        lw      $a0, 0x78($sp)
        lw      $a2, 0xBC($sp)
        jalr    $s4
        addiu   $a1, $zero, 52
        j       fmt_rloop
        addiu   $s7, $s7, -52
fmt_left:
        AT 0xBFC090E8
        bgtz    $s2, fmt_text
        nop
        j       fmt_rpad
        subu    $s7, $s7, $s2
fmt_nopad:
        AT 0xBFC090F8
        bgtz    $s2, fmt_text
        or      $s6, $zero, $zero
        j       fmt_loop
        addiu   $s1, $s1, 1
        AT 0xBFC09108
