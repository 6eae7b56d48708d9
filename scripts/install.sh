#!/usr/bin/env bash
# Builds and installs quorvane for every supported interpreter this machine
# has, then runs the tour on each.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/interpreters.sh
bash scripts/setup.sh
for name in "${SUPPORTED[@]}"; do
  [ -n "$(interpreter_of "$name")" ] || continue
  echo "== tour on $(label_of "$name") (.venv-$name)"
  ".venv-$name/bin/python" examples/tour.py
done
