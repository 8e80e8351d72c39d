#!/usr/bin/env bash
# Runs the game-like workload (tests/workloads/game3d: -O0 C, GTE every frame,
# textured polygons, about 370 KB of code, booted from its disc) headless and
# prints frames per second, interpreted and with native units (the overlay
# cache warmed by two earlier starts, each followed by the compile of what it
# captured; the measured starts run without the background compiler).
#   scripts/workload.sh [FRAMES] [interp|native|both] [RUNS]
# RUNS > 1 alternates the modes and prints each run and the medians.
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-1800}
mode=${2:-both}
runs=${3:-1}
scripts/build.sh psxvantro psxv-dev bios_image overlay_toolchain workload_game3d >/dev/null
w=$PWD/build/workloads

prepare() { # NAME OVERLAY_CACHE
    local dir=$w/run-$1
    rm -rf "$dir"
    mkdir -p "$dir"
    cp "$w/game3d.toml" "$dir/game.toml"
    if [ "$2" = true ]; then printf '\n[runtime]\noverlay_cache = true\n' >>"$dir/game.toml"; fi
}

# WORKLOAD_CLOCK=cpu times the program's CPU seconds (user + system, all its
# threads) instead of the wall clock: steadier on a loaded machine.
# WORKLOAD_ARGS goes on the measured starts' command line: "--debug-port N"
# measures a game with a listening debug server.
start() { # NAME [ARGS]: one headless run of $frames frames, prints its seconds
    local dir=$w/run-$1 t0 t1
    t0=$(date +%s.%N)
    (cd "$dir" && SDL_AUDIODRIVER=dummy PSX_NO_LAUNCHER=1 /usr/bin/time -f '%U %S' -o "$dir/cpu" \
        "$OLDPWD/build/psxvantro" --game "$dir/game.toml" --disc "$w/game3d.iso" --memcard-dir "$dir/cards" --headless \
        --exit-at-frame "$frames" ${2:-}) >"$dir/log" 2>&1 || { echo "workload: the $1 run failed, see $dir/log" >&2; exit 1; }
    t1=$(date +%s.%N)
    if [ "${WORKLOAD_CLOCK:-wall}" = cpu ]; then python3 -c "u, s = open('$dir/cpu').read().split()[-2:]; print(float(u) + float(s))"
    else python3 -c "print($t1 - $t0)"; fi
}

fps() { python3 -c "print(round($frames / $1, 1))"; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

want_interp=0; want_native=0
case "$mode" in interp) want_interp=1 ;; native) want_native=1 ;; both) want_interp=1; want_native=1 ;;
    *) echo "workload: mode is interp, native or both, not '$mode'" >&2; exit 2 ;; esac
[ $want_interp = 1 ] && prepare interp false
# The compile the runtime starts in the background with the game (the same
# driver and folders, named by the start's log), run to its end so that the
# measured starts find the cache warm.
compile_capture() {
    local log=$w/run-native/log cache store
    cache=$(sed -n 's/.*overlay autocompile enabled.*cache=\([^;]*\); captures=\(.*\)$/\1/p' "$log" | head -1)
    store=$(sed -n 's/.*overlay autocompile enabled.*cache=\([^;]*\); captures=\(.*\)$/\2/p' "$log" | head -1)
    [ -n "$cache" ] && [ -n "$store" ] || { echo "workload: the native start named no unit cache, see $log" >&2; exit 1; }
    python3 build/overlay_toolchain/compile_overlays.py --captures "$store" --game-toml "$w/run-native/game.toml" \
        --psxv-dev build/psxv-dev --runtime-include build/overlay_toolchain/include --out-dir "$cache" \
        --game-id SLUS_900.01 --compiler g++ >"$w/run-native/compile.log" 2>&1 ||
        { echo "workload: the unit compile failed, see $w/run-native/compile.log" >&2; exit 1; }
    grep PSX_SHARD_RESULT "$w/run-native/compile.log" | tail -1
}
if [ $want_native = 1 ]; then
    prepare native true
    start native >/dev/null # captures the code it runs
    compile_capture
    start native >/dev/null # runs with the units, captures what still ran interpreted
    compile_capture
    start native >/dev/null # its own compile finds every unit in place and marks the store compiled
fi
ri=(); rn=()
for ((r = 1; r <= runs; r++)); do
    if [ $want_interp = 1 ]; then s=$(start interp "${WORKLOAD_ARGS:-}"); ri+=("$(fps "$s")"); echo "run $r interpreted: ${ri[-1]} frames/s"; fi
    # The measured starts leave the background compiler off: with the cache warm
    # it only marks the store again, and its CPU time is not the game's.
    if [ $want_native = 1 ]; then s=$(PSX_OVERLAY_AUTOCOMPILE_OFF=1 start native "${WORKLOAD_ARGS:-}"); rn+=("$(fps "$s")"); echo "run $r native:      ${rn[-1]} frames/s"; fi
done
if [ "$runs" -gt 1 ]; then
    [ $want_interp = 1 ] && echo "median interpreted: $(printf '%s\n' "${ri[@]}" | median) frames/s"
    [ $want_native = 1 ] && echo "median native:      $(printf '%s\n' "${rn[@]}" | median) frames/s"
fi
exit 0
