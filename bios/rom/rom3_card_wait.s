# ROM block 3: the card events' reset and the waits for a card result,
# the start-up's flags and the card queue's probe.
        .include "bios.inc"

        BLOCK rom3b_2, 0xBFC07578

# Card event flags: word 0 at 0x4C00, words 1 to 4 at 0xAE9C to 0xAEA8.
# Clears the five and resets the card events of class 0xF4000001 (specs
# 0x0004, 0x8000, 0x2000, 0x0100); the last reset is a tail jump.
FUNC bios_card_events_reset, 0xBFC07578
        addiu   $sp, $sp, -0x20
        lui     $v0, 0x1
        sw      $zero, 0x4C00($zero)
        sw      $zero, -0x5164($v0)     # 0xAE9C
        addiu   $t1, $zero, 0x20
        sw      $ra, 0x1C($sp)
        sw      $s1, 0x18($sp)
        sw      $s0, 0x14($sp)
        sw      $zero, -0x5160($v0)
        sw      $zero, -0x515C($v0)
        sw      $zero, -0x5158($v0)
        lui     $s1, 0xF400
        addiu   $s0, $zero, 0xB0
        addiu   $a0, $s1, 1
        jalr    $s0
        addiu   $a1, $zero, 0x0004
        addiu   $t1, $zero, 0x20
        ori     $a0, $s1, 1
        jalr    $s0
        ori     $a1, $zero, 0x8000
        addiu   $t1, $zero, 0x20
        ori     $a0, $s1, 1
        jalr    $s0
        addiu   $a1, $zero, 0x2000
        lw      $ra, 0x1C($sp)
        lw      $s1, 0x18($sp)
        lw      $s0, 0x14($sp)
        lui     $a0, 0xF400
        ori     $a0, $a0, 1
        addiu   $a1, $zero, 0x0100
        addiu   $t1, $zero, 0x20
        addiu   $t9, $zero, 0xB0
        jr      $t9
        addiu   $sp, $sp, 0x20

# Waits for a card flag: 1 when word 0 ended the wait, 0 for words 1 to 4.
FUNC bios_card_wait, 0xBFC07604
        addiu   $sp, $sp, -0x20
        sw      $ra, 0x1C($sp)
1:      lw      $v0, 0x4C00($zero)
        nop
        beq     $v0, $zero, 2f
        lui     $v1, 0x1
        jal     bios_card_events_reset
        nop
        b       5f
        addiu   $v0, $zero, 1
2:      addiu   $v1, $v1, -0x5164       # words 1 to 4
        addiu   $a0, $v1, 0x10
3:      lw      $a1, 0($v1)
        addiu   $v1, $v1, 4
        bne     $a1, $zero, 4f
        nop
        bne     $v1, $a0, 3b
        nop
        b       1b
        nop
4:      sw      $v0, 0x10($sp)
        jal     bios_card_events_reset
        nop
        lw      $v0, 0x10($sp)
5:      lw      $ra, 0x1C($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 0x20

# Waits for a card flag and answers its number: 0 for word 0, else the
# first of words 1 to 4 found set.
FUNC bios_card_wait_code, 0xBFC0767C
        addiu   $sp, $sp, -0x18
        sw      $ra, 0x14($sp)
        sw      $s0, 0x10($sp)
        addiu   $a1, $zero, 4
1:      lw      $v0, 0x4C00($zero)
        or      $s0, $zero, $zero
        beq     $v0, $zero, 2f
        lui     $v1, 0x1
        jal     bios_card_events_reset
        nop
        b       5f
        or      $v0, $zero, $zero
2:      addiu   $v1, $v1, -0x5164
3:      lw      $a0, 0($v1)
        addiu   $s0, $s0, 1
        bne     $a0, $zero, 4f
        addiu   $v1, $v1, 4
        bne     $s0, $a1, 3b
        nop
        b       1b
        nop
4:      jal     bios_card_events_reset
        nop
        or      $v0, $s0, $zero
5:      lw      $ra, 0x14($sp)
        lw      $s0, 0x10($sp)
        jr      $ra
        addiu   $sp, $sp, 0x18
# Patch words the kernel copies to 0x281C: a call of the kernel routine
# 0x3554. Run in place, it returns into the next routine.
        .org    0xBFC076F4 - BLOCK_BASE
ENTRY bios_card_patch_words
        lui     $v0, 0
        addiu   $v0, $v0, 0x3554
        jalr    $v0
        nop

# Kernel flag words of the patch machinery and the card flag.
.macro FLAG_SET name, addr, off
FUNC \name, \addr
        lui     $v0, 0x1
        addiu   $v1, $zero, 1
        jr      $ra
        sw      $v1, \off($v0)
.endm
        FLAG_SET bios_flag_aef4, 0xBFC07704, -0x510C
        FLAG_SET bios_flag_aef0, 0xBFC07714, -0x5110
        FLAG_SET bios_flag_aeec, 0xBFC07724, -0x5114
        FLAG_SET bios_flag_aee8_on, 0xBFC07734, -0x5118
FUNC bios_flag_aee8_off, 0xBFC07744
        lui     $v0, 0x1
        jr      $ra
        sw      $zero, -0x5118($v0)
FUNC bios_flag_card, 0xBFC07750
        lui     $v0, 0
        addiu   $v1, $zero, 1
        jr      $ra
        sw      $v1, 0x4C44($v0)

# Card request slots: slot i = port / 16 (toward zero). A request is taken
# only while bit 0 of the slot's state byte (0x4C4C + i) is set; the kernel's
# handler named in 0x4C18 + 4i then runs it.
.macro CARD_QUEUE name, addr, handler, state
FUNC \name, \addr
        or      $v0, $a0, $zero
        bgez    $a0, 1f
        nop
        addiu   $v0, $a0, 15
1:      sra     $v0, $v0, 4
        addiu   $v1, $v0, 0x4C4C
        lbu     $a3, 0($v1)
        nop
        andi    $a3, $a3, 1
        beq     $a3, $zero, 2f          # busy
        nop
        sltiu   $a3, $a1, 1025
        beq     $a3, $zero, 2f          # sector out of range
        sll     $v0, $v0, 2
        sw      $zero, 0x4C48($zero)    # step counter
        addiu   $a3, $v0, 0x4C10
        sw      $a0, 0($a3)             # port
        sw      $a2, 0x18($a3)          # buffer
        addiu   $a2, $zero, \handler
        sw      $a2, 8($a3)
        addiu   $a0, $zero, 0x4C08
        sw      $a1, -8($a3)            # sector
        addiu   $v0, $zero, \state
        sb      $v0, 0($v1)             # armed
        jr      $ra
        addiu   $v0, $zero, 1
2:      jr      $ra
        or      $v0, $zero, $zero
.endm
        CARD_QUEUE bios_card_queue_read, 0xBFC07760, 0x2B5C, 2
        CARD_QUEUE bios_card_queue_write, 0xBFC07808, 0x2F44, 4

# A probe of the card: no sector, no buffer, state 0 until the kernel ends it.
FUNC bios_card_queue_probe, 0xBFC078B0
        or      $v1, $a0, $zero
        bgez    $a0, 1f
        nop
        addiu   $v1, $a0, 15
1:      sra     $v1, $v1, 4
        addiu   $a1, $v1, 0x4C4C
        lbu     $a2, 0($a1)
        or      $v0, $zero, $zero
        andi    $a2, $a2, 1
        beq     $a2, $zero, 2f
        nop
        sll     $v0, $v1, 2
        addiu   $v1, $zero, 0x4C08
        addu    $v0, $v0, $v1
        sw      $zero, 0x40($v1)        # step counter
        sw      $a0, 8($v0)
        sw      $zero, 0x20($v0)
        addiu   $a0, $zero, 0x330C
        sw      $a0, 0x10($v0)
        sw      $zero, 0($v0)
        sb      $zero, 0($a1)
        jr      $ra
        addiu   $v0, $zero, 1
2:      jr      $ra
        nop

# The port value of the slot the kernel reported last.
FUNC bios_card_reported_port, 0xBFC07944
        lw      $v0, 0x4C54($zero)
        addiu   $v1, $zero, 0x4C10
        sll     $v0, $v0, 2
        addu    $v0, $v0, $v1
        lw      $v0, 0($v0)
        nop
        jr      $ra
        nop

        .org    0xBFC07968 - BLOCK_BASE
