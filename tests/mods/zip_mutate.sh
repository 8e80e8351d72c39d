#!/usr/bin/env bash
# Seed archives from zip and Python zipfile (stored, every deflate strategy),
# then the sanitized reader over their mutations.
set -euo pipefail
bin=$1 work=$2
rm -rf "$work"; mkdir -p "$work/src/sub"
printf 'format_version = 1\nid = "demo"\n' > "$work/src/manifest.toml"
python3 -c "import random; random.seed(7); open('$work/src/sub/noise.bin','wb').write(bytes(random.randrange(256) for _ in range(3000)))"
python3 -c "open('$work/src/sub/runs.txt','w').write(''.join(chr(97+i%26)*(i%40)+'\n' for i in range(400)))"
(cd "$work/src" && zip -q -r -9 "$work/seed-zip9.zip" . && zip -q -r -0 "$work/seed-zip0.zip" .)
python3 - "$work" <<'PY'
import os, sys, zipfile, zlib
work = sys.argv[1]
for name, s in [("fixed", zlib.Z_FIXED), ("huffman", zlib.Z_HUFFMAN_ONLY), ("rle", zlib.Z_RLE)]:
    zipfile._get_compressor = lambda t, level=None, s=s: zlib.compressobj(9, zlib.DEFLATED, -15, 8, s)
    with zipfile.ZipFile(os.path.join(work, "seed-" + name + ".zip"), "w", zipfile.ZIP_DEFLATED) as z:
        for root, _, files in os.walk(os.path.join(work, "src")):
            for f in sorted(files):
                p = os.path.join(root, f)
                z.write(p, os.path.relpath(p, os.path.join(work, "src")))
PY
exec "$bin" "$work"/seed-*.zip
