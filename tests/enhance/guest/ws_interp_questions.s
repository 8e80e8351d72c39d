# The branch, load and store questions the interpreter asks at widescreen
# sites: each routine's first instruction is the site (fixed addresses the
# test names); every result goes to 0x80100000 + 4 * n.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        move    $s7, $ra
        lui     $s0, 0x8010
        lui     $t0, 0x1F80
        lui     $t1, 0x0800             # GP1 display mode: 320 x 240
        ori     $t1, $t1, 1
        sw      $t1, 0x1814($t0)

        li      $a0, -40                # 0: bltz -40
        jal     br_bltz
        nop
        sw      $v0, 0($s0)
        li      $a0, -60                # 1: bltz -60
        jal     br_bltz
        nop
        sw      $v0, 4($s0)
        li      $a0, -40                # 2: bgez -40
        jal     br_bgez
        nop
        sw      $v0, 8($s0)
        li      $a0, 5                  # 3: beq 5, 5
        li      $a1, 5
        jal     br_beq
        nop
        sw      $v0, 12($s0)
        li      $a0, 1                  # 4: bne 1, zero
        jal     br_bne
        nop
        sw      $v0, 16($s0)
        li      $a0, 2                  # 5: bne 2, zero
        jal     br_bne
        nop
        sw      $v0, 20($s0)

        li      $t0, 1000               # 6: plane normal X 1000
        sw      $t0, 0x100($s0)
        addiu   $a0, $s0, 0x100
        jal     ld_plane
        nop
        sw      $v0, 24($s0)
        li      $t0, 320                # 7: clip bound 320
        sw      $t0, 0x100($s0)
        jal     ld_xclip
        nop
        sw      $v0, 28($s0)
        sw      $zero, 0x100($s0)       # 8: clip edge 0
        jal     ld_edge
        nop
        sw      $v0, 32($s0)
        li      $t0, 320                # 9: clip edge 320
        sw      $t0, 0x100($s0)
        jal     ld_edge
        nop
        sw      $v0, 36($s0)
        li      $t0, 160                # 10: viewport width 160
        sw      $t0, 0x100($s0)
        jal     ld_width
        nop
        sw      $v0, 40($s0)

        addiu   $a0, $s0, 44            # 11: backdrop X 0
        li      $a1, 0
        sw      $zero, 0($a0)
        jal     st_backdrop
        nop
        addiu   $a0, $s0, 48            # 12: backdrop X 320
        li      $a1, 320
        sw      $zero, 0($a0)
        jal     st_backdrop
        nop

        li      $a0, -40                # 13: the add/branch/sub/slti idiom, -40
        li      $a1, 0
        jal     auto_bltz
        nop
        sw      $v0, 52($s0)

        li      $t0, 4096               # camera forward (x, z, y) = (0, 4096, 0)
        sh      $zero, 0x200($s0)
        sh      $t0, 0x202($s0)
        sh      $zero, 0x204($s0)
        addiu   $a0, $s0, 0x300         # the object (type 0)
        sw      $zero, 0($a0)
        li      $t2, 100                # depth 100, no height
        li      $t1, 0
        li      $a2, 1                  # the game's own test says outside
        li      $a3, 2
        li      $t0, 120                # 14: 120 across: beyond the 4:3 cone
        jal     cone
        nop
        sw      $v0, 56($s0)
        li      $t0, 150                # 15: 150 across: beyond the widened one too
        jal     cone
        nop
        sw      $v0, 60($s0)

        move    $ra, $s7
        li      $v0, 0x600D
        jr      $zero
        nop

# Branches: v0 = 1 when the branch was not taken.
        .org    0x80020000 - 0x80010000
br_bltz:
        bltz    $a0, 1f
        li      $v0, 0
        li      $v0, 1
1:      jr      $ra
        nop

        .org    0x80020040 - 0x80010000
br_bgez:
        bgez    $a0, 1f
        li      $v0, 0
        li      $v0, 1
1:      jr      $ra
        nop

        .org    0x80020080 - 0x80010000
br_beq:
        beq     $a0, $a1, 1f
        li      $v0, 0
        li      $v0, 1
1:      jr      $ra
        nop

        .org    0x800200C0 - 0x80010000
br_bne:
        bne     $a0, $zero, 1f
        li      $v0, 0
        li      $v0, 1
1:      jr      $ra
        nop

# Loads: v0 = the word that landed.
        .org    0x80020100 - 0x80010000
ld_plane:
        lw      $v0, 0($a0)
        jr      $ra
        nop

        .org    0x80020140 - 0x80010000
ld_xclip:
        lw      $v0, 0($a0)
        jr      $ra
        nop

        .org    0x80020180 - 0x80010000
ld_edge:
        lw      $v0, 0($a0)
        jr      $ra
        nop

        .org    0x800201C0 - 0x80010000
ld_width:
        lw      $v0, 0($a0)
        jr      $ra
        nop

        .org    0x80020200 - 0x80010000
st_backdrop:
        sh      $a1, 0($a0)
        jr      $ra
        nop

# ADDU; BLTZ; two words; SUBU of the same operands; SLTI against the width,
# with a height test beside it: a screen-X cull no site names.
        .org    0x80020240 - 0x80010000
auto_bltz:
        addu    $t0, $a0, $a1
        bltz    $t0, 1f
        li      $v0, 0
        li      $v0, 1
1:      subu    $t1, $a0, $a1
        slti    $t2, $t1, 320
        sltiu   $t3, $t1, 241
        jr      $ra
        nop

# A view-cone test: v0 = 1 when the object is outside.
        .org    0x80020280 - 0x80010000
cone:
        slt     $v0, $a2, $a3
        jr      $ra
        nop
