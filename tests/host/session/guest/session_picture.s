# The session tests' picture program, linked twice: as a stand-in boot ROM at
# the reset vector and as a PS-X EXE for a disc. It sets up a 320x240 display, fills
# it with four coloured quadrants through GP0, turns the display on and then
# idles, so the session has a known picture and a guest that never ends.
        .set    noreorder
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x1F80             # I/O base
        la      $s1, gp1_words
        la      $s2, gp1_end
1:      lw      $t0, 0($s1)
        addiu   $s1, $s1, 4
        bne     $s1, $s2, 1b
        sw      $t0, 0x1814($s0)        # GP1

        la      $s1, gp0_words          # each command: its word count, then its words
        la      $s2, gp0_end
2:      lw      $t1, 0x1814($s0)        # GPUSTAT: wait for "ready for a command word"
        lui     $t2, 0x0400
        and     $t1, $t1, $t2
        beq     $t1, $zero, 2b
        nop
        lw      $t3, 0($s1)
        addiu   $s1, $s1, 4
4:      lw      $t0, 0($s1)             # the parameter words follow without a wait
        addiu   $s1, $s1, 4
        addiu   $t3, $t3, -1
        bne     $t3, $zero, 4b
        sw      $t0, 0x1810($s0)        # GP0
        bne     $s1, $s2, 2b
        nop

        lui     $t0, 0x0300             # display on
        sw      $t0, 0x1814($s0)
3:      b       3b
        nop

        .section .rodata
        .align  2
gp1_words:
        .word   0x00000000              # reset
        .word   0x08000001              # 320x240, NTSC, 15-bit
        .word   0x06C60260              # horizontal display range
        .word   0x07040010              # vertical display range
        .word   0x05000000              # display area at VRAM 0,0
gp1_end:
gp0_words:
        .word   1, 0xE3000000           # drawing area 0,0 .. 319,239
        .word   1, 0xE403BD3F
        .word   1, 0xE5000000
        .word   3, 0x020000FF, 0x00000000, 0x007800A0   # red, top left
        .word   3, 0x0200FF00, 0x000000A0, 0x007800A0   # green, top right
        .word   3, 0x02FF0000, 0x00780000, 0x007800A0   # blue, bottom left
        .word   3, 0x02FFFFFF, 0x007800A0, 0x007800A0   # white, bottom right
gp0_end:
