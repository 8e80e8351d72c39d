# Starts the pads through the kernel (B0:12 with two 34-byte buffers, then
# B0:13) and logs port 1's buttons after each of 16 polls, one halfword
# each from 0x80100100; then stops the pads (B0:14) and ends with v0 = 0x77.
        .set    noreorder
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x8010             # port 1's buffer
        lui     $a0, 0x8010
        addiu   $a1, $zero, 34
        addiu   $a2, $a0, 0x40          # port 2's
        addiu   $a3, $zero, 34
        addiu   $t2, $zero, 0xB0
        jalr    $t2
        addiu   $t1, $zero, 0x12
        addiu   $t2, $zero, 0xB0
        jalr    $t2
        addiu   $t1, $zero, 0x13
        addiu   $s1, $s0, 0x100         # the log
        addiu   $s2, $zero, 16
1:      addiu   $t0, $zero, 0xEE        # a reply of an earlier poll does not count
        sb      $t0, 1($s0)
        addiu   $t3, $zero, 0x41
2:      lbu     $t0, 1($s0)
        lbu     $t1, 0($s0)
        bne     $t0, $t3, 2b
        nop
        bne     $t1, $zero, 2b
        nop
        lhu     $t0, 2($s0)
        addiu   $s2, $s2, -1
        sh      $t0, 0($s1)
        bne     $s2, $zero, 1b
        addiu   $s1, $s1, 2
        addiu   $t2, $zero, 0xB0
        jalr    $t2
        addiu   $t1, $zero, 0x14
        addiu   $v0, $zero, 0x77
        jr      $zero
        nop
