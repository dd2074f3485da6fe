#!/usr/bin/env bash
# The one build that both the fuzz targets and the sanitizer test suite run
# from: clang, AddressSanitizer and UndefinedBehaviorSanitizer on every file,
# with libFuzzer's coverage hooks compiled in (the test executables link the
# sanitizers' no-op hooks instead of libFuzzer). Sharing it saves CI a whole
# second build.
#   bash scripts/sanitizers/build.sh BUILD_DIR TARGET...
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:?usage: build.sh BUILD_DIR TARGET...}
shift

bash "$root/scripts/sanitizers/setup.sh"

# Every check stops at the first fault (null too, by halt_on_error in
# scripts/sanitizers/options.sh: it stays recoverable only so that its
# suppression can apply). clang 14 cannot emit the function-type check for our
# coroutines ("cannot represent a difference across sections").
flags="-gline-tables-only -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined"
flags+=" -fno-sanitize=function -fno-sanitize-recover=all -fsanitize-recover=null"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DVELKIN_BUILD_FUZZERS=ON -DVELKIN_BUILD_TESTS=ON -DVELKIN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target "$@"
