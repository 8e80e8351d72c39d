# Two guest spans for render-pass tests. The first, at offset 0, stores to
# RAM, draws a red triangle through GP0 inside 320x240 and writes an SPU
# register (a store a pass drops); it ends at offset 0x100. The second, at
# 0x100, never ends.
        .set    noreorder
        .set    noat
        .section .text.start
        .globl  _start
_start:
        lui     $s0, 0x8010
        li      $t0, 0x12345678
        sw      $t0, 0($s0)
        sw      $t0, 4($s0)
        lui     $t1, 0x1F80
        li      $t2, 0xE3000000         # drawing area top left 0,0
        sw      $t2, 0x1810($t1)
        li      $t2, 0xE403BD3F         # bottom right 319,239
        sw      $t2, 0x1810($t1)
        li      $t2, 0xE5000000         # offset 0,0
        sw      $t2, 0x1810($t1)
        li      $t2, 0x200000FF         # flat triangle, red
        sw      $t2, 0x1810($t1)
        li      $t2, 0x00100010         # (16,16)
        sw      $t2, 0x1810($t1)
        li      $t2, 0x00100100         # (256,16)
        sw      $t2, 0x1810($t1)
        li      $t2, 0x00C00080         # (128,192)
        sw      $t2, 0x1810($t1)
        li      $t2, 0x3FFF
        sh      $t2, 0x1D80($t1)        # SPU main volume
        lw      $t3, 0x1814($t1)        # GPUSTAT: a checkpointed device
        sw      $t3, 8($s0)
        .org    0x100
endless:
        b       endless
        nop
        .org    0x200
