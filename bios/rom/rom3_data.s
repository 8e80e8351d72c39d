# Kernel-side ROM data of blocks 3 and 4: boot defaults, length words and the
# system-information table. Each range is its own section (bios.ld), so the
# other blocks' data in the same area stays in their own files.
        .include "bios.inc"

        BLOCK rd_start, 0xBFC095F8
# Default thread count, event count and stack top of the start-up.
DATA bios_boot_defaults, 0xBFC095F8
        .word   4, 16, 0x801FFF00
# Kernel image length and the length of the zero-filled area after it.
DATA bios_kernel_lengths, 0xBFC09604
        .word   0x46A0, 0x65BC

        BLOCK rd_sysinfo, 0xBFC0A2DC
# System information by index: date, identification, processor id, 0, RAM
# KiB, 1024, 512, 1, 3; the rest answer 0.
DATA bios_sysinfo_table, 0xBFC0A2DC
        .word   0xBFC06248, 0xBFC06254, 0xBFC06260, 0xBFC06270, 0xBFC06278
        .word   0xBFC06288, 0xBFC06290, 0xBFC06298, 0xBFC062A0, 0xBFC06270
        .word   0xBFC06270, 0xBFC06270, 0xBFC06270, 0xBFC06270, 0xBFC06270
DATA bios_ident, 0xBFC0A318
        .ascii  "DIRARUVO\0\0\0\0"
