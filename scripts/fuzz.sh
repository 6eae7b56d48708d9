#!/usr/bin/env bash
# Builds every parser fuzz target with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a bounded time, starting from
# its saved corpus in fuzz/corpus/<target>. Fails on any finding; the input
# that caused it is left in build/fuzz/artifacts/.
#
#   QUORVANE_FUZZ_SECONDS   seconds per target (default 60)
#   QUORVANE_FUZZ_JOBS      targets run at once (default: the number of cores)
#   bash scripts/fuzz.sh [target...]   (default: every fuzz/<target>_fuzz.cpp)
set -uo pipefail
cd "$(dirname "$0")/.."

seconds="${QUORVANE_FUZZ_SECONDS:-60}"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  # Every fuzz/<target>_fuzz.cpp is a target.
  for source in fuzz/*_fuzz.cpp; do
    t=${source#fuzz/}
    targets+=("${t%_fuzz.cpp}")
  done
fi
out=build/fuzz
mkdir -p "$out/artifacts"

# One target per core at a time: each libFuzzer run is single-threaded.
jobs="${QUORVANE_FUZZ_JOBS:-$(nproc)}"

fuzz_one() {  # target; prints its one-line result, exits non-zero on a finding
  local t=$1
  if ! clang++ -std=c++20 -g -O1 -I. -fsanitize=fuzzer,address,undefined \
       -fno-sanitize-recover=all -fno-omit-frame-pointer \
       core/*.cpp "fuzz/${t}_fuzz.cpp" -o "$out/$t" 2>"$out/$t.build.log"; then
    echo "fuzz $t: build failed"; cat "$out/$t.build.log"; return 1
  fi
  # New inputs go to the build folder; the repository's corpus is only read.
  mkdir -p "$out/corpus/$t"
  if "$out/$t" "$out/corpus/$t" "fuzz/corpus/$t" -max_total_time="$seconds" -timeout=10 \
       -rss_limit_mb=2048 -use_value_profile=1 -print_final_stats=1 \
       -artifact_prefix="$out/artifacts/$t-" >"$out/$t.log" 2>&1; then
    local runs speed cov
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$t.log")
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$out/$t.log")
    cov=$(grep -o 'cov: [0-9]*' "$out/$t.log" | tail -n 1)
    echo "fuzz $t: ${seconds}s, ${runs} runs, ${speed} exec/s, ${cov}, no findings"
  else
    echo "fuzz $t: FINDING (log $out/$t.log)"
    grep -E -A30 'ERROR|check failed|runtime error|deadly signal' "$out/$t.log" | head -n 60
    return 1
  fi
}

status=0
pids=()
for t in "${targets[@]}"; do
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
  # Each target's lines are printed whole once it ends, so that parallel runs do not interleave.
  { fuzz_one "$t" >"$out/$t.result" 2>&1; rc=$?; cat "$out/$t.result"; exit $rc; } &
  pids+=($!)
done
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
exit $status
