# ROM block 1: the reset entry, the boot, the BIOS main routine.
        .include "bios.inc"
        .include "rom/cd_events.inc"
        .include "rom/rom1_shared.inc"

        BLOCK rom1, 0xBFC00000

# Block 4's halt, called by address (defined before any call: the
# assembler cannot fix a jump to an address it learns later).
        .set    BIOS_HALT, 0xBFC09108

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

# The initialiser list word: the start routine calls it when it is not 0.
DATA bios_init_list, 0xBFC00080
        .word   0

# The exit routine: every registered exit handler in registration order
# (the count is read again before every call), then the ROM handler table
# from its last entry to its first (empty in this image), then the final
# halt with the status. Never returns; the frame is never released.
FUNC bios_exit, 0xBFC00084
        addiu   $sp, $sp, -0x28
        sw      $s2, 0x1C($sp)
        sw      $s1, 0x18($sp)
        sw      $s3, 0x20($sp)
        sw      $s0, 0x14($sp)
        sw      $ra, 0x24($sp)
        sw      $a0, 0x28($sp)          # the status, in the caller's slot
        or      $s0, $zero, $zero
        lui     $s3, 0x0001
        lui     $s1, 0x0001
        addiu   $s1, $s1, -0x4F2C       # 0xB0D4: handler addresses
        lui     $s2, 0x0001
        addiu   $s2, $s2, -0x4FAC       # 0xB054: handler arguments
1:      lbu     $v0, -0x4EAC($s3)       # 0xB154: the handler count
        nop
        sltu    $v0, $s0, $v0
        bne     $v0, $zero, 4f
        nop
        lui     $v0, 0xBFC0
        addiu   $v0, $v0, 0x0084        # end of the ROM handler table
        lui     $s1, 0xBFC0
        addiu   $s1, $s1, 0x0084        # its start
        subu    $s0, $v0, $s1
        sra     $s0, $s0, 2
2:      addiu   $s0, $s0, -1
3:      bgez    $s0, 5f
        sll     $v0, $s0, 2
        lw      $a0, 0x28($sp)
        jal     BIOS_HALT               # the final halt
        nop
4:      sll     $v0, $s0, 2
        addu    $v1, $s1, $v0
        lw      $v1, 0($v1)
        addu    $a0, $s2, $v0
        lw      $a0, 0($a0)
        jalr    $v1
        addiu   $s0, $s0, 1
        b       1b
        andi    $s0, $s0, 0xFF
5:      addu    $v0, $s1, $v0
        lw      $v0, 0($v0)
        nop
        beq     $v0, $zero, 2b
        nop
        jalr    $v0
        addiu   $s0, $s0, -1
        b       3b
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

        .org    0xBFC0039C - BLOCK_BASE
