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


@pytest.mark.parametrize("op", [lambda d: d / 2, lambda d: d * 1.5, lambda d: d * d, lambda d: 2 // d,
                                lambda d: 2 % d, lambda d: divmod(2, d), lambda d: d // 1.0,
                                lambda d: 2 / d, lambda d: d * "2", lambda d: 0 + d])
def test_numeric_operations_left_out(op):
    # No float scaling (inexact), nothing divided by a duration but a
    # duration, and sum()'s start of 0 stays refused.
    with pytest.raises(TypeError):
        op(Duration.seconds(1))
    assert bool(Duration.seconds(0)) is True
    assert sum([Duration.seconds(1), Duration.minutes(1)], Duration.seconds(0)) == Duration.seconds(61)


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


@pytest.mark.parametrize("method,name,unit", [(Duration.minutes, "mins", 60 * 10**9),
                                              (Duration.hours, "hours", 3600 * 10**9),
                                              (Duration.days, "days", 86400 * 10**9)])
@pytest.mark.parametrize("count", [I64_MIN, -1, 0, 1, I64_MAX])
def test_minutes_hours_days(raises, method, name, unit, count):
    assert method(count).total_nanos() == count * unit
    assert method(**{name: count}) == method(count)
    with raises(OverflowError, None, note=name):
        method(I64_MAX + 1)


# The arithmetic and parse_iso came after the first release: their message is
# in words, where from_numpy's stays "Duration out of range: OutOfRange".
OUT_OF_RANGE = "Duration out of range: beyond 2^127 nanoseconds either way"


@pytest.mark.parametrize("make", [
    lambda: Duration.nanoseconds(I128_MAX) * 2,
    lambda: 2 * Duration.nanoseconds(I128_MIN),
    lambda: Duration.nanoseconds(I128_MIN) * -1,
    lambda: Duration.nanoseconds(1) * 2**127,
    lambda: Duration.nanoseconds(-1) * 2**200,
    lambda: Duration.nanoseconds(I128_MIN) // -1,
    lambda: divmod(Duration.nanoseconds(I128_MIN), -1),
    lambda: Duration.nanoseconds(-1) % 2**200,
    lambda: abs(Duration.nanoseconds(I128_MIN)),
    lambda: Duration.parse_iso("PT170141183460469231731687303715.884105728S"),
    lambda: Duration.parse_iso("-PT170141183460469231731687303715.884105729S"),
    lambda: Duration.parse_iso("P" + "9" * 40 + "D"),
    lambda: Duration.parse_iso("-P1969226660422097589487122D"),
])
def test_overflow_at_both_ends(raises, make):
    with raises(ValueError, OUT_OF_RANGE):
        make()


def test_exact_arithmetic_at_the_ends():
    top, bottom = Duration.nanoseconds(I128_MAX), Duration.nanoseconds(I128_MIN)
    assert Duration.nanoseconds(-1) * 2**127 == bottom
    assert bottom * 1 == bottom and bottom // 1 == bottom and bottom % -1 == Duration.seconds(0)
    assert abs(-top) == top and +bottom is bottom
    assert divmod(bottom, top) == (-2, Duration.nanoseconds(I128_MAX - 1))
    # A quotient of two durations is an int, exact beyond 128 bits.
    assert bottom // Duration.nanoseconds(-1) == 2**127
    assert divmod(bottom, Duration.nanoseconds(-1)) == (2**127, Duration.seconds(0))
    assert bottom // 2**200 == Duration.nanoseconds(-1) and top // -(2**200) == Duration.nanoseconds(-1)
    assert top % 2**200 == top and bottom % -(2**200) == bottom
    assert Duration.seconds(0) * 2**300 == Duration.seconds(0)
    assert Duration.nanoseconds(5) // 2**200 == Duration.seconds(0)
    assert Duration.parse_iso("-PT170141183460469231731687303715.884105728S") == bottom
    assert bottom / Duration.nanoseconds(1) == -(2.0**127) and top / top == 1.0


@pytest.mark.parametrize("op", [lambda d: d // 0, lambda d: d % 0, lambda d: divmod(d, 0),
                                lambda d: d // Duration.seconds(0), lambda d: d / Duration.seconds(0),
                                lambda d: divmod(d, Duration.seconds(0))])
def test_division_by_zero(raises, op):
    with raises(ZeroDivisionError, "division by zero"):
        op(Duration.seconds(1))


def test_operation_results():
    d = Duration.hours(26) + Duration.minutes(30)
    assert d * 2 == 2 * d == Duration.minutes(3180)
    assert d // Duration.hours(1) == 26 and d % Duration.hours(1) == Duration.minutes(30)
    assert divmod(d, Duration.hours(1)) == (26, Duration.minutes(30))
    assert divmod(-d, 7) == (Duration.nanoseconds(-(d.total_nanos() // 7) - 1), Duration.nanoseconds(-d.total_nanos() % 7))
    assert d / Duration.hours(1) == 26.5
    assert abs(-d) == d and abs(d) == d and +d is d
    assert isinstance(d // Duration.hours(1), int) and isinstance(d / d, float)
    assert Duration.seconds(7) % True == Duration.seconds(0) and Duration.seconds(7) * False == Duration.seconds(0)


@pytest.mark.parametrize("duration,text", [
    (Duration.seconds(0), "PT0S"),
    (Duration.nanoseconds(-1), "-PT0.000000001S"),
    (Duration.hours(1) + Duration.minutes(30), "PT1H30M"),
    (Duration.days(1) + Duration.hours(2), "P1DT2H"),
    (Duration.days(-3), "-P3D"),
    (Duration.seconds(90) + Duration.milliseconds(500), "PT1M30.5S"),
    (Duration.days(1) + Duration.seconds(1), "P1DT1S"),
    (Duration.nanoseconds(I128_MAX), "P1969226660422097589487121DT13H41M55.884105727S"),
    (Duration.nanoseconds(I128_MIN), "-P1969226660422097589487121DT13H41M55.884105728S"),
])
def test_iso_text(duration, text):
    assert duration.format_iso() == text
    assert Duration.parse_iso(text) == duration
    assert Duration.parse_iso(s=text) == duration


@pytest.mark.parametrize("text,nanos", [
    ("P2W", 14 * 86400 * 10**9), ("P1W1D", 8 * 86400 * 10**9), ("+PT1S", 10**9),
    ("PT0,5S", 5 * 10**8), ("P0.5D", 43200 * 10**9), ("PT0.000000001H", 3600),
    ("PT36H", 36 * 3600 * 10**9), ("PT0001M", 60 * 10**9), ("-P0D", 0), ("PT1.5M", 90 * 10**9),
])
def test_iso_parse_accepts(text, nanos):
    assert Duration.parse_iso(text).total_nanos() == nanos


BAD_ISO = "Invalid ISO 8601 duration '{}'. Expected format: [-]P[nW][nD][T[nH][nM][n[.fffffffff]S]]"
CALENDAR_ISO = ("Invalid ISO 8601 duration '{}': years and months have no fixed length; "
                "give days, hours, minutes or seconds")


@pytest.mark.parametrize("text,message", [(t, BAD_ISO) for t in [
    "", "P", "PT", "P1DT", "1D", "pt1s", "PT1s", "P1H", "PT1D", "PT1S1M", "PT1M1M", "P1D1W", "PT1.S",
    "PT.5S", "PT0.1234567891S", "P1.5DT1H", "PT1.5M1S", "--PT1S", "PT-1S", " PT1S", "PT1S ", "PT1",
    "P1DT1HT1M", "PTS", "P\u0661D",
]] + [(t, CALENDAR_ISO) for t in ["P1Y", "P1M", "P1Y2M3D", "-P0.5Y", "P1DT1H1M1Y"]])
def test_iso_parse_refuses(raises, text, message):
    with raises(ValueError, message.format(text)):
        Duration.parse_iso(text)


def test_iso_parse_takes_a_str(raises):
    with raises(TypeError, None, note="s"):
        Duration.parse_iso(b"PT1S")
