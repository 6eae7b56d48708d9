#!/usr/bin/env bash
# Builds the docs site into docs/_build/html with Sphinx, every warning an
# error. Runs on .venv-cpython (CPython 3.11), which needs the module built
# into it, as the API reference is checked against the module: on a fresh
# clone this makes the venv and builds the module there, and installs
# docs/requirements.txt when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
venv=.venv-cpython
pip_install() { "$venv/bin/python" -m pip install -q --disable-pip-version-check "$@"; }

if [ ! -x "$venv/bin/python" ]; then
  bash scripts/install_packages.sh g++ cmake make pkg-config python3.11 python3.11-dev python3.11-venv
  python3.11 -m venv "$venv"
fi
if ! "$venv/bin/python" -c "import quorvane" >/dev/null 2>&1; then
  echo "== building quorvane into $venv"
  pip_install "scikit-build-core>=0.11"
  SKBUILD_BUILD_DIR='build/{wheel_tag}' "$venv/bin/python" -m pip install -q \
    --disable-pip-version-check --no-build-isolation --no-deps .
fi
if ! "$venv/bin/python" -c "import sphinx, furo, myst_parser, selenium" >/dev/null 2>&1; then
  pip_install -r docs/requirements.txt
fi
# -E: every page read again, so that a warning of an unchanged page is not
# hidden by the saved environment.
rm -rf docs/_build/html
"$venv/bin/python" -m sphinx -E -W --keep-going -q -b html docs docs/_build/html
echo "docs: docs/_build/html/index.html"
