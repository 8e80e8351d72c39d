#!/usr/bin/env bash
# Runs each program of a ps1-tests suite (SUITE/programs/tests.tsv) from a
# disc of its own through the program, once interpreted and then with the
# unit cache on: a start that captures the code, the compile as the program
# builds it, and four starts that load the units. Every start's console lines
# and its pictures at three frames must equal the interpreted start's.
#
#   scripts/ps1tests-native.sh SUITE [TEST ...]
#     SUITE     the suite's folder (programs/, tools/mkdisc.py)
#     TEST ...  only these test folders (gpu/lines) or categories (gpu)
#   env: BUILD    the build to run (default build)
#        RES      results folder (default BUILD/ps1tests-native)
#        JOBS     programs run at once (default: half the cores)
#        FRAMES   the frame each start ends at (default 2400; the BIOS boot
#                 takes about 400)
#        STARTS   native starts after the compile (default 4)
#
# Output: a line per program ("same", or what differed) and a summary line;
# exit status 1 when any program differed, a start failed or no start
# loaded a unit, 2 on a usage error.
set -uo pipefail
SUITE=$(cd "${1:?usage: ps1tests-native.sh SUITE [TEST ...]}" && pwd) || exit 2
shift
cd "$(dirname "$0")/.."
BUILD=$(cd "${BUILD:-build}" && pwd) || exit 2
RES=$(realpath -m "${RES:-$BUILD/ps1tests-native}")
JOBS=${JOBS:-$(( ($(nproc) + 1) / 2 ))}
FRAMES=${FRAMES:-2400}
STARTS=${STARTS:-4}
PROG=$SUITE/programs
for f in psxvantro psxv-dev bios/diraruvo.bin overlay_toolchain/compile_overlays.py; do
    [ -e "$BUILD/$f" ] || { echo "ps1tests-native: missing $BUILD/$f" >&2; exit 2; }
done
[ -f "$PROG/tests.tsv" ] || { echo "ps1tests-native: no $PROG/tests.tsv" >&2; exit 2; }
command -v xorriso > /dev/null || { echo "ps1tests-native: xorriso is needed" >&2; exit 2; }
case "$RES/" in "$SUITE"/*) echo "ps1tests-native: RES is inside the suite; give another one" >&2; exit 2 ;; esac
if [ -d "$RES" ] && [ -n "$(ls -A "$RES")" ] && [ ! -f "$RES/.ps1tests-native" ]; then
    echo "ps1tests-native: $RES is not empty and not an earlier run's folder" >&2; exit 2
fi
rm -rf "$RES" && mkdir -p "$RES/discs" && : > "$RES/.ps1tests-native" || exit 2

sel=("$@")
selected() {
    [ ${#sel[@]} -eq 0 ] && return 0
    local t; for t in "${sel[@]}"; do t=${t%/}; [ "$1" = "$t" ] || [ "${1#"$t"/}" != "$1" ] && return 0; done
    return 1
}
# The CD-ROM tests' own discs (their files and length matter); the others get a plain one.
python3 "$SUITE/tools/mkdisc.py" "$PROG" "$RES/discs" > "$RES/mkdisc.txt" 2>&1 || { cat "$RES/mkdisc.txt" >&2; exit 2; }

one() {  # DIR VARIANT EXE
    local d=$1 var=$2 exe=$3 src r iso s k log why="" serial=SLUS_000.01
    src=$PROG/$d; [ "$var" = head ] || src=$src/$var
    r=$RES/runs/$d/$var/${exe%.exe}; mkdir -p "$r/bin/bios" "$r/disc"
    for f in psxvantro psxv-dev bios/diraruvo.bin; do cp -l "$BUILD/$f" "$r/bin/$f" 2> /dev/null || cp "$BUILD/$f" "$r/bin/$f"; done
    cp -r "$BUILD/overlay_toolchain" "$r/bin/overlay_toolchain"
    iso=$RES/discs/$d; [ "$var" = head ] || iso=$iso/$var
    iso=$iso/${exe%.exe}.iso
    if [ -f "$iso" ]; then
        serial=$(sed -n 's/^serial = "\(.*\)"/\1/p' "$(dirname "$iso")/game.toml")
    else
        iso=$r/game.iso
        cp "$src/$exe" "$r/disc/SLUS_000.01"
        printf 'BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 16\r\nSTACK = 801FFFF0\r\n' > "$r/disc/SYSTEM.CNF"
        xorriso -as mkisofs -quiet -V PS1TESTS -o "$iso" "$r/disc" 2> /dev/null || { echo "$d $var ${exe%.exe}: FAIL no disc"; return; }
    fi
    printf '[game]\nname = "%s"\nserial = "%s"\n' "$d" "$serial" > "$r/plain.toml"
    { cat "$r/plain.toml"; printf '[runtime]\noverlay_cache = true\n'; } > "$r/game.toml"
    start() {  # NAME TOML: one start to FRAMES, its console lines and pictures in r/NAME/
        mkdir -p "$r/$1"
        (cd "$r" && env -u DISPLAY SDL_AUDIODRIVER=dummy timeout -k 5 900 ./bin/psxvantro --headless --no-launcher \
            --game "$r/$2" --disc "$iso" --memcard-dir "$r/$1/cards" --capture-out "$r/$1/cap" \
            --capture-from $((FRAMES / 3)) --capture-to "$FRAMES" --capture-every $((FRAMES / 3)) \
            --exit-at-frame "$FRAMES" > "$r/$1/out.txt" 2> "$r/$1/err.txt")
        echo $? > "$r/$1/rc"
        grep -h '^psxvantro: bios:' "$r/$1/err.txt" "$r/$1/out.txt" > "$r/$1/tty.txt"
        (cd "$r/$1/cap" 2> /dev/null && sha256sum frame_*.png 2> /dev/null) > "$r/$1/frames.txt"
    }
    same_as_interp() {  # NAME -> empty, or what differs
        [ "$(cat "$r/$1/rc")" = "$(cat "$r/interp/rc")" ] || { echo "status $(cat "$r/$1/rc")"; return; }
        cmp -s "$r/$1/tty.txt" "$r/interp/tty.txt" || { echo "console lines"; return; }
        cmp -s "$r/$1/frames.txt" "$r/interp/frames.txt" || echo "pictures"
    }
    # (a program that ends in a fault ends so in every start: its status and
    # lines are compared, and the pictures it drew before)
    start interp plain.toml
    start capture game.toml
    s=$(same_as_interp capture); [ -z "$s" ] || why="$why capture:$s"
    if [ ! -f "$r/bin/overlay_captures.json" ]; then
        # A program that faults early can end before its first capture is kept.
        if [ "$(cat "$r/interp/rc")" != 0 ] && [ -z "$why" ]; then
            echo "$d $var ${exe%.exe}: same (ends with status $(cat "$r/interp/rc") before a capture was kept)"
        else
            echo "$d $var ${exe%.exe}: FAIL the first start captured nothing$why"
        fi
        return
    fi
    (cd "$r" && python3 bin/overlay_toolchain/compile_overlays.py --captures bin/overlay_captures.json \
        --game-toml game.toml --psxv-dev bin/psxv-dev --runtime-include bin/overlay_toolchain/include \
        --out-dir bin/cache --game-id "$serial" --compiler g++ > compile.txt 2>&1) || why="$why compile-failed"
    local native=0 calls
    for k in $(seq 1 "$STARTS"); do
        start "native$k" game.toml
        s=$(same_as_interp "native$k"); [ -z "$s" ] || why="$why start$k:$s"
        log=$(cat "$r/native$k/err.txt" "$r/native$k/out.txt")
        calls=$(sed -n 's/.*overlay loader: [0-9]* libraries, [0-9]* candidates, \([0-9]*\) native calls.*/\1/p' <<< "$log" | tail -1)
        [ "${calls:-0}" -gt 0 ] && native=$((native + 1))
        grep -q 'recursion guard' <<< "$log" && why="$why start$k:recursion-guard"
    done
    # A start that ends in a guest fault leaves before the loader's count is printed.
    local ends=""; [ "$(cat "$r/interp/rc")" = 0 ] || ends=", each ending with status $(cat "$r/interp/rc")"
    [ "$native" -gt 0 ] || [ -n "$ends" ] || why="$why no-units-loaded"
    if [ -z "$why" ]; then echo "$d $var ${exe%.exe}: same ($native of $STARTS starts native$ends)"; else echo "$d $var ${exe%.exe}: FAIL$why"; fi
}
export -f one selected
export PROG RES BUILD FRAMES STARTS

awk -F'\t' 'NR>1 && $4=="y" {print $1" "$2" "$5}' "$PROG/tests.tsv" | while read -r d var exe; do
    selected "$d" && echo "$d $var $exe"
done | nice -n 5 xargs -P "$JOBS" -n 3 bash -c 'one "$1" "$2" "$3"' _ | sort | tee "$RES/verdicts.txt"
total=$(wc -l < "$RES/verdicts.txt")
bad=$(grep -c ': FAIL' "$RES/verdicts.txt")
echo "ps1tests-native: $((total - bad)) of $total programs the same on $STARTS native starts as interpreted"
[ "$total" -gt 0 ] && [ "$bad" = 0 ]
