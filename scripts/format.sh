#!/usr/bin/env bash
# Lays the C and C++ sources out by .clang-format, or with --check lists the
# files that differ from it and fails. Assembly (.s, .S, .inc) is left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
fmt=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$fmt" ]; then
  echo "format: clang-format is not installed (scripts/install-deps.sh)" >&2
  exit 2
fi
mapfile -t files < <(git ls-files -co --exclude-standard '*.c' '*.cpp' '*.h' '*.hpp' | while read -r f; do [ -f "$f" ] && echo "$f"; done)
if [ "${1:-}" = "--check" ]; then
  bad=$(printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 40 "$fmt" --dry-run 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: .*-Wclang-format-violations.*/\1/p' | sort -u)
  if [ -n "$bad" ]; then
    echo "format: these files differ from .clang-format (scripts/format.sh lays them out):"
    echo "$bad"
    exit 1
  fi
  echo "format: ${#files[@]} files as .clang-format lays them out"
  exit 0
fi
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 40 "$fmt" -i
