#!/usr/bin/env bash
# Builds the tests a second time with AddressSanitizer and UndefinedBehavior-
# Sanitizer and runs them. Lean on purpose, since CI runs it beside the normal
# build: -O1, no benchmarks, tests two at a time.
#   bash scripts/sanitize.sh [ctest arguments...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELKIN_SANITIZE_BUILD_DIR:-$root/build-sanitize}
bash "$root/scripts/setup.sh"

# Every check stops the test at the first fault, except the null check: its
# one suppression (Qt's own header, see ubsan.supp) only works on a
# recoverable check.
flags="-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all -fsanitize-recover=null"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DVELKIN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build"

supp=$root/scripts/sanitizers
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp
export LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0
exec bash "$root/scripts/with-test-session.sh" \
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j2 "$@"
