# The shell's music player and its module.
        .include "bios.inc"
        .include "shell_samples.inc"
        BLOCK shellmusic, 0x80032740

# A module's sample record: a 22-byte name, the data's length in bytes
# (big-endian), finetune 0, the default volume, no repeat fields.
.macro SAMPLE_RECORD name, bytes, volume
.Lname\@:
        .ascii  "\name"
        .fill   22 - (. - .Lname\@), 1, 0
        .byte   (\bytes) >> 8, (\bytes) & 0xFF, 0, \volume, 0, 0, 0, 0
.endm

# ---- Pieces the effect handlers repeat.
# A volume slide's start: v0 = p, a0 = x; p below 17 slides down by p (not
# below 0) into \store with v0 = the volume, from 17 on \up slides up by x.
.macro SLIDE_ENTRY up, store
        lbu     $v1, 7($a3)
        sltiu   $a2, $v0, 17
        beq     $a2, $zero, \up
        subu    $v0, $v1, $v0
        bgez    $v0, \store
        nop
        or      $v0, $zero, $zero
.endm
# The slide up: v1 = the volume; at most 63.
.macro SLIDE_UP store
        addu    $v0, $v1, $a0
        sltiu   $v1, $v0, 64
        bne     $v1, $zero, \store
        nop
        b       \store
        addiu   $v0, $zero, 63
.endm
# Volume v0 on voice t0: both sides, or with the panning switch channels 0
# and 3 left and the others right; the call returns after it.
.macro VOICE_TAIL call
        sll     $a2, $v0, 24
        sra     $a2, $a2, 16
        lui     $v1, 0x8004
        lw      $v1, 0x3D48($v1)
        or      $a1, $a2, $zero
        beq     $v1, $zero, \call
        andi    $v1, $t0, 1
        srl     $v0, $t0, 1
        bne     $v1, $v0, .Lright\@
        nop
        b       \call
        or      $a2, $zero, $zero
.Lright\@:
        or      $a1, $zero, $zero
\call:
        jal     shell_voice_volume
        or      $a0, $t0, $zero
.endm
# The wave at index a1 into v0 for waveform \w (not the ramp): square 255,
# else the table; goes on at \done.
.macro WAVE done, w=$v1
        addiu   $v0, $zero, 2
        beq     \w, $v0, \done
        addiu   $v0, $zero, 255
        lui     $v0, 0x8004
        addu    $v0, $v0, $a1
        lbu     $v0, 0x3C54($v0)
.endm
# The ramp: 8i for a position a2 from 0 up, else 255 - 8i.
.macro RAMP done
        bgez    $a2, \done
        sll     $v0, $a1, 3
        subu    $v0, $zero, $v0
        b       \done
        addiu   $v0, $v0, 255
.endm
# The position a2 on by the speed a0, back by 64 from 32 on, into byte \off.
.macro POSITION_STEP off
        addu    $a0, $a2, $a0
        sll     $v1, $a0, 24
        sra     $v1, $v1, 24
        slti    $v1, $v1, 32
        bne     $v1, $zero, .Lstep\@
        nop
        addiu   $a0, $a0, -64
.Lstep\@:
        sb      $a0, \off($a3)
.endm
# A row command's two nibbles of record byte \off: x into the low one when
# x is not 0, then \high into the high one when y is not 0.
.macro NIBBLES off, high
        lbu     $v0, \off($a3)
        beq     $s5, $zero, .Lx\@
        \high
        andi    $v0, $v0, 0xF0
        or      $v0, $v0, $s5
        sb      $v0, \off($a3)
.Lx\@:  beq     $t2, $zero, shell_music_join
        andi    $v0, $v0, 0x0F
        or      $v0, $v0, $v1
        j       shell_music_join
        sb      $v0, \off($a3)
.endm

# ---- The music player: a four-channel module from 0x80033B6C, ticked on
# root counter 1 (horizontal blanks) from the vertical-blank wait's idle.

# Saves timer 1's mode, counts horizontal blanks, sets the song up and arms
# the first tick one period ahead.
FUNC shell_music_start, 0x80032740
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        sw      $ra, 20($sp)
        lui     $s0, 0xBF80
        lhu     $v0, 0x1114($s0)
        lui     $v1, 0x8004
        sh      $v0, 0x4E84($v1)        # the mode, for the stop
        addiu   $v0, $zero, 0x0100
        sh      $v0, 0x1114($s0)
        lui     $a0, 0x8003
        jal     shell_music_entry
        ori     $a0, $a0, 0x3B6C
        lhu     $v0, 0x1110($s0)
        lui     $v1, 0x8004
        lw      $a0, 0x3D44($v1)
        nop
        addu    $v0, $v0, $a0
        sh      $v0, 0x4E86($v1)        # the deadline
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 24

# One tick when the 16-bit deadline is reached; the next is one period
# after it. Holds row 59 away from position 0 and keeps copies of the
# position for the shell.
FUNC shell_music_tick_poll, 0x80032798
        addiu   $sp, $sp, -24
        sw      $s0, 16($sp)
        sw      $ra, 20($sp)
        lui     $s0, 0x8004
        lhu     $v0, 0x4E86($s0)
        lui     $v1, 0xBF80
        lhu     $v1, 0x1110($v1)
        nop
        subu    $v0, $v0, $v1
        sll     $v0, $v0, 16
        sra     $v0, $v0, 16
        bgtz    $v0, 9f
        nop
        jal     shell_music_tick
        nop
        lhu     $v0, 0x4E86($s0)
        lw      $v1, 0x3D44($s0)
        nop
        addu    $v0, $v0, $v1
        sh      $v0, 0x4E86($s0)
        lw      $a0, 0x3D80($s0)        # position
        nop
        beq     $a0, $zero, 1f
        nop
        lw      $v0, 0x3D78($s0)
        addiu   $v1, $zero, 60
        bne     $v0, $v1, 1f
        addiu   $v1, $zero, 59
        sw      $v1, 0x3D78($s0)        # the row-59 hold
1:      lw      $v0, 0x3D78($s0)
        lw      $v1, 0x3D38($s0)
        lw      $a1, 0x3D7C($s0)
        bne     $v1, $v0, 2f
        lw      $v1, 0x3D34($s0)
        nop
        bne     $v1, $a0, 2f
        lw      $v1, 0x3D30($s0)
        nop
        beq     $v1, $a1, 9f
        nop
2:      sw      $v0, 0x3D38($s0)
        sw      $a0, 0x3D34($s0)
        sw      $a1, 0x3D30($s0)
9:      lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 24

# Timer 1's mode back, then the SPU reset, which returns to our caller.
FUNC shell_music_stop, 0x80032874
        lui     $v1, 0x8004
        lhu     $v1, 0x4E84($v1)
        lui     $v0, 0xBF80
        sh      $v1, 0x1114($v0)
        j       shell_spu_reset
        nop

# The position requests: a jump to that position at the next row. Eligible
# away from position 0 and from the first half of position 1.
FUNC shell_music_pos2_gated, 0x8003288C
        lui     $v1, 0x8004
        lw      $v0, 0x3D3C($v1)        # the gate
        nop
        beq     $v0, $zero, 9f
        nop
        lw      $v0, 0x3D80($v1)
        nop
        beq     $v0, $zero, 9f
        addiu   $v0, $v0, -1
        bne     $v0, $zero, 1f
        nop
        lw      $v0, 0x3D78($v1)
        nop
        sltiu   $v0, $v0, 31
        bne     $v0, $zero, 9f
        nop
1:      addiu   $v0, $zero, 1
        sw      $v0, 0x3D5C($v1)
        addiu   $v0, $zero, 2
        sw      $v0, 0x3D58($v1)
9:      jr      $ra
        nop

FUNC shell_music_pos2_arm, 0x800328EC
        lui     $v1, 0x8004
        lw      $v0, 0x3D3C($v1)
        nop
        bne     $v0, $zero, 9f
        addiu   $v0, $zero, 1
        sw      $v0, 0x3D3C($v1)
        sw      $v0, 0x3D5C($v1)
        addiu   $v0, $zero, 2
        sw      $v0, 0x3D58($v1)
9:      jr      $ra
        nop

FUNC shell_music_pos3, 0x80032920
        lui     $v1, 0x8004
        sw      $zero, 0x3D3C($v1)
        lw      $v0, 0x3D80($v1)
        nop
        beq     $v0, $zero, 9f
        addiu   $v0, $v0, -1
        bne     $v0, $zero, 1f
        nop
        lw      $v0, 0x3D78($v1)
        nop
        sltiu   $v0, $v0, 31
        bne     $v0, $zero, 9f
        nop
1:      addiu   $v0, $zero, 1
        sw      $v0, 0x3D5C($v1)
        addiu   $v0, $zero, 3
        sw      $v0, 0x3D58($v1)
9:      jr      $ra
        nop

FUNC shell_music_pos4, 0x80032978
        lui     $v1, 0x8004
        sw      $zero, 0x3D3C($v1)
        addiu   $v0, $zero, 1
        sw      $v0, 0x3D5C($v1)
        addiu   $v0, $zero, 4
        jr      $ra
        sw      $v0, 0x3D58($v1)

# SPU on and muted, every voice keyed off, DMA 4 enabled.
FUNC shell_spu_setup, 0x8003299C
        lui     $v0, 0x1F80
        lw      $v1, 0x10F0($v0)
        lui     $a0, 0x000B
        or      $v1, $v1, $a0
        sw      $v1, 0x10F0($v0)
        addiu   $v1, $zero, 0x3800
        sh      $v1, 0x1D80($v0)
        sh      $v1, 0x1D82($v0)
        sh      $zero, 0x1DAA($v0)
        sh      $zero, 0x1D88($v0)
        sh      $zero, 0x1D8A($v0)
        addiu   $v1, $zero, -1
        sh      $v1, 0x1D8C($v0)
        sh      $v1, 0x1D8E($v0)
        addiu   $v1, $zero, 4
        sh      $v1, 0x1DAC($v0)
        sh      $zero, 0x1DB0($v0)
        sh      $zero, 0x1DB2($v0)
        sh      $zero, 0x1D90($v0)
        sh      $zero, 0x1D92($v0)
        sh      $zero, 0x1D94($v0)
        sh      $zero, 0x1D96($v0)
        sh      $zero, 0x1D98($v0)
        sh      $zero, 0x1D9A($v0)
        sh      $zero, 0x1DB4($v0)
        sh      $zero, 0x1DB6($v0)
        addiu   $v1, $zero, -0x8000
        jr      $ra
        sh      $v1, 0x1DAA($v0)

# Voice a0's registers to rest.
FUNC shell_voice_reset, 0x80032A14
        sll     $a0, $a0, 4
        lui     $v0, 0x1F80
        ori     $v0, $v0, 0x1C00
        addu    $a0, $a0, $v0
        sh      $zero, 0($a0)
        sh      $zero, 2($a0)
        sh      $zero, 4($a0)
        sh      $zero, 6($a0)
        addiu   $v0, $zero, 0x0F
        sh      $v0, 8($a0)
        sh      $zero, 12($a0)
        sh      $zero, 14($a0)
        jr      $ra
        sh      $zero, 10($a0)

# Voice a0's volumes: bits 16-31 of the scale times a1 (left) and a2 (right).
FUNC shell_voice_volume, 0x80032A50
        lui     $v1, 0x8004
        lw      $v1, 0x3D40($v1)
        sll     $a0, $a0, 4
        lui     $v0, 0x1F80
        ori     $v0, $v0, 0x1C00
        addu    $a0, $a0, $v0
        mult    $v1, $a1
        mflo    $v0
        srl     $v0, $v0, 16
        sh      $v0, 0($a0)
        mult    $v1, $a2
        mflo    $v0
        srl     $v0, $v0, 16
        jr      $ra
        sh      $v0, 2($a0)

# A short spin, again while the SPU reports a mode or transfer pending.
FUNC shell_spu_wait, 0x80032A90
        lui     $v1, 0x1F80
        addiu   $v0, $zero, 0x7FD
1:      addiu   $v0, $v0, -1
        bne     $v0, $zero, 1b
        nop
        lhu     $v0, 0x1DAE($v1)
        nop
        andi    $v0, $v0, 0x7FF
        bne     $v0, $zero, 1b
        addiu   $v0, $zero, 0x7FD
        jr      $ra
        nop

# Tempo a0: timer-1 counts per tick for the video standard and region.
FUNC shell_music_tempo, 0x80032AC0
        lui     $v0, 0x8004
        sw      $a0, 0x3D6C($v0)
        lui     $v1, 0x1F80
        lw      $v1, 0x1814($v1)
        lui     $a1, 0xBFC8
        lb      $a1, -0xAE($a1)         # the region byte
        srl     $v1, $v1, 20
        andi    $v1, $v1, 1
        bne     $v1, $zero, 2f
        addiu   $v1, $zero, 0x45
        bne     $a1, $v1, 4f
        ori     $v1, $zero, 0x99A8
        b       4f
        ori     $v1, $zero, 0x9841
2:      bne     $a1, $v1, 4f
        ori     $v1, $zero, 0x99FE
        ori     $v1, $zero, 0x9896
4:      divu    $zero, $v1, $a0
        bne     $a0, $zero, 5f
        nop
        break   7
5:      mflo    $v1
        sw      $v1, 0x3D44($v0)
        jr      $ra
        addiu   $a1, $zero, 0x45

# The per-tick effects: the current row's cells, one channel each, through
# the per-tick table by command (15 has none). Held across the handlers:
# t0 channel, t1 its voice, t2 7093789, t3 its cell, t4 the table, t5
# channel 0's record, t6 the channel count, t7 1, a3 the channel's record;
# at a handler v1 = command, v0 = parameter, a0 = x, a1 = y. The frame is
# pushed at the first channel with work.
FUNC shell_music_effects, 0x80032B24
        lui     $t3, 0x8004
        lw      $t3, 0x3D68($t3)        # the row's first cell
        lui     $t6, 0x8004
        lw      $t6, 0x3D88($t6)
        lui     $t5, 0x8004
        ori     $t5, $t5, 0x4E88
        lui     $t1, 0x1F80
        ori     $t1, $t1, 0x1C00
        lui     $t4, 0x8004
        ori     $t4, $t4, 0x372C
        addiu   $t7, $zero, 1
        lui     $t2, 0x006C
        ori     $t2, $t2, 0x3E1D
        or      $a3, $t5, $zero
        or      $t0, $zero, $zero
shell_fx_test:
        bne     $t0, $t6, shell_fx_head
        nop
        jr      $ra
        nop

FUNC shell_fx_framed_head, 0x80032B70
        lbu     $v1, 2($t3)
        lbu     $v0, 3($t3)
        andi    $v1, $v1, 0xF
        sltiu   $a2, $v1, 15
        andi    $a1, $v0, 0xF
        beq     $a2, $zero, shell_fx_continue
        srl     $a0, $v0, 4

FUNC shell_fx_dispatch, 0x80032B8C
        sll     $t8, $v1, 2
        addu    $t8, $t8, $t4
        lw      $t8, 0($t8)
        nop
        jr      $t8
        nop

# Arpeggio: the note, note + x, note + y by the tick counter modulo 3;
# the stored period stays.
FUNC shell_fx_arpeggio, 0x80032BA4
        beq     $v0, $zero, shell_fx_continue
        lui     $v1, 0x8004
        lbu     $v1, 0x3D70($v1)
        addiu   $a2, $zero, 3
        divu    $zero, $v1, $a2
        bne     $a2, $zero, 1f
        nop
shell_fx_zero:
        break   7
1:      mfhi    $v1
        beq     $v1, $t7, shell_fx_arp_x
        addiu   $a2, $zero, 2
        beq     $v1, $a2, shell_fx_arp_y
        nop
        lh      $v0, 2($a3)             # the current period
        nop
# v0 = period: the voice's sample rate, (7093789 / 2p << 12) / 44100.
shell_fx_rate:
        lui     $v1, 0x006C
shell_fx_rate_hi:
        sll     $v0, $v0, 1
        ori     $v1, $v1, 0x3E1D
        div     $zero, $v1, $v0
        bne     $v0, $zero, shell_fx_rate_lo
        ori     $v1, $zero, 0xAC44
        break   7
# lo = 7093789 / 2p pending, v1 = 44100.
shell_fx_rate_lo:
        mflo    $v0
        sll     $v0, $v0, 12
        div     $zero, $v0, $v1
        beq     $v1, $zero, shell_fx_zero
        nop
        mflo    $v0                     # a block of its own: its divide's timing
        j       shell_fx_continue
        sh      $v0, 4($t1)

FUNC shell_fx_continue, 0x80032C1C
        addiu   $t0, $t0, 1
shell_fx_next:
        addiu   $t3, $t3, 4
        addiu   $a3, $a3, 16
        bne     $t0, $t6, shell_fx_framed_head
        addiu   $t1, $t1, 16
        lw      $ra, 20($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

FUNC shell_fx_arp_x, 0x80032C40
        lhu     $v0, 0($a3)
        nop
        addu    $v0, $v0, $a0
shell_fx_arp_note:
        sll     $v0, $v0, 1
        lui     $v1, 0x8004
        addu    $v0, $v0, $v1
        lhu     $v0, 0x37D4($v0)
        nop
        j       shell_fx_rate_hi
        lui     $v1, 0x006C

FUNC shell_fx_arp_y, 0x80032C68
        lhu     $v0, 0($a3)
        j       shell_fx_arp_note
        addu    $v0, $v0, $a1

# Portamento up: the period down by p, not below 108.
FUNC shell_fx_period_down, 0x80032C74
        lh      $v1, 2($a3)
        nop
        subu    $v0, $v1, $v0
        slti    $v1, $v0, 108
        beq     $v1, $zero, shell_fx_period_store
        nop
        addiu   $v0, $zero, 108
shell_fx_period_store:
        j       shell_fx_rate
        sh      $v0, 2($a3)

# Portamento down: the period up by p, not above 907.
FUNC shell_fx_period_up, 0x80032C98
        lh      $v1, 2($a3)
        nop
        addu    $v0, $v0, $v1
        slti    $v1, $v0, 908
        bne     $v1, $zero, shell_fx_period_store
        nop
        j       shell_fx_period_store
        addiu   $v0, $zero, 907

# A volume slide, then the tone portamento.
FUNC shell_fx_slide_porta, 0x80032CB8
        SLIDE_ENTRY shell_fx_slide_porta_up, shell_fx_slide_porta_store
shell_fx_slide_porta_store:
        sb      $v0, 7($a3)
        VOICE_TAIL shell_fx_slide_porta_call    # returns into the tone portamento

# Tone portamento: the period by the speed towards the target, not past it.
FUNC shell_fx_porta, 0x80032D14
        lh      $v0, 2($a3)
        lhu     $v1, 4($a3)             # the target
        lbu     $a2, 6($a3)             # the speed
        slt     $a0, $v0, $v1
        beq     $a0, $zero, 1f
        nop
        addu    $v0, $v0, $a2           # up
        slt     $a0, $v1, $v0
        beq     $a0, $zero, shell_fx_porta_store
        nop
        b       shell_fx_porta_store
        or      $v0, $v1, $zero
1:      slt     $a0, $v1, $v0
        beq     $a0, $zero, shell_fx_porta_store    # at the target
        nop
        subu    $v0, $v0, $a2           # down
        slt     $a0, $v0, $v1
        beq     $a0, $zero, shell_fx_porta_store
        nop
        or      $v0, $v1, $zero
shell_fx_porta_store:
        sh      $v0, 2($a3)
        sll     $v0, $v0, 1
# v0 = twice the period: 7093789 / v0 pending for the rate.
shell_fx_period_div:
        div     $zero, $t2, $v0
        bne     $v0, $zero, 2f
        nop
        break   7
2:      j       shell_fx_rate_lo
        ori     $v1, $zero, 0xAC44
shell_fx_slide_porta_up:
        SLIDE_UP shell_fx_slide_porta_store

# A volume slide, then the vibrato.
FUNC shell_fx_slide_vibrato, 0x80032D9C
        SLIDE_ENTRY shell_fx_slide_vibrato_up, shell_fx_slide_vibrato_store
shell_fx_slide_vibrato_store:
        sb      $v0, 7($a3)
        VOICE_TAIL shell_fx_slide_vibrato_call  # returns into the vibrato

# Vibrato: the period played moves by depth x wave / 128; the stored period
# stays, the position steps by the speed.
FUNC shell_fx_vibrato, 0x80032DF8
        lbu     $v1, 13($a3)
        lb      $a2, 9($a3)             # the position
        andi    $v1, $v1, 3
        beq     $v1, $t7, shell_fx_vibrato_ramp
        andi    $a1, $a2, 31
        WAVE    shell_fx_vibrato_wave
shell_fx_vibrato_wave:
        lbu     $a0, 11($a3)
        lh      $v1, 2($a3)             # the current period
        srl     $a1, $a0, 4             # depth
        mult    $a1, $v0
        mflo    $a1
        srl     $a1, $a1, 7
        bgez    $a2, 3f
        addu    $v0, $v1, $a1
        subu    $v0, $v1, $a1
3:      andi    $a0, $a0, 15            # speed
        POSITION_STEP 9
        j       shell_fx_period_div
        sll     $v0, $v0, 1
shell_fx_vibrato_ramp:
        RAMP    shell_fx_vibrato_wave
shell_fx_slide_vibrato_up:
        SLIDE_UP shell_fx_slide_vibrato_store

# Tremolo: the volume played moves by depth x wave / 64 (the waveform, the
# depth and the table index are channel 0's); the stored volume stays.
FUNC shell_fx_tremolo, 0x80032EA8
        lbu     $v1, 13($t5)
        lbu     $a1, 10($t5)
        lb      $a2, 10($a3)            # the channel's own position
        andi    $a0, $v1, 3
        beq     $a0, $t7, shell_fx_tremolo_ramp
        andi    $a1, $a1, 31
        WAVE    shell_fx_tremolo_wave, $a0
shell_fx_tremolo_wave:
        srl     $a0, $v1, 4             # depth
        mult    $a0, $v0
        lbu     $v1, 7($a3)             # the volume
        mflo    $a0
        srl     $a0, $a0, 6
        bgez    $a2, 3f
        addu    $v0, $v1, $a0
        subu    $v0, $v1, $a0
3:      lbu     $a0, 12($a3)
        nop
        andi    $a0, $a0, 15            # speed
        POSITION_STEP 10
        sll     $v0, $v0, 16
        sra     $v0, $v0, 16
        slti    $v1, $v0, 64
        bne     $v1, $zero, shell_fx_voice
        nop
        addiu   $v0, $zero, 63
# v0 = the volume played on voice t0, then the next channel.
shell_fx_voice:
        VOICE_TAIL shell_fx_voice_call
        j       shell_fx_next
        addiu   $t0, $t0, 1
shell_fx_tremolo_ramp:
        RAMP    shell_fx_tremolo_wave

# A volume slide alone.
FUNC shell_fx_slide, 0x80032FA0
        SLIDE_ENTRY shell_fx_slide_up, shell_fx_slide_store
shell_fx_slide_store:
        j       shell_fx_voice
        sb      $v0, 7($a3)
shell_fx_slide_up:
        SLIDE_UP shell_fx_slide_store

# Extended: E9y retriggers every y ticks, ECy cuts the note at tick y.
FUNC shell_fx_extended, 0x80032FDC
        lui     $v1, 0x8004
        lw      $v1, 0x3D70($v1)        # the tick counter
        addiu   $v0, $zero, 9
        beq     $a0, $v0, 1f
        addiu   $v0, $zero, 12
        bne     $a0, $v0, shell_fx_continue
        nop
        bne     $a1, $v1, shell_fx_continue
        nop
        sb      $zero, 7($a3)
        or      $a1, $zero, $zero
        j       shell_fx_voice_call
        or      $a2, $zero, $zero
1:      divu    $zero, $v1, $a1
        bne     $a1, $zero, 2f
        nop
        break   7
2:      mfhi    $v1
        bne     $v1, $zero, shell_fx_continue
        sllv    $v0, $t7, $t0
        lui     $v1, 0x1F80
        sh      $v0, 0x1D88($v1)        # key on again
        srl     $v0, $v0, 16
        sh      $v0, 0x1D8A($v1)
        j       shell_fx_next
        addiu   $t0, $t0, 1
# The pass's loop without a frame: channels with command 15 are stepped
# over; the first other one pushes the frame.
        .org    0x8003304C - BLOCK_BASE
shell_fx_head:
        lbu     $v1, 2($t3)
        lbu     $v0, 3($t3)
        andi    $v1, $v1, 0xF
        sltiu   $a2, $v1, 15
        andi    $a1, $v0, 0xF
        bne     $a2, $zero, 1f
        srl     $a0, $v0, 4
        addiu   $t3, $t3, 4
        addiu   $t0, $t0, 1
        addiu   $a3, $a3, 16
        j       shell_fx_test
        addiu   $t1, $t1, 16
1:      addiu   $sp, $sp, -24
        j       shell_fx_dispatch
        sw      $ra, 20($sp)

# a1 bytes from a0 into SPU RAM at 0x1010 by DMA 4 in 64-byte blocks.
FUNC shell_sample_upload, 0x80033088
        srl     $v0, $a1, 6
        andi    $v1, $a1, 0x3F
        sltu    $v1, $zero, $v1
        addu    $v0, $v0, $v1           # blocks, rounded up
        lui     $a2, 0x1F80
        addiu   $v1, $zero, 0x0202
        sh      $v1, 0x1DA6($a2)
        lhu     $v1, 0x1DAA($a2)
        nop
        andi    $v1, $v1, 0xFFCF
        ori     $v1, $v1, 0x0020
        sh      $v1, 0x1DAA($a2)        # DMA write
        addiu   $a1, $zero, 0x20
1:      lhu     $v1, 0x1DAA($a2)
        nop
        andi    $v1, $v1, 0x30
        bne     $v1, $a1, 1b
        nop
        lw      $a1, 0x1014($a2)
        lui     $v1, 0xF0FF
        ori     $v1, $v1, 0xFFFF
        and     $a1, $a1, $v1
        sw      $a1, 0x1014($a2)
        sw      $a0, 0x10C0($a2)
        sll     $v0, $v0, 16
        ori     $v0, $v0, 0x10
        sw      $v0, 0x10C4($a2)
        lui     $v1, 0x0100
        ori     $v0, $v1, 0x0201
        sw      $v0, 0x10C8($a2)
        or      $a0, $a2, $zero
2:      lw      $v0, 0x10C8($a0)
        nop
        and     $v0, $v0, $v1
        bne     $v0, $zero, 2b
        nop
        lui     $a2, 0xF0FF
        jr      $ra
        ori     $a2, $a2, 0xFFFF

# The module's tag: "HITd" or "HMdd" gives the channel count, else 0.
FUNC shell_music_tag, 0x80033124
        lb      $v0, 1080($a0)
        addiu   $v1, $zero, 0x48
        bne     $v0, $v1, 9f
        lb      $v1, 1081($a0)
        addiu   $v0, $zero, 0x49
        bne     $v1, $v0, 2f
        nop
        lb      $v1, 1082($a0)
        addiu   $v0, $zero, 0x54
        bne     $v1, $v0, 9f
        lbu     $v0, 1083($a0)
        jr      $ra
        addiu   $v0, $v0, -0x30
2:      addiu   $v0, $zero, 0x4D
        bne     $v1, $v0, 9f
        nop
        lbu     $v1, 1082($a0)
        nop
        addiu   $v1, $v1, -0x30
        sll     $v0, $v1, 2
        addu    $v0, $v0, $v1
        sll     $v0, $v0, 1
        lbu     $v1, 1083($a0)
        nop
        addu    $v0, $v0, $v1
        jr      $ra
        addiu   $v0, $v0, -0x30
9:      jr      $ra
        or      $v0, $zero, $zero

# Set-up of the module at a0; a1: 0 = samples behind the patterns, -1 = no
# upload, else their address. v0 = 0 for a refused tag, else the size of
# positions, tag and patterns.
FUNC shell_music_setup, 0x80033198
        addiu   $sp, $sp, -32
        or      $t0, $a0, $zero
        sw      $ra, 28($sp)
        sw      $s1, 24($sp)
        jal     shell_spu_setup
        sw      $s0, 20($sp)
        jal     shell_music_tag
        or      $a0, $t0, $zero
        lui     $s0, 0x8004
        beq     $v0, $zero, 9f
        sw      $v0, 0x3D88($s0)        # the channel count, also when refused
        or      $t1, $a1, $zero         # the sample source
        ori     $a2, $s0, 0x500C        # the sample table
        addiu   $v1, $t0, 42            # record 0's length
        addiu   $a0, $t0, 972
        addiu   $a1, $zero, 0x1010      # SPU RAM of the next sample
1:      srl     $t2, $a1, 4
        sh      $t2, 0($a2)
        lbu     $t2, 2($v1)
        nop
        sb      $t2, 2($a2)             # finetune
        lbu     $t2, 3($v1)
        nop
        sb      $t2, 3($a2)             # default volume
        lbu     $t2, 0($v1)
        lbu     $a3, 1($v1)
        sll     $t2, $t2, 8
        addu    $t2, $t2, $a3
        addu    $a1, $a1, $t2
        addiu   $v1, $v1, 30
        bne     $v1, $a0, 1b
        addiu   $a2, $a2, 4
        lbu     $v1, 950($t0)
        nop
        sw      $v1, 0x3D84($s0)        # song length
        addiu   $a0, $t0, 952
        addiu   $a3, $t0, 1080
        or      $v1, $zero, $zero       # the largest pattern number
2:      lbu     $a2, 0($a0)
        addiu   $a0, $a0, 1
        sltu    $t2, $v1, $a2
        beq     $t2, $zero, 3f
        nop
        or      $v1, $a2, $zero
3:      bne     $a0, $a3, 2b
        nop
        addiu   $t2, $t0, 952
        sw      $t2, 0x5008($s0)
        addiu   $v1, $v1, 1             # patterns
        lw      $t2, 0x3D88($s0)
        nop
        mult    $v1, $t2
        mflo    $s1
        sll     $s1, $s1, 8             # bytes of patterns
        addiu   $a1, $a1, -0x1010       # bytes of samples
        addiu   $t2, $t1, -1
        sltiu   $t2, $t2, -2
        bne     $t2, $zero, 4f          # an address of their own
        or      $a0, $t1, $zero
        addiu   $t2, $zero, -1
        beq     $t1, $t2, 5f            # no upload
        addiu   $a0, $t0, 1084
        addu    $a0, $a0, $s1           # behind the patterns
4:      jal     shell_sample_upload
        nop
5:      sw      $zero, 0x3D80($s0)      # position 0
        lbu     $t2, 952($t0)
        nop
        sw      $t2, 0x3D7C($s0)
        sw      $zero, 0x3D78($s0)
        addiu   $a0, $zero, 6
        sw      $a0, 0x3D74($s0)        # speed
        sw      $a0, 0x3D70($s0)        # so that the first tick reads row 0
        lw      $a0, 0x3D88($s0)
        nop
        mult    $t2, $a0
        mflo    $a0
        sll     $a0, $a0, 8
        addu    $a0, $a0, $t0
        addiu   $a0, $a0, 1084
        sw      $a0, 0x3D68($s0)        # row 0's first cell
        or      $v1, $zero, $zero
        addiu   $a1, $zero, 24
6:      jal     shell_voice_reset
        or      $a0, $v1, $zero
        addiu   $v1, $v1, 1
        bne     $v1, $a1, 6b
        nop
        sw      $zero, 0x3D64($s0)
        sw      $zero, 0x3D5C($s0)
        sw      $zero, 0x3D50($s0)
        sw      $zero, 0x3D4C($s0)
        sb      $zero, 0x3D54($s0)
        ori     $a0, $s0, 0x4E88
        or      $a1, $zero, $zero
        jal     shell_byte_fill         # the channel records
        addiu   $a2, $zero, 384
        lui     $v0, 0x1F80
        ori     $v1, $zero, 0xC000
        sh      $v1, 0x1DAA($v0)        # SPU on, unmuted
        jal     shell_music_tempo
        addiu   $a0, $zero, 125
        addiu   $v0, $s1, 132
9:      lw      $ra, 28($sp)
        lw      $s1, 24($sp)
        lw      $s0, 20($sp)
        jr      $ra
        addiu   $sp, $sp, 32

# The module with its samples inside.
FUNC shell_music_entry, 0x80033384
        j       shell_music_setup
        or      $a1, $zero, $zero

# SPU set-up, then every voice to rest; returns to the music stop's caller.
FUNC shell_spu_reset, 0x8003338C
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        jal     shell_spu_setup
        addiu   $a1, $zero, 24
        or      $v1, $zero, $zero
1:      jal     shell_voice_reset
        or      $a0, $v1, $zero
        addiu   $v1, $v1, 1
        bne     $v1, $a1, 1b
        or      $a0, $v1, $zero
        lw      $ra, 20($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# One music tick: the effects between rows; at the speed's count the next
# row: pending jump and break, then each channel's cell (sample, volume,
# start, note with key on and pitch, then its row command).
FUNC shell_music_tick, 0x800333C4
        addiu   $sp, $sp, -64
        sw      $s7, 52($sp)
        sw      $s1, 28($sp)
        sw      $ra, 60($sp)
        sw      $fp, 56($sp)
        sw      $s6, 48($sp)
        sw      $s5, 44($sp)
        sw      $s4, 40($sp)
        sw      $s3, 36($sp)
        sw      $s2, 32($sp)
        sw      $s0, 24($sp)
        lui     $s0, 0x8004
        lbu     $s1, 0x3D54($s0)        # the pattern delay
        lw      $v0, 0x3D70($s0)
        lw      $v1, 0x3D74($s0)
        addiu   $v0, $v0, 1
        sw      $v0, 0x3D70($s0)
        sltu    $v1, $v0, $v1
        beq     $v1, $zero, .Lmus_row
        nop
.Lmus_effects:
        jal     shell_music_effects
        nop
        b       .Lmus_exit
        nop
.Lmus_row:
        sw      $zero, 0x3D70($s0)
        beq     $s1, $zero, 1f
        nop
        b       .Lmus_effects           # a row time of the pattern delay
        addiu   $s1, $s1, -1
1:      lw      $a0, 0x3D5C($s0)        # a position jump
        lw      $s6, 0x3D88($s0)
        beq     $a0, $zero, 2f
        nop
        sw      $zero, 0x3D78($s0)
        lw      $v0, 0x3D58($s0)
        jal     shell_music_goto
        nop
2:      lw      $v0, 0x3D64($s0)        # a pattern break
        nop
        beq     $v0, $zero, 3f
        nop
        lw      $v0, 0x3D60($s0)
        nop
        srl     $v1, $v0, 4
        sll     $a1, $v1, 2
        addu    $a1, $a1, $v1
        sll     $a1, $a1, 1
        andi    $v0, $v0, 15
        addu    $a1, $a1, $v0
        sltiu   $v0, $a1, 64
        bne     $v0, $zero, 21f
        nop
        or      $a1, $zero, $zero
21:     beq     $a0, $zero, 3f
        sw      $a1, 0x3D78($s0)
        lw      $v0, 0x3D80($s0)
        jal     shell_music_goto        # with a jump: the position after it
        addiu   $v0, $v0, 1
3:      lw      $v0, 0x3D7C($s0)
        lw      $v1, 0x3D78($s0)
        sll     $v0, $v0, 6
        addu    $v0, $v0, $v1
        mult    $v0, $s6
        mflo    $v0
        addiu   $v0, $v0, 33
        sll     $v0, $v0, 2
        lw      $v1, 0x5008($s0)
        nop
        addu    $t5, $v1, $v0           # the row's first cell
        sw      $zero, 0x3D64($s0)
        sw      $zero, 0x3D5C($s0)
        sw      $t5, 0x3D68($s0)
        ori     $v0, $s0, 0x3768
        sw      $v0, 16($sp)            # the row-command table
        or      $t1, $zero, $zero       # channel
        ori     $a3, $s0, 0x4E88        # its record
        lui     $t6, 0x1F80
        ori     $t6, $t6, 0x1C00        # its voice
        ori     $s1, $s0, 0x500C        # the sample table
shell_music_channel:
        beq     $t1, $s6, .Lmus_row_end
        nop
        lbu     $v0, 0($t5)
        lbu     $v1, 2($t5)
        lbu     $t4, 1($t5)
        andi    $t8, $v0, 0xF0
        srl     $a0, $v1, 4
        or      $t8, $t8, $a0           # sample number
        andi    $v0, $v0, 0x0F
        sll     $v0, $v0, 8
        or      $t4, $t4, $v0           # period
        andi    $t3, $v1, 15            # command
        lbu     $t0, 3($t5)             # parameter
        addiu   $v0, $zero, 9
        andi    $t2, $t0, 15
        srl     $s5, $t0, 4
        beq     $t3, $v0, 4f
        nop
        sh      $zero, 14($a3)          # the sample offset only with command 9
4:      beq     $t8, $zero, .Lmus_period
        nop
        addiu   $t8, $t8, -1
        sb      $t8, 8($a3)
        sll     $v0, $t8, 2
        addu    $v0, $s1, $v0
        lbu     $a2, 3($v0)             # default volume
        nop
        slti    $v1, $a2, 64
        bne     $v1, $zero, 5f
        nop
        addiu   $a2, $zero, 63
5:      sb      $a2, 7($a3)
        addiu   $v1, $zero, 7
        beq     $t3, $v1, 6f
        nop
        jal     shell_music_pan
        nop
6:      sll     $v0, $t8, 2
        addu    $v0, $s1, $v0
        lhu     $v0, 0($v0)
        lhu     $v1, 14($a3)
        nop
        addiu   $v1, $v1, 4
        sllv    $v0, $v0, $v1
        srl     $v0, $v0, 3
        sh      $v0, 6($t6)             # start address
.Lmus_period:
        beq     $t4, $zero, .Lmus_command
        nop
        ori     $a0, $s0, 0x37D4        # the period table
        addiu   $a1, $zero, 34
7:      sll     $v0, $a1, 1             # the note: row 0, from entry 34 down
        addu    $v0, $a0, $v0
        lhu     $v0, 0($v0)
        nop
        beq     $v0, $t4, 8f
        nop
        addiu   $a1, $a1, -1
        bgez    $a1, 7b
        nop
8:      lbu     $v0, 8($a3)
        nop
        sll     $v0, $v0, 2
        addu    $v0, $s1, $v0
        lbu     $v0, 2($v0)             # the finetune of the channel's sample
        nop
        sll     $v1, $v0, 5
        sll     $v0, $v0, 2
        addu    $v0, $v0, $v1
        addu    $v0, $v0, $a1
        sh      $v0, 0($a3)             # note index
        lbu     $v1, 13($a3)
        nop
        andi    $v0, $v1, 0x0C
        bne     $v0, $zero, 9f
        sltiu   $v0, $v1, 0x40
        sb      $zero, 9($a3)
9:      beq     $v0, $zero, 10f
        nop
        sb      $zero, 10($a3)
10:     addiu   $v0, $t3, -3
        andi    $v0, $v0, 0xFD
        beq     $v0, $zero, 12f         # tone portamento keeps the voice going
        nop
        jal     shell_spu_wait
        lui     $a1, 0x1F80
        addiu   $v0, $zero, 1
        sllv    $v0, $v0, $t1
        andi    $v1, $v0, 0xFFFF
        sh      $v1, 0x1D88($a1)        # key on
        srl     $v1, $v0, 16
        sh      $v1, 0x1D8A($a1)
        lhu     $v0, 0($a3)
        nop
        sll     $v0, $v0, 1
        addu    $v0, $a0, $v0
        lhu     $v0, 0($v0)
        nop
        b       12f                     # a block of its own: its divide's timing
        sh      $v0, 2($a3)             # the period
12:     lh      $v0, 2($a3)
        lui     $v1, 0x006C
        ori     $v1, $v1, 0x3E1D        # 7093789
        sll     $v0, $v0, 1
        div     $zero, $v1, $v0
        bne     $v0, $zero, 13f
        nop
        break   7
13:     mflo    $v0
        ori     $v1, $zero, 0xAC44      # 44100
        sll     $v0, $v0, 12
        div     $zero, $v0, $v1
        bne     $v1, $zero, 14f
        nop
        break   7
14:     mflo    $v0
        b       .Lmus_command
        sh      $v0, 4($t6)             # pitch
.Lmus_command:
        addiu   $v0, $t3, -3
        andi    $v0, $v0, 0xFF
        sltiu   $v1, $v0, 13
        beq     $v1, $zero, shell_music_join
        sll     $v0, $v0, 2
        lw      $v1, 16($sp)
        nop
        addu    $v1, $v1, $v0
        lw      $v1, 0($v1)
        nop
        jr      $v1                     # the row command
        nop
.Lmus_row_end:
        lbu     $s1, 0x3D54($s0)
        lw      $v0, 0x3D78($s0)
        lw      $v1, 0x3D64($s0)
        addiu   $v0, $v0, 1
        bne     $v1, $zero, 15f
        sltiu   $v1, $v0, 64
        bne     $v1, $zero, .Lmus_exit
        sw      $v0, 0x3D78($s0)
15:     sw      $zero, 0x3D78($s0)      # the pattern's end: the next position
        lw      $v0, 0x3D80($s0)
        jal     shell_music_goto
        addiu   $v0, $v0, 1
.Lmus_exit:
        sb      $s1, 0x3D54($s0)
        lw      $ra, 60($sp)
        lw      $fp, 56($sp)
        lw      $s7, 52($sp)
        lw      $s6, 48($sp)
        lw      $s5, 44($sp)
        lw      $s4, 40($sp)
        lw      $s3, 36($sp)
        lw      $s2, 32($sp)
        lw      $s1, 28($sp)
        lw      $s0, 24($sp)
        jr      $ra
        addiu   $sp, $sp, 64

# v0 = the position wanted: that position (0 past the song's end) and its
# pattern.
FUNC shell_music_goto, 0x80033768
        lui     $a2, 0x8004
        lw      $v1, 0x3D84($a2)
        nop
        sltu    $v1, $v0, $v1
        bne     $v1, $zero, 1f
        nop
        or      $v0, $zero, $zero
1:      sw      $v0, 0x3D80($a2)
        lw      $v1, 0x5008($a2)
        nop
        addu    $v1, $v1, $v0
        lbu     $v1, 0($v1)
        nop
        jr      $ra
        sw      $v1, 0x3D7C($a2)

# Voice t1's volume a2 (0-64) with the panning switch: both sides, or
# channels 0 and 3 left and the others right.
FUNC shell_music_pan, 0x800337A4
        sll     $a2, $a2, 8
        lui     $v1, 0x8004
        lw      $v1, 0x3D48($v1)
        or      $a1, $a2, $zero
        beq     $v1, $zero, 2f
        andi    $v1, $t1, 1
        srl     $a0, $t1, 1
        bne     $v1, $a0, 1f
        nop
        b       2f
        or      $a2, $zero, $zero
1:      or      $a1, $zero, $zero
2:      j       shell_voice_volume
        or      $a0, $t1, $zero

# Row commands (t0 parameter, t2 y, s5 x, t4 the cell's period, t8 the
# sample index, t1 channel, a3 record, t6 voice). 3: tone portamento's
# speed and, with a note, its target.
FUNC shell_music_cmd_porta, 0x80033800
        beq     $t0, $zero, 1f
        nop
        sb      $t0, 6($a3)
1:      beq     $t4, $zero, shell_music_join
        lhu     $v0, 0($a3)
        lui     $v1, 0x8004
        sll     $v0, $v0, 1
        addu    $v0, $v0, $v1
        lhu     $v0, 0x37D4($v0)
        nop
        j       shell_music_join
        sh      $v0, 4($a3)

# The channel loop's join: the next cell, channel, record and voice.
FUNC shell_music_join, 0x80033834
        addiu   $t5, $t5, 4
shell_music_join2:
        addiu   $t1, $t1, 1
        addiu   $a3, $a3, 16
        j       shell_music_channel
        addiu   $t6, $t6, 16

# 4: vibrato speed x; with y, x again as the depth.
FUNC shell_music_cmd_vibrato, 0x80033848
        NIBBLES 11, "andi $v1, $t0, 0xF0"

# 7: tremolo speed x and depth y.
FUNC shell_music_cmd_tremolo, 0x80033884
        NIBBLES 12, "sll $v1, $t2, 4"

# 9: the sample offset, for the next sample change on a 9 row.
FUNC shell_music_cmd_offset, 0x800338C0
        beq     $t0, $zero, shell_music_join
        sll     $v0, $t0, 7
        j       shell_music_join
        sh      $v0, 14($a3)

# B: position jump.
FUNC shell_music_cmd_jump, 0x800338D0
        lui     $v1, 0x8004
        lw      $v0, 0x3D5C($v1)
        nop
        bne     $v0, $zero, shell_music_join
        addiu   $v0, $zero, 1
        sw      $v0, 0x3D5C($v1)
        j       shell_music_join
        sw      $t0, 0x3D58($v1)

# C: volume (above 64: 63), at once on the voice.
FUNC shell_music_cmd_volume, 0x800338F0
        slti    $v0, $t0, 65
        bne     $v0, $zero, 1f
        or      $a2, $t0, $zero
        addiu   $a2, $zero, 63
1:      sb      $a2, 7($a3)
shell_music_cmd_voice:
        jal     shell_music_pan
        nop
        j       shell_music_join2
        addiu   $t5, $t5, 4

# D: pattern break.
FUNC shell_music_cmd_break, 0x80033950
        lui     $v1, 0x8004
        lw      $v0, 0x3D64($v1)
        nop
        bne     $v0, $zero, shell_music_join
        addiu   $v0, $zero, 1
        sw      $v0, 0x3D64($v1)
        j       shell_music_join
        sw      $t0, 0x3D60($v1)

# E: the extended commands E1 to EE by x.
FUNC shell_music_cmd_extended, 0x80033970
        addiu   $v0, $s5, -1
        andi    $v0, $v0, 0xFF
        sltiu   $v1, $v0, 14
        beq     $v1, $zero, shell_music_join
        sll     $v0, $v0, 2
        lui     $v1, 0x8004
        addu    $v1, $v1, $v0
        lw      $v1, 0x379C($v1)
        nop
        jr      $v1
        nop

# E1: fine slide up, the period down by y; then its pitch.
FUNC shell_music_cmd_fine_up, 0x800339A0
        lh      $v0, 2($a3)
        nop
        subu    $v0, $v0, $t2
shell_music_cmd_period:
        sh      $v0, 2($a3)
        lui     $v1, 0x006C
        ori     $v1, $v1, 0x3E1D
        sll     $v0, $v0, 1
        div     $zero, $v1, $v0
        bne     $v0, $zero, 1f
        ori     $v1, $zero, 0xAC44
        break   7
1:      mflo    $v0
        sll     $v0, $v0, 12
        div     $zero, $v0, $v1
        bne     $v1, $zero, 2f
        nop
        break   7
2:      mflo    $v0
        sh      $v0, 4($t6)
        j       shell_music_join2
        addiu   $t5, $t5, 4

# E2: fine slide down, the period up by y.
FUNC shell_music_cmd_fine_down, 0x800339F4
        lh      $v0, 2($a3)
        j       shell_music_cmd_period
        addu    $v0, $v0, $t2

# E4: the vibrato's waveform.
FUNC shell_music_cmd_vib_wave, 0x80033A00
        lbu     $v0, 13($a3)
        nop
        andi    $v0, $v0, 0xF0
        or      $v0, $v0, $t2
        j       shell_music_join
        sb      $v0, 13($a3)

# E5: the finetune of the cell's sample (sample 1 without one).
FUNC shell_music_cmd_finetune, 0x80033A18
        sll     $v0, $t8, 2
        lui     $v1, 0x8004
        addu    $v0, $v0, $v1
        j       shell_music_join
        sb      $t2, 0x500E($v0)

# E6: pattern loop: y times back to the row after the loop row.
FUNC shell_music_cmd_loop, 0x80033A30
        lui     $v1, 0x8004
        lw      $v0, 0x3D4C($v1)
        nop
        bne     $v0, $zero, 1f
        addiu   $v0, $v0, -1
        or      $v0, $t2, $zero
1:      sw      $v0, 0x3D4C($v1)
        beq     $v0, $zero, shell_music_join
        nop
        lw      $v0, 0x3D50($v1)
        nop
        j       shell_music_join
        sw      $v0, 0x3D78($v1)

# E7: the tremolo's waveform.
FUNC shell_music_cmd_trem_wave, 0x80033A68
        lbu     $v0, 13($a3)
        sll     $v1, $t2, 4
        andi    $v0, $v0, 0x0F
        or      $v0, $v0, $v1
        j       shell_music_join
        sb      $v0, 13($a3)

# EA: fine volume up by y, at most 63; at once on the voice.
FUNC shell_music_cmd_fine_louder, 0x80033A80
        lbu     $v0, 7($a3)
        nop
        addu    $a2, $v0, $t2
        andi    $v0, $a2, 0xFFFF
        sltiu   $v0, $v0, 64
        bne     $v0, $zero, shell_music_cmd_fine_volume
        nop
        addiu   $a2, $zero, 63
shell_music_cmd_fine_volume:
        j       shell_music_cmd_voice
        sb      $a2, 7($a3)

# EB: fine volume down by y, not below 0.
FUNC shell_music_cmd_fine_softer, 0x80033AAC
        lbu     $v0, 7($a3)
        nop
        subu    $a2, $v0, $t2
        sll     $v0, $a2, 16
        bgez    $v0, shell_music_cmd_fine_volume
        nop
        b       shell_music_cmd_fine_volume
        or      $a2, $zero, $zero

# EE: the pattern delay, y row times.
FUNC shell_music_cmd_delay, 0x80033AD4
        j       shell_music_join
        sb      $t2, 0x3D54($s0)

# F: speed below 32, tempo from 32 on.
FUNC shell_music_cmd_speed, 0x80033ADC
        beq     $t0, $zero, shell_music_join
        slti    $v0, $t0, 32
        beq     $v0, $zero, 1f
        lui     $v1, 0x8004
        j       shell_music_join
        sw      $t0, 0x3D74($v1)
1:      jal     shell_music_tempo
        or      $a0, $t0, $zero
        j       shell_music_join2
        addiu   $t5, $t5, 4

# Kernel call A0:3F with the caller's arguments; returns to the caller.
FUNC shell_a0_3f, 0x80033B50
        addiu   $t2, $zero, 0xA0
        jr      $t2
        addiu   $t1, $zero, 0x3F

# Our own song in the player's module form: 4 channels (lead, bass, plucked
# chords and hats), five patterns (the tune, its second half, the no-disc
# loop, the found call and silence); the instruments are synthesised and
# encoded into SPU ADPCM by bios/tools/spu_adpcm.py at build time.
DATA shell_music_module, 0x80033B6C
        .ascii  "boot screen tune\0\0\0\0"
        SAMPLE_RECORD "lead", SAMPLE_LEAD_BYTES, 40
        SAMPLE_RECORD "bass", SAMPLE_BASS_BYTES, 44
        SAMPLE_RECORD "pluck", SAMPLE_PLUCK_BYTES, 30
        SAMPLE_RECORD "hat", SAMPLE_HAT_BYTES, 20
        .fill   27 * 30, 1, 0
        .byte   5, 0
        .byte   0, 1, 2, 3, 4
        .fill   123, 1, 0
        .ascii  "HIT4"
        # pattern 0
        .byte   0x01, 0x53, 0x10, 0x00, 0x02, 0xA6, 0x20, 0x00, 0x01, 0x53, 0x30, 0x37, 0x00, 0xD6, 0x40, 0x00
        .fill   48, 1, 0
        .byte   0x01, 0x1D, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD6, 0x40, 0x00
        .fill   48, 1, 0
        .byte   0x00, 0xFE, 0x10, 0x00, 0x02, 0xA6, 0x20, 0x00, 0x01, 0x53, 0x30, 0x37, 0x00, 0xD6, 0x40, 0x00
        .fill   48, 1, 0
        .byte   0x00, 0xE2, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD6, 0x40, 0x00
        .fill   48, 1, 0
        .byte   0x00, 0xFE, 0x10, 0x00, 0x03, 0x58, 0x20, 0x00, 0x01, 0xAC, 0x30, 0x47, 0x00, 0xD6, 0x40, 0x00
        .fill   48, 1, 0
        .byte   0x01, 0x1D, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD6, 0x40, 0x00
        .fill   48, 1, 0
        .byte   0x01, 0x53, 0x10, 0x00, 0x02, 0xFA, 0x20, 0x00, 0x01, 0x7D, 0x30, 0x47, 0x00, 0xD6, 0x40, 0x00
        .fill   48, 1, 0
        .byte   0x01, 0x7D, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD6, 0x40, 0x00
        .fill   48, 1, 0
        .byte   0x01, 0x53, 0x10, 0x00, 0x02, 0xA6, 0x20, 0x00, 0x01, 0x53, 0x30, 0x37, 0x00, 0xD6, 0x40, 0x00
        .fill   48, 1, 0
        .byte   0x01, 0x1D, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD6, 0x40, 0x00
        .fill   48, 1, 0
        .byte   0x00, 0xFE, 0x10, 0x00, 0x02, 0xA6, 0x20, 0x00, 0x01, 0x53, 0x30, 0x37, 0x00, 0xD6, 0x40, 0x00
        .fill   48, 1, 0
        .byte   0x00, 0xD6, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD6, 0x40, 0x00
        .fill   48, 1, 0
        .byte   0x00, 0xE2, 0x10, 0x00, 0x01, 0xFC, 0x20, 0x00, 0x00, 0xFE, 0x30, 0x37, 0x00, 0xD6, 0x40, 0x00
        .fill   48, 1, 0
        .byte   0x00, 0xFE, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD6, 0x40, 0x00
        .fill   48, 1, 0
        .byte   0x01, 0x1D, 0x10, 0x00, 0x01, 0xC5, 0x20, 0x00, 0x00, 0xE2, 0x30, 0x37, 0x00, 0xD6, 0x40, 0x00
        .fill   48, 1, 0
        .byte   0x00, 0xFE, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD6, 0x40, 0x00
        .fill   48, 1, 0
        # pattern 1
        .byte   0x00, 0xE2, 0x14, 0x66, 0x02, 0x3A, 0x20, 0x00, 0x01, 0x1D, 0x30, 0x47, 0x00, 0xD6, 0x40, 0x00
        .fill   48, 1, 0
        .byte   0x00, 0xFE, 0x14, 0x66, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD6, 0x40, 0x00
        .fill   48, 1, 0
        .byte   0x01, 0x1D, 0x14, 0x66, 0x02, 0x3A, 0x20, 0x00, 0x01, 0x1D, 0x30, 0x47, 0x00, 0xD6, 0x40, 0x00
        .fill   48, 1, 0
        .byte   0x01, 0x53, 0x14, 0x66, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD6, 0x40, 0x00
        .fill   48, 1, 0
        .byte   0x01, 0x1D, 0x14, 0x66, 0x01, 0xFC, 0x20, 0x00, 0x00, 0xFE, 0x30, 0x37, 0x00, 0xD6, 0x40, 0x00
        .fill   48, 1, 0
        .byte   0x00, 0xFE, 0x14, 0x66, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD6, 0x40, 0x00
        .fill   48, 1, 0
        .byte   0x00, 0xE2, 0x14, 0x66, 0x01, 0xC5, 0x20, 0x00, 0x00, 0xE2, 0x30, 0x37, 0x00, 0xD6, 0x40, 0x00
        .fill   48, 1, 0
        .byte   0x00, 0xBE, 0x14, 0x66, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD6, 0x40, 0x00
        .fill   32, 1, 0
        .byte   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   512, 1, 0
        # pattern 2
        .byte   0x02, 0xA6, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   112, 1, 0
        .byte   0x02, 0xFA, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   96, 1, 0
        .byte   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   768, 1, 0
        # pattern 3
        .byte   0x00, 0xAA, 0x1C, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   48, 1, 0
        .byte   0x00, 0xE2, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   48, 1, 0
        .byte   0x00, 0xAA, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   48, 1, 0
        .byte   0x00, 0x8F, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   48, 1, 0
        .byte   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   752, 1, 0
        # pattern 4
        .byte   0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   1008, 1, 0
        # the instruments, encoded at build time
        SHELL_SAMPLES

# A music level of the boot screen's fades (a transition drives it, nothing
# reads it), a word of its own: not the clock's deadline.
DATA shell_music_fade_level, 0x800434E4
        .word   0
