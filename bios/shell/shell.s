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

# The per-tick effects (slides, vibrato, tremolo, retrigger, note cut) are
# not played: the pass returns at once.
FUNC shell_music_effects, 0x80032B24
        jr      $ra
        nop

# v0 = the position wanted: that position (0 past the song's end) and its
# pattern.
FUNC shell_music_goto, 0x80032B2C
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
FUNC shell_music_pan, 0x80032B68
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

# The channel loop's join: the next cell, channel, record and voice.
FUNC shell_music_join, 0x80033834
        addiu   $t5, $t5, 4
shell_music_join2:
        addiu   $t1, $t1, 1
        addiu   $a3, $a3, 16
        j       shell_music_channel
        addiu   $t6, $t6, 16

# Row commands (t0 parameter, t1 channel, a3 record). B: position jump.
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

# Our own song in the player's module form: 4 channels, five patterns (the
# tune, its second half, the no-disc loop, the found call and silence),
# one square-wave sample already in SPU ADPCM.
DATA shell_music_module, 0x80033B6C
        .ascii  "boot screen tune\0\0\0\0"
        .ascii  "square\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
        .byte   0x00, 0x20, 0, 40, 0, 0, 0, 0        # 32 bytes, finetune 0, volume 40
        .fill   30 * 30, 1, 0
        .byte   5, 0
        .byte   0, 1, 2, 3, 4
        .fill   123, 1, 0
        .ascii  "HIT4"
        # pattern 0
        .byte   0x01, 0x53, 0x10, 0x00, 0x02, 0xA6, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   48, 1, 0
        .byte   0x01, 0x1D, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   48, 1, 0
        .byte   0x00, 0xFE, 0x10, 0x00, 0x02, 0xA6, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   48, 1, 0
        .byte   0x00, 0xE2, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   48, 1, 0
        .byte   0x00, 0xFE, 0x10, 0x00, 0x03, 0x58, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   48, 1, 0
        .byte   0x01, 0x1D, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   48, 1, 0
        .byte   0x01, 0x53, 0x10, 0x00, 0x02, 0xFA, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   48, 1, 0
        .byte   0x01, 0x7D, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   48, 1, 0
        .byte   0x01, 0x53, 0x10, 0x00, 0x02, 0xA6, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   48, 1, 0
        .byte   0x01, 0x1D, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   48, 1, 0
        .byte   0x00, 0xFE, 0x10, 0x00, 0x02, 0xA6, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   48, 1, 0
        .byte   0x00, 0xD6, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   48, 1, 0
        .byte   0x00, 0xE2, 0x10, 0x00, 0x01, 0xFC, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   48, 1, 0
        .byte   0x00, 0xFE, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   48, 1, 0
        .byte   0x01, 0x1D, 0x10, 0x00, 0x01, 0xC5, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   48, 1, 0
        .byte   0x00, 0xFE, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   48, 1, 0
        # pattern 1
        .byte   0x00, 0xE2, 0x10, 0x00, 0x02, 0x3A, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   48, 1, 0
        .byte   0x00, 0xFE, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   48, 1, 0
        .byte   0x01, 0x1D, 0x10, 0x00, 0x02, 0x3A, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   48, 1, 0
        .byte   0x01, 0x53, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   48, 1, 0
        .byte   0x01, 0x1D, 0x10, 0x00, 0x01, 0xFC, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   48, 1, 0
        .byte   0x00, 0xFE, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   48, 1, 0
        .byte   0x00, 0xE2, 0x10, 0x00, 0x01, 0xC5, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .fill   48, 1, 0
        .byte   0x00, 0xBE, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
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
        # the sample: a square wave of 28 samples, two blocks, looped
        .byte   0x02, 0x04, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99
        .byte   0x02, 0x03, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99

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

# The music player's row commands for commands 3 to 15 (those without a
# handler here go straight to the channel loop's join).
DATA shell_music_commands, 0x80043768
        .word   shell_music_join, shell_music_join, shell_music_join, shell_music_join
        .word   shell_music_join, shell_music_join, shell_music_join, shell_music_join
        .word   shell_music_cmd_jump, shell_music_cmd_volume, shell_music_cmd_break, shell_music_join
        .word   shell_music_cmd_speed

# Periods by note, a row of 36 (three octaves) per finetune.
DATA shell_music_periods, 0x800437D4
        .hword  856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453
        .hword  428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226
        .hword  214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113
        .hword  850, 802, 757, 715, 673, 635, 600, 566, 534, 504, 477, 450
        .hword  425, 401, 378, 357, 337, 318, 300, 283, 267, 252, 238, 224
        .hword  212, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 112
        .hword  844, 796, 751, 710, 668, 631, 595, 562, 530, 501, 473, 447
        .hword  422, 398, 376, 355, 334, 315, 298, 281, 265, 250, 237, 223
        .hword  211, 199, 187, 177, 168, 158, 149, 141, 133, 125, 118, 111
        .hword  838, 791, 746, 705, 663, 626, 591, 558, 526, 497, 470, 443
        .hword  419, 395, 373, 352, 332, 313, 296, 279, 263, 249, 235, 221
        .hword  209, 198, 186, 176, 166, 157, 148, 140, 132, 124, 117, 111
        .hword  832, 785, 740, 700, 659, 622, 587, 554, 523, 494, 466, 440
        .hword  416, 392, 370, 350, 329, 311, 293, 277, 261, 247, 233, 220
        .hword  208, 196, 185, 175, 165, 155, 147, 139, 131, 123, 117, 110
        .hword  826, 779, 735, 694, 654, 617, 583, 550, 519, 490, 463, 437
        .hword  413, 390, 367, 347, 327, 309, 291, 275, 259, 245, 231, 218
        .hword  206, 195, 183, 174, 164, 154, 146, 138, 130, 122, 116, 109
        .hword  820, 774, 730, 689, 649, 613, 578, 546, 515, 486, 460, 434
        .hword  410, 387, 365, 345, 325, 306, 289, 273, 258, 243, 230, 216
        .hword  205, 193, 182, 172, 163, 153, 145, 137, 129, 122, 115, 108
        .hword  814, 768, 724, 685, 645, 608, 574, 542, 511, 483, 456, 431
        .hword  407, 384, 362, 342, 322, 304, 287, 271, 256, 241, 228, 215
        .hword  203, 192, 181, 171, 162, 152, 144, 136, 128, 121, 114, 107
        .hword  907, 856, 807, 763, 718, 678, 640, 604, 570, 538, 509, 480
        .hword  453, 428, 404, 381, 359, 339, 320, 302, 285, 269, 254, 239
        .hword  227, 214, 201, 191, 180, 170, 160, 152, 143, 135, 127, 120
        .hword  900, 850, 802, 757, 713, 673, 635, 600, 566, 534, 505, 476
        .hword  450, 425, 401, 379, 357, 337, 318, 300, 283, 267, 252, 238
        .hword  225, 212, 200, 189, 179, 168, 159, 150, 142, 134, 126, 119
        .hword  894, 844, 796, 752, 708, 668, 631, 595, 562, 530, 501, 473
        .hword  447, 422, 398, 376, 354, 334, 315, 298, 281, 265, 251, 236
        .hword  223, 211, 198, 188, 178, 167, 158, 149, 141, 133, 125, 118
        .hword  887, 838, 790, 746, 703, 664, 626, 591, 558, 527, 498, 470
        .hword  444, 419, 395, 373, 351, 332, 313, 295, 279, 263, 249, 234
        .hword  222, 209, 197, 187, 176, 166, 157, 148, 140, 132, 124, 117
        .hword  881, 832, 784, 741, 698, 659, 622, 587, 554, 523, 494, 466
        .hword  441, 416, 392, 371, 349, 329, 311, 293, 277, 261, 247, 233
        .hword  220, 208, 196, 185, 175, 165, 155, 147, 139, 131, 124, 116
        .hword  875, 826, 779, 736, 693, 654, 617, 582, 550, 519, 491, 463
        .hword  437, 413, 389, 368, 346, 327, 309, 291, 275, 260, 245, 231
        .hword  219, 206, 194, 184, 174, 164, 154, 146, 138, 130, 123, 115
        .hword  868, 820, 773, 730, 688, 649, 613, 578, 546, 515, 487, 460
        .hword  434, 410, 387, 365, 344, 325, 306, 289, 273, 258, 243, 229
        .hword  217, 205, 193, 183, 172, 162, 153, 145, 137, 129, 122, 115
        .hword  862, 814, 768, 725, 683, 645, 608, 574, 542, 512, 483, 456
        .hword  431, 407, 384, 363, 341, 322, 304, 287, 271, 256, 242, 228
        .hword  216, 203, 191, 181, 171, 161, 152, 144, 136, 128, 121, 114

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
