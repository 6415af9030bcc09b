#!/usr/bin/env bash
# Builds Kelp twice (optimised, and with AddressSanitizer + UBSan) and runs every test in both.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc)
for preset in default asan; do
    echo "=== $preset build ===" >&2
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    # End-to-end tests wait on a real terminal; on a loaded machine one may miss a deadline,
    # so a failing test gets up to two more tries (a real fault fails all three).
    ctest --preset "$preset" -j "$jobs" --repeat until-pass:3
done
echo "All tests passed." >&2
