# The shell, run at 0x80030000 (stored at ROM 0xBFC0A500): the boot screen's
# start-up and main loop. Its CD-ROM driver is in shell_cd.s; the drawing,
# the music and the data follow in shell_draw.s, shell_music.s and
# shell_data.s. Numbers are fixed point with 24 fraction bits unless said
# (fixed.inc).
        .include "bios.inc"
        .include "shell/fixed.inc"

        BLOCK shell, 0x80030000

# Start-up: widen the Expansion 2 window to at least 0x80000, clear the
# zeroed area, then main, which returns to whoever entered the shell.
FUNC shell_start, 0x80030000
        lui     $t3, 0x1F80
        lw      $t2, 0x101C($t3)
        lui     $t0, 0x0008
        lui     $t1, 0x0001
1:      slt     $at, $t2, $t0
        beq     $at, $zero, 2f
        nop
        b       1b
        add     $t2, $t2, $t1
2:      sw      $t2, 0x101C($t3)
        lui     $a0, 0x8004
        ori     $a0, $a0, 0x3D44
        lui     $a1, 0x8004
        ori     $a1, $a1, 0x5088
3:      beq     $a0, $a1, 4f
        nop
        sw      $zero, 0($a0)
        b       3b
        addiu   $a0, $a0, 4
4:      lui     $a1, 0x8003
        ori     $a1, $a1, 0x3B5C
        j       shell_main
        addiu   $a0, $zero, 1

# Waits until GPUSTAT says the GPU takes a command word; a0 = 0x1F800000.
.macro GPU_READY
        lui     $t0, 0x1F80
        lui     $t2, 0x0400
77:     lw      $t1, 0x1814($t0)
        nop
        and     $t1, $t1, $t2
        beq     $t1, $zero, 77b
        nop
.endm
# Colour bytes at \base+\o.. into a1..a3 and \base2+\o2.. on the stack, weight \w.
.macro BLEND_ARGS o, o2, w
        sw      \w, 0x1C($sp)
        lbu     $t7, \o2($s3)
        lbu     $t8, \o2+1($s3)
        lbu     $t9, \o2+2($s3)
        sw      $t7, 0x10($sp)
        sw      $t8, 0x14($sp)
        sw      $t9, 0x18($sp)
        lbu     $a1, \o($s3)
        lbu     $a2, \o+1($s3)
        lbu     $a3, \o+2($s3)
.endm
# Angle wraps into [0, 1.0): \r is the angle's register, stored at \off(s3) if changed.
.macro WRAP_DOWN r, off
        lui     $t9, 0x0100
        or      $v1, \r, $zero
78:     slt     $at, \r, $t9
        bne     $at, $zero, 79f
        nop
        b       78b
        subu    \r, \r, $t9
79:     beq     \r, $v1, 80f
        nop
        sw      \r, \off($s3)
80:
.endm
.macro WRAP_UP r, off
        lui     $t9, 0x0100
        or      $v1, \r, $zero
81:     bgez    \r, 82f
        nop
        b       81b
        addu    \r, \r, $t9
82:     beq     \r, $v1, 83f
        nop
        sw      \r, \off($s3)
83:
.endm

# Main: set-up, then one pass per displayed field: countdown, transitions,
# frame counter and outline capture, object matrix, vertices and shades,
# disc watcher, field wait and clear, outline, visible faces.
# s1 = face shades, s3 = 0x80040000 (base of the globals).
FUNC shell_main, 0x80030064
        addiu   $sp, $sp, -0xD0
        sw      $ra, 0xCC($sp)
        sw      $fp, 0xC8($sp)
        sw      $s7, 0xC4($sp)
        sw      $s6, 0xC0($sp)
        sw      $s5, 0xBC($sp)
        sw      $s4, 0xB8($sp)
        sw      $s3, 0xB4($sp)
        sw      $s2, 0xB0($sp)
        sw      $s1, 0xAC($sp)
        sw      $s0, 0xA8($sp)
        lui     $a0, 0x8004
        jal     shell_a0_3f
        ori     $a0, $a0, 0x3504
        addiu   $a0, $zero, 1
        syscall
        sw      $v0, 0xA0($sp)
        lui     $t0, 0xBFC8
        lb      $t0, -0xAE($t0)         # region byte 0xBFC7FF52
        addiu   $t1, $zero, 0x45
        xor     $t2, $t0, $t1
        sltiu   $s0, $t2, 1             # PAL
        bne     $s0, $zero, 1f
        addiu   $t3, $zero, 50
        addiu   $t3, $zero, 60
1:      lui     $s3, 0x8004
        jal     shell_cos_table
        sw      $t3, 0x4DD8($s3)        # R
        lw      $t3, 0x4DD8($s3)
        lui     $t0, 0x0400
        bne     $t3, $zero, 2f
        nop
        break   7
2:      divu    $zero, $t0, $t3
        mflo    $t0                     # S = 4.0 / R
        sh      $zero, 0x4DC8($s3)
        sw      $t0, 0x4DD4($s3)
        sb      $zero, 0x4DCA($s3)
        ori     $t1, $s3, 0x4DC8
        sw      $t1, 0x8C($sp)
        lw      $t1, 0x4DC8($s3)
        nop
        sw      $t1, 0x4DCC($s3)
        sw      $t1, 0x4DD0($s3)
        jal     shell_preset
        or      $a0, $zero, $zero
        jal     shell_gpu_setup
        or      $a0, $s0, $zero
        jal     shell_music_start
        nop
        jal     shell_cd_start
        nop
        lui     $t0, 0x1F80
        lui     $t1, 0x0300
        sw      $t1, 0x1814($t0)        # display on
        lui     $s1, 0x8004
        ori     $s1, $s1, 0x4DEC

frame:  lw      $t0, 0x4DB0($s3)        # countdown, once armed and past the first second
        lw      $t1, 0x4DDC($s3)
        beq     $t0, $zero, ph2
        nop
        beq     $t1, $zero, ph2
        nop
        lw      $t2, 0x4DAC($s3)
        lw      $t3, 0x4DD8($s3)
        addiu   $t4, $t2, 1
        bne     $t2, $zero, 1f
        sw      $t4, 0x4DAC($s3)
        jal     shell_preset
        addiu   $a0, $zero, 1
        addiu   $t0, $zero, 0x9C7
        sw      $t0, 0x4DBC($s3)
        sw      $t0, 0x4DC0($s3)
        b       ph2
        sw      $t0, 0x4DC4($s3)
1:      bne     $t2, $t3, 2f
        sll     $t5, $t3, 1
        jal     shell_music_pos3
        nop
        jal     shell_preset
        addiu   $a0, $zero, 3
        b       ph2
        nop
2:      bne     $t2, $t5, 3f
        sll     $t5, $t3, 2
        jal     shell_preset
        addiu   $a0, $zero, 4
        b       ph2
        nop
3:      bne     $t2, $t5, ph2
        nop
        jal     shell_music_stop
        nop
        b       exit
        nop

ph2:    lui     $s2, 0x8004             # transition runner
        ori     $s2, $s2, 0x3C74
tl:     lw      $t0, 0x10($s2)
        lw      $t1, 0x0C($s2)
        beq     $t0, $zero, tnext
        lui     $t2, 0x0100
        slt     $t3, $t1, $t2
        bne     $t3, $zero, 1f
        nop
        sw      $zero, 0x10($s2)        # at 1.0: last output, then idle
1:      lw      $t4, 0x14($s2)
        addiu   $t5, $zero, 2
        beq     $t4, $t5, 2f
        sltiu   $t6, $t4, 2
        bne     $t6, $zero, 3f
        addiu   $t5, $zero, 3
        bne     $t4, $t5, tprog
        sra     $t7, $t1, 16
        lw      $a0, 8($s2)             # kind 3: colour blend
        lbu     $a1, 0($s2)
        lbu     $a2, 1($s2)
        lbu     $a3, 2($s2)
        lbu     $t0, 4($s2)
        lbu     $t2, 5($s2)
        lbu     $t3, 6($s2)
        sw      $t0, 0x10($sp)
        sw      $t2, 0x14($sp)
        sw      $t3, 0x18($sp)
        jal     shell_colour_blend
        sw      $t7, 0x1C($sp)
        b       tprog
        nop
2:      lw      $t5, 0($s2)             # kind 2: fixed-point blend
        lw      $t6, 4($s2)
        subu    $t7, $t2, $t1
        FXMUL   $t8, $t5, $t7
        FXMUL   $t9, $t6, $t1
        addu    $t8, $t8, $t9
        lw      $a0, 8($s2)
        b       tprog
        sw      $t8, 0($a0)
3:      sra     $t7, $t1, 16            # kinds 0 and 1: weight 0..256
        addiu   $t8, $zero, 256
        subu    $t8, $t8, $t7
        lw      $t5, 0($s2)
        lw      $t6, 4($s2)
        mult    $t8, $t5
        mflo    $t9
        mult    $t7, $t6
        mflo    $v0
        addu    $t9, $t9, $v0
        srl     $t9, $t9, 8
        lw      $a0, 8($s2)
        nop
        sw      $t9, 0($a0)
tprog:  lw      $t0, 0x10($s2)
        lw      $t1, 0x0C($s2)
        lui     $t2, 0x0100
        addu    $t1, $t1, $t0
        ori     $t3, $t2, 1
        slt     $t4, $t1, $t3
        bne     $t4, $zero, 1f
        nop
        or      $t1, $t2, $zero
1:      sw      $t1, 0x0C($s2)
tnext:  addiu   $s2, $s2, 24
        ori     $t0, $s3, 0x3D1C
        bne     $s2, $t0, tl
        nop

        lw      $t0, 0x4DE0($s3)        # frame counter, first second, outline capture
        lw      $t1, 0x4DD8($s3)
        addiu   $t2, $t0, 1
        bne     $t0, $t1, 1f
        sw      $t2, 0x4DE0($s3)
        addiu   $t3, $zero, 1
        sw      $t3, 0x4DDC($s3)
1:      lw      $fp, 0x4DDC($s3)
        sll     $t4, $t1, 2
        addu    $t5, $t4, $t1           # 5R
        bne     $t5, $zero, 2f
        addu    $t4, $t4, $t0           # 4R + n
        break   7
2:      divu    $zero, $t4, $t5
        mfhi    $t6
        addiu   $t7, $zero, 1
        bne     $t6, $t7, ph4
        nop
        sw      $zero, 0x4DE4($s3)
        ori     $a0, $s3, 0x4E04
        jal     shell_hull
        addiu   $a1, $zero, 8
        sw      $v0, 0x4DE8($s3)
        jal     shell_music_pos2_gated
        nop

ph4:    addiu   $s0, $sp, 0x20          # object matrix
        bne     $fp, $zero, 5f
        nop
        lw      $t0, 0x4DE0($s3)        # spin-in
        lw      $t1, 0x4DD8($s3)
        addiu   $t0, $t0, -1
        bne     $t1, $zero, 1f
        sll     $t2, $t0, 24
        break   7
1:      divu    $zero, $t2, $t1
        mflo    $t2                     # t = n / R
        lui     $t3, 0x0100
        subu    $t4, $t3, $t2
        lui     $t5, 0x0194
        ori     $t5, $t5, 0x7AE1        # 1.58
        FXMUL   $t6, $t4, $t5
        addu    $s7, $t2, $t6           # scale
        sll     $t7, $t0, 8
        divu    $zero, $t7, $t1
        mflo    $t7                     # q = 256 n / R
        sll     $t8, $t7, 1
        addu    $t8, $t8, $t7
        lui     $t9, 0x00FF
        ori     $t9, $t9, 0xFFFF
        and     $t8, $t8, $t9
        addiu   $t9, $zero, 0x800
        subu    $a1, $t9, $t8
        addiu   $a0, $sp, 0x60
        jal     shell_rotation
        addiu   $a2, $zero, 2
        addiu   $a0, $sp, 0x60
        jal     shell_matrix_scale
        or      $a1, $s7, $zero
        b       ph5
        nop
5:      lw      $a1, 0x3D20($s3)        # free rotation: Y times X times Z, scaled
        addiu   $a0, $sp, 0x60
        sra     $a1, $a1, 13
        jal     shell_rotation
        addiu   $a2, $zero, 2
        lw      $a1, 0x4DB8($s3)
        addiu   $a0, $sp, 0x20
        sra     $a1, $a1, 13
        jal     shell_rotation
        or      $a2, $zero, $zero
        addiu   $a0, $sp, 0x60
        addiu   $a1, $sp, 0x20
        jal     shell_matrix_product
        addiu   $a2, $sp, 0x60
        lw      $a1, 0x4DB4($s3)
        addiu   $a0, $sp, 0x20
        sra     $a1, $a1, 13
        jal     shell_rotation
        addiu   $a2, $zero, 1
        addiu   $a0, $sp, 0x60
        addiu   $a1, $sp, 0x20
        jal     shell_matrix_product
        addiu   $a2, $sp, 0x60
        lw      $a1, 0x3D1C($s3)
        jal     shell_matrix_scale
        addiu   $a0, $sp, 0x60
        lw      $t0, 0x3D2C($s3)        # integrate: every word read first
        lw      $t1, 0x4DC4($s3)
        lw      $t2, 0x3D28($s3)
        lw      $t3, 0x4DC0($s3)
        lw      $t4, 0x3D24($s3)
        lw      $t5, 0x4DBC($s3)
        lw      $t6, 0x4DB8($s3)
        lw      $t7, 0x4DB4($s3)
        lw      $t8, 0x3D20($s3)
        addu    $t1, $t0, $t1
        addu    $t3, $t2, $t3
        addu    $t5, $t4, $t5
        addu    $t6, $t6, $t0
        addu    $t7, $t7, $t2
        addu    $t8, $t8, $t4
        sw      $t1, 0x3D2C($s3)
        sw      $t3, 0x3D28($s3)
        sw      $t5, 0x3D24($s3)
        sw      $t6, 0x4DB8($s3)
        sw      $t7, 0x4DB4($s3)
        sw      $t8, 0x3D20($s3)
        WRAP_DOWN $t6, 0x4DB8
        WRAP_DOWN $t7, 0x4DB4
        WRAP_DOWN $t8, 0x3D20
        WRAP_UP $t6, 0x4DB8
        WRAP_UP $t7, 0x4DB4
        WRAP_UP $t8, 0x3D20

ph5:    ori     $s2, $s3, 0x4E04        # vertices: out in s2, model in s7
        ori     $s7, $s3, 0x36CC
1:      addiu   $a0, $sp, 0x60
        or      $a1, $s7, $zero
        jal     shell_matrix_vector
        addiu   $a2, $sp, 0x20
        lw      $t0, 0x20($sp)
        lw      $t1, 0x24($sp)
        bne     $fp, $zero, 2f
        nop
        sw      $t0, 0($s2)             # flat
        b       3f
        sw      $t1, 4($s2)
2:      lw      $t2, 0x28($sp)          # perspective 12 / (13 - z)
        lui     $a0, 0x0C00
        lui     $t3, 0x0D00
        jal     shell_fixed_div
        subu    $a1, $t3, $t2
        lw      $t0, 0x20($sp)
        lw      $t1, 0x24($sp)
        FXMUL   $t2, $v0, $t0
        sw      $t2, 0($s2)
        FXMUL   $t3, $v0, $t1
        sw      $t3, 4($s2)
3:      addiu   $s2, $s2, 8
        ori     $t9, $s3, 0x4E44
        bne     $s2, $t9, 1b
        addiu   $s7, $s7, 12
        bne     $fp, $zero, 4f          # shades
        lui     $t0, 0x0100
        sw      $t0, 0($s1)
        lui     $t1, 0xFF00
        sw      $t1, 4($s1)
        sw      $t1, 8($s1)
        sw      $t1, 12($s1)
        sw      $t1, 16($s1)
        b       ph6
        sw      $t1, 20($s1)
4:      or      $s2, $zero, $zero
        ori     $s7, $s3, 0x3624
5:      addiu   $a0, $sp, 0x60
        jal     shell_matrix_z
        or      $a1, $s7, $zero
        sll     $t0, $s2, 2
        addu    $t0, $s1, $t0
        sw      $v0, 0($t0)
        addiu   $s2, $s2, 1
        slti    $t1, $s2, 6
        bne     $t1, $zero, 5b
        addiu   $s7, $s7, 12

ph6:    lw      $a0, 0x4DD8($s3)        # disc watcher
        jal     shell_cd_poll
        nop
        jal     shell_cd_finished
        nop
        jal     shell_cd_found
        or      $fp, $v0, $zero         # F
        or      $s2, $v0, $zero         # Y
        beq     $fp, $zero, 3f
        nop
        lw      $t0, 0x4DA8($s3)
        nop
        bne     $t0, $zero, 2f
        addiu   $t1, $zero, 1
        sw      $t1, 0x4DA8($s3)        # no-disc look
        jal     shell_music_pos4
        nop
        jal     shell_preset
        addiu   $a0, $zero, 2
        lui     $t0, 0x1F80
        lui     $t1, 0x8004
        ori     $t1, $t1, 0x352C
        b       ph7
        sw      $t1, 0x2084($t0)
2:      beq     $s2, $zero, ph7
        nop
        b       4f
        nop
3:      bne     $s2, $zero, 4f
        nop
        b       5f
        nop
4:      lw      $t0, 0x4DA4($s3)        # found
        nop
        bne     $t0, $zero, 6f
        addiu   $t1, $zero, 1
        sw      $t1, 0x4DA4($s3)
        jal     shell_cd_state15
        nop
        bne     $v0, $zero, ph7
        nop
        lui     $a0, 0x8004
        jal     shell_a0_3f
        ori     $a0, $a0, 0x3588
        addiu   $t0, $zero, 1
        b       ph7
        sw      $t0, 0x4DB0($s3)
6:      bne     $fp, $zero, ph7
        nop
5:      lw      $t0, 0x4DA8($s3)        # recovery
        nop
        beq     $t0, $zero, ph7
        nop
        sw      $zero, 0x4DA8($s3)
        jal     shell_music_pos2_arm
        nop
        jal     shell_preset
        or      $a0, $zero, $zero

ph7:    addiu   $a0, $zero, 1           # field wait and clear
        lui     $a1, 0x8003
        jal     shell_vblank_wait
        ori     $a1, $a1, 0x1DAC
        lw      $a1, 0x4DD0($s3)
        jal     shell_gpu_clear
        or      $a0, $zero, $zero

        lw      $t0, 0x4DE8($s3)        # outline
        nop
        beq     $t0, $zero, ph9
        nop
        lw      $s7, 0x4DE4($s3)        # age a
        lw      $t1, 0x4DD8($s3)
        addiu   $t2, $s7, 1
        sw      $t2, 0x4DE4($s3)
        sll     $t3, $s7, 1
        addu    $t3, $t3, $s7
        sll     $t4, $t3, 8
        sll     $t5, $t1, 1
        bne     $t5, $zero, 1f
        nop
        break   7
1:      divu    $zero, $t4, $t5
        mflo    $t6                     # weight 768a / 2R
        BLEND_ARGS 0x4DCC, 0x4DD0, $t6
        jal     shell_colour_blend
        addiu   $a0, $sp, 0x60
        GPU_READY
        lhu     $t3, 0x60($sp)
        lbu     $t4, 0x62($sp)
        lui     $t5, 0x4800
        sll     $t4, $t4, 16
        or      $t3, $t3, $t4
        or      $t3, $t3, $t5
        sw      $t3, 0x1810($t0)
        sll     $t3, $s7, 1
        addu    $t3, $t3, $s7
        sll     $t3, $t3, 24
        lw      $t1, 0x4DD8($s3)
        nop
        sll     $t5, $t1, 1
        bne     $t5, $zero, 2f
        nop
        break   7
2:      divu    $zero, $t3, $t5
        mflo    $t6                     # k
        lui     $t7, 0x0100
        subu    $t8, $t7, $t6
        lui     $t9, 0x01C0
        FXMUL   $v0, $t6, $t9
        addu    $s0, $t8, $v0           # g = 1 + 0.75k
        lw      $fp, 0x4DE8($s3)
        or      $s2, $zero, $zero
3:      slt     $t0, $s2, $fp
        beq     $t0, $zero, 4f
        sll     $t1, $s2, 3
        ori     $t2, $s3, 0x4E44
        addu    $t2, $t2, $t1
        lw      $t3, 0($t2)
        lw      $t4, 4($t2)
        addiu   $t5, $sp, 0x20
        addu    $t5, $t5, $t1
        FXMUL   $t6, $s0, $t4
        sw      $t6, 4($t5)
        FXMUL   $t7, $s0, $t3
        sw      $t7, 0($t5)
        jal     shell_vertex_out
        or      $a0, $t5, $zero
        b       3b
        addiu   $s2, $s2, 1
4:      jal     shell_vertex_out
        addiu   $a0, $sp, 0x20
        lui     $t0, 0x1F80
        lui     $t1, 0x5000
        ori     $t1, $t1, 0x5000
        sw      $t1, 0x1810($t0)
        sltiu   $t2, $s7, 40
        bne     $t2, $zero, ph9
        nop
        sw      $zero, 0x4DE8($s3)

ph9:    or      $s2, $zero, $zero       # visible faces: collect (n in s2)
        or      $t0, $zero, $zero
1:      sll     $t1, $t0, 2
        addu    $t2, $s1, $t1
        lw      $t3, 0($t2)
        nop
        blez    $t3, 2f
        sll     $t4, $s2, 2
        addiu   $t5, $sp, 0x20
        addu    $t5, $t5, $t4
        sw      $t0, 0($t5)
        addiu   $s2, $s2, 1
2:      addiu   $t0, $t0, 1
        slti    $t6, $t0, 6
        bne     $t6, $zero, 1b
        nop
        or      $t0, $zero, $zero       # bubble sort by shade, stable
        addiu   $t7, $s2, -1
3:      slt     $t6, $t0, $t7
        beq     $t6, $zero, 6f
        nop
        or      $t1, $zero, $zero
        subu    $t8, $t7, $t0
4:      slt     $t6, $t1, $t8
        beq     $t6, $zero, 5f
        sll     $t2, $t1, 2
        addiu   $t3, $sp, 0x20
        addu    $t3, $t3, $t2
        lw      $t4, 0($t3)
        lw      $t5, 4($t3)
        sll     $t6, $t4, 2
        addu    $t6, $s1, $t6
        sll     $t9, $t5, 2
        addu    $t9, $s1, $t9
        lw      $t6, 0($t6)
        lw      $t9, 0($t9)
        nop
        slt     $at, $t9, $t6
        beq     $at, $zero, 41f
        nop
        sw      $t5, 0($t3)
        sw      $t4, 4($t3)
41:     b       4b
        addiu   $t1, $t1, 1
5:      b       3b
        addiu   $t0, $t0, 1
6:      or      $s7, $zero, $zero       # draw, lowest shade first
7:      slt     $t0, $s7, $s2
        beq     $t0, $zero, frame
        sll     $t1, $s7, 2
        addiu   $t2, $sp, 0x20
        addu    $t2, $t2, $t1
        lw      $fp, 0($t2)             # face i
        nop
        sll     $t3, $fp, 2
        addu    $t3, $s1, $t3
        lh      $t4, 2($t3)             # weight = shade >> 16
        nop
        BLEND_ARGS 0x4DC8, 0x4DCC, $t4
        jal     shell_colour_blend
        addiu   $a0, $sp, 0x60
        GPU_READY
        lhu     $t3, 0x60($sp)
        lbu     $t4, 0x62($sp)
        lui     $t5, 0x2800
        sll     $t4, $t4, 16
        or      $t3, $t3, $t4
        or      $t3, $t3, $t5
        sw      $t3, 0x1810($t0)
        ori     $t0, $s3, 0x366C
        sll     $t1, $fp, 4
        addu    $s0, $t0, $t1           # corners 0, 1, 3, 2
        lw      $t2, 0($s0)
        ori     $t3, $s3, 0x4E04
        sll     $t2, $t2, 3
        jal     shell_vertex_out
        addu    $a0, $t3, $t2
        lw      $t2, 4($s0)
        ori     $t3, $s3, 0x4E04
        sll     $t2, $t2, 3
        jal     shell_vertex_out
        addu    $a0, $t3, $t2
        lw      $t2, 12($s0)
        ori     $t3, $s3, 0x4E04
        sll     $t2, $t2, 3
        jal     shell_vertex_out
        addu    $a0, $t3, $t2
        lw      $t2, 8($s0)
        ori     $t3, $s3, 0x4E04
        sll     $t2, $t2, 3
        jal     shell_vertex_out
        addu    $a0, $t3, $t2
        b       7b
        addiu   $s7, $s7, 1

exit:   lw      $t0, 0xA0($sp)
        addiu   $a0, $zero, 2
        bne     $t0, $zero, 1f
        nop
        syscall
1:      lw      $ra, 0xCC($sp)
        lw      $fp, 0xC8($sp)
        lw      $s7, 0xC4($sp)
        lw      $s6, 0xC0($sp)
        lw      $s5, 0xBC($sp)
        lw      $s4, 0xB8($sp)
        lw      $s3, 0xB4($sp)
        lw      $s2, 0xB0($sp)
        lw      $s1, 0xAC($sp)
        lw      $s0, 0xA8($sp)
        or      $v0, $zero, $zero
        jr      $ra
        addiu   $sp, $sp, 0xD0

# ---- The CD-ROM driver: polled, never waits for the drive. Its state word
# S is at 0x80043D8C, the error count at 0x80044590 and the back-off counter
# at 0x80044594; sectors arrive in the buffer at 0x80043D90 by DMA 3.

        .org    0x80030C60 - BLOCK_BASE
