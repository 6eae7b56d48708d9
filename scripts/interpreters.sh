# Sourced by the scripts: the supported interpreters, each with the venv the
# module is built and tested in.
#
#   SUPPORTED              venv names in test order, e.g. "cpython3.9" for .venv-cpython3.9
#   interpreter_of NAME    prints the interpreter's path, or nothing when this machine lacks it
#   label_of NAME          "CPython 3.9", "PyPy 3.9" (the supported version)
#
# PyPy 3.9 and CPython 3.11 are Debian's (setup.sh installs them), and their
# venvs keep the names .venv-pypy and .venv-cpython; the other CPythons are
# pyenv's, found in its versions folder even when pyenv is not on PATH, or
# else on PATH.

SUPPORTED=(pypy cpython3.9 cpython3.10 cpython cpython3.12 cpython3.13)

interpreter_of() {
  case "$1" in
    pypy) [ -x /usr/bin/pypy3 ] && echo /usr/bin/pypy3 ;;
    cpython) [ -x /usr/bin/python3.11 ] && echo /usr/bin/python3.11 ;;
    cpython3.*) pyenv_python "${1#cpython}" ;;
  esac
  return 0
}

pyenv_python() {  # minor version: the newest patch release pyenv has, else one on PATH
  local found
  found=$(ls -d "${PYENV_ROOT:-$HOME/.pyenv}"/versions/"$1".*/bin/python"$1" 2>/dev/null |
          sort -V | tail -n 1)
  [ -n "$found" ] || found=$(command -v "python$1" 2>/dev/null)
  [ -n "$found" ] && [ -x "$found" ] && echo "$found"
  return 0
}

label_of() {
  case "$1" in
    pypy) echo "PyPy 3.9" ;;
    cpython) echo "CPython 3.11" ;;
    cpython3.*) echo "CPython ${1#cpython}" ;;
  esac
}
