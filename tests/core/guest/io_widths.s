# What a register reads back after a store of each width: every case clears
# the register with a store of the load's width, stores 0x12345678 with the
# case's store, loads it back with the case's load and keeps what it read at
# 0x80100000 + 4 * case (the cases are listed in the test, in this order).
        .set    noreorder
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x1F80           # I/O page
        lui     $s2, 0x1FA0           # expansion 3
        lui     $s1, 0x8010           # results
        li      $t0, 0x12345678

        .macro  case base, off, zero, store, load, n
        \zero   $zero, \off(\base)
        \store  $t0, \off(\base)
        \load   $t1, \off(\base)
        nop
        sw      $t1, 4 * \n($s1)
        .endm

        # I_MASK, a 16-bit register: a word read's upper half is the bus's.
        case    $s0, 0x1074, sw, sb, lw, 0
        case    $s0, 0x1074, sw, sh, lw, 1
        case    $s0, 0x1074, sw, sw, lw, 2
        case    $s0, 0x1074, sh, sb, lhu, 3
        case    $s0, 0x1074, sb, sb, lbu, 4
        sw      $zero, 0x1074($s0)
        # Counter 0's target, likewise.
        case    $s0, 0x1108, sw, sb, lw, 5
        case    $s0, 0x1108, sw, sh, lw, 6
        case    $s0, 0x1108, sh, sh, lhu, 7
        # A 32-bit register drives its own upper byte: DMA 0's address.
        case    $s0, 0x1080, sw, sb, lw, 8
        # The pad port's and the second port's mode registers.
        case    $s0, 0x1048, sw, sb, lw, 9
        case    $s0, 0x1048, sw, sw, lw, 10
        case    $s0, 0x1048, sh, sh, lhu, 11
        case    $s0, 0x1048, sb, sb, lbu, 12
        case    $s0, 0x1058, sw, sh, lw, 13
        case    $s0, 0x1058, sw, sw, lw, 14
        case    $s0, 0x1058, sh, sh, lhu, 15
        # The second port's control: the value's bit 6 resets the port.
        case    $s0, 0x105A, sh, sb, lhu, 21
        case    $s0, 0x105A, sh, sh, lhu, 22
        # Expansion 3 with nothing fitted: its 16-bit port's open lines.
        case    $s2, 0, sw, sb, lw, 16
        case    $s2, 0, sw, sh, lw, 17
        case    $s2, 0, sw, sw, lw, 18
        case    $s2, 0, sh, sb, lhu, 19
        case    $s2, 0, sb, sb, lbu, 20

        jr      $zero
        move    $v0, $zero
