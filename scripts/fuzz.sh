#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan and UBSan, into build-asan/) and
# runs each for SECONDS (default 600), all at once, one nice'd process each.
#   scripts/fuzz.sh [SECONDS] [TARGET ...]
# Targets: toml_front state_image replay card_image disc gp0 debug_line
# mod_zip mod_manifest mod_version unit_admission; hdtex_pack mcs ini
# settings disc_cfg rom_patch texture_image debug_socket.
# Seeds come from the normal build's tools when build/ has them; corpora,
# logs and any crashing input stay in build-asan/fuzz/<target>/. Ends with
# status 1 when a target found something or did not run.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(toml_front state_image replay card_image disc gp0 debug_line mod_zip mod_manifest)
[ $# -gt 0 ] || targets+=(mod_version unit_admission hdtex_pack mcs ini settings disc_cfg rom_patch)
[ $# -gt 0 ] || targets+=(texture_image debug_socket)

tree=build-asan
scripts/asan-tree.sh
cmake --build "$tree" -j"${PSXV_FUZZ_JOBS:-$(nproc)}" --target psxv_fuzz

out=$PWD/$tree/fuzz
mkdir -p "$out"
seed() {  # seed TARGET NAME: a file of the corpus, its bytes on standard input
  mkdir -p "$out/$1/corpus"
  cat > "$out/$1/corpus/$2"
}
dev=build/psxv-dev
demo=build/guest/demo.exe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for f in $(git ls-files '*.toml') ; do
  seed toml_front "$(basename "$f")" < "$f"
  seed mod_manifest "$(basename "$f")" < "$f"
done
mkdir -p "$work/mod/files"
printf '[package]\nid = "demo"\nversion = "1.0.0"\n' > "$work/mod/manifest.toml"
head -c 3000 /dev/urandom > "$work/mod/files/data.bin"
printf 'hello\n%.0s' $(seq 200) > "$work/mod/files/text.txt"
if command -v zip > /dev/null && (cd "$work/mod" && zip -qr ../mod.zip .); then seed mod_zip demo.zip < "$work/mod.zip"; fi
seed mod_manifest demo.toml < "$work/mod/manifest.toml"
printf '[game]\nname = "Demo"\nserial = "SLUS_123.45"\n[video]\nwindow_width = 1280\n[controller]\np1_deadzone = 3000\n' |
  seed toml_front settings.toml
if [ -x "$dev" ] && [ -f "$demo" ]; then
  "$dev" memcard format "$work/c.mcd" > /dev/null && seed card_image blank.mcd < "$work/c.mcd"
  "$dev" run-exe "$demo" --frames 30 --record-replay "$work/r.rpl" > /dev/null 2>&1 && seed replay demo.rpl < "$work/r.rpl" || true
  "$dev" run-exe "$demo" --frames 30 --record-replay "$work/a.rpl" --record-replay-at 10 > /dev/null 2>&1 &&
    seed replay anchored.rpl < "$work/a.rpl" || true
fi
mkdir -p "$work/iso"
printf 'BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\n' > "$work/iso/SYSTEM.CNF"
head -c 8192 /dev/urandom > "$work/iso/SLUS_123.45"
if xorriso -as mkisofs -quiet -o "$work/d.iso" "$work/iso" 2> /dev/null; then
  { printf '\002'; cat "$work/d.iso"; } | seed disc iso
  if command -v chdman > /dev/null && chdman createcd -i "$work/d.iso" -o "$work/d.chd" > /dev/null 2>&1; then
    { printf '\001'; cat "$work/d.chd"; } | seed disc chd
  fi
fi
printf '\000FILE "track.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n' | seed disc cue
printf 'game_ids = ["SLUS_000.01", "SLES-12345"]\nname = "Demo pack"\n' | seed hdtex_pack ids.toml
printf '[meta]\ngame_ids = [[1, 2], {a = "b"}]\n' | seed hdtex_pack wrong.toml
# A single save: its directory frame (in use, one block, its name), then the block.
python3 -c '
import sys
f = bytearray(128)
f[0] = 0x51; f[4:8] = (8192).to_bytes(4, "little"); f[8:10] = b"\xff\xff"; f[10:26] = b"BASLUS-00001DEMO"
for b in f[:127]: f[127] ^= b
blk = bytearray(8192); blk[0:4] = b"SC\x11\x01"
sys.stdout.buffer.write(bytes(f) + bytes(blk))' | seed mcs one.mcs
printf '[KeyMap]\nTurbo = Tab\nScreenshot = Ctrl+F12, F12\n[mapping]\ncross = button:a\n[controller]\ndeadzone = 3000\n' |
  seed ini keys.ini
printf '[player1]\nup = Up, W\ncross = X\n[player2]\nup = I\n[guncon]\ntrigger = Mouse1\n' | seed ini binds.ini
# Lines past 4 KiB, and a one-line array, for the readers of text.
long=$(head -c 5000 /dev/zero | tr '\0' 'x')
printf '[KeyMap]\nTurbo = %s\n' "$long" | seed ini long.ini
printf 'name = "%s"\ngame_ids = [%s"a"]\n' "$long" "$(printf '"SLUS_000.01", %.0s' $(seq 400))" | seed toml_front long.toml
# Settings and game.toml: the first byte picks the file's shape (0 a file,
# 1 a link to one, 2 a link to /dev/null, 3 a folder, 4 behind a 5000-byte line).
for shape in 0 1 4; do
  { printf "\\$(printf '%03o' $shape)"; printf '[video]\nwindow_width = 1280\nvsync = "on"\n[game]\nname = "Demo"\n'; } |
    seed settings "shape$shape.toml"
  { printf "\\$(printf '%03o' $shape)"; printf '/discs/game.cue\n'; } | seed disc_cfg "shape$shape.cfg"
done
printf '\002' | seed settings link-to-null
printf '\003' | seed disc_cfg folder
# Patches: the image's length (two bytes), then an IPS and a BPS-like start.
printf '\000\004PATCH\000\000\020\000\002ABEOF' | seed rom_patch ips
printf '\000\004BPS1\200\200\200' | seed rom_patch bps
# Every command name as a dictionary word, and one request of each.
grep -ho '{"[a-z0-9_]*", handle_' runtime/src/debug/server/debug_commands.cpp \
  runtime/src/host/debug_commands/host_debug_faces.cpp | sed 's/{"\([a-z0-9_]*\)".*/\1/' | sort -u > "$work/cmds"
: > "$out/debug_line.dict"
while read -r c; do
  printf '"\\"cmd\\":\\"%s\\""\n' "$c" >> "$out/debug_line.dict"
  printf '{"cmd":"%s","id":1,"start":0,"end":5,"count":9,"addr":"0x80000000","len":16,"path":"f.png"}' "$c" | seed debug_line "$c"
done < "$work/cmds"
printf '"\\"start\\":"\n"\\"end\\":"\n"\\"count\\":"\n"\\"len\\":"\n"\\"addr\\":"\n"\\"path\\":"\n"2147483647"\n"-1"\n' >> "$out/debug_line.dict"
# Replacement images (a budget byte first): PNGs of each colour type, depth
# and interlace, one cut short, one with a bad chunk CRC, one claiming 9000
# pixels a side, and a JPEG and a WebP when their encoders are there.
python3 - "$out/texture_image/corpus" <<'PY'
import os, struct, sys, zlib
def chunk(t, d, crc=None):
    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) if crc is None else crc)
def png(w, h, ctype, depth, interlace=0, rows=None, crc=None):
    chans = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    row = (w * chans * depth + 7) // 8
    raw = rows if rows is not None else b''.join(b'\x01' + bytes((x * 37 + y) & 255 for x in range(row)) for y in range(h))
    out = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, ctype, 0, 0, interlace))
    if ctype == 3: out += chunk(b'PLTE', bytes(range(48)))
    return out + chunk(b'IDAT', zlib.compress(raw), crc) + chunk(b'IEND', b'')
d = sys.argv[1]
os.makedirs(d, exist_ok=True)
seeds = {'rgba8': png(8, 8, 6, 8), 'rgb16': png(4, 4, 2, 16), 'gray1': png(16, 3, 0, 1), 'pal4': png(5, 5, 3, 4),
         'graya': png(3, 3, 4, 8), 'interlaced': png(9, 9, 6, 8, 1), 'crc': png(8, 8, 6, 8, crc=0),
         'huge': png(9000, 9000, 6, 8, rows=b''), 'wide': png(8192, 1, 0, 8), 'budget': png(4096, 4096, 0, 8, rows=b'\0' * 8)}
seeds['cut'] = seeds['rgba8'][:60]
for name, data in seeds.items():
    open(os.path.join(d, name), 'wb').write(b'\x00' + data)
PY
printf 'P6\n8 8\n255\n' > "$work/i.ppm"; head -c 192 /dev/urandom >> "$work/i.ppm"
if command -v cjpeg > /dev/null && cjpeg -quality 50 "$work/i.ppm" > "$work/i.jpg" 2> /dev/null; then
  { printf '\000'; cat "$work/i.jpg"; } | seed texture_image jpeg
  cjpeg -progressive "$work/i.ppm" 2> /dev/null | { printf '\000'; cat; } | seed texture_image progressive
fi
if command -v cwebp > /dev/null && cwebp -quiet "$work/i.ppm" -o "$work/i.webp" 2> /dev/null; then
  { printf '\000'; cat "$work/i.webp"; } | seed texture_image webp
  cwebp -quiet -lossless "$work/i.ppm" -o "$work/l.webp" 2> /dev/null && { printf '\000'; cat "$work/l.webp"; } |
    seed texture_image lossless
fi
# A connection's bytes (how it ends, how its sends are cut, then the stream):
# a request, one cut in pieces and closed, a CR LF line with more behind it,
# a NUL inside, a line past 8191 bytes and a half-sent one half-closed.
printf '\000\000{"cmd":"frame","id":1}\n' | seed debug_socket whole
printf '\002\007{"cmd":"read_ram","addr":"0x80000000","len":16}\n' | seed debug_socket pieces
printf '\000\000{"cmd":"frame"}\r\n{"cmd":"frame","id":2}\n{"cmd":"ping"}\n' | seed debug_socket many
printf '\000\000{"cmd":"frame"\000,"id":3}\n' | seed debug_socket nul
{ printf '\001\003{"cmd":"frame","pad":"'; head -c 9000 /dev/zero | tr '\0' 'y'; printf '"}\n'; } | seed debug_socket long
printf '\001\000{"cmd":"fra' | seed debug_socket half
# Versions, and a second one after a line feed for the ordering.
printf '1.0.0' | seed mod_version plain
printf '1.0.0-rc.1+b.5\n1.0.0-rc.1' | seed mod_version pre
printf '1.0.0-x/../../ESC\n2.0.0' | seed mod_version climb
# A unit as the compile publishes it (manifest length, manifest with the
# library's digest, library), and one whose manifest records none.
if gcc -shared -fPIC -O2 -fvisibility=hidden -I tests/overlay/units -I runtime/include -o "$work/u.so" \
     tests/overlay/units/ov_alu.c 2> /dev/null; then
  mkdir -p "$out/unit_admission/corpus"
  python3 - "$work/u.so" "$out/unit_admission/corpus" <<'PY'
import hashlib, os, struct, sys
lib = open(sys.argv[1], 'rb').read()
man = b'S 80000000\nF 800A0100 12345678\nR 800A0100 00000044\n'
for name, m in (('published', man + b'H ' + hashlib.sha256(lib).hexdigest().encode() + b'\n'), ('undigested', man)):
    open(os.path.join(sys.argv[2], name), 'wb').write(struct.pack('<H', len(m)) + m + lib)
PY
fi

bin=$PWD/$tree/tests/fuzz
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$out/$t/corpus" "$out/$t/artifacts"
  extra=()
  case $t in
    card_image | disc | state_image | replay | mod_zip | unit_admission) extra+=(-max_len=1048576) ;;
    debug_line) extra+=(-dict="$out/debug_line.dict" -max_len=8192) ;;
    debug_socket) extra+=(-dict="$out/debug_line.dict" -max_len=20000) ;;
    texture_image) extra+=(-max_len=262144) ;;
  esac
  # The status is written whatever the fuzzer ends with (under set -e a bare failure would end the subshell first).
  (rc=0
   cd "$out/$t" && TMPDIR="$out/$t" nice -n 10 "$bin/fuzz_$t" -max_total_time="$secs" -rss_limit_mb=4096 \
     -timeout=30 -artifact_prefix="$out/$t/artifacts/" "${extra[@]}" corpus > "$out/$t/log.txt" 2>&1 || rc=$?
   echo "$rc" > "$out/$t/status") &
  pids+=($!)
done
wait "${pids[@]}" || true
failed=0
for t in "${targets[@]}"; do
  status=$(cat "$out/$t/status" 2> /dev/null || echo "not run")
  runs=$(sed -n 's/^\(Done \|#\)\([0-9]*\)[ \t].*/\2/p' "$out/$t/log.txt" 2> /dev/null | tail -1)
  found=$(ls "$out/$t/artifacts" | wc -l)
  echo "fuzz_$t: status $status, ${runs:-0} executions, $found findings"
  if [ "$status" != 0 ] || [ "$found" != 0 ]; then
    failed=1
    # The fuzzer's own account of the finding, for the CI log.
    grep -m1 -A12 -E '^==[0-9]+==|^SUMMARY|deadly signal|ERROR: libFuzzer' "$out/$t/log.txt" 2> /dev/null | sed "s/^/  fuzz_$t: /" || true
  fi
done
exit $failed
