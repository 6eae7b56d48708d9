"""Writes the built module's docstrings into module/quorvane.pyi, so that an
editor shows on hover what help() shows on CPython.

Run with a CPython that has the module installed (PyPy shows no docstrings of
extension methods): .venv-cpython/bin/python scripts/stub_docstrings.py

Every method, class method and slot of the stub gets the docstring its runtime
counterpart has, in place of the one it had. Members the module gives no
docstring (the classes, the properties and the constructors, whose runtime
docs are text signatures or the interpreter's generic ones) keep the stub's
own. tests/typing/test_typing.py checks that the two agree."""

import ast
import inspect
import platform
import sys
from pathlib import Path

import quorvane

STUB = Path(__file__).resolve().parents[1] / "module" / "quorvane.pyi"

# Runtime docs that are not the module's: the interpreter's __new__ wrapper.
OWN_DOCS_ONLY = {"__new__"}


def runtime_doc(cls, name):
    """The module's docstring of the member, or None where it has none."""
    if name in OWN_DOCS_ONLY or inspect.isdatadescriptor(inspect.getattr_static(cls, name, None)):
        return None
    member = getattr(cls, name, None)
    doc = getattr(member, "__doc__", None)
    return inspect.cleandoc(doc) if doc else None


def docstring_lines(doc, indent):
    assert '"""' not in doc and "\\" not in doc, doc
    lines = doc.split("\n")
    if len(lines) == 1:
        return [f'{indent}"""{doc}"""']
    return ([f'{indent}"""{lines[0]}'] + [f"{indent}{line}" if line else "" for line in lines[1:]]
            + [f'{indent}"""'])


def regenerate(source):
    tree = ast.parse(source)
    lines = source.split("\n")
    edits = []  # (first line, last line, replacement lines), 0-based and inclusive
    for node in tree.body:
        # The stub's own helper classes (the Arrow protocols) have no runtime twin.
        if not isinstance(node, ast.ClassDef) or not hasattr(quorvane, node.name):
            continue
        cls = getattr(quorvane, node.name)
        for item in node.body:
            if not isinstance(item, ast.FunctionDef):
                continue
            doc = runtime_doc(cls, item.name)
            if doc is None:
                continue
            body = item.body[0]
            first = body.lineno - 1
            if ast.get_docstring(item, clean=False) is None:
                # "def f(...) -> T: ...": the header ends where the body begins.
                header = lines[body.lineno - 1][: body.col_offset].rstrip()
                indent = " " * (item.col_offset + 4)
                edits.append((first, body.end_lineno - 1, [header] + docstring_lines(doc, indent)))
            else:
                indent = " " * body.col_offset
                edits.append((first, body.end_lineno - 1, docstring_lines(doc, indent)))
    for first, last, replacement in sorted(edits, reverse=True):
        lines[first:last + 1] = replacement
    return "\n".join(lines)


if __name__ == "__main__":
    if platform.python_implementation() != "CPython":
        sys.exit("run with CPython: PyPy shows no docstrings of extension methods")
    source = STUB.read_text()
    updated = regenerate(source)
    if updated != source:
        STUB.write_text(updated)
        print(f"updated {STUB}")
    else:
        print(f"{STUB} already carries the module's docstrings")
