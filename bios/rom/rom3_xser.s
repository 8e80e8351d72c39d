# ROM block 3: the expansion serial port's device, the code hash and the
# patch check.
        .include "bios.inc"

        BLOCK rom3b_3, 0xBFC07968

# The expansion serial port: status and data at 0x1F802000 (+0, +2),
# command and control at 0x1F802030 (+0, +2); their bases are kept at
# 0xB050 and 0xB04C. Received bytes go through the kernel's ring at 0xAF40
# (flags, two pointers, data from 0xAF4C). The ROM byte reads only space the
# port accesses out.
FUNC bios_xser_init, 0xBFC07968
        lui     $t0, 0x1
        lui     $v1, 0x1F80
        ori     $v0, $v1, 0x2000
        sw      $v0, -0x4FB0($t0)       # 0xB050
        lbu     $a0, 0x2032($v1)
        addiu   $a1, $zero, -2
        and     $a0, $a0, $a1
        sb      $a0, 0x2032($v1)
        ori     $v0, $v1, 0x2030
        sw      $v0, -0x4FB4($t0)       # 0xB04C
        lui     $a1, 0xBFC0
        lbu     $a2, 0($a1)
        addiu   $a0, $zero, 0x20
        sb      $a0, 0x2030($v1)
        lbu     $a0, 0x2032($v1)
        nop
        ori     $a0, $a0, 0x10
        sb      $a0, 0x2032($v1)
        lbu     $a2, 0($a1)
        sw      $zero, -0x50B8($t0)     # ring pointers 0xAF48, 0xAF44
        sw      $zero, -0x50BC($t0)
        jr      $ra
        addiu   $v0, $t0, -0x50C0       # 0xAF40

# Open: units 0 and 1; the ring starts empty.
FUNC bios_xser_open, 0xBFC079C8
        lui     $v0, 0xBF80
        addiu   $v1, $zero, 0x0C
        sb      $v1, 0x2041($v0)
        lw      $v0, 4($a0)
        nop
        sltiu   $v0, $v0, 2
        bne     $v0, $zero, 1f
        nop
        addiu   $v0, $zero, 6
        sw      $v0, 0x18($a0)
        jr      $ra
        addiu   $v0, $zero, -1
1:      lw      $v0, 0($a0)
        ori     $v1, $zero, 0xAF4C
        ori     $v0, $v0, 0x1000
        sw      $v0, 0($a0)
        sw      $v1, -4($v1)
        sw      $v1, -8($v1)
        jr      $ra
        or      $v0, $zero, $zero

# One received byte: 0x100 or-ed with it, or 0 when none waits.
FUNC bios_xser_poll, 0xBFC07A24
        lui     $a0, 0x1
        lw      $v1, -0x4FB0($a0)       # status base
        lw      $a0, -0x4FB4($a0)       # control base
        lbu     $v0, 0($v1)
        addiu   $a1, $zero, 0x20
        andi    $v0, $v0, 0x10
        beq     $v0, $zero, 1f
        nop
        lbu     $v1, 2($v1)
        sb      $a1, 0($a0)
        lbu     $v0, 2($a0)
        nop
        ori     $v0, $v0, 0x10
        sb      $v0, 2($a0)
        lui     $a1, 0xBFC0
        lbu     $a1, 0($a1)
        ori     $v0, $v1, 0x100
1:      jr      $ra
        nop

.macro XSER_RESTORE
        lw      $ra, 0x2C($sp)
        lw      $s5, 0x28($sp)
        lw      $s4, 0x24($sp)
        lw      $s3, 0x20($sp)
        lw      $s2, 0x1C($sp)
        lw      $s1, 0x18($sp)
        lw      $s0, 0x14($sp)
.endm

# Transfer for the control block a0: a1 = 1 reads into its buffer through
# the ring, 2 writes from it (when the block allows writing); anything else
# goes to C0:19. Counts as the loop last loaded them: a write of n sends
# n + 1 bytes.
FUNC bios_xser_transfer, 0xBFC07A74
        addiu   $sp, $sp, -0x30
        sw      $s0, 0x14($sp)
        sw      $s1, 0x18($sp)
        sw      $s2, 0x1C($sp)
        sw      $s3, 0x20($sp)
        sw      $s4, 0x24($sp)
        sw      $s5, 0x28($sp)
        sw      $ra, 0x2C($sp)
        or      $s1, $a0, $zero
        lw      $s0, 0x0C($a0)
        addiu   $t0, $zero, 1
        beq     $a1, $t0, .Lxs_read
        addiu   $t0, $zero, 2
        bne     $a1, $t0, .Lxs_other
        nop
        lw      $t0, 0($s1)
        nop
        andi    $t0, $t0, 2
        bne     $t0, $zero, .Lxs_write
        nop
.Lxs_other:
        XSER_RESTORE
        addiu   $t1, $zero, 0x19
        addiu   $t9, $zero, 0xC0
        lui     $a0, 0xBFC1
        addiu   $a0, $a0, 0x9D08 - 0x10000
        jr      $t9
        addiu   $sp, $sp, 0x30
.Lxs_read:
        addiu   $s2, $zero, 0xC0
        ori     $s3, $zero, 0xAF40
.Lxs_r_loop:
        blez    $s0, .Lxs_done
        nop
.Lxs_r_drain:
        jal     bios_xser_poll
        nop
        beq     $v0, $zero, 1f
        or      $a1, $v0, $zero
        or      $a0, $s3, $zero
        jalr    $s2
        addiu   $t1, $zero, 0x15
        b       .Lxs_r_drain
        nop
1:      lw      $t0, 0($s1)
        nop
        andi    $t0, $t0, 4
        beq     $t0, $zero, .Lxs_r_wait
        nop
        lw      $t0, 4($s3)             # non-blocking: an empty ring ends the read
        lw      $t2, 8($s3)
        nop
        bne     $t0, $t2, .Lxs_r_take
        nop
        lw      $t0, 0x0C($s1)
        nop
        b       .Lxs_done
        subu    $s0, $s0, $t0
.Lxs_r_wait:
        lw      $t0, 4($s3)
        lw      $t2, 8($s3)
        nop
        bne     $t0, $t2, .Lxs_r_take
        nop
        jalr    $s2
        addiu   $t1, $zero, 0x16
        b       .Lxs_r_wait
        nop
.Lxs_r_take:
        or      $a0, $s3, $zero
        jalr    $s2
        addiu   $t1, $zero, 0x17
        lw      $t0, 8($s1)
        nop
        addiu   $t2, $t0, 1
        sw      $t2, 8($s1)
        sb      $v0, 0($t0)
        lw      $t0, 0x0C($s1)
        nop
        addiu   $s0, $t0, -1
        b       .Lxs_r_loop
        sw      $s0, 0x0C($s1)
.Lxs_write:
        addiu   $s2, $zero, 0xC0
        ori     $s3, $zero, 0xAF40
.Lxs_w_loop:
        blez    $s0, .Lxs_done
        nop
        lw      $t0, 8($s1)
        nop
        addiu   $t2, $t0, 1
        sw      $t2, 8($s1)
        lb      $s4, 0($t0)
.Lxs_w_held:
        lw      $t0, 0($s3)             # sending held by the ring's flags
        nop
        andi    $t0, $t0, 2
        beq     $t0, $zero, .Lxs_w_ready
        nop
        jalr    $s2
        addiu   $t1, $zero, 0x16
        b       .Lxs_w_held
        nop
.Lxs_w_ready:
        lui     $t0, 0x1
        lw      $t0, -0x4FB0($t0)
        nop
        lbu     $t0, 0($t0)
        nop
        andi    $t0, $t0, 8
        bne     $t0, $zero, .Lxs_w_send
        nop
        jalr    $s2
        addiu   $t1, $zero, 0x16
        b       .Lxs_w_ready
        nop
.Lxs_w_send:
        lui     $t0, 0x1
        lw      $t2, -0x4FB0($t0)
        lw      $t0, -0x4FB4($t0)
        sb      $s4, 2($t2)
        lbu     $t2, 2($t0)
        nop
        ori     $t2, $t2, 0x10
        sb      $t2, 2($t0)
        lw      $s0, 0x0C($s1)
        lui     $t0, 0xBFC0
        lbu     $t0, 0($t0)
        addiu   $t2, $s0, -1
        b       .Lxs_w_loop
        sw      $t2, 0x0C($s1)
.Lxs_done:
        or      $v0, $s0, $zero
        XSER_RESTORE
        jr      $ra
        addiu   $sp, $sp, 0x30

# Control requests: 0x6602 drains the port into the ring, 0x7401 sets or
# clears the ring's bit 0, 0x7402 empties the ring, 0x7403 opens again.
FUNC bios_xser_control, 0xBFC07CA4
        or      $a3, $a0, $zero
        addiu   $t0, $zero, 0x7402
        beq     $a1, $t0, .Lxc_empty
        slti    $t0, $a1, 0x7403
        beq     $t0, $zero, 1f
        addiu   $t0, $zero, 0x6602
        beq     $a1, $t0, .Lxc_drain
        addiu   $t0, $zero, 0x7401
        beq     $a1, $t0, .Lxc_flag
        nop
        b       .Lxc_bad
        nop
1:      addiu   $t0, $zero, 0x7403
        beq     $a1, $t0, .Lxc_open
        nop
.Lxc_bad:
        addiu   $v0, $zero, 0x16
        sw      $v0, 0x18($a3)
        jr      $ra
        addiu   $v0, $zero, -1
.Lxc_empty:
        ori     $v0, $zero, 0xAF4C
        sw      $v0, -4($v0)
        sw      $v0, -8($v0)
        jr      $ra
        or      $v0, $zero, $zero
.Lxc_flag:
        ori     $v1, $zero, 0xAF40
        lw      $v0, 0($v1)
        beq     $a2, $zero, 2f
        addiu   $t0, $zero, -2
        b       3f
        ori     $v0, $v0, 1
2:      and     $v0, $v0, $t0
3:      sw      $v0, 0($v1)
        jr      $ra
        or      $v0, $zero, $zero
.Lxc_open:
        j       bios_xser_open
        nop
.Lxc_drain:
        addiu   $sp, $sp, -0x20
        sw      $s0, 0x14($sp)
        sw      $s1, 0x18($sp)
        sw      $ra, 0x1C($sp)
        addiu   $s0, $zero, 0xC0
        ori     $s1, $zero, 0xAF40
4:      jal     bios_xser_poll
        nop
        sll     $a1, $v0, 24
        sra     $a1, $a1, 24
        beq     $a1, $zero, 5f          # an empty port or a received 0 ends it
        or      $a0, $s1, $zero
        jalr    $s0
        addiu   $t1, $zero, 0x15
        b       4b
        nop
5:      lw      $ra, 0x1C($sp)
        lw      $s1, 0x18($sp)
        lw      $s0, 0x14($sp)
        or      $v0, $zero, $zero
        jr      $ra
        addiu   $sp, $sp, 0x20

# The two device records of this area, handed to B0:47.
FUNC bios_xser_add_device, 0xBFC07D94
        addiu   $t1, $zero, 0x47
        addiu   $t9, $zero, 0xB0
        lui     $a0, 0xBFC1
        jr      $t9
        addiu   $a0, $a0, 0xA3D0 - 0x10000
FUNC bios_xser_add_tty, 0xBFC07DA8
        addiu   $t1, $zero, 0x47
        addiu   $t9, $zero, 0xB0
        lui     $a0, 0xBFC1
        jr      $t9
        addiu   $a0, $a0, 0xA380 - 0x10000

# Masked code hash of a2 words at a0; two mask bits per word from the bytes
# at a1 (0 the word, 1 its upper half, 2 its top six bits, 3 nothing).
FUNC bios_code_hash, 0xBFC07DBC
        lui     $v0, 0x5810
        ori     $v0, $v0, 0xD659
        addiu   $v1, $zero, 1           # no mask bits held
        lui     $t1, 0x27D4
        ori     $t1, $t1, 0xEB2F
        lui     $t2, 0xB503
        ori     $t2, $t2, 0x198F
        addiu   $t3, $zero, 1
        addiu   $t4, $zero, 2
        lui     $t5, 0xFC00
        addiu   $t6, $zero, 3
        lui     $t7, 0xFFFF
1:      beq     $a2, $zero, 6f
        addiu   $a0, $a0, 4
        lw      $a3, -4($a0)
        bne     $v1, $t3, 2f
        addiu   $a2, $a2, -1
        lbu     $v1, 0($a1)             # four words' codes, the 0x100 bit counts them
        addiu   $a1, $a1, 1
        ori     $v1, $v1, 0x100
2:      andi    $t0, $v1, 3
        bne     $t0, $t3, 3f
        nop
        b       5f
        and     $a3, $a3, $t7
3:      bne     $t0, $t4, 4f
        nop
        b       5f
        and     $a3, $a3, $t5
4:      bne     $t0, $t6, 5f
        nop
        or      $a3, $zero, $zero
5:      srl     $t0, $a3, 16
        xor     $t0, $t0, $a3
        xori    $t0, $t0, 0x3D
        sll     $a3, $t0, 3
        addu    $t0, $t0, $a3
        srl     $a3, $t0, 4
        xor     $t0, $t0, $a3
        mult    $t0, $t1
        mflo    $t0
        srl     $a3, $t0, 15
        xor     $t0, $t0, $a3
        addu    $t0, $t0, $v0
        mult    $t0, $t2
        mflo    $v0
        b       1b
        srl     $v1, $v1, 2
6:      jr      $ra
        nop

.macro PATCH_RESTORE
        lw      $ra, 0x34($sp)
        lw      $s4, 0x30($sp)
        lw      $s3, 0x2C($sp)
        lw      $s2, 0x28($sp)
        lw      $s1, 0x24($sp)
        lw      $s0, 0x20($sp)
.endm

# The patch check of the B- and C-table requests (a1 = 0 or 1): the 16
# words at a0 (the caller's return address) are hashed and looked up in the
# ROM's patch table; a matching row's handler answers 2 to leave the code,
# 0 to look again, anything else to have its first two words made no-ops and
# the cache flushed (A0:44). An unknown sequence is reported and the request
# answered like any other, so the program's own patch of the table lands.
FUNC bios_patch_check, 0xBFC07E84
        lw      $v0, 0($a0)
        lw      $v1, 4($a0)
        lw      $t0, 12($a0)
        or      $v0, $v0, $v1
        or      $v0, $v0, $t0
        bne     $v0, $zero, 1f
        nop
        jr      $ra
        or      $v0, $zero, $zero
1:      addiu   $sp, $sp, -0x38
        sw      $ra, 0x34($sp)
        sw      $s4, 0x30($sp)
        sw      $s3, 0x2C($sp)
        sw      $s2, 0x28($sp)
        sw      $s1, 0x24($sp)
        sw      $s0, 0x20($sp)
        lui     $t0, 0xBFC1
        addiu   $s1, $zero, 0x42        # B table
        addiu   $s2, $t0, 0xA480 - 0x10000
        addiu   $s3, $zero, 10
        beq     $a1, $zero, 2f
        addiu   $s4, $t0, 0xA4FC - 0x10000
        addiu   $t1, $zero, 1
        addiu   $s1, $zero, 0x43        # C table
        addiu   $s2, $t0, 0xA420 - 0x10000
        addiu   $s3, $zero, 8
        beq     $a1, $t1, 2f
        addiu   $s4, $t0, 0xA4F8 - 0x10000
        addiu   $s1, $zero, 0x78        # no table
        or      $s2, $zero, $zero
        or      $s3, $zero, $zero
        or      $s4, $zero, $zero
2:      or      $s0, $a0, $zero
        or      $a1, $s4, $zero
        jal     bios_code_hash
        addiu   $a2, $zero, 16
        sw      $v0, 0x18($sp)
.Lpc_row:
        beq     $s3, $zero, .Lpc_none
        nop
        lw      $t0, 0($s2)
        lw      $a2, 0x18($sp)
        nop
        bne     $t0, $a2, .Lpc_next
        nop
        sw      $s0, 0x10($sp)          # a row matched
        lw      $a3, 8($s2)
        or      $a1, $s1, $zero
        lui     $a0, 0xBFC1
        jal     bios_call_printf
        addiu   $a0, $a0, 0x9D2C - 0x10000
        lw      $t0, 4($s2)
        nop
        jalr    $t0
        or      $a0, $s0, $zero
        beq     $v0, $zero, .Lpc_again
        addiu   $t0, $zero, 2
        beq     $v0, $t0, .Lpc_keep
        nop
        sw      $zero, 0($s0)           # patched: the first two words become no-ops
        sw      $zero, 4($s0)
        PATCH_RESTORE
        addiu   $t1, $zero, 0x44
        addiu   $t9, $zero, 0xA0
        jr      $t9
        addiu   $sp, $sp, 0x38
.Lpc_again:
        b       .Lpc_row
        addiu   $s3, $s3, -1
.Lpc_next:
        addiu   $s2, $s2, 12
        b       .Lpc_row
        addiu   $s3, $s3, -1
.Lpc_keep:
        PATCH_RESTORE
        jr      $ra
        addiu   $sp, $sp, 0x38
.Lpc_none:
        lw      $a2, 0x18($sp)          # reported once, then answered
        or      $a3, $s0, $zero
        or      $a1, $s1, $zero
        lui     $a0, 0xBFC1
        jal     bios_call_printf
        addiu   $a0, $a0, 0x9D6C - 0x10000
        lw      $a2, 0x18($sp)
        or      $a1, $s1, $zero
        PATCH_RESTORE
        lui     $a0, 0xBFC1
        addiu   $a0, $a0, 0x9DA0 - 0x10000
        j       bios_call_printf
        addiu   $sp, $sp, 0x38
