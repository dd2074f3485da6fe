#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the normal
# build, then every fuzz target for 30 seconds and the whole suite again under
# the address and undefined-behaviour sanitizers (both from one clang build).
# VELKIN_QUICK_TESTS=1 skips the fuzz targets and the sanitizers. Each stage
# prints its wall and CPU time, so that the CI budget can be watched.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELKIN_BUILD_DIR:-$root/build}
checked=${VELKIN_SANITIZE_BUILD_DIR:-$build-sanitize}
quick=${VELKIN_QUICK_TESTS:-0}
TIMEFORMAT="== %R s wall, %U s user, %S s sys"

stage() {
  echo "== $1"
  shift
  time "$@"
}

if [[ $quick == 1 ]]; then
  stage setup bash "$root/scripts/setup.sh"
else
  stage setup bash "$root/scripts/sanitizers/setup.sh"
fi
stage build env VELKIN_BUILD_DIR="$build" bash "$root/scripts/build.sh"

# The sanitizer build compiles meanwhile, at the lowest priority, on whatever
# the Codex CLI install and the tests (mostly waiting on servers, child
# processes and timers) leave idle. Its own session, so that it can be stopped
# as a whole if the tests fail.
if [[ $quick != 1 ]]; then
  checked_log=$checked.log
  setsid bash -c 'TIMEFORMAT="== sanitizer build: %R s wall, %U s user, %S s sys"
    time nice -n 19 bash "$@"' bash "$root/scripts/sanitizers/build.sh" "$checked" \
    velkin_tests velkin_fuzzers >"$checked_log" 2>&1 &
  checked_pid=$!
  trap 'kill -- -"$checked_pid" 2>/dev/null || true' EXIT
fi

# The real Codex CLI for tst_codexreal; those tests skip when it could not be installed.
stage codex-cli bash "$root/scripts/install-codex-cli.sh" "$build"
export VELKIN_REAL_CODEX=$build/codex-cli/node_modules/.bin/codex
stage tests bash "$root/scripts/with-test-session.sh" \
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j2 "$@"

if [[ $quick != 1 ]]; then
  echo "== sanitizer build (begun with the tests)"
  if ! wait "$checked_pid"; then
    tail -n 100 "$checked_log"
    exit 1
  fi
  trap - EXIT
  tail -n 1 "$checked_log"
  stage fuzz env VELKIN_FUZZ_BUILD_DIR="$checked" bash "$root/scripts/fuzz.sh" 30
  stage sanitizer-tests env VELKIN_SANITIZE_BUILD_DIR="$checked" bash "$root/scripts/sanitize.sh" "$@"
fi
