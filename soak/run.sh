#!/usr/bin/env bash
# Builds and runs one soak, niced (VELKIN_SOAK_NICE, default 10), inside the
# test session (a private keyring and data folders), with its arguments, which
# cap each run in count and time:
#   bash soak/run.sh soak_killsave [ROUNDS=10000] [MAX_SECONDS=3600]
#   bash soak/run.sh soak_codexruns [RUNS] [MAX_SECONDS]
#   bash soak/run.sh soak_deepseekstream [SECONDS=1800]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELKIN_BUILD_DIR:-$root/build}
name=$1
shift
VELKIN_BUILD_DIR=$build bash "$root/scripts/build.sh" --target "$name"
exec nice -n "${VELKIN_SOAK_NICE:-10}" bash "$root/scripts/with-test-session.sh" "$build/bin/$name" "$@"
