#!/usr/bin/env bash
# Installs what the build needs, makes one venv per interpreter and builds and
# installs the module into both. Safe to run again: it only adds what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_packages.sh g++ cmake make pkg-config python3.11 python3.11-dev python3.11-venv pypy3 pypy3-dev pypy3-venv libgtest-dev libbenchmark-dev clang libclang-rt-14-dev

make_venv() {  # name interpreter
  local venv=".venv-$1"
  if [ ! -x "$venv/bin/python" ]; then
    echo "== creating $venv"
    "$2" -m venv "$venv"
  fi
  if ! "$venv/bin/python" -c "import scikit_build_core, pytest, hypothesis" >/dev/null 2>&1; then
    "$venv/bin/python" -m pip install -q --disable-pip-version-check \
      "scikit-build-core>=0.10" pytest hypothesis
  fi
  # NumPy's boolean scalar is an accepted bool; test it where a wheel exists.
  if ! "$venv/bin/python" -c "import numpy" >/dev/null 2>&1; then
    "$venv/bin/python" -m pip install -q --disable-pip-version-check --only-binary=:all: numpy ||
      echo "== no NumPy wheel for $venv; its tests will be skipped"
  fi
  # pandas values (datetime subclasses with nanoseconds) are converted exactly;
  # test it where a wheel exists.
  if ! "$venv/bin/python" -c "import pandas" >/dev/null 2>&1; then
    "$venv/bin/python" -m pip install -q --disable-pip-version-check --only-binary=:all: pandas ||
      echo "== no pandas wheel for $venv; its tests will be skipped"
  fi
  echo "== building quorvane for $("$venv/bin/python" -c 'import platform; print(platform.python_implementation(), platform.python_version())')"
  "$venv/bin/python" -m pip install -q --disable-pip-version-check --no-build-isolation --force-reinstall --no-deps .
}

make_venv cpython /usr/bin/python3.11
# The type stubs are checked with mypy, which runs on CPython.
if ! .venv-cpython/bin/python -c "import mypy" >/dev/null 2>&1; then
  .venv-cpython/bin/python -m pip install -q --disable-pip-version-check "mypy>=2.4,<3"
fi
make_venv pypy /usr/bin/pypy3
