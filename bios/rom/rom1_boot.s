# ROM block 1: the reset entry, the boot, the BIOS main routine.
        .include "bios.inc"
        BLOCK rom1, 0xBFC00000
# Routines of blocks 3 and 4 called by address (defined before any call:
# the assembler cannot fix a jump to an address it learns later).
        .set    ZERO_FILL, 0xBFC06084
        .set    CONTEXT_SAVE, 0xBFC066B0
        .set    BYTE_COPY, 0xBFC085D8
        .set    BIOS_HALT, 0xBFC09108
        .set    CARD_RESULT_RESET, 0xBFC07578
        .set    CARD_WAIT, 0xBFC07604           # 1 done, 0 failure reported
        .set    CARD_WAIT_CODE, 0xBFC0767C      # 0 done, 1-4 the result word set
        .set    CONTEXT_RESUME, 0xBFC066EC
        .set    DEBUG_PRINT, 0xBFC091EC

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

        .include "rom/cd_events.inc"

# Card port of a channel: the channel / 16, rounded toward zero.
.macro PORT dst, ch
        sra     \dst, \ch, 31
        andi    \dst, \dst, 15
        addu    \dst, \dst, \ch
        sra     \dst, \dst, 4
.endm
# dst = the port's directory (15 entries of 32 bytes from 0x4E28).
.macro DIR_OF dst, p
        sll     \dst, \p, 4
        subu    \dst, \dst, \p
        sll     \dst, \dst, 5
        addiu   \dst, \dst, 0x4E28
.endm
# dst = the port's broken-sector list (20 words from 0x4C88). dst != p,
# as for DIR_OF.
.macro BROKEN_OF dst, p
        sll     \dst, \p, 2
        addu    \dst, \dst, \p
        sll     \dst, \dst, 4
        addiu   \dst, \dst, 0x4C88
.endm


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

.macro RELOC_RESTORE
        lw      $ra, 0x3C($sp)
        lw      $fp, 0x38($sp)
        lw      $s7, 0x34($sp)
        lw      $s6, 0x30($sp)
        lw      $s5, 0x2C($sp)
        lw      $s4, 0x28($sp)
        lw      $s3, 0x24($sp)
        lw      $s2, 0x20($sp)
        lw      $s1, 0x1C($sp)
        lw      $s0, 0x18($sp)
.endm
# Broken-sector relocation: the 128 bytes at a2 go to replacement sector
# 36 + i of the first free broken-list slot i, which then names sector a1
# and is written to list sector 16 + i. A slot whose replacement write
# fails is marked -2 and the search starts again. v0 = 0 when no slot is
# left or the list write is refused, else the final wait's result.
FUNC card_relocate, 0xBFC0052C
        addiu   $sp, $sp, -64
        sw      $s4, 0x28($sp)
        sw      $s1, 0x1C($sp)
        sw      $ra, 0x3C($sp)
        sw      $fp, 0x38($sp)
        sw      $s7, 0x34($sp)
        sw      $s6, 0x30($sp)
        sw      $s5, 0x2C($sp)
        sw      $s3, 0x24($sp)
        sw      $s2, 0x20($sp)
        sw      $s0, 0x18($sp)
        sw      $a1, 0x10($sp)
        sw      $a2, 0x14($sp)
        or      $s1, $a0, $zero
        PORT    $s4, $a0
        BROKEN_OF $s3, $s4
        addiu   $s5, $zero, 20
        addiu   $s6, $zero, -2
1:      or      $s7, $zero, $zero       # the search, from slot 0
        or      $fp, $s3, $zero
2:      lw      $v0, 0($fp)
        addiu   $v1, $zero, -1
        beq     $v0, $v1, 3f
        nop
        addiu   $s7, $s7, 1
        bne     $s7, $s5, 2b
        addiu   $fp, $fp, 4
        b       9f
        or      $v0, $zero, $zero
3:      sw      $s6, 0($fp)             # tried
        or      $a0, $s1, $zero
        addiu   $a1, $s7, 36
        lw      $a2, 0x14($sp)
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $t1, $zero, 0x4E
        beq     $v0, $zero, 1b
        nop
        jal     CARD_WAIT
        nop
        beq     $v0, $zero, 1b
        nop
        lw      $v0, 0x10($sp)
        sll     $s0, $s4, 7
        sw      $v0, 0($fp)             # the slot names the broken sector
        addiu   $s0, $s0, 0x4D28
        or      $a0, $s0, $zero
        jal     ZERO_FILL
        addiu   $a1, $zero, 128
        or      $a0, $s0, $zero
        or      $a1, $fp, $zero
        jal     BYTE_COPY
        addiu   $a2, $zero, 4
        jal     card_sector_sum_store
        or      $a0, $s0, $zero
        or      $a0, $s1, $zero
        addiu   $a1, $s7, 16
        or      $a2, $s0, $zero
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $t1, $zero, 0x4E
        beq     $v0, $zero, 9f
        nop
        RELOC_RESTORE
        j       CARD_WAIT
        addiu   $sp, $sp, 64
9:      RELOC_RESTORE
        jr      $ra
        addiu   $sp, $sp, 64

# The card formatter: the mark sector, 15 free directory sectors and 20
# empty broken-list sectors of the channel, and the same empty state in
# RAM. v0 = 1 when every write was accepted, 0 at the first refusal.
FUNC card_format, 0xBFC006C8
        addiu   $sp, $sp, -56
        sw      $s2, 0x18($sp)
        sw      $s1, 0x14($sp)
        sw      $ra, 0x34($sp)
        sw      $fp, 0x30($sp)
        sw      $s7, 0x2C($sp)
        sw      $s6, 0x28($sp)
        sw      $s5, 0x24($sp)
        sw      $s4, 0x20($sp)
        sw      $s3, 0x1C($sp)
        sw      $s0, 0x10($sp)
        or      $s1, $a0, $zero
        PORT    $s2, $a0
        sll     $s0, $s2, 7
        addiu   $s0, $s0, 0x4D28        # the port's sector buffer
        or      $a0, $s0, $zero
        jal     ZERO_FILL
        addiu   $a1, $zero, 128
        addiu   $v0, $zero, 0x434D      # "MC"
        sh      $v0, 0($s0)
        jal     card_sector_sum_store
        or      $a0, $s0, $zero
        addiu   $s7, $zero, 0xB0
        jalr    $s7
        addiu   $t1, $zero, 0x50
        or      $a0, $s1, $zero
        or      $a1, $zero, $zero
        or      $a2, $s0, $zero
        jalr    $s7
        addiu   $t1, $zero, 0x4E
        beq     $v0, $zero, 9f
        nop
        jal     CARD_WAIT
        nop
        DIR_OF  $fp, $s2
        addiu   $s3, $zero, 1           # sector n carries entry n - 1
        addiu   $s4, $zero, 16
        addiu   $s5, $zero, 0xA0
        addiu   $s6, $zero, -1
1:      or      $a0, $fp, $zero
        jal     ZERO_FILL
        addiu   $a1, $zero, 32
        sw      $s5, 0($fp)
        sw      $zero, 4($fp)
        sh      $s6, 8($fp)
        or      $a0, $s0, $zero
        or      $a1, $fp, $zero
        jal     BYTE_COPY
        addiu   $a2, $zero, 32
        jal     card_sector_sum_store
        or      $a0, $s0, $zero
        or      $a0, $s1, $zero
        or      $a1, $s3, $zero
        or      $a2, $s0, $zero
        jalr    $s7
        addiu   $t1, $zero, 0x4E
        beq     $v0, $zero, 9f
        nop
        jal     CARD_WAIT_CODE
        addiu   $fp, $fp, 32
        addiu   $s3, $s3, 1
        bne     $s3, $s4, 1b
        nop
        BROKEN_OF $v0, $s2
        or      $s2, $v0, $zero
        addiu   $s4, $zero, 36          # sector 16 + i carries slot i
2:      sw      $s6, 0($s2)
        or      $a0, $s0, $zero
        or      $a1, $s2, $zero
        jal     BYTE_COPY
        addiu   $a2, $zero, 4
        jal     card_sector_sum_store
        or      $a0, $s0, $zero
        or      $a0, $s1, $zero
        or      $a1, $s3, $zero
        or      $a2, $s0, $zero
        jalr    $s7
        addiu   $t1, $zero, 0x4E
        beq     $v0, $zero, 9f
        nop
        jal     CARD_WAIT_CODE
        addiu   $s2, $s2, 4
        addiu   $s3, $s3, 1
        bne     $s3, $s4, 2b
        nop
        addiu   $v0, $zero, 1
9:      lw      $ra, 0x34($sp)
        lw      $fp, 0x30($sp)
        lw      $s7, 0x2C($sp)
        lw      $s6, 0x28($sp)
        lw      $s5, 0x24($sp)
        lw      $s4, 0x20($sp)
        lw      $s3, 0x1C($sp)
        lw      $s2, 0x18($sp)
        lw      $s1, 0x14($sp)
        lw      $s0, 0x10($sp)
        jr      $ra
        addiu   $sp, $sp, 56

# The directory's consistency pass: the chain check of every entry (it
# keeps t3-t7), then each file's head (state 0x51, and 0xA1 when a1_heads)
# counts the entries its chain reaches for its size, and every entry no
# chain reaches is freed, its name kept. The marks are 15 words at sp+0x10.
.macro DIR_CONSISTENCY dir, port, a1_heads
        or      $t3, $zero, $zero       # the chain check of every entry
        addiu   $t4, $zero, 15
        addiu   $t5, $sp, 0x10
        addiu   $t6, $zero, 0x52
3:      sw      $zero, 0($t5)
        or      $a0, \port, $zero
        jal     card_chain_check
        or      $a1, $t3, $zero
        beq     $v0, $zero, 4f
        addiu   $t3, $t3, 1
        sw      $t6, 0($t5)
4:      bne     $t3, $t4, 3b
        addiu   $t5, $t5, 4
        addiu   $t5, $sp, 0x10          # the marks start again from 0
        addiu   $t6, $sp, 0x4C
5:      addiu   $t5, $t5, 4
        bne     $t5, $t6, 5b
        sw      $zero, -4($t5)
        or      $t3, $zero, $zero       # count the entries the file chains reach
        or      $t5, \dir, $zero
        addiu   $t6, $sp, 0x10
        addiu   $t7, $zero, 1
6:      lw      $v0, 0($t5)
        addiu   $v1, $zero, 0x51
.if \a1_heads
        beq     $v0, $v1, 7f
        addiu   $v1, $zero, 0xA1
.endif
        bne     $v0, $v1, 10f
        nop
7:      sw      $t7, 0($t6)
        lw      $v0, 4($t5)             # size
        lh      $a0, 8($t5)             # link
        bgez    $v0, 8f
        addiu   $a1, $zero, -1
        addiu   $v0, $v0, 0x1FFF
8:      sra     $v0, $v0, 13
9:      addiu   $v0, $v0, -1
        blez    $v0, 10f
        nop
        beq     $a0, $a1, 10f
        sll     $a2, $a0, 2
        addu    $a2, $sp, $a2
        lw      $a3, 0x10($a2)
        sll     $a0, $a0, 5
        addiu   $a3, $a3, 1
        sw      $a3, 0x10($a2)
        addu    $a0, \dir, $a0
        lh      $a0, 8($a0)
        b       9b
        nop
10:     addiu   $t3, $t3, 1
        addiu   $t5, $t5, 32
        bne     $t3, $t4, 6b
        addiu   $t6, $t6, 4
        or      $t5, \dir, $zero         # free what no chain reaches
        addiu   $t6, $sp, 0x10
        addiu   $t3, \dir, 480
        addiu   $t7, $zero, 0xA0
        addiu   $t4, $zero, -1
11:     lw      $v0, 0($t6)
        addiu   $t6, $t6, 4
        bne     $v0, $zero, 12f
        nop
        sw      $zero, 4($t5)
        sw      $t7, 0($t5)
        sh      $t4, 8($t5)
12:     addiu   $t5, $t5, 32
        bne     $t5, $t3, 11b
        nop
.endm
.macro LOAD_RESTORE
        lw      $ra, 0x74($sp)
        lw      $fp, 0x70($sp)
        lw      $s7, 0x6C($sp)
        lw      $s6, 0x68($sp)
        lw      $s5, 0x64($sp)
        lw      $s4, 0x60($sp)
        lw      $s3, 0x5C($sp)
        lw      $s2, 0x58($sp)
        lw      $s1, 0x54($sp)
        lw      $s0, 0x50($sp)
.endm
# Synchronous directory load of the channel: sector 0 (the mark; copied to
# sector 63), the directory from sectors 1-15, the chain check of every
# entry, every entry no file chain reaches freed, the broken list from
# sectors 16-35. v0 = 1 when all of it loaded; any failure zeroes the
# directory, empties the broken list and gives 0. An unmarked card goes to
# the formatter when automatic formatting is on.
FUNC card_dir_load, 0xBFC00894
        addiu   $sp, $sp, -120
        sw      $s4, 0x60($sp)
        sw      $ra, 0x74($sp)
        sw      $fp, 0x70($sp)
        sw      $s7, 0x6C($sp)
        sw      $s6, 0x68($sp)
        sw      $s5, 0x64($sp)
        sw      $s3, 0x5C($sp)
        sw      $s2, 0x58($sp)
        sw      $s1, 0x54($sp)
        sw      $s0, 0x50($sp)
        or      $s4, $a0, $zero
        addiu   $s5, $zero, 0xB0
        jalr    $s5
        addiu   $t1, $zero, 0x50
        PORT    $s3, $s4
        sll     $s1, $s3, 7
        addiu   $s1, $s1, 0x4D28        # sector buffer
        DIR_OF  $s0, $s3
        BROKEN_OF $s2, $s3
        or      $a0, $s4, $zero
        or      $a1, $zero, $zero
        or      $a2, $s1, $zero
        jalr    $s5
        addiu   $t1, $zero, 0x4F
        beq     $v0, $zero, .Lload_fail
        nop
        jal     CARD_WAIT
        nop
        beq     $v0, $zero, .Lload_fail
        nop
        lbu     $v0, 0($s1)
        lbu     $v1, 1($s1)
        addiu   $t0, $zero, 0x4D
        bne     $v0, $t0, .Lload_nomark
        addiu   $t0, $zero, 0x43
        bne     $v1, $t0, .Lload_nomark
        nop
        jalr    $s5
        addiu   $t1, $zero, 0x50
        or      $a0, $s4, $zero
        addiu   $a1, $zero, 63          # a copy of sector 0
        or      $a2, $s1, $zero
        jalr    $s5
        addiu   $t1, $zero, 0x4E
        jal     CARD_WAIT
        nop
        or      $s6, $s0, $zero         # every entry free, link left 0
        addiu   $fp, $s0, 480
        addiu   $s7, $zero, 0xA0
1:      or      $a0, $s6, $zero
        jal     ZERO_FILL
        addiu   $a1, $zero, 32
        sw      $s7, 0($s6)
        sw      $zero, 4($s6)
        addiu   $s6, $s6, 32
        bne     $s6, $fp, 1b
        nop
        addiu   $s6, $zero, 1           # the directory sectors
        addiu   $fp, $zero, 16
        or      $s7, $s0, $zero
2:      or      $a0, $s4, $zero
        or      $a1, $s6, $zero
        or      $a2, $s1, $zero
        jalr    $s5
        addiu   $t1, $zero, 0x4F
        beq     $v0, $zero, .Lload_fail
        nop
        jal     CARD_WAIT
        nop
        beq     $v0, $zero, .Lload_fail
        nop
        jal     card_sector_sum_check
        or      $a0, $s1, $zero
        beq     $v0, $zero, .Lload_fail
        nop
        or      $a0, $s7, $zero
        or      $a1, $s1, $zero
        jal     BYTE_COPY
        addiu   $a2, $zero, 32
        addiu   $s6, $s6, 1
        bne     $s6, $fp, 2b
        addiu   $s7, $s7, 32
        DIR_CONSISTENCY $s0, $s3, 1
        addiu   $s6, $zero, 16          # the broken-list sectors
        addiu   $fp, $zero, 36
        or      $s7, $s2, $zero
13:     or      $a0, $s4, $zero
        or      $a1, $s6, $zero
        or      $a2, $s1, $zero
        jalr    $s5
        addiu   $t1, $zero, 0x4F
        beq     $v0, $zero, .Lload_fail
        nop
        jal     CARD_WAIT
        nop
        beq     $v0, $zero, .Lload_fail
        nop
        jal     card_sector_sum_check
        or      $a0, $s1, $zero
        beq     $v0, $zero, .Lload_fail
        or      $s3, $v0, $zero
        or      $a0, $s7, $zero
        or      $a1, $s1, $zero
        jal     BYTE_COPY
        addiu   $a2, $zero, 4
        addiu   $s6, $s6, 1
        bne     $s6, $fp, 13b
        addiu   $s7, $s7, 4
        b       .Lload_out
        or      $v0, $s3, $zero
.Lload_nomark:
        lw      $v0, 0x4BA0($zero)      # automatic formatting
        nop
        beq     $v0, $zero, .Lload_fail
        nop
        or      $a0, $s4, $zero
        LOAD_RESTORE
        j       card_format
        addiu   $sp, $sp, 120
.Lload_fail:
        or      $s6, $s0, $zero
        addiu   $fp, $s0, 480
14:     or      $a0, $s6, $zero
        jal     ZERO_FILL
        addiu   $a1, $zero, 32
        addiu   $s6, $s6, 32
        bne     $s6, $fp, 14b
        nop
        addiu   $v0, $zero, -1
        addiu   $v1, $s2, 80
15:     sw      $v0, 0($s2)
        addiu   $s2, $s2, 4
        bne     $s2, $v1, 15b
        nop
        or      $v0, $zero, $zero
.Lload_out:
        LOAD_RESTORE
        jr      $ra
        addiu   $sp, $sp, 120

# Driver reset: both ports idle, automatic formatting off, the results
# cleared, every directory entry of both ports free; then the synchronous
# load of channel 0x00 and of 0x10. v0 = 0.
FUNC card_driver_reset, 0xBFC00C48
        addiu   $sp, $sp, -40
        lui     $v1, 0
        addiu   $v1, $v1, 0x4BA4
        sw      $s1, 0x18($sp)
        sw      $s0, 0x14($sp)
        sw      $zero, 0($v1)
        or      $s0, $zero, $zero
        or      $v0, $zero, $zero
        or      $s1, $zero, $zero
        sw      $s3, 0x20($sp)
        sw      $s2, 0x1C($sp)
        sw      $ra, 0x24($sp)
        sw      $zero, 4($v1)
        sw      $zero, 0x4BA0($zero)
        jal     CARD_RESULT_RESET
        addiu   $s0, $zero, 0x4E28
        addiu   $s3, $zero, 0xA0
        addiu   $s2, $zero, -1
        addiu   $s1, $zero, 0x5008
1:      or      $a0, $s0, $zero
        jal     ZERO_FILL
        addiu   $a1, $zero, 32
        addiu   $a0, $s0, 480
        jal     ZERO_FILL
        addiu   $a1, $zero, 32
        addiu   $s0, $s0, 32
        sw      $s3, 0x1C0($s0)
        sw      $s3, -32($s0)
        sh      $s2, 0x1C8($s0)
        sh      $s2, -24($s0)
        sw      $zero, 0x1C4($s0)
        bne     $s0, $s1, 1b
        sw      $zero, -28($s0)
        jal     card_dir_load
        or      $a0, $zero, $zero
        jal     card_dir_load
        addiu   $a0, $zero, 0x10
        lw      $ra, 0x24($sp)
        lw      $s3, 0x20($sp)
        lw      $s2, 0x1C($sp)
        lw      $s1, 0x18($sp)
        lw      $s0, 0x14($sp)
        or      $v0, $zero, $zero
        jr      $ra
        addiu   $sp, $sp, 40

# Closing request of a channel: the port's state 1 before B0:4D, back to 0
# when the kernel refuses. v0 = 1 when it was started, else 0.
FUNC card_close_request, 0xBFC00CFC
        addiu   $sp, $sp, -24
        sw      $s0, 0x10($sp)
        sw      $ra, 0x14($sp)
        PORT    $s0, $a0
        sll     $s0, $s0, 2
        addiu   $s0, $s0, 0x4BA4
        addiu   $v0, $zero, 1
        sw      $v0, 0($s0)
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $t1, $zero, 0x4D
        bne     $v0, $zero, 1f
        nop
        sw      $zero, 0($s0)
1:      lw      $ra, 0x14($sp)
        lw      $s0, 0x10($sp)
        sltu    $v0, $zero, $v0
        jr      $ra
        addiu   $sp, $sp, 24

# Directory write-back: every entry whose mark the predicate (a2) answers
# 0 for is written to its sector, then the closing request. a0 = channel,
# a1 = a saved context, a3 = 15 marks. v0 = 1; any failure resumes the
# context with 1 instead of returning.
FUNC card_dir_writeback, 0xBFC00D60
        addiu   $sp, $sp, -56
        sw      $s5, 0x28($sp)
        sw      $s4, 0x24($sp)
        sw      $s0, 0x14($sp)
        sw      $ra, 0x34($sp)
        sw      $s7, 0x30($sp)
        sw      $s6, 0x2C($sp)
        sw      $s3, 0x20($sp)
        sw      $s2, 0x1C($sp)
        sw      $s1, 0x18($sp)
        sw      $a1, 0x3C($sp)
        or      $s0, $a0, $zero
        or      $s4, $a2, $zero
        or      $s5, $a3, $zero
        PORT    $v0, $a0
        sll     $s2, $v0, 7
        addiu   $s2, $s2, 0x4D28
        DIR_OF  $s1, $v0
        or      $s3, $zero, $zero
        addiu   $s6, $zero, 15
        addiu   $s7, $zero, 0xB0
1:      sll     $v0, $s3, 2
        addu    $v0, $s5, $v0
        lw      $a0, 0($v0)
        jalr    $s4
        addiu   $s3, $s3, 1
        bne     $v0, $zero, 2f
        nop
        or      $a0, $s2, $zero
        or      $a1, $s1, $zero
        jal     BYTE_COPY
        addiu   $a2, $zero, 32
        jal     card_sector_sum_store
        or      $a0, $s2, $zero
        or      $a0, $s0, $zero
        or      $a1, $s3, $zero         # entry i goes to sector i + 1
        or      $a2, $s2, $zero
        jalr    $s7
        addiu   $t1, $zero, 0x4E
        beq     $v0, $zero, 8f
        nop
        jal     CARD_WAIT
        nop
        beq     $v0, $zero, 8f
        nop
2:      bne     $s3, $s6, 1b
        addiu   $s1, $s1, 32
        jal     card_close_request
        or      $a0, $s0, $zero
        beq     $v0, $zero, 8f
        nop
        jal     CARD_WAIT
        nop
        beq     $v0, $zero, 8f
        nop
        lw      $ra, 0x34($sp)
        lw      $s7, 0x30($sp)
        lw      $s6, 0x2C($sp)
        lw      $s5, 0x28($sp)
        lw      $s4, 0x24($sp)
        lw      $s3, 0x20($sp)
        lw      $s2, 0x1C($sp)
        lw      $s1, 0x18($sp)
        lw      $s0, 0x14($sp)
        jr      $ra
        addiu   $sp, $sp, 56
8:      lw      $a0, 0x3C($sp)
        jal     CONTEXT_RESUME
        addiu   $a1, $zero, 1

# Port reset: the port (a0) idle, its load phase and count 0, then the
# driver's event (0xF4000001, a1) as a tail call.
FUNC card_port_reset, 0xBFC00E98
        sll     $v0, $a0, 2
        sw      $zero, 0x4BA4($v0)
        sw      $zero, 0x4C80($v0)
        sw      $zero, 0x4C78($v0)
        lui     $a0, 0xF400
        ori     $a0, $a0, 1
        addiu   $t1, $zero, 0x07
        addiu   $t0, $zero, 0xB0
        jr      $t0
        nop

# Data this block reads in the kernel-side ROM data area (0xBFC095F8 on),
# laid out by that area's file, not here:
#   0xBFC09FAC  the completion handler's state table, the case routine for
#               port states 0-8: card_done_epilogue (0), card_done_finish
#               (1), card_done_read (2), card_done_write (3),
#               card_dir_load_step (4), card_done_epilogue (5, 6),
#               card_done_file_end (7), card_done_epilogue (8).
#   0xBFC09FD0  the card's device record for B0:47 (card_device_install):
#               flags with bit 4 (direct transfer), +0x10 card_driver_reset,
#               +0x14 card_open, +0x24 card_file_read, +0x28
#               card_file_write, +0x2C card_erase, +0x34 card_list_first,
#               +0x38 card_list_next, +0x3C card_format_file, +0x44
#               card_rename, +0x4C card_port_test.
#   0xBFC09620-0xBFC096F3  the texts of the message-and-halt routines.
# The completion handler, entered by the kernel at the end of every card
# transfer: mc_io_done = 1, the port from B0:58, then the case routine the
# ROM state table (0xBFC09FAC) names for the port's state. The case
# routines run in its frame with s0 = port, s1 = port * 4, s2 = the file
# record in transfer, s4 = the channel, s5 = 0.
FUNC card_done, 0xBFC00EE0
        addiu   $sp, $sp, -0x78
        sw      $s5, 0x64($sp)
        sw      $ra, 0x74($sp)
        sw      $fp, 0x70($sp)
        sw      $s7, 0x6C($sp)
        sw      $s6, 0x68($sp)
        sw      $s4, 0x60($sp)
        sw      $s3, 0x5C($sp)
        sw      $s2, 0x58($sp)
        sw      $s1, 0x54($sp)
        sw      $s0, 0x50($sp)
        or      $s5, $zero, $zero
        addiu   $v0, $zero, 1
        sw      $v0, 0x4C00($s5)
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $t1, $zero, 0x58
        or      $s4, $v0, $zero
        PORT    $s0, $v0
        sll     $s1, $s0, 2
        addiu   $s6, $zero, 0x4BAC
        addiu   $s3, $zero, 0x4BA4
        addu    $v0, $s6, $s1
        lw      $s2, 0($v0)
        addu    $v0, $s3, $s1
        lw      $v0, 0($v0)
        nop
        sltiu   $v1, $v0, 9
        beq     $v1, $zero, card_done_bad_state
        sll     $v0, $v0, 2
        lui     $v1, 0xBFC1
        addu    $v1, $v1, $v0
        lw      $v1, -0x6054($v1)       # the state table at 0xBFC09FAC
        nop
        jr      $v1
        nop

# End of a file transfer: the file's own event (record number, kind 4),
# the position past the last sector, then the normal finish.
FUNC card_done_file_end, 0xBFC00F8C
        lw      $a0, 0x28($s2)
        lw      $s6, 0x10($s2)          # the finish restores every s register
        addiu   $v0, $zero, 0xB0
        addiu   $a1, $zero, 4
        jalr    $v0
        addiu   $t1, $zero, 0x07
        addiu   $s6, $s6, 128
        j       card_done_finish
        sw      $s6, 0x10($s2)
FUNC card_done_finish, 0xBFC00FB0
        j       card_done_finish_tail
        addiu   $a1, $zero, 4

# A file read goes on: after the last sector the port is reset and the
# file's event delivered; else the next sector, or the error finish when
# the file's chain ends first (no sector -1 goes to the card).
FUNC card_done_read, 0xBFC00FB8
        lw      $v0, 0x4BC4($s1)
        nop
        addiu   $v0, $v0, -1
        sw      $v0, 0x4BC4($s1)
        bne     $v0, $zero, 1f
        nop
        or      $a0, $s0, $zero
        jal     card_port_reset
        addiu   $a1, $zero, 4
        lw      $v0, 0x4BAC($s1)
        nop
        lw      $a0, 0x28($v0)
        lw      $ra, 0x74($sp)
        lw      $fp, 0x70($sp)
        lw      $s7, 0x6C($sp)
        lw      $s6, 0x68($sp)
        lw      $s5, 0x64($sp)
        lw      $s4, 0x60($sp)
        lw      $s3, 0x5C($sp)
        lw      $s2, 0x58($sp)
        lw      $s1, 0x54($sp)
        lw      $s0, 0x50($sp)
        addiu   $a1, $zero, 4
        addiu   $t1, $zero, 0x07
        addiu   $v0, $zero, 0xB0
        jr      $v0
        addiu   $sp, $sp, 0x78
1:      jal     card_done_next_sector
        addiu   $s7, $zero, 0x4F
card_done_transfer:                     # B0:s7(channel, a1, a2)
        or      $a0, $s4, $zero
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        or      $t1, $s7, $zero
        beq     $v0, $zero, 3f
        lui     $v0, 1
        j       card_done_epilogue
        nop
3:      j       card_done_error
        addiu   $v1, $zero, 1

FUNC card_done_write_state, 0xBFC010C4
        addiu   $v0, $zero, 3
        j       card_done_write
        sw      $v0, 0x4BA4($s1)
# A file write goes on: the next sector, or after the last one the closing
# request (state 7; a refusal finishes with the failure event).
FUNC card_done_write, 0xBFC010D0
        lw      $v0, 0x4BC4($s1)
        nop
        addiu   $v0, $v0, -1
        sw      $v0, 0x4BC4($s1)
        bne     $v0, $zero, card_done_write_next
        nop
        sw      $zero, 0x4C00($zero)
        jal     card_close_request
        or      $a0, $s4, $zero
        bne     $v0, $zero, 1f
        addiu   $v0, $zero, 1
        lui     $v1, 1
        sw      $v0, -0x5164($v1)       # mc_flag_error
        or      $a0, $s0, $zero
        jal     card_port_reset
        ori     $a1, $zero, 0x8000
1:      addiu   $v0, $zero, 7
        sw      $v0, 0x4BA4($s1)
        b       card_done_epilogue
        nop

FUNC card_done_epilogue, 0xBFC01124
        lw      $ra, 0x74($sp)
        lw      $fp, 0x70($sp)
        lw      $s7, 0x6C($sp)
        lw      $s6, 0x68($sp)
        lw      $s5, 0x64($sp)
        lw      $s4, 0x60($sp)
        lw      $s3, 0x5C($sp)
        lw      $s2, 0x58($sp)
        lw      $s1, 0x54($sp)
        lw      $s0, 0x50($sp)
        jr      $ra
        addiu   $sp, $sp, 0x78

FUNC card_done_write_next, 0xBFC01154
        jal     card_done_next_sector
        addiu   $s7, $zero, 0x4E
        sw      $a1, 0x4BBC($s1)
        b       card_done_transfer
        nop
# The next sector of the transfer (a leaf of the case routines, ra its
# caller's): buffer, position and index advanced, a1 = its card sector
# (or replacement), a2 = the buffer. A chain that ends first finishes
# the port with the failure event instead of returning.
card_done_next_sector:
        or      $fp, $ra, $zero
        lw      $v0, 0x4BB4($s1)
        lw      $v1, 0x10($s2)
        addiu   $v0, $v0, 128
        sw      $v0, 0x4BB4($s1)
        addiu   $v1, $v1, 128
        sw      $v1, 0x10($s2)
        lw      $a2, 0x4BCC($s1)
        lw      $a1, 0x24($s2)
        addiu   $a2, $a2, 1
        sw      $a2, 0x4BCC($s1)
        jal     card_file_sector
        or      $a0, $s0, $zero
        addiu   $v1, $zero, -1
        beq     $v0, $v1, card_done_bad_state
        or      $s6, $v0, $zero
        or      $a0, $s0, $zero
        jal     card_broken_lookup
        or      $a1, $v0, $zero
        addiu   $v1, $zero, -1
        bne     $v0, $v1, 4f
        or      $a1, $v0, $zero
        or      $a1, $s6, $zero
4:      lw      $a2, 0x4BB4($s1)
        jr      $fp
        nop

# A directory-load sector read into the port's buffer (s2) has ended: copy
# it to entry (base + count << shift, size bytes) when its checksum holds,
# and count it. s7 = the new count.
.macro DIR_LOAD_COPY base, shift, size
        jal     card_sector_sum_check
        or      $a0, $s2, $zero
        lw      $s7, 0x4C78($s1)
        beq     $v0, $zero, 1f
        sll     $a0, $s7, \shift
        addu    $a0, \base, $a0
        or      $a1, $s2, $zero
        jal     BYTE_COPY
        addiu   $a2, $zero, \size
1:      addiu   $s7, $s7, 1
        sw      $s7, 0x4C78($s1)
.endm
# The directory load driven by completions (state 4), one sector per
# entry, by the port's load phase: 1 sector 0 has come (the mark, then the
# directory reset), 2 a directory sector (after the 15th the consistency
# pass, the broken list emptied), 3 a broken-list sector (after the 20th
# the normal finish). A sector whose checksum fails is skipped. In the
# handler's frame: s2 = the port's buffer, fp its directory, s3 its broken
# list. The finish tails of the case routines sit at their fixed places.
FUNC card_dir_load_step, 0xBFC011E0
        sll     $s2, $s0, 7
        addiu   $s2, $s2, 0x4D28
        DIR_OF  $fp, $s0
        BROKEN_OF $s3, $s0
        lw      $v0, 0x4C80($s1)
        addiu   $v1, $zero, 2
        beq     $v0, $v1, .Ldl_dir
        addiu   $v1, $zero, 1
        beq     $v0, $v1, .Ldl_mark
        addiu   $v1, $zero, 3
        bne     $v0, $v1, card_done_epilogue
        addiu   $v0, $zero, 0x4D        # no load phase: nothing changes
        DIR_LOAD_COPY $s3, 2, 4
        slti    $v0, $s7, 20
        beq     $v0, $zero, card_done_finish
        addiu   $a1, $s7, 16
.Ldl_next:                              # B0:4F(channel, a1, the buffer)
        addiu   $s7, $zero, 0x4F
        b       card_done_transfer
        or      $a2, $s2, $zero
.Ldl_newcard:                           # v1 = 0x10000
        sw      $zero, 0x4C00($zero)
        addiu   $v0, $zero, 1
        sw      $v0, -0x515C($v1)       # mc_flag_2000
        ori     $a1, $zero, 0x2000
        .org    0xBFC0127C - BLOCK_BASE
card_done_finish_tail:
        lw      $ra, 0x74($sp)
        lw      $fp, 0x70($sp)
        lw      $s7, 0x6C($sp)
        lw      $s6, 0x68($sp)
        lw      $s5, 0x64($sp)
        lw      $s4, 0x60($sp)
        lw      $s3, 0x5C($sp)
        lw      $s2, 0x58($sp)
        lw      $s1, 0x54($sp)
        or      $a0, $s0, $zero
        lw      $s0, 0x50($sp)
        j       card_port_reset
        addiu   $sp, $sp, 0x78
.Ldl_mark:
        lhu     $v0, 0($s2)
        addiu   $t0, $zero, 0x434D      # "MC"; the checksum is not tested
        bne     $v0, $t0, .Ldl_newcard
        lui     $v1, 1
        or      $s7, $fp, $zero         # 15 free entries, link -1
        addiu   $s5, $fp, 480
1:      or      $a0, $s7, $zero
        jal     ZERO_FILL
        addiu   $a1, $zero, 32
        sw      $zero, 4($s7)
        addiu   $v0, $zero, -1
        sh      $v0, 8($s7)
        addiu   $v0, $zero, 0xA0
        sw      $v0, 0($s7)
        addiu   $s7, $s7, 32
        bne     $s7, $s5, 1b
        nop
        b       .Ldl_mark_request
        nop
        .org    0xBFC01300 - BLOCK_BASE
card_done_bad_state:
        lui     $v0, 1
        addiu   $v1, $zero, 1
card_done_error:
        sw      $zero, 0x4C00($zero)
        sw      $v1, -0x5164($v0)       # mc_flag_error
        b       card_done_finish_tail
        ori     $a1, $zero, 0x8000
.Ldl_mark_request:
        or      $a0, $s4, $zero
        addiu   $a1, $zero, 1
        or      $a2, $s2, $zero
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $t1, $zero, 0x4F
        beq     $v0, $zero, card_done_bad_state
        nop
        b       .Ldl_phase
        addiu   $v0, $zero, 2
.Ldl_dir:
        DIR_LOAD_COPY $fp, 5, 32
        slti    $v0, $s7, 15
        bne     $v0, $zero, .Ldl_next
        addiu   $a1, $s7, 1
        DIR_CONSISTENCY $fp, $s0, 0
        addiu   $v0, $zero, -1          # the broken list empty, slot 0 first
        addiu   $v1, $s3, 80
        or      $t0, $s3, $zero
2:      addiu   $t0, $t0, 4
        bne     $t0, $v1, 2b
        sw      $v0, -4($t0)
        or      $a0, $s4, $zero
        addiu   $a1, $zero, 16
        or      $a2, $s2, $zero
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $t1, $zero, 0x4F
        bne     $v0, $zero, 3f
        or      $a0, $s0, $zero
        jal     card_port_reset         # refused: the port ends, the phase still moves on
        ori     $a1, $zero, 0x8000
3:      addiu   $v0, $zero, 3
.Ldl_phase:                             # v0 = the new phase
        sw      $zero, 0x4C78($s1)
        j       card_done_epilogue
        sw      $v0, 0x4C80($s1)

# Message and halt: two prints (the second the closing text 0xBFC09670),
# a byte to the expansion port, then an idle loop for good.
FUNC card_halt_message, 0xBFC0153C
        lui     $a1, 0xBFC1
        addiu   $a1, $a1, -0x69E0       # 0xBFC09620
        addiu   $a2, $zero, 5
        lui     $a0, 0xBFC1
        jal     DEBUG_PRINT
        addiu   $a0, $a0, -0x69C8       # 0xBFC09638
        lui     $a0, 0xBFC1
        jal     DEBUG_PRINT
        addiu   $a0, $a0, -0x6990       # 0xBFC09670
        lui     $v0, 0x1F80
        sb      $zero, 0x2081($v0)
1:      b       1b
        nop

# The failure handlers, entered by the kernel: the result word set, and a
# port the completion handler drives is finished with the handler's kind.
.macro CARD_FAILURE word, kind_op, kind
        addiu   $sp, $sp, -24
        lui     $v0, 1
        addiu   $v1, $zero, 1
        sw      $v1, (\word - 0x10000)($v0)
        sw      $ra, 0x14($sp)
        addiu   $t1, $zero, 0x58
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        nop
        bgez    $v0, 1f
        sra     $a0, $v0, 4
        addiu   $v0, $v0, 15
        sra     $a0, $v0, 4
1:      lui     $v1, 0
        addiu   $v1, $v1, 0x4BA4
        sll     $v0, $a0, 2
        addu    $v0, $v0, $v1
        lw      $v0, 0($v0)
        nop
        beq     $v0, $zero, 2f
        \kind_op $a1, $zero, \kind
        lw      $ra, 0x14($sp)
        j       card_port_reset
        addiu   $sp, $sp, 24
2:      lw      $ra, 0x14($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24
.endm
FUNC card_failed, 0xBFC01570
        CARD_FAILURE 0xAE9C, ori, 0x8000
FUNC card_failed_0100, 0xBFC015E0
        CARD_FAILURE 0xAEA0, addiu, 0x100
FUNC card_new_card, 0xBFC01650
        CARD_FAILURE 0xAEA4, addiu, 0x2000

# Load start: reads sector 0 and leaves the rest of the directory load to
# the completion handler (state 4, phase 1). v0 = 1 when started, else 0.
FUNC card_load_start, 0xBFC016C0
        addiu   $sp, $sp, -32
        addiu   $a2, $a0, 15
        sw      $ra, 0x1C($sp)
        sw      $s2, 0x18($sp)
        sw      $s1, 0x14($sp)
        bltz    $a0, 1f
        sw      $s0, 0x10($sp)
        or      $a2, $a0, $zero
1:      sra     $a2, $a2, 4
        sll     $s1, $a2, 2
        lui     $s0, 0
        addiu   $s0, $s0, 0x4BA4
        addu    $s0, $s0, $s1           # the port's state
        addiu   $s2, $zero, 4
        sw      $s2, 0($s0)
        sll     $a2, $a2, 7
        lui     $v0, 0
        addiu   $v0, $v0, 0x4D28
        addu    $a2, $a2, $v0
        addiu   $t1, $zero, 0x4F
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        or      $a1, $zero, $zero
        beq     $v0, $zero, 3f
        nop
        lui     $v1, 0
        addiu   $v1, $v1, 0x4C80
        addu    $s1, $s1, $v1           # the port's load phase
        addiu   $v0, $zero, 1
        sw      $s2, 0($s0)
        sw      $v0, 0($s1)
2:      lw      $ra, 0x1C($sp)
        lw      $s2, 0x18($sp)
        lw      $s1, 0x14($sp)
        lw      $s0, 0x10($sp)
        jr      $ra
        addiu   $sp, $sp, 32
3:      b       2b
        sw      $zero, 0($s0)

# Directory write-back with recovery: the entries marked 0x52, then the one
# marked 0x51, under a saved context. v0 = 0, or 1 when a pass failed.
FUNC card_dir_commit, 0xBFC0175C
        addiu   $sp, $sp, -80
        sw      $a0, 0x50($sp)
        addiu   $a0, $sp, 0x10
        sw      $ra, 0x4C($sp)
        jal     CONTEXT_SAVE
        sw      $a1, 0x54($sp)
        bne     $v0, $zero, 1f          # a failed pass comes back here with 1
        lui     $a2, 0xBFC0
        lw      $a3, 0x54($sp)
        lw      $a0, 0x50($sp)
        addiu   $a2, $a2, 0x0514        # card_mark_is_52
        addiu   $a1, $sp, 0x10
        jal     card_dir_writeback
        sw      $v0, 0x40($sp)
        lw      $a3, 0x54($sp)
        lw      $a0, 0x50($sp)
        lui     $a2, 0xBFC0
        addiu   $a2, $a2, 0x0520        # card_mark_is_51
        jal     card_dir_writeback
        addiu   $a1, $sp, 0x10
        lw      $v0, 0x40($sp)
1:      lw      $ra, 0x4C($sp)
        sltu    $v0, $zero, $v0
        jr      $ra
        addiu   $sp, $sp, 80

# Sets the automatic formatting switch; v0 = its previous value.
FUNC card_set_auto_format, 0xBFC017C0
        or      $v1, $zero, $zero
        lw      $v0, 0x4BA0($zero)
        jr      $ra
        sw      $a0, 0x4BA0($zero)

# Port test of a file record: 1 while the port is busy, else the results
# are cleared and v0 = 0.
FUNC card_port_test, 0xBFC017D0
        lw      $v0, 4($a0)
        nop
        bgez    $v0, 1f
        nop
        addiu   $v0, $v0, 15
1:      sra     $v0, $v0, 4
        lui     $v1, 0
        addiu   $v1, $v1, 0x4BA4
        sll     $v0, $v0, 2
        addu    $v0, $v0, $v1
        lw      $v0, 0($v0)
        nop
        bne     $v0, $zero, 2f
        nop
        addiu   $sp, $sp, -32
        sw      $ra, 0x1C($sp)
        jal     CARD_RESULT_RESET
        sw      $v0, 0x10($sp)
        lw      $ra, 0x1C($sp)
        lw      $v0, 0x10($sp)
        jr      $ra
        addiu   $sp, $sp, 32
2:      jr      $ra
        addiu   $v0, $zero, 1

.macro CHECK_RESTORE
        lw      $ra, 0x24($sp)
        lw      $s4, 0x20($sp)
        lw      $s3, 0x1C($sp)
        lw      $s2, 0x18($sp)
        lw      $s1, 0x14($sp)
        lw      $s0, 0x10($sp)
.endm
# Card check: reads sector 0. v0 = 1 when it carries the mark; a new card
# reloads the directory; an unmarked card is formatted when automatic
# formatting is on; a refused read empties the port's directory and broken
# list. Every other outcome is 0.
FUNC card_check, 0xBFC01830
        addiu   $sp, $sp, -40
        sw      $s3, 0x1C($sp)
        sw      $s1, 0x14($sp)
        sw      $ra, 0x24($sp)
        sw      $s4, 0x20($sp)
        sw      $s2, 0x18($sp)
        sw      $s0, 0x10($sp)
        or      $s3, $a0, $zero
        PORT    $s1, $a0
        sll     $s2, $s1, 7
        addiu   $s2, $s2, 0x4D28
        or      $a1, $zero, $zero
        or      $a2, $s2, $zero
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $t1, $zero, 0x4F
        bne     $v0, $zero, 3f
        or      $s0, $v0, $zero
        DIR_OF  $s2, $s1                # refused: the directory copy is zeroed
        addiu   $s4, $zero, 15
        or      $s3, $zero, $zero
1:      or      $a0, $s2, $zero
        jal     ZERO_FILL
        addiu   $a1, $zero, 32
        addiu   $s3, $s3, 1
        bne     $s3, $s4, 1b
        addiu   $s2, $s2, 32
        BROKEN_OF $v0, $s1
        addiu   $v1, $v0, 80
        addiu   $a0, $zero, -1
2:      sw      $a0, 0($v0)
        addiu   $v0, $v0, 4
        bne     $v0, $v1, 2b
        nop
        b       9f
        or      $v0, $s0, $zero
3:      jal     CARD_WAIT_CODE
        nop
        addiu   $v1, $zero, 3
        beq     $v0, $v1, 5f            # a new card
        nop
        bne     $v0, $zero, 9f
        or      $v0, $zero, $zero
        lbu     $v0, 0($s2)
        lbu     $v1, 1($s2)
        addiu   $a0, $zero, 0x4D
        bne     $v0, $a0, 4f
        addiu   $a0, $zero, 0x43
        bne     $v1, $a0, 4f
        nop
        b       9f
        addiu   $v0, $zero, 1
4:      lw      $v0, 0x4BA0($zero)
        nop
        beq     $v0, $zero, 9f
        or      $v0, $zero, $zero
        or      $a0, $s3, $zero
        CHECK_RESTORE
        j       card_format
        addiu   $sp, $sp, 40
5:      or      $a0, $s3, $zero
        CHECK_RESTORE
        j       card_dir_load
        addiu   $sp, $sp, 40
9:      CHECK_RESTORE
        jr      $ra
        addiu   $sp, $sp, 40

# Format of a file record's card: error word 0 and v0 = 0 when the port was
# idle and the formatter succeeded, else error 16 and v0 = 1.
FUNC card_format_file, 0xBFC019B4
        addiu   $sp, $sp, -40
        sw      $s1, 0x20($sp)
        sw      $ra, 0x24($sp)
        sw      $s0, 0x1C($sp)
        or      $s1, $a0, $zero
        lw      $a0, 4($a0)
        nop
        bltz    $a0, 1f
        addiu   $v0, $a0, 15
        or      $v0, $a0, $zero
1:      sra     $v0, $v0, 4
        lui     $v1, 0
        addiu   $v1, $v1, 0x4BA4
        sll     $v0, $v0, 2
        addu    $v0, $v0, $v1
        lw      $s0, 0($v0)
        nop
        bne     $s0, $zero, 3f
        nop
        jal     CARD_RESULT_RESET
        sw      $a0, 0x10($sp)
        lw      $a0, 0x10($sp)
        jal     card_format
        nop
        beq     $v0, $zero, 3f
        or      $v0, $zero, $zero
2:      sw      $v0, 0x18($s1)
        lw      $ra, 0x24($sp)
        lw      $s1, 0x20($sp)
        or      $v0, $s0, $zero
        lw      $s0, 0x1C($sp)
        jr      $ra
        addiu   $sp, $sp, 40
3:      addiu   $v0, $zero, 16
        b       2b
        addiu   $s0, $zero, 1

# Message and halt with the caller's return address in the first print.
.macro HALT_WITH_CALLER text
        lui     $a1, 0xBFC1
        addiu   $a1, $a1, (\text - 0xBFC10000)
        lui     $a0, 0xBFC1
        addiu   $a0, $a0, -0x6970       # 0xBFC09690
        addiu   $sp, $sp, -24
        sw      $ra, 0x14($sp)
        or      $a2, $ra, $zero
        jal     DEBUG_PRINT
        nop
        lui     $a0, 0xBFC1
        jal     DEBUG_PRINT
        addiu   $a0, $a0, -0x6990       # 0xBFC09670
        lui     $v0, 0x1F80
        sb      $zero, 0x2081($v0)
1:      b       1b
        nop
.endm
FUNC card_halt_caller, 0xBFC01A44
        HALT_WITH_CALLER 0xBFC09684

# Name search from entry a1 of channel a0's directory for the pattern a2
# ("?" any one byte, and at the name's end any rest): the first entry in
# the state C0:1D asks for (0: 0x51, else 0xA1) whose name matches. v0 =
# its number, also kept in 0x51F0; -1 when none matches.
FUNC card_name_search, 0xBFC01A84
        addiu   $sp, $sp, -48
        sw      $s2, 0x18($sp)
        sw      $s0, 0x10($sp)
        sw      $ra, 0x2C($sp)
        sw      $s6, 0x28($sp)
        sw      $s5, 0x24($sp)
        sw      $s4, 0x20($sp)
        sw      $s3, 0x1C($sp)
        sw      $s1, 0x14($sp)
        or      $s0, $a1, $zero
        or      $s2, $a2, $zero
        PORT    $v0, $a0
        sll     $v1, $v0, 4
        subu    $v1, $v1, $v0
        addu    $v1, $v1, $s0
        sll     $v1, $v1, 5
        addiu   $s1, $v1, 0x4E28
        addiu   $s3, $zero, 0xC0
        addiu   $s4, $zero, 0x3F
        addiu   $s5, $zero, 0xA1
        addiu   $s6, $zero, 0x51
1:      slti    $v0, $s0, 15
        beq     $v0, $zero, 8f
        nop
        jalr    $s3
        addiu   $t1, $zero, 0x1D
        lw      $v1, 0($s1)
        beq     $v0, $zero, 2f
        or      $a0, $s6, $zero
        or      $a0, $s5, $zero
2:      bne     $v1, $a0, 7f
        addiu   $a1, $s1, 10            # the name
        lbu     $v0, 0($a1)
        nop
        beq     $v0, $zero, 7f          # an empty name never matches
        or      $a2, $s2, $zero
3:      lbu     $v0, 0($a1)
        lbu     $v1, 0($a2)
        beq     $v0, $zero, 5f
        nop
        beq     $v1, $s4, 4f
        nop
        bne     $v1, $v0, 7f
        nop
4:      addiu   $a1, $a1, 1
        b       3b
        addiu   $a2, $a2, 1
5:      beq     $v1, $zero, 6f
        nop
        bne     $v1, $s4, 7f
        nop
6:      sw      $s0, 0x51F0($zero)
        b       9f
        or      $v0, $s0, $zero
7:      addiu   $s0, $s0, 1
        b       1b
        addiu   $s1, $s1, 32
8:      addiu   $v0, $zero, -1
9:      lw      $ra, 0x2C($sp)
        lw      $s6, 0x28($sp)
        lw      $s5, 0x24($sp)
        lw      $s4, 0x20($sp)
        lw      $s3, 0x1C($sp)
        lw      $s2, 0x18($sp)
        lw      $s1, 0x14($sp)
        lw      $s0, 0x10($sp)
        jr      $ra
        addiu   $sp, $sp, 48

# Open of a card file (a0 = the file record, a1 = the name, a2 = the open
# mode): an existing file, or with mode bit 0x200 a new one of mode >> 16
# blocks, allocated from the free entries and written back. v0 = 0 with
# the record's first entry, size, position 0 and error 0; else v0 = 1 and
# the error word says why (16 busy or no card, 2 no file, 17 exists, 28 no
# room; 16 also when the new entries could not be written, which frees
# them again).
FUNC card_open, 0xBFC01BC4
        addiu   $sp, $sp, -136
        sw      $s7, 0x7C($sp)
        sw      $s4, 0x70($sp)
        sw      $s1, 0x64($sp)
        sw      $s0, 0x60($sp)
        sw      $ra, 0x84($sp)
        sw      $fp, 0x80($sp)
        sw      $s6, 0x78($sp)
        sw      $s5, 0x74($sp)
        sw      $s3, 0x6C($sp)
        sw      $s2, 0x68($sp)
        or      $s1, $a0, $zero
        or      $s4, $a1, $zero
        or      $s7, $a2, $zero
        lw      $s2, 4($a0)             # the channel
        addiu   $v0, $zero, 16
        sw      $v0, 0x18($a0)
        PORT    $s0, $s2
        sll     $v0, $s0, 2
        lw      $s3, 0x4BA4($v0)        # the port's state
        nop
        bne     $s3, $zero, .Lopen_fail
        nop
        jal     CARD_RESULT_RESET
        nop
        andi    $v0, $s7, 0x8000
        bne     $v0, $zero, 1f          # the cached directory is used as it is
        nop
        jal     card_check
        or      $a0, $s2, $zero
        beq     $v0, $zero, .Lopen_fail
        nop
1:      DIR_OF  $s6, $s0
        or      $a0, $zero, $zero
        addiu   $v0, $zero, 0xC0
        jalr    $v0
        addiu   $t1, $zero, 0x1A
        or      $a0, $s2, $zero
        or      $a1, $zero, $zero
        jal     card_name_search
        or      $a2, $s4, $zero
        andi    $v1, $s7, 0x200
        bne     $v1, $zero, 2f
        addiu   $v1, $zero, -1
        bne     $v0, $v1, .Lopen_found
        or      $s0, $v0, $zero
        b       .Lopen_fail_code
        addiu   $v0, $zero, 2
2:      bne     $v0, $v1, .Lopen_fail_code
        addiu   $v0, $zero, 17
        or      $t0, $zero, $zero       # free entries, the marks cleared
        or      $t2, $zero, $zero
        addiu   $t3, $zero, 15
        addiu   $t4, $sp, 0x10
        or      $t5, $s6, $zero
        addiu   $t6, $zero, 0xA0
3:      sw      $zero, 0($t4)
        lw      $v0, 0($t5)
        addiu   $t2, $t2, 1
        andi    $v0, $v0, 0xF0
        bne     $v0, $t6, 4f
        addiu   $t4, $t4, 4
        addiu   $t0, $t0, 1
4:      bne     $t2, $t3, 3b
        addiu   $t5, $t5, 32
        srl     $a3, $s7, 16            # blocks asked for
        sll     $v0, $a3, 13
        sw      $v0, 0x20($s1)
        sltu    $v0, $t0, $a3
        bne     $v0, $zero, .Lopen_fail_code
        addiu   $v0, $zero, 28
        beq     $t0, $zero, .Lopen_fail_code    # even a 0-block file takes an entry
        addiu   $v0, $zero, 28
        or      $fp, $zero, $zero       # entry i
        or      $a2, $zero, $zero       # blocks allocated
        or      $t5, $s6, $zero
5:      lw      $v0, 0($t5)
        sll     $t4, $fp, 2
        andi    $v0, $v0, 0xF0
        bne     $v0, $t6, 10f
        addu    $t4, $sp, $t4
        bne     $a2, $zero, 8f
        addiu   $v1, $zero, 0x52
        addiu   $v1, $zero, 0x51        # the first block: state, size, name
        sw      $v1, 0($t5)
        sw      $v1, 0x10($t4)
        lw      $v0, 0x20($s1)
        or      $s0, $fp, $zero
        sw      $v0, 4($t5)
        or      $a0, $s4, $zero
        addiu   $a1, $t5, 10
        addiu   $t7, $t5, 30
        or      $t8, $zero, $zero
6:      bne     $t8, $zero, 7f          # zeros after the name's end
        or      $v0, $zero, $zero
        lbu     $v0, 0($a0)
        addiu   $a0, $a0, 1
        sltiu   $t8, $v0, 1
7:      sb      $v0, 0($a1)
        addiu   $a1, $a1, 1
        bne     $a1, $t7, 6b
        nop
        b       9f
        nop
8:      sll     $v0, $s5, 5             # a further block: linked from the last
        addu    $v0, $s6, $v0
        sh      $fp, 8($v0)
        sw      $v1, 0($t5)
        sw      $v1, 0x10($t4)
9:      addiu   $v0, $a2, 1
        sltu    $v1, $v0, $a3
        beq     $v1, $zero, 11f
        nop
        or      $s5, $fp, $zero
        or      $a2, $v0, $zero
10:     addiu   $fp, $fp, 1
        slti    $v0, $fp, 15
        bne     $v0, $zero, 5b
        addiu   $t5, $t5, 32
        b       .Lopen_fail_code
        addiu   $v0, $zero, 28
11:     addiu   $v1, $zero, -1          # the last block
        sh      $v1, 8($t5)
        slti    $v1, $v0, 2
        bne     $v1, $zero, 12f
        addiu   $v1, $zero, 0x53
        sw      $v1, 0($t5)
12:     or      $a0, $s2, $zero
        jal     card_dir_commit
        addiu   $a1, $sp, 0x10
        beq     $v0, $zero, .Lopen_found
        nop
        addiu   $t4, $sp, 0x10          # not written: free the entries again
        addiu   $t3, $sp, 0x4C
        or      $t5, $s6, $zero
        addiu   $t6, $zero, 0xA0
        addiu   $t7, $zero, -1
13:     lw      $v0, 0($t4)
        addiu   $t4, $t4, 4
        beq     $v0, $zero, 14f
        nop
        sw      $zero, 4($t5)
        sh      $t7, 8($t5)
        sw      $t6, 0($t5)
14:     bne     $t4, $t3, 13b
        addiu   $t5, $t5, 32
        b       .Lopen_fail_code
        addiu   $v0, $zero, 16
.Lopen_found:
        sll     $v0, $s0, 5
        addu    $v0, $s6, $v0
        lw      $v0, 4($v0)
        sw      $s0, 0x24($s1)
        sw      $zero, 0x10($s1)
        sw      $zero, 0x18($s1)
        sw      $v0, 0x20($s1)
        b       .Lopen_out
        or      $v0, $s3, $zero
.Lopen_fail_code:
        sw      $v0, 0x18($s1)
.Lopen_fail:
        addiu   $v0, $zero, 1
.Lopen_out:
        lw      $ra, 0x84($sp)
        lw      $fp, 0x80($sp)
        lw      $s7, 0x7C($sp)
        lw      $s6, 0x78($sp)
        lw      $s5, 0x74($sp)
        lw      $s4, 0x70($sp)
        lw      $s2, 0x68($sp)
        lw      $s1, 0x64($sp)
        lw      $s0, 0x60($sp)
        lw      $s3, 0x6C($sp)
        jr      $ra
        addiu   $sp, $sp, 136

# The start the erase and rename share: the channel to s1, error 16 in the
# record (s3), p to s2; a busy port, or a card that fails the check, fail
# at once. Ends with C0:1A made. 
.macro ER_START fail
        lw      $s1, 4($a0)
        addiu   $v0, $zero, 16
        sw      $v0, 0x18($a0)
        PORT    $s2, $s1
        sll     $v0, $s2, 2
        lw      $v0, 0x4BA4($v0)
        nop
        bne     $v0, $zero, \fail
        nop
        jal     CARD_RESULT_RESET
        nop
        jal     card_check
        or      $a0, $s1, $zero
        beq     $v0, $zero, \fail
        addiu   $t1, $zero, 0x1A
        addiu   $v0, $zero, 0xC0
        jalr    $v0
        or      $a0, $zero, $zero
.endm
# Clears the 15 marks at sp+0x10 (with a2 and a3).
.macro MARKS_CLEAR
        addiu   $a2, $sp, 0x10
        addiu   $a3, $sp, 0x4C
92:     addiu   $a2, $a2, 4
        bne     $a2, $a3, 92b
        sw      $zero, -4($a2)
.endm
# Copies the name at a1 into the name field at a0, its 0 included, at most
# 21 characters; a longer name is cut there and still ends with a 0.
.macro NAME_COPY
        addiu   $a2, $a0, 21
93:     lbu     $v0, 0($a1)
        addiu   $a1, $a1, 1
        beq     $a0, $a2, 94f
        sb      $v0, 0($a0)
        bne     $v0, $zero, 93b
        addiu   $a0, $a0, 1
        b       95f
        nop
94:     sb      $zero, 0($a0)
95:
.endm

# Erase of a card file (a0 = the record, a1 = the name): its blocks become
# 0xA1, 0xA2, 0xA3 and their sectors are written. v0 = 0, or 1 with error 2
# (no such file) or 16 (busy, no card, or the write-back failed: then the
# entries it marked are freed in RAM). The chain is followed no further
# than the size says nor past a link outside the directory.
FUNC card_erase, 0xBFC01EEC
        addiu   $sp, $sp, -120
        sw      $s3, 0x68($sp)
        sw      $s2, 0x64($sp)
        sw      $s0, 0x5C($sp)
        sw      $ra, 0x74($sp)
        sw      $s5, 0x70($sp)
        sw      $s4, 0x6C($sp)
        sw      $s1, 0x60($sp)
        or      $s3, $a0, $zero
        or      $s0, $a1, $zero
        ER_START 9f
        or      $a0, $s1, $zero
        or      $a1, $zero, $zero
        jal     card_name_search
        or      $a2, $s0, $zero
        addiu   $v1, $zero, -1
        beq     $v0, $v1, 8f
        addiu   $t0, $zero, 2
        MARKS_CLEAR
        DIR_OF  $s4, $s2
        sll     $a0, $v0, 5
        addu    $a0, $s4, $a0           # the first entry
        addiu   $v1, $zero, 0xA1
        sw      $v1, 0($a0)
        sll     $v1, $v0, 2
        addu    $v1, $sp, $v1
        addiu   $t0, $zero, 0x51
        sw      $t0, 0x10($v1)
        lw      $t2, 4($a0)
        lh      $a1, 8($a0)             # e
        bgez    $t2, 1f
        addiu   $t3, $zero, -1
        addiu   $t2, $t2, 0x1FFF
1:      sra     $t2, $t2, 13
        addiu   $t2, $t2, -1            # c
        addiu   $t4, $zero, 0x52
        addiu   $t5, $zero, 0x53
2:      blez    $t2, 4f
        sltiu   $v0, $a1, 15            # a link outside the directory ends it
        beq     $v0, $zero, 4f
        sll     $a0, $a1, 5
        addu    $a0, $s4, $a0
        lw      $v0, 0($a0)
        lh      $v1, 8($a0)
        sll     $a2, $a1, 2
        addu    $a2, $sp, $a2
        bne     $v1, $t3, 3f
        nop
        bne     $v0, $t5, 4f            # the last block
        addiu   $v0, $zero, 0xA3
        sw      $v0, 0($a0)
        b       4f
        sw      $t4, 0x10($a2)
3:      bne     $v0, $t4, 4f
        addiu   $v0, $zero, 0xA2
        sw      $v0, 0($a0)
        sw      $t4, 0x10($a2)
        addiu   $t2, $t2, -1
        b       2b
        or      $a1, $v1, $zero
4:      or      $a0, $s1, $zero
        jal     card_dir_commit
        addiu   $a1, $sp, 0x10
        beq     $v0, $zero, 8f
        or      $t0, $zero, $zero
        addiu   $v0, $sp, 0x10          # not written: free what was marked
        addiu   $v1, $sp, 0x4C
        or      $a0, $s4, $zero
        addiu   $a1, $zero, -1
        addiu   $a2, $zero, 0xA0
5:      lw      $a3, 0($v0)
        addiu   $v0, $v0, 4
        beq     $a3, $zero, 6f
        nop
        sw      $zero, 4($a0)
        sh      $a1, 8($a0)
        sw      $a2, 0($a0)
6:      bne     $v0, $v1, 5b
        addiu   $a0, $a0, 32
        addiu   $t0, $zero, 16
8:      sw      $t0, 0x18($s3)
        b       10f
        sltu    $v0, $zero, $t0
9:      addiu   $v0, $zero, 1
10:     lw      $ra, 0x74($sp)
        lw      $s5, 0x70($sp)
        lw      $s4, 0x6C($sp)
        lw      $s3, 0x68($sp)
        lw      $s2, 0x64($sp)
        lw      $s1, 0x60($sp)
        lw      $s0, 0x5C($sp)
        jr      $ra
        addiu   $sp, $sp, 120

.macro LIST_RESTORE
        lw      $ra, 0x24($sp)
        lw      $s2, 0x20($sp)
        lw      $s1, 0x1C($sp)
        lw      $s0, 0x18($sp)
.endm
# Next file of a listing (a0 = the file record, a1 = the file information
# record): the search goes on after the last match with the pattern at
# 0x51F4; v0 = a1 with its name, attribute, size and first sector, or 0
# with error 2 (no further file) or 16 (busy).
FUNC card_list_next, 0xBFC02144
        addiu   $sp, $sp, -40
        sw      $s2, 0x20($sp)
        sw      $s1, 0x1C($sp)
        sw      $s0, 0x18($sp)
        sw      $ra, 0x24($sp)
        or      $s2, $a0, $zero
        or      $s0, $a1, $zero
        lw      $a0, 4($a0)
        nop
        sw      $a0, 0x10($sp)
        PORT    $s1, $a0
        sll     $v0, $s1, 2
        lw      $v0, 0x4BA4($v0)
        nop
        bne     $v0, $zero, 2f
        addiu   $v1, $zero, 16
        jal     CARD_RESULT_RESET
        nop
        lw      $a1, 0x51F0($zero)
        lw      $a0, 0x10($sp)
        addiu   $a1, $a1, 1
        jal     card_name_search
        addiu   $a2, $zero, 0x51F4
        addiu   $v1, $zero, -1
        beq     $v0, $v1, 2f
        addiu   $v1, $zero, 2
        DIR_OF  $a0, $s1
        sll     $v1, $v0, 5
        addu    $a0, $a0, $v1           # the entry
        lw      $v1, 0($a0)
        addiu   $v0, $v0, 1
        andi    $v1, $v1, 0xF0
        sw      $v1, 0x14($s0)
        sll     $v0, $v0, 6
        sw      $v0, 0x20($s0)
        lw      $v1, 4($a0)
        addiu   $a0, $a0, 10
        sw      $v1, 0x18($s0)
        or      $a1, $s0, $zero
        addiu   $a2, $s0, 20            # at most 20 name bytes, then its 0
1:      lbu     $v1, 0($a0)
        addiu   $a0, $a0, 1
        beq     $a1, $a2, 3f
        sb      $v1, 0($a1)
        bne     $v1, $zero, 1b
        addiu   $a1, $a1, 1
        b       4f
        nop
3:      sb      $zero, 0($a1)
4:      or      $v1, $zero, $zero
        b       5f
        or      $v0, $s0, $zero
2:      or      $v0, $zero, $zero
5:      sw      $v1, 0x18($s2)
        LIST_RESTORE
        jr      $ra
        addiu   $sp, $sp, 40

# Start of a listing (a0 = the file record, a1 = the name, "?" any byte and
# "*" any rest, a2 = the information record): the card check, the pattern
# in 0x51F4 (at most 20 bytes and its 0), the search position reset, then
# the first file. v0 as the next file's, or 0 with error 16.
FUNC card_list_first, 0xBFC02258
        addiu   $sp, $sp, -40
        sw      $s0, 0x18($sp)
        sw      $ra, 0x24($sp)
        sw      $s2, 0x20($sp)
        sw      $s1, 0x1C($sp)
        sw      $a2, 0x10($sp)
        or      $s2, $a0, $zero
        or      $s0, $a1, $zero
        lw      $s1, 4($a0)
        addiu   $v0, $zero, 16
        sw      $v0, 0x18($a0)
        PORT    $v0, $s1
        sll     $v0, $v0, 2
        lw      $v0, 0x4BA4($v0)
        nop
        bne     $v0, $zero, 9f
        nop
        jal     CARD_RESULT_RESET
        nop
        jal     card_check
        or      $a0, $s1, $zero
        beq     $v0, $zero, 9f
        addiu   $v1, $zero, 0x3F
        addiu   $a0, $zero, 0x51F4      # 19 "?" first
        addiu   $a1, $zero, 0x5207
1:      addiu   $a0, $a0, 1
        bne     $a0, $a1, 1b
        sb      $v1, -1($a0)
        lbu     $v0, 0($s0)
        nop
        bne     $v0, $zero, 2f
        addiu   $a0, $zero, 0x51F4
        b       8f
        sb      $zero, 0x5207($zero)    # an empty name: 19 "?"
2:      addiu   $a1, $zero, 0x5208
        addiu   $a2, $zero, 0x2A
3:      lbu     $v0, 0($s0)
        addiu   $s0, $s0, 1
        beq     $a0, $a1, 6f            # 20 bytes: the pattern ends here
        nop
        beq     $v0, $a2, 5f
        nop
        sb      $v0, 0($a0)
        bne     $v0, $zero, 3b
        addiu   $a0, $a0, 1
        b       8f
        nop
4:      sb      $v1, 0($a0)             # "*": "?" up to 0x5207
        addiu   $a0, $a0, 1
5:      bne     $a0, $a1, 4b
        nop
6:      sb      $zero, 0($a0)
8:      lw      $a1, 0x10($sp)
        or      $a0, $s2, $zero
        addiu   $v0, $zero, -1
        sw      $v0, 0x51F0($zero)
        LIST_RESTORE
        j       card_list_next
        addiu   $sp, $sp, 40
9:      or      $v0, $zero, $zero
        LIST_RESTORE
        jr      $ra
        addiu   $sp, $sp, 40

# Rename of a card file (a0 = the old name's record, a1 = the old name,
# a3 = the new name): the new name goes into the file's first entry and
# that sector is written. v0 = 0, or 1 with error 17 (the new name is
# taken), 2 (no such file) or 16 (busy, no card, or the write-back failed:
# the old-name argument is put back).
FUNC card_rename, 0xBFC023C8
        addiu   $sp, $sp, -112
        sw      $s4, 0x64($sp)
        sw      $s3, 0x60($sp)
        sw      $s2, 0x5C($sp)
        sw      $s0, 0x54($sp)
        sw      $ra, 0x6C($sp)
        sw      $s5, 0x68($sp)
        sw      $s1, 0x58($sp)
        or      $s0, $a0, $zero
        or      $s4, $a1, $zero         # old name
        or      $s3, $a3, $zero         # new name
        ER_START 9f
        or      $a0, $s1, $zero
        or      $a1, $zero, $zero
        jal     card_name_search
        or      $a2, $s3, $zero
        addiu   $v1, $zero, -1
        bne     $v0, $v1, 8f
        addiu   $t0, $zero, 17
        or      $a0, $s1, $zero
        or      $a1, $zero, $zero
        jal     card_name_search
        or      $a2, $s4, $zero
        addiu   $v1, $zero, -1
        beq     $v0, $v1, 8f
        addiu   $t0, $zero, 2
        MARKS_CLEAR
        sll     $v1, $v0, 2
        addu    $v1, $sp, $v1
        addiu   $t0, $zero, 0x51
        sw      $t0, 0x10($v1)
        DIR_OF  $a0, $s2
        sll     $v0, $v0, 5
        addu    $a0, $a0, $v0
        addiu   $s2, $a0, 10            # the entry's name field
        or      $a0, $s2, $zero
        jal     .Lrn_copy
        or      $a1, $s3, $zero
        or      $a0, $s1, $zero
        jal     card_dir_commit
        addiu   $a1, $sp, 0x10
        beq     $v0, $zero, 8f
        or      $t0, $zero, $zero
        or      $a0, $s2, $zero         # not written: the old name again
        jal     .Lrn_copy
        or      $a1, $s4, $zero
        addiu   $t0, $zero, 16
8:      sw      $t0, 0x18($s0)
        b       10f
        sltu    $v0, $zero, $t0
9:      addiu   $v0, $zero, 1
10:     lw      $ra, 0x6C($sp)
        lw      $s5, 0x68($sp)
        lw      $s4, 0x64($sp)
        lw      $s3, 0x60($sp)
        lw      $s2, 0x5C($sp)
        lw      $s1, 0x58($sp)
        lw      $s0, 0x54($sp)
        jr      $ra
        addiu   $sp, $sp, 112
.Lrn_copy:
        NAME_COPY
        jr      $ra
        nop

FUNC card_halt_caller_2, 0xBFC02554
        HALT_WITH_CALLER 0xBFC096C8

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

.macro RW_SAVE
        sw      $fp, 0x48($sp)
        sw      $s7, 0x44($sp)
        sw      $s6, 0x40($sp)
        sw      $ra, 0x4C($sp)
        sw      $s5, 0x3C($sp)
        sw      $s4, 0x38($sp)
        sw      $s3, 0x34($sp)
        sw      $s2, 0x30($sp)
        sw      $s1, 0x2C($sp)
        sw      $s0, 0x28($sp)
.endm
.macro RW_RESTORE
        lw      $ra, 0x4C($sp)
        lw      $fp, 0x48($sp)
        lw      $s7, 0x44($sp)
        lw      $s6, 0x40($sp)
        lw      $s5, 0x3C($sp)
        lw      $s4, 0x38($sp)
        lw      $s3, 0x34($sp)
        lw      $s2, 0x30($sp)
        lw      $s1, 0x2C($sp)
        lw      $s0, 0x28($sp)
.endm
# The start both transfers share: fp = the record, s7 = the buffer, s5 =
# the channel, sp+0x10 = the port, s4 = port * 4, s1 = the first file
# sector, s3 = the sectors asked for, sp+0x58 = the byte count. A busy
# port returns -1; a position off a sector or not below the size stores
# 22 and returns -1.
.macro RW_START out, bad
        sw      $a2, 0x58($sp)
        or      $fp, $a0, $zero
        or      $s7, $a1, $zero
        lw      $s5, 4($a0)
        addiu   $s0, $zero, -1
        PORT    $v0, $s5
        sw      $v0, 0x10($sp)
        sll     $s4, $v0, 2
        lw      $v0, 0x4BA4($s4)
        nop
        bne     $v0, $zero, \out
        nop
        jal     CARD_RESULT_RESET
        nop
        lw      $s1, 0x10($fp)
        lw      $v1, 0x20($fp)
        andi    $v0, $s1, 0x7F
        bne     $v0, $zero, \bad
        sltu    $v0, $s1, $v1
        beq     $v0, $zero, \bad
        srl     $s1, $s1, 7
        lw      $a2, 0x58($sp)
        nop
        sra     $v0, $a2, 31
        andi    $v0, $v0, 127
        addu    $v0, $v0, $a2
        sra     $s3, $v0, 7
.endm
# Chunk size: the sectors left in the block of file sector s1, at most s3.
# A larger chunk would run into the next block on the card, whatever file
# it belongs to.
.macro RW_CHUNK
        andi    $v0, $s1, 63
        addiu   $v1, $zero, 64
        subu    $v1, $v1, $v0
        slt     $v0, $s3, $v1
        beq     $v0, $zero, 91f
        or      $s0, $v1, $zero
        or      $s0, $s3, $zero
91:
.endm
# The finish of a synchronous transfer: error 0, the position advanced by
# the sectors done (sp+0x14), the port idle; v0 = the bytes done.
.macro RW_FINISH
        sw      $zero, 0x18($fp)
        lw      $v0, 0x14($sp)
        lw      $v1, 0x10($fp)
        sll     $v0, $v0, 7
        addu    $v1, $v1, $v0
        sw      $v1, 0x10($fp)
        sw      $zero, 0x4BA4($s4)
.endm

# Read of a card file: a0 = the record, a1 = the buffer, a2 = the byte
# count. Whole sectors from the position on, chunk by chunk through the
# sector map; with flag 0x8000 only the first sector is started and the
# completion handler goes on. v0 = the bytes read, or minus the port's
# failure code when it stopped early, or -1 (error 22 for a position off a
# sector, at or past the size, or past the file's last block).
FUNC card_file_read, 0xBFC02640
        addiu   $sp, $sp, -80
        RW_SAVE
        RW_START .Lrd_out, .Lrd_bad
        lw      $v0, 0($fp)
        nop
        andi    $v0, $v0, 0x8000
        bne     $v0, $zero, .Lrd_async
        sw      $zero, 0x14($sp)        # sectors done
.Lrd_chunk:
        blez    $s3, .Lrd_finish
        nop
        RW_CHUNK
        lw      $a0, 0x10($sp)
        lw      $a1, 0x24($fp)
        jal     card_file_sector
        or      $a2, $s1, $zero
        addiu   $v1, $zero, -1
        beq     $v0, $v1, .Lrd_unmapped
        or      $s2, $v0, $zero         # the chunk's first card sector
        addu    $v0, $s2, $s0
        sw      $v0, 0x20($sp)
        or      $s6, $zero, $zero       # bytes of the chunk
1:      lw      $a0, 0x10($sp)
        jal     card_broken_lookup
        or      $a1, $s2, $zero
        addiu   $v1, $zero, -1
        bne     $v0, $v1, 2f
        or      $a1, $v0, $zero
        or      $a1, $s2, $zero
2:      or      $a0, $s5, $zero
        addu    $a2, $s7, $s6
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $t1, $zero, 0x4F
        beq     $v0, $zero, 3f          # refused: the chunk counts nothing
        nop
        jal     CARD_WAIT_CODE
        nop
        bne     $v0, $zero, .Lrd_failed
        addiu   $s2, $s2, 1
        lw      $v0, 0x20($sp)
        addiu   $s6, $s6, 128
        bne     $s2, $v0, 1b
        nop
        b       4f
        nop
3:      or      $s6, $zero, $zero
4:      sll     $v0, $s0, 7
        bne     $s6, $v0, .Lrd_finish
        nop
        lw      $v1, 0x14($sp)
        subu    $s3, $s3, $s0
        addu    $v1, $v1, $s0
        sw      $v1, 0x14($sp)
        addu    $s1, $s1, $s0
        b       .Lrd_chunk
        addu    $s7, $s7, $s6
.Lrd_failed:
        sw      $v0, 0x51E8($s4)
.Lrd_finish:
        RW_FINISH
        lw      $v1, 0x58($sp)
        nop
        beq     $v0, $v1, .Lrd_out
        or      $s0, $v0, $zero
        lw      $s0, 0x51E8($s4)
        nop
        b       .Lrd_out
        subu    $s0, $zero, $s0
.Lrd_unmapped:
        RW_FINISH
        b       .Lrd_bad
        nop
.Lrd_async:
        lw      $v0, 0x4BA4($s4)
        nop
        bne     $v0, $zero, .Lrd_out
        addiu   $v0, $zero, 2
        sw      $v0, 0x4BA4($s4)
        sw      $s1, 0x4BCC($s4)
        sw      $s3, 0x4BC4($s4)
        sw      $s7, 0x4BB4($s4)
        sw      $fp, 0x4BAC($s4)
        jal     CARD_RESULT_RESET
        or      $s0, $zero, $zero
        bne     $s3, $zero, 5f
        nop
        sw      $zero, 0x18($fp)        # nothing to read: finished at once
        addiu   $v0, $zero, 1
        sw      $v0, 0x4C00($zero)
        lw      $a0, 0x10($sp)
        jal     card_port_reset
        addiu   $a1, $zero, 4
        b       .Lrd_out
        nop
5:      lw      $a0, 0x10($sp)
        lw      $a1, 0x24($fp)
        jal     card_file_sector
        or      $a2, $s1, $zero
        addiu   $v1, $zero, -1
        beq     $v0, $v1, 6f
        or      $s2, $v0, $zero
        lw      $a0, 0x10($sp)
        jal     card_broken_lookup
        or      $a1, $s2, $zero
        addiu   $v1, $zero, -1
        bne     $v0, $v1, 7f
        or      $a1, $v0, $zero
        or      $a1, $s2, $zero
7:      sw      $a1, 0x4BBC($s4)
        addiu   $v0, $zero, 16
        sw      $v0, 0x18($fp)
        or      $a0, $s5, $zero
        or      $a2, $s7, $zero
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $t1, $zero, 0x4F
        beq     $v0, $zero, .Lrd_out
        addiu   $s0, $zero, -1
        sw      $zero, 0x18($fp)
        b       .Lrd_out
        or      $s0, $zero, $zero
6:      sw      $zero, 0x4BA4($s4)      # past the file's last block
.Lrd_bad:
        addiu   $v0, $zero, 22
        sw      $v0, 0x18($fp)
        addiu   $s0, $zero, -1
.Lrd_out:
        or      $v0, $s0, $zero
        RW_RESTORE
        jr      $ra
        addiu   $sp, $sp, 80

# Write of a card file: as the read, with B0:4E, a closing request after
# every chunk, and the sector a wait reports with 4 moved to a replacement
# sector. It never writes past the file's last block: the chunk that would
# start there ends the write with error 22 and -1.
FUNC card_file_write, 0xBFC029A4
        addiu   $sp, $sp, -80
        RW_SAVE
        RW_START .Lwr_out, .Lwr_bad
        lw      $v0, 0($fp)
        nop
        andi    $v0, $v0, 0x8000
        bne     $v0, $zero, .Lwr_async
        sw      $zero, 0x14($sp)
.Lwr_chunk:
        blez    $s3, .Lwr_finish
        nop
        RW_CHUNK
        lw      $a0, 0x10($sp)
        lw      $a1, 0x24($fp)
        jal     card_file_sector
        or      $a2, $s1, $zero
        addiu   $v1, $zero, -1
        beq     $v0, $v1, .Lwr_unmapped
        or      $s2, $v0, $zero
        addu    $v0, $s2, $s0
        sw      $v0, 0x20($sp)
        or      $s6, $s7, $zero         # source of the current sector
1:      jal     .Lwr_mapped             # a1 = the sector to write for s2
        or      $a0, $s2, $zero
        or      $a0, $s5, $zero
        or      $a2, $s6, $zero
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $t1, $zero, 0x4E
        beq     $v0, $zero, 4f          # refused
        nop
        jal     CARD_WAIT_CODE
        nop
        addiu   $v1, $zero, 4
        bne     $v0, $v1, 2f
        nop
        jal     .Lwr_mapped             # 4: the sector before goes elsewhere
        addiu   $a0, $s2, -1
        or      $a0, $s5, $zero
        jal     card_relocate
        addiu   $a2, $s6, -128
        beq     $v0, $zero, .Lwr_reloc_failed
        nop
        or      $v0, $zero, $zero
2:      bne     $v0, $zero, .Lwr_failed
        nop
        addiu   $s2, $s2, 1
        lw      $v0, 0x20($sp)
        nop
        bne     $s2, $v0, 1b
        addiu   $s6, $s6, 128
        jal     card_close_request
        or      $a0, $s5, $zero
        beq     $v0, $zero, .Lwr_finish
        nop
        jal     CARD_WAIT_CODE
        nop
        addiu   $v1, $zero, 4
        bne     $v0, $v1, 3f
        nop
        jal     .Lwr_mapped             # 4: the chunk's last sector
        addiu   $a0, $s2, -1
        or      $a0, $s5, $zero
        jal     card_relocate
        addiu   $a2, $s6, -128
        beq     $v0, $zero, .Lwr_reloc_failed
        nop
        or      $v0, $zero, $zero
3:      bne     $v0, $zero, .Lwr_failed
        nop
        sll     $v0, $s0, 7
        lw      $v1, 0x14($sp)
        subu    $s3, $s3, $s0
        addu    $v1, $v1, $s0
        sw      $v1, 0x14($sp)
        addu    $s1, $s1, $s0
        b       .Lwr_chunk
        addu    $s7, $s7, $v0
4:      b       .Lwr_finish
        nop
.Lwr_reloc_failed:
        addiu   $v0, $zero, 1
.Lwr_failed:
        sw      $v0, 0x51E8($s4)
.Lwr_finish:
        RW_FINISH
        lw      $v1, 0x58($sp)
        nop
        beq     $v0, $v1, .Lwr_out
        or      $s0, $v0, $zero
        lw      $s0, 0x51E8($s4)
        nop
        b       .Lwr_out
        subu    $s0, $zero, $s0
.Lwr_unmapped:
        RW_FINISH
        b       .Lwr_bad
        nop
# a1 = the sector to write for card sector a0: its replacement when the
# broken list names it. Keeps s registers; ra is the caller's own.
.Lwr_mapped:
        or      $t7, $ra, $zero
        or      $t6, $a0, $zero
        or      $a1, $a0, $zero
        lw      $a0, 0x10($sp)
        jal     card_broken_lookup
        nop
        addiu   $v1, $zero, -1
        bne     $v0, $v1, 5f
        or      $a1, $v0, $zero
        or      $a1, $t6, $zero
5:      jr      $t7
        nop
.Lwr_async:
        lw      $v0, 0x4BA4($s4)
        nop
        bne     $v0, $zero, .Lwr_out
        addiu   $v0, $zero, 3
        sw      $v0, 0x4BA4($s4)
        sw      $s1, 0x4BCC($s4)
        sw      $s3, 0x4BC4($s4)
        sw      $s7, 0x4BB4($s4)
        sw      $fp, 0x4BAC($s4)
        jal     CARD_RESULT_RESET
        or      $s0, $zero, $zero
        bne     $s3, $zero, 6f
        nop
        sw      $zero, 0x18($fp)
        addiu   $v0, $zero, 1
        sw      $v0, 0x4C00($zero)
        lw      $a0, 0x10($sp)
        jal     card_port_reset
        addiu   $a1, $zero, 4
        b       .Lwr_out
        nop
6:      lw      $a0, 0x10($sp)
        lw      $a1, 0x24($fp)
        jal     card_file_sector
        or      $a2, $s1, $zero
        addiu   $v1, $zero, -1
        beq     $v0, $v1, 7f
        nop
        jal     .Lwr_mapped
        or      $a0, $v0, $zero
        sw      $a1, 0x4BBC($s4)
        addiu   $v0, $zero, 16
        sw      $v0, 0x18($fp)
        or      $a0, $s5, $zero
        or      $a2, $s7, $zero
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $t1, $zero, 0x4E
        beq     $v0, $zero, .Lwr_out
        addiu   $s0, $zero, -1
        sw      $zero, 0x18($fp)
        b       .Lwr_out
        or      $s0, $zero, $zero
7:      sw      $zero, 0x4BA4($s4)
.Lwr_bad:
        addiu   $v0, $zero, 22
        sw      $v0, 0x18($fp)
        addiu   $s0, $zero, -1
.Lwr_out:
        or      $v0, $s0, $zero
        RW_RESTORE
        jr      $ra
        addiu   $sp, $sp, 80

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
.macro CD_OPEN kind
        ori     $a0, $s1, 3
        ori     $a1, $zero, \kind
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
