"""The sdist as a user gets it: `python -m build --sdist`, unpacked into an
empty folder, built there by `pip wheel` with each of two interpreters with
build isolation (so the build backend comes from the package index), and the
wheel installed into a new venv that runs the tour and the smoke test.

scripts/wheels.sh makes the repaired manylinux wheel of every interpreter from
the repository; this is the path from the sdist. Run by scripts/test.sh after
setup.sh has made the development venvs, whose interpreters build."""

import re
import shutil
import subprocess
import sys
import tarfile
import zipfile
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
INTERPRETERS = ["cpython", "pypy"]
VERSION = re.search(r'^version = "([^"]+)"$', (ROOT / "pyproject.toml").read_text(), re.M)[1]


def run(*command, cwd):
    result = subprocess.run([str(c) for c in command], cwd=cwd, capture_output=True, text=True,
                            timeout=900)
    assert result.returncode == 0, f"{command}\n{result.stdout}\n{result.stderr}"
    return result.stdout


def developer_python(name):
    python = ROOT / f".venv-{name}" / "bin" / "python"
    if not python.exists():
        pytest.fail(f"{python} is missing: run scripts/setup.sh first")
    return python


@pytest.fixture(scope="module")
def sdist(tmp_path_factory):
    out = tmp_path_factory.mktemp("sdist")
    run(developer_python("cpython"), "-m", "build", "--sdist", "-o", out, ROOT, cwd=out)
    (archive,) = out.glob("quorvane-*.tar.gz")
    return archive


@pytest.fixture(scope="module", params=INTERPRETERS)
def installed(request, sdist, tmp_path_factory):
    """A wheel built from the unpacked sdist with one interpreter, and a new
    venv it is installed in."""
    developer = developer_python(request.param)
    work = tmp_path_factory.mktemp(request.param)
    with tarfile.open(sdist) as archive:
        archive.extractall(work / "unpacked")
    (source,) = (work / "unpacked").iterdir()
    run(developer, "-m", "pip", "wheel", source, "--no-deps", "--disable-pip-version-check",
        "-w", work / "wheels", cwd=work)
    (wheel,) = (work / "wheels").glob("quorvane-*.whl")
    run(developer, "-m", "venv", work / "venv", cwd=work)
    python = work / "venv" / "bin" / "python"
    run(python, "-m", "pip", "install", "--no-index", "--no-deps", "--disable-pip-version-check",
        wheel, cwd=work)
    return request.param, wheel, python, work


def test_sdist_holds_what_a_build_and_its_tests_need(sdist):
    names = {Path(name).relative_to(f"quorvane-{VERSION}").as_posix()
             for name in tarfile.open(sdist).getnames() if "/" in name}
    tops = {name.split("/")[0] for name in names}
    assert tops == {"CHANGELOG.md", "CMakeLists.txt", "LICENSE", "PKG-INFO", "README.md",
                    "pyproject.toml", "core", "module", "tests", "examples"}
    assert {name.split("/")[1] for name in names if name.startswith("tests/")} == {"module", "typing"}
    tracked = subprocess.run(["git", "ls-files", "core", "module", "examples/tour.py"], cwd=ROOT,
                             capture_output=True, text=True, check=True).stdout.split()
    assert set(tracked) - names == set()


def test_wheel_holds_the_module_its_stubs_and_the_license(installed):
    name, wheel, _, _ = installed
    tag = f"cp{sys.version_info[0]}{sys.version_info[1]}" if name == "cpython" else "pp39"
    assert wheel.name.startswith(f"quorvane-{VERSION}-{tag}-")
    files = zipfile.ZipFile(wheel).namelist()
    assert [f for f in files if f.startswith("quorvane.") and f.endswith(".so")]
    assert (ROOT / "module" / "quorvane.pyi").read_bytes() == \
        zipfile.ZipFile(wheel).read("quorvane-stubs/__init__.pyi")
    (license_file,) = [f for f in files if f.endswith("/LICENSE")]
    assert zipfile.ZipFile(wheel).read(license_file) == (ROOT / "LICENSE").read_bytes()
    metadata = zipfile.ZipFile(wheel).read(f"quorvane-{VERSION}.dist-info/METADATA").decode()
    for classifier in ("Programming Language :: Python :: 3.9",
                       "Programming Language :: Python :: 3.13",
                       "Programming Language :: Python :: Implementation :: PyPy",
                       "Typing :: Typed"):
        assert f"Classifier: {classifier}\n" in metadata
    for field in ("License-Expression: MIT", "Author: The quorvane developers",
                  "Provides-Extra: numpy", "Requires-Dist: numpy; extra == \"numpy\"",
                  "Project-URL: Documentation, ", "Project-URL: Changelog, ",
                  "Project-URL: Source, "):
        assert f"\n{field}" in metadata, field


def test_a_read_only_checkout_installs_and_stays_unchanged(tmp_path):
    """pip builds from a copy of the checkout with no write permission and
    writes nothing into it. Root ignores permissions, so the copy's files and
    times are also compared before and after."""
    tracked = run("git", "ls-files", "-z", cwd=ROOT).split("\0")
    source = tmp_path / "checkout"
    for name in filter(None, tracked):
        (source / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(ROOT / name, source / name)
    for path in [source, *source.rglob("*")]:
        path.chmod(path.stat().st_mode & ~0o222)

    def snapshot():
        return {p.relative_to(source).as_posix(): (p.stat().st_mode, p.stat().st_mtime_ns)
                for p in [source, *source.rglob("*")]}

    before = snapshot()
    python = developer_python("cpython")
    target = tmp_path / "installed"
    try:
        # With the developer venv's build backend, so that nothing is fetched,
        # into a folder of its own rather than the developer venv.
        run(python, "-m", "pip", "install", "--no-build-isolation", "--no-deps", "--no-index",
            "--disable-pip-version-check", "--target", target, source, cwd=tmp_path)
        assert snapshot() == before
    finally:
        for path in [source, *source.rglob("*")]:
            path.chmod(path.stat().st_mode | 0o200)
    output = run(python, "-c", "import quorvane; print(quorvane.__file__, quorvane.Date(2024, 2, 29))",
                 cwd=target)
    assert output == f"{target / Path(output.split()[0]).name} 2024-02-29\n"


def test_tour_and_smoke_test_run_from_the_installed_wheel(installed):
    _, _, python, work = installed
    output = run(python, ROOT / "examples" / "tour.py", cwd=work)
    assert "a leap day: 2024-02-29" in output
    assert "pickled and back: 2024-03-10T14:30:00+05:30 True" in output
    assert run(python, ROOT / "tests" / "wheels" / "smoke.py", VERSION, cwd=work).startswith(
        f"quorvane {VERSION}, LICENSE and stubs installed")


def test_mypy_finds_the_stubs_the_wheel_installed(installed):
    name, _, python, work = installed
    if name != "cpython":
        pytest.skip("mypy runs on CPython; it reads the CPython venv's site-packages")
    pytest.importorskip("mypy")
    output = run(sys.executable, "-m", "mypy", "--strict", "--python-executable", python,
                 ROOT / "examples" / "tour.py", cwd=work)
    assert output.startswith("Success")
