# The shell's music: the row commands, and the module itself.
        .include "bios.inc"
        .include "shell_samples.inc"
        .include "shell/shell_music_shared.inc"

        BLOCK shellmusic_3, 0x80033768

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
