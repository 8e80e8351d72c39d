# Byte and halfword stores to 32-bit I/O registers: the register takes the
# whole of what the CPU drove, the source register shifted to the addressed
# lane. Each case stores, reads the register back and keeps it at
# 0x80100000 + 4 * case:
#   0 sb 0x00123456 to DMA 2's address;   1 sb 0x00001234 to its byte 1;
#   2 sh 0x00840000 to DICR (its flags and enables come with it);
#   3 sb 0x00000401 to I_MASK;            4 sb 0x00001234 to counter 2's target;
#   5 sb 0x0000C001 to the sound unit's control register (16 bits).
        .set    noreorder
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x1F80           # I/O page
        lui     $s1, 0x8010           # results
        sw      $zero, 0x1074($s0)    # I_MASK off

        li      $t0, 0x00123456
        sb      $t0, 0x10A0($s0)
        lw      $t1, 0x10A0($s0)
        nop
        sw      $t1, 0($s1)

        li      $t0, 0x00001234
        sb      $t0, 0x10A1($s0)
        lw      $t1, 0x10A0($s0)
        nop
        sw      $t1, 4($s1)

        li      $t0, 0x00840000
        sh      $t0, 0x10F4($s0)
        lw      $t1, 0x10F4($s0)
        nop
        sw      $t1, 8($s1)
        sw      $zero, 0x10F4($s0)

        li      $t0, 0x00FF
        sw      $t0, 0x1074($s0)
        li      $t0, 0x00000401
        sb      $t0, 0x1074($s0)
        lw      $t1, 0x1074($s0)
        nop
        sw      $t1, 12($s1)
        sw      $zero, 0x1074($s0)

        li      $t0, 0x00001234
        sb      $t0, 0x1128($s0)
        lw      $t1, 0x1128($s0)
        nop
        sw      $t1, 16($s1)

        li      $t0, 0x0000C001
        sb      $t0, 0x1DAA($s0)
        lhu     $t1, 0x1DAA($s0)
        nop
        sw      $t1, 20($s1)
        sh      $zero, 0x1DAA($s0)

        jr      $zero
        move    $v0, $zero
