#!/usr/bin/env bash
# The sanitizer job: builds with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ (the tree scripts/fuzz.sh builds its targets in too) the programs and the test executables that hold the tests
# feeding the real binaries bad input from outside (TOML files, ini files,
# texture packs, archives, captures, state images, cards, replays, discs,
# patches, debug requests, signals, guest threads on fibers, movie data) and
# runs those tests. Any finding ends the program that made it, so it fails
# its test. Another set: scripts/sanitize.sh 'REGEX' [TARGET ...] (a ctest -R
# pattern and the test executables that hold it). PSXV_SANITIZE_BUILD_ONLY=1
# builds them and runs nothing; PSXV_SANITIZE_LOAD=N starts no compile while
# the load average is above N.
set -euo pipefail
cd "$(dirname "$0")/.."
pattern=${1:-'TomlRefusal|DevCommands|UserSettings|GameConfig|StateBounds|StateCut|MemcardOutside|SioGuest|OutsideFiles|DebugOutside'\
'|HdTexHashes|HdTexValidate|HdTexPack|HdPackOutside|LauncherOutside|StartupRun|DerivedDisc|ModsInstall|VmodArchive'\
'|OverlayCompile|Xlate|InputIni|Keybinds|HostKeymap|CardImage|ModsState|ModsManifest|GameOptions|ProductFolder|^OverlayWorker|OverlayCache'\
'|UnitTrust|^RomPatch|^Disc|^Replay|^ThreadFibers|^Mdec|^Capture'}
shift || true
tests=("$@")
[ ${#tests[@]} -gt 0 ] || tests=(tests_bios tests_config tests_core tests_debug tests_devices tests_disc tests_enhance tests_host
                                 tests_launcher tests_mods tests_overlay tests_state)
# The tree compiles only the test files holding the tests it runs.
scripts/asan-tree.sh -DPSXV_TEST_ONLY="$pattern"
# Only what these tests run: the programs, their BIOS, toolchain and pictures, and the test executables.
cmake --build build-asan -j"${PSXV_SANITIZE_JOBS:-$(nproc)}" --target psxvantro psxv-dev bios_image overlay_toolchain \
  overlay_toolchain_product launcher_assets guest_programs "${tests[@]}" ${PSXV_SANITIZE_LOAD:+-- -l "$PSXV_SANITIZE_LOAD"}
[ -z "${PSXV_SANITIZE_BUILD_ONLY:-}" ] || exit 0
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Left out: the checks of how fast a signal or a lost display ends a run, whose
# wall-clock bounds the sanitizers' slowdown breaks (the normal suite holds them).
ctest --test-dir build-asan --output-on-failure -j"${PSXV_SANITIZE_TESTS:-$(nproc)}" --timeout 900 -R "$pattern" \
  -E 'SigtermEndsTheSessionWithinASecond|LosingTheDisplayEndsTheSessionInOrder'

