"""Wheels as a user builds them: `pip wheel .` with each interpreter, in a
build directory of its own and with build isolation (so the build backend
comes from the package index), installed into a new venv that runs the tour.

Run by scripts/test.sh after setup.sh has made the two development venvs,
whose interpreters build the wheels."""

import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
INTERPRETERS = ["cpython", "pypy"]


def run(*command, cwd):
    result = subprocess.run([str(c) for c in command], cwd=cwd, capture_output=True, text=True,
                            timeout=900)
    assert result.returncode == 0, f"{command}\n{result.stdout}\n{result.stderr}"
    return result.stdout


@pytest.fixture(scope="module", params=INTERPRETERS)
def installed(request, tmp_path_factory):
    """A wheel built with one interpreter and a new venv it is installed in."""
    developer = ROOT / f".venv-{request.param}" / "bin" / "python"
    if not developer.exists():
        pytest.fail(f"{developer} is missing: run scripts/setup.sh first")
    work = tmp_path_factory.mktemp(request.param)
    run(developer, "-m", "pip", "wheel", ".", "--no-deps", "--disable-pip-version-check",
        "-w", work / "wheels", f"--config-settings=build-dir={work / 'build'}", cwd=ROOT)
    (wheel,) = (work / "wheels").glob("quorvane-*.whl")
    run(developer, "-m", "venv", work / "venv", cwd=work)
    python = work / "venv" / "bin" / "python"
    run(python, "-m", "pip", "install", "--no-index", "--no-deps", "--disable-pip-version-check",
        wheel, cwd=work)
    return request.param, wheel, python, work


def test_wheel_holds_the_module_and_its_stubs(installed):
    name, wheel, _, _ = installed
    tag = "cp311" if name == "cpython" else "pp39"
    assert f"-{tag}-" in wheel.name
    files = zipfile.ZipFile(wheel).namelist()
    assert "quorvane-stubs/__init__.pyi" in files
    assert [f for f in files if f.startswith("quorvane.") and f.endswith(".so")]
    assert (ROOT / "module" / "quorvane.pyi").read_bytes() == \
        zipfile.ZipFile(wheel).read("quorvane-stubs/__init__.pyi")


def test_tour_runs_from_the_installed_wheel(installed):
    _, _, python, work = installed
    where = run(python, "-c", "import quorvane; print(quorvane.__file__)", cwd=work)
    assert Path(where.strip()).is_relative_to(work / "venv")
    output = run(python, ROOT / "examples" / "tour.py", cwd=work)
    assert "a leap day: 2024-02-29" in output
    assert "pickled and back: 2024-03-10T14:30:00+05:30 True" in output
    assert "  and back: 2024-03-10T14:30:00+05:30" in output


def test_mypy_finds_the_stubs_the_wheel_installed(installed):
    name, _, python, work = installed
    if name != "cpython":
        pytest.skip("mypy runs on CPython; it reads the CPython venv's site-packages")
    pytest.importorskip("mypy")
    output = run(sys.executable, "-m", "mypy", "--strict", "--python-executable", python,
                 ROOT / "examples" / "tour.py", cwd=work)
    assert output.startswith("Success")
