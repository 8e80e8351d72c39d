# ROM block 4 (kernel side): patch handlers, the start routine, memory and
# text routines, the formatter.
        .include "bios.inc"
        BLOCK rom4, 0xBFC08060

# Stand-in for the BIOS start routine until this block is written: runs
# the BIOS main routine with no arguments.
FUNC bios_start, 0xBFC0912C
        addiu   $sp, $sp, -0x18
        sw      $ra, 0x14($sp)
        or      $a0, $zero, $zero
        or      $a1, $zero, $zero
        jal     bios_main
        or      $a2, $zero, $zero
1:      b       1b
        nop
