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
bash "$root/scripts/with-test-session.sh" \
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j2 "$@"

# Every fuzz target for 30 seconds (VELKIN_QUICK_TESTS=1 skips it), and with
# VELKIN_SANITIZE=1 the whole suite again under the address and
# undefined-behaviour sanitizers.
if [[ ${VELKIN_QUICK_TESTS:-0} != 1 ]]; then
  VELKIN_FUZZ_BUILD_DIR=${VELKIN_FUZZ_BUILD_DIR:-$build-fuzz} bash "$root/scripts/fuzz.sh" 30
fi
if [[ ${VELKIN_SANITIZE:-0} == 1 ]]; then
  VELKIN_SANITIZE_BUILD_DIR=${VELKIN_SANITIZE_BUILD_DIR:-$build-sanitize} bash "$root/scripts/sanitize.sh" "$@"
fi
