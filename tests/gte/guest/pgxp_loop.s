# A vertex pipeline in a loop for throughput measurements: RTPT, SWC2 of the
# three screen positions, word copies through registers into a packet, and
# some integer work on the copies, 20000 times.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        mfc0    $t0, $12
        lui     $t1, 0x4000
        or      $t0, $t0, $t1
        mtc0    $t0, $12
        nop
        li      $t0, 0x1000
        ctc2    $t0, $0
        ctc2    $zero, $1
        ctc2    $t0, $2
        ctc2    $zero, $3
        ctc2    $t0, $4
        ctc2    $zero, $5
        ctc2    $zero, $6
        li      $t0, 0x300
        ctc2    $t0, $7
        li      $t0, 0x00A04000
        ctc2    $t0, $24
        li      $t0, 0x0078C000
        ctc2    $t0, $25
        li      $t0, 300
        ctc2    $t0, $26
        lui     $s0, 0x8018
        li      $s1, 20000
        move    $s2, $zero
1:      andi    $t0, $s1, 0x3F          # vertices move with the counter
        mtc2    $t0, $0
        mtc2    $zero, $1
        sll     $t1, $t0, 16
        mtc2    $t1, $2
        mtc2    $t0, $3
        addiu   $t2, $t1, 5
        mtc2    $t2, $4
        mtc2    $zero, $5
        nop
        cop2    0x0080030
        nop
        nop
        swc2    $12, 0($s0)
        swc2    $13, 4($s0)
        swc2    $14, 8($s0)
        lw      $t3, 0($s0)
        lw      $t4, 4($s0)
        lw      $t5, 8($s0)
        nop
        sw      $t3, 0x108($s0)
        sw      $t4, 0x10C($s0)
        sw      $t5, 0x110($s0)
        addu    $t6, $t3, $t4
        xor     $t7, $t6, $t5
        srl     $t8, $t7, 3
        addu    $s2, $s2, $t8
        addiu   $s1, $s1, -1
        bnez    $s1, 1b
        nop
        li      $v0, 0x600D
        jr      $zero
        nop
