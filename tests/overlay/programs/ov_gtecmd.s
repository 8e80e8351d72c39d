# GTE commands in f (0x800A0100): a perspective transform of one vertex and
# of three, NCLIP in a branch's delay slot, an average of depths, the results
# read back right after each command (the reads wait for the GTE). f calls g,
# whose code runs across the page at 0x800A1000, and h through a pointer
# held in memory.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x8010
        li      $s1, 40
        li      $s2, 0x00200010
        la      $t0, h
        sw      $t0, 0x1F0($s0)
        # Identity rotation (4096), translation (0, 0, 1000), screen offset, projection distance.
        li      $t0, 0x1000
        ctc2    $t0, $0
        ctc2    $zero, $1
        ctc2    $t0, $2
        ctc2    $zero, $3
        ctc2    $t0, $4
        ctc2    $zero, $5
        ctc2    $zero, $6
        li      $t0, 1000
        ctc2    $t0, $7
        li      $t0, 0x00A00000
        ctc2    $t0, $24
        li      $t0, 0x00780000
        ctc2    $t0, $25
        li      $t0, 300
        ctc2    $t0, $26
        li      $t0, 0x155
        ctc2    $t0, $29
        ctc2    $t0, $30
1:      move    $a0, $s2
        jal     f
        nop
        sw      $v0, 0($s0)
        sw      $v1, 4($s0)
        addiu   $s0, $s0, 8
        addu    $s2, $s2, $v1
        addiu   $s1, $s1, -1
        bne     $s1, $zero, 1b
        nop
        jr      $zero
        nop

        .org    0x100
f:      addiu   $sp, $sp, -8
        sw      $ra, 0($sp)
        mtc2    $a0, $0
        andi    $t0, $a0, 0xFF
        mtc2    $t0, $1
        cop2    0x180001            # RTPS
        mfc2    $v0, $14
        cfc2    $t1, $31
        mtc2    $a0, $0
        mtc2    $t0, $1
        sll     $t2, $a0, 1
        mtc2    $t2, $2
        mtc2    $t0, $3
        srl     $t3, $a0, 1
        mtc2    $t3, $4
        mtc2    $t0, $5
        cop2    0x280030            # RTPT
        andi    $t4, $a0, 1
        beq     $t4, $zero, 2f
        cop2    0x1400006           # NCLIP, in the delay slot
        mfc2    $t5, $24
        b       3f
        addu    $v0, $v0, $t5
2:      mfc2    $t5, $24
        subu    $v0, $v0, $t5
3:      mtc2    $a0, $17
        mtc2    $t0, $18
        mtc2    $t3, $19
        cop2    0x158002D           # AVSZ3
        mfc2    $v1, $7
        addu    $v1, $v1, $t1
        jal     g
        move    $a1, $v1
        addu    $v1, $v1, $v0
        lui     $t6, 0x8010
        lw      $t6, 0x1F0($t6)
        nop
        jalr    $t6
        move    $a1, $v1
        lw      $ra, 0($sp)
        addiu   $sp, $sp, 8
        jr      $ra
        addu    $v1, $v1, $v0

        .org    0xFE0
g:      addu    $v0, $a1, $a0
        xori    $v0, $v0, 0x55
        sll     $t0, $v0, 3
        addu    $v0, $v0, $t0
        srl     $t0, $v0, 7
        xor     $v0, $v0, $t0
        addiu   $v0, $v0, 17
        sll     $t0, $v0, 2
        subu    $v0, $v0, $t0
        addu    $v0, $v0, $a1
        sra     $t0, $v0, 5
        jr      $ra
        addu    $v0, $v0, $t0

        .org    0x1100
h:      mtc2    $a1, $8
        cop2    0x0190003D          # GPF
        mfc2    $t0, $25
        jr      $ra
        addu    $v0, $v0, $t0
