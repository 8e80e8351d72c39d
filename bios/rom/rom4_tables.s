# The tables after the shell image: the formatter's handler table, pad text
# and conversion descriptors {character, radix, digits, signed, prefix,
# kind}, and the debug printer's digit table, which the formatter's
# upper-case conversion shares. Prefixes are placed in front byte by byte,
# so they are stored reversed.
        .include "bios.inc"
        BLOCK fmt, 0xBFC1E244

        .set    K_INT, 0
        .set    K_SKIP8, 1
        .set    K_COUNT, 2
        .set    K_PERCENT, 3
        .set    K_NEXTCHAR, 4
        .set    K_STRING, 5
        .set    K_VISIBLE, 6
        .set    K_CHAR, 7
        .set    K_ORDINAL, 12
        .set    K_NONE, 13
        .set    NEVER, 0x100            # no sign-extended byte equals it

DATA fmt_handlers, 0xBFC1E244
        .word   fmt_integer, fmt_skip8, fmt_count, fmt_percent_sign, fmt_char, fmt_string
        .word   fmt_visible, fmt_char, fmt_field, fmt_field, fmt_field, fmt_field, fmt_integer
DATA fmt_pad, 0xBFC1E278
        .rept   52
        .byte   0x20
        .endr
DATA fmt_prefix_octal, 0xBFC1E2AC
        .asciz  "0"
        .byte   0, 0

.macro CONV ch, radix, digits, signed, prefix, kind
        .word   \ch, \radix, \digits, \signed, \prefix, \kind
.endm
DATA fmt_descriptors, 0xBFC1E2B0
        CONV    'd', 10, fmt_digits, 1, 0, K_INT
        CONV    'i', 10, fmt_digits, 1, 0, K_INT
        CONV    'u', 10, fmt_digits, 0, 0, K_INT
        CONV    'o', 8, fmt_digits, 0, fmt_prefix_octal, K_INT
        CONV    'x', 16, fmt_digits, 0, fmt_prefix_hex, K_INT
        CONV    'X', 16, debug_digits, 0, fmt_prefix_hex_upper, K_INT
        CONV    'p', 16, fmt_digits, 0, fmt_prefix_hex, K_INT
        CONV    'b', 2, fmt_digits, 0, 0, K_INT
        CONV    'r', 10, fmt_digits, 0, 0, K_ORDINAL
        CONV    'c', 0, 0, 0, 0, K_CHAR
        CONV    'C', 0, 0, 0, 0, K_NEXTCHAR
        CONV    's', 0, 0, 0, 0, K_STRING
        CONV    'v', 0, 0, 0, 0, K_VISIBLE
        CONV    '%', 0, 0, 0, 0, K_PERCENT
        CONV    'n', 0, 0, 0, 0, K_COUNT
        CONV    'e', 0, 0, 0, 0, K_SKIP8
        CONV    'f', 0, 0, 0, 0, K_SKIP8
        CONV    'g', 0, 0, 0, 0, K_SKIP8
        CONV    'E', 0, 0, 0, 0, K_SKIP8
        CONV    'G', 0, 0, 0, 0, K_SKIP8
# The last two records hold no character; the lower-case digits and the
# upper-case prefix live in their unused words. The upper-case digits are
# the debug printer's table below.
        .word   NEVER
fmt_digits:
        .ascii  "0123456789abcdef"
fmt_prefix_hex:
        .asciz  "x0"
        .byte   0
        .word   NEVER
fmt_prefix_hex_upper:
        .asciz  "X0"
        .byte   0
        .word   0, 0, 0, 0


# Entry d is the digit of value d.
DATA debug_digits, 0xBFC1E4C0
        .ascii  "0123456789ABCDEF"
