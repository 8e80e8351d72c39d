# Four vertices projected to sub-pixel screen positions that round to an
# upright rectangle, stored with SWC2 and copied through registers into two
# textured-quad packets with matching texture corners: the first with all four
# corners precise, the second with one corner through two xors (same word, no
# precision). A DMA linked list sends both to the GPU; then an ordering-table
# clear by DMA writes over the SWC2 buffer.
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
        li      $t1, 700
        li      $t0, 0xFFEBFFDB         # V0 = (-37, -21, 700)
        mtc2    $t0, $0
        mtc2    $t1, $1
        li      $t0, 0xFFEB0025         # V1 = (37, -21, 700)
        mtc2    $t0, $2
        mtc2    $t1, $3
        li      $t0, 0x0015FFDB         # V2 = (-37, 21, 700)
        mtc2    $t0, $4
        mtc2    $t1, $5
        nop
        nop
        cop2    0x0080030               # RTPT, sf
        nop
        nop
        lui     $s0, 0x8018             # vertex buffer at 0x80180000
        swc2    $12, 0($s0)
        swc2    $13, 4($s0)
        swc2    $14, 8($s0)
        li      $t0, 0x00150025         # V3 = (37, 21, 700)
        mtc2    $t0, $0
        mtc2    $t1, $1
        nop
        nop
        cop2    0x0180001               # RTPS, sf
        nop
        nop
        swc2    $14, 12($s0)

        lui     $s1, 0x8018             # quad 1 at 0x80180100
        ori     $s1, $s1, 0x0100
        addiu   $s2, $s1, 0x100         # quad 2 at 0x80180200, the last node
        li      $t6, 0x09180200         # 9 words, next node 0x180200
        sw      $t6, 0($s1)
        li      $t6, 0x09FFFFFF
        sw      $t6, 0($s2)
        li      $t6, 0x2C808080         # textured quad, neutral colour
        sw      $t6, 4($s1)
        sw      $t6, 4($s2)
        li      $t6, 0x00000000         # uv (0, 0), clut 0
        sw      $t6, 12($s1)
        sw      $t6, 12($s2)
        li      $t6, 0x00000020         # uv (32, 0), page 0
        sw      $t6, 20($s1)
        sw      $t6, 20($s2)
        li      $t6, 0x00001200         # uv (0, 18)
        sw      $t6, 28($s1)
        sw      $t6, 28($s2)
        li      $t6, 0x00001220         # uv (32, 18)
        sw      $t6, 36($s1)
        sw      $t6, 36($s2)
        lw      $t0, 0($s0)
        lw      $t1, 4($s0)
        lw      $t2, 8($s0)
        lw      $t3, 12($s0)
        nop
        sw      $t0, 8($s1)
        sw      $t1, 16($s1)
        sw      $t2, 24($s1)
        sw      $t3, 32($s1)
        li      $t7, 0x00010001         # flipping bit 0 of both halves and back
        xor     $t8, $t0, $t7           # gives the same word with no precision left
        xor     $t8, $t8, $t7
        sw      $t8, 8($s2)
        sw      $t1, 16($s2)
        sw      $t2, 24($s2)
        sw      $t3, 32($s2)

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
        li      $t2, 0x08000800         # DMA channels 2 and 6 on
        or      $t1, $t1, $t2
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

        addiu   $t1, $s0, 12            # ordering-table clear of 4 words ending at 0x80180000
        sw      $t1, 0x10E0($t0)
        li      $t1, 4
        sw      $t1, 0x10E4($t0)
        li      $t1, 0x11000002         # start, trigger, backward
        sw      $t1, 0x10E8($t0)
        lui     $t2, 0x0100
2:      lw      $t1, 0x10E8($t0)
        nop
        and     $t1, $t1, $t2
        bnez    $t1, 2b
        nop

        li      $v0, 0x600D
        jr      $zero
        nop
