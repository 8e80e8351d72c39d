#!/usr/bin/env bash
# Configures (CMakePresets.json's "default") and builds into ./build (optimised,
# with line tables, Ninja): every target, or only the targets named
# (scripts/build.sh psxvantro psxv-dev).
# Line tables keep backtraces and profiles readable; full debug info made the
# tree three times larger and its links far slower.
set -euo pipefail
cd "$(dirname "$0")/.."
# The programs and their libraries build with warnings as errors; ccache,
# when installed, keeps rebuilds after a branch switch short.
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
# PSXV_PS1TESTS names the console-recorded suite for the native comparison test.
suite=()
if [ -n "${PSXV_PS1TESTS:-}" ]; then suite=(-DPSXV_PS1TESTS="$PSXV_PS1TESTS"); fi
cmake --preset default "${launcher[@]}" "${suite[@]}" >/dev/null
if [ $# -gt 0 ]; then
    cmake --build build -j"$(nproc)" --target "$@"
else
    cmake --build build -j"$(nproc)"
fi
