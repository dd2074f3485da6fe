#!/usr/bin/env bash
# Builds and runs one soak, niced, with its arguments:
#   bash soak/run.sh soak_killsave [ROUNDS] [MAX_SECONDS]
#   bash soak/run.sh soak_codexruns [RUNS] [MAX_SECONDS]
#   bash soak/run.sh soak_deepseekstream [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELKIN_BUILD_DIR:-$root/build}
name=$1
shift
VELKIN_BUILD_DIR=$build bash "$root/scripts/build.sh" --target "$name"
exec nice -n 10 "$build/bin/$name" "$@"
