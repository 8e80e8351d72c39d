# Coprocessor instructions other than the GTE's, in kernel mode. With COP1
# and COP3 unusable, their operations and loads/stores take coprocessor
# unusable with Cause.CE naming them; once SR enables them, they and the
# COP0 forms beyond the moves and rfe have no effect and no exception.
# LWC0/SWC0 need SR's COP0 bit even in kernel mode (as the console does):
# without it they fault with CE 0, with it they do nothing. The handler at 0x80000080 logs two words per exception at
# 0x80100000, Cause (BD, CE, code) and EPC ^ s5, and resumes after the
# fault; the program ends with the count of exceptions taken at 0x80100040.
        .set    noat
        .set    noreorder
        .include "vector.inc"
        .section .text.start
        .globl  _start
_start:
        move    $s3, $zero              # exceptions taken
        INSTALL_VECTOR handler
        lui     $s6, 0x8010             # log pointer
        lui     $s0, 0x8011             # data for the loads and stores
        li      $t0, 0x40000000         # GTE only
        mtc0    $t0, $12
        li      $t7, 0x1234

        la      $s5, f_c1
f_c1:   .word   0x44087000              # mfc1 t0, $14
        la      $s5, f_c3
f_c3:   .word   0x4C000001              # cop3 1
        la      $s5, f_l1
f_l1:   .word   0xC60F0000              # lwc1 $15, 0(s0)
        la      $s5, f_s3
f_s3:   .word   0xEE0F0004              # swc3 $15, 4(s0)

        li      $t0, 0xE0000000         # COP1, COP2 and COP3 usable
        mtc0    $t0, $12
        nop
        move    $t0, $t7
        .word   0x44087000              # mfc1 t0, $14: t0 keeps 0x1234
        .word   0x4C000001              # cop3 1
        .word   0xC60F0000              # lwc1 $15, 0(s0)
        .word   0xEE0F0004              # swc3 $15, 4(s0)
        .word   0x42000001              # cop0 1 (a TLB read on other parts)
        .word   0x40487000              # cfc0 t0, $14
        la      $s5, f_l0
f_l0:   .word   0xC20F0000              # lwc0 $15, 0(s0)
        la      $s5, f_s0
f_s0:   .word   0xE20F0008              # swc0 $15, 8(s0)
        li      $t1, 0xF0000000         # and COP0
        mtc0    $t1, $12
        nop
        .word   0xC20F0000              # lwc0 $15, 0(s0)
        .word   0xE20F0008              # swc0 $15, 8(s0)
        lui     $at, 0x8010
        sw      $t0, 0x40($at)
        sw      $s3, 0x44($at)
        li      $v0, 0x600D
        jr      $zero
        nop

handler:
        LOG_CAUSE_EPC 0xB000007C
        addiu   $s6, $s6, 8
        addiu   $s3, $s3, 1
        addiu   $k1, $k1, 4
        jr      $k1
        rfe
