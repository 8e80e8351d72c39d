# ROM block 2: CD file system, devices, console, GPU and event routines.
        .include "bios.inc"
        BLOCK rom2, 0xBFC03000

# Stand-in for the instruction-cache set-up until this block is written:
# the boot relies only on its return.
FUNC bios_cache_init, 0xBFC057F0
        jr      $ra
        nop
