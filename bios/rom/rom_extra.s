# Routines of our own in the ROM's free range: what the kernel tables need
# and no block holds.
        .include "bios.inc"
        BLOCK extra, 0xBFC30000

# A0:A1, the error report: the CD routines report with a0 = 'D' and rely on
# the call coming back; the start-up's fatal report ('B', a1 = the code) ends
# the boot here, as the console's report does.
FUNC bios_error_report, 0xBFC30000
        addiu   $t0, $zero, 0x44
        bne     $a0, $t0, 1f
        nop
        jr      $ra
        or      $v0, $zero, $zero
1:      b       1b
        nop
