import pickle
import re
import subprocess
import sys
import weakref
from pathlib import Path

import pytest

import quorvane
from quorvane import Date, DateTime, Duration, OffsetDateTime, Time, UtcOffset, Weekday
from conftest import CLASSES, IS_PYPY, SAMPLES, UNPRINTABLE

VALUES = [sample.value for sample in SAMPLES.values()]


def test_module_lists_its_classes_by_name():
    for name in quorvane.__all__:
        assert getattr(quorvane, name).__name__ == name


def test_version_is_the_projects():
    # The build hands the version of pyproject.toml to the module.
    project = (Path(__file__).resolve().parents[2] / "pyproject.toml").read_text()
    (version,) = re.findall(r'^version = "([^"]+)"$', project, re.MULTILINE)
    assert quorvane.__version__ == version


def test_module_lists_exactly_its_classes():
    # The seven classes of fixed offsets come first, in an order that stays;
    # the tests' table of values has a row for every class, in this order.
    assert quorvane.__all__[:7] == ["Weekday", "Date", "Time", "Duration", "DateTime",
                                    "UtcOffset", "OffsetDateTime"]
    assert quorvane.__all__ == [cls.__name__ for cls in SAMPLES]


@pytest.mark.parametrize("cls", CLASSES)
def test_type_names(cls):
    assert cls.__module__ == "quorvane"
    assert cls.__qualname__ == cls.__name__
    assert cls.__mro__ == (cls, object)


@pytest.mark.parametrize("cls", CLASSES)
def test_classes_are_final(cls):
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


@pytest.mark.parametrize("value", VALUES)
def test_instances_are_immutable(value):
    with pytest.raises(AttributeError):
        value.anything = 1
    with pytest.raises(AttributeError):
        del value.anything
    assert not hasattr(value, "__dict__")
    assert not hasattr(value, "anything")


def test_properties_are_read_only():
    d = Date(2024, 1, 15)
    for name in ("year", "month", "day"):
        with pytest.raises(AttributeError):
            setattr(d, name, 1)
        with pytest.raises(AttributeError):
            delattr(d, name)
    assert d == Date(2024, 1, 15) and (d.year, d.month, d.day) == (2024, 1, 15)


@pytest.mark.parametrize("value,names", [(Date(1, 1, 1), ("year", "month", "day")),
                                         (Time(1, 1, 1, 1), ("hour", "minute", "second", "nanosecond"))])
def test_fields_are_member_descriptors(value, names):
    # The interpreter reads them itself, its cheapest attribute read.
    cls = type(value)
    for name in names:
        member = vars(cls)[name]
        assert type(member).__name__ == "member_descriptor" and member.__doc__ is None
        assert member.__get__(value, cls) == 1
        with pytest.raises(TypeError):
            member.__get__("x", str)


@pytest.mark.skipif(IS_PYPY, reason="PyPy gives every extension object weak references")
@pytest.mark.parametrize("value", VALUES)
def test_no_weak_references(value):
    with pytest.raises(TypeError):
        weakref.ref(value)


@pytest.mark.parametrize("cls", [Weekday, Duration, UtcOffset, OffsetDateTime])
def test_classes_without_constructor_cannot_be_called(cls):
    with pytest.raises(TypeError, match=f"cannot create 'quorvane.{cls.__name__}' instances"):
        cls()
    with pytest.raises(TypeError):
        cls.__new__(cls)


def test_constructor_doc_is_its_signature():
    if IS_PYPY:
        assert Date.__doc__ == "Date(year, month, day)\n--\n\n"
    else:
        assert Date.__text_signature__ == "(year, month, day)"
        # CPython 3.9 shows a static type's doc without its signature as None.
        assert Date.__doc__ == ("" if sys.version_info >= (3, 10) else None)


@pytest.mark.skipif(IS_PYPY, reason="PyPy shows no docstrings of extension methods")
def test_method_docstrings_and_signatures():
    assert Date.add_days.__doc__.startswith("Add days to the date.\n\nArgs:\n    days: ")
    assert Date.add_days.__text_signature__ == "($self, days)"
    assert Date.parse.__text_signature__ == "($cls, s)"
    assert Weekday.number_from_monday.__doc__ == "Get the weekday number from Monday (1-7)."
    assert Date.year.__doc__ is None


def _parameters(text_signature):
    """The parameters of a text signature, "($cls, secs, nanos=0)", as
    (name, has a default) pairs, without $self and $cls."""
    params = [p.strip() for p in text_signature[1:-1].split(",") if p.strip()]
    return [(p.split("=")[0], "=" in p) for p in params if not p.startswith("$")]


def _english(names):
    quoted = [f"'{n}'" for n in names]
    if len(quoted) <= 2:
        return " and ".join(quoted)
    return ", ".join(quoted[:-1]) + ", and " + quoted[-1]


def _bound_members():
    """Every constructor and method with parameters: (class, member name, the
    callable, its parameters from the docstring's text signature)."""
    members = []
    for cls in CLASSES:
        if cls.__text_signature__ is not None:
            members.append((cls, "__new__", cls, _parameters(cls.__text_signature__)))
        for name, attribute in vars(cls).items():
            signature = getattr(attribute, "__text_signature__", None)
            # The interpreter binds the arguments of its own slot wrappers
            # (*args) and of positional-only parameters ('/').
            if (signature is None or "/" in signature or "*" in signature
                    or not _parameters(signature)):
                continue
            receiver = cls if signature.startswith("($cls") else SAMPLES[cls].value
            members.append((cls, name, getattr(receiver, name), _parameters(signature)))
    return members


@pytest.mark.skipif(IS_PYPY, reason="PyPy shows no docstrings of extension methods")
def test_text_signatures_name_the_parameters_that_binding_takes():
    # Each member's docstring signature and the names its arguments are bound
    # under are written apart; the binding's messages show the latter.
    members = _bound_members()
    assert {("Date", "add_days"), ("Time", "__new__"), ("DateTime", "from_unix_timestamp"),
            ("UtcOffset", "from_hours_minutes"), ("OffsetDateTime", "from_local")} <= {
                (cls.__name__, name) for cls, name, _, _ in members}
    for cls, name, function, params in members:
        label = f"{cls.__name__}.{name}()"
        names = [n for n, _ in params]
        required = [n for n, optional in params if not optional]
        with pytest.raises(TypeError) as info:
            function()
        count = len(required)
        assert str(info.value) == (f"{label} missing {count} required positional "
                                   f"{'argument' if count == 1 else 'arguments'}: "
                                   f"{_english(required)}")
        with pytest.raises(TypeError) as info:
            function(*[None] * (len(names) + 1))
        takes = (f"{len(names)}" if len(required) == len(names)
                 else f"from {len(required)} to {len(names)}")
        assert str(info.value) == (f"{label} takes {takes} positional arguments but "
                                   f"{len(names) + 1} were given")
        for n in names:
            with pytest.raises(TypeError) as info:
                function(*[None] * len(names), **{n: None})
            assert str(info.value) == f"{label} got multiple values for argument '{n}'"


@pytest.mark.parametrize("call,message", [
    (lambda: Date(2024, 2), "Date.__new__() missing 1 required positional argument: 'day'"),
    (lambda: Date(2024), "Date.__new__() missing 2 required positional arguments: 'month' and 'day'"),
    (lambda: Date(), "Date.__new__() missing 3 required positional arguments: 'year', 'month', and 'day'"),
    (lambda: Date(month=1), "Date.__new__() missing 2 required positional arguments: 'year' and 'day'"),
    (lambda: Date(2024, 1, 1, 1), "Date.__new__() takes 3 positional arguments but 4 were given"),
    (lambda: Date(2024, 1, 1, year=5), "Date.__new__() got multiple values for argument 'year'"),
    (lambda: Date(2024, 1, 1, era=5), "Date.__new__() got unexpected keyword argument 'era'".replace("got ", "got an ")),
    (lambda: Date(2024, 1, day=1, **{"": 2}), "Date.__new__() got an unexpected keyword argument ''"),
    (lambda: Date(2024, 1, 1).add_days(1, 2), "Date.add_days() takes 1 positional arguments but 2 were given"),
    (lambda: Date(2024, 1, 1).add_days(n=1), "Date.add_days() got an unexpected keyword argument 'n'"),
    (lambda: Date(2024, 1, 1).add_days(1, days=1), "Date.add_days() got multiple values for argument 'days'"),
    (lambda: Date(2024, 1, 1).add_days(), "Date.add_days() missing 1 required positional argument: 'days'"),
    (lambda: Date.parse(), "Date.parse() missing 1 required positional argument: 's'"),
    (lambda: Date.parse("a", "b"), "Date.parse() takes 1 positional arguments but 2 were given"),
    (lambda: Date.from_days_since_unix_epoch(dayz=1), "Date.from_days_since_unix_epoch() got an unexpected keyword argument 'dayz'"),
])
def test_binding_messages(raises, call, message):
    with raises(TypeError, message):
        call()


class Outer:
    class Inner:
        pass


@pytest.mark.parametrize("argument,name", [
    (Outer.Inner(), "Outer.Inner"),  # a class's qualified name, not its bare one
    (1.5, "float"), (b"", "bytes"), (Date(2024, 1, 15), "Date"), (Weekday.MONDAY, "Weekday"),
])
def test_type_mismatch_names_the_qualified_type(raises, argument, name):
    with raises(TypeError, f"'{name}' object is not an instance of 'str'", note="s"):
        Date.parse(argument)


def test_binding_fails_before_any_conversion(raises):
    with raises(TypeError, "Date.__new__() takes 3 positional arguments but 4 were given"):
        Date(None, None, None, None)


def test_constructor_through_dunder_new():
    assert Date.__new__(Date, 2024, 1, 15) == Date(2024, 1, 15)
    assert Date.__new__(Date, 2024, month=1, day=15) == Date(2024, 1, 15)


@pytest.mark.parametrize("value", [-(2**31), -(2**31) + 1, -1, 0, 1, 2**31 - 2, 2**31 - 1])
def test_i32_boundaries(value):
    assert Date(value, 1, 1).year == value


@pytest.mark.parametrize("value", [-(2**31) - 1, 2**31, 2**32, 2**63 - 1, -(2**63)])
def test_i32_overflow(raises, value):
    with raises(OverflowError, "out of range integral type conversion attempted", note="year"):
        Date(value, 1, 1)


@pytest.mark.parametrize("value", [2**63, 2**64, -(2**63) - 1, 10**40])
def test_beyond_64_bits_is_the_interpreters_overflow(raises, value):
    with raises(OverflowError, None, note="year"):
        Date(value, 1, 1)


def test_u8_boundaries(raises):
    assert Date(2024, 1, 31).day == 31
    for value in (-1, 256, 2**8 + 1, -(2**7)):
        with raises(OverflowError, "out of range integral type conversion attempted", note="day"):
            Date(2024, 1, value)
    with raises(ValueError, "Invalid date: InvalidDate"):
        Date(2024, 1, 255)


FOREIGN_RECEIVERS_SCRIPT = """
import quorvane
from quorvane import Date, Duration
SLOTS = ("__str__", "__repr__", "__hash__", "__eq__", "__lt__", "__neg__", "__add__", "__sub__")
for name in quorvane.__all__:
    cls = getattr(quorvane, name)
    other = Date(2024, 1, 1) if cls is not Date else Duration.seconds(1)
    for member in sorted(vars(cls)):
        if member.startswith("__") and member not in SLOTS + ("__reduce__", "__copy__"):
            continue
        attribute, function = vars(cls)[member], getattr(cls, member)
        if isinstance(attribute, cls) or getattr(function, "__self__", None) is cls:
            continue  # a weekday, a class method
        if not callable(function):
            function = attribute.__get__  # a property
        for receiver in ("x", 5, None, other):
            args = [receiver] + [receiver] * (member in ("__eq__", "__lt__", "__add__", "__sub__"))
            try:
                outcome = repr(function(*args))
            except TypeError as e:
                outcome = "TypeError: " + (str(e) if member in SLOTS else "")
            print(name, member, type(receiver).__name__, outcome)
"""


def test_foreign_receivers_are_refused():
    # On PyPy the slot wrappers (Date.__str__("x")) hand any object to the
    # slot functions, which must refuse it themselves; on CPython the wrappers
    # refuse it first. Method and property descriptors refuse it on both. In
    # a child process: a receiver taken for an instance may crash it.
    result = subprocess.run([sys.executable, "-c", FOREIGN_RECEIVERS_SCRIPT], capture_output=True,
                            text=True, timeout=120)
    assert result.returncode == 0, result.stderr[-2000:]
    lines = result.stdout.splitlines()
    assert len(lines) > 150
    for line in lines:
        name, member, receiver, outcome = line.split(" ", 3)
        receiver_name = {"NoneType": "None"}.get(receiver, receiver)
        if member in ("__add__", "__sub__") and IS_PYPY:
            assert outcome == "NotImplemented", line
        elif member in ("__str__", "__repr__", "__hash__", "__eq__", "__lt__", "__neg__") and IS_PYPY:
            expected = (f"'None' is not an instance of '{name}'" if receiver == "NoneType" else
                        f"'{receiver_name}' object is not an instance of '{name}'")
            assert outcome == f"TypeError: {expected}", line
        else:
            assert outcome.startswith("TypeError: "), line


def test_comparison_with_other_types_is_not_implemented():
    d = Date(2024, 1, 15)
    assert (d == 5) is False and (d != 5) is True
    assert (d == "2024-01-15") is False
    assert d.__eq__(5) is NotImplemented and d.__lt__(d) is False
    for op in ("__lt__", "__le__", "__gt__", "__ge__"):
        assert getattr(d, op)(Weekday.MONDAY) is NotImplemented
    with pytest.raises(TypeError):
        d < 5
    with pytest.raises(TypeError):
        5 >= d


def test_module_reimport_in_a_fresh_interpreter_shares_nothing_stale():
    code = ("import quorvane, importlib, sys; a = quorvane.Date; del sys.modules['quorvane'];"
            "import quorvane as q2; print(q2.Date is a, q2.__all__[:2])")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.split()[0] == "True"


def _fresh_module():
    import importlib.util

    spec = importlib.util.find_spec("quorvane")
    return spec, importlib.util.module_from_spec(spec)


def test_execution_keeps_an_existing_all_list():
    spec, module = _fresh_module()
    module.__all__ = ["already"]
    spec.loader.exec_module(module)
    assert module.__all__ == ["already"] + quorvane.__all__
    assert module.Date is quorvane.Date  # type objects are made once per process


def test_execution_refuses_an_all_that_is_not_a_list(raises):
    spec, module = _fresh_module()
    module.__all__ = ("Date",)
    with raises(TypeError, "'tuple' object is not an instance of 'list'"):
        spec.loader.exec_module(module)
    assert not hasattr(module, "Date")


def test_internal_error_is_a_base_exception_that_except_exception_misses():
    # The one reachable internal failure: printing a value whose local form
    # lies past the last date-time.
    unprintable = UNPRINTABLE
    message = "OffsetDateTime local representation out of range: OutOfRange"
    error = caught_by_exception = None
    try:
        try:
            str(unprintable)
        except Exception as e:
            caught_by_exception = e
    except BaseException as e:
        error = e
    assert caught_by_exception is None and error is not None
    assert type(error) is quorvane.InternalError and "InternalError" not in quorvane.__all__
    assert quorvane.InternalError.__mro__ == (quorvane.InternalError, BaseException, object)
    assert error.args == (message,) and str(error) == message
    with pytest.raises(quorvane.InternalError):
        repr(unprintable)
    # It is found by name, so it pickles, and comes back from another process as itself.
    restored = pickle.loads(pickle.dumps(error))
    assert type(restored) is quorvane.InternalError and restored.args == (message,)
    raised = subprocess.run([sys.executable, "-c", WORKER_RAISES], capture_output=True, timeout=60)
    restored = pickle.loads(raised.stdout)
    assert type(restored) is quorvane.InternalError and restored.args == (message,)


WORKER_RAISES = f"""
import pickle, sys
sys.path.insert(0, {str(Path(__file__).parent)!r})
import quorvane, samples
try:
    str(samples.unprintable(quorvane))
except quorvane.InternalError as error:
    sys.stdout.buffer.write(pickle.dumps(error))
"""
