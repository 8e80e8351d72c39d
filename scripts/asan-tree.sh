#!/usr/bin/env bash
# Configures build-asan/: clang, AddressSanitizer and UndefinedBehaviorSanitizer,
# the tests and the libFuzzer targets in one tree, so the sanitizer job and the
# fuzz pass compile the runtime once. -O1 with line tables only: what the
# reports need, in about half the build time.
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPSXV_FUZZ=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" > /dev/null
