# ROM block 4 (kernel side): patch handlers, the start routine, memory and
# text routines, the formatter.
        .include "bios.inc"
        BLOCK rom4, 0xBFC08060

# Forward byte copy: a0 destination, a1 source, a2 count.
FUNC bios_memcpy, 0xBFC085D8
        or      $v0, $a0, $zero
        or      $v1, $zero, $zero
1:      beq     $v1, $a2, 2f
        addu    $a0, $a1, $v1
        lbu     $a3, 0($a0)
        addu    $a0, $v0, $v1
        sb      $a3, 0($a0)
        b       1b
        addiu   $v1, $v1, 1
2:      jr      $ra
        nop

# Overlap-safe move: forward when the destination is below, else from the top.
FUNC bios_memmove, 0xBFC08604
        sltu    $v1, $a0, $a1
        beq     $v1, $zero, 2f
        or      $v0, $a0, $zero
        or      $v1, $zero, $zero
1:      beq     $v1, $a2, 4f
        addu    $a0, $a1, $v1
        lbu     $a3, 0($a0)
        addu    $a0, $v0, $v1
        sb      $a3, 0($a0)
        b       1b
        addiu   $v1, $v1, 1
2:      sltu    $v1, $a1, $a0
        beq     $v1, $zero, 4f
        addu    $a1, $a1, $a2
        addu    $a3, $a0, $a2
        or      $v1, $a1, $zero
3:      subu    $a0, $a1, $v1
        sltu    $a0, $a0, $a2
        beq     $a0, $zero, 4f
        addiu   $a3, $a3, -1
        lbu     $a0, -1($v1)
        addiu   $v1, $v1, -1
        sb      $a0, 0($a3)
        b       3b
        nop
4:      jr      $ra
        nop

# Three-way compare of unsigned bytes: -1, 0 or 1.
FUNC bios_memcmp, 0xBFC08674
        or      $v0, $zero, $zero
1:      beq     $v0, $a2, 4f
        addu    $v1, $a0, $v0
        addu    $a3, $a1, $v0
        lbu     $v1, 0($v1)
        lbu     $a3, 0($a3)
        nop
        sltu    $t0, $v1, $a3
        bne     $t0, $zero, 2f
        sltu    $v1, $a3, $v1
        bne     $v1, $zero, 3f
        nop
        b       1b
        addiu   $v0, $v0, 1
2:      jr      $ra
        addiu   $v0, $zero, -1
3:      jr      $ra
        addiu   $v0, $zero, 1
4:      jr      $ra
        or      $v0, $zero, $zero

# Byte fill with the low 8 bits of a1.
FUNC bios_memset, 0xBFC086C4
        or      $v0, $a0, $zero
        addu    $a2, $a0, $a2
        or      $v1, $a0, $zero
1:      beq     $v1, $a2, 2f
        addiu   $v1, $v1, 1
        b       1b
        sb      $a1, -1($v1)
2:      jr      $ra
        nop

# Text to integer: a0 text, a1 end-pointer word or 0, a2 base (0 = from the
# text). Letters count from -10 (a/A) to 15 (z/Z); a leading 0 picks octal and
# a later x hexadecimal. Errors go to 0x4C74 and the word 0x4B88 points at.
FUNC bios_strtol, 0xBFC086E8
        sltiu   $v0, $a2, 37
        beq     $v0, $zero, .Linval
        addiu   $v0, $zero, 1
        beq     $a2, $v0, .Linval
        sltiu   $t0, $a2, 1             # the base comes from the text
        bne     $a2, $zero, 2f
        nop
        addiu   $a2, $zero, 10
2:      lui     $t3, 0x7FFF
        ori     $t3, $t3, 0xFFFF
        or      $v0, $zero, $zero
        or      $t1, $zero, $zero
        or      $a3, $zero, $zero
        or      $t2, $zero, $zero
        addiu   $t4, $zero, 0x20
        addiu   $t5, $zero, -3
        addiu   $t6, $zero, 0x30
        addiu   $t7, $zero, 0x78
.Lread:
        lb      $v1, 0($a0)
        addiu   $a0, $a0, 1
        beq     $v1, $zero, .Lfinish
        addiu   $t8, $v1, -9
        beq     $v1, $t4, .Lspace
        andi    $t8, $t8, 0xFF
        sltiu   $t8, $t8, 5
        bne     $t8, $zero, .Lspace
        addiu   $t8, $v1, -0x2B
        and     $t8, $t8, $t5           # 0 exactly for '+' and '-'
        andi    $t8, $t8, 0xFF
        bne     $t8, $zero, .Lzero
        nop
        beq     $a3, $zero, 3f
        nop
        b       .Ldec
        addiu   $a3, $v1, -0x30
3:      xori    $v1, $v1, 0x2D
        sltiu   $v1, $v1, 1
        or      $t1, $t1, $v1
        b       .Lread
        addiu   $a3, $zero, 1
.Lspace:
        beq     $a3, $zero, .Lread
        nop
        b       .Lletter
        nop
.Lzero:
        bne     $v1, $t6, .Lx
        nop
        or      $v1, $v0, $t2
        bne     $v1, $zero, .Ldig0
        or      $a3, $zero, $zero
        beq     $t0, $zero, .Ldig0
        nop
        addiu   $a3, $zero, 1
        addiu   $t2, $zero, 1
        or      $v0, $zero, $zero
        b       .Lread
        addiu   $a2, $zero, 8
.Lx:
        bne     $v1, $t7, .Ldec
        addiu   $a3, $v1, -0x30
        bne     $v0, $zero, .Laccept
        addiu   $v1, $zero, 13          # x as a digit
        beq     $t2, $zero, .Laccept
        nop
        beq     $t0, $zero, .Laccept
        nop
        addiu   $a3, $zero, 1
        addiu   $t2, $zero, 1
        addiu   $a2, $zero, 16
        b       .Lread
        or      $t0, $zero, $zero
.Ldec:
        andi    $a3, $a3, 0xFF
        sltiu   $t8, $a3, 10
        bne     $t8, $zero, .Ldig0
        nop
.Lletter:
        addiu   $a3, $v1, -0x61
        andi    $a3, $a3, 0xFF
        sltiu   $a3, $a3, 26
        beq     $a3, $zero, 4f
        addiu   $a3, $v1, -0x41
        b       .Laccept
        addiu   $v1, $v1, -0x6B
4:      andi    $a3, $a3, 0xFF
        sltiu   $a3, $a3, 26
        beq     $a3, $zero, .Lfinish
        nop
        b       .Laccept
        addiu   $v1, $v1, -0x4B
.Ldig0:
        or      $v1, $a3, $zero
.Laccept:
        sll     $v1, $v1, 24
        sra     $v1, $v1, 24
        slt     $a3, $v1, $a2
        mult    $a2, $v0
        beq     $a3, $zero, .Lfinish
        nop
        mflo    $a3
        addu    $v1, $v1, $a3
        sltu    $t8, $v1, $v0
        bne     $t8, $zero, .Lrange
        sltu    $v0, $v1, $t3
        or      $v0, $v1, $zero
        sltu    $t8, $v1, $t3
        beq     $t8, $zero, .Lrange
        nop
        b       .Lread
        addiu   $a3, $zero, 1
.Lfinish:
        beq     $a1, $zero, 6f
        nop
        sw      $a0, 0($a1)
6:      beq     $t1, $zero, 7f
        nop
        subu    $v0, $zero, $v0
7:      jr      $ra
        nop
.Lrange:
        addiu   $v1, $zero, 34
        sw      $v1, 0x4C74($zero)
        lw      $a2, 0x4B88($zero)
        addu    $v0, $t3, $t1
        sw      $v1, 0($a2)
        beq     $a1, $zero, 8f
        nop
        sw      $a0, 0($a1)
8:      jr      $ra
        nop
.Linval:
        addiu   $v0, $zero, 22
        sw      $v0, 0x4C74($zero)
        lw      $v1, 0x4B88($zero)
        nop
        sw      $v0, 0($v1)
        jr      $ra
        or      $v0, $zero, $zero
