# A program whose state the debug replies report, changing every vertical
# blank: a 2 x 1 upload into VRAM (GP0 A0) and a one-word read back (GP0 C0),
# a switch to a second thread and back (B0:10 twice), and the byte at
# 0x80100020 counting the frames. The thread counts its turns at 0x80100010.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
        .equ    OUT, 0x80100000
_start:
        lui     $s0, OUT >> 16
        lui     $s7, 0x1F80
        sw      $zero, 0x1074($s7)      # no interrupts: the blank is polled
        li      $t0, 0x08000001         # 320 x 240, 15-bit, NTSC
        sw      $t0, 0x1814($s7)
        li      $t0, 0x03000000
        sw      $t0, 0x1814($s7)
        la      $a0, thread
        la      $a1, thread_stack_top
        move    $a2, $gp
        addiu   $t2, $zero, 0xB0
        jalr    $t2
        addiu   $t1, $zero, 0x0E        # open thread
        move    $s1, $v0                # its handle
        move    $s2, $zero              # frame
frame:
        jal     gp0_ready
        nop
        li      $t0, 0xA0000000         # upload 2 x 1 at (0, 500)
        sw      $t0, 0x1810($s7)
        li      $t0, 500 << 16
        sw      $t0, 0x1810($s7)
        li      $t0, 0x00010002
        sw      $t0, 0x1810($s7)
        sw      $s2, 0x1810($s7)        # the pixels: the frame number
        jal     gp0_ready
        nop
        li      $t0, 0xC0000000         # read it back
        sw      $t0, 0x1810($s7)
        li      $t0, 500 << 16
        sw      $t0, 0x1810($s7)
        li      $t0, 0x00010002
        sw      $t0, 0x1810($s7)
        lw      $t0, 0x1810($s7)
        nop
        sw      $t0, 4($s0)

        move    $a0, $s1
        addiu   $t2, $zero, 0xB0
        jalr    $t2
        addiu   $t1, $zero, 0x10        # to the thread; it switches back

        addiu   $s2, $s2, 1
        sb      $s2, 0x20($s0)
        sw      $s2, 0($s0)
        li      $t0, -2                 # acknowledge, then wait for the next blank
        sw      $t0, 0x1070($s7)
1:      lw      $t0, 0x1070($s7)
        nop
        andi    $t0, $t0, 1
        beqz    $t0, 1b
        nop
        b       frame
        nop

gp0_ready:
1:      lw      $t0, 0x1814($s7)
        lui     $t1, 0x0400
        and     $t0, $t0, $t1
        beqz    $t0, 1b
        nop
        jr      $ra
        nop

thread:
        lui     $s0, OUT >> 16
1:      lw      $t0, 0x10($s0)
        nop
        addiu   $t0, $t0, 1
        sw      $t0, 0x10($s0)
        lui     $a0, 0xFF00             # back to thread 0
        addiu   $t2, $zero, 0xB0
        jalr    $t2
        addiu   $t1, $zero, 0x10
        b       1b
        nop

        .bss
        .align  3
        .space  1024
thread_stack_top:
