# The glyph areas of the glyph routines (0xBFC03DE0, 0xBFC03E70; the run
# table that gives a code its index is in romdata.s): 30 bytes (15 rows of
# 16 pixels) a glyph. The glyphs are our own placeholder: a frame with the
# glyph's index in its rows, so that every glyph differs and a drawn one
# shows which it is.
        .include "bios.inc"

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
