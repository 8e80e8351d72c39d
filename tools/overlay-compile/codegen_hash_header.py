#!/usr/bin/env python3
"""Writes overlay_codegen_hash.h: the code-generation hash the toolchain was staged for."""
import re
import sys

text = open(sys.argv[1]).read()
m = re.search(r'#define\s+PSX_OVERLAY_CODEGEN_HASH\s+(0x[0-9A-Fa-f]+)', text)
if not m:
    sys.exit('codegen_hash_header: no PSX_OVERLAY_CODEGEN_HASH in %s' % sys.argv[1])
out = '/* Staged with the overlay toolchain. */\n#define PSX_OVERLAY_CODEGEN_HASH %s\n' % m.group(1)
try:
    if open(sys.argv[2]).read() == out:
        sys.exit(0)
except OSError:
    pass
open(sys.argv[2], 'w').write(out)
