#!/usr/bin/env bash
# Configures and builds into ./build (optimised, with line tables, Ninja): every
# target, or only the targets named (scripts/build.sh psxvantro psxv-dev).
# Line tables keep backtraces and profiles readable; full debug info made the
# tree three times larger and its links far slower.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" >/dev/null
if [ $# -gt 0 ]; then
    cmake --build build -j"$(nproc)" --target "$@"
else
    cmake --build build -j"$(nproc)"
fi
