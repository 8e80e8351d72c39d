# The shell's music player and its module.
        .include "bios.inc"
        .include "shell_samples.inc"
        .include "shell/shell_music_shared.inc"

        BLOCK shellmusic, 0x80032740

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

        .org    0x80033088 - BLOCK_BASE
