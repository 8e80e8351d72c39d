# ROM block 4, end of the kernel side: start-up and exit halt, the
# debug-port printer.
        .include "bios.inc"
        BLOCK rom4h, 0xBFC09108

        .set    HOOK_STARTUP1, 0xBFC08370
        .set    HOOK_STARTUP2, 0xBFC08398
        .set    HOOK_STARTUP3, 0xBFC08330
        .set    HOOK_STARTUP4, 0xBFC08378
        .set    HOOK_STARTUP5, 0xBFC083A0
        .set    HOOK_STARTUP6, 0xBFC08380
        .set    HOOK_STARTUP7, 0xBFC083A8
        .set    HOOK_EXIT, 0xBFC08388
        .set    STARTUP_LISTS, 0xBFC083B8
        .set    TEXT_OUT, 0xBFC08338
        .set    BYTE_OUT, 0xBFC08360
        .set    HALT_LOOP, 0xBFC08390
        .set    BIOS_EXIT, 0xBFC00084

# The last step of the exit: a non-zero status stops in the halt loop, a
# zero status runs the exit hook and then stands here for good.
FUNC bios_final_halt, 0xBFC09108
        addiu   $sp, $sp, -24
        beq     $a0, $zero, 1f
        sw      $ra, 20($sp)
        jal     HALT_LOOP
        nop
1:      jal     HOOK_EXIT
        nop
2:      b       2b
        nop

# Once per boot from the reset code: the start-up hooks, the start-up text
# on the debug port, the start-up routine lists, then the main routine,
# whose result goes to the exit routine. Never returns.
FUNC bios_start, 0xBFC0912C
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        jal     HOOK_STARTUP1
        nop
        jal     HOOK_STARTUP2
        nop
        jal     HOOK_STARTUP3
        nop
        lui     $a0, 0xBFC1
        jal     TEXT_OUT
        addiu   $a0, $a0, -24756        # 0xBFC09F4C: the start-up text
        jal     STARTUP_LISTS
        nop
        jal     HOOK_STARTUP4
        nop
        jal     HOOK_STARTUP5
        nop
        jal     HOOK_STARTUP6
        nop
        jal     HOOK_STARTUP7
        nop
        or      $a0, $zero, $zero
        or      $a2, $zero, $zero
        jal     bios_main
        or      $a1, $zero, $zero
        jal     BIOS_EXIT
        or      $a0, $v0, $zero

# a1 bytes from a0 to the debug port; the loop ends on address equality.
FUNC bios_debug_run, 0xBFC09198
        addiu   $sp, $sp, -32
        sw      $s1, 24($sp)
        sw      $s0, 20($sp)
        sw      $ra, 28($sp)
        or      $s0, $a0, $zero
        addu    $s1, $a0, $a1
1:      bne     $s0, $s1, 2f
        nop
        lw      $ra, 28($sp)
        lw      $s1, 24($sp)
        lw      $s0, 20($sp)
        jr      $ra
        addiu   $sp, $sp, 32
2:      lb      $a0, 0($s0)
        jal     BYTE_OUT
        addiu   $s0, $s0, 1
        b       1b
        nop

# The byte at a0 to the debug port.
FUNC bios_debug_byte, 0xBFC091E0
        lb      $a0, 0($a0)
        j       BYTE_OUT
        nop

# Formatted text to the debug port: %d %i %u %c %s %x %p and %%, a width
# for %s only. The arguments after the format are one run of words from
# the caller's a1 slot on. Changes v0, v1, a0, a1.
        .set    DIGITS, 0xBFC1E4C0
FUNC bios_debug_printf, 0xBFC091EC
        addiu   $sp, $sp, -0x68
        sw      $ra, 0x64($sp)
        sw      $s7, 0x60($sp)
        sw      $s6, 0x5C($sp)
        sw      $s5, 0x58($sp)
        sw      $s4, 0x54($sp)
        sw      $s3, 0x50($sp)
        sw      $s2, 0x4C($sp)
        sw      $s1, 0x48($sp)
        sw      $s0, 0x44($sp)
        sw      $a1, 0x6C($sp)
        sw      $a2, 0x70($sp)
        beq     $a0, $zero, .Ldone
        sw      $a3, 0x74($sp)
        addiu   $v0, $sp, 0x6C
        sw      $v0, 0x38($sp)          # the argument pointer
        or      $s0, $zero, $zero
        addiu   $s3, $zero, 0x25
        lui     $s2, 0xBFC2
        addiu   $s2, $s2, -0x1B40       # the digit table
.Lrun:  or      $a1, $a0, $zero         # a literal run starts at a0
.Lscan: lb      $v0, 0($a1)
        nop
        beq     $v0, $zero, .Ltail
        nop
        beq     $v0, $s3, .Lpercent_sign
        nop
        b       .Lscan
        addiu   $a1, $a1, 1
.Lpercent_sign:
        addiu   $s1, $a1, 1
        jal     bios_debug_run          # the run before the '%'
        subu    $a1, $a1, $a0
        or      $s4, $zero, $zero
.Lwidth:
        lbu     $v0, 0($s1)
        nop
        addiu   $v0, $v0, -0x30
        andi    $v1, $v0, 0xFF
        sltiu   $v1, $v1, 10
        beq     $v1, $zero, .Lconv
        sll     $v1, $s4, 2
        addu    $v1, $v1, $s4
        sll     $v1, $v1, 1
        addu    $s4, $v1, $v0
        b       .Lwidth
        addiu   $s1, $s1, 1
.Lconv: lb      $v0, 0($s1)
        addiu   $v1, $zero, 0x69
        beq     $v0, $v1, .Lsigned
        slti    $v1, $v0, 0x6A
        bne     $v1, $zero, .Llow
        addiu   $v1, $zero, 0x75
        beq     $v0, $v1, .Lunsigned
        slti    $v1, $v0, 0x76
        bne     $v1, $zero, .Lmid
        addiu   $v1, $zero, 0x78
        beq     $v0, $v1, .Lhex
        nop
        b       .Lunsupported
        nop
.Lmid:  addiu   $v1, $zero, 0x70
        beq     $v0, $v1, .Lpointer
        addiu   $v1, $zero, 0x73
        beq     $v0, $v1, .Lstring
        nop
        b       .Lunsupported
        nop
.Llow:  beq     $v0, $s3, .Lpercent
        slti    $v1, $v0, 0x26
        bne     $v1, $zero, .Llowest
        addiu   $v1, $zero, 0x63
        beq     $v0, $v1, .Lchar
        addiu   $v1, $zero, 0x64
        beq     $v0, $v1, .Lsigned
        nop
        b       .Lunsupported
        nop
.Llowest:
        bne     $v0, $zero, .Lunsupported
        lui     $a0, 0xBFC1
        jal     bios_debug_byte         # a '%' that ends the format
        addiu   $a0, $a0, -0x6100       # 0xBFC09F00
        b       .Ldone
        nop
.Lpercent:
        lui     $a0, 0xBFC1
        jal     bios_debug_byte
        addiu   $a0, $a0, -0x6100       # 0xBFC09F00
        b       .Lnext
        nop
.Lunsupported:
        lui     $a0, 0xBFC1
        addiu   $a0, $a0, -0x6070       # 0xBFC09F90
        jal     bios_debug_run
        addiu   $a1, $zero, 22
        jal     bios_debug_byte         # the character itself
        or      $a0, $s1, $zero
        lui     $a0, 0xBFC1
        jal     bios_debug_byte
        addiu   $a0, $a0, -0x6058       # 0xBFC09FA8
        b       .Lnext
        nop
.Lsigned:
        lw      $v1, 0x38($sp)
        nop
        lw      $s0, 0($v1)
        addiu   $v1, $v1, 4
        bgez    $s0, .Ldecimal
        sw      $v1, 0x38($sp)
        lui     $a0, 0xBFC1
        jal     bios_debug_byte
        addiu   $a0, $a0, -0x6078       # 0xBFC09F88: the minus sign
        b       .Ldecimal
        subu    $s0, $zero, $s0
.Lunsigned:
        lw      $v1, 0x38($sp)
        nop
        lw      $s0, 0($v1)
        addiu   $v1, $v1, 4
        sw      $v1, 0x38($sp)
.Ldecimal:                              # digits down from sp + 0x2F
        sb      $zero, 0x30($sp)
        addiu   $a0, $sp, 0x30
        addiu   $v1, $zero, 10
.Ldigit:
        divu    $zero, $s0, $v1
        bne     $v1, $zero, 1f
        addiu   $a0, $a0, -1
        break   7
1:      mfhi    $a1
        addu    $a1, $s2, $a1
        lbu     $a1, 0($a1)
        sltiu   $v0, $s0, 10
        sb      $a1, 0($a0)
        beq     $v0, $zero, .Ldigit
        mflo    $s0
        addiu   $a1, $sp, 0x30
        jal     bios_debug_run
        subu    $a1, $a1, $a0
        b       .Lnext
        or      $s0, $zero, $zero
.Lchar: lw      $v1, 0x38($sp)
        nop
        lw      $v0, 0($v1)
        addiu   $v1, $v1, 4
        sw      $v1, 0x38($sp)
        sw      $v0, 0x34($sp)          # the whole word; its low byte is printed
        jal     bios_debug_byte
        addiu   $a0, $sp, 0x34
        b       .Lnext
        nop
.Lstring:
        lw      $v1, 0x38($sp)
        nop
        lw      $s5, 0($v1)
        addiu   $v1, $v1, 4
        sw      $v1, 0x38($sp)
        lui     $s6, 0xBFC1
        bne     $s5, $zero, 2f
        addiu   $s6, $s6, -0x607C       # 0xBFC09F84: the fill byte
1:      slt     $v0, $s5, $s4           # no text: the width in fill bytes
        beq     $v0, $zero, .Lnext
        nop
        jal     bios_debug_byte
        or      $a0, $s6, $zero
        b       1b
        addiu   $s5, $s5, 1
2:      or      $s7, $zero, $zero       # its length, kept at sp + 0x3C
3:      addu    $v0, $s5, $s7
        lb      $v0, 0($v0)
        nop
        beq     $v0, $zero, 4f
        sw      $s7, 0x3C($sp)
        b       3b
        addiu   $s7, $s7, 1
4:      slt     $v0, $s7, $s4           # right-aligned in the width
        beq     $v0, $zero, 5f
        nop
        jal     bios_debug_byte
        or      $a0, $s6, $zero
        b       4b
        addiu   $s7, $s7, 1
5:      lw      $a1, 0x3C($sp)
        jal     bios_debug_run
        or      $a0, $s5, $zero
        b       .Lnext
        nop
.Lhex:  lw      $v1, 0x38($sp)
        nop
        lw      $s0, 0($v1)
        addiu   $v1, $v1, 4
        sw      $v1, 0x38($sp)
        or      $s5, $s2, $zero
        addiu   $s4, $zero, 28
        addiu   $s6, $zero, -4
        or      $s7, $zero, $zero       # nothing printed yet
1:      srlv    $a0, $s0, $s4
        or      $v0, $s7, $a0
        beq     $v0, $zero, 2f
        andi    $a0, $a0, 15
        addu    $a0, $s5, $a0
        jal     bios_debug_byte
        addiu   $s7, $zero, 1
2:      addiu   $s4, $s4, -4
        bne     $s4, $s6, 1b
        nop
        bne     $s7, $zero, .Lnext
        lui     $a0, 0xBFC1
        jal     bios_debug_byte
        addiu   $a0, $a0, -0x60E4       # 0xBFC09F1C: the value 0
        b       .Lnext
        nop
.Lpointer:
        lw      $v1, 0x38($sp)
        nop
        lw      $s6, 0($v1)
        addiu   $v1, $v1, 4
        sw      $v1, 0x38($sp)
        lui     $a0, 0xBFC1
        addiu   $a0, $a0, -0x6074       # 0xBFC09F8C: the prefix
        jal     bios_debug_run
        addiu   $a1, $zero, 2
        or      $s5, $s2, $zero
        addiu   $s4, $zero, 28
        addiu   $s7, $zero, -4
1:      srlv    $a0, $s6, $s4
        andi    $a0, $a0, 15
        jal     bios_debug_byte
        addu    $a0, $s5, $a0
        addiu   $s4, $s4, -4
        bne     $s4, $s7, 1b
        nop
.Lnext: b       .Lrun
        addiu   $a0, $s1, 1             # on after the conversion character
.Ltail: lb      $v0, 0($a0)            # the format's last run
        nop
        beq     $v0, $zero, .Ldone
        nop
        jal     bios_debug_run
        subu    $a1, $a1, $a0
.Ldone: lw      $ra, 0x64($sp)
        lw      $s7, 0x60($sp)
        lw      $s6, 0x5C($sp)
        lw      $s5, 0x58($sp)
        lw      $s4, 0x54($sp)
        lw      $s3, 0x50($sp)
        lw      $s2, 0x4C($sp)
        lw      $s1, 0x48($sp)
        lw      $s0, 0x44($sp)
        jr      $ra
        addiu   $sp, $sp, 0x68
