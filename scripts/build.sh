#!/usr/bin/env bash
# Configures and builds into ./build (Release with debug info, Ninja): every
# target, or only the targets named (scripts/build.sh psxvantro psxv-dev).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ $# -gt 0 ]; then
    cmake --build build -j"$(nproc)" --target "$@"
else
    cmake --build build -j"$(nproc)"
fi
