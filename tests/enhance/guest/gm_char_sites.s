# The character-geometry module's sites as the title's renderers reach them,
# every vertical blank: the actor renderer's entry with a translated model
# (TRZ 1000), the flat actor packet's last store, the object renderer's entry
# with an attached object (its record's word at +24 set) and the object
# triangle, whose positions the coprocessor stored. The passes are counted at 0x80100000.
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
        li      $t0, 1000               # the model 1000 units away, 40 right, 30 down
        ctc2    $t0, $7
        li      $t0, 40
        ctc2    $t0, $5
        li      $t0, 30
        ctc2    $t0, $6
        li      $t0, 300
        ctc2    $t0, $26
        lui     $t0, 160
        ctc2    $t0, $24
        lui     $t0, 120
        ctc2    $t0, $25
        addiu   $s4, $s0, 0x100         # the actor's packet: positions at 8, 12, 16
        li      $t0, 0x00280050         # (80, 40)
        sw      $t0, 8($s4)
        li      $t0, 0x00280060
        sw      $t0, 12($s4)
        li      $t0, 0x00380050
        sw      $t0, 16($s4)
        addiu   $s1, $s0, 0x200         # the object record: attached
        li      $t0, 1
        sw      $t0, 24($s1)
        addiu   $s3, $s0, 0x300         # the object's packet
        move    $s2, $zero
pass:
        jal     actor_entry
        nop
        li      $t6, 0x00280060
        jal     actor_flat
        nop
        jal     object_entry
        nop
        mtc2    $zero, $0               # the object's triangle through the coprocessor,
        mtc2    $zero, $1               # its screen positions stored into the packet
        li      $t0, 50
        mtc2    $t0, $2
        mtc2    $zero, $3
        lui     $t0, 50
        mtc2    $t0, $4
        mtc2    $zero, $5
        nop
        .word   0x4A280030              # RTPT
        nop
        nop
        swc2    $12, 8($s3)
        swc2    $13, 20($s3)
        swc2    $14, 32($s3)
        li      $t7, 2
        jal     object_tri
        nop
        addiu   $s2, $s2, 1
        sw      $s2, 0($s0)
        li      $t0, -2                 # acknowledge, then wait for the next blank
        sw      $t0, 0x1070($s7)
1:      lw      $t0, 0x1070($s7)
        nop
        andi    $t0, $t0, 1
        beqz    $t0, 1b
        nop
        b       pass
        nop

        .org    0x800CF0E4 - 0x80010000
object_entry:
        addiu   $sp, $sp, -72
        jr      $ra
        addiu   $sp, $sp, 72

        .org    0x800CF334 - 0x80010000
object_tri:
        andi    $v0, $t7, 1
        jr      $ra
        nop

        .org    0x800D1BE0 - 0x80010000
actor_entry:
        addiu   $sp, $sp, -72
        jr      $ra
        addiu   $sp, $sp, 72

        .org    0x800D2158 - 0x80010000
actor_flat:
        sw      $t6, 12($s4)
        jr      $ra
        nop
