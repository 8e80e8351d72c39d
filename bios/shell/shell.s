# The shell, run at 0x80030000 (stored at ROM 0xBFC0A500).
        .include "bios.inc"
        BLOCK shell, 0x80030000

# Stand-in for the shell until it is written: idles. A side-loaded program
# takes over when the BIOS gets here.
FUNC shell_start, 0x80030000
1:      b       1b
        nop

# The image is copied as a whole; its size is fixed.
DATA shell_image_end, 0x80043D40
        .word   0
