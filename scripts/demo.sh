#!/usr/bin/env bash
# Fresh machine to the main job: installs dependencies, builds, and runs the
# bundled demo program headless, printing its final registers as JSON and
# writing the last displayed picture to build/demo.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec ./build/psxv-dev run-exe build/guest/demo.exe --frames 120 --regs --display-png build/demo.png
