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
        jal     0xBFC09108              # the final halt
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

        .include "rom/cd_events.inc"

# Card sector checksum: byte 127 of a block-0 sector is the XOR of bytes
# 0 to 126. a0 = the sector.
FUNC card_sector_sum_store, 0xBFC0039C
        or      $v0, $zero, $zero
        or      $v1, $zero, $zero
        addiu   $a1, $zero, 127
1:      addu    $a2, $a0, $v0
        lbu     $a2, 0($a2)
        addiu   $v0, $v0, 1
        bne     $v0, $a1, 1b
        xor     $v1, $v1, $a2
        jr      $ra
        sb      $v1, 127($a0)

# 1 when byte 127 of the sector at a0 is the XOR of bytes 0 to 126, else 0.
FUNC card_sector_sum_check, 0xBFC003C4
        or      $v1, $zero, $zero
        or      $a1, $zero, $zero
        addiu   $v0, $zero, 127
1:      addu    $a2, $a0, $v1
        lbu     $a2, 0($a2)
        addiu   $v1, $v1, 1
        bne     $v1, $v0, 1b
        xor     $a1, $a1, $a2
        lbu     $v0, 127($a0)
        nop
        xor     $v0, $v0, $a1
        jr      $ra
        sltiu   $v0, $v0, 1

# Chain check of directory entry a1 of port a0: a chain started by 0x51
# must not run through a free-kind (0xA0) entry, one started by 0xA1 not
# through a used-kind (0x50) one. A mixed chain is freed: the head and at
# most n entries behind it. v0 = 1 when it repaired, else 0. Keeps t3-t7.
FUNC card_chain_check, 0xBFC003F8
        sll     $v0, $a0, 4
        subu    $v0, $v0, $a0
        sll     $v0, $v0, 5
        addiu   $a0, $v0, 0x4E28        # the port's directory
        sll     $a1, $a1, 5
        addu    $a3, $a0, $a1           # the head entry
        lw      $v1, 0($a3)
        addiu   $t0, $zero, 0x51
        beq     $v1, $t0, 1f
        addiu   $t2, $zero, 0xA0        # the kind a 0x51 chain must not hold
        addiu   $t0, $zero, 0xA1
        bne     $v1, $t0, 9f
        nop
        addiu   $t2, $zero, 0x50        # the kind a 0xA1 chain must not hold
1:      lw      $v0, 4($a3)             # file size
        nop
        bgez    $v0, 2f
        nop
        addiu   $v0, $v0, 0x1FFF        # the division truncates toward zero
2:      sra     $v0, $v0, 13
        addiu   $v0, $v0, -1            # n: blocks behind the head
        blez    $v0, 9f
        nop
        lh      $a2, 8($a3)             # the head's link
        addiu   $t0, $zero, -1
        beq     $a2, $t0, 9f
        or      $a1, $v0, $zero         # entries still to examine, less one
        or      $t1, $a2, $zero
3:      sll     $v1, $t1, 5
        addu    $t1, $a0, $v1
        lw      $v1, 0($t1)
        addiu   $a1, $a1, -1
        andi    $v1, $v1, 0xF0
        beq     $v1, $t2, 5f
        nop
        beq     $a1, $t0, 9f            # n + 1 entries seen: the chain is sound
        nop
        lh      $t1, 8($t1)
        nop
        bne     $t1, $t0, 3b
        nop
9:      jr      $ra
        or      $v0, $zero, $zero
5:      addiu   $v1, $zero, 0xA0        # free the head, its name included
        sw      $v1, 0($a3)
        sb      $zero, 10($a3)
        sw      $zero, 4($a3)
        sh      $t0, 8($a3)
        or      $t1, $a2, $zero
6:      sll     $a1, $t1, 5             # then the chain behind it, names kept
        addu    $a1, $a0, $a1
        addiu   $v0, $v0, -1
        lh      $t1, 8($a1)
        sw      $v1, 0($a1)
        sw      $zero, 4($a1)
        beq     $v0, $zero, 7f
        sh      $t0, 8($a1)
        bne     $t1, $t0, 6b
        nop
7:      jr      $ra
        addiu   $v0, $zero, 1

# Mark predicates for the directory write-back: v0 = 0 when the mark word
# is 0x52 (0x51), else 1.
FUNC card_mark_is_52, 0xBFC00514
        xori    $v0, $a0, 0x52
        jr      $ra
        sltu    $v0, $zero, $v0
FUNC card_mark_is_51, 0xBFC00520
        xori    $v0, $a0, 0x51
        jr      $ra
        sltu    $v0, $zero, $v0

# Card sector of file sector a2 of the file whose first directory entry is
# a1, on port a0; -1 when the chain ends first. Links are not range-checked.
FUNC card_file_sector, 0xBFC02594
        sll     $v1, $a0, 4
        subu    $v1, $v1, $a0           # port * 15 entries
        lui     $a0, 0
        addiu   $a0, $a0, 0x4E28
        addiu   $a3, $zero, -1
        nop
1:      slti    $v0, $a2, 64
        bne     $v0, $zero, 2f
        addu    $v0, $v1, $a1
        sll     $v0, $v0, 5
        addu    $v0, $a0, $v0
        lh      $a1, 8($v0)             # the next block's entry
        addiu   $a2, $a2, -64
        bne     $a1, $a3, 1b
        nop
        jr      $ra
        addiu   $v0, $zero, -1
2:      sll     $v0, $a1, 6
        addu    $v0, $v0, $a2
        jr      $ra
        addiu   $v0, $v0, 64

# Replacement of card sector a1 on port a0: 36 + the first broken-list slot
# holding it, else -1.
FUNC card_broken_lookup, 0xBFC025EC
        sll     $v1, $a0, 2
        addu    $v1, $v1, $a0
        sll     $a0, $v1, 4             # port * 80
        lui     $a2, 0
        addiu   $a2, $a2, 0x4C88
        addiu   $a3, $zero, 20
        or      $v1, $zero, $zero
1:      sll     $v0, $v1, 2
        addu    $v0, $v0, $a0
        addu    $v0, $v0, $a2
        lw      $v0, 0($v0)
        nop
        beq     $v0, $a1, 2f
        nop
        addiu   $v1, $v1, 1
        bne     $v1, $a3, 1b
        nop
        jr      $ra
        addiu   $v0, $zero, -1
2:      jr      $ra
        addiu   $v0, $v1, 36

# Hands the card's device record to the kernel (B0:47); its result is the
# caller's.
FUNC card_device_install, 0xBFC02DD8
        addiu   $t0, $zero, 0xB0
        lui     $a0, 0xBFC1
        addiu   $t1, $zero, 0x47
        jr      $t0
        addiu   $a0, $a0, -0x6030       # 0xBFC09FD0

# CD event tear-down: closes the five CD events with interrupts off, in the
# order they were opened, then A0:A3 as a tail call.
FUNC cd_events_close, 0xBFC02DEC
        addiu   $sp, $sp, -0x18
        sw      $ra, 0x14($sp)
        sw      $s0, 0x10($sp)
        addiu   $a0, $zero, 1
        syscall                         # interrupts off
        addiu   $s0, $zero, 0xB0
        addiu   $t1, $zero, 0x09
        lw      $a0, CD_EVENT_10($zero)
        nop
        jalr    $s0
        nop
        lw      $a0, CD_EVENT_20($zero)
        addiu   $t1, $zero, 0x09
        jalr    $s0
        nop
        lw      $a0, CD_EVENT_40($zero)
        addiu   $t1, $zero, 0x09
        jalr    $s0
        nop
        lw      $a0, CD_EVENT_80($zero)
        addiu   $t1, $zero, 0x09
        jalr    $s0
        nop
        lw      $a0, CD_EVENT_8000($zero)
        addiu   $t1, $zero, 0x09
        jalr    $s0
        nop
        addiu   $t1, $zero, 0xA3
        lw      $ra, 0x14($sp)
        lw      $s0, 0x10($sp)
        addiu   $t0, $zero, 0xA0
        jr      $t0
        addiu   $sp, $sp, 0x18

# CD event set-up: A0:A2 with the caller's a0-a3, then opens the five CD
# events (class 0xF0000003, mode 0x2000: delivery marks them ready) and
# enables them, interrupts on, the CD name emptied. v0 = 0. No result of
# the kernel is tested.
.macro CD_OPEN spec
        ori     $a0, $s1, 3
        ori     $a1, $zero, \spec
        addiu   $a2, $zero, 0x2000
        or      $a3, $zero, $zero
        addiu   $t1, $zero, 0x08
        jalr    $s0
        nop
.endm
FUNC cd_events_open, 0xBFC02E70
        addiu   $sp, $sp, -0x30
        sw      $s0, 0x14($sp)
        sw      $ra, 0x2C($sp)
        sw      $s5, 0x28($sp)
        sw      $s4, 0x24($sp)
        sw      $s3, 0x20($sp)
        sw      $s2, 0x1C($sp)
        sw      $s1, 0x18($sp)
        addiu   $t0, $zero, 0xA0
        addiu   $t1, $zero, 0xA2
        jalr    $t0
        nop
        lui     $s1, 0xF000
        addiu   $s0, $zero, 0xB0
        ori     $a0, $s1, 3
        addiu   $a1, $zero, 0x10
        addiu   $a2, $zero, 0x2000
        or      $a3, $zero, $zero
        jalr    $s0
        addiu   $t1, $zero, 0x08
        sw      $v0, CD_EVENT_10($zero)
        CD_OPEN 0x20
        sw      $v0, CD_EVENT_20($zero)
        CD_OPEN 0x40
        sw      $v0, CD_EVENT_40($zero)
        CD_OPEN 0x80
        sw      $v0, CD_EVENT_80($zero)
        CD_OPEN 0x8000
        lw      $a0, CD_EVENT_10($zero)
        addiu   $t1, $zero, 0x0C
        nop
        jalr    $s0
        sw      $v0, CD_EVENT_8000($zero)
        lw      $a0, CD_EVENT_20($zero)
        jalr    $s0
        addiu   $t1, $zero, 0x0C
        lw      $a0, CD_EVENT_40($zero)
        jalr    $s0
        addiu   $t1, $zero, 0x0C
        lw      $a0, CD_EVENT_80($zero)
        jalr    $s0
        addiu   $t1, $zero, 0x0C
        lw      $a0, CD_EVENT_8000($zero)
        jalr    $s0
        addiu   $t1, $zero, 0x0C
        addiu   $a0, $zero, 2
        syscall                         # interrupts on
        lw      $ra, 0x2C($sp)
        lw      $s5, 0x28($sp)
        lw      $s4, 0x24($sp)
        lw      $s3, 0x20($sp)
        lw      $s2, 0x1C($sp)
        lw      $s1, 0x18($sp)
        lw      $s0, 0x14($sp)
        or      $v0, $zero, $zero
        sb      $zero, 0x5E38($zero)    # the CD name is empty
        jr      $ra
        addiu   $sp, $sp, 0x30

# CD start-up: the event set-up, A0:95 until it answers, a delay of 49999
# turns in emulated time, then the volume check of ROM block 2, whose
# result is the start-up's.
FUNC cd_startup, 0xBFC02FB8
        addiu   $sp, $sp, -0x18
        sw      $s0, 0x10($sp)
        sw      $ra, 0x14($sp)
        jal     cd_events_open
        addiu   $s0, $zero, 0xA0
        addiu   $t1, $zero, 0x95
1:      jalr    $s0
        nop
        beq     $v0, $zero, 1b
        addiu   $t1, $zero, 0x95
        ori     $v0, $zero, 0xC34F
2:      addiu   $v0, $v0, -1
        bne     $v0, $zero, 2b
        nop
        lw      $ra, 0x14($sp)
        lw      $s0, 0x10($sp)
        j       0xBFC03404
        addiu   $sp, $sp, 0x18
