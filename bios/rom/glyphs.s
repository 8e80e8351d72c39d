# The font of the glyph routines (0xBFC03DE0, 0xBFC03E70): the run tables
# that turn a two-byte character code into a glyph index, and the two glyph
# areas, 30 bytes (15 rows of 16 pixels) a glyph. The glyphs are our own
# placeholder: a frame with the glyph's index in its rows, so that every
# glyph differs and a drawn one shows which it is.
        .include "bios.inc"

# Runs of assigned codes: {first code, index of that code}. Area 1 (codes
# 0x8140-0x84BE) counts 0-523, area 2 (0x889F-0x9872) 0-2964; the last run
# ends the search, which starts at entry 1.
.macro GLYPH_RUNS
        .hword  0x8140, 0,    0x8180, 63,   0x81B8, 108,  0x81C8, 116
        .hword  0x81DA, 123,  0x81F0, 138,  0x81FC, 146,  0x824F, 147
        .hword  0x8260, 157,  0x8281, 183,  0x829F, 209,  0x8340, 292
        .hword  0x8380, 355,  0x839F, 378,  0x83BF, 402,  0x8440, 426
        .hword  0x8470, 459,  0x8480, 474,  0x849F, 492
        .hword  0x889F, 0,    0x8940, 94,   0x8980, 157,  0x8A40, 282
        .hword  0x8A80, 345,  0x8B40, 470,  0x8B80, 533,  0x8C40, 658
        .hword  0x8C80, 721,  0x8D40, 846,  0x8D80, 909,  0x8E40, 1034
        .hword  0x8E80, 1097, 0x8F40, 1222, 0x8F80, 1285, 0x9040, 1410
        .hword  0x9080, 1473, 0x9140, 1598, 0x9180, 1661, 0x9240, 1786
        .hword  0x9280, 1849, 0x9340, 1974, 0x9380, 2037, 0x9440, 2162
        .hword  0x9480, 2225, 0x9540, 2350, 0x9580, 2413, 0x9640, 2538
        .hword  0x9680, 2601, 0x9740, 2726, 0x9780, 2789, 0x9840, 2914
        .hword  0xFFFF, 0
.endm

        BLOCK rd_glyphs, 0xBFC0A0E8
# The copy the glyph index would take if glyph area 1 were at address 0.
DATA glyph_runs_other, 0xBFC0A0E8
        GLYPH_RUNS
DATA glyph_runs, 0xBFC0A1B8
        GLYPH_RUNS

# One glyph: a frame, row 0 and 14 full, the rows between show bit k of the
# index (k = row - 2) as a bar, with a marker of the area in row 1.
.macro GLYPH index, area
        .hword  0xFFFF, 0x8001 | (\area << 8)
        .set    gbit, 0
        .rept   12
        .hword  0x8001 | ((((\index) >> gbit) & 1) * 0x3FFC)
        .set    gbit, gbit + 1
        .endr
        .hword  0xFFFF
.endm

        BLOCK glyphs, 0xBFC66000
DATA glyph_area_1, 0xBFC66000
        .set    gidx, 0
        .rept   524
        GLYPH   gidx, 1
        .set    gidx, gidx + 1
        .endr
DATA glyph_area_2, 0xBFC69D68
        .set    gidx, 0
        .rept   2965
        GLYPH   gidx, 2
        .set    gidx, gidx + 1
        .endr
