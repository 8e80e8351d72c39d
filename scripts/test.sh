#!/usr/bin/env bash
# Fresh machine to test results: installs dependencies, builds, runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The console-recorded suite beside the project, where the machine has it:
# every program on native starts against its interpreted start.
if [ -z "${PSXV_PS1TESTS:-}" ] && [ -f ../shared/ps1tests/programs/tests.tsv ]; then
    PSXV_PS1TESTS=$(cd ../shared/ps1tests && pwd)
    export PSXV_PS1TESTS
fi
scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600
