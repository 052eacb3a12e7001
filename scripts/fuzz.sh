#!/usr/bin/env bash
# Fuzzes every libFuzzer target of a build configured with -DQUARVEL_FUZZ=ON for a bounded time,
# two targets at a time (one per core), starting from the committed corpora and the dictionary.
# Fails when any target finds a crash, a sanitizer report, a leak or an input slower than 5 s;
# the input is kept under <build>/fuzz-work/<target>/ (minimise it with -minimize_crash=1, add it to
# fuzz/corpus/<target>/ and write a regression test). New interesting inputs stay in the build.
# Usage: scripts/fuzz.sh BUILD_DIR [SECONDS_PER_TARGET] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: scripts/fuzz.sh BUILD_DIR [SECONDS_PER_TARGET] [TARGET...]}
seconds=${2:-120}
shift $(( $# < 2 ? $# : 2 ))
targets=("$@")
# fuzz_eval joins once evaluations can be given a step and time limit: without one, the first
# input that loops for ever counts as a timeout. Its corpus is replayed by the test suites.
[ ${#targets[@]} -gt 0 ] || targets=(reader roundtrip xpath)
parallel=2
work="$build/fuzz-work"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

run_target() {
  local name=$1 dir="$work/$1"
  rm -rf "$dir"
  mkdir -p "$dir/new"
  # Targets that keep a runtime across inputs check for leaks at exit (see fuzz/CMakeLists.txt).
  local leaks=()
  [ "$name" = reader ] || leaks=(-detect_leaks=0)
  "$build/fuzz/fuzz_$name" "$dir/new" "fuzz/corpus/$name" -dict=fuzz/quarvel.dict \
    -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -max_len=4096 -close_fd_mask=1 \
    "${leaks[@]}" -print_final_stats=1 -artifact_prefix="$dir/" >"$dir/log" 2>&1
}

summary() {
  local name=$1 log="$work/$1/log" runs cov
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1 | sed -E 's/.*(cov: [0-9]+ ft: [0-9]+).*/\1/')
  echo "fuzz_$name: ${runs:-?} executions in ${seconds} s, ${cov:-no coverage line}"
}

rounds=$(( (${#targets[@]} + parallel - 1) / parallel ))
echo "fuzzing ${targets[*]}: ${seconds} s each, ${parallel} at a time, about $(( rounds * seconds )) s in all"

failed=()
pids=()
names=()
wait_one() {
  local pid=${pids[0]} name=${names[0]}
  pids=("${pids[@]:1}")
  names=("${names[@]:1}")
  if wait "$pid"; then
    summary "$name"
  else
    failed+=("$name")
    echo "fuzz_$name FAILED; the end of its log ($work/$name/log):"
    tail -n 60 "$work/$name/log"
    ls "$work/$name"/crash-* "$work/$name"/leak-* "$work/$name"/timeout-* "$work/$name"/oom-* 2>/dev/null || true
  fi
}

for name in "${targets[@]}"; do
  run_target "$name" &
  pids+=($!)
  names+=("$name")
  [ ${#pids[@]} -lt "$parallel" ] || wait_one
done
while [ ${#pids[@]} -gt 0 ]; do wait_one; done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]}"
  exit 1
fi
