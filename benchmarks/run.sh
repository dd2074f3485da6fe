#!/usr/bin/env bash
# Builds every benchmark (the velkin_benchmarks target) and runs each in turn.
# Speed is measured here, never in the tests.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELKIN_BUILD_DIR:-$root/build}
VELKIN_BUILD_DIR=$build bash "$root/scripts/build.sh" --target velkin_benchmarks
for bench in "$build"/bin/bench_*; do
  [[ -x $bench ]] || continue
  echo "== $(basename "$bench")"
  QT_QPA_PLATFORM=offscreen "$bench"
done
