# The camera's call four instructions before it is applied and the aim's
# pitch store, as the title reaches them every vertical blank. For the
# camera: the control record (pivot at +156), the camera record (eye at +20,
# free at +32) found again through gp+284, the view direction at sp+80, an
# analog pad with nothing but the right stick (held fully right) in the pad
# record. For the aim: the player's record is the one the title names, in
# aim mode 0. The passes are counted at 0x80100000, the eye's x copied to
# 0x80100004, and the yaw and pitch the aim store took beyond the title's
# own are summed at 0x80100008 and 0x8010000C.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x8010
        lui     $s7, 0x1F80
        sw      $zero, 0x1074($s7)      # no interrupts: the blank is polled
        li      $t0, 0x08000001         # 320 x 240, 15-bit, NTSC
        sw      $t0, 0x1814($s7)
        lui     $t8, 0x8011             # menu and game state: playing
        sw      $zero, 0x5C78($t8)
        lui     $t9, 0x8012
        sw      $zero, -0x4368($t9)     # 0x8011BC98
        li      $t0, 0x0C087300         # analog pad, Start, L1 and R1 up
        sw      $t0, 0x2658($t9)
        li      $t0, 0x80FF             # stick y centred, x full right
        sh      $t0, 0x265C($t9)
        addiu   $s1, $s0, 0x200         # the camera record: eye (0, 0, 600)
        li      $t0, 600
        sw      $t0, 28($s1)
        sw      $zero, 32($s1)
        addiu   $t1, $s0, 0x300         # gp+284 -> p1 -> p2 -> the camera record
        addiu   $gp, $s0, 0x400
        sw      $t1, 284($gp)
        addiu   $t2, $s0, 0x310
        sw      $t2, 0($t1)
        sw      $s1, 0($t2)
        addiu   $s5, $s0, 0x500         # the player's record, named where the title keeps it
        sw      $s5, 0x5D84($t8)
        addiu   $s2, $s0, 0x600         # aim mode 0 at +348
        sw      $zero, 348($s2)
        addiu   $s6, $s0, 0x100         # the control record: pivot at the origin
        move    $s3, $zero
pass:
        addiu   $sp, $sp, -96
        sw      $zero, 80($sp)          # looking down +z
        sw      $zero, 84($sp)
        move    $s0, $s6
        addiu   $a2, $sp, 80
        li      $v1, 4096
        jal     camera_call
        nop
        addiu   $sp, $sp, 96
        lui     $s0, 0x8010
        lw      $t0, 20($s1)
        nop
        sw      $t0, 4($s0)
        move    $v0, $s5                # the aim's new yaw in a0, pitch in v1
        li      $a0, 100
        li      $v1, 50
        jal     aim_store
        nop
        lw      $t1, 8($s0)             # what the aim store took beyond the title's own 100 and 50, summed
        addiu   $t0, $a0, -100
        addu    $t1, $t1, $t0
        sw      $t1, 8($s0)
        lh      $t0, 54($s5)
        lw      $t1, 12($s0)
        addiu   $t0, $t0, -50
        addu    $t1, $t1, $t0
        sw      $t1, 12($s0)
        addiu   $s3, $s3, 1
        sw      $s3, 0($s0)
        li      $t0, -2                 # acknowledge, then wait for the next blank
        sw      $t0, 0x1070($s7)
1:      lw      $t0, 0x1070($s7)
        nop
        andi    $t0, $t0, 1
        beqz    $t0, 1b
        nop
        b       pass
        nop

        .org    0x8001FC88 - 0x80010000
camera_call:
        move    $t8, $ra                # the stack stays as the caller left it
        nop
        jal     camera_other
        nop
        jr      $t8
        nop

        .org    0x8001FE00 - 0x80010000
camera_other:
        jr      $ra
        nop

        .org    0x80037C10 - 0x80010000
aim_store:
        sh      $v1, 54($v0)
        jr      $ra
        nop
