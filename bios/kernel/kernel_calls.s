# The RAM kernel (run at 0x500, stored at ROM 0xBFC1E4D4): kernel-call
# dispatch and the call tables.
        .include "bios.inc"
        BLOCK kernel, 0x500

# Stand-in for the console's character output until the console routines
# are written: a0 = the character, sent to the debug output port.
FUNC kernel_tty_putchar, 0x1000
        lui     $t0, 0x1F80
        sb      $a0, 0x2080($t0)
        jr      $ra
        or      $v0, $a0, $zero

# Stand-in for the exception entry until the kernel's exception handling is
# written: acknowledges every interrupt, steps over a trap, returns. Its
# words 0x27B4 to 0x27E3 are the first patch range of the kernel: the kernel
# may rewrite them in RAM, and native code hands them to the interpreter then.
FUNC kernel_exception, 0x27AC
        mfc0    $k0, $13                # Cause
        mfc0    $k1, $14                # EPC
        .rept   12                      # 0x27B4: the patch slot
        nop
        .endr
        andi    $k0, $k0, 0x7C
        beq     $k0, $zero, 1f          # an interrupt returns to EPC itself
        lui     $k0, 0x1F80
        addiu   $k1, $k1, 4             # a trap returns past it
1:      sw      $zero, 0x1070($k0)      # I_STAT: every line acknowledged
        jr      $k1
        rfe

# A0, B0 and C0 dispatch: t1 = function number, the table entry is the
# routine, which returns straight to the caller.
.macro CALL_DISPATCH table
        addiu   $t0, $zero, \table
        sll     $t2, $t1, 2
        addu    $t2, $t2, $t0
        lw      $t2, 0($t2)
        nop
        jr      $t2
        nop
.endm
FUNC kernel_call_a0, 0x2A80
        CALL_DISPATCH 0x200
FUNC kernel_call_b0, 0x2AA0
        CALL_DISPATCH 0x49CC
FUNC kernel_call_c0, 0x2AC0
        CALL_DISPATCH 0x494C

# A call without a routine answers -1.
FUNC kernel_call_none, 0x2AFC
        jr      $ra
        addiu   $v0, $zero, -1

# Default A table (copied to 0x200 by the start-up), C table, B table.
DATA kernel_a_table_default, 0x464C
        .rept   0x3C
        .word   0x2AFC
        .endr
        .word   0x1000                  # A0:3C character output
        .rept   192 - 0x3D
        .word   0x2AFC
        .endr
DATA kernel_c_table, 0x494C
        .rept   32
        .word   0x2AFC
        .endr
DATA kernel_b_table, 0x49CC
        .rept   0x3D
        .word   0x2AFC
        .endr
        .word   0x1000                  # B0:3D character output
        .rept   96 - 0x3E
        .word   0x2AFC
        .endr

# The image is copied as a whole; its size is fixed.
DATA kernel_image_end, 0x4B9C
        .word   0
