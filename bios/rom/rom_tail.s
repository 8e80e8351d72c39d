# The end of the ROM: the region byte the shell and the music timing read.
        .include "bios.inc"
        BLOCK region, 0xBFC7FF52

# Signed; 'E' selects 50 Hz. This image is a 60 Hz one.
DATA bios_region, 0xBFC7FF52
        .byte   0x41
# Pad the image to its full 512 KiB.
        .org    0xBFC80000 - BLOCK_BASE
