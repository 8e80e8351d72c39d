# Jumps into space that serves no instruction fetch: the MDEC ports through
# KUSEG and KSEG1, and the scratchpad (holding valid code) through KUSEG and
# KSEG0. Each must end in the handler at 0x80000080 with an instruction bus
# error. s5 holds the expected EPC; the handler logs four words per fault at
# 0x80100000: Cause (code and BD), EPC ^ s5, s3 (the jump's delay slot counts
# it up) and SR's low six bits, then resumes at s7. Then code stored in the
# DMA controller's and the sound unit's registers, which answer a fetch, runs
# and returns without a fault; the last log word is s3 after it.
        .include "vector.inc"
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        INSTALL_VECTOR handler
        lui     $s6, 0x8010             # log pointer
        move    $s3, $zero
        li      $t0, 0x40000001
        mtc0    $t0, $12
        nop

        li      $s5, 0x1F801820         # MDEC command/data port
        la      $s7, r_mdec
        jr      $s5
        addiu   $s3, $s3, 1             # the delay slot runs before the fetch faults
r_mdec: li      $s5, 0xBF801824         # MDEC status, uncached
        la      $s7, r_mdec1
        jalr    $s5
        addiu   $s3, $s3, 1
r_mdec1:
        lui     $t0, 0x1F80             # valid code in the scratchpad: jr ra; nop
        li      $t1, 0x03E00008
        sw      $t1, 0($t0)
        sw      $zero, 4($t0)
        move    $s5, $t0
        la      $s7, r_spad
        jalr    $s5
        addiu   $s3, $s3, 1
r_spad: li      $s5, 0x9F800000
        la      $s7, r_spad1
        jr      $s5
        addiu   $s3, $s3, 1
r_spad1:
        lui     $t0, 0x1F80             # DMA channel 0: jr ra in its block count, nop in its control
        li      $t1, 0x03E00008
        sw      $t1, 0x1084($t0)
        sw      $zero, 0x1088($t0)
        li      $s5, 0x1F801084
        la      $s7, r_fail
        jalr    $s5
        addiu   $s3, $s3, 1
        li      $t1, 0x26730010         # sound voice 0: addiu s3, s3, 0x10; jr ra; nop
        sw      $t1, 0x1C00($t0)
        li      $t1, 0x03E00008
        sw      $t1, 0x1C04($t0)
        sw      $zero, 0x1C08($t0)
        li      $s5, 0xBF801C00
        jalr    $s5
        addiu   $s3, $s3, 1
        sw      $s3, 0($s6)
        li      $v0, 0x600D
        jr      $zero
        nop

r_fail: jr      $zero                   # a fault where the registers answer: no 0x600D
        nop

handler:
        LOG_CAUSE_EPC 0x8000007C
        sw      $s3, 8($s6)
        mfc0    $at, $12
        nop
        andi    $at, $at, 0x3F
        sw      $at, 12($s6)
        addiu   $s6, $s6, 16
        jr      $s7
        rfe
