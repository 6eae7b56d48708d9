#!/usr/bin/env bash
# Runs every test: the core's unit tests through CTest (also under ASan and
# UBSan), the parser fuzzers, the soak on PyPy and CPython 3.11, then the
# module's tests on every supported interpreter, the stubs, the docs site and
# its examples, and the wheels of every interpreter and from the sdist. Exits
# non-zero if any of them fails.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/interpreters.sh

status=0
# A failed build leaves its venv without the module, so its tests fail below.
bash scripts/setup.sh || status=1
echo "== core tests"
if cmake -S . -B build/core -DQUORVANE_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null &&
   cmake --build build/core -j "$(nproc)" >/dev/null; then
  if ctest --test-dir build/core --output-on-failure -j "$(nproc)" >build/core/ctest.log 2>&1; then
    tail -n 3 build/core/ctest.log
  else
    cat build/core/ctest.log; status=1
  fi
else
  echo "core build failed"; status=1
fi

# The same tests and the fuzz corpora again, under ASan and UBSan with
# assertions on.
echo "== core tests with AddressSanitizer and UndefinedBehaviorSanitizer"
if cmake -S . -B build/core-sanitize -DQUORVANE_BUILD_TESTS=ON -DQUORVANE_SANITIZE=ON \
     -DCMAKE_BUILD_TYPE=Debug >/dev/null &&
   cmake --build build/core-sanitize -j "$(nproc)" >/dev/null; then
  if ctest --test-dir build/core-sanitize --output-on-failure -j "$(nproc)" \
       >build/core-sanitize/ctest.log 2>&1; then
    tail -n 3 build/core-sanitize/ctest.log
  else
    cat build/core-sanitize/ctest.log; status=1
  fi
else
  echo "sanitized core build failed"; status=1
fi

# Each parser under libFuzzer for QUORVANE_FUZZ_SECONDS (default 60) seconds.
echo "== fuzzing the parsers"
bash scripts/fuzz.sh || status=1

# Every member for a bounded time: memory and reference counts stay put. The
# soak must also catch the leaks it is given on purpose.
for venv in .venv-pypy .venv-cpython; do
  echo "== soak on $venv"
  "$venv/bin/python" tests/soak/soak.py || status=1
  "$venv/bin/python" tests/soak/soak.py --leak >build/soak-leak.log 2>&1
  if [ "$(grep '^FAIL' build/soak-leak.log | grep -o 'leak of [a-z0-9 ]* a call' | sort -u |
          wc -l)" -ne 2 ]; then
    cat build/soak-leak.log; echo "the soak missed a deliberate leak"; status=1
  else
    echo "the soak caught both deliberate leaks"
  fi
done

mkdir -p build
# The whole module suite on each interpreter; a summary line for each.
summary=()
for name in "${SUPPORTED[@]}"; do
  label=$(label_of "$name")
  if [ -z "$(interpreter_of "$name")" ]; then
    summary+=("$label: skipped, no interpreter on this machine")
    continue
  fi
  python=".venv-$name/bin/python"
  echo "== module tests on $label ($("$python" -c 'import platform; print(platform.python_version())'))"
  "$python" -m pytest -q -p no:cacheprovider tests/module | tee "build/module-$name.log"
  result=${PIPESTATUS[0]}
  totals=$(grep -E '^[0-9]+ (passed|failed)|^=+ .* in [0-9.]+s' "build/module-$name.log" | tail -n 1 |
           sed 's/^=* *//; s/ *=*$//')
  if [ "$result" -eq 0 ]; then
    summary+=("$label: passed, $totals")
  else
    summary+=("$label: FAILED, ${totals:-no totals}")
    status=1
  fi
done
echo "== module suite per interpreter"
printf '  %s\n' "${summary[@]}"

# The stubs against the module, their docstrings and mypy --strict; the
# repaired wheel of each interpreter; then the sdist built into wheels with
# build isolation, each installed into a new venv running the tour.
echo "== type stubs"
.venv-cpython/bin/python -m pytest -q -p no:cacheprovider tests/typing || status=1
# The examples of the docs site and the README on PyPy and CPython, then the
# site built and read in headless Chromium.
echo "== docs"
for venv in .venv-pypy .venv-cpython; do
  "$venv/bin/python" -m pytest -q -p no:cacheprovider tests/docs/test_examples.py || status=1
done
.venv-cpython/bin/python -m pytest -q -p no:cacheprovider tests/docs/test_browser.py || status=1
echo "== manylinux wheels"
bash scripts/wheels.sh || status=1
echo "== wheels from the sdist"
.venv-cpython/bin/python -m pytest -q -p no:cacheprovider tests/wheels || status=1

[ $status -eq 0 ] && echo "== all tests passed" || echo "== some tests FAILED"
exit $status
