# Kernel-side read-only data 0xBFC095F8-0xBFC0A4FF: boot defaults, texts,
# configuration keys, state and jump tables, device records, the glyph run
# table and the patch tables. Every item sits at the address its readers
# build; a text that outgrows its slot makes the next DATA fail to assemble.
# Formats printed through the debug-port printer use only %d %i %u %c %s %x
# %p and %%.
        .include "bios.inc"

        BLOCK romdata, 0xBFC095F8

# Default thread count, event count and stack top of the start-up.
DATA bios_boot_defaults, 0xBFC095F8
        .word   4, 16, 0x801FFF00
# Kernel image length and the length of the zero-filled area after it.
DATA bios_kernel_lengths, 0xBFC09604
        .word   0x46A0, 0x65BC

# Message-and-halt routines of the card driver (debug printer).
DATA txt_halt_card_name, 0xBFC09620
        .asciz  "memory card"
DATA fmt_halt_card, 0xBFC09638
        .asciz  "fatal error in %s, code %d\n"
DATA fmt_halt_close, 0xBFC09670
        .asciz  "system halted\n"
DATA txt_halt_card_driver, 0xBFC09684
        .asciz  "card driver"
DATA fmt_halt_caller, 0xBFC09690
        .asciz  "fatal error in %s, called from %x\n"
DATA txt_halt_card_files, 0xBFC096C8
        .asciz  "card file layer"

# CD file system: the separator before a relative path, the volume
# descriptor's identifier, the version suffix.
DATA txt_cd_separator, 0xBFC096F4
        .asciz  "\\"
DATA txt_cd_volume_id, 0xBFC096F8
        .asciz  "CD001"
DATA txt_cd_version, 0xBFC09700
        .asciz  ";1"

# File and device layer.
DATA fmt_device_line, 0xBFC09704
        .asciz  "\t%s:\t%s\n"
DATA fmt_device_unknown, 0xBFC09710
        .asciz  "unknown device %s\n"
DATA fmt_device_known, 0xBFC09728
        .asciz  "known devices:\n"
DATA fmt_file_error, 0xBFC0973C
        .asciz  "file error: %s\n"
DATA txt_error_report_arg, 0xBFC09754
        .asciz  ""
DATA fmt_seek_mode, 0xBFC0976C
        .asciz  "seek %x: mode %d?\n"
DATA fmt_block_position, 0xBFC09780
        .asciz  "position not on a block\n"
DATA txt_console_path, 0xBFC097A0
        .asciz  "tty00:"
DATA txt_console_name, 0xBFC097A8
        .asciz  "tty"
DATA txt_puts_null, 0xBFC097AC
        .asciz  "<NULL>"

# GPU routines.
DATA fmt_gpu_timeout, 0xBFC097B4
        .asciz  "GPU timeout (%s) %x\n"
DATA txt_gpu_upload, 0xBFC097CC
        .asciz  "upload"
DATA txt_gpu_dma_dir, 0xBFC097D4
        .asciz  "DMA direction"
DATA txt_gpu_dma_busy, 0xBFC097E4
        .asciz  "DMA busy"
DATA fmt_gpu_list, 0xBFC097F4
        .asciz  "list %x\n"
DATA fmt_gpu_list_at, 0xBFC09800
        .asciz  "at %x\n"
DATA fmt_gpu_list_sent, 0xBFC09808
        .asciz  "sent\n"
DATA fmt_evcb_table, 0xBFC09810
        .asciz  "event table of %d\n"

# Fatal kernel-call report (debug printer): call, status, then the saved
# registers four to a line, 40 bytes apart.
DATA fmt_fatal_call, 0xBFC09830
        .asciz  "no routine for %x:%x, called from %x\n"
DATA fmt_fatal_status, 0xBFC09860
        .asciz  "pc=%x sr=%x cause=%x badvaddr=%x\n"
DATA fmt_fatal_regs0, 0xBFC09894
        .asciz  "r0=%x at=%x v0=%x v1=%x\n"
DATA fmt_fatal_regs1, 0xBFC098BC
        .asciz  "a0=%x a1=%x a2=%x a3=%x\n"
DATA fmt_fatal_regs2, 0xBFC098E4
        .asciz  "t0=%x t1=%x t2=%x t3=%x\n"
DATA fmt_fatal_regs3, 0xBFC0990C
        .asciz  "t4=%x t5=%x t6=%x t7=%x\n"
DATA fmt_fatal_regs4, 0xBFC09934
        .asciz  "s0=%x s1=%x s2=%x s3=%x\n"
DATA fmt_fatal_regs5, 0xBFC0995C
        .asciz  "s4=%x s5=%x s6=%x s7=%x\n"
DATA fmt_fatal_regs6, 0xBFC09984
        .asciz  "t8=%x t9=%x k0=%x k1=%x\n"
DATA fmt_fatal_regs7, 0xBFC099AC
        .asciz  "gp=%x sp=%x fp=%x ra=%x\n"
DATA fmt_fatal_pc, 0xBFC099D4
        .asciz  "pc=%x hi=%x\n"

# Start-up: memory size, loading, kernel set-up, configuration.
DATA fmt_ram_refused, 0xBFC099E8
        .asciz  "RAM size %d not supported\n"
DATA fmt_ram_set, 0xBFC09A14
        .asciz  "RAM size set to %d MiB\n"
DATA fmt_load_failed, 0xBFC09A3C
        .asciz  "load failed\n"
DATA fmt_program_end, 0xBFC09A4C
        .asciz  "program ended (%d)\n"
DATA fmt_before_halt, 0xBFC09A68
        .asciz  "system halt\n"
DATA fmt_thread_table, 0xBFC09A78
        .asciz  "TCB %d\n"
DATA fmt_config_value, 0xBFC09A84
        .asciz  "config %s = %x\n"
DATA fmt_banner, 0xBFC09AA4
        .asciz  "%s\n"
DATA fmt_kernel_setup, 0xBFC09B00
        .asciz  "kernel setup\n"
DATA fmt_hooks_done, 0xBFC09B10
        .asciz  "hooks done\n"
DATA fmt_config_open, 0xBFC09B24
        .asciz  "config: %s\n"
DATA key_tcb, 0xBFC09B38
        .asciz  "TCB"
DATA key_event, 0xBFC09B3C
        .asciz  "EVENT"
DATA key_stack, 0xBFC09B44
        .asciz  "STACK"
DATA key_boot, 0xBFC09B4C
        .asciz  "BOOT"
DATA fmt_boot_path, 0xBFC09B54
        .asciz  "BOOT = %s\n"
DATA fmt_boot_argument, 0xBFC09B60
        .asciz  "argument: %s\n"
DATA fmt_boot_file, 0xBFC09B70
        .asciz  "boot file %s\n"
DATA fmt_pad_init, 0xBFC09B80
        .asciz  "%s\n"
DATA fmt_exe_header, 0xBFC09B84
        .asciz  "EXE pc %x, text %x, size %x\n"
DATA fmt_exe_start, 0xBFC09BB0
        .asciz  "start %x, stack %x\n"
DATA fmt_exe_stack, 0xBFC09BD8
        .asciz  "stack %x, size %x\n"
DATA fmt_exe_returned, 0xBFC09C04
        .asciz  "program ended\n"
DATA txt_banner_seed, 0xBFC09C14
        .ascii  "DIRARUVO"
DATA txt_boot_device, 0xBFC09C1C
        .asciz  "cdrom:"
DATA txt_config_file, 0xBFC09C24
        .asciz  "\\SYSTEM.CNF;1"
DATA txt_default_exe, 0xBFC09C34
        .asciz  "\\PSX.EXE;1"
DATA txt_rom_ident, 0xBFC09C40
        .asciz  "DIRARUVO compatible ROM image"

# Pad driver messages.
DATA txt_pad_init, 0xBFC09C70
        .asciz  "pad driver ready"
DATA fmt_pad_setup, 0xBFC09C88
        .asciz  "pad set-up, result at %x\n"
DATA fmt_pad_mode1, 0xBFC09CB0
        .asciz  "pad mode 10000001, result at %x\n"
DATA fmt_pad_mode_other, 0xBFC09CDC
        .asciz  "pad mode %x not supported\n"
DATA txt_file_table_full, 0xBFC09D04
        .asciz  "FCB"
DATA fmt_serial_request, 0xBFC09D08
        .asciz  "serial: unknown request %x\n"

# Kernel-table patch check messages; the rest of the last slot holds the
# device names and descriptions of the records below.
DATA fmt_patch_match, 0xBFC09D2C
        .asciz  "patch %c: hash %x, row %x at %x\n"
DATA fmt_patch_unhandled, 0xBFC09D6C
        .asciz  "patch %c: hash %x at %x unknown\n"
DATA fmt_patch_continue, 0xBFC09DA0
        .asciz  "patch %c: %x ignored\n"
DATA fmt_patch_stop, 0xBFC09DC8
        .asciz  "patch %c: %x unknown, stopped\n"
DATA txt_card_name, 0xBFC09E00
        .asciz  "bu"
DATA txt_cd_name, 0xBFC09E04
        .asciz  "cdrom"
DATA txt_card_desc, 0xBFC09E0C
        .asciz  "memory card"
DATA txt_cd_desc, 0xBFC09E18
        .asciz  "CD-ROM"
DATA txt_tty_desc, 0xBFC09E20
        .asciz  "expansion serial"
DATA txt_dummy_tty_desc, 0xBFC09E34
        .asciz  "console"

# Formatter and debug-printer texts.
DATA txt_format_null, 0xBFC09EF8
        .asciz  "(null)"
DATA txt_format_fallback, 0xBFC09F00
        .asciz  "%?"
DATA txt_debug_zero, 0xBFC09F1C
        .asciz  "0"
DATA txt_debug_start, 0xBFC09F4C
        .asciz  "DIRARUVO BIOS start\n"
DATA txt_debug_fill, 0xBFC09F84
        .asciz  " "
DATA txt_debug_minus, 0xBFC09F88
        .asciz  "-"
DATA txt_debug_hex, 0xBFC09F8C
        .asciz  "0x"
# Exactly 22 bytes go out before the unsupported conversion character.
DATA txt_debug_unsupported, 0xBFC09F90
        .ascii  "<unknown conversion: %"
DATA txt_debug_unsupported_end, 0xBFC09FA8
        .asciz  ">"

# Card completion handler: the case routine for port states 0-8.
DATA card_done_states, 0xBFC09FAC
        .word   0xBFC01124              # 0 idle: nothing to go on with
        .word   0xBFC00FB0              # 1 closing request ended
        .word   0xBFC00FB8              # 2 read goes on
        .word   0xBFC010D0              # 3 write goes on
        .word   0xBFC011E0              # 4 directory load
        .word   0xBFC01124, 0xBFC01124  # 5, 6
        .word   0xBFC00F8C              # 7 last written sector closed
        .word   0xBFC01124              # 8

# Device records for B0:47: name, flags (bit 1 console, bit 2 block device,
# bit 4 direct transfer), block size, description, then the routines init,
# open, transfer, close, control, read, write, one-path op, -, first, next,
# path call, -, two-path op, removal, port test. 0xBFC05B9C answers 0.
DATA dev_card, 0xBFC09FD0
        .word   0xBFC09E00, 0x14, 0x80, 0xBFC09E0C
        .word   0xBFC00C48, 0xBFC01BC4, 0xBFC05B9C, 0xBFC05B9C
        .word   0xBFC05B9C, 0xBFC02640, 0xBFC029A4, 0xBFC01EEC
        .word   0, 0xBFC02258, 0xBFC02144, 0xBFC019B4
        .word   0, 0xBFC023C8, 0xBFC05B9C, 0xBFC017D0
DATA dev_cdrom, 0xBFC0A020
        .word   0xBFC09E04, 0x14, 0x800, 0xBFC09E18
        .word   0xBFC05B9C, 0xBFC035B4, 0xBFC05B9C, 0xBFC05B9C
        .word   0xBFC05B9C, 0xBFC036E0, 0xBFC05B9C, 0xBFC05B9C
        .word   0, 0xBFC038FC, 0xBFC037F0, 0xBFC05B9C
        .word   0xBFC03A30, 0xBFC05B9C, 0xBFC05B9C, 0

# Kernel CD-ROM driver: the interrupt case by kind - 1, then the first-answer
# case by state - 1 (0xF28 traps a state no command sets, 0xF30 waits for a
# second answer, 0xF50 ends the command, 0xFF8 traps a multi-byte answer).
DATA cd_irq_kinds, 0xBFC0A070
        .word   0x0B7C, 0x0CC0, 0x0DF0, 0x1128, 0x121C
DATA cd_ack_states, 0xBFC0A084
        .word   0x0F40, 0x0F50, 0x0F28, 0x0F28, 0x0F28  # 01 GetStat - 05
        .word   0x0F28, 0x0F30, 0x0F30, 0x0F30, 0x0F30  # 06 - 0A
        .word   0x0F50, 0x0F50, 0x0F50, 0x0F50, 0x0FF8  # 0B - 0F
        .word   0x0F28, 0x0F28, 0x0F30, 0x1008, 0x0F60  # 10 - 13 GetTN, 14 GetTD
        .word   0x0F30, 0x0F30, 0x0F28, 0x0F28, 0x0FF8  # 15 - 19

# Glyph runs {first code, index}: the assigned cells of the two glyph
# areas, ascending, then an end mark. The table before it is the one a
# zero glyph base would use; it is the same table.
.macro GLYPH_RUNS
        .hword  0x8140,0,    0x8180,63,   0x81B8,108,  0x81C8,116,  0x81DA,123
        .hword  0x81F0,138,  0x81FC,146,  0x824F,147,  0x8260,157,  0x8281,183
        .hword  0x829F,209,  0x8340,292,  0x8380,355,  0x839F,378,  0x83BF,402
        .hword  0x8440,426,  0x8470,459,  0x8480,474,  0x849F,492
        .hword  0x889F,0,    0x8940,94,   0x8980,157,  0x8A40,282,  0x8A80,345
        .hword  0x8B40,470,  0x8B80,533,  0x8C40,658,  0x8C80,721,  0x8D40,846
        .hword  0x8D80,909,  0x8E40,1034, 0x8E80,1097, 0x8F40,1222, 0x8F80,1285
        .hword  0x9040,1410, 0x9080,1473, 0x9140,1598, 0x9180,1661, 0x9240,1786
        .hword  0x9280,1849, 0x9340,1974, 0x9380,2037, 0x9440,2162, 0x9480,2225
        .hword  0x9540,2350, 0x9580,2413, 0x9640,2538, 0x9680,2601, 0x9740,2726
        .hword  0x9780,2789, 0x9840,2914
        .hword  0xFFFF,0
.endm
DATA glyph_runs_alt, 0xBFC0A0E8
        GLYPH_RUNS
DATA glyph_runs, 0xBFC0A1B8
        GLYPH_RUNS

# I_MASK bit of root counters 0-2.
DATA counter_irq_bits, 0xBFC0A2CC
        .word   0x10, 0x20, 0x40

# System information by index: date, identification, processor id, 0, RAM
# KiB, 1024, 512, 1, 3; the rest answer 0.
DATA bios_sysinfo_table, 0xBFC0A2DC
        .word   0xBFC06248, 0xBFC06254, 0xBFC06260, 0xBFC06270, 0xBFC06278
        .word   0xBFC06288, 0xBFC06290, 0xBFC06298, 0xBFC062A0, 0xBFC06270
        .word   0xBFC06270, 0xBFC06270, 0xBFC06270, 0xBFC06270, 0xBFC06270
DATA bios_ident, 0xBFC0A318
        .ascii  "DIRARUVO\0\0\0\0"

# Kernel card driver: the read steps 1-13, then the write steps 1-10.
DATA card_read_steps, 0xBFC0A324
        .word   0x2BAC, 0x2C18, 0x2C4C, 0x2CF8, 0x2D2C, 0x2D60, 0x2D74
        .word   0x2D88, 0x2DB8, 0x2DCC, 0x2E28, 0x2E74, 0x2ED0
DATA card_write_steps, 0xBFC0A358
        .word   0x2F9C, 0x3014, 0x3048, 0x30EC, 0x3120, 0x3168, 0x31BC
        .word   0x31E4, 0x31F8, 0x3228

# Console records: selector 0 (A0:99) installs the dummy console, whose
# every routine answers 0; selector 1 (A0:98) the expansion serial port.
DATA dev_tty_dummy, 0xBFC0A380
        .word   0xBFC097A8, 0x3, 1, 0xBFC09E34
        .word   0xBFC05B9C, 0xBFC05B9C, 0xBFC05B9C, 0xBFC05B9C
        .word   0xBFC05B9C, 0xBFC05B9C, 0xBFC05B9C, 0xBFC05B9C
        .word   0, 0xBFC05B9C, 0xBFC05B9C, 0xBFC05B9C
        .word   0, 0xBFC05B9C, 0xBFC05B9C, 0
DATA dev_tty_serial, 0xBFC0A3D0
        .word   0xBFC097A8, 0x3, 1, 0xBFC09E20
        .word   0xBFC07968, 0xBFC079C8, 0xBFC07A74, 0xBFC05B9C
        .word   0xBFC07CA4, 0xBFC05B9C, 0xBFC05B9C, 0xBFC05B9C
        .word   0, 0xBFC05B9C, 0xBFC05B9C, 0xBFC05B9C
        .word   0, 0xBFC05B9C, 0xBFC05B9C, 0

# Patch tables {hash of 16 masked words, handler, message word}, C (8 rows)
# then B (10 rows), one row per handler. No known code sequence is listed
# yet, so every hash is 0; the mask codes hash whole words.
DATA patch_table_c, 0xBFC0A420
        .word   0, 0xBFC08104, 0,  0, 0xBFC0810C, 1,  0, 0xBFC0817C, 2
        .word   0, 0xBFC081EC, 3,  0, 0xBFC08220, 4,  0, 0xBFC08254, 5
        .word   0, 0xBFC08288, 6,  0, 0xBFC082DC, 7
DATA patch_table_b, 0xBFC0A480
        .word   0, 0xBFC08060, 0,  0, 0xBFC08068, 1,  0, 0xBFC08070, 2
        .word   0, 0xBFC08078, 3,  0, 0xBFC0809C, 4,  0, 0xBFC080A4, 5
        .word   0, 0xBFC080AC, 6,  0, 0xBFC080D0, 7,  0, 0xBFC080F4, 8
        .word   0, 0xBFC080FC, 9
DATA patch_masks_c, 0xBFC0A4F8
        .word   0
DATA patch_masks_b, 0xBFC0A4FC
        .word   0
