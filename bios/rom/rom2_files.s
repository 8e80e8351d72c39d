# ROM block 2, second half: the file and device layer, console output,
# GPU routines, the event table and the cache flush.
        .include "bios.inc"
        BLOCK rom2f, 0xBFC03F00

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc04080, 0xBFC04080
        jr      $ra
        addiu   $v0, $zero, -1

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc0414c, 0xBFC0414C
        jr      $ra
        addiu   $v0, $zero, -1

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc0415c, 0xBFC0415C
        jr      $ra
        addiu   $v0, $zero, -1

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc0459c, 0xBFC0459C
        jr      $ra
        addiu   $v0, $zero, -1

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc045e0, 0xBFC045E0
        jr      $ra
        addiu   $v0, $zero, -1

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc046c0, 0xBFC046C0
        jr      $ra
        addiu   $v0, $zero, -1

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc04840, 0xBFC04840
        jr      $ra
        addiu   $v0, $zero, -1

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc04974, 0xBFC04974
        jr      $ra
        addiu   $v0, $zero, -1

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc04aa8, 0xBFC04AA8
        jr      $ra
        addiu   $v0, $zero, -1

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc04c0c, 0xBFC04C0C
        jr      $ra
        addiu   $v0, $zero, -1

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc04cbc, 0xBFC04CBC
        jr      $ra
        addiu   $v0, $zero, -1

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc04cf0, 0xBFC04CF0
        jr      $ra
        addiu   $v0, $zero, -1

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc04da0, 0xBFC04DA0
        jr      $ra
        addiu   $v0, $zero, -1

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc04dcc, 0xBFC04DCC
        jr      $ra
        addiu   $v0, $zero, -1

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc04f1c, 0xBFC04F1C
        jr      $ra
        addiu   $v0, $zero, -1

# Stand-in for the formatted console output (A0:3F) until this block's
# console routines are written: prints nothing and answers 0 characters. It
# also ends the CD read's extent, so a jump here is the entry of its own routine.
FUNC bios_printf, 0xBFC04F64
        jr      $ra
        or      $v0, $zero, $zero

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc05648, 0xBFC05648
        jr      $ra
        addiu   $v0, $zero, -1

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc056b4, 0xBFC056B4
        jr      $ra
        addiu   $v0, $zero, -1

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc056ec, 0xBFC056EC
        jr      $ra
        addiu   $v0, $zero, -1

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc05724, 0xBFC05724
        jr      $ra
        addiu   $v0, $zero, -1

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc0574c, 0xBFC0574C
        jr      $ra
        addiu   $v0, $zero, -1

# A kernel-table entry whose routine is not written yet: answers -1.
FUNC bios_pending_bfc0578c, 0xBFC0578C
        jr      $ra
        addiu   $v0, $zero, -1

# Stand-in for the instruction-cache set-up until this block is written:
# the boot relies only on its return.
FUNC bios_cache_init, 0xBFC057F0
        jr      $ra
        nop
