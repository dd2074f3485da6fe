#!/usr/bin/env bash
# Builds every fuzz target with clang, libFuzzer and the address and undefined
# behaviour sanitizers, then runs each for SECONDS (default 600), as many at a
# time as there are cores (or $VELKIN_FUZZ_JOBS). Prints one line per target
# with its executions; exits non-zero on any finding (the input that caused it
# is kept in the build folder).
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
# Corpora grow in $VELKIN_FUZZ_BUILD_DIR/corpus and carry over between runs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELKIN_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-600}
shift || true

targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(fuzz_taskfile fuzz_deepseekstream fuzz_workbuddy fuzz_codexresponse fuzz_quota
    fuzz_skillcatalog fuzz_attachedtext fuzz_markdown)
fi

# The same clang sanitizer build as scripts/sanitize.sh, so that one build
# directory can serve both.
bash "$root/scripts/sanitizers/build.sh" "$build" "${targets[@]}"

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
    fuzz_markdown) echo 65536 ;;
    *) echo 16384 ;;
  esac
}

dictionary() {
  case $1 in
    fuzz_deepseekstream) echo "$root/fuzz/sse.dict" ;;
    fuzz_attachedtext) echo "$root/fuzz/text.dict" ;;
    fuzz_markdown) echo "$root/fuzz/markdown.dict" ;;
    *) echo "$root/fuzz/json.dict" ;;
  esac
}

# Huge allocations fail as they would in the program, instead of being a finding.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
source "$root/scripts/sanitizers/options.sh"

# One target: its run, then its line, kept until every target has finished so
# that the lines come out in the order the targets were given.
fuzz_one() {
  local target=$1
  local corpus=$build/corpus/$target findings=$build/findings/$target log=$build/logs/$target.log
  local result runs
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  seed_large "$target"
  if nice -n 10 "$build/bin/$target" -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=30 -rss_limit_mb=2048 \
      -print_final_stats=1 -dict="$(dictionary "$target")" -artifact_prefix="$findings/" \
      "$corpus" "$root/fuzz/corpus/$target" >"$log" 2>&1; then
    result=ok
  else
    result="FINDING (see $log and $findings)"
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  printf '%-22s %10s executions in %ss  %s\n' "$target" "$runs" "$seconds" "$result" >"$log.line"
  [[ $result == ok ]]
}

jobs=${VELKIN_FUZZ_JOBS:-$(nproc)}
status=0
running=0
for target in "${targets[@]}"; do
  if ((running >= jobs)); then
    wait -n || status=1
    running=$((running - 1))
  fi
  fuzz_one "$target" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || status=1
  running=$((running - 1))
done
for target in "${targets[@]}"; do
  cat "$build/logs/$target.log.line"
done
# A finding on a CI machine is gone with the machine: print what it said and
# the input itself, so that it can be replayed and kept as a test here.
for target in "${targets[@]}"; do
  grep -q FINDING "$build/logs/$target.log.line" || continue
  echo "== $target"
  grep -v -E '^#[0-9]+' "$build/logs/$target.log" | tail -n 60
  for input in "$build/findings/$target"/*; do
    [[ -f $input ]] || continue
    echo "-- $(basename "$input") (base64)"
    head -c 65536 "$input" | base64 -w 100
  done
done
exit $status
