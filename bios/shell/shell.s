# The shell, run at 0x80030000 (stored at ROM 0xBFC0A500): the boot screen.
# Numbers are fixed point with 24 fraction bits unless said; the fixed
# product of x and y is bits 24..55 of their signed 64-bit product, formed
# as (hi << 8) | (lo >> 24).
        .include "bios.inc"
        BLOCK shell, 0x80030000

# Fixed product into \d: (hi << 8) | (lo >> 24) of \x * \y; uses v1 and at.
.macro FXMUL d, x, y
        mult    \x, \y
        mflo    \d
        mfhi    $at
        srl     \d, \d, 24
        sll     $at, $at, 8
        or      \d, \d, $at
.endm
# Adds the fixed product of \x and \y to \d; uses v1 and at.
.macro FXMAC d, x, y
        mult    \x, \y
        mflo    $v1
        mfhi    $at
        srl     $v1, $v1, 24
        sll     $at, $at, 8
        or      $v1, $v1, $at
        addu    \d, \d, $v1
.endm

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

# Byte fill: a2 bytes of a1 from a0; v0 = a0.
FUNC shell_byte_fill, 0x80030C60
        or      $v0, $a0, $zero
        addu    $v1, $a0, $a2
1:      beq     $v0, $v1, 2f
        nop
        sb      $a1, 0($v0)
        b       1b
        addiu   $v0, $v0, 1
2:      jr      $ra
        or      $v0, $a0, $zero

# Starts the DMA of the drive's sector into the buffer and sends Pause.
FUNC shell_cd_transfer, 0x80030C84
        lui     $v0, 0x1F80
        lui     $v1, 0x0002
        ori     $v1, $v1, 0x0943
        sw      $v1, 0x1018($v0)        # CD-ROM delay/size
        ori     $v1, $zero, 0x132C
        sw      $v1, 0x1020($v0)        # COM delay
        sb      $zero, 0x1800($v0)
        lbu     $v1, 0x1800($v0)        # status, discarded
        sb      $zero, 0x1803($v0)
        lbu     $v1, 0x1803($v0)        # interrupt enable, discarded
        sb      $zero, 0x1800($v0)
        addiu   $v1, $zero, 0x80
        sb      $v1, 0x1803($v0)        # want data
        lw      $v1, 0x10F4($v0)
        lui     $a0, 0x00FF
        ori     $a0, $a0, 0xFFFF
        and     $v1, $v1, $a0           # no flag acknowledged
        lui     $a0, 0x0088
        or      $v1, $v1, $a0
        sw      $v1, 0x10F4($v0)        # DICR: master and channel 3 enable
        lw      $v1, 0x10F0($v0)
        nop
        ori     $v1, $v1, 0x8000
        sw      $v1, 0x10F0($v0)        # DPCR: channel 3 on
        lui     $v1, 0x8004
        ori     $v1, $v1, 0x3D90
        sw      $v1, 0x10B0($v0)
        lui     $v1, 0x0001
        ori     $v1, $v1, 0x0200
        sw      $v1, 0x10B4($v0)        # one block of 0x200 words
        lui     $v1, 0x1100
        sw      $v1, 0x10B8($v0)        # start, device to RAM
        sb      $zero, 0x1800($v0)
        addiu   $v1, $zero, 0x09
        jr      $ra
        sb      $v1, 0x1801($v0)        # Pause

# Start: acknowledge and enable every interrupt, Init, S = 1.
FUNC shell_cd_start, 0x80030D18
        lui     $v0, 0x1F80
        addiu   $v1, $zero, 1
        sb      $v1, 0x1800($v0)
        addiu   $a0, $zero, 0x1F
        sb      $a0, 0x1803($v0)
        sb      $v1, 0x1800($v0)
        sb      $a0, 0x1802($v0)
        sb      $zero, 0x1800($v0)
        addiu   $a0, $zero, 0x0A
        sb      $a0, 0x1801($v0)
        lui     $a0, 0x8004
        jr      $ra
        sw      $v1, 0x3D8C($a0)

# 1 when the driver is idle or has seen 10 errors or more.
FUNC shell_cd_finished, 0x80030D50
        lui     $v1, 0x8004
        lw      $v0, 0x3D8C($v1)
        nop
        beq     $v0, $zero, 1f
        addiu   $v0, $zero, 1
        lw      $v0, 0x4590($v1)
        nop
        sltiu   $v0, $v0, 10
        jr      $ra
        xori    $v0, $v0, 1
1:      jr      $ra
        nop

# 1 when a sought name was found (S 14 or 15).
FUNC shell_cd_found, 0x80030D80
        lui     $v1, 0x8004
        lw      $v0, 0x3D8C($v1)
        nop
        addiu   $v0, $v0, -14
        jr      $ra
        sltiu   $v0, $v0, 2

FUNC shell_cd_state15, 0x80030D98
        lui     $v1, 0x8004
        lw      $v0, 0x3D8C($v1)
        nop
        xori    $v0, $v0, 15
        jr      $ra
        sltiu   $v0, $v0, 1

# The poll: a0 = back-off length in calls (0: do not count a back-off).
# Notices the end of a sector DMA, counts a back-off down and repeats the
# state's command at its end, or serves the drive's interrupt. Every
# handler runs in this frame and ends at the join; the handlers find the
# driver's words from a base of their own, so they touch no s register.
FUNC shell_cd_poll, 0x80030DB0
        addiu   $sp, $sp, -0x38
        sw      $s0, 0x1C($sp)
        sw      $ra, 0x34($sp)
        sw      $s5, 0x30($sp)
        sw      $s4, 0x2C($sp)
        sw      $s3, 0x28($sp)
        sw      $s2, 0x24($sp)
        sw      $s1, 0x20($sp)
        lui     $s0, 0x8004
        lw      $v0, 0x3D8C($s0)
        addiu   $v1, $zero, 12
        beq     $v0, $v1, .Lcd_dma
        addiu   $v1, $zero, 13          # the state once the DMA is done
        addiu   $v1, $zero, 14
        beq     $v0, $v1, shell_cd_join
        addiu   $v1, $zero, 8
        bne     $v0, $v1, .Lcd_backoff
        addiu   $v1, $zero, 9
.Lcd_dma:
        lui     $a2, 0x1F80
        lw      $a3, 0x10B8($a2)
        lui     $t0, 0x0100
        and     $a3, $a3, $t0
        bne     $a3, $zero, .Lcd_backoff  # channel 3 still busy
        lui     $t0, 0x00FF
        lw      $a3, 0x10F4($a2)
        ori     $t0, $t0, 0xFFFF
        and     $a3, $a3, $t0
        lui     $t0, 0x8800
        or      $a3, $a3, $t0
        sw      $a3, 0x10F4($a2)        # acknowledge channel 3 only
        sw      $v1, 0x3D8C($s0)
.Lcd_backoff:
        lui     $s2, 0x8004
        lw      $v1, 0x4594($s2)
        nop
        beq     $v1, $zero, shell_cd_service
        addiu   $a1, $zero, 1
        beq     $a0, $zero, shell_cd_join
        sltu    $a0, $v1, $a0
        bne     $a0, $zero, shell_cd_backoff_store
        addiu   $v0, $v1, 1
        sw      $zero, 0x4594($s2)      # the back-off is over: retry
        j       shell_cd_retry
        lw      $v0, 0x3D8C($s0)

# The join of the whole driver: the poll's frame back, return to its caller.
FUNC shell_cd_join, 0x80030E78
        lw      $ra, 0x34($sp)
        lw      $s5, 0x30($sp)
        lw      $s4, 0x2C($sp)
        lw      $s3, 0x28($sp)
        lw      $s2, 0x24($sp)
        lw      $s1, 0x20($sp)
        lw      $s0, 0x1C($sp)
        jr      $ra
        addiu   $sp, $sp, 0x38

# The retry after a back-off, v0 = S: GetTN again in state 3, GetID in 4,
# the whole sequence again in 1 and 2 (the start routine returns straight
# to the poll's caller); nothing in the other states.
FUNC shell_cd_retry, 0x80030E9C
        addiu   $v1, $zero, 3
        beq     $v0, $v1, shell_cd_send_gettn
        addiu   $v1, $zero, 4
        beq     $v0, $v1, shell_cd_send_getid
        addiu   $v0, $v0, -1
        sltiu   $v0, $v0, 2
        beq     $v0, $zero, shell_cd_join
        nop
        lw      $ra, 0x34($sp)
        lw      $s5, 0x30($sp)
        lw      $s4, 0x2C($sp)
        lw      $s3, 0x28($sp)
        lw      $s2, 0x24($sp)
        lw      $s1, 0x20($sp)
        lw      $s0, 0x1C($sp)
        j       shell_cd_start
        addiu   $sp, $sp, 0x38

# The shared tails: GetID, GetTN, a command byte, the state word.
FUNC shell_cd_send_getid, 0x80030EE0
        b       1f
        addiu   $v1, $zero, 0x1A
shell_cd_send_gettn:
        addiu   $v1, $zero, 0x13
1:      lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
shell_cd_command:                       # command v1, bank 0 selected, v0 = 0x1F800000
        sb      $v1, 0x1801($v0)
        j       shell_cd_join
        nop
shell_cd_set_state:                     # S = v0
        lui     $t3, 0x8004
        j       shell_cd_join
        sw      $v0, 0x3D8C($t3)

# Reads and acknowledges the interrupt flag, then the handler of its type.
FUNC shell_cd_service, 0x80030F10
        lui     $v0, 0x1F80
        sb      $a1, 0x1800($v0)
        lui     $v1, 0xBF80
        lbu     $a2, 0x1803($v1)
        addiu   $a3, $zero, 7
        andi    $t0, $a2, 7
        beq     $t0, $zero, 1f
        andi    $t1, $a2, 0x18
        sb      $a1, 0x1800($v0)
        sb      $a3, 0x1803($v0)        # bits 0-2, whatever the type
1:      beq     $t1, $zero, 2f
        addiu   $t0, $t0, -1
        sb      $a1, 0x1800($v0)
        sb      $t1, 0x1803($v0)
2:      andi    $t0, $t0, 0xFF
        sltiu   $t1, $t0, 5
        beq     $t1, $zero, shell_cd_join
        sll     $t0, $t0, 2
        lui     $t1, 0x8004
        addu    $t1, $t1, $t0
        lw      $t1, 0x35B4($t1)        # handler by type
        nop
        jr      $t1
        nop

# INT1, data ready: the sector's transfer in states 7 and 11.
FUNC shell_cd_int1, 0x80030F84
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        lui     $v1, 0xBF80
        lbu     $v1, 0x1801($v1)
        lui     $v0, 0x8004
        lw      $v0, 0x3D8C($v0)
        addiu   $v1, $zero, 7
        beq     $v0, $v1, 1f
        addiu   $v1, $zero, 11
        bne     $v0, $v1, shell_cd_join
        nop
        jal     shell_cd_transfer
        nop
        j       shell_cd_set_state
        addiu   $v0, $zero, 12
1:      jal     shell_cd_transfer
        nop
        j       shell_cd_set_state
        addiu   $v0, $zero, 8

# INT2, complete: the case of the state.
FUNC shell_cd_int2, 0x80030FD0
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        lui     $v1, 0xBF80
        lbu     $v1, 0x1801($v1)        # status, discarded
        lui     $v0, 0x8004
        lw      $v0, 0x3D8C($v0)
        nop
        addiu   $v0, $v0, -1
        sltiu   $v1, $v0, 13
        beq     $v1, $zero, shell_cd_join
        sll     $v0, $v0, 2
        lui     $v1, 0x8004
        addu    $v1, $v1, $v0
        lw      $v1, 0x35C8($v1)
        nop
        jr      $v1
        nop

# Init done: Init again, S = 2.
FUNC shell_cd_int2_init, 0x80031014
        lui     $t3, 0x8004
        addiu   $v0, $zero, 2
        sw      $v0, 0x3D8C($t3)
        sw      $zero, 0x4590($t3)      # the error count
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        j       shell_cd_command
        addiu   $v1, $zero, 0x0A

# Second Init done: GetTN, S = 3.
FUNC shell_cd_int2_init2, 0x80031038
        lui     $t3, 0x8004
        addiu   $v0, $zero, 3
        sw      $v0, 0x3D8C($t3)
        j       shell_cd_send_gettn
        sw      $zero, 0x4590($t3)

# GetID answered: its other seven bytes, Setmode 0, S = 5.
FUNC shell_cd_int2_getid, 0x80031058
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        addiu   $a2, $zero, 7
        lui     $v1, 0xBF80
1:      lbu     $a3, 0x1801($v1)
        addiu   $a2, $a2, -1
        bne     $a2, $zero, 1b
        nop
        sb      $zero, 0x1800($v0)
        sb      $zero, 0x1802($v0)
        addiu   $v1, $zero, 0x0E
        sb      $v1, 0x1801($v0)
        j       shell_cd_set_state
        addiu   $v0, $zero, 5

# Sector 16 in the buffer: a volume descriptor of version 1, or a back-off
# and the sequence again. Seeks to the root directory's first sector.
FUNC shell_cd_volume, 0x80031094
        lui     $a0, 0x8004
        ori     $a0, $a0, 0x3D90
        lbu     $v0, 1($a0)
        addiu   $v1, $zero, 0x43
        bne     $v0, $v1, .Lcd_fail
        lbu     $v0, 2($a0)
        addiu   $v1, $zero, 0x44
        bne     $v0, $v1, .Lcd_fail
        lbu     $v0, 3($a0)
        addiu   $v1, $zero, 0x30
        bne     $v0, $v1, .Lcd_fail
        lbu     $v1, 4($a0)
        nop
        bne     $v1, $v0, .Lcd_fail
        lbu     $v0, 5($a0)
        addiu   $v1, $zero, 0x31
        bne     $v0, $v1, .Lcd_fail
        lbu     $v0, 6($a0)
        addiu   $v1, $zero, 1
        bne     $v0, $v1, .Lcd_fail
        lhu     $v0, 0x9E($a0)          # the extent, from two halves (it is not aligned)
        lhu     $v1, 0xA0($a0)
        sh      $v0, 0x10($sp)
        sh      $v1, 0x12($sp)
        lw      $v0, 0x10($sp)
        nop
        addiu   $v0, $v0, 150
        addiu   $v1, $zero, 4500
        divu    $zero, $v0, $v1
        bne     $v1, $zero, 1f
        nop
        break   7
1:      mflo    $a0                     # minutes
        mfhi    $a1                     # the rest in frames
        addiu   $v1, $zero, 10
        divu    $zero, $a0, $v1
        bne     $v1, $zero, 2f
        nop
        break   7
2:      mflo    $a2
        mfhi    $a3
        sll     $a2, $a2, 4
        addu    $a2, $a2, $a3           # minute in BCD
        addiu   $v1, $zero, 75
        divu    $zero, $a1, $v1
        bne     $v1, $zero, 3f
        nop
        break   7
3:      mflo    $a3                     # seconds
        mfhi    $t0                     # frames
        addiu   $v1, $zero, 10
        divu    $zero, $a3, $v1
        bne     $v1, $zero, 4f
        nop
        break   7
4:      mfhi    $a3
        addiu   $v1, $zero, 750
        divu    $zero, $a1, $v1
        bne     $v1, $zero, 5f
        nop
        break   7
5:      mflo    $a1
        sll     $a1, $a1, 4
        addu    $a1, $a1, $a3           # second in BCD
        addiu   $v1, $zero, 10
        divu    $zero, $t0, $v1
        bne     $v1, $zero, 6f
        nop
        break   7
6:      mflo    $a3
        mfhi    $t0
        sll     $a3, $a3, 4
        addu    $a3, $a3, $t0           # frame in BCD
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        sb      $a2, 0x1802($v0)
        sb      $a1, 0x1802($v0)
        sb      $a3, 0x1802($v0)
        addiu   $v1, $zero, 0x02
        sb      $v1, 0x1801($v0)        # Setloc
        j       shell_cd_set_state
        addiu   $v0, $zero, 10
.Lcd_fail:                              # S = 1 after a back-off
        lui     $t3, 0x8004
        addiu   $v0, $zero, 1
        sw      $v0, 0x3D8C($t3)
shell_cd_backoff_store:                 # back-off counter = v0
        lui     $t3, 0x8004
        j       shell_cd_join
        sw      $v0, 0x4594($t3)
shell_cd_search_body:                   # a record at s1: its identifier if it is 9 or 12 bytes
        lbu     $a2, 0x20($s1)
        addiu   $v1, $zero, 9
        beq     $a2, $v1, 1f
        addiu   $a1, $s4, 0x34E8
        addiu   $v1, $zero, 12
        bne     $a2, $v1, 2f
        or      $v0, $zero, $zero
        or      $a1, $s5, $zero
1:      addiu   $a0, $s1, 0x21
        addiu   $t1, $zero, 0x18
        addiu   $t2, $zero, 0xA0
        jalr    $t2                     # the kernel's compare of a2 bytes
        nop
        sltiu   $v0, $v0, 1             # found when equal
2:      lbu     $v1, 0($s1)
        nop
        addu    $s1, $s1, $v1
        sltu    $v1, $s1, $s3
        bne     $v1, $zero, shell_cd_search_head
        nop
shell_cd_search_end:
        beq     $v0, $zero, .Lcd_fail
        nop
        j       shell_cd_set_state
        addiu   $v0, $zero, 14

# The root directory's first sector in the buffer: looks for either name.
FUNC shell_cd_search, 0x80031260
        lui     $s1, 0x8004
        ori     $s1, $s1, 0x3D90        # the record
        lui     $s3, 0x8004
        ori     $s3, $s3, 0x4590        # the buffer's end
        lui     $s4, 0x8004
        ori     $s5, $s4, 0x34F4        # the second name
        or      $v0, $zero, $zero       # found
shell_cd_search_head:
        lbu     $v1, 0($s1)
        nop
        beq     $v1, $zero, shell_cd_search_end
        nop
        beq     $v0, $zero, shell_cd_search_body
        nop
        j       shell_cd_set_state
        addiu   $v0, $zero, 14

# INT3, acknowledge: the case of the state.
FUNC shell_cd_int3, 0x800312A0
        lui     $v0, 0x8004
        lw      $v0, 0x3D8C($v0)
        nop
        addiu   $v0, $v0, -1
        sltiu   $v1, $v0, 10
        beq     $v1, $zero, shell_cd_join
        sll     $v0, $v0, 2
        lui     $v1, 0x8004
        addu    $v1, $v1, $v0
        lw      $v1, 0x35FC($v1)
        nop
        jr      $v1
        nop

# The status byte only.
FUNC shell_cd_int3_status, 0x800312D4
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        lui     $v1, 0xBF80
        j       shell_cd_join
        lbu     $v1, 0x1801($v1)

# GetTN answered: its three bytes, GetID, S = 4.
FUNC shell_cd_int3_gettn, 0x800312EC
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        lbu     $a2, 0x1801($v0)
        lbu     $a3, 0x1801($v0)
        lbu     $a2, 0x1801($v0)
        lui     $t3, 0x8004
        addiu   $v1, $zero, 4
        j       shell_cd_send_getid
        sw      $v1, 0x3D8C($t3)

# Setmode done: Setloc 00:02:16 (sector 16), S = 6.
FUNC shell_cd_int3_setmode, 0x80031310
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        lui     $v1, 0xBF80
        lbu     $v1, 0x1801($v1)
        sb      $zero, 0x1800($v0)
        sb      $zero, 0x1802($v0)
        addiu   $a2, $zero, 0x02
        sb      $a2, 0x1802($v0)
        addiu   $v1, $zero, 0x16
        sb      $v1, 0x1802($v0)
        sb      $a2, 0x1801($v0)        # Setloc
        j       shell_cd_set_state
        addiu   $v0, $zero, 6

# Setloc done: ReadN, S = 7.
FUNC shell_cd_int3_setloc, 0x80031344
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        lbu     $a2, 0x1801($v0)
        addiu   $v1, $zero, 7
shell_cd_send_readn:                    # S = v1, then ReadN
        lui     $t3, 0x8004
        sw      $v1, 0x3D8C($t3)
        sb      $zero, 0x1800($v0)
        j       shell_cd_command
        addiu   $v1, $zero, 0x06

# The root directory's Setloc done: ReadN, S = 11.
FUNC shell_cd_int3_setloc2, 0x80031368
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        lbu     $a2, 0x1801($v0)
        j       shell_cd_send_readn
        addiu   $v1, $zero, 11

# INT4, data end: the driver stops.
FUNC shell_cd_int4, 0x80031380
        j       shell_cd_set_state
        or      $v0, $zero, $zero

# INT5, error: counted; the 21st restarts the sequence; a back-off follows.
FUNC shell_cd_int5, 0x80031388
        lui     $v0, 0x1F80
        sb      $zero, 0x1800($v0)
        lui     $v1, 0xBF80
        lbu     $a2, 0x1801($v1)
        lbu     $a3, 0x1801($v1)
        lui     $t3, 0x8004
        lw      $a2, 0x4590($t3)
        addiu   $v1, $zero, 20
        addiu   $a3, $a2, 1
        bne     $a2, $v1, 1f
        sw      $a3, 0x4590($t3)
        addiu   $v1, $zero, 1
        sw      $v1, 0x3D8C($t3)
1:      j       shell_cd_backoff_store
        addiu   $v0, $zero, 1

# Cosine table: 512 words from 0x80044598 by the recurrence
# e[k+1] = bits 23..54 of (e[k] * c) - e[k-1], c = e[1] = 0x00FFFFB1.
FUNC shell_cos_table, 0x800313CC
        lui     $v0, 0x8004
        ori     $a0, $v0, 0x4598
        ori     $a1, $v0, 0x4598        # a1 walks entry k-1, a3 is its last value
        addiu   $a3, $a0, 0x7F4
        lui     $v0, 0x0100
        sw      $v0, 0($a0)
        lui     $a2, 0x00FF
        ori     $a2, $a2, 0xFFB1
        sw      $a2, 4($a0)
1:      lw      $v1, 4($a1)             # entry k
        lw      $v0, 0($a1)             # entry k-1
        mult    $v1, $a2
        mflo    $t0
        mfhi    $t1
        srl     $t2, $t0, 23
        subu    $v0, $t2, $v0
        sll     $t2, $t1, 9
        addu    $v0, $v0, $t2
        addiu   $a1, $a1, 4
        bne     $a1, $a3, 1b
        sw      $v0, 4($a1)             # entry k+1
        jr      $ra
        sw      $zero, 0x7FC($a0)       # entry 511

# Waits until the GPU takes a command word. a0 = 0x1F800000 on return.
FUNC shell_gpu_wait, 0x80031428
        lui     $a0, 0x1F80
        lui     $v1, 0x0400
1:      lw      $v0, 0x1814($a0)
        nop
        and     $v0, $v0, $v1
        beq     $v0, $zero, 1b
        nop
        jr      $ra
        nop

# a0 = 0: fill the frame at x 0 with the colour a1 (R, G, B bytes); else
# flip the two 640-wide buffers and fill the new drawing buffer.
FUNC shell_gpu_clear, 0x8003144C
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        bne     $a0, $zero, 1f
        sw      $a1, 28($sp)
        jal     shell_gpu_wait
        nop
        lbu     $t0, 28($sp)
        lbu     $t1, 29($sp)
        lbu     $a2, 30($sp)
        lui     $a3, 0x0200
        or      $a3, $a3, $t0
        sll     $t1, $t1, 8
        sll     $a2, $a2, 16
        or      $a3, $a3, $a2
        or      $a3, $a3, $t1
        sw      $a3, 0x1810($a0)        # the three words in one block
        sw      $zero, 0x1810($a0)
        lui     $t0, 0x01E0
        ori     $t0, $t0, 0x0280
        b       9f
        sw      $t0, 0x1810($a0)
1:      lui     $a2, 0x8004
        lw      $v0, 0x4D9C($a2)        # old index
        addiu   $t0, $zero, 1
        xori    $v1, $v0, 1
        sw      $v1, 0x4D9C($a2)
        lui     $t1, 0x0500
        beq     $v0, $t0, 2f
        nop
        ori     $t1, $t1, 0x0280
2:      lui     $a3, 0x1F80
        sw      $t1, 0x1814($a3)        # display start
        lw      $v0, 0x4D9C($a2)
        nop
        bne     $v0, $zero, 3f
        or      $t0, $zero, $zero
        addiu   $t0, $zero, 0x0280      # x0 of the drawing buffer
3:      jal     shell_gpu_wait
        nop
        lui     $t1, 0xE300
        or      $t1, $t1, $t0
        sw      $t1, 0x1810($a0)
        jal     shell_gpu_wait
        nop
        addiu   $t1, $t0, 0x027F
        andi    $t1, $t1, 0xFFFF
        lui     $v0, 0xE407
        ori     $v0, $v0, 0x7C00
        or      $v0, $v0, $t1
        sw      $v0, 0x1810($a0)
        lw      $t1, 0x4D9C($a2)
        jal     shell_gpu_wait
        nop
        lui     $v0, 0xE500
        bne     $t1, $zero, 4f
        nop
        ori     $v0, $v0, 0x0280
4:      sw      $v0, 0x1810($a0)
        lw      $t1, 0x4D9C($a2)
        jal     shell_gpu_wait
        nop
        lbu     $t0, 28($sp)
        lbu     $v0, 29($sp)
        lbu     $v1, 30($sp)
        lui     $a3, 0x0200
        or      $a3, $a3, $t0
        sll     $v0, $v0, 8
        sll     $v1, $v1, 16
        or      $a3, $a3, $v0
        or      $a3, $a3, $v1
        or      $t0, $zero, $zero
        bne     $t1, $zero, 5f
        nop
        addiu   $t0, $zero, 0x0280
5:      sw      $a3, 0x1810($a0)
        sw      $t0, 0x1810($a0)
        lui     $t0, 0x01E0
        ori     $t0, $t0, 0x0280
        sw      $t0, 0x1810($a0)
9:      lw      $ra, 20($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# Waits for the next field, calling the routine at a1 while it waits:
# the interrupt controller's vertical-blank bit when a0 is 0 or the
# Expansion 2 word says so, else GPUSTAT's interlace bits against a flag.
FUNC shell_vblank_wait, 0x800315A8
        addiu   $sp, $sp, -32
        sw      $s0, 16($sp)
        sw      $ra, 28($sp)
        sw      $s2, 24($sp)
        sw      $s1, 20($sp)
        beq     $a0, $zero, 1f
        or      $s0, $a1, $zero
        lui     $t0, 0x1F80
        lw      $t1, 0x2080($t0)
        lui     $t2, 0x5853
        ori     $t2, $t2, 0x4350
        bne     $t1, $t2, 4f
        lui     $s2, 0x1F80
1:      lui     $s1, 0xBF80
        lw      $s2, 0x1074($s1)        # I_MASK as found
        nop
        ori     $t3, $s2, 1
        sw      $t3, 0x1074($s1)
2:      lw      $t4, 0x1070($s1)
        nop
        andi    $t4, $t4, 1
        bne     $t4, $zero, 3f
        nop
        jalr    $s0
        nop
        b       2b
        nop
3:      lw      $t4, 0x1070($s1)
        addiu   $t5, $zero, -2
        and     $t4, $t4, $t5
        sw      $t4, 0x1070($s1)        # acknowledge the vertical blank only
        b       9f
        sw      $s2, 0x1074($s1)
4:      lui     $s1, 0x8004
5:      lw      $t0, 0x1814($s2)
        lw      $t1, 0x4D98($s1)
        andi    $a0, $t0, 0x2000
        beq     $t1, $zero, 6f
        nop
        bltz    $t0, 7f                 # flag set: wait for bit 31 clear, bit 13 set
        nop
        bne     $a0, $zero, 8f
        nop
7:      jalr    $s0
        nop
        b       5b
        nop
6:      bgez    $t0, 7b                 # flag clear: wait for bit 31 set, bit 13 clear
        nop
        bne     $a0, $zero, 7b
        nop
8:      sltiu   $t2, $t1, 1
        sw      $t2, 0x4D98($s1)
9:      lw      $ra, 28($sp)
        lw      $s2, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 32

# GPU reset and a 640x480 interlaced display, NTSC for a0 = 0 else PAL,
# drawing over the first 640 columns. The display stays off.
FUNC shell_gpu_setup, 0x80031694
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        lui     $a1, 0x1F80
        sw      $zero, 0x1814($a1)
        sltu    $a0, $zero, $a0
        sll     $a0, $a0, 3
        lui     $v0, 0x0800
        ori     $v0, $v0, 0x0027
        or      $v0, $v0, $a0
        sw      $v0, 0x1814($a1)
        lui     $v0, 0x06C6
        ori     $v0, $v0, 0x0260
        sw      $v0, 0x1814($a1)
        lui     $v0, 0x0703
        ori     $v0, $v0, 0xFC10
        sw      $v0, 0x1814($a1)
        lui     $v0, 0x0500
        ori     $v0, $v0, 0x0800
        sw      $v0, 0x1814($a1)
        jal     shell_gpu_wait
        nop
        lui     $v0, 0xE300
        sw      $v0, 0x1810($a0)
        jal     shell_gpu_wait
        nop
        lui     $v0, 0xE407
        ori     $v0, $v0, 0x7E7F
        sw      $v0, 0x1810($a0)
        jal     shell_gpu_wait
        nop
        lui     $v0, 0xE500
        sw      $v0, 0x1810($a0)
        lw      $ra, 20($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# Turn test of (a0, a1), (a2, a3), (sp+16, sp+20) on the coordinates >> 17:
# L = (y1 - y0)(x2 - x1), R = (x1 - x0)(y2 - y1); 0 when equal, else the
# sign of the wrapped L - R. Changes a0..a3, v0, v1, hi and lo only.
FUNC shell_turn, 0x80031724
        lw      $v0, 16($sp)
        lw      $v1, 20($sp)
        sra     $a0, $a0, 17
        sra     $a1, $a1, 17
        sra     $a2, $a2, 17
        sra     $a3, $a3, 17
        sra     $v0, $v0, 17
        sra     $v1, $v1, 17
        subu    $v0, $v0, $a2
        subu    $v1, $v1, $a3
        subu    $a3, $a3, $a1
        subu    $a2, $a2, $a0
        mult    $a3, $v0
        mflo    $a0
        mult    $a2, $v1
        mflo    $a1
        beq     $a0, $a1, 2f
        subu    $v1, $a0, $a1
        bgtz    $v1, 1f
        addiu   $v0, $zero, 1
        addiu   $v0, $zero, -1
1:      jr      $ra
        nop
2:      jr      $ra
        or      $v0, $zero, $zero

# Orders records a0 and a1 by direction from the pivot record named at
# 0x80044DA0, the nearer first when in line: -1 puts a0 first, 1 after, 0
# only for the same record. Never writes t4..t9 or s0..s7.
FUNC shell_compare, 0x80031788
        beq     $a0, $a1, 3f
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        lw      $t0, 0($a1)             # B
        lw      $t1, 4($a1)
        lui     $v0, 0x8004
        lw      $t2, 0x4DA0($v0)        # P
        sw      $t0, 16($sp)
        sw      $t1, 20($sp)
        or      $t3, $a0, $zero         # A
        lw      $a2, 0($a0)
        lw      $a3, 4($a0)
        lw      $a0, 0($t2)
        lw      $a1, 4($t2)
        jal     shell_turn
        nop
        bne     $v0, $zero, 2f
        nop
        lw      $v0, 0($t2)             # in line: squared distances to P
        lw      $v1, 4($t2)
        lw      $a0, 0($t3)
        lw      $a1, 4($t3)
        sra     $v0, $v0, 17
        sra     $v1, $v1, 17
        sra     $a0, $a0, 17
        sra     $a1, $a1, 17
        sra     $t0, $t0, 17
        sra     $t1, $t1, 17
        subu    $a0, $v0, $a0
        subu    $a1, $v1, $a1
        mult    $a0, $a0
        mflo    $a2
        mult    $a1, $a1
        mflo    $a3
        addu    $a2, $a2, $a3           # dA
        subu    $t0, $v0, $t0
        subu    $t1, $v1, $t1
        mult    $t0, $t0
        mflo    $a0
        mult    $t1, $t1
        mflo    $a1
        addu    $a0, $a0, $a1           # dB
        slt     $a0, $a0, $a2
        bne     $a0, $zero, 2f
        addiu   $v0, $zero, 1
        addiu   $v0, $zero, -1
2:      lw      $ra, 28($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32
3:      addiu   $sp, $sp, 32
        jr      $ra
        or      $v0, $zero, $zero

# Quicksort of a1 8-byte records at a0 by the comparator; recurses into the
# smaller part and loops on the larger. i, j, p live in t4, t5, t6.
FUNC shell_sort, 0x8003186C
        addiu   $sp, $sp, -48
        sw      $s5, 40($sp)
        sw      $s4, 36($sp)
        sw      $s2, 28($sp)
        sw      $s1, 24($sp)
        sw      $ra, 44($sp)
        sw      $s3, 32($sp)
        sw      $s0, 20($sp)
        or      $s2, $a0, $zero
        or      $s1, $a1, $zero
        addiu   $s4, $zero, 1
        addiu   $s5, $zero, -1
1:      sltiu   $at, $s1, 2
        bne     $at, $zero, 9f
        lw      $ra, 44($sp)
2:      addiu   $at, $s1, -1            # partition: p = (n - 1) / 2, i and j
        srl     $t6, $at, 1             # one step outside, moved before each test
        addiu   $t4, $zero, -1
        or      $t5, $s1, $zero
3:      addiu   $t4, $t4, 1             # left scan
        sll     $at, $t6, 3
        addu    $s0, $s2, $at
        sll     $at, $t4, 3
        or      $a0, $s0, $zero
        jal     shell_compare
        addu    $a1, $s2, $at
        beq     $v0, $s4, 3b
        or      $a0, $s0, $zero
4:      addiu   $t5, $t5, -1            # right scan
        sll     $at, $t5, 3
        jal     shell_compare
        addu    $a1, $s2, $at
        beq     $v0, $s5, 4b
        or      $a0, $s0, $zero
        sltu    $at, $t4, $t5
        beq     $at, $zero, 6f
        sll     $t7, $t4, 3
        addu    $t7, $s2, $t7           # swap records i and j
        sll     $t8, $t5, 3
        addu    $t8, $s2, $t8
        lw      $t9, 0($t8)
        lw      $v0, 0($t7)
        sw      $t9, 0($t7)
        lw      $v1, 4($t7)
        lw      $t9, 4($t8)
        addu    $at, $t4, $t5
        sw      $t9, 4($t7)
        sw      $v0, 0($t8)
        sw      $v1, 4($t8)
        beq     $t6, $t4, 5f            # the pivot moves with its record
        subu    $v0, $at, $t6
        bne     $t6, $t5, 3b
        nop
5:      b       3b
        or      $t6, $v0, $zero
6:      addiu   $s0, $t5, 1             # left count; the right part follows it
        subu    $t8, $s1, $s0
        sltu    $at, $s0, $t8
        beq     $at, $zero, 7f
        sll     $t9, $s0, 3
        or      $a0, $s2, $zero         # left smaller: recurse, loop on the right
        jal     shell_sort
        or      $a1, $s0, $zero
        sll     $at, $s0, 3
        addu    $s2, $s2, $at
        b       2b
        subu    $s1, $s1, $s0
7:      addu    $a0, $s2, $t9           # else recurse right, loop on the left
        jal     shell_sort
        or      $a1, $t8, $zero
        b       1b
        or      $s1, $s0, $zero
9:      lw      $s0, 20($sp)
        lw      $s1, 24($sp)
        lw      $s2, 28($sp)
        lw      $s3, 32($sp)
        lw      $s4, 36($sp)
        lw      $s5, 40($sp)
        jr      $ra
        addiu   $sp, $sp, 48

# Convex hull of a1 records at a0 (Graham scan around the lowest point);
# the hull goes to a0 + 64 when at least 3 records survive. v0 = count.
FUNC shell_hull, 0x800319AC
        addiu   $sp, $sp, -40
        sw      $s1, 32($sp)
        sw      $s0, 28($sp)
        sw      $ra, 36($sp)
        lw      $t9, 4($a0)             # y0
        or      $s1, $a1, $zero
        lui     $at, 0x8004
        sw      $a0, 0x4DA0($at)
        or      $s0, $a0, $zero
        or      $t0, $t9, $zero         # best y, best x, m, i, record i
        lw      $t4, 0($a0)
        or      $t1, $zero, $zero
        addiu   $t2, $zero, 1
        b       1f                      # blocks that read the records end in a branch
        addiu   $t3, $a0, 8
1:      slt     $at, $t2, $s1
        beq     $at, $zero, 3f
        nop
        lw      $t5, 4($t3)
        lw      $t6, 0($t3)
        slt     $at, $t5, $t0
        bne     $at, $zero, 2f
        nop
        bne     $t5, $t0, 25f
        slt     $at, $t6, $t4
        beq     $at, $zero, 25f
        nop
2:      or      $t1, $t2, $zero
        or      $t0, $t5, $zero
        or      $t4, $t6, $zero
25:     addiu   $t2, $t2, 1
        b       1b
        addiu   $t3, $t3, 8
3:      sll     $t1, $t1, 3             # swap record 0 and record m
        addu    $t1, $s0, $t1
        lw      $t5, 0($t1)
        lw      $t6, 0($s0)
        sw      $t5, 0($s0)
        lw      $t7, 4($t1)
        nop
        sw      $t7, 4($s0)
        sw      $t6, 0($t1)
        sw      $t9, 4($t1)
        slti    $at, $s1, 2
        bne     $at, $zero, 4f
        addiu   $a0, $s0, 8
        jal     shell_sort
        addiu   $a1, $s1, -1
4:      addiu   $t7, $zero, 1           # k kept, c candidate
        addiu   $t8, $zero, 1
5:      slt     $at, $t8, $s1
        beq     $at, $zero, 7f
        nop
51:     addiu   $t9, $t8, 1
        beq     $t9, $s1, 6f
        sll     $t0, $t8, 3
        addu    $t0, $s0, $t0
        sll     $t1, $t9, 3
        addu    $t1, $s0, $t1
        lw      $t2, 0($t1)
        lw      $t3, 4($t1)
        lw      $a0, 0($s0)
        lw      $a1, 4($s0)
        lw      $a2, 0($t0)
        lw      $a3, 4($t0)
        sw      $t2, 16($sp)
        jal     shell_turn
        sw      $t3, 20($sp)
        bne     $v0, $zero, 6f
        nop
        b       51b                     # in line with a later point: drop
        or      $t8, $t9, $zero
6:      sll     $t0, $t8, 3             # keep record c as record k
        addu    $t0, $s0, $t0
        lw      $t2, 0($t0)
        lw      $t3, 4($t0)
        sll     $t1, $t7, 3
        addu    $t1, $s0, $t1
        sw      $t2, 0($t1)
        sw      $t3, 4($t1)
        addiu   $t7, $t7, 1
        b       5b
        or      $t8, $t9, $zero
7:      slti    $at, $t7, 3
        bne     $at, $zero, 9f
        or      $v0, $t7, $zero
        lw      $t0, 0($s0)             # records 0..2 open the hull
        lw      $t1, 4($s0)
        sw      $t0, 64($s0)
        sw      $t1, 68($s0)
        lw      $t0, 8($s0)
        lw      $t1, 12($s0)
        sw      $t0, 72($s0)
        sw      $t1, 76($s0)
        lw      $t0, 16($s0)
        lw      $t1, 20($s0)
        sw      $t0, 80($s0)
        sw      $t1, 84($s0)
        addiu   $t4, $zero, 2           # top
        b       8f
        addiu   $t5, $zero, 3           # next record
8:      beq     $t5, $t7, 85f
        sll     $t0, $t5, 3
        addu    $t0, $s0, $t0
        lw      $t2, 0($t0)
        lw      $t3, 4($t0)
        sll     $t1, $t4, 3
        addu    $t1, $s0, $t1
        lw      $a2, 64($t1)
        lw      $a3, 68($t1)
        lw      $a0, 56($t1)
        lw      $a1, 60($t1)
        sw      $t2, 16($sp)
        jal     shell_turn
        sw      $t3, 20($sp)
        addiu   $at, $zero, -1
        bne     $v0, $at, 81f
        nop
        sw      $t2, 72($t1)            # a left turn: push the record
        lw      $t3, 4($t0)
        addiu   $t4, $t4, 1
        sw      $t3, 76($t1)
        b       8b
        addiu   $t5, $t5, 1
81:     b       8b                      # else pop and test it again
        addiu   $t4, $t4, -1
85:     addiu   $v0, $t4, 1
9:      lw      $ra, 36($sp)
        lw      $s0, 28($sp)
        lw      $s1, 32($sp)
        jr      $ra
        addiu   $sp, $sp, 40

# Vertex output: the point at a0 to GP0 as a vertex word, one unit is 128
# pixels, (0, 0) at pixel (320, 240). Only v0, t8 and t9 change.
FUNC shell_vertex_out, 0x80031BDC
        lw      $t8, 4($a0)
        lw      $t9, 0($a0)
        lui     $v0, 0x1F80
        sra     $t8, $t8, 17
        sra     $t9, $t9, 17
        addiu   $t8, $t8, 240
        addiu   $t9, $t9, 320
        sll     $t8, $t8, 16
        andi    $t9, $t9, 0xFFFF
        or      $t9, $t8, $t9
        sw      $t9, 0x1810($v0)
        jr      $ra
        or      $v0, $t9, $zero

# Transition preset a0 (3 white, 4 black, 1 found, 2 no disc, else the
# boot look): every record starts again from its variable's current value.
FUNC shell_preset, 0x80031C10
        lui     $t0, 0x8004
        ori     $t0, $t0, 0x3C74        # record 0
        lui     $t1, 0x8004
        lw      $t1, 0x4DD4($t1)        # S
        or      $t6, $t0, $zero
        addiu   $t7, $t0, 6*24
1:      lw      $t2, 8($t6)             # records 0..5: start = the variable, progress 0
        nop
        lw      $t3, 0($t2)
        sw      $zero, 12($t6)
        sw      $t3, 0($t6)
        addiu   $t6, $t6, 24
        bne     $t6, $t7, 1b
        nop
        sw      $t1, 24*0+16($t0)
        sw      $t1, 24*1+16($t0)
        sw      $t1, 24*3+16($t0)
        sw      $t1, 24*4+16($t0)
        sw      $t1, 24*5+16($t0)
        sra     $t4, $t1, 2
        addiu   $t5, $zero, 3
        beq     $a0, $t5, 3f
        addiu   $t5, $zero, 4
        beq     $a0, $t5, 4f
        addiu   $t5, $zero, 1
        beq     $a0, $t5, 1f
        addiu   $t5, $zero, 2
        beq     $a0, $t5, 2f
        nop
        ori     $t2, $zero, 0x4000      # boot look: colours A and B as R + G*256, B
        ori     $t3, $zero, 0x5B
        ori     $t5, $zero, 0xDC9C
        ori     $t6, $zero, 0xDA
        b       5f
        nop
1:      ori     $t2, $zero, 0x5B24      # found
        ori     $t3, $zero, 0x00
        ori     $t5, $zero, 0xE098
        ori     $t6, $zero, 0x9B
5:      ori     $v0, $zero, 0x3000
        ori     $v1, $zero, 0x2AAA
        b       6f
        ori     $t7, $zero, 0x2000
2:      ori     $t2, $zero, 0x123C      # no disc
        ori     $t3, $zero, 0x00
        ori     $t5, $zero, 0x9CDC
        ori     $t6, $zero, 0x9C
        or      $v0, $zero, $zero
        ori     $v1, $zero, 0x0AAA
        or      $t7, $zero, $zero
6:      sh      $t2, 24*0+4($t0)
        sb      $t3, 24*0+6($t0)
        sh      $t5, 24*1+4($t0)
        sb      $t6, 24*1+6($t0)
        sw      $v0, 24*3+4($t0)
        sw      $v1, 24*4+4($t0)
        jr      $ra
        sw      $t7, 24*5+4($t0)
3:      sw      $t4, 24*6+16($t0)       # fade to white over a second
        sw      $zero, 24*3+16($t0)
        sw      $zero, 24*4+16($t0)
        sw      $zero, 24*5+16($t0)
        ori     $t2, $zero, 0xFFFF
        b       7f
        ori     $t3, $zero, 0xFF
4:      or      $t2, $zero, $zero       # fade to black over a second
        or      $t3, $zero, $zero
7:      sh      $t2, 24*0+4($t0)
        sb      $t3, 24*0+6($t0)
        sh      $t2, 24*1+4($t0)
        sb      $t3, 24*1+6($t0)
        sh      $t2, 24*2+4($t0)
        sb      $t3, 24*2+6($t0)
        sw      $t4, 24*0+16($t0)
        sw      $t4, 24*1+16($t0)
        jr      $ra
        sw      $t4, 24*2+16($t0)

# Frame-wait idle: the CD-ROM driver's poll, then the music tick poll,
# which returns straight to the wait loop.
FUNC shell_idle, 0x80031DAC
        addiu   $sp, $sp, -0x18
        sw      $ra, 0x14($sp)
        jal     shell_cd_poll
        or      $a0, $zero, $zero
        lw      $ra, 0x14($sp)
        j       shell_music_tick_poll
        addiu   $sp, $sp, 0x18

# Colour blend: a0 = three destination bytes, a1..a3 = colour A (whole
# words), sp+0x10..0x18 = colour B (low bytes), sp+0x1C = weight t (0..256).
# byte i = ((A_i * (256 - t) + B_i * t) >> 8) & 0xFF.
FUNC shell_colour_blend, 0x80031DC8
        lw      $t0, 0x1C($sp)
        lbu     $t1, 0x10($sp)
        addiu   $t2, $zero, 256
        subu    $t2, $t2, $t0
        mult    $a1, $t2
        mflo    $t3
        mult    $t1, $t0
        mflo    $t4
        addu    $t3, $t3, $t4
        srl     $t3, $t3, 8
        sb      $t3, 0($a0)
        lbu     $t1, 0x14($sp)
        nop
        mult    $a2, $t2
        mflo    $t3
        mult    $t1, $t0
        mflo    $t4
        addu    $t3, $t3, $t4
        srl     $t3, $t3, 8
        sb      $t3, 1($a0)
        lbu     $t1, 0x18($sp)
        nop
        mult    $a3, $t2
        mflo    $t3
        mult    $t1, $t0
        mflo    $t4
        addu    $t3, $t3, $t4
        srl     $t3, $t3, 8
        sb      $t3, 2($a0)
        or      $v0, $a0, $zero
        nop
        nop
        nop
        jr      $ra
        nop

# Cosine of a0 (2048 units per turn; bits above 10 ignored) from the table.
# The mirrored indices 0x3FF - a and 0x7FF - a keep every index below 0x200.
FUNC shell_cos, 0x80031E54
        andi    $a0, $a0, 0x7FF
        andi    $v0, $a0, 0x600
        lui     $v1, 0x8004
        beq     $v0, $zero, 5f
        or      $v0, $a0, $zero         # below 0x200: T[a]
        andi    $v0, $a0, 0x400
        bne     $v0, $zero, 2f
        addiu   $v0, $zero, 0x3FF
        b       4f
        subu    $v0, $v0, $a0           # 0x200..0x3FF: -T[0x3FF - a]
2:      slti    $v0, $a0, 0x600
        bne     $v0, $zero, 4f
        addiu   $v0, $a0, -0x400        # 0x400..0x5FF: -T[a - 0x400]
        addiu   $v0, $zero, 0x7FF
        subu    $v0, $v0, $a0           # 0x600..0x7FF: T[0x7FF - a]
5:      sll     $v0, $v0, 2
        addu    $v1, $v1, $v0
        lw      $v0, 0x4598($v1)
        nop
        jr      $ra
        nop
4:      sll     $v0, $v0, 2
        addu    $v1, $v1, $v0
        lw      $v0, 0x4598($v1)
        nop
        jr      $ra
        negu    $v0, $v0

# Rotation matrix at a0 by angle a1 about axis a2 (0 X, 1 Y, 2 Z); another
# axis writes nothing. The sine is the cosine of (angle - 0x200).
FUNC shell_rotation, 0x80031EC0
        addiu   $sp, $sp, -0x18
        sw      $ra, 0x14($sp)
        sw      $a0, 0x18($sp)
        andi    $a0, $a1, 0x7FF
        jal     shell_cos               # keeps a1 and a2
        addiu   $a0, $a0, 0x600
        sw      $v0, 0x10($sp)          # s
        jal     shell_cos
        or      $a0, $a1, $zero
        lw      $t0, 0x10($sp)          # t0 = s, v0 = c
        lw      $a0, 0x18($sp)
        lw      $ra, 0x14($sp)
        lui     $t2, 0x0100             # 1.0
        negu    $t1, $t0                # -s
        beq     $a2, $zero, 1f
        addiu   $t3, $zero, 1
        beq     $a2, $t3, 2f
        addiu   $t3, $zero, 2
        bne     $a2, $t3, 9f
        nop
        sw      $v0, 0($a0)             # Z: c s 0 / -s c 0 / 0 0 1
        sw      $t0, 4($a0)
        sw      $zero, 8($a0)
        sw      $t1, 12($a0)
        sw      $v0, 16($a0)
        sw      $zero, 20($a0)
        sw      $zero, 24($a0)
        sw      $zero, 28($a0)
        sw      $t2, 32($a0)            # element (2, 2) last
        jr      $ra
        addiu   $sp, $sp, 0x18
1:      sw      $t2, 0($a0)             # X: 1 0 0 / 0 c s / 0 -s c
        sw      $zero, 4($a0)
        sw      $zero, 8($a0)
        sw      $zero, 12($a0)
        sw      $v0, 16($a0)
        sw      $t0, 20($a0)
        sw      $zero, 24($a0)
        sw      $t1, 28($a0)
        sw      $v0, 32($a0)
        jr      $ra
        addiu   $sp, $sp, 0x18
2:      sw      $v0, 0($a0)             # Y: c 0 -s / 0 1 0 / s 0 c
        sw      $zero, 4($a0)
        sw      $t1, 8($a0)
        sw      $zero, 12($a0)
        sw      $t2, 16($a0)
        sw      $zero, 20($a0)
        sw      $t0, 24($a0)
        sw      $zero, 28($a0)
        sw      $v0, 32($a0)
        jr      $ra
        addiu   $sp, $sp, 0x18
9:      nop                             # another axis writes nothing
        nop
        nop
        jr      $ra
        addiu   $sp, $sp, 0x18

# Matrix product P (a2) = B (a1) times A (a0). All of A and B is read
# before P is written, so P may be either of them.
FUNC shell_matrix_product, 0x80031FA8
        addiu   $sp, $sp, -0x20
        lw      $t0, 0($a0)             # A in t0..t8
        lw      $t1, 4($a0)
        lw      $t2, 8($a0)
        lw      $t3, 12($a0)
        lw      $t4, 16($a0)
        lw      $t5, 20($a0)
        lw      $t6, 24($a0)
        lw      $t7, 28($a0)
        lw      $t8, 32($a0)
        sw      $s5, 0x18($sp)
        sw      $s4, 0x14($sp)
        sw      $s3, 0x10($sp)
        sw      $s2, 0x0C($sp)
        sw      $s1, 0x08($sp)
        sw      $s0, 0x04($sp)
        lw      $t9, 0($a1)             # B in t9, s0..s5, a3, a0
        lw      $s0, 4($a1)
        lw      $s1, 8($a1)
        nop
        b       1f                      # a block ends at the page boundary
        lw      $s2, 12($a1)
1:      lw      $s3, 16($a1)
        lw      $s4, 20($a1)
        lw      $s5, 24($a1)
        lw      $a3, 28($a1)
        lw      $a0, 32($a1)
        FXMUL   $v0, $t9, $t0
        FXMAC   $v0, $s0, $t3
        FXMAC   $v0, $s1, $t6
        sw      $v0, 0($a2)
        FXMUL   $v0, $t9, $t1
        FXMAC   $v0, $s0, $t4
        FXMAC   $v0, $s1, $t7
        sw      $v0, 4($a2)
        FXMUL   $v0, $t9, $t2
        FXMAC   $v0, $s0, $t5
        FXMAC   $v0, $s1, $t8
        sw      $v0, 8($a2)
        FXMUL   $v0, $s2, $t0
        FXMAC   $v0, $s3, $t3
        FXMAC   $v0, $s4, $t6
        sw      $v0, 12($a2)
        FXMUL   $v0, $s2, $t1
        FXMAC   $v0, $s3, $t4
        FXMAC   $v0, $s4, $t7
        sw      $v0, 16($a2)
        FXMUL   $v0, $s2, $t2
        FXMAC   $v0, $s3, $t5
        FXMAC   $v0, $s4, $t8
        sw      $v0, 20($a2)
        FXMUL   $v0, $s5, $t0
        FXMAC   $v0, $a3, $t3
        FXMAC   $v0, $a0, $t6
        sw      $v0, 24($a2)
        FXMUL   $v0, $s5, $t1
        FXMAC   $v0, $a3, $t4
        FXMAC   $v0, $a0, $t7
        sw      $v0, 28($a2)
        FXMUL   $v0, $s5, $t2
        FXMAC   $v0, $a3, $t5
        FXMAC   $v0, $a0, $t8
        sw      $v0, 32($a2)
        lw      $s0, 0x04($sp)
        lw      $s1, 0x08($sp)
        lw      $s2, 0x0C($sp)
        lw      $s3, 0x10($sp)
        lw      $s4, 0x14($sp)
        lw      $s5, 0x18($sp)
        jr      $ra
        addiu   $sp, $sp, 0x20

# Scale the matrix at a0 by a1 in place, word by word.
.macro SCALE1 off
        lw      $t0, \off($a0)
        nop
        FXMUL   $t0, $a1, $t0
        sw      $t0, \off($a0)
.endm
FUNC shell_matrix_scale, 0x80032328
        SCALE1  0
        SCALE1  4
        SCALE1  8
        SCALE1  12
        SCALE1  16
        SCALE1  20
        SCALE1  24
        SCALE1  28
        lw      $t0, 32($a0)
        nop
        mult    $a1, $t0
        mflo    $t0
        mfhi    $at
        srl     $t0, $t0, 24
        sll     $at, $at, 8
        or      $t0, $t0, $at
        jr      $ra
        sw      $t0, 32($a0)

# W (a2) = M (a0) times V (a1); everything is read first, W is written in
# the order W1, W2, W0, so W may be V.
FUNC shell_matrix_vector, 0x80032470
        lw      $t0, 0($a1)
        lw      $t1, 4($a1)
        lw      $t2, 8($a1)
        lw      $t3, 0($a0)
        lw      $t4, 4($a0)
        lw      $t5, 8($a0)
        lw      $t6, 12($a0)
        lw      $t7, 16($a0)
        lw      $t8, 20($a0)
        lw      $t9, 24($a0)
        lw      $a3, 28($a0)
        lw      $a1, 32($a0)
        FXMUL   $v0, $t0, $t3
        FXMAC   $v0, $t1, $t4
        FXMAC   $v0, $t2, $t5
        FXMUL   $t3, $t0, $t6
        FXMAC   $t3, $t1, $t7
        FXMAC   $t3, $t2, $t8
        sw      $t3, 4($a2)
        FXMUL   $t4, $t0, $t9
        FXMAC   $t4, $t1, $a3
        FXMAC   $t4, $t2, $a1
        sw      $t4, 8($a2)
        nop
        nop
        nop
        nop
        jr      $ra
        sw      $v0, 0($a2)

# v0 = third component of M (a0) times V (a1); nothing is written.
FUNC shell_matrix_z, 0x800325B0
        lw      $t1, 4($a1)
        lw      $t4, 28($a0)
        lw      $t0, 0($a1)
        lw      $t3, 24($a0)
        lw      $t2, 8($a1)
        lw      $t5, 32($a0)
        FXMUL   $v0, $t1, $t4
        FXMAC   $v0, $t0, $t3
        FXMAC   $v0, $t5, $t2
        jr      $ra
        nop

# Fixed-point a0 / a1, truncated toward zero: one divu for the high word,
# then a restoring long division on 64-bit pairs. Only the low 32 bits of
# the quotient survive; a zero divisor traps.
FUNC shell_fixed_div, 0x80032620
        bgez    $a0, 1f
        addiu   $t0, $zero, 1           # t0 = sign
        subu    $a0, $zero, $a0
        addiu   $t0, $zero, -1
1:      bgez    $a1, 2f
        sra     $t1, $a0, 8             # N.high
        subu    $a1, $zero, $a1
        subu    $t0, $zero, $t0
2:      sll     $t2, $a0, 24            # N.low
        sltu    $at, $t1, $a1
        bne     $at, $zero, 4f
        nop
        bne     $a1, $zero, 3f
        nop
        nop
        break   7
3:      divu    $zero, $t1, $a1
        mfhi    $t1                     # N.high mod b
4:      or      $t3, $zero, $zero       # D = (t3, a1)
        or      $t4, $zero, $zero       # B = (t4, t5)
        addiu   $t5, $zero, 1
        or      $v0, $zero, $zero       # Q
5:      bltz    $t3, 7f                 # normalise while D < N
        or      $at, $t3, $a1
        beq     $at, $zero, 7f
        sltu    $at, $t3, $t1
        bne     $at, $zero, 6f
        nop
        bne     $t3, $t1, 7f
        sltu    $at, $a1, $t2
        beq     $at, $zero, 7f
        nop
6:      srl     $at, $a1, 31
        sll     $t3, $t3, 1
        or      $t3, $t3, $at
        sll     $a1, $a1, 1
        srl     $at, $t5, 31
        sll     $t4, $t4, 1
        or      $t4, $t4, $at
        b       5b
        sll     $t5, $t5, 1
7:      sltu    $at, $t1, $t3           # subtract while B != 0
        bne     $at, $zero, 9f
        nop
        bne     $t1, $t3, 8f
        sltu    $at, $t2, $a1
        bne     $at, $zero, 9f
        nop
8:      subu    $t1, $t1, $t3
        subu    $a2, $t2, $a1
        sltu    $at, $t2, $a2           # borrow
        subu    $t1, $t1, $at
        or      $t2, $a2, $zero
        addu    $v0, $v0, $t5
9:      sll     $at, $t3, 31
        srl     $a1, $a1, 1
        or      $a1, $a1, $at
        srl     $t3, $t3, 1
        sll     $at, $t4, 31
        srl     $t5, $t5, 1
        or      $t5, $t5, $at
        srl     $t4, $t4, 1
        or      $at, $t4, $t5
        bne     $at, $zero, 7b
        nop
        mult    $t0, $v0
        mflo    $v0
        jr      $ra
        nop


# Stand-ins for the music player until it is written: silent.
FUNC shell_music_start, 0x80032740
        jr      $ra
        nop
FUNC shell_music_tick_poll, 0x80032798
        jr      $ra
        nop
FUNC shell_music_stop, 0x80032874
        jr      $ra
        nop
FUNC shell_music_pos2_gated, 0x8003288C
        jr      $ra
        nop
FUNC shell_music_pos2_arm, 0x800328EC
        jr      $ra
        nop
FUNC shell_music_pos3, 0x80032920
        jr      $ra
        nop
FUNC shell_music_pos4, 0x80032978
        jr      $ra
        nop

# Kernel call A0:3F with the caller's arguments; returns to the caller.
FUNC shell_a0_3f, 0x80033B50
        addiu   $t2, $zero, 0xA0
        jr      $t2
        addiu   $t1, $zero, 0x3F

# The names the CD-ROM driver looks for in the disc's root directory.
DATA shell_cd_name_exe, 0x800434E8
        .ascii  "PSX.EXE;1"
DATA shell_cd_name_cnf, 0x800434F4
        .ascii  "SYSTEM.CNF;1"

# Texts handed to the kernel's A0:3F, and the word the watcher writes to
# the Expansion 2 port when no disc turns up.
DATA shell_text_start, 0x80043504
        .asciz  "Boot screen running\n"
DATA shell_text_nodisc, 0x8004352C
        .asciz  "No boot disc yet\n"
DATA shell_text_found, 0x80043588
        .asciz  "Boot disc found\n"

# The CD-ROM driver's handlers: by interrupt type (INT1 to INT5), the INT2
# cases by state (1 to 13) and the INT3 cases by state (1 to 10).
DATA shell_cd_int_table, 0x800435B4
        .word   shell_cd_int1, shell_cd_int2, shell_cd_int3, shell_cd_int4, shell_cd_int5
DATA shell_cd_int2_table, 0x800435C8
        .word   shell_cd_int2_init, shell_cd_int2_init2, shell_cd_join, shell_cd_int2_getid
        .word   shell_cd_join, shell_cd_join, shell_cd_join, shell_cd_join
        .word   shell_cd_volume, shell_cd_join, shell_cd_join, shell_cd_join, shell_cd_search
DATA shell_cd_int3_table, 0x800435FC
        .word   shell_cd_int3_status, shell_cd_int3_status, shell_cd_int3_gettn, shell_cd_int3_status
        .word   shell_cd_int3_setmode, shell_cd_int3_setloc, shell_cd_int3_status, shell_cd_int3_status
        .word   shell_cd_int3_status, shell_cd_int3_setloc2

# The solid: a cube of side 2.0. Face normals, faces (four corners each,
# around the face; drawn 0, 1, 3, 2) and vertices (bit 0 x, 1 y, 2 z).
DATA shell_normals, 0x80043624
        .word   0x00000000, 0x00000000, 0x01000000
        .word   0x00000000, 0x00000000, 0xFF000000
        .word   0x01000000, 0x00000000, 0x00000000
        .word   0xFF000000, 0x00000000, 0x00000000
        .word   0x00000000, 0x01000000, 0x00000000
        .word   0x00000000, 0xFF000000, 0x00000000
DATA shell_faces, 0x8004366C
        .word   4, 5, 7, 6
        .word   0, 2, 3, 1
        .word   1, 3, 7, 5
        .word   0, 4, 6, 2
        .word   2, 6, 7, 3
        .word   0, 1, 5, 4
DATA shell_vertices, 0x800436CC
        .word   0xFF000000, 0xFF000000, 0xFF000000
        .word   0x01000000, 0xFF000000, 0xFF000000
        .word   0xFF000000, 0x01000000, 0xFF000000
        .word   0x01000000, 0x01000000, 0xFF000000
        .word   0xFF000000, 0xFF000000, 0x01000000
        .word   0x01000000, 0xFF000000, 0x01000000
        .word   0xFF000000, 0x01000000, 0x01000000
        .word   0x01000000, 0x01000000, 0x01000000

# Transitions: start, target, driven word, progress, step, kind. Colours A,
# B, C; the voice volume scale and two more music levels; the object scale.
DATA shell_transitions, 0x80043C74
        .word   0x00000000, 0x00000000, 0x80044DC8, 0x00000000, 0x00000000, 3
        .word   0x00000000, 0x00000000, 0x80044DCC, 0x00000000, 0x00000000, 3
        .word   0x00000000, 0x00000000, 0x80044DD0, 0x00000000, 0x00000000, 3
        .word   0x00000000, 0x00000000, 0x80043D40, 0x00000000, 0x00000000, 0
        .word   0x00000000, 0x00000000, 0x80043D3C, 0x00000000, 0x00000000, 1
        .word   0x00000000, 0x00000000, 0x80044E84, 0x00000000, 0x00000000, 0
        .word   0x01000000, 0x00400000, 0x80043D1C, 0x00000000, 0x00000000, 2
DATA shell_object_scale, 0x80043D1C
        .word   0x01000000
DATA shell_angle_z, 0x80043D20
        .word   0
DATA shell_velocity_z, 0x80043D24
        .word   0x00020000, 0x00030000, 0x00018000      # Z, Y, X: turns per frame
DATA shell_music_copies, 0x80043D30
        .word   0, 0, 0
DATA shell_music_level, 0x80043D3C
        .word   0
DATA shell_voice_volume_scale, 0x80043D40
        .word   0
