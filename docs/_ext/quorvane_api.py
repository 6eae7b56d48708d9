"""The API reference, written from the type stubs and the built module.

The stubs give every class, member, parameter and return type, and each
method's docstring, which scripts/stub_docstrings.py copies from the module
(tests/typing checks that the two agree). The module itself says which classes
and public members exist: one the stubs lack is a warning, which fails the
build, so a new member never goes missing from the reference."""

import ast
import inspect
from pathlib import Path

from docutils import nodes
from docutils.statemachine import StringList
from sphinx.ext.napoleon.docstring import GoogleDocstring
from sphinx.util import logging
from sphinx.util.docutils import SphinxDirective
from sphinx.util.nodes import nested_parse_with_titles

logger = logging.getLogger(__name__)

# The stubs import these modules under private names.
MODULE_ALIASES = {"_datetime": "datetime", "_np": "numpy", "_npt": "numpy.typing"}

# Members listed under "Protocols" with what they stand for in Python code.
PROTOCOLS = {
    "__format__": "format(value, spec)", "__eq__": "value == other", "__ne__": "value != other",
    "__lt__": "value < other", "__le__": "value <= other", "__gt__": "value > other",
    "__ge__": "value >= other", "__hash__": "hash(value)", "__neg__": "-value",
    "__add__": "value + other", "__radd__": "other + value", "__sub__": "value - other",
    "__rsub__": "other - value", "__reduce__": "pickle", "__reduce_ex__": "pickle",
    "__copy__": "copy.copy(value)", "__deepcopy__": "copy.deepcopy(value)",
}


class Stub:
    """The parsed stub file, with its private type aliases written out."""

    def __init__(self, path):
        self.tree = ast.parse(Path(path).read_text())
        self.aliases = {}
        for node in self.tree.body:
            if (isinstance(node, ast.Assign) and len(node.targets) == 1
                    and isinstance(node.targets[0], ast.Name) and node.targets[0].id.startswith("_")):
                self.aliases[node.targets[0].id] = node.value
        self.classes = {node.name: node for node in self.tree.body if isinstance(node, ast.ClassDef)}

    def annotation(self, node):
        expanded = ast.parse(ast.unparse(node), mode="eval").body
        for child in ast.walk(expanded):
            for field, value in ast.iter_fields(child):
                if isinstance(value, ast.Name) and value.id in self.aliases:
                    setattr(child, field, self.aliases[value.id])
                elif isinstance(value, list):
                    value[:] = [self.aliases.get(v.id, v) if isinstance(v, ast.Name) else v
                                for v in value]
        text = ast.unparse(expanded)
        for private, public in MODULE_ALIASES.items():
            text = text.replace(private + ".", public + ".")
        return text


def decorators(node):
    return {ast.unparse(d) for d in node.decorator_list}


def signature(stub, func, name=None):
    """`name(a: int, /, b: str = 0) -> R` of a stub function, without self or cls."""
    args = func.args
    positional = args.posonlyargs + args.args
    defaults = [None] * (len(positional) - len(args.defaults)) + list(args.defaults)
    parts = []
    for index, (arg, default) in enumerate(zip(positional, defaults)):
        if index == 0 and arg.arg in ("self", "cls"):
            continue
        text = arg.arg
        if arg.annotation is not None:
            text += ": " + stub.annotation(arg.annotation)
        if default is not None:
            text += " = " + ast.unparse(default)
        parts.append(text)
        if args.posonlyargs and arg is args.posonlyargs[-1]:
            parts.append("/")
    if args.kwonlyargs:
        parts.append("*")
        for arg, default in zip(args.kwonlyargs, args.kw_defaults):
            text = arg.arg + (": " + stub.annotation(arg.annotation) if arg.annotation else "")
            parts.append(text + (" = " + ast.unparse(default) if default is not None else ""))
    result = f" -> {stub.annotation(func.returns)}" if func.returns is not None else ""
    return f"{name or func.name}({', '.join(parts)}){result}"


def docstring(node, config, what, name):
    """The node's docstring as reST, its Args/Returns/Raises sections made fields."""
    doc = ast.get_docstring(node)
    if not doc:
        return []
    return GoogleDocstring(inspect.cleandoc(doc), config, what=what, name=name).lines()


def indented(lines, depth):
    return [("   " * depth + line) if line else "" for line in lines]


def class_lines(stub, runtime, node, config):
    """The reST of one class: constructor, properties, class methods, methods, protocols."""
    members = {}
    for item in node.body:
        if isinstance(item, ast.FunctionDef):
            members.setdefault(item.name, []).append(item)
    constants = [item.target.id for item in node.body
                 if isinstance(item, ast.AnnAssign) and isinstance(item.target, ast.Name)]

    heading = node.name
    if "__new__" in members:
        heading = signature(stub, members["__new__"][0], node.name).split(" -> ")[0]
    lines = [f".. py:class:: {heading}", "   :final:", ""]
    lines += indented(docstring(node, config, "class", node.name), 1)
    if "__new__" in members:
        lines += ["", *indented(docstring(members["__new__"][0], config, "method", "__new__"), 1)]
    elif constants:
        lines += ["", "   There is no constructor: the values are the class attributes below."]
    else:
        lines += ["", "   There is no constructor: values come from the class methods below."]
    lines.append("")

    for constant in constants:
        lines += [f"   .. py:attribute:: {constant}", f"      :type: {node.name}", "", ""]

    stub_public = set()
    groups = {"property": [], "classmethod": [], "method": [], "protocol": []}
    for name, overloads in members.items():
        if name == "__new__":
            continue
        kinds = decorators(overloads[0])
        if name.startswith("__"):
            groups["protocol"].append(name)
        else:
            stub_public.add(name)
            groups["property" if "property" in kinds else
                   "classmethod" if "classmethod" in kinds else "method"].append(name)

    for name in groups["property"]:
        func = members[name][0]
        lines += [f"   .. py:property:: {name}", f"      :type: {stub.annotation(func.returns)}", ""]
        lines += indented(docstring(func, config, "attribute", name), 2) + [""]
    for group in ("classmethod", "method", "protocol"):
        for name in groups[group]:
            overloads = members[name]
            # An overloaded member is documented by its overloads; its
            # implementation signature, if any, adds nothing.
            typed = [f for f in overloads if "overload" in decorators(f)] or overloads
            first, *rest = [signature(stub, f) for f in typed]
            lines.append(f"   .. py:method:: {first}")
            lines += [f"                  {other}" for other in rest]
            if group == "classmethod":
                lines.append("      :classmethod:")
            lines.append("")
            if group == "protocol":
                lines += [f"      Used by ``{PROTOCOLS[name]}``." if name in PROTOCOLS else "", ""]
            doc = next((f for f in overloads if ast.get_docstring(f)), overloads[0])
            lines += indented(docstring(doc, config, "method", name), 2) + [""]

    cls = getattr(runtime, node.name)
    missing = sorted(name for name in dir(cls)
                     if not name.startswith("_") and name not in stub_public and name not in constants)
    for name in missing:
        logger.warning("quorvane.%s.%s exists in the module but not in the stubs, so it has no "
                       "reference entry", node.name, name)
    return lines


class ApiDirective(SphinxDirective):
    """``.. quorvane-api::``: every class of the module's __all__, then the other public names."""

    def run(self):
        import quorvane

        path = self.env.config.quorvane_stub
        self.env.note_dependency(path)
        stub = Stub(path)
        config = self.env.config
        lines = [".. py:module:: quorvane", "", ".. list-table::", "   :widths: 20 80", ""]
        for name in [n for n in quorvane.__all__ if n in stub.classes]:
            summary = (ast.get_docstring(stub.classes[name]) or "").split("\n")[0]
            lines += [f"   * - :class:`{name}`", f"     - {summary}"]
        lines.append("")
        for name in quorvane.__all__:
            if name not in stub.classes:
                logger.warning("quorvane.%s is in __all__ but not in the stubs", name,
                               location=self.get_location())
                continue
            lines += [name, "-" * len(name), ""]
            lines += class_lines(stub, quorvane, stub.classes[name], config)
        extra = [name for name in stub.classes if name not in quorvane.__all__]
        # The module's other public classes: its exceptions, and the types of
        # what some methods return, which no code makes directly.
        exceptions = [name for name in extra if isinstance(getattr(quorvane, name, None), type)
                      and issubclass(getattr(quorvane, name), BaseException)]
        returned = [name for name in extra if name not in exceptions and hasattr(quorvane, name)]
        if exceptions:
            lines += ["Exceptions", "-" * len("Exceptions"), ""]
        for name in exceptions:
            node = stub.classes[name]
            bases = ", ".join(ast.unparse(b) for b in node.bases)
            lines += [f".. py:exception:: {name}", ""]
            lines += indented(docstring(node, config, "exception", name), 1)
            lines += ["", f"   Derived from ``{bases}``.", ""]
        if returned:
            lines += ["Returned types", "-" * len("Returned types"), ""]
        for name in returned:
            lines += [f".. py:class:: {name}", ""]
            lines += indented(docstring(stub.classes[name], config, "class", name), 1)
            lines.append("")
        content = StringList(lines, source=path)
        container = nodes.section()
        container.document = self.state.document
        nested_parse_with_titles(self.state, content, container)
        return container.children


def setup(app):
    app.add_config_value("quorvane_stub", "", "env")
    app.add_directive("quorvane-api", ApiDirective)
    return {"parallel_read_safe": True, "parallel_write_safe": True}
