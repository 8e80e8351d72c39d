# The tables after the shell image: the general formatter's handler table,
# pad text and conversion descriptors, and the debug printer's digit table.
        .include "bios.inc"
        BLOCK fmt, 0xBFC1E244

        .set    FMT_INT, 0xBFC08C9C
        .set    FMT_SKIP8, 0xBFC08F38
        .set    FMT_COUNT, 0xBFC08F4C
        .set    FMT_PERCENT, 0xBFC08F64
        .set    FMT_CHAR, 0xBFC08F80
        .set    FMT_STRING, 0xBFC08FD4
        .set    FMT_VISIBLE, 0xBFC09028
        .set    FMT_FIELD, 0xBFC08E3C   # no handler: the field as it stands

# Word k: the handler of kind k.
DATA fmt_handlers, 0xBFC1E244
        .word   FMT_INT, FMT_SKIP8, FMT_COUNT, FMT_PERCENT, FMT_STRING, FMT_VISIBLE, FMT_FIELD
        .word   FMT_CHAR, FMT_FIELD, FMT_FIELD, FMT_FIELD, FMT_FIELD, FMT_INT

# Every run of n pad bytes is the first n of these.
DATA fmt_pad, 0xBFC1E278
        .ascii  "                                                    "

DATA fmt_octal_prefix, 0xBFC1E2AC
        .asciz  "0"

        .set    UPPER, 0xBFC1E4C0
        .set    LOWER, 0xBFC1E460
        .set    HEX_PREFIX, 0xBFC1E470  # stored reversed: the bytes go in front one by one
        .set    HEX_PREFIX_UP, 0xBFC1E474
        .set    NONE, 0xFFFF            # a character word no sign-extended byte equals

# {character, radix, digits, signed, prefix, kind}, searched in order.
.macro  CONV ch, radix, digits, signed, prefix, kind
        .word   \ch, \radix, \digits, \signed, \prefix, \kind
.endm
DATA fmt_conversions, 0xBFC1E2B0
        CONV    'd', 10, UPPER, 1, 0, 0
        CONV    'i', 10, UPPER, 1, 0, 0
        CONV    'u', 10, UPPER, 0, 0, 0
        CONV    'o', 8, UPPER, 0, 0xBFC1E2AC, 0
        CONV    'x', 16, LOWER, 0, HEX_PREFIX, 0
        CONV    'X', 16, UPPER, 0, HEX_PREFIX_UP, 0
        CONV    'p', 16, UPPER, 0, HEX_PREFIX, 0
        CONV    'c', 0, 0, 0, 0, 7
        CONV    's', 0, 0, 0, 0, 4
        CONV    '%', 0, 0, 0, 0, 3
        CONV    'n', 0, 0, 0, 0, 2
        CONV    'f', 0, 0, 0, 0, 1      # no floating point: the 8-byte argument is stepped over
        CONV    'e', 0, 0, 0, 0, 1
        CONV    'g', 0, 0, 0, 0, 1
        CONV    'E', 0, 0, 0, 0, 1
        CONV    'G', 0, 0, 0, 0, 1
        CONV    'N', 10, UPPER, 0, 0, 12  # ordinal: 1st, 2nd, 3rd, 4th
        CONV    'v', 0, 0, 0, 0, 5      # the text with control bytes shown as ^X
# Descriptors 18 and 19 hold texts; their character words are text bytes,
# which no sign-extended format byte equals.
DATA fmt_lower_digits, 0xBFC1E460
        .ascii  "0123456789abcdef"
        .asciz  "x0"
        .byte   0
        .asciz  "X0"
        .byte   0
DATA fmt_ordinal_suffixes, 0xBFC1E478
        .ascii  "thstndrd"
        .org    0xBFC1E490 - BLOCK_BASE
        CONV    NONE, 0, 0, 0, 0, 13
        CONV    NONE, 0, 0, 0, 0, 13

# Entry d is the digit of value d (the formatter's upper-case digits too).
DATA debug_digits, 0xBFC1E4C0
        .ascii  "0123456789ABCDEF"
