# ROM block 3, second half: the start-up sequence, the shell start, the
# expansion check, the card and serial drivers, the kernel-table patch check.
        .include "bios.inc"
        BLOCK rom3b, 0xBFC06C7C

# Stand-in for the start-up sequence until it is written: installs the
# vectors and the A table, copies the shell and runs it.
FUNC bios_startup_continue, 0xBFC07390
        addiu   $sp, $sp, -0x18
        sw      $ra, 0x14($sp)
        jal     bios_install_exception_vector
        nop
        jal     bios_install_call_vectors
        nop
        jal     bios_restore_a_table
        nop
        lui     $a0, 0x8003
        lui     $a1, 0xBFC0
        ori     $a1, $a1, 0xA500
        lui     $a2, 0x0001
        jal     bios_memcpy
        ori     $a2, $a2, 0x3D44
        lui     $t0, 0x8003
        jr      $t0
        nop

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

# Stand-in for the expansion-ROM check until this block is written: this
# console has no expansion ROM.
FUNC bios_expansion_check, 0xBFC0742C
        jr      $ra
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

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc07760, 0xBFC07760
        jr      $ra
        addiu   $v0, $zero, -1

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc07808, 0xBFC07808
        jr      $ra
        addiu   $v0, $zero, -1

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc078b0, 0xBFC078B0
        jr      $ra
        addiu   $v0, $zero, -1

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc07944, 0xBFC07944
        jr      $ra
        addiu   $v0, $zero, -1

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc07d94, 0xBFC07D94
        jr      $ra
        addiu   $v0, $zero, -1

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc07da8, 0xBFC07DA8
        jr      $ra
        addiu   $v0, $zero, -1

# Stand-in for the kernel-table patch check until it is written: recognises
# nothing and lets the caller have the table.
FUNC bios_patch_check, 0xBFC07E84
        jr      $ra
        nop
