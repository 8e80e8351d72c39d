#!/usr/bin/env bash
# Many native starts of one program on a warm unit cache, each against its
# interpreted start.
#
#   scripts/warm-starts.sh EXE [STARTS] [FRAMES]
#
# EXE (a PS-X EXE) is put on a disc of its own and booted by build/psxvantro:
# one interpreted start, then three starts that capture and compile as a
# player's would (the compile command run between them, as the program builds
# it), then STARTS (default 20) starts with the compile off. Each start's
# exit status, console lines and pictures at FRAMES/3, 2*FRAMES/3 and FRAMES
# (default 3000; a program that ends earlier is compared to its end) must
# equal the interpreted start's. Last, psxv-dev runs the program on the same
# cache and without it: registers, cycles and the 2 MiB of RAM must be equal.
#   env: BUILD the build to run (default build), RES results (default
#        BUILD/warm-starts/<exe name>)
# Exit status 0 when every comparison holds.
set -u
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { sed -n 2,16p "$0" >&2; exit 2; }
EXE=$(realpath "$1") || exit 2
N=${2:-20}
F=${3:-3000}
B=$(cd "${BUILD:-build}" && pwd) || exit 2
name=$(basename "${EXE%.*}")
D=$(realpath -m "${RES:-$B/warm-starts/$name}")
for f in psxvantro psxv-dev bios/diraruvo.bin overlay_toolchain/compile_overlays.py; do
    [ -e "$B/$f" ] || { echo "warm-starts: missing $B/$f" >&2; exit 2; }
done
rm -rf "$D" && mkdir -p "$D/disc" "$D/bin/bios" || exit 2
for f in psxvantro psxv-dev bios/diraruvo.bin; do cp "$B/$f" "$D/bin/$f"; done
cp -r "$B/overlay_toolchain" "$D/bin/overlay_toolchain"
serial=SLUS_000.01
cp "$EXE" "$D/disc/$serial"
printf 'BOOT = cdrom:\\%s;1\r\nTCB = 4\r\nEVENT = 16\r\nSTACK = 801FFFF0\r\n' "$serial" > "$D/disc/SYSTEM.CNF"
xorriso -as mkisofs -quiet -V WARMSTARTS -o "$D/game.iso" "$D/disc" 2> /dev/null || { echo "warm-starts: no disc" >&2; exit 2; }
printf '[game]\nname = "%s"\nserial = "%s"\n' "$name" "$serial" > "$D/plain.toml"
{ cat "$D/plain.toml"; printf '[runtime]\noverlay_cache = true\n'; } > "$D/game.toml"

start() {  # TAG TOML [ENV...]: one start, its status, console lines and pictures in D/TAG
    local tag=$1 toml=$2
    shift 2
    mkdir -p "$D/$tag"
    (cd "$D" && env -u DISPLAY SDL_AUDIODRIVER=dummy "$@" timeout -k 5 900 ./bin/psxvantro --headless --no-launcher \
        --game "$D/$toml" --disc "$D/game.iso" --memcard-dir "$D/$tag/cards" --capture-out "$D/$tag/cap" \
        --capture-from $((F / 3)) --capture-to "$F" --capture-every $((F / 3)) --exit-at-frame "$F" \
        > "$D/$tag/log.txt" 2>&1)
    echo $? > "$D/$tag/rc"
    grep '^psxvantro: bios:' "$D/$tag/log.txt" > "$D/$tag/tty.txt"
    (cd "$D/$tag/cap" 2> /dev/null && sha256sum frame_*.png 2> /dev/null) > "$D/$tag/frames.txt"
}
differs() {  # TAG -> empty, or what differs from the interpreted start
    [ "$(cat "$D/$1/rc")" = "$(cat "$D/interp/rc")" ] || { echo "status $(cat "$D/$1/rc")"; return; }
    cmp -s "$D/$1/tty.txt" "$D/interp/tty.txt" || { echo "console lines"; return; }
    cmp -s "$D/$1/frames.txt" "$D/interp/frames.txt" || echo "pictures"
}
compile() {
    (cd "$D" && python3 bin/overlay_toolchain/compile_overlays.py --captures bin/overlay_captures.json \
        --game-toml game.toml --psxv-dev bin/psxv-dev --runtime-include bin/overlay_toolchain/include \
        --out-dir bin/cache --game-id "$serial" --compiler g++ > "$D/compile.txt" 2>&1)
}
calls() {  # TAG -> the loader's native and interpreted dispatch counts
    sed -n 's/.*overlay loader: [0-9]* libraries, [0-9]* candidates, \([0-9]*\) native calls, \([0-9]*\) interpreted.*/\1 \2/p' \
        "$D/$1/log.txt" | tail -1
}

bad=0
start interp plain.toml
echo "$name: interpreted start: status $(cat "$D/interp/rc"), $(wc -l < "$D/interp/tty.txt") console lines, $(wc -l < "$D/interp/frames.txt") pictures"
for w in 1 2 3; do
    start "warm$w" game.toml
    s=$(differs "warm$w")
    [ -z "$s" ] || { echo "warm-up start $w: DIFFERENT ($s)"; bad=1; }
    [ -f "$D/bin/overlay_captures.json" ] && compile
done
same=0
for k in $(seq 1 "$N"); do
    start "s$k" game.toml PSX_OVERLAY_AUTOCOMPILE_OFF=1
    s=$(differs "s$k")
    c=$(calls "s$k")
    grep -q 'recursion guard' "$D/s$k/log.txt" && s="${s:+$s, }recursion guard"
    [ "${c%% *}" -gt 0 ] 2> /dev/null || s="${s:+$s, }no native call"
    if [ -z "$s" ]; then same=$((same + 1)); echo "start $k: same (native calls, interpreted: $c)"; else echo "start $k: DIFFERENT ($s)"; fi
done
echo "$name: $same of $N warm starts printed and drew as the interpreted start"
[ "$same" = "$N" ] || bad=1

hash=$("$D/bin/psxv-dev" config dump "$D/game.toml" | sed -n 's/.*"overlay_codegen_config_hash": *\([0-9]*\).*/\1/p')
dev() {  # TAG [ARGS...]: psxv-dev's registers (without the instruction count) and RAM
    local tag=$1
    shift
    "$D/bin/psxv-dev" run-exe "$EXE" --bios bundled --frames "$F" --regs \
        --ram-dump "0x80000000:0x200000:$D/ram-$tag.bin" "$@" > "$D/dev-$tag.txt" 2>&1
    grep '^{"pc"' "$D/dev-$tag.txt" | sed 's/,"instructions":[0-9]*//' > "$D/regs-$tag"
}
dev interp
dev native --overlay-cache "$D/bin/cache" --overlay-game "$serial" --overlay-config-hash "$hash"
if [ -s "$D/regs-interp" ] && cmp -s "$D/regs-interp" "$D/regs-native"; then echo "psxv-dev: registers and cycles equal"; else
    echo "psxv-dev: registers differ"; bad=1
fi
if [ -s "$D/ram-interp.bin" ] && cmp -s "$D/ram-interp.bin" "$D/ram-native.bin"; then echo "psxv-dev: 2 MiB of RAM equal"; else
    echo "psxv-dev: RAM differs"; bad=1
fi
grep -h "overlay loader:.*native calls" "$D/dev-native.txt" | tail -1
exit "$bad"
