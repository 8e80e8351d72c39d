#!/usr/bin/env bash
# The thread sanitizer pass: builds with clang and ThreadSanitizer into
# build-tsan/ (CMakePresets.json's "tsan") the two programs and the test
# executables holding the tests that run the render, present, audio, compile,
# pack and debug-server threads, and runs those tests. A race ends the program
# that found it (halt_on_error), so it fails its test. Another set:
# scripts/tsan.sh 'REGEX' [TARGET ...] (a ctest -R pattern and the test
# executables that hold it). PSXV_TSAN_BUILD_ONLY=1 builds them and runs nothing;
# PSXV_TSAN_LOAD=N starts no compile while the load average is above N.
set -euo pipefail
cd "$(dirname "$0")/.."
# Runs of the whole program are in: its debug server, phase sampler, freeze
# watchdog, render and present threads beside the emulation thread.
# The window's frame rate test times the run against the wall clock, which the
# sanitizer's slowdown breaks: it stays out of the default set.
# PSXV_TSAN_EXCLUDE replaces that exclusion (a ctest -E pattern); a quick pass leaves
# out the session runs, most of the pass's time.
exclude=()
if [ -n "${PSXV_TSAN_EXCLUDE:-}" ]; then exclude=(-E "$PSXV_TSAN_EXCLUDE")
elif [ $# -eq 0 ]; then exclude=(-E '^SessionRun\.WindowRunsAtTheGuestRateAndClosesCleanly$'); fi
pattern=${1:-'^RenderRing\.|^GlThread\.|^PresentThread\.|^OverlayWorker\.|^Autocompile\.|^OwnerMailbox\.'\
'|^AudioPump\.|^AudioDevice\.|^AudioPipe\.|^HdTexSession\.|^HdTexDump\.|^enhance_tsan\.|^scene_tsan\.'\
'|^ThreadFibers\.(ThePingPongLeaves|ABadStackSize)|^FreezeWatchdog\.|^DebugCommands\.|^DiagReplies\.|^SessionRun\.'\
'|^HeadlessOpenGl\.|^WholeRoad\.'}
shift || true
tests=("$@")
[ ${#tests[@]} -gt 0 ] || tests=(tests_core tests_debug tests_enhance tests_enhance_tsan tests_gl tests_gpu tests_host tests_overlay
                                 tests_scene_tsan)
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
# The tree compiles only the test files holding the tests it runs.
cmake --preset tsan "${launcher[@]}" -DPSXV_TEST_ONLY="$pattern" > /dev/null
cmake --build build-tsan -j"${PSXV_TSAN_JOBS:-$(nproc)}" --target psxvantro psxv-dev bios_image overlay_toolchain \
  overlay_toolchain_product launcher_assets guest_programs "${tests[@]}" ${PSXV_TSAN_LOAD:+-- -l "$PSXV_TSAN_LOAD"}
[ -z "${PSXV_TSAN_BUILD_ONLY:-}" ] || exit 0
# Races inside outside libraries only are suppressed (scripts/tsan.supp says why, line by line).
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp}
ctest --test-dir build-tsan --output-on-failure -j"${PSXV_TSAN_TESTS:-$(nproc)}" --timeout 600 -R "$pattern" "${exclude[@]}"
