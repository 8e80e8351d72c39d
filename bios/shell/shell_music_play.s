# The shell's music: sample upload, the module's set-up and the tick that
# plays its rows.
        .include "bios.inc"
        .include "shell_samples.inc"
        .include "shell/shell_music_shared.inc"

        BLOCK shellmusic_2, 0x80033088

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
SHARED shell_music_channel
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

        .org    0x80033768 - BLOCK_BASE
