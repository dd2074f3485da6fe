#!/usr/bin/env bash
# Builds every fuzz target with clang, libFuzzer and the address and undefined
# behaviour sanitizers, then runs each for SECONDS (default 600), one after
# the other. Prints one line per target with its executions; exits non-zero on
# any finding (the input that caused it is kept in the build folder).
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
# Corpora grow in $VELKIN_FUZZ_BUILD_DIR/corpus and carry over between runs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELKIN_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-600}
shift || true

bash "$root/scripts/setup.sh"
# Only this script needs clang; the normal build does not.
packages=(clang-14 libclang-rt-14-dev llvm-14)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(fuzz_taskfile fuzz_deepseekstream fuzz_workbuddy fuzz_codexresponse fuzz_quota
    fuzz_skillcatalog fuzz_attachedtext)
fi

# clang 14 cannot emit the function-type check for our coroutines ("cannot
# represent a difference across sections"); every other check stays on.
flags="-gline-tables-only -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined"
flags+=" -fno-sanitize=function -fno-sanitize-recover=all"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DVELKIN_BUILD_FUZZERS=ON -DVELKIN_BUILD_TESTS=OFF -DVELKIN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}"

# Inputs past the sizes where the readers change their way of working (a line
# of 64 KiB and more, an attachment whose length is judged from a prefix) are
# seeded, since mutation alone rarely grows an input that far.
seed_large() {
  local into=$build/corpus/$1
  mkdir -p "$into"
  case $1 in
    fuzz_deepseekstream)
      [[ -e $into/seed-long-line ]] || python3 -c "
import sys
sys.stdout.write('A' + 'data: {\"choices\":[{\"delta\":{\"content\":\"' + 'x' * 70000 + '\"}}]}\r\ndata: [DONE]\n')" >"$into/seed-long-line" ;;
    fuzz_attachedtext)
      [[ -e $into/seed-long-text ]] || python3 -c "
import sys
sys.stdout.buffer.write(('中文 text ' * 50000).encode())" >"$into/seed-long-text" ;;
  esac
}

max_len() {
  case $1 in
    fuzz_deepseekstream) echo 100000 ;;
    fuzz_attachedtext) echo 600000 ;;
    *) echo 16384 ;;
  esac
}

dictionary() {
  case $1 in
    fuzz_deepseekstream) echo "$root/fuzz/sse.dict" ;;
    fuzz_attachedtext) echo "$root/fuzz/text.dict" ;;
    *) echo "$root/fuzz/json.dict" ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
status=0
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  findings=$build/findings/$target
  mkdir -p "$corpus" "$findings"
  log=$build/logs/$target.log
  mkdir -p "$(dirname "$log")"
  seed_large "$target"
  if nice -n 10 "$build/bin/$target" -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=30 -rss_limit_mb=2048 \
      -print_final_stats=1 -dict="$(dictionary "$target")" -artifact_prefix="$findings/" \
      "$corpus" "$root/fuzz/corpus/$target" >"$log" 2>&1; then
    result=ok
  else
    result="FINDING (see $log and $findings)"
    status=1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  printf '%-22s %10s executions in %ss  %s\n' "$target" "$runs" "$seconds" "$result"
done
exit $status
