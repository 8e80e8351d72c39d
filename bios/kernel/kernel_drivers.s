# The kernel's device drivers: the CD-ROM driver (0x6F8-0x16E4) and the
# serial and pad drivers (0x2B20-0x45EC). Linked into the kernel image.
        .include "bios.inc"
        BLOCK kdrv1, 0x6F8

# Until the console routines exist: a0 = the character, to the debug port.
FUNC kernel_tty_putchar, 0x1000
        lui     $t0, 0x1F80
        sb      $a0, 0x2080($t0)
        jr      $ra
        or      $v0, $a0, $zero

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC kernel_pending_12bc, 0x12BC
        jr      $ra
        addiu   $v0, $zero, -1

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC kernel_pending_1398, 0x1398
        jr      $ra
        addiu   $v0, $zero, -1

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC kernel_pending_13f4, 0x13F4
        jr      $ra
        addiu   $v0, $zero, -1

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC kernel_pending_1594, 0x1594
        jr      $ra
        addiu   $v0, $zero, -1

        BLOCK kdrv2, 0x2B20
