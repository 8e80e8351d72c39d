#!/usr/bin/env bash
# Configures build-asan/ (CMakePresets.json's "asan"): clang, AddressSanitizer
# and UndefinedBehaviorSanitizer, the tests and the libFuzzer targets in one
# tree, so the sanitizer job and the fuzz pass compile the runtime once. -O1 with line tables only: what the
# reports need, in about half the build time. Arguments go to cmake
# (scripts/sanitize.sh names the tests the tree compiles).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset asan "$@" > /dev/null
