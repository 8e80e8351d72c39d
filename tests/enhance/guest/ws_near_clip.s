# One world polygon whose first vertex lies behind the near plane, run
# through the near-clip module's polygon, facing, link and no-split sites at
# the module's own addresses. Results at 0x80100000: t3, t7, v0 after each site.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        move    $s7, $ra
        lui     $s0, 0x8010
        li      $t0, 0x1000             # rotation: identity (4.12)
        ctc2    $t0, $0
        ctc2    $zero, $1
        ctc2    $t0, $2
        ctc2    $zero, $3
        ctc2    $t0, $4
        ctc2    $zero, $5               # translation 0
        ctc2    $zero, $6
        ctc2    $zero, $7
        lui     $t0, 160                # screen offsets 160, 120 (16.16)
        ctc2    $t0, $24
        lui     $t0, 120
        ctc2    $t0, $25
        li      $t0, 200                # projection distance H
        ctc2    $t0, $26

        addiu   $v1, $s0, 0x100         # transformed vertices: xy word, screen depth
        li      $t0, 0x000003FF         # x saturated at 1023, y 0
        sw      $t0, 0($v1)
        li      $t0, 50
        sw      $t0, 4($v1)
        li      $t0, 0x007800C8         # (200, 120)
        sw      $t0, 12($v1)
        li      $t0, 500
        sw      $t0, 16($v1)
        li      $t0, 0x00A000A0         # (160, 160)
        sw      $t0, 24($v1)
        li      $t0, 500
        sw      $t0, 28($v1)

        addiu   $s2, $s0, 0x200         # source vertices x, y, z
        li      $t0, -100
        sh      $t0, 0($s2)
        sh      $zero, 2($s2)
        li      $t0, 50
        sh      $t0, 4($s2)
        li      $t0, 100
        sh      $t0, 8($s2)
        sh      $zero, 10($s2)
        li      $t0, 500
        sh      $t0, 12($s2)
        sh      $zero, 16($s2)
        li      $t0, 100
        sh      $t0, 18($s2)
        li      $t0, 500
        sh      $t0, 20($s2)

        addiu   $s3, $s0, 0x300         # the packet the game built: positions at 8, 20, 32
        li      $t0, 0x000003FF
        sw      $t0, 8($s3)
        li      $t0, 0x007800C8
        sw      $t0, 20($s3)
        li      $t0, 0x00A000A0
        sw      $t0, 32($s3)

        move    $t0, $v1                # the polygon's vertex slots
        addiu   $t1, $v1, 12
        addiu   $t2, $v1, 24
        addiu   $t9, $v1, 36
        move    $t8, $zero              # three vertices
        li      $t3, -1                 # the game wants to drop it
        jal     polygon_site
        nop
        sw      $t3, 0($s0)
        li      $t7, -1                 # saturated coordinates made it look back-facing
        jal     facing_site
        nop
        sw      $t7, 4($s0)
        addiu   $t0, $s0, 0x400         # ordering-table slot
        jal     link_site
        nop
        li      $v0, 1                  # the size test asks for subdivision
        jal     no_split_site
        nop
        sw      $v0, 8($s0)

        move    $ra, $s7
        li      $v0, 0x600D
        jr      $zero
        nop

        .org    0x800D4BAC - 0x80010000
polygon_site:
        bltz    $t3, 1f
        nop
1:      jr      $ra
        nop

        .org    0x800D4C4C - 0x80010000
facing_site:
        bltz    $t7, 1f
        nop
1:      jr      $ra
        nop

        .org    0x800D4D04 - 0x80010000
link_site:
        sw      $s3, 0($t0)
        jr      $ra
        nop

        .org    0x800D4F70 - 0x80010000
no_split_site:
        beqz    $v0, 1f
        nop
1:      jr      $ra
        nop
