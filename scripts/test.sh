#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELKIN_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
VELKIN_BUILD_DIR=$build bash "$root/scripts/build.sh"
exec bash "$root/scripts/with-test-session.sh" \
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j2 "$@"
