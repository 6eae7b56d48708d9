"""The type stubs: installed with the module, found by mypy without any setup,
matching the module, and strict enough to catch misuse.

mypy runs from an empty directory with no configuration, so it finds the
stubs only where the installed module is."""

import ast
import inspect
import os
import platform
import re
import subprocess
import sys
from pathlib import Path

import pytest

pytest.importorskip("mypy", reason="mypy is installed in the CPython venv only")

ROOT = Path(__file__).resolve().parents[2]
STUB = ROOT / "module" / "quorvane.pyi"
TOUR = ROOT / "examples" / "tour.py"
MISUSE = Path(__file__).with_name("misuse.py")
REPORT = re.compile(r"^(?P<file>[^:]+):(?P<line>\d+): error: .*\[(?P<code>[a-z-]+)\]$")
MARKER = re.compile(r"# E: (?P<code>[a-z-]+)$")


def run(tmp_path, *args):
    env = {k: v for k, v in os.environ.items() if k != "MYPYPATH"}
    return subprocess.run([sys.executable, "-m", *args], cwd=tmp_path, env=env,
                          capture_output=True, text=True, timeout=300)


@pytest.fixture(scope="module")
def mypy_strict(tmp_path_factory):
    """One strict run over the tour and the misuse file: {file name: {(line, code)}}."""
    result = run(tmp_path_factory.mktemp("mypy"), "mypy", "--strict", "--no-error-summary",
                 str(TOUR), str(MISUSE))
    errors = {}
    for line in result.stdout.splitlines():
        match = REPORT.match(line)
        if match:
            errors.setdefault(Path(match["file"]).name, set()).add((int(match["line"]), match["code"]))
        else:
            assert ": note: " in line, line  # anything but errors and their notes is a failure
    return errors


def test_tour_type_checks_strictly(mypy_strict):
    assert mypy_strict.get(TOUR.name, set()) == set()


def test_misuse_is_reported_on_the_marked_lines(mypy_strict):
    expected = {(number, match["code"])
                for number, text in enumerate(MISUSE.read_text().splitlines(), start=1)
                if (match := MARKER.search(text))}
    assert len(expected) > 20
    assert mypy_strict.get(MISUSE.name, set()) == expected


def test_stubs_match_the_module(tmp_path):
    # stubtest imports the module and compares every class, member and text
    # signature with the stubs, both ways.
    result = run(tmp_path, "mypy.stubtest", "quorvane")
    assert result.returncode == 0, result.stdout + result.stderr


def stub_classes():
    """The module's classes; the private ones are the stubs' own typing helpers."""
    return [node for node in ast.parse(STUB.read_text()).body
            if isinstance(node, ast.ClassDef) and not node.name.startswith("_")]


@pytest.mark.skipif(platform.python_implementation() != "CPython",
                    reason="PyPy shows no docstrings of extension methods")
@pytest.mark.parametrize("node", stub_classes(), ids=lambda node: node.name)
def test_stub_docstrings_are_the_modules(node):
    # What an editor shows on hover is what help() shows: the module's own
    # docstring wherever it has one. Properties have none, and the runtime
    # docs of the constructors are the interpreter's, so those and the class
    # carry the stub's own.
    import quorvane

    cls = getattr(quorvane, node.name)
    assert ast.get_docstring(node)
    for item in node.body:
        if not isinstance(item, ast.FunctionDef):
            continue
        where = f"{node.name}.{item.name}"
        ours = ast.get_docstring(item)
        assert ours, f"{where} has no docstring in the stub"
        if inspect.isdatadescriptor(inspect.getattr_static(cls, item.name)):  # a property
            assert getattr(cls, item.name).__doc__ is None, where
        elif item.name != "__new__":
            theirs = getattr(cls, item.name).__doc__
            assert theirs and ours == inspect.cleandoc(theirs), where
