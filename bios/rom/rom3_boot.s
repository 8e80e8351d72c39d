# ROM block 3, second half: the start-up sequence, the shell start, the
# expansion check, the card and serial drivers, the kernel-table patch check.
        .include "bios.inc"
        BLOCK rom3b, 0xBFC06C7C

# ROM data of the start-up, by address (kernel-side ROM data area).
        .set    SU_DEFAULTS, 0xBFC095F8 - 0xBFC10000
        .set    SU_BANNER_BYTES, 0xBFC09C14 - 0xBFC10000
        .set    SU_BANNER, 0xBFC09AA4 - 0xBFC10000
        .set    SU_SERVICES, 0xBFC09B00 - 0xBFC10000
        .set    SU_HOOKED, 0xBFC09B10 - 0xBFC10000
        .set    SU_OPENED, 0xBFC09B24 - 0xBFC10000
        .set    SU_KEY_TCB, 0xBFC09B38 - 0xBFC10000
        .set    SU_KEY_EVENT, 0xBFC09B3C - 0xBFC10000
        .set    SU_KEY_STACK, 0xBFC09B44 - 0xBFC10000
        .set    SU_KEY_BOOT, 0xBFC09B4C - 0xBFC10000
        .set    SU_BOOT_PATH, 0xBFC09B54 - 0xBFC10000
        .set    SU_ARGS, 0xBFC09B60 - 0xBFC10000
        .set    SU_LOADING, 0xBFC09B70 - 0xBFC10000
        .set    SU_HEADER, 0xBFC09B84 - 0xBFC10000
        .set    SU_ENTRY, 0xBFC09BB0 - 0xBFC10000
        .set    SU_STACK, 0xBFC09BD8 - 0xBFC10000
        .set    SU_RETURNED, 0xBFC09C04 - 0xBFC10000
        .set    SU_DEVICE, 0xBFC09C1C - 0xBFC10000
        .set    SU_CNF_NAME, 0xBFC09C24 - 0xBFC10000
        .set    SU_EXE_NAME, 0xBFC09C34 - 0xBFC10000
        .set    SU_IDENT, 0xBFC09C40 - 0xBFC10000
# RAM of the start-up, from s1 = 0x10000 (a 16-bit offset reaches it).
        .set    RAM_BOOT_PATH, 0xADD8 - 0x10000
        .set    RAM_HEADER, 0x8D98 - 0x10000
        .set    RAM_CNF_TEXT, 0x8598 - 0x10000
        .set    RAM_CONFIG, 0xAE88 - 0x10000
# Routines of other areas, by address.
        .set    EVENT_TABLE_INIT, 0xBFC05578
        .set    THREAD_TABLES_INIT, 0xBFC06728
        .set    PROGRAM_START, 0xBFC06C54
        .set    CACHE_FLUSH, 0xBFC057F0
        .set    KERNEL_FILL, 0x540

# A call of a routine of another area that may not be written yet: an empty
# ROM word at its entry skips it. Goes once every such routine is in place.
.macro CALL_IF_WRITTEN target
        lui     $t9, 0xBFC0
        lw      $t9, (\target) - 0xBFC00000($t9)
        nop
        beq     $t9, $zero, 102f
        nop
        jal     \target
        nop
102:
.endm
# Progress code \n on the port at s0 = 0xBF800000.
.macro PROGRESS n
        addiu   $v0, $zero, \n
        sb      $v0, 0x2041($s0)
.endm
# Print the ROM text at offset \text from 0xBFC10000; the first argument is
# set in the call's delay slot, so a1 to a3 are set before.
.macro PRINT text
        lui     $a0, 0xBFC1
        jal     bios_printf
        addiu   $a0, $a0, \text
.endm
# Arm the stage jump buffer (0xAE58 = s2 - 0x30); a long jump back with a
# non-zero value ends the start-up with the report of \code.
.macro STAGE code
        jal     bios_setjmp
        addiu   $a0, $s2, -0x30
        beq     $v0, $zero, 101f
        addiu   $a0, $zero, \code
        jal     bios_startup_fatal
        nop
101:
.endm
# The three default boot configuration words into 0xAE88 (s1 = 0x10000).
.macro DEFAULT_CONFIG
        lui     $t0, 0xBFC1
        lw      $v0, SU_DEFAULTS($t0)
        nop
        sw      $v0, RAM_CONFIG($s1)
        lw      $v0, SU_DEFAULTS + 4($t0)
        nop
        sw      $v0, RAM_CONFIG + 4($s1)
        lw      $v0, SU_DEFAULTS + 8($t0)
        nop
        sw      $v0, RAM_CONFIG + 8($s1)
.endm
# The kernel services: heap, chains, syscalls, the default interrupt
# service, events and threads from the configuration words (s2 = 0xAE88),
# the root counters. s0 = 0xC0 is the C-table vector meanwhile.
.macro SERVICES
        addiu   $s0, $zero, 0xC0
        ori     $a0, $zero, 0x8DD8
        addiu   $a1, $zero, 0x2000
        jalr    $s0
        addiu   $t1, $zero, 0x08
        jal     bios_kernel_chains
        nop
        jalr    $s0
        addiu   $t1, $zero, 0x01
        addiu   $a0, $zero, 3
        jalr    $s0
        addiu   $t1, $zero, 0x0C
        lw      $a0, 4($s2)
        CALL_IF_WRITTEN EVENT_TABLE_INIT
        addiu   $a0, $zero, 1
        lw      $a1, 0($s2)
        jal     THREAD_TABLES_INIT
        nop
        addiu   $a0, $zero, 1
        jalr    $s0
        addiu   $t1, $zero, 0x00
.endm

# The start-up sequence: a0 = the configuration file's path, a1 = the
# default executable's. Installs and starts the kernel, runs the shell,
# reads the configuration, loads the executable and starts it; never returns.
FUNC bios_startup, 0xBFC06C7C
        addiu   $sp, $sp, -0x70
        sw      $s0, 0x60($sp)
        sw      $ra, 0x6C($sp)
        sw      $s2, 0x68($sp)
        sw      $s1, 0x64($sp)
        sw      $a0, 0x70($sp)
        sw      $a1, 0x74($sp)
        lui     $s0, 0xBF80
        PROGRESS 1
        mfc0    $v0, $12
        lui     $v1, 0xFFFF
        ori     $v1, $v1, 0xFBFE        # interrupts and the controller's line off
        and     $v0, $v0, $v1
        mtc0    $v0, $12
        jal     bios_spu_mute
        nop
        addiu   $v0, $zero, 2
        jal     bios_install_kernel
        sb      $v0, 0x2041($s0)
        addiu   $v0, $zero, 3
        jal     bios_restore_a_table
        sb      $v0, 0x2041($s0)
        jal     bios_install_call_vectors
        nop
        addiu   $s1, $zero, 0xC0
        jalr    $s1
        addiu   $t1, $zero, 0x1C
        jalr    $s1
        addiu   $t1, $zero, 0x07
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $t1, $zero, 0x18
        addiu   $v0, $zero, 4
        jal     bios_spu_mute
        sb      $v0, 0x2041($s0)
        sw      $zero, 0x1074($s0)      # interrupt mask, then status
        sw      $zero, 0x1070($s0)
        lw      $a0, 0x4C68($zero)
        jalr    $s1
        addiu   $t1, $zero, 0x12
        PROGRESS 5
        addiu   $a0, $sp, 0x10          # the banner buffer
        lui     $a1, 0xBFC1
        addiu   $a1, $a1, SU_BANNER_BYTES
        jal     bios_memcpy
        addiu   $a2, $zero, 8
        addiu   $a0, $sp, 0x18
        or      $a1, $zero, $zero
        jal     bios_memset
        addiu   $a2, $zero, 57
        addiu   $a1, $sp, 0x10
        PRINT   SU_BANNER
        PROGRESS 6
        lui     $s1, 0x1
        jal     bios_spu_mute
        nop
        DEFAULT_CONFIG
        addiu   $s2, $s1, RAM_CONFIG
        PRINT   SU_SERVICES
        SERVICES
        addiu   $a0, $s2, -0x30         # the first stage mutes once more
        jal     bios_spu_mute
        nop
        jal     bios_setjmp
        nop
        beq     $v0, $zero, 1f
        addiu   $a0, $zero, 0x385
        jal     bios_startup_fatal
        nop
1:      lui     $s0, 0xBF80
        addiu   $a0, $zero, 7           # to the shell, with its progress code
        jal     bios_shell_start
        sb      $a0, 0x2041($s0)
        PROGRESS 8
        sw      $zero, 0x1074($s0)
        sw      $zero, 0x1070($s0)
        jal     cd_startup
        nop
        STAGE   0x399
        jal     bios_expansion_hook2
        nop
        PRINT   SU_HOOKED
        STAGE   0x386
        PROGRESS 9
        STAGE   0x387
        lw      $a0, 0x70($sp)          # open the configuration file
        addiu   $t1, $zero, 0x32
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $a1, $zero, 1
        bgez    $v0, .Lsu_opened
        sw      $v0, 0x58($sp)
        STAGE   0x391
        b       .Lsu_defaults
        sw      $zero, 0x180($zero)
.Lsu_opened:
        lw      $a1, 0x70($sp)
        PRINT   SU_OPENED
        STAGE   0x38F
        lw      $a0, 0x58($sp)
        ori     $a1, $zero, 0x8598
        addiu   $a2, $zero, 0x800
        addiu   $t1, $zero, 0x34
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        nop
        beq     $v0, $zero, .Lsu_defaults  # empty: the file stays open
        addu    $v1, $v0, $s1
        sb      $zero, RAM_CNF_TEXT($v1)
        lw      $a0, 0x58($sp)
        addiu   $t1, $zero, 0x36
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        nop
        STAGE   0x390
        or      $a0, $s2, $zero
        or      $a1, $zero, $zero
        jal     bios_memset
        addiu   $a2, $zero, 12
        sb      $zero, RAM_BOOT_PATH($s1)
        sb      $zero, 0x180($zero)
        lui     $a1, 0xBFC1
        addiu   $a1, $a1, SU_KEY_TCB
        jal     bios_cnf_value
        or      $a0, $s2, $zero
        lui     $a1, 0xBFC1
        addiu   $a1, $a1, SU_KEY_EVENT
        jal     bios_cnf_value
        addiu   $a0, $s2, 4
        lui     $a1, 0xBFC1
        addiu   $a1, $a1, SU_KEY_STACK
        jal     bios_cnf_value
        addiu   $a0, $s2, 8
# The boot line: a0 the line, a1 the key and then the scan, a2 the boot
# path, a3 the character, t0 set once the value has begun.
        ori     $a0, $zero, 0x8598
        lui     $a1, 0xBFC1
        addiu   $a1, $a1, SU_KEY_BOOT
        addiu   $t1, $zero, 0x0A
        addiu   $t2, $zero, 0x0D
.Lsu_line:
        jal     bios_cnf_strncmp
        addiu   $a2, $zero, 4
        beq     $v0, $zero, .Lsu_key
        or      $t0, $v0, $zero
.Lsu_skip:
        lb      $v0, 0($a0)             # on to the next line
        nop
        beq     $v0, $zero, .Lsu_settled
        addiu   $a0, $a0, 1
        beq     $v0, $t1, .Lsu_line
        nop
        beq     $v0, $t2, .Lsu_line
        nop
        b       .Lsu_skip
        nop
.Lsu_key:
        addiu   $a1, $a0, 4
.Lsu_equals:
        lb      $a0, 0($a1)             # white space, then "=" (or the end)
        addiu   $a1, $a1, 1
        beq     $a0, $zero, .Lsu_value
        addiu   $v0, $zero, 0x3D
        beq     $a0, $v0, .Lsu_value
        nop
        jal     bios_isspace
        nop
        bne     $v0, $zero, .Lsu_equals
        nop
        b       .Lsu_settled
        nop
.Lsu_value:
        addiu   $a2, $s1, RAM_BOOT_PATH
.Lsu_char:
        lb      $a3, 0($a1)
        addiu   $a1, $a1, 1
        jal     bios_isspace
        or      $a0, $a3, $zero
        beq     $v0, $zero, 2f
        nop
        beq     $t0, $zero, .Lsu_char   # white space before the value
        nop
2:      beq     $a3, $t1, .Lsu_no_args
        nop
        beq     $a3, $zero, .Lsu_no_args
        nop
        beq     $a3, $t2, .Lsu_no_args
        nop
        addiu   $t0, $zero, 1
        addiu   $v0, $zero, 0x09
        beq     $a3, $v0, .Lsu_args
        addiu   $v0, $zero, 0x20
        beq     $a3, $v0, .Lsu_args
        nop
        sb      $a3, 0($a2)
        b       .Lsu_char
        addiu   $a2, $a2, 1
.Lsu_args:
        sb      $zero, 0($a2)
        or      $a2, $zero, $zero       # argument text: up to 127 bytes to the line end
        addiu   $t3, $zero, 0x2401      # 0x00, 0x0A and 0x0D end it
3:      addu    $v0, $a1, $a2
        lbu     $v1, 0($v0)
        nop
        sltiu   $v0, $v1, 14
        beq     $v0, $zero, 4f
        srlv    $v0, $t3, $v1
        andi    $v0, $v0, 1
        bne     $v0, $zero, .Lsu_args_end
        nop
4:      sb      $v1, 0x180($a2)
        addiu   $a2, $a2, 1
        slti    $v0, $a2, 127
        bne     $v0, $zero, 3b
        nop
        b       .Lsu_args_end
        nop
.Lsu_no_args:
        sb      $zero, 0($a2)
        or      $a2, $zero, $zero
.Lsu_args_end:
        sb      $zero, 0x180($a2)
        addiu   $a1, $s1, RAM_BOOT_PATH
        PRINT   SU_BOOT_PATH
        addiu   $a1, $zero, 0x180
        PRINT   SU_ARGS
        b       .Lsu_settled
        nop
.Lsu_defaults:
        DEFAULT_CONFIG
        lw      $a1, 0x74($sp)
        jal     bios_cnf_strcpy
        addiu   $a0, $s1, RAM_BOOT_PATH
.Lsu_settled:
        STAGE   0x388
        PRINT   SU_SERVICES
        SERVICES
        jal     cd_events_open
        nop
        addiu   $a1, $s1, RAM_BOOT_PATH
        PRINT   SU_LOADING
        STAGE   0x389
        lui     $a0, 0xA001             # clear the user memory up to the stack
        or      $a1, $zero, $zero
        lui     $v0, 0x3FFF
        ori     $v0, $v0, 0xFFFF
        and     $a2, $sp, $v0
        lui     $v0, 0x1
        subu    $a2, $a2, $v0
        addiu   $v0, $zero, KERNEL_FILL
        jalr    $v0
        nop
        addiu   $a0, $s1, RAM_BOOT_PATH
        jal     bios_exe_load
        addiu   $a1, $s1, RAM_HEADER
        bne     $v0, $zero, 5f
        nop
        jal     bios_startup_fatal
        addiu   $a0, $zero, 0x38A
5:      lw      $a1, RAM_HEADER($s1)
        lw      $a2, RAM_HEADER + 8($s1)
        lw      $a3, RAM_HEADER + 12($s1)
        PRINT   SU_HEADER
        lw      $a1, RAM_HEADER($s1)
        lw      $a2, 8($s2)
        PRINT   SU_ENTRY
        lw      $a1, 8($s2)             # the program's stack: the stack top
        or      $a2, $zero, $zero
        sw      $a1, RAM_HEADER + 0x20($s1)
        sw      $zero, RAM_HEADER + 0x24($s1)
        PRINT   SU_STACK
        addiu   $a0, $zero, 1           # enter the critical section
        syscall
        STAGE   0x38B
        addiu   $a0, $s1, RAM_HEADER
        addiu   $a1, $zero, 1
        jal     PROGRAM_START
        or      $a2, $zero, $zero
        PRINT   SU_RETURNED
        jal     bios_startup_fatal
        addiu   $a0, $zero, 0x38C
6:      b       6b
        nop

# The boot entry: "cdrom:" + the configuration file name and + the default
# executable name, then the start-up sequence.
FUNC bios_startup_continue, 0xBFC07390
        lui     $v1, 0xBFC1
        addiu   $sp, $sp, -0xB8
        sw      $ra, 0xB4($sp)
        addiu   $a0, $sp, 0x10
        lui     $a1, 0xBFC1
        jal     bios_cnf_strcpy
        addiu   $a1, $a1, SU_DEVICE
        addiu   $a0, $sp, 0x10
        lui     $a1, 0xBFC1
        jal     bios_cnf_strcat
        addiu   $a1, $a1, SU_CNF_NAME
        addiu   $a0, $sp, 0x60
        jal     bios_cnf_strcpy
        addiu   $a1, $v1, SU_DEVICE
        addiu   $a0, $sp, 0x60
        jal     bios_cnf_strcat
        addiu   $a1, $v1, SU_EXE_NAME
        addiu   $a0, $sp, 0x10
        jal     bios_startup
        addiu   $a1, $sp, 0x60

# Boot configuration words: store (event count, thread count, stack top) ...
FUNC bios_boot_config_set, 0xBFC073E0
        lui     $v0, 0x1
        addiu   $v0, $v0, -0x5178       # 0xAE88
        sw      $a1, 0($v0)
        sw      $a0, 4($v0)
        jr      $ra
        sw      $a2, 8($v0)

# ... and fetch through three pointers, in the same argument order.
FUNC bios_boot_config_get, 0xBFC073F8
        lui     $v0, 0x1
        lw      $a3, -0x5170($v0)       # stack top
        lw      $v1, -0x5174($v0)       # event count
        sw      $a3, 0($a2)
        lw      $v0, -0x5178($v0)       # thread count
        sw      $v1, 0($a0)
        jr      $ra
        sw      $v0, 0($a1)

# The routine the BIOS main calls between the POST codes: nothing to do.
FUNC bios_nothing, 0xBFC07424
        jr      $ra
        nop

# An expansion hook: when the ROM's first word is its own address and the
# device text at \text equals the ROM identification through its 0 byte, the
# device's entry word at \entry takes over (ra is the hook caller's).
# Otherwise v0 = 0xBFC10000 or the ROM address of the first differing byte.
.macro EXPANSION_HOOK name, addr, text, entry
FUNC \name, \addr
        lui     $v1, 0xBFC0
        lw      $v1, 0($v1)
        lui     $v0, 0xBFC0
        bne     $v1, $v0, 2f
        lui     $v0, 0xBFC1
        lui     $v1, 0x1F00
        ori     $v1, $v1, \text
        addiu   $v0, $v0, SU_IDENT
1:      lb      $a0, 0($v1)
        lb      $a1, 0($v0)
        nop
        bne     $a0, $a1, 2f
        addiu   $v1, $v1, 1
        bne     $a0, $zero, 1b
        addiu   $v0, $v0, 1
        lui     $v0, 0x1F00
        lw      $t9, \entry($v0)
        nop
        jr      $t9
        nop
2:      jr      $ra
        nop
.endm
        EXPANSION_HOOK bios_expansion_check, 0xBFC0742C, 0x84, 0x80
        EXPANSION_HOOK bios_expansion_hook2, 0xBFC07484, 0x04, 0x00

# Copies the shell image to 0x80030000 in pieces of at most 0x8000 bytes and
# enters it with a0 unchanged; its return goes to our caller.
FUNC bios_shell_start, 0xBFC074DC
        addiu   $sp, $sp, -0x30
        sw      $s0, 0x20($sp)
        sw      $s2, 0x28($sp)
        sw      $s1, 0x24($sp)
        sw      $ra, 0x2C($sp)
        lui     $a1, 0xBFC1
        addiu   $a1, $a1, 0xA500 - 0x10000
        lui     $v0, 0xBFC2
        addiu   $v0, $v0, 0xE244 - 0x10000
        subu    $s0, $v0, $a1           # bytes still to copy
        or      $s2, $a0, $zero
        lui     $a0, 0x8003
        ori     $s1, $zero, 0x8001
1:      sltu    $v0, $s0, $s1
        beq     $s0, $zero, 3f
        sw      $a1, 0x14($sp)
        bne     $v0, $zero, 2f
        or      $a2, $s0, $zero
        ori     $a2, $zero, 0x8000
2:      sw      $a2, 0x18($sp)
        jal     bios_memcpy
        sw      $a0, 0x10($sp)
        lw      $a2, 0x18($sp)
        lw      $a0, 0x10($sp)
        lw      $a1, 0x14($sp)
        addu    $a0, $a0, $a2
        addu    $a1, $a1, $a2
        b       1b
        subu    $s0, $s0, $a2
3:      jal     CACHE_FLUSH
        nop
        lw      $ra, 0x2C($sp)
        lw      $s1, 0x24($sp)
        lw      $s0, 0x20($sp)
        or      $a0, $s2, $zero
        lw      $s2, 0x28($sp)
        lui     $t9, 0x8003
        jr      $t9
        addiu   $sp, $sp, 0x30

# Card event flags: word 0 at 0x4C00, words 1 to 4 at 0xAE9C to 0xAEA8.
# Clears the five and resets the card events of class 0xF4000001 (specs
# 0x0004, 0x8000, 0x2000, 0x0100); the last reset is a tail jump.
FUNC bios_card_events_reset, 0xBFC07578
        addiu   $sp, $sp, -0x20
        lui     $v0, 0x1
        sw      $zero, 0x4C00($zero)
        sw      $zero, -0x5164($v0)     # 0xAE9C
        addiu   $t1, $zero, 0x20
        sw      $ra, 0x1C($sp)
        sw      $s1, 0x18($sp)
        sw      $s0, 0x14($sp)
        sw      $zero, -0x5160($v0)
        sw      $zero, -0x515C($v0)
        sw      $zero, -0x5158($v0)
        lui     $s1, 0xF400
        addiu   $s0, $zero, 0xB0
        addiu   $a0, $s1, 1
        jalr    $s0
        addiu   $a1, $zero, 0x0004
        addiu   $t1, $zero, 0x20
        ori     $a0, $s1, 1
        jalr    $s0
        ori     $a1, $zero, 0x8000
        addiu   $t1, $zero, 0x20
        ori     $a0, $s1, 1
        jalr    $s0
        addiu   $a1, $zero, 0x2000
        lw      $ra, 0x1C($sp)
        lw      $s1, 0x18($sp)
        lw      $s0, 0x14($sp)
        lui     $a0, 0xF400
        ori     $a0, $a0, 1
        addiu   $a1, $zero, 0x0100
        addiu   $t1, $zero, 0x20
        addiu   $t9, $zero, 0xB0
        jr      $t9
        addiu   $sp, $sp, 0x20

# Waits for a card flag: 1 when word 0 ended the wait, 0 for words 1 to 4.
FUNC bios_card_wait, 0xBFC07604
        addiu   $sp, $sp, -0x20
        sw      $ra, 0x1C($sp)
1:      lw      $v0, 0x4C00($zero)
        nop
        beq     $v0, $zero, 2f
        lui     $v1, 0x1
        jal     bios_card_events_reset
        nop
        b       5f
        addiu   $v0, $zero, 1
2:      addiu   $v1, $v1, -0x5164       # words 1 to 4
        addiu   $a0, $v1, 0x10
3:      lw      $a1, 0($v1)
        addiu   $v1, $v1, 4
        bne     $a1, $zero, 4f
        nop
        bne     $v1, $a0, 3b
        nop
        b       1b
        nop
4:      sw      $v0, 0x10($sp)
        jal     bios_card_events_reset
        nop
        lw      $v0, 0x10($sp)
5:      lw      $ra, 0x1C($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 0x20

# Waits for a card flag and answers its number: 0 for word 0, else the
# first of words 1 to 4 found set.
FUNC bios_card_wait_code, 0xBFC0767C
        addiu   $sp, $sp, -0x18
        sw      $ra, 0x14($sp)
        sw      $s0, 0x10($sp)
        addiu   $a1, $zero, 4
1:      lw      $v0, 0x4C00($zero)
        or      $s0, $zero, $zero
        beq     $v0, $zero, 2f
        lui     $v1, 0x1
        jal     bios_card_events_reset
        nop
        b       5f
        or      $v0, $zero, $zero
2:      addiu   $v1, $v1, -0x5164
3:      lw      $a0, 0($v1)
        addiu   $s0, $s0, 1
        bne     $a0, $zero, 4f
        addiu   $v1, $v1, 4
        bne     $s0, $a1, 3b
        nop
        b       1b
        nop
4:      jal     bios_card_events_reset
        nop
        or      $v0, $s0, $zero
5:      lw      $ra, 0x14($sp)
        lw      $s0, 0x10($sp)
        jr      $ra
        addiu   $sp, $sp, 0x18
# Patch words the kernel copies to 0x281C: a call of the kernel routine
# 0x3554. Run in place, it returns into the next routine.
        .org    0xBFC076F4 - BLOCK_BASE
ENTRY bios_card_patch_words
        lui     $v0, 0
        addiu   $v0, $v0, 0x3554
        jalr    $v0
        nop

# Kernel flag words of the patch machinery and the card flag.
.macro FLAG_SET name, addr, off
FUNC \name, \addr
        lui     $v0, 0x1
        addiu   $v1, $zero, 1
        jr      $ra
        sw      $v1, \off($v0)
.endm
        FLAG_SET bios_flag_aef4, 0xBFC07704, -0x510C
        FLAG_SET bios_flag_aef0, 0xBFC07714, -0x5110
        FLAG_SET bios_flag_aeec, 0xBFC07724, -0x5114
        FLAG_SET bios_flag_aee8_on, 0xBFC07734, -0x5118
FUNC bios_flag_aee8_off, 0xBFC07744
        lui     $v0, 0x1
        jr      $ra
        sw      $zero, -0x5118($v0)
FUNC bios_flag_card, 0xBFC07750
        lui     $v0, 0
        addiu   $v1, $zero, 1
        jr      $ra
        sw      $v1, 0x4C44($v0)

# Card request slots: slot i = port / 16 (toward zero). A request is taken
# only while bit 0 of the slot's state byte (0x4C4C + i) is set; the kernel's
# handler named in 0x4C18 + 4i then runs it.
.macro CARD_QUEUE name, addr, handler, state
FUNC \name, \addr
        or      $v0, $a0, $zero
        bgez    $a0, 1f
        nop
        addiu   $v0, $a0, 15
1:      sra     $v0, $v0, 4
        addiu   $v1, $v0, 0x4C4C
        lbu     $a3, 0($v1)
        nop
        andi    $a3, $a3, 1
        beq     $a3, $zero, 2f          # busy
        nop
        sltiu   $a3, $a1, 1025
        beq     $a3, $zero, 2f          # sector out of range
        sll     $v0, $v0, 2
        sw      $zero, 0x4C48($zero)    # step counter
        addiu   $a3, $v0, 0x4C10
        sw      $a0, 0($a3)             # port
        sw      $a2, 0x18($a3)          # buffer
        addiu   $a2, $zero, \handler
        sw      $a2, 8($a3)
        addiu   $a0, $zero, 0x4C08
        sw      $a1, -8($a3)            # sector
        addiu   $v0, $zero, \state
        sb      $v0, 0($v1)             # armed
        jr      $ra
        addiu   $v0, $zero, 1
2:      jr      $ra
        or      $v0, $zero, $zero
.endm
        CARD_QUEUE bios_card_queue_read, 0xBFC07760, 0x2B5C, 2
        CARD_QUEUE bios_card_queue_write, 0xBFC07808, 0x2F44, 4

# A probe of the card: no sector, no buffer, state 0 until the kernel ends it.
FUNC bios_card_queue_probe, 0xBFC078B0
        or      $v1, $a0, $zero
        bgez    $a0, 1f
        nop
        addiu   $v1, $a0, 15
1:      sra     $v1, $v1, 4
        addiu   $a1, $v1, 0x4C4C
        lbu     $a2, 0($a1)
        or      $v0, $zero, $zero
        andi    $a2, $a2, 1
        beq     $a2, $zero, 2f
        nop
        sll     $v0, $v1, 2
        addiu   $v1, $zero, 0x4C08
        addu    $v0, $v0, $v1
        sw      $zero, 0x40($v1)        # step counter
        sw      $a0, 8($v0)
        sw      $zero, 0x20($v0)
        addiu   $a0, $zero, 0x330C
        sw      $a0, 0x10($v0)
        sw      $zero, 0($v0)
        sb      $zero, 0($a1)
        jr      $ra
        addiu   $v0, $zero, 1
2:      jr      $ra
        nop

# The port value of the slot the kernel reported last.
FUNC bios_card_reported_port, 0xBFC07944
        lw      $v0, 0x4C54($zero)
        addiu   $v1, $zero, 0x4C10
        sll     $v0, $v0, 2
        addu    $v0, $v0, $v1
        lw      $v0, 0($v0)
        nop
        jr      $ra
        nop

# The expansion serial port: status and data at 0x1F802000 (+0, +2),
# command and control at 0x1F802030 (+0, +2); their bases are kept at
# 0xB050 and 0xB04C. Received bytes go through the kernel's ring at 0xAF40
# (flags, two pointers, data from 0xAF4C). The ROM byte reads only space the
# port accesses out.
FUNC bios_xser_init, 0xBFC07968
        lui     $t0, 0x1
        lui     $v1, 0x1F80
        ori     $v0, $v1, 0x2000
        sw      $v0, -0x4FB0($t0)       # 0xB050
        lbu     $a0, 0x2032($v1)
        addiu   $a1, $zero, -2
        and     $a0, $a0, $a1
        sb      $a0, 0x2032($v1)
        ori     $v0, $v1, 0x2030
        sw      $v0, -0x4FB4($t0)       # 0xB04C
        lui     $a1, 0xBFC0
        lbu     $a2, 0($a1)
        addiu   $a0, $zero, 0x20
        sb      $a0, 0x2030($v1)
        lbu     $a0, 0x2032($v1)
        nop
        ori     $a0, $a0, 0x10
        sb      $a0, 0x2032($v1)
        lbu     $a2, 0($a1)
        sw      $zero, -0x50B8($t0)     # ring pointers 0xAF48, 0xAF44
        sw      $zero, -0x50BC($t0)
        jr      $ra
        addiu   $v0, $t0, -0x50C0       # 0xAF40

# Open: units 0 and 1; the ring starts empty.
FUNC bios_xser_open, 0xBFC079C8
        lui     $v0, 0xBF80
        addiu   $v1, $zero, 0x0C
        sb      $v1, 0x2041($v0)
        lw      $v0, 4($a0)
        nop
        sltiu   $v0, $v0, 2
        bne     $v0, $zero, 1f
        nop
        addiu   $v0, $zero, 6
        sw      $v0, 0x18($a0)
        jr      $ra
        addiu   $v0, $zero, -1
1:      lw      $v0, 0($a0)
        ori     $v1, $zero, 0xAF4C
        ori     $v0, $v0, 0x1000
        sw      $v0, 0($a0)
        sw      $v1, -4($v1)
        sw      $v1, -8($v1)
        jr      $ra
        or      $v0, $zero, $zero

# One received byte: 0x100 or-ed with it, or 0 when none waits.
FUNC bios_xser_poll, 0xBFC07A24
        lui     $a0, 0x1
        lw      $v1, -0x4FB0($a0)       # status base
        lw      $a0, -0x4FB4($a0)       # control base
        lbu     $v0, 0($v1)
        addiu   $a1, $zero, 0x20
        andi    $v0, $v0, 0x10
        beq     $v0, $zero, 1f
        nop
        lbu     $v1, 2($v1)
        sb      $a1, 0($a0)
        lbu     $v0, 2($a0)
        nop
        ori     $v0, $v0, 0x10
        sb      $v0, 2($a0)
        lui     $a1, 0xBFC0
        lbu     $a1, 0($a1)
        ori     $v0, $v1, 0x100
1:      jr      $ra
        nop

.macro XSER_RESTORE
        lw      $ra, 0x2C($sp)
        lw      $s5, 0x28($sp)
        lw      $s4, 0x24($sp)
        lw      $s3, 0x20($sp)
        lw      $s2, 0x1C($sp)
        lw      $s1, 0x18($sp)
        lw      $s0, 0x14($sp)
.endm

# Transfer for the control block a0: a1 = 1 reads into its buffer through
# the ring, 2 writes from it (when the block allows writing); anything else
# goes to C0:19. Counts as the loop last loaded them: a write of n sends
# n + 1 bytes.
FUNC bios_xser_transfer, 0xBFC07A74
        addiu   $sp, $sp, -0x30
        sw      $s0, 0x14($sp)
        sw      $s1, 0x18($sp)
        sw      $s2, 0x1C($sp)
        sw      $s3, 0x20($sp)
        sw      $s4, 0x24($sp)
        sw      $s5, 0x28($sp)
        sw      $ra, 0x2C($sp)
        or      $s1, $a0, $zero
        lw      $s0, 0x0C($a0)
        addiu   $t0, $zero, 1
        beq     $a1, $t0, .Lxs_read
        addiu   $t0, $zero, 2
        bne     $a1, $t0, .Lxs_other
        nop
        lw      $t0, 0($s1)
        nop
        andi    $t0, $t0, 2
        bne     $t0, $zero, .Lxs_write
        nop
.Lxs_other:
        XSER_RESTORE
        addiu   $t1, $zero, 0x19
        addiu   $t9, $zero, 0xC0
        lui     $a0, 0xBFC1
        addiu   $a0, $a0, 0x9D08 - 0x10000
        jr      $t9
        addiu   $sp, $sp, 0x30
.Lxs_read:
        addiu   $s2, $zero, 0xC0
        ori     $s3, $zero, 0xAF40
.Lxs_r_loop:
        blez    $s0, .Lxs_done
        nop
.Lxs_r_drain:
        jal     bios_xser_poll
        nop
        beq     $v0, $zero, 1f
        or      $a1, $v0, $zero
        or      $a0, $s3, $zero
        jalr    $s2
        addiu   $t1, $zero, 0x15
        b       .Lxs_r_drain
        nop
1:      lw      $t0, 0($s1)
        nop
        andi    $t0, $t0, 4
        beq     $t0, $zero, .Lxs_r_wait
        nop
        lw      $t0, 4($s3)             # non-blocking: an empty ring ends the read
        lw      $t2, 8($s3)
        nop
        bne     $t0, $t2, .Lxs_r_take
        nop
        lw      $t0, 0x0C($s1)
        nop
        b       .Lxs_done
        subu    $s0, $s0, $t0
.Lxs_r_wait:
        lw      $t0, 4($s3)
        lw      $t2, 8($s3)
        nop
        bne     $t0, $t2, .Lxs_r_take
        nop
        jalr    $s2
        addiu   $t1, $zero, 0x16
        b       .Lxs_r_wait
        nop
.Lxs_r_take:
        or      $a0, $s3, $zero
        jalr    $s2
        addiu   $t1, $zero, 0x17
        lw      $t0, 8($s1)
        nop
        addiu   $t2, $t0, 1
        sw      $t2, 8($s1)
        sb      $v0, 0($t0)
        lw      $t0, 0x0C($s1)
        nop
        addiu   $s0, $t0, -1
        b       .Lxs_r_loop
        sw      $s0, 0x0C($s1)
.Lxs_write:
        addiu   $s2, $zero, 0xC0
        ori     $s3, $zero, 0xAF40
.Lxs_w_loop:
        blez    $s0, .Lxs_done
        nop
        lw      $t0, 8($s1)
        nop
        addiu   $t2, $t0, 1
        sw      $t2, 8($s1)
        lb      $s4, 0($t0)
.Lxs_w_held:
        lw      $t0, 0($s3)             # sending held by the ring's flags
        nop
        andi    $t0, $t0, 2
        beq     $t0, $zero, .Lxs_w_ready
        nop
        jalr    $s2
        addiu   $t1, $zero, 0x16
        b       .Lxs_w_held
        nop
.Lxs_w_ready:
        lui     $t0, 0x1
        lw      $t0, -0x4FB0($t0)
        nop
        lbu     $t0, 0($t0)
        nop
        andi    $t0, $t0, 8
        bne     $t0, $zero, .Lxs_w_send
        nop
        jalr    $s2
        addiu   $t1, $zero, 0x16
        b       .Lxs_w_ready
        nop
.Lxs_w_send:
        lui     $t0, 0x1
        lw      $t2, -0x4FB0($t0)
        lw      $t0, -0x4FB4($t0)
        sb      $s4, 2($t2)
        lbu     $t2, 2($t0)
        nop
        ori     $t2, $t2, 0x10
        sb      $t2, 2($t0)
        lw      $s0, 0x0C($s1)
        lui     $t0, 0xBFC0
        lbu     $t0, 0($t0)
        addiu   $t2, $s0, -1
        b       .Lxs_w_loop
        sw      $t2, 0x0C($s1)
.Lxs_done:
        or      $v0, $s0, $zero
        XSER_RESTORE
        jr      $ra
        addiu   $sp, $sp, 0x30

# Control requests: 0x6602 drains the port into the ring, 0x7401 sets or
# clears the ring's bit 0, 0x7402 empties the ring, 0x7403 opens again.
FUNC bios_xser_control, 0xBFC07CA4
        or      $a3, $a0, $zero
        addiu   $t0, $zero, 0x7402
        beq     $a1, $t0, .Lxc_empty
        slti    $t0, $a1, 0x7403
        beq     $t0, $zero, 1f
        addiu   $t0, $zero, 0x6602
        beq     $a1, $t0, .Lxc_drain
        addiu   $t0, $zero, 0x7401
        beq     $a1, $t0, .Lxc_flag
        nop
        b       .Lxc_bad
        nop
1:      addiu   $t0, $zero, 0x7403
        beq     $a1, $t0, .Lxc_open
        nop
.Lxc_bad:
        addiu   $v0, $zero, 0x16
        sw      $v0, 0x18($a3)
        jr      $ra
        addiu   $v0, $zero, -1
.Lxc_empty:
        ori     $v0, $zero, 0xAF4C
        sw      $v0, -4($v0)
        sw      $v0, -8($v0)
        jr      $ra
        or      $v0, $zero, $zero
.Lxc_flag:
        ori     $v1, $zero, 0xAF40
        lw      $v0, 0($v1)
        beq     $a2, $zero, 2f
        addiu   $t0, $zero, -2
        b       3f
        ori     $v0, $v0, 1
2:      and     $v0, $v0, $t0
3:      sw      $v0, 0($v1)
        jr      $ra
        or      $v0, $zero, $zero
.Lxc_open:
        j       bios_xser_open
        nop
.Lxc_drain:
        addiu   $sp, $sp, -0x20
        sw      $s0, 0x14($sp)
        sw      $s1, 0x18($sp)
        sw      $ra, 0x1C($sp)
        addiu   $s0, $zero, 0xC0
        ori     $s1, $zero, 0xAF40
4:      jal     bios_xser_poll
        nop
        sll     $a1, $v0, 24
        sra     $a1, $a1, 24
        beq     $a1, $zero, 5f          # an empty port or a received 0 ends it
        or      $a0, $s1, $zero
        jalr    $s0
        addiu   $t1, $zero, 0x15
        b       4b
        nop
5:      lw      $ra, 0x1C($sp)
        lw      $s1, 0x18($sp)
        lw      $s0, 0x14($sp)
        or      $v0, $zero, $zero
        jr      $ra
        addiu   $sp, $sp, 0x20

# The two device records of this area, handed to B0:47.
FUNC bios_xser_add_device, 0xBFC07D94
        addiu   $t1, $zero, 0x47
        addiu   $t9, $zero, 0xB0
        lui     $a0, 0xBFC1
        jr      $t9
        addiu   $a0, $a0, 0xA3D0 - 0x10000
FUNC bios_xser_add_tty, 0xBFC07DA8
        addiu   $t1, $zero, 0x47
        addiu   $t9, $zero, 0xB0
        lui     $a0, 0xBFC1
        jr      $t9
        addiu   $a0, $a0, 0xA380 - 0x10000

# Masked code hash of a2 words at a0; two mask bits per word from the bytes
# at a1 (0 the word, 1 its upper half, 2 its top six bits, 3 nothing).
FUNC bios_code_hash, 0xBFC07DBC
        lui     $v0, 0x5810
        ori     $v0, $v0, 0xD659
        addiu   $v1, $zero, 1           # no mask bits held
        lui     $t1, 0x27D4
        ori     $t1, $t1, 0xEB2F
        lui     $t2, 0xB503
        ori     $t2, $t2, 0x198F
        addiu   $t3, $zero, 1
        addiu   $t4, $zero, 2
        lui     $t5, 0xFC00
        addiu   $t6, $zero, 3
        lui     $t7, 0xFFFF
1:      beq     $a2, $zero, 6f
        addiu   $a0, $a0, 4
        lw      $a3, -4($a0)
        bne     $v1, $t3, 2f
        addiu   $a2, $a2, -1
        lbu     $v1, 0($a1)             # four words' codes, the 0x100 bit counts them
        addiu   $a1, $a1, 1
        ori     $v1, $v1, 0x100
2:      andi    $t0, $v1, 3
        bne     $t0, $t3, 3f
        nop
        b       5f
        and     $a3, $a3, $t7
3:      bne     $t0, $t4, 4f
        nop
        b       5f
        and     $a3, $a3, $t5
4:      bne     $t0, $t6, 5f
        nop
        or      $a3, $zero, $zero
5:      srl     $t0, $a3, 16
        xor     $t0, $t0, $a3
        xori    $t0, $t0, 0x3D
        sll     $a3, $t0, 3
        addu    $t0, $t0, $a3
        srl     $a3, $t0, 4
        xor     $t0, $t0, $a3
        mult    $t0, $t1
        mflo    $t0
        srl     $a3, $t0, 15
        xor     $t0, $t0, $a3
        addu    $t0, $t0, $v0
        mult    $t0, $t2
        mflo    $v0
        b       1b
        srl     $v1, $v1, 2
6:      jr      $ra
        nop

.macro PATCH_RESTORE
        lw      $ra, 0x34($sp)
        lw      $s4, 0x30($sp)
        lw      $s3, 0x2C($sp)
        lw      $s2, 0x28($sp)
        lw      $s1, 0x24($sp)
        lw      $s0, 0x20($sp)
.endm

# The patch check of the B- and C-table requests (a1 = 0 or 1): the 16
# words at a0 (the caller's return address) are hashed and looked up in the
# ROM's patch table; a matching row's handler answers 2 to leave the code,
# 0 to look again, anything else to have its first two words made no-ops and
# the cache flushed (A0:44). An unknown sequence is reported and the request
# answered like any other, so the program's own patch of the table lands.
FUNC bios_patch_check, 0xBFC07E84
        lw      $v0, 0($a0)
        lw      $v1, 4($a0)
        lw      $t0, 12($a0)
        or      $v0, $v0, $v1
        or      $v0, $v0, $t0
        bne     $v0, $zero, 1f
        nop
        jr      $ra
        or      $v0, $zero, $zero
1:      addiu   $sp, $sp, -0x38
        sw      $ra, 0x34($sp)
        sw      $s4, 0x30($sp)
        sw      $s3, 0x2C($sp)
        sw      $s2, 0x28($sp)
        sw      $s1, 0x24($sp)
        sw      $s0, 0x20($sp)
        lui     $t0, 0xBFC1
        addiu   $s1, $zero, 0x42        # B table
        addiu   $s2, $t0, 0xA480 - 0x10000
        addiu   $s3, $zero, 10
        beq     $a1, $zero, 2f
        addiu   $s4, $t0, 0xA4FC - 0x10000
        addiu   $t1, $zero, 1
        addiu   $s1, $zero, 0x43        # C table
        addiu   $s2, $t0, 0xA420 - 0x10000
        addiu   $s3, $zero, 8
        beq     $a1, $t1, 2f
        addiu   $s4, $t0, 0xA4F8 - 0x10000
        addiu   $s1, $zero, 0x78        # no table
        or      $s2, $zero, $zero
        or      $s3, $zero, $zero
        or      $s4, $zero, $zero
2:      or      $s0, $a0, $zero
        or      $a1, $s4, $zero
        jal     bios_code_hash
        addiu   $a2, $zero, 16
        sw      $v0, 0x18($sp)
.Lpc_row:
        beq     $s3, $zero, .Lpc_none
        nop
        lw      $t0, 0($s2)
        lw      $a2, 0x18($sp)
        nop
        bne     $t0, $a2, .Lpc_next
        nop
        sw      $s0, 0x10($sp)          # a row matched
        lw      $a3, 8($s2)
        or      $a1, $s1, $zero
        lui     $a0, 0xBFC1
        jal     bios_call_printf
        addiu   $a0, $a0, 0x9D2C - 0x10000
        lw      $t0, 4($s2)
        nop
        jalr    $t0
        or      $a0, $s0, $zero
        beq     $v0, $zero, .Lpc_again
        addiu   $t0, $zero, 2
        beq     $v0, $t0, .Lpc_keep
        nop
        sw      $zero, 0($s0)           # patched: the first two words become no-ops
        sw      $zero, 4($s0)
        PATCH_RESTORE
        addiu   $t1, $zero, 0x44
        addiu   $t9, $zero, 0xA0
        jr      $t9
        addiu   $sp, $sp, 0x38
.Lpc_again:
        b       .Lpc_row
        addiu   $s3, $s3, -1
.Lpc_next:
        addiu   $s2, $s2, 12
        b       .Lpc_row
        addiu   $s3, $s3, -1
.Lpc_keep:
        PATCH_RESTORE
        jr      $ra
        addiu   $sp, $sp, 0x38
.Lpc_none:
        lw      $a2, 0x18($sp)          # reported once, then answered
        or      $a3, $s0, $zero
        or      $a1, $s1, $zero
        lui     $a0, 0xBFC1
        jal     bios_call_printf
        addiu   $a0, $a0, 0x9D6C - 0x10000
        lw      $a2, 0x18($sp)
        or      $a1, $s1, $zero
        PATCH_RESTORE
        lui     $a0, 0xBFC1
        addiu   $a0, $a0, 0x9DA0 - 0x10000
        j       bios_call_printf
        addiu   $sp, $sp, 0x38
