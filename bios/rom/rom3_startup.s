# ROM block 3: library routines, kernel installation and the start-up.
        .include "bios.inc"
        BLOCK rom3, 0xBFC05858

# Word copy: a0 = destination, a1 = source, a2 = byte count (a multiple of 4).
FUNC bios_word_copy, 0xBFC05AFC
        beq     $a2, $zero, 2f
        nop
1:      lw      $t0, 0($a1)
        addiu   $a2, $a2, -4
        sw      $t0, 0($a0)
        addiu   $a1, $a1, 4
        bne     $a2, $zero, 1b
        addiu   $a0, $a0, 4
2:      jr      $ra
        nop

# Templates copied to the exception vector and the three kernel-call
# vectors; the dispatcher recognises the call-vector shape in RAM.
DATA bios_vector_templates, 0xBFC06950
        addiu   $k0, $zero, 0x27AC
        jr      $k0
        nop
        nop
        addiu   $t0, $zero, 0x2A80
        jr      $t0
        nop
        nop
        addiu   $t0, $zero, 0x2AA0
        jr      $t0
        nop
        nop
        addiu   $t0, $zero, 0x2AC0
        jr      $t0
        nop
        nop

# Mutes the sound processor: both main volumes, then both reverb volumes.
FUNC bios_spu_mute, 0xBFC069F4
        lui     $t0, 0x1F80
        sh      $zero, 0x1D86($t0)
        sh      $zero, 0x1D84($t0)
        sh      $zero, 0x1D82($t0)
        jr      $ra
        sh      $zero, 0x1D80($t0)

# Stand-in for the start-up sequence until this block is written: installs
# the vectors, the A table and the shell, then runs the shell.
FUNC bios_startup_continue, 0xBFC07390
        addiu   $sp, $sp, -0x18
        sw      $ra, 0x14($sp)
        lui     $a1, 0xBFC0
        ori     $a1, $a1, 0x6950
        addiu   $a0, $zero, 0x80
        jal     bios_word_copy
        addiu   $a2, $zero, 0x10
        addiu   $a0, $zero, 0xA0
        jal     bios_word_copy
        addiu   $a2, $zero, 0x30        # a1 already points at the A0 template
        addiu   $a0, $zero, 0x200
        addiu   $a1, $zero, 0x464C
        jal     bios_word_copy
        addiu   $a2, $zero, 0x300
        lui     $a0, 0x8003
        lui     $a1, 0xBFC0
        ori     $a1, $a1, 0xA500
        lui     $a2, 0x0001
        jal     bios_word_copy
        ori     $a2, $a2, 0x3D44
        lui     $t0, 0x8003
        jr      $t0
        nop

# The routine the BIOS main calls between the POST codes: nothing to do.
FUNC bios_nothing, 0xBFC07424
        jr      $ra
        nop

# Stand-in for the expansion-ROM check until this block is written: this
# console has no expansion ROM.
FUNC bios_expansion_check, 0xBFC0742C
        jr      $ra
        nop
