# Three vertices projected by RTPT to sub-pixel screen positions, stored with
# SWC2, copied through registers (lw, move, or, addiu 0, sw) into a GP0
# triangle packet, and a second packet whose first vertex went through two
# xors that give back the same word but leave no precision. Both packets reach the GPU by a DMA linked
# list, so the decoder knows each vertex word's guest address.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        mfc0    $t0, $12                # the GTE must be usable: set SR.CU2
        lui     $t1, 0x4000
        or      $t0, $t0, $t1
        mtc0    $t0, $12
        nop

        # Identity rotation, no translation, screen offset (160.25, 120.75), H = 300.
        li      $t0, 0x1000
        ctc2    $t0, $0
        ctc2    $zero, $1
        ctc2    $t0, $2
        ctc2    $zero, $3
        ctc2    $t0, $4
        ctc2    $zero, $5
        ctc2    $zero, $6
        ctc2    $zero, $7
        li      $t0, 0x00A04000
        ctc2    $t0, $24
        li      $t0, 0x0078C000
        ctc2    $t0, $25
        li      $t0, 300
        ctc2    $t0, $26
        li      $t0, 0xFFEB0025         # V0 = (37, -21, 700)
        mtc2    $t0, $0
        li      $t0, 700
        mtc2    $t0, $1
        li      $t0, 0x002BFFC9         # V1 = (-55, 43, 900)
        mtc2    $t0, $2
        li      $t0, 900
        mtc2    $t0, $3
        li      $t0, 0x003C0047         # V2 = (71, 60, 1100)
        mtc2    $t0, $4
        li      $t0, 1100
        mtc2    $t0, $5
        nop
        nop
        cop2    0x0080030               # RTPT, sf
        nop
        nop

        lui     $s0, 0x8018             # vertex buffer at 0x80180000
        swc2    $12, 0($s0)
        swc2    $13, 4($s0)
        swc2    $14, 8($s0)
        li      $t9, 0x00050005         # an exact value the load below replaces
        lw      $t9, 0($s0)
        sw      $t9, 0x20($s0)          # load delay slot: stores the old t9
        sw      $t9, 0x24($s0)          # now the loaded one
        lw      $t0, 0($s0)
        lw      $t1, 4($s0)
        lw      $t2, 8($s0)
        nop
        addu    $t3, $t0, $zero
        or      $t4, $zero, $t1
        addiu   $t5, $t2, 0

        lui     $s1, 0x8018             # packet 1 at 0x80180100
        ori     $s1, $s1, 0x0100
        li      $t6, 0x04180200         # 4 words, next node 0x180200
        sw      $t6, 0($s1)
        li      $t6, 0x20FFFFFF         # flat triangle, white
        sw      $t6, 4($s1)
        sw      $t3, 8($s1)
        sw      $t4, 12($s1)
        sw      $t5, 16($s1)

        li      $t7, 0x00010001         # flipping bit 0 of both halves and back
        xor     $t8, $t0, $t7           # gives the same word with no precision left
        xor     $t8, $t8, $t7
        addiu   $s2, $s1, 0x100         # packet 2 at 0x80180200, the last node
        li      $t6, 0x04FFFFFF
        sw      $t6, 0($s2)
        li      $t6, 0x20FFFFFF
        sw      $t6, 4($s2)
        sw      $t8, 8($s2)
        sw      $t4, 12($s2)
        sw      $t5, 16($s2)

        addiu   $s3, $s1, 0x200         # drawing area node at 0x80180300, first in the list
        li      $t6, 0x02180100
        sw      $t6, 0($s3)
        lui     $t6, 0xE300             # drawing area from (0, 0)
        sw      $t6, 4($s3)
        li      $t6, 0xE407FFFF         # to (1023, 511)
        sw      $t6, 8($s3)

        lui     $t0, 0x1F80
        li      $t1, 0x04000002         # GP1: DMA direction CPU to GP0
        sw      $t1, 0x1814($t0)
        lw      $t1, 0x10F0($t0)
        nop
        ori     $t1, $t1, 0x0800        # DMA channel 2 on
        sw      $t1, 0x10F0($t0)
        sw      $s3, 0x10A0($t0)
        sw      $zero, 0x10A4($t0)
        li      $t1, 0x01000401         # linked list, from RAM, start
        sw      $t1, 0x10A8($t0)
        lui     $t2, 0x0100
1:      lw      $t1, 0x10A8($t0)
        nop
        and     $t1, $t1, $t2
        bnez    $t1, 1b
        nop

        li      $v0, 0x600D
        jr      $zero
        nop
