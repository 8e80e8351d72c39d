# ROM block 4, end of the kernel side: start-up and exit halt, the
# debug-port printer.
        .include "bios.inc"
        BLOCK rom4h, 0xBFC09108

# Stand-in for the final halt until it is written: stays here.
FUNC bios_final_halt, 0xBFC09108
1:      b       1b
        nop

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
