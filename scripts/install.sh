#!/usr/bin/env bash
# Builds and installs quorvane for PyPy and CPython, then runs the tour on both.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
for venv in .venv-pypy .venv-cpython; do
  echo "== tour on $venv"
  "$venv/bin/python" examples/tour.py
done
