#!/usr/bin/env bash
# The sanitizer job: builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ and runs the tests that feed the
# real binaries bad input from outside (TOML files, ini files, texture packs,
# archives, captures, state images, cards, debug requests, signals). Any finding ends the program that made it, so it fails
# its test. Another set: scripts/sanitize.sh 'REGEX' (a ctest -R pattern).
set -euo pipefail
cd "$(dirname "$0")/.."
pattern=${1:-'TomlRefusal|DevCommands|UserSettings|GameConfig|StateBounds|StateCut|MemcardOutside|SioGuest|OutsideFiles|DebugOutside'\
'|HdTexHashes|HdTexValidate|HdTexPack|HdPackOutside|LauncherOutside|StartupRun|DerivedDisc|ModsInstall|VmodArchive'\
'|OverlayCompile|Xlate|InputIni|Keybinds|HostKeymap|CardImage|ModsState|ModsManifest|GameOptions|ProductFolder|OverlayWorker|OverlayCache'}
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPSXV_SANITIZE=ON > /dev/null
cmake --build build-asan -j"${PSXV_SANITIZE_JOBS:-5}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir build-asan --output-on-failure -j"${PSXV_SANITIZE_TESTS:-4}" --timeout 900 -R "$pattern"
