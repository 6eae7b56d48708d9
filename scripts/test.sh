#!/usr/bin/env bash
# Runs every test: the core's unit tests through CTest (also under ASan and
# UBSan), the parser fuzzers, the soak, then the module's tests on PyPy and on
# CPython. Exits non-zero if any of them fails.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1

status=0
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

# Every member a million times: memory and reference counts stay put.
for venv in .venv-pypy .venv-cpython; do
  echo "== soak on $venv"
  "$venv/bin/python" tests/soak/soak.py || status=1
done

for venv in .venv-pypy .venv-cpython; do
  echo "== module tests on $venv"
  "$venv/bin/python" -m pytest -q -p no:cacheprovider tests/module || status=1
done

# The stubs against the module and mypy --strict; then a wheel built with
# each interpreter, installed into a new venv, running the tour.
echo "== type stubs and wheels"
.venv-cpython/bin/python -m pytest -q -p no:cacheprovider tests/typing tests/wheels || status=1

[ $status -eq 0 ] && echo "== all tests passed" || echo "== some tests FAILED"
exit $status
