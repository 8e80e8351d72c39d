# The distant characters module's model choice at the module's own address:
# the title picks the simpler model (v1) over the full one (s8) and moves it
# into s8. The buffer room is set first: ample for the first choice, 0x7FFF
# bytes for the second. The model in s8 after each choice is at 0x80100000.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        move    $s7, $ra
        lui     $s3, 0x8010             # results
        lui     $t0, 0x8011             # frame parity 0: buffer 0 of 64 KiB at 0x80140000
        sw      $zero, 0x6460($t0)
        lui     $t1, 0x8014
        sw      $t1, 0x68B8($t0)
        lui     $t2, 0x8015
        sw      $t2, 0x68BC($t0)
        li      $t2, 0x10000
        sw      $t2, 0x64A4($t0)
        lui     $t3, 0x8013             # allocation pointer at 0x8012C8A0
        addiu   $t4, $t1, 0x100
        sw      $t4, -0x3760($t3)

        li      $v1, 0x2222             # the simpler model
        li      $fp, 0x1111             # the full model in use
        jal     choose
        nop
        sw      $fp, 0($s3)

        addiu   $t4, $t1, 0x7FFF        # room left: 0x10000 - 0x8001 = 0x7FFF
        addiu   $t4, $t4, 2
        sw      $t4, -0x3760($t3)
        li      $v1, 0x2222
        li      $fp, 0x1111
        jal     choose
        nop
        sw      $fp, 4($s3)

        move    $ra, $s7
        li      $v0, 0x600D
        jr      $zero
        nop

        .org    0x800D08E0 - 0x80010000
choose:
        addu    $fp, $v1, $zero
        jr      $ra
        nop
