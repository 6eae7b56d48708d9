#!/usr/bin/env bash
# The whole benchmark suite in one command, from the repository root:
#
#     bash benchmarks/run.sh            # full run, writes RESULTS.md and results.png
#     bash benchmarks/run.sh --quick    # smoke run of every step; writes nothing committed
#
# It makes one benchmark venv per interpreter of the list below
# (benchmarks/.venv-<name>, kept between runs), installs quorvane from this
# checkout and the peers from the package index into them (wheels only; a peer
# without a wheel for an interpreter is left out and named in RESULTS.md),
# builds the core benchmark with CMake, runs every part, and writes
# benchmarks/RESULTS.md and benchmarks/results.png from the figures of this run.
# Raw figures and logs go to benchmarks/.results/.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
bench=$repo/benchmarks
out=$bench/.results
quick=0
[ "${1:-}" = "--quick" ] && quick=1
started=$(date +%s)
mkdir -p "$out"

bash "$repo/scripts/install_packages.sh" g++ cmake make python3.11 python3.11-dev python3.11-venv pypy3 pypy3-dev pypy3-venv libbenchmark-dev

pip_quiet=(-q --disable-pip-version-check)
peers=(whenever pendulum arrow ciso8601 numpy)
# The interpreters measured, "<name> <interpreter>" each, in the order the
# report shows them. The first also writes the report and the chart, so it
# is a CPython (matplotlib).
source "$repo/scripts/interpreters.sh"
interpreters=("cpython /usr/bin/python3.11" "pypy /usr/bin/pypy3")
# CPython 3.13, the newest supported, where this machine has it.
python313=$(interpreter_of cpython3.13)
[ -n "$python313" ] && interpreters=("${interpreters[0]}" "cpython3.13 $python313" "${interpreters[1]}")
report_venv=$bench/.venv-${interpreters[0]%% *}

make_venv() {  # name interpreter
  local name=$1 venv=$bench/.venv-$1
  if [ ! -x "$venv/bin/python" ]; then
    echo "== creating $venv"
    "$2" -m venv "$venv"
  fi
  local py=$venv/bin/python
  "$py" -c "import scikit_build_core" >/dev/null 2>&1 ||
    "$py" -m pip install "${pip_quiet[@]}" "scikit-build-core>=0.10"
  # Each peer on its own, so that one without a wheel leaves the others in.
  : >"$out/install-$name.txt"
  for peer in "${peers[@]}"; do
    if "$py" -m pip show -q "$peer" >/dev/null 2>&1 ||
       "$py" -m pip install "${pip_quiet[@]}" --only-binary=:all: "$peer" \
         >>"$out/install-$name.log" 2>&1; then
      echo "$peer installed" >>"$out/install-$name.txt"
    else
      echo "$peer not installed: no wheel for this interpreter" >>"$out/install-$name.txt"
      echo "== $peer did not install on $name (see $out/install-$name.log)"
    fi
  done
  if [ "$venv" = "$report_venv" ] && ! "$py" -c "import matplotlib" >/dev/null 2>&1; then
    "$py" -m pip install "${pip_quiet[@]}" --only-binary=:all: matplotlib
  fi
  echo "== building quorvane for $name"
  # A build folder of its own, so that it never meets scripts/setup.sh's.
  "$py" -m pip install "${pip_quiet[@]}" --no-build-isolation --force-reinstall --no-deps \
    --config-settings "build-dir=$bench/.build/wheel/{wheel_tag}" "$repo" >"$out/build-$name.log" 2>&1 ||
    { cat "$out/build-$name.log"; exit 1; }
}

# What is measured: the checkout as it is when the build starts.
{ git -C "$repo" rev-parse --short HEAD
  git -C "$repo" status --porcelain -- core module CMakeLists.txt pyproject.toml | head -20
} >"$out/source.txt" 2>/dev/null || echo "?" >"$out/source.txt"
for entry in "${interpreters[@]}"; do
  read -r name interpreter <<<"$entry"
  make_venv "$name" "$interpreter"
done
for entry in "${interpreters[@]}"; do echo "${entry%% *}"; done >"$out/interpreters.txt"

echo "== building the core benchmark"
cmake -S "$repo" -B "$bench/.build/core" -DCMAKE_BUILD_TYPE=Release \
  -DQUORVANE_BUILD_BENCHMARKS=ON >"$out/cmake.log" 2>&1 || { cat "$out/cmake.log"; exit 1; }
cmake --build "$bench/.build/core" --target core_bench -j"$(nproc)" >>"$out/cmake.log" 2>&1 ||
  { cat "$out/cmake.log"; exit 1; }

flags=()
core_flags=(--benchmark_min_time=0.1 --benchmark_repetitions=10
            --benchmark_report_aggregates_only=true)
if [ $quick -eq 1 ]; then
  flags=(--quick)
  core_flags=(--benchmark_min_time=0.001)
fi

echo "== core benchmark"
"$bench/.build/core/core_bench" "${core_flags[@]}" --sizes_out="$out/core-sizes.json" \
  --benchmark_out="$out/core.json" --benchmark_out_format=json | tee "$out/core.txt"

# Fixed string hashing: with a random seed per process, the cost of calling a
# class method (quorvane's and the bare one alike) came out up to 30 ns higher
# in some processes than in others on CPython.
export PYTHONHASHSEED=0
for entry in "${interpreters[@]}"; do
  name=${entry%% *}
  py=$bench/.venv-$name/bin/python
  # On PyPy each repeat starts with a full collection of ~20 ms: fewer
  # repeats than the script's default keep the whole run near 10 minutes.
  module_flags=("${flags[@]}")
  if [ $quick -eq 0 ] && "$py" -c 'import sys; sys.exit(sys.implementation.name != "pypy")'; then
    module_flags+=(--repeats 30)
  fi
  echo "== module benchmark on $name"
  "$py" "$bench/module_bench.py" "${module_flags[@]}" --json "$out/module-$name.json" |
    tee "$out/module-$name.txt"
  echo "== peer benchmark on $name"
  "$py" "$bench/peers_bench.py" "${flags[@]}" --json "$out/peers-$name.json" |
    tee "$out/peers-$name.txt"
done

elapsed=$(($(date +%s) - started))
report=(--results "$out" --seconds "$elapsed")
if [ $quick -eq 1 ]; then
  report+=(--markdown "$out/RESULTS-quick.md" --chart "$out/results-quick.png")
else
  report+=(--markdown "$bench/RESULTS.md" --chart "$bench/results.png")
fi
"$report_venv/bin/python" "$bench/report.py" "${report[@]}"
echo "== done in ${elapsed} s"
