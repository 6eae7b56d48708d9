"""Every example of the docs site and the README runs, and shows what the
module gives: the `>>>` examples as doctests on the interpreter that runs this
file, and the typed examples (Python code blocks without `>>>`) through
mypy --strict, which must report exactly the lines marked `# error:`.

Where a page's examples import an optional package the interpreter lacks,
the examples before that import run and the rest are skipped, with the package
named."""

import doctest
import re
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").rglob("*.rst"))]
OPTIONAL = {"numpy", "pandas", "polars", "pyarrow", "mypy"}
FLAGS = doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE

# A Python code block: an indented reST block or a fenced Markdown one.
RST_BLOCK = re.compile(r"^\.\. code-block:: python\n\n((?:(?:   .*)?\n)+)", re.M)
MD_BLOCK = re.compile(r"^```python\n(.*?)^```", re.M | re.S)


def name(path):
    return path.relative_to(ROOT).as_posix()


def page_text(path):
    """The page's text; in Markdown, each fence line blank, so that it ends the
    expected output of the example before it."""
    text = path.read_text()
    return re.sub(r"^```.*$", "", text, flags=re.M) if path.suffix == ".md" else text


def python_blocks(path):
    text = path.read_text()
    blocks = [re.sub(r"^   ", "", b, flags=re.M) for b in RST_BLOCK.findall(text)]
    return blocks + MD_BLOCK.findall(text)


EXAMPLE_PAGES = [p for p in PAGES if doctest.DocTestParser().get_examples(page_text(p))]
TYPED_BLOCKS = [(p, b) for p in PAGES for b in python_blocks(p) if ">>>" not in b]


@pytest.mark.parametrize("path", EXAMPLE_PAGES, ids=name)
def test_examples_run(path):
    test = doctest.DocTestParser().get_doctest(page_text(path), {}, name(path), str(path), 0)
    missing = None
    for index, example in enumerate(test.examples):
        imported = re.match(r"(?:import|from) (\w+)", example.source)
        if imported and imported[1] in OPTIONAL and not importable(imported[1]):
            missing = imported[1]
            del test.examples[index:]
            break
    report = []
    result = doctest.DocTestRunner(optionflags=FLAGS).run(test, out=report.append)
    assert result.failed == 0, "".join(report)
    if missing:
        pytest.skip(f"{name(path)}: {result.attempted} examples ran; the rest need {missing}")


def importable(module):
    try:
        __import__(module)
    except ImportError:
        return False
    return True


@pytest.mark.parametrize("path, block", TYPED_BLOCKS, ids=[name(p) for p, _ in TYPED_BLOCKS])
def test_typed_examples_check(path, block, tmp_path):
    """mypy reports the lines marked `# error:` and no other."""
    pytest.importorskip("mypy")
    marked = {i for i, line in enumerate(block.splitlines(), 1) if "# error:" in line}
    assert marked, f"a Python block of {name(path)} is neither a doctest nor a typed example"
    source = tmp_path / "example.py"
    source.write_text(block)
    result = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-error-summary",
                             "--cache-dir", str(tmp_path / "cache"), str(source)],
                            capture_output=True, text=True, cwd=tmp_path)
    reported = {int(n) for n in re.findall(r"^example\.py:(\d+): error:", result.stdout, re.M)}
    assert reported == marked, result.stdout


def test_every_python_block_is_checked():
    """A Python block is either made of `>>>` examples, which run, or a typed example."""
    for path in PAGES:
        for block in python_blocks(path):
            if ">>>" in block:
                assert block.lstrip().startswith(">>>"), f"{name(path)}: {block[:60]!r}"
