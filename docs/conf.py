"""Sphinx configuration of the quorvane site; built by scripts/docs.sh."""

import re
import sys
from pathlib import Path

DOCS = Path(__file__).resolve().parent
ROOT = DOCS.parent
sys.path.insert(0, str(DOCS / "_ext"))

project = "quorvane"
author = "The quorvane developers"
copyright = "2026, The quorvane developers"
release = re.search(r'^version = "([^"]+)"$', (ROOT / "pyproject.toml").read_text(), re.M)[1]
version = release

extensions = [
    "sphinx.ext.napoleon",  # the module's docstrings use Args/Returns/Raises sections
    "myst_parser",  # the benchmark results and the changelog are Markdown files of the repository
    "quorvane_api",
]
quorvane_stub = str(ROOT / "module" / "quorvane.pyi")

source_suffix = {".rst": "restructuredtext", ".md": "markdown"}
exclude_patterns = ["_build"]
# Headings in the included Markdown files become anchors that pages link to.
myst_heading_anchors = 3

html_theme = "furo"
html_title = f"quorvane {release}"
html_static_path = ["_static"]
html_favicon = "_static/favicon.svg"
pygments_style = "sphinx"
pygments_dark_style = "monokai"

# Markdown files of the repository shown as pages of the site (each page is an
# include of its file). A link from one to another is written for the
# repository; on the site it leads to the other's page.
REPOSITORY_PAGES = {
    "benchmarks/RESULTS.md": "benchmarks",
    "benchmarks/README.md": "benchmark-methods",
    "benchmarks/SHAPES.md": "benchmark-shapes",
    "CHANGELOG.md": "changelog",
}
LINK = re.compile(r"\]\(([^)#\s]+\.md)(#[^)\s]*)?\)")


def link_pages(app, relative_path, parent_docname, content):
    source = (app.srcdir / relative_path).resolve()
    if source.relative_to(ROOT).as_posix() not in REPOSITORY_PAGES:
        return

    def to_page(match):
        target = (source.parent / match[1]).resolve().relative_to(ROOT).as_posix()
        page = REPOSITORY_PAGES.get(target)
        return f"]({page}.md{match[2] or ''})" if page else match[0]

    content[0] = LINK.sub(to_page, content[0])


def setup(app):
    app.connect("include-read", link_pages)
