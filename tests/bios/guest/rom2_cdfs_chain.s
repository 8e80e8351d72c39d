# Opens, reads and lists files of the disc through the ROM's CD file system
# the way the kernel's file calls reach it (the CD device's open, read,
# first and next routines), on the kernel's CD-ROM driver and the drive,
# after the CD start-up's steps: the handle events, the ROM's interrupt
# records, the driver's start-up and a read of the volume.
# The file lands at 0x80100000; the console gets "O" after the open, "R"
# after the read, then the name of every file that matches "*" and a
# newline each; a failed step says "s" (start-up), "v" (volume), "o" or "r"; the run ends with v0 = 0x77.
        .set    noreorder

# A call into the ROM: out of jal's reach from RAM.
.macro ROM addr
        lui     $t9, 0xBFC0
        ori     $t9, $t9, (\addr) & 0xFFFF
        jalr    $t9
.endm

        .section .text.start
        .globl  _start
_start:
        ROM     0xBFC02E70              # the CD handle events, as the CD start-up opens them
        nop
        ROM     0xBFC03D28              # the CD-ROM and DMA interrupt records in (A0:A2)
        nop
        jal     0x80001594              # the driver's start-up (A0:95 once the records are in)
        nop
        beq     $v0, $zero, fail
        addiu   $s1, $zero, 's'
        ROM     0xBFC03404              # the volume, as the CD start-up ends
        nop
        beq     $v0, $zero, fail
        addiu   $s1, $zero, 'v'

        la      $a0, entry
        la      $a1, path
        ROM     0xBFC035B4              # CD open
        nop
        bne     $v0, $zero, fail
        addiu   $s1, $zero, 'o'

        jal     say
        addiu   $a0, $zero, 'O'
        la      $a0, entry
        lui     $a1, 0x8010
        ROM     0xBFC036E0              # CD read, 8 KiB: four sectors
        addiu   $a2, $zero, 0x2000
        la      $t0, result
        sw      $v0, 0($t0)
        bltz    $v0, fail
        addiu   $s1, $zero, 'r'

        jal     say
        addiu   $a0, $zero, 'R'
        la      $a1, pattern
        la      $a2, dirent
        ROM     0xBFC038FC              # CD find-first
        nop
list:   beq     $v0, $zero, done
        nop
        la      $s0, dirent
1:      lb      $a0, 0($s0)
        nop
        beq     $a0, $zero, 2f
        nop
        jal     say
        addiu   $s0, $s0, 1
        b       1b
        nop
2:      jal     say
        addiu   $a0, $zero, 10
        la      $a1, dirent
        ROM     0xBFC037F0              # CD find-next
        nop
        b       list
        nop
fail:   jal     say                     # the failed step in lower case
        or      $a0, $s1, $zero
done:   addiu   $v0, $zero, 0x77
        jr      $zero
        nop

say:    addiu   $t2, $zero, 0xB0
        jr      $t2
        addiu   $t1, $zero, 0x3D

        .data
        .align  2
result: .word   0
entry:  .space  44
dirent: .space  40
path:   .asciz  "\\dir\\cross.bin"
pattern:
        .asciz  "*"
