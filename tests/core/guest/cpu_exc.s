# Guest exceptions through a handler installed at 0x80000080: syscall, break,
# overflow, address errors on load, store and fetch, a fault in a delay slot,
# a fault in the delay slot of a jump that itself sits in a delay slot, and
# a reserved instruction. Before each fault s5 holds the expected EPC and
# s4 the expected BadVaddr; the handler logs four words per exception at
# 0x80100000: Cause (code and BD), EPC ^ s5, BadVaddr ^ s4 (address errors
# only, else 0) and SR's low six bits; then it returns past the fault, or to
# s7 for a fetch error or a fault in a delay slot.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        # vector stub: lui k0, hi; ori k0, lo; jr k0; nop
        la      $t0, handler
        srl     $t1, $t0, 16
        lui     $t2, 0x3C1A             # lui k0, imm
        or      $t2, $t2, $t1
        andi    $t1, $t0, 0xFFFF
        lui     $t3, 0x375A             # ori k0, k0, imm
        or      $t3, $t3, $t1
        lui     $t4, 0x8000
        sw      $t2, 0x80($t4)
        sw      $t3, 0x84($t4)
        li      $t5, 0x03400008         # jr k0
        sw      $t5, 0x88($t4)
        sw      $zero, 0x8C($t4)
        lui     $s6, 0x8010             # log pointer
        lui     $s0, 0x8011             # scratch data area
        li      $t0, 0x40000001         # GTE usable, interrupts enabled (none are unmasked)
        mtc0    $t0, $12
        nop

        la      $s5, f_sys
f_sys:  syscall
        la      $s5, f_brk
f_brk:  break   5
        li      $t0, 0x7FFFFFFF
        li      $t1, 0x1234
        la      $s5, f_add
f_add:  add     $t1, $t0, $t0           # traps, t1 keeps 0x1234
        sw      $t1, 16($s0)
        la      $s5, f_addi
f_addi: addi    $t1, $t0, 1
        lui     $t2, 0x8000
        la      $s5, f_sub
f_sub:  sub     $t1, $t2, $t5           # 0x80000000 - 0x03400008 overflows
        addiu   $s4, $s0, 1
        la      $s5, f_lw
f_lw:   lw      $t1, 1($s0)
        addiu   $s4, $s0, 3
        la      $s5, f_sh
f_sh:   sh      $t1, 3($s0)
        la      $s4, f_fetch
        addiu   $s4, $s4, 2
        move    $s5, $s4
        la      $s7, r_fetch
        jr      $s4                     # fetch from a misaligned pc
        nop
f_fetch:
        nop
r_fetch:
        la      $s5, f_ds
        la      $s7, r_ds
f_ds:   j       r_ds
        add     $t1, $t0, $t0           # overflow in the delay slot: BD, EPC = the jump
        nop
r_ds:   la      $s5, f_ds2
        la      $s7, r_ds2
        j       f_ds2t
f_ds2:  j       r_ds2                   # a jump in a delay slot: f_ds2t runs as its delay slot
        nop
f_ds2t: add     $t1, $t0, $t0           # overflow there: BD, EPC = the second jump
        nop
r_ds2:  la      $s5, f_ri
f_ri:   .word   0xFC000000              # reserved opcode
        mfc0    $t6, $12
        nop
        sw      $t6, 20($s0)            # SR after the last rfe
        li      $v0, 0x600D
        jr      $zero
        nop

handler:
        mfc0    $k0, $13
        mfc0    $k1, $14
        li      $at, 0x8000007C
        and     $k0, $k0, $at
        sw      $k0, 0($s6)
        xor     $at, $k1, $s5
        sw      $at, 4($s6)
        andi    $at, $k0, 0x7C
        addiu   $at, $at, -0x10         # code 4 or 5: 0x10 or 0x14
        sltiu   $at, $at, 8
        beq     $at, $zero, 1f
        move    $at, $zero
        mfc0    $at, $8
        nop
        xor     $at, $at, $s4
1:      sw      $at, 8($s6)
        mfc0    $at, $12
        nop
        andi    $at, $at, 0x3F
        sw      $at, 12($s6)
        addiu   $s6, $s6, 16
        bltz    $k0, 2f                 # BD: resume at s7
        andi    $at, $k1, 3
        bne     $at, $zero, 2f          # fetch error: resume at s7
        addiu   $k1, $k1, 4
        jr      $k1
        rfe
2:      jr      $s7
        rfe
