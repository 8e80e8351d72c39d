# ROM block 3, second half: the start-up sequence, the boot configuration,
# the expansion hooks and the shell start. The card waits and the serial
# driver follow in rom3_card_wait.s and rom3_xser.s.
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

        .org    0xBFC07578 - BLOCK_BASE
