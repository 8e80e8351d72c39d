#!/usr/bin/env bash
# Fresh machine to the main job: installs dependencies, builds, makes a small
# demo disc (the bundled demo program on an ISO9660 image whose SYSTEM.CNF
# boots it) and runs it through the program: reset, BIOS, SYSTEM.CNF, the
# EXE, the GPU, and a capture every thirtieth frame; the last one becomes
# build/demo.png. The run ends with the demo, or at frame 3000 at the latest.
#   scripts/demo.sh            headless, writes build/demo.png
#   scripts/demo.sh --window   the same disc in a window (close it to end)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-}
scripts/install-deps.sh
# Only what the demo uses: the program with its launcher pictures, psxv-dev,
# the built-in BIOS and the demo program; scripts/test.sh builds the rest.
scripts/build.sh psxvantro psxv-dev bios_image guest_demo launcher_assets

demo=build/demo
rm -rf "$demo/disc" "$demo/capture"
mkdir -p "$demo/disc"
cp build/guest/demo.exe "$demo/disc/SLUS_000.01"
printf 'BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n' > "$demo/disc/SYSTEM.CNF"
xorriso -as mkisofs -quiet -V PSXV_DEMO -o "$demo/demo.iso" "$demo/disc"
printf '[game]\nname = "psxvantro demo"\nserial = "SLUS_000.01"\n' > "$demo/game.toml"

direct() {
    # The disc did not reach the demo: run the demo program as the BIOS would
    # hand it over, so the picture is still made.
    echo "demo: $1; running the demo program directly" >&2
    exec ./build/psxv-dev run-exe build/guest/demo.exe --frames 120 --regs --display-png build/demo.png
}
[ -f build/bios/diraruvo.bin ] || direct "build/bios/diraruvo.bin is not built"

# Relative paths on the command line are taken from the executable's folder.
here=$PWD/$demo
args=(--game "$here/game.toml" --disc "$here/demo.iso" --memcard-dir "$here/cards")
cd "$here"
if [ "$mode" = "--window" ]; then
    exec ../psxvantro "${args[@]}" --no-launcher
fi
status=0
SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} ../psxvantro "${args[@]}" \
    --headless --capture-out "$here/capture" --capture-every 30 --exit-at-frame 3000 || status=$?
# The demo ends by itself after its 90 frames; a run that lasted all 3000 never reached it.
frames=$(sed -n 's/^  "frame": \([0-9]*\),$/\1/p' psx_last_run_report.json)
cd ../..
[ "$status" -eq 0 ] || direct "the run ended with status $status"
[ "${frames:-3001}" -le 3000 ] || direct "the BIOS did not boot the demo disc's SYSTEM.CNF"
cd "$here"
last=$(ls capture/frame_*.png | tail -n 1)
cp "$last" ../demo.png
echo "demo: wrote build/demo.png (from $last)"
