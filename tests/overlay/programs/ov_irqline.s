# Interrupts taken inside a native loop whose code shares its cache lines
# with the handler's: f (0x800A0100) mixes registers for a long while with
# the vertical blank enabled; the vector at 0x80000080 jumps to the handler
# at 0x800A1100, 4 KiB past f, which drives the loop's lines out of the
# instruction cache each time it runs. The loop fetches them again after
# every handler as interpreted, so the interrupts land at the same turns:
# the handler adds the loop's live t0 to 0x80100200 and bumps t8, which the
# loop reads. _start calls f 40 times and keeps the results at 0x80100000.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        mtc0    $zero, $12              # nothing taken while the vector is put in place
        la      $t0, vector
        la      $t2, vector_end
        li      $t1, 0x80000080
1:      lw      $t3, 0($t0)
        addiu   $t0, $t0, 4
        addiu   $t1, $t1, 4
        bne     $t0, $t2, 1b
        sw      $t3, -4($t1)
        lui     $t9, 0x1F80
        ori     $t0, $zero, 1
        sw      $t0, 0x1074($t9)        # I_MASK: the vertical blank alone
        ori     $t0, $zero, 0x401
        mtc0    $t0, $12                # IEc and IM2
        lui     $s0, 0x8010
        ori     $s1, $zero, 40
2:      li      $a1, 100000
        jal     f
        nop
        sw      $v0, 0($s0)
        addiu   $s1, $s1, -1
        bne     $s1, $zero, 2b
        addiu   $s0, $s0, 4
        mtc0    $zero, $12
        nop
        jr      $zero
        nop

vector:
        lui     $k0, 0x800A
        ori     $k0, $k0, 0x1100
        jr      $k0
        nop
vector_end:

        .org    0x100
f:      move    $t0, $a1
        move    $v0, $zero
3:      addu    $t0, $t0, $t8
        sll     $t1, $v0, 3
        xor     $v0, $v0, $t0
        addiu   $a1, $a1, -1
        bgtz    $a1, 3b
        addu    $v0, $v0, $t1
        jr      $ra
        nop

        .org    0x1100
handler:
        lui     $k1, 0x1F80
        sw      $zero, 0x1070($k1)      # acknowledge
        lui     $k1, 0x8010
        lw      $k0, 0x200($k1)
        addiu   $t8, $t8, 1             # (the load's delay slot)
        addu    $k0, $k0, $t0
        sw      $k0, 0x200($k1)
        mfc0    $k0, $14
        nop
        jr      $k0
        rfe
