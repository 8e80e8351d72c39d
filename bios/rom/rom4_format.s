# ROM block 4: the general formatter and its conversions (being written on
# branch h/format, with its tables in fmt_tables.s).
        .include "bios.inc"
        BLOCK rom4f, 0xBFC088F0

# Stand-in for the formatted output until it is written: prints nothing.
FUNC bios_format, 0xBFC088F0
        jr      $ra
        or      $v0, $zero, $zero
