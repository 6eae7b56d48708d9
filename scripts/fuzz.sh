#!/usr/bin/env bash
# Builds every parser fuzz target with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a bounded time, starting from
# its saved corpus in fuzz/corpus/<target>. Fails on any finding; the input
# that caused it is left in build/fuzz/artifacts/.
#
#   QUORVANE_FUZZ_SECONDS   seconds per target (default 60)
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

status=0
for t in "${targets[@]}"; do
  if ! clang++ -std=c++20 -g -O1 -I. -fsanitize=fuzzer,address,undefined \
       -fno-sanitize-recover=all -fno-omit-frame-pointer \
       core/*.cpp "fuzz/${t}_fuzz.cpp" -o "$out/$t"; then
    echo "fuzz $t: build failed"; status=1; continue
  fi
  # New inputs go to the build folder; the repository's corpus is only read.
  mkdir -p "$out/corpus/$t"
  if "$out/$t" "$out/corpus/$t" "fuzz/corpus/$t" -max_total_time="$seconds" -timeout=10 \
       -rss_limit_mb=2048 -use_value_profile=1 -print_final_stats=1 \
       -artifact_prefix="$out/artifacts/$t-" >"$out/$t.log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$t.log")
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$out/$t.log")
    cov=$(grep -o 'cov: [0-9]*' "$out/$t.log" | tail -n 1)
    echo "fuzz $t: ${seconds}s, ${runs} runs, ${speed} exec/s, ${cov}, no findings"
  else
    echo "fuzz $t: FINDING (log $out/$t.log)"
    grep -E -A30 'ERROR|check failed|runtime error|deadly signal' "$out/$t.log" | head -n 60
    status=1
  fi
done
exit $status
