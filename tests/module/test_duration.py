import pytest

from quorvane import Duration
from conftest import IS_PYPY, siphash13

I128_MIN, I128_MAX = -(2**127), 2**127 - 1
I64_MIN, I64_MAX = -(2**63), 2**63 - 1


def test_units_and_text():
    d = Duration.seconds(1)
    assert str(d) == "Duration(1000000000 ns)"
    assert repr(d) == "Duration.nanoseconds(1000000000)"
    assert d.total_seconds() == 1.0 and d.total_nanos() == 1000000000
    assert repr(Duration.milliseconds(-1500)) == "Duration.nanoseconds(-1500000000)"
    assert Duration.milliseconds(-1500).total_seconds() == -1.5
    assert Duration.microseconds(1).total_nanos() == 1000
    assert Duration.nanoseconds(1).total_seconds() == 1e-09
    assert Duration.nanoseconds(0) == Duration.seconds(0)


def test_keywords(raises):
    assert Duration.seconds(secs=2) == Duration.milliseconds(ms=2000) == Duration.microseconds(us=2000000)
    assert Duration.nanoseconds(ns=5).total_nanos() == 5
    with raises(TypeError, "Duration.seconds() missing 1 required positional argument: 'secs'"):
        Duration.seconds()
    with raises(TypeError, "Duration.nanoseconds() got an unexpected keyword argument 'secs'"):
        Duration.nanoseconds(secs=1)
    with raises(TypeError, "Duration.milliseconds() takes 1 positional arguments but 2 were given"):
        Duration.milliseconds(1, 2)


@pytest.mark.parametrize("method,unit", [(Duration.seconds, 10**9), (Duration.milliseconds, 10**6),
                                         (Duration.microseconds, 10**3)])
@pytest.mark.parametrize("count", [I64_MIN, I64_MIN + 1, -1, 0, 1, I64_MAX - 1, I64_MAX])
def test_whole_units_are_exact_over_64_bits(method, unit, count):
    assert method(count).total_nanos() == count * unit


@pytest.mark.parametrize("method,name", [(Duration.seconds, "secs"), (Duration.milliseconds, "ms"),
                                         (Duration.microseconds, "us")])
@pytest.mark.parametrize("count", [I64_MAX + 1, I64_MIN - 1, 2**200])
def test_whole_units_beyond_64_bits(raises, method, name, count):
    with raises(OverflowError, None, note=name):
        method(count)


@pytest.mark.parametrize("count", [I128_MIN, I128_MIN + 1, I64_MIN - 1, I64_MIN, -1, 0, 1, I64_MAX,
                                   I64_MAX + 1, 2**64 - 1, 2**64, 2**64 + 1, I128_MAX - 1, I128_MAX])
def test_nanoseconds_exact_over_128_bits(count):
    d = Duration.nanoseconds(count)
    assert d.total_nanos() == count
    assert eval(repr(d)) == d
    assert str(d) == f"Duration({count} ns)"


@pytest.mark.parametrize("count", [I128_MAX + 1, I128_MIN - 1, 2**128, 10**60])
def test_nanoseconds_beyond_128_bits(raises, count):
    # The interpreter's own message, which CPython 3.13 no longer raises itself.
    message = "long too big to convert" if IS_PYPY else "int too big to convert"
    with raises(OverflowError, message, note="ns"):
        Duration.nanoseconds(count)


def test_nanoseconds_takes_anything_with_index(raises):
    class Big:
        def __index__(self):
            return 2**100

    assert Duration.nanoseconds(Big()).total_nanos() == 2**100
    assert Duration.nanoseconds(True).total_nanos() == 1
    for bad in (1.5, "1", None):
        with raises(TypeError, None, note="ns"):
            Duration.nanoseconds(bad)


def test_total_seconds_rounds_once_from_the_exact_count():
    assert Duration.nanoseconds(I128_MAX).total_seconds() == 1.7014118346046924e+29
    assert Duration.nanoseconds(I128_MIN).total_seconds() == -1.7014118346046924e+29
    # 2^53 + 1 is not a double: the count rounds to even before the division.
    assert Duration.nanoseconds(2**53 + 1).total_seconds() == float(2**53) / 1e9
    assert Duration.nanoseconds(2**53 + 3).total_seconds() == float(2**53 + 4) / 1e9
    for count in (123456789, -987654321987, 2**70 + 12345):
        assert Duration.nanoseconds(count).total_seconds() == float(count) / 1e9


def test_arithmetic_wraps():
    assert Duration.nanoseconds(I128_MAX) + Duration.nanoseconds(1) == Duration.nanoseconds(I128_MIN)
    assert Duration.nanoseconds(I128_MIN) - Duration.nanoseconds(1) == Duration.nanoseconds(I128_MAX)
    assert -Duration.nanoseconds(I128_MIN) == Duration.nanoseconds(I128_MIN)
    assert -Duration.nanoseconds(0) == Duration.nanoseconds(0)
    assert Duration.seconds(1) - Duration.milliseconds(1500) == Duration.milliseconds(-500)
    assert Duration.seconds(1) + Duration.seconds(2) == Duration.seconds(3)
    d = Duration.seconds(1)
    d += Duration.seconds(1)
    d -= Duration.milliseconds(500)
    assert d == Duration.milliseconds(1500)


@pytest.mark.parametrize("other", [1, 1.0, None, "1"])
def test_arithmetic_with_other_types_is_refused(other):
    d = Duration.seconds(1)
    for op in (lambda: d + other, lambda: other + d, lambda: d - other, lambda: other - d):
        with pytest.raises(TypeError):
            op()
    assert d.__add__(other) is NotImplemented and d.__rsub__(other) is NotImplemented


def test_no_other_numeric_operations():
    d = Duration.seconds(1)
    for op in (lambda: +d, lambda: abs(d), lambda: d * 2, lambda: d / 2, lambda: d // 2):
        with pytest.raises(TypeError):
            op()
    assert bool(Duration.seconds(0)) is True


def test_ordering_equality_and_hash():
    assert Duration.seconds(-1) < Duration.nanoseconds(0) < Duration.nanoseconds(1)
    assert Duration.nanoseconds(I128_MIN) < Duration.nanoseconds(I128_MAX)
    assert Duration.seconds(60) == Duration.milliseconds(60000)
    assert hash(Duration.seconds(60)) == hash(Duration.milliseconds(60000))
    assert (Duration.seconds(0) == 0) is False
    with pytest.raises(TypeError):
        Duration.seconds(0) < 0
    for count in (0, 10**9, -1, I128_MIN, I128_MAX, 2**64):
        assert hash(Duration.nanoseconds(count)) == siphash13(count.to_bytes(16, "little", signed=True))


def test_cannot_be_instantiated():
    with pytest.raises(TypeError, match="cannot create 'quorvane.Duration' instances"):
        Duration()
    with pytest.raises(TypeError):
        Duration(5)


@pytest.mark.skipif(IS_PYPY, reason="PyPy shows no docstrings of extension methods")
def test_docstrings():
    assert Duration.seconds.__doc__ == "Create a duration from seconds."
    assert Duration.nanoseconds.__text_signature__ == "($cls, ns)"
    assert Duration.total_nanos.__doc__ == "Get total nanoseconds as an integer."
