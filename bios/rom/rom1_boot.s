# ROM block 1: the reset entry, the boot, the BIOS main routine.
        .include "bios.inc"
        BLOCK rom1, 0xBFC00000

# The reset entry: the first two memory-control registers, then the boot.
# Its first word is an instruction, never the value 0xBFC00000 (the
# expansion-ROM check compares it with that value).
FUNC bios_reset, 0xBFC00000
        lui     $t0, 0x0013
        ori     $t0, $t0, 0x243F
        lui     $at, 0x1F80
        sw      $t0, 0x1010($at)        # ROM access timing
        .rept   22
        nop
        .endr
        addiu   $t0, $zero, 0x0B88
        sw      $t0, 0x1060($at)        # RAM size
        j       bios_boot
        nop

# The BIOS main routine: kernel words, the POST codes around the sound
# muting and the expansion check, then the rest of the start-up.
FUNC bios_main, 0xBFC00144
        addiu   $sp, $sp, -0x18
        sw      $ra, 0x14($sp)
        sw      $s0, 0x10($sp)
        addiu   $t0, $zero, 0xFF
        sw      $t0, 0x68($zero)
        sw      $zero, 0x64($zero)
        lui     $s0, 0xBF80
        addiu   $t0, $zero, 0x0F
        sb      $t0, 0x2041($s0)        # POST 0x0F
        nop
        nop
        jal     bios_spu_mute
        nop
        jal     bios_expansion_check
        nop
        addiu   $t0, $zero, 0x0E
        sb      $t0, 0x2041($s0)        # POST 0x0E
        jal     bios_nothing
        nop
        nop
        jal     bios_startup_continue
        sw      $zero, 0x4C68($zero)

# Clears the word k_ptr_4b88 points at; main's last call returns here.
FUNC bios_clear_status, 0xBFC0019C
        lw      $v0, 0x4B88($zero)
        nop
        jr      $ra
        sw      $zero, 0($v0)

# The boot: memory control, registers, caches, COP0, the kernel copy, the
# kernel data area, the stack, then the BIOS start routine. Never returns.
FUNC bios_boot, 0xBFC001AC
        lui     $t0, 0x0003
        ori     $t0, $t0, 0x1125
        sw      $t0, 0x1020($at)        # common delay
        lui     $t0, 0x1F00
        sw      $t0, 0x1000($at)        # expansion 1 base
        lui     $t0, 0x1F80
        ori     $t0, $t0, 0x2000
        sw      $t0, 0x1004($at)        # expansion 2 base
        lui     $t0, 0x0013
        ori     $t0, $t0, 0x243F
        sw      $t0, 0x1008($at)        # expansion 1 timing
        lui     $t0, 0x2009
        ori     $t0, $t0, 0x31E1
        sw      $t0, 0x1014($at)        # sound processor timing
        lui     $t0, 0x0002
        ori     $t0, $t0, 0x0843
        sw      $t0, 0x1018($at)        # CD-ROM timing
        addiu   $t0, $zero, 0x3022
        sw      $t0, 0x100C($at)        # expansion 3 timing
        lui     $t0, 0x0008
        ori     $t0, $t0, 0x0777
        sw      $t0, 0x101C($at)        # expansion 2 timing
        .rept   8
        nop
        .endr
        .irp    r, 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        or      $\r, $zero, $zero
        .endr
        jal     bios_cache_init
        nop
        .irp    c, 3,5,6,7,9,11,12,13
        mtc0    $zero, $\c
        .endr
        lui     $t0, 0x4000
        mtc0    $t0, $12                # SR: COP2 usable, RAM vectors, interrupts off
        addiu   $t0, $zero, 0x0500
        addiu   $t1, $zero, 0x4BA0
        lui     $t2, 0xBFC1
        ori     $t2, $t2, 0xE4D4
        .rept   11
        nop
        .endr
        beq     $t0, $t1, 2f
        nop
1:      lw      $t3, 0($t2)             # kernel image word
        nop
        sw      $t3, 0($t0)
        addiu   $t0, $t0, 4
        addiu   $t2, $t2, 4
        bne     $t0, $t1, 1b
        nop
2:      addiu   $t0, $zero, 0x4BA0
        ori     $t1, $zero, 0xB15C
        nop
        nop
        beq     $t0, $t1, 4f
        nop
3:      sw      $zero, 0($t0)           # kernel data area
        addiu   $t0, $t0, 4
        bne     $t0, $t1, 3b
        nop
4:      lui     $sp, 0x8020
        addiu   $sp, $sp, -0x100
        or      $fp, $sp, $zero
        addiu   $t0, $zero, 0x0B88
        lui     $at, 0x1F80
        sw      $t0, 0x1060($at)        # RAM size again
        addiu   $t0, $zero, 2
        sw      $t0, 0x60($zero)        # RAM size in MiB
        jal     bios_start
        nop
        lui     $t0, 0x1F80
        ori     $t0, $t0, 0x2080
        addiu   $t1, $zero, 0x0A
        sb      $t1, 0($t0)
        sb      $t1, 1($t0)
5:      b       5b
        nop
