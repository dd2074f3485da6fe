#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELKIN_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
VELKIN_BUILD_DIR=$build bash "$root/scripts/build.sh"
# The real Codex CLI for tst_codexreal; those tests skip when it could not be installed.
bash "$root/scripts/install-codex-cli.sh" "$build"
export VELKIN_REAL_CODEX=$build/codex-cli/node_modules/.bin/codex
exec bash "$root/scripts/with-test-session.sh" \
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j2 "$@"
