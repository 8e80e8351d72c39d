# ROM block 4 (kernel side): patch handlers, the start routine, memory and
# text routines, the formatter.
        .include "bios.inc"
        BLOCK rom4, 0xBFC08060

# Patch handlers of the kernel-table patch check: a0 = the patch site (the
# game code that asked for a table), v0 = 2 to leave it, 1 once patched. A
# branch-always word at site + 8 with a no-op in its delay slot skips the
# game's own change of the kernel table.
.macro LEAVE_ALONE name, addr
FUNC \name, \addr
        jr      $ra
        addiu   $v0, $zero, 2
.endm
        LEAVE_ALONE bios_patch_leave_8060, 0xBFC08060
        LEAVE_ALONE bios_patch_leave_8068, 0xBFC08068
        LEAVE_ALONE bios_patch_leave_8070, 0xBFC08070

# Branch over, and the card kernel word 0x4BFC set.
FUNC bios_patch_card_busy, 0xBFC08078
        lui     $v0, 0x1000
        ori     $v0, $v0, 0x0000
        addiu   $v1, $zero, 1
        sw      $v0, 8($a0)
        sw      $v1, 0x4BFC($zero)
        sw      $zero, 0xC($a0)
        sw      $zero, 0x14($a0)
        jr      $ra
        addiu   $v0, $zero, 1

        LEAVE_ALONE bios_patch_leave_809c, 0xBFC0809C
        LEAVE_ALONE bios_patch_leave_80a4, 0xBFC080A4

# Branch over, and the card kernel word 0x4C04 (a retry count) set.
.macro PATCH_CARD_COUNT name, addr, count
FUNC \name, \addr
        lui     $v0, 0x1000
        ori     $v0, $v0, 0x0009
        addiu   $v1, $zero, \count
        sw      $v0, 8($a0)
        sw      $v1, 0x4C04($zero)
        sw      $zero, 0xC($a0)
        nop
        jr      $ra
        addiu   $v0, $zero, 1
.endm
        PATCH_CARD_COUNT bios_patch_card_200, 0xBFC080AC, 200
        PATCH_CARD_COUNT bios_patch_card_40, 0xBFC080D0, 40

        LEAVE_ALONE bios_patch_leave_80f4, 0xBFC080F4
        LEAVE_ALONE bios_patch_leave_80fc, 0xBFC080FC
        LEAVE_ALONE bios_patch_leave_8104, 0xBFC08104

# The flag-setting patchers: the flag setter first (the site kept in the
# caller's argument slot), then callbacks stored where the game's own
# lui/immediate pair points, then the branch over.
.macro PATCH_ENTER setter
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        jal     \setter
        sw      $a0, 24($sp)
.endm
# [(word at site + \w) << 16 + (half at site + \h)] = \hi:\lo
.macro PATCH_CALLBACK w, h, hi, lo
        lw      $v0, \w($a0)
        lh      $v1, \h($a0)
        sll     $v0, $v0, 16
        addu    $v0, $v0, $v1
        lui     $v1, \hi
        ori     $v1, $v1, \lo
        sw      $v1, 0($v0)
.endm
.macro PATCH_LEAVE branch
        lui     $v0, 0x1000
        ori     $v0, $v0, \branch
        sw      $v0, 8($a0)
        sw      $zero, 0xC($a0)
        lw      $ra, 20($sp)
        addiu   $v0, $zero, 1
        jr      $ra
        addiu   $sp, $sp, 24
.endm
.macro PATCH_TWO_CALLBACKS name, addr, w1, h1, w2, h2, branch
FUNC \name, \addr
        PATCH_ENTER bios_flag_aef0
        lw      $a0, 24($sp)
        nop
        PATCH_CALLBACK \w1, \h1, 0xBFC0, 0x7734
        PATCH_CALLBACK \w2, \h2, 0xBFC0, 0x7744
        PATCH_LEAVE \branch
.endm
.macro PATCH_FLAG_ONLY name, addr, setter, branch
FUNC \name, \addr
        PATCH_ENTER \setter
        lw      $a0, 24($sp)
        PATCH_LEAVE \branch
.endm
.macro PATCH_KERNEL_CALLBACK name, addr, w, h, branch
FUNC \name, \addr
        PATCH_ENTER bios_flag_aeec
        lw      $a0, 24($sp)
        nop
        PATCH_CALLBACK \w, \h, 0x0000, 0x40B0
        PATCH_LEAVE \branch
.endm
        PATCH_TWO_CALLBACKS bios_patch_callbacks_810c, 0xBFC0810C, 0xC, 0x10, 0x18, 0x1C, 0xB
        PATCH_TWO_CALLBACKS bios_patch_callbacks_817c, 0xBFC0817C, 0x4, 0xC, 0x10, 0x1C, 0xA
        PATCH_FLAG_ONLY bios_patch_flag_81ec, 0xBFC081EC, bios_flag_aef0, 0x2
        PATCH_FLAG_ONLY bios_patch_flag_8220, 0xBFC08220, bios_flag_aef4, 0x7
        PATCH_FLAG_ONLY bios_patch_flag_8254, 0xBFC08254, bios_flag_aef4, 0x5
        PATCH_KERNEL_CALLBACK bios_patch_kernel_8288, 0xBFC08288, 0x1C, 0x20, 0xF
        PATCH_KERNEL_CALLBACK bios_patch_kernel_82dc, 0xBFC082DC, 0xC, 0x1C, 0xC

# Start-up hooks with nothing to do.
.macro EMPTY_HOOK name, addr
FUNC \name, \addr
        jr      $ra
        nop
.endm
        EMPTY_HOOK bios_hook_8330, 0xBFC08330

# The debug port 0x1F802080: a string without its 0 ...
FUNC bios_debug_puts, 0xBFC08338
        lui     $v1, 0x1F80
1:      lb      $v0, 0($a0)
        addiu   $a0, $a0, 1
        bne     $v0, $zero, 2f
        nop
        jr      $ra
        nop
2:      sb      $v0, 0x2080($v1)
        b       1b
        nop

# ... and one character.
FUNC bios_debug_putc, 0xBFC08360
        lui     $v0, 0x1F80
        sb      $a0, 0x2080($v0)
        jr      $ra
        nop

        EMPTY_HOOK bios_hook_8370, 0xBFC08370
        EMPTY_HOOK bios_hook_8378, 0xBFC08378
        EMPTY_HOOK bios_hook_8380, 0xBFC08380
        EMPTY_HOOK bios_hook_8388, 0xBFC08388

# The idle loop: interrupts are served at every pass.
FUNC bios_idle, 0xBFC08390
1:      b       1b
        nop

        EMPTY_HOOK bios_hook_8398, 0xBFC08398
        EMPTY_HOOK bios_hook_83a0, 0xBFC083A0
        EMPTY_HOOK bios_hook_83a8, 0xBFC083A8
        EMPTY_HOOK bios_hook_83b0, 0xBFC083B0

# Calls every non-zero routine of the ROM's two initialiser lists (the
# first empty, the second the word at 0xBFC00080), then leaves through the
# last empty hook with a0 = the word at 0x4B88.
.macro INIT_LIST end, exit
        lui     $s0, 0xBFC0
        ori     $s0, $s0, 0x0080
        lui     $v0, 0xBFC0
        ori     $v0, $v0, \end
        subu    $s1, $v0, $s0
        sra     $s1, $s1, 2
        or      $s2, $zero, $zero
101:    beq     $s2, $s1, \exit
        or      $v0, $zero, $zero
        lw      $v0, 0($s0)
        nop
        beq     $v0, $zero, 102f
        nop
        jalr    $v0
        nop
102:    addiu   $s2, $s2, 1
        b       101b
        addiu   $s0, $s0, 4
.endm
FUNC bios_run_init_lists, 0xBFC083B8
        addiu   $sp, $sp, -0x20
        sw      $s1, 0x14($sp)
        sw      $s0, 0x10($sp)
        sw      $s2, 0x18($sp)
        sw      $ra, 0x1C($sp)
        INIT_LIST 0x0080, .Linit_second
.Linit_done:
        lw      $ra, 0x1C($sp)
        lw      $s2, 0x18($sp)
        lw      $s1, 0x14($sp)
        lw      $s0, 0x10($sp)
        lw      $a0, 0x4B88($zero)
        j       bios_hook_83b0
        addiu   $sp, $sp, 0x20
.Linit_second:
        INIT_LIST 0x0084, .Linit_done

# Shell sort of a1 elements of a2 bytes at a0 by the compare routine a3
# (a0 and a1 the two elements; above 0 swaps them), gaps 1, 4, 13, 40 ...
FUNC bios_qsort, 0xBFC08478
        sltiu   $v0, $a1, 2
        bne     $v0, $zero, .Lqs_ret
        addiu   $v1, $zero, 3
        addiu   $sp, $sp, -0x40
        sw      $s1, 0x20($sp)
        sw      $ra, 0x3C($sp)
        sw      $s7, 0x38($sp)
        sw      $s6, 0x34($sp)
        sw      $s5, 0x30($sp)
        sw      $s4, 0x2C($sp)
        sw      $s3, 0x28($sp)
        sw      $s2, 0x24($sp)
        sw      $s0, 0x1C($sp)
        beq     $a2, $zero, .Lqs_end
        or      $s1, $a2, $zero
        addiu   $v0, $a1, -1
        divu    $zero, $v0, $v1
        bne     $v1, $zero, 1f
        nop
        break   7
1:      or      $s2, $a0, $zero
        or      $s6, $a3, $zero
        or      $v0, $zero, $zero
2:      mflo    $v1                     # the first gap not below (count - 1) / 3
        sltu    $v1, $v0, $v1
        beq     $v1, $zero, 3f
        addiu   $s7, $zero, 3
        sll     $v1, $v0, 1
        addu    $v0, $v1, $v0
        b       2b
        addiu   $v0, $v0, 1
3:      mult    $v0, $s1
        mflo    $s0                     # gap in bytes
        nop
        nop
        mult    $a1, $s1
        mflo    $s5                     # the array's bytes
        nop
.Lqs_pass:
        or      $s3, $s0, $zero
.Lqs_pass_test:
        beq     $s0, $zero, .Lqs_end
        nop
.Lqs_scan:
        sltu    $v0, $s3, $s5
        beq     $v0, $zero, .Lqs_next_gap
        nop
        addu    $a1, $s3, $s2
.Lqs_insert:
        subu    $v0, $a1, $s2
        sltu    $v0, $v0, $s0
        bne     $v0, $zero, .Lqs_next
        subu    $a0, $a1, $s0
        or      $s4, $a0, $zero
        sw      $a1, 0x14($sp)
        sw      $a0, 0x10($sp)
        jalr    $s6
        nop
        blez    $v0, .Lqs_next
        lw      $a1, 0x14($sp)
        lw      $a0, 0x10($sp)
        addu    $v0, $s1, $a1
4:      lb      $v1, 0($s4)             # swap byte by byte
        lb      $a2, 0($a1)
        addiu   $a1, $a1, 1
        addiu   $s4, $s4, 1
        sb      $a2, -1($s4)
        bne     $a1, $v0, 4b
        sb      $v1, -1($a1)
        b       .Lqs_insert
        or      $a1, $a0, $zero
.Lqs_next:
        b       .Lqs_scan
        addu    $s3, $s3, $s1
.Lqs_end:
        lw      $ra, 0x3C($sp)
        lw      $s7, 0x38($sp)
        lw      $s6, 0x34($sp)
        lw      $s5, 0x30($sp)
        lw      $s4, 0x2C($sp)
        lw      $s3, 0x28($sp)
        lw      $s2, 0x24($sp)
        lw      $s1, 0x20($sp)
        lw      $s0, 0x1C($sp)
        addiu   $sp, $sp, 0x40
.Lqs_ret:
        jr      $ra
        nop
.Lqs_next_gap:
        subu    $s0, $s0, $s1
        divu    $zero, $s0, $s7
        bne     $s7, $zero, 5f
        mflo    $s0
        break   7
5:      b       .Lqs_pass_test
        or      $s3, $s0, $zero

# Forward byte copy: a0 destination, a1 source, a2 count.
FUNC bios_memcpy, 0xBFC085D8
        or      $v0, $a0, $zero
        or      $v1, $zero, $zero
1:      beq     $v1, $a2, 2f
        addu    $a0, $a1, $v1
        lbu     $a3, 0($a0)
        addu    $a0, $v0, $v1
        sb      $a3, 0($a0)
        b       1b
        addiu   $v1, $v1, 1
2:      jr      $ra
        nop

# Overlap-safe move: forward when the destination is below, else from the top.
FUNC bios_memmove, 0xBFC08604
        sltu    $v1, $a0, $a1
        beq     $v1, $zero, 2f
        or      $v0, $a0, $zero
        or      $v1, $zero, $zero
1:      beq     $v1, $a2, 4f
        addu    $a0, $a1, $v1
        lbu     $a3, 0($a0)
        addu    $a0, $v0, $v1
        sb      $a3, 0($a0)
        b       1b
        addiu   $v1, $v1, 1
2:      sltu    $v1, $a1, $a0
        beq     $v1, $zero, 4f
        addu    $a1, $a1, $a2
        addu    $a3, $a0, $a2
        or      $v1, $a1, $zero
3:      subu    $a0, $a1, $v1
        sltu    $a0, $a0, $a2
        beq     $a0, $zero, 4f
        addiu   $a3, $a3, -1
        lbu     $a0, -1($v1)
        addiu   $v1, $v1, -1
        sb      $a0, 0($a3)
        b       3b
        nop
4:      jr      $ra
        nop

# Three-way compare of unsigned bytes: -1, 0 or 1.
FUNC bios_memcmp, 0xBFC08674
        or      $v0, $zero, $zero
1:      beq     $v0, $a2, 4f
        addu    $v1, $a0, $v0
        addu    $a3, $a1, $v0
        lbu     $v1, 0($v1)
        lbu     $a3, 0($a3)
        nop
        sltu    $t0, $v1, $a3
        bne     $t0, $zero, 2f
        sltu    $v1, $a3, $v1
        bne     $v1, $zero, 3f
        nop
        b       1b
        addiu   $v0, $v0, 1
2:      jr      $ra
        addiu   $v0, $zero, -1
3:      jr      $ra
        addiu   $v0, $zero, 1
4:      jr      $ra
        or      $v0, $zero, $zero

# Byte fill with the low 8 bits of a1.
FUNC bios_memset, 0xBFC086C4
        or      $v0, $a0, $zero
        addu    $a2, $a0, $a2
        or      $v1, $a0, $zero
1:      beq     $v1, $a2, 2f
        addiu   $v1, $v1, 1
        b       1b
        sb      $a1, -1($v1)
2:      jr      $ra
        nop

# Text to integer: a0 text, a1 end-pointer word or 0, a2 base (0 = from the
# text). Letters count from -10 (a/A) to 15 (z/Z); a leading 0 picks octal and
# a later x hexadecimal. Errors go to 0x4C74 and the word 0x4B88 points at.
FUNC bios_strtol, 0xBFC086E8
        sltiu   $v0, $a2, 37
        beq     $v0, $zero, .Linval
        addiu   $v0, $zero, 1
        beq     $a2, $v0, .Linval
        sltiu   $t0, $a2, 1             # the base comes from the text
        bne     $a2, $zero, 2f
        nop
        addiu   $a2, $zero, 10
2:      lui     $t3, 0x7FFF
        ori     $t3, $t3, 0xFFFF
        or      $v0, $zero, $zero
        or      $t1, $zero, $zero
        or      $a3, $zero, $zero
        or      $t2, $zero, $zero
        addiu   $t4, $zero, 0x20
        addiu   $t5, $zero, -3
        addiu   $t6, $zero, 0x30
        addiu   $t7, $zero, 0x78
.Lread:
        lb      $v1, 0($a0)
        addiu   $a0, $a0, 1
        beq     $v1, $zero, .Lfinish
        addiu   $t8, $v1, -9
        beq     $v1, $t4, .Lspace
        andi    $t8, $t8, 0xFF
        sltiu   $t8, $t8, 5
        bne     $t8, $zero, .Lspace
        addiu   $t8, $v1, -0x2B
        and     $t8, $t8, $t5           # 0 exactly for '+' and '-'
        andi    $t8, $t8, 0xFF
        bne     $t8, $zero, .Lzero
        nop
        beq     $a3, $zero, 3f
        nop
        b       .Ldec
        addiu   $a3, $v1, -0x30
3:      xori    $v1, $v1, 0x2D
        sltiu   $v1, $v1, 1
        or      $t1, $t1, $v1
        b       .Lread
        addiu   $a3, $zero, 1
.Lspace:
        beq     $a3, $zero, .Lread
        nop
        b       .Lletter
        nop
.Lzero:
        bne     $v1, $t6, .Lx
        nop
        or      $v1, $v0, $t2
        bne     $v1, $zero, .Ldig0
        or      $a3, $zero, $zero
        beq     $t0, $zero, .Ldig0
        nop
        addiu   $a3, $zero, 1
        addiu   $t2, $zero, 1
        or      $v0, $zero, $zero
        b       .Lread
        addiu   $a2, $zero, 8
.Lx:
        bne     $v1, $t7, .Ldec
        addiu   $a3, $v1, -0x30
        bne     $v0, $zero, .Laccept
        addiu   $v1, $zero, 13          # x as a digit
        beq     $t2, $zero, .Laccept
        nop
        beq     $t0, $zero, .Laccept
        nop
        addiu   $a3, $zero, 1
        addiu   $t2, $zero, 1
        addiu   $a2, $zero, 16
        b       .Lread
        or      $t0, $zero, $zero
.Ldec:
        andi    $a3, $a3, 0xFF
        sltiu   $t8, $a3, 10
        bne     $t8, $zero, .Ldig0
        nop
.Lletter:
        addiu   $a3, $v1, -0x61
        andi    $a3, $a3, 0xFF
        sltiu   $a3, $a3, 26
        beq     $a3, $zero, 4f
        addiu   $a3, $v1, -0x41
        b       .Laccept
        addiu   $v1, $v1, -0x6B
4:      andi    $a3, $a3, 0xFF
        sltiu   $a3, $a3, 26
        beq     $a3, $zero, .Lfinish
        nop
        b       .Laccept
        addiu   $v1, $v1, -0x4B
.Ldig0:
        or      $v1, $a3, $zero
.Laccept:
        sll     $v1, $v1, 24
        sra     $v1, $v1, 24
        slt     $a3, $v1, $a2
        mult    $a2, $v0
        beq     $a3, $zero, .Lfinish
        nop
        mflo    $a3
        addu    $v1, $v1, $a3
        sltu    $t8, $v1, $v0
        bne     $t8, $zero, .Lrange
        sltu    $v0, $v1, $t3
        or      $v0, $v1, $zero
        sltu    $t8, $v1, $t3
        beq     $t8, $zero, .Lrange
        nop
        b       .Lread
        addiu   $a3, $zero, 1
.Lfinish:
        beq     $a1, $zero, 6f
        nop
        sw      $a0, 0($a1)
6:      beq     $t1, $zero, 7f
        nop
        subu    $v0, $zero, $v0
7:      jr      $ra
        nop
.Lrange:
        addiu   $v1, $zero, 34
        sw      $v1, 0x4C74($zero)
        lw      $a2, 0x4B88($zero)
        addu    $v0, $t3, $t1
        sw      $v1, 0($a2)
        beq     $a1, $zero, 8f
        nop
        sw      $a0, 0($a1)
8:      jr      $ra
        nop
.Linval:
        addiu   $v0, $zero, 22
        sw      $v0, 0x4C74($zero)
        lw      $v1, 0x4B88($zero)
        nop
        sw      $v0, 0($v1)
        jr      $ra
        or      $v0, $zero, $zero
