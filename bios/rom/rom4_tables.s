# The tables after the shell image: the formatter's handler table, pad text
# and conversion descriptors (0xBFC1E244 on) belong here too, and the debug
# printer's digit table.
        .include "bios.inc"
        BLOCK fmt, 0xBFC1E244

# Entry d is the digit of value d.
DATA debug_digits, 0xBFC1E4C0
        .ascii  "0123456789ABCDEF"
