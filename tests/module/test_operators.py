"""+ and - of DateTime and OffsetDateTime: add_duration and difference under
other names, and NotImplemented for every other operand."""
import datetime as std
import random

import pytest

from quorvane import Date, DateTime, Duration, OffsetDateTime, Time, UtcOffset
from conftest import IS_PYPY

NS = 10**9
I128_MIN, I128_MAX = -(2**127), 2**127 - 1
MIN_SECS, MAX_SECS = -67768100567971200, 67767976233532799
MIN_NANOS, MAX_NANOS = MIN_SECS * NS, MAX_SECS * NS + NS - 1
OUT_OF_RANGE = "DateTime out of range: OutOfRange"


def at(nanos):
    return DateTime.from_unix_timestamp(nanos // NS, nanos % NS)


def random_instant(rng):
    pick = rng.randrange(4)
    if pick == 0:
        return MIN_NANOS + rng.randrange(10**15)
    if pick == 1:
        return MAX_NANOS - rng.randrange(10**15)
    if pick == 2:
        return rng.randrange(-10**18, 10**18)
    return rng.randint(MIN_NANOS, MAX_NANOS)


def random_span(rng):
    pick = rng.randrange(5)
    if pick == 0:
        return rng.choice([0, 1, -1, I128_MIN, I128_MAX, I128_MIN + 1, MAX_NANOS - MIN_NANOS,
                           MIN_NANOS - MAX_NANOS, MAX_NANOS - MIN_NANOS + 1])
    if pick == 1:
        return rng.randint(I128_MIN, I128_MAX)
    # From a nanosecond to beyond the whole range, either sign.
    return rng.choice([1, -1]) * (rng.getrandbits(rng.randrange(1, 100)))


def outcome(call):
    """The value, or the type and text of the exception."""
    try:
        return call()
    except Exception as error:  # noqa: BLE001 - compared below, type included
        return type(error), str(error)


def exact(nanos):
    """The instant at exact nanoseconds, or the range error."""
    return at(nanos) if MIN_NANOS <= nanos <= MAX_NANOS else (ValueError, OUT_OF_RANGE)


def test_datetime_operators_equal_the_methods_on_random_values():
    rng = random.Random(20241215)
    for _ in range(5000):
        n, k = random_instant(rng), random_span(rng)
        dt, dur = at(n), Duration.nanoseconds(k)
        added = outcome(lambda: dt.add_duration(dur))
        assert added == exact(n + k)
        assert outcome(lambda: dt + dur) == added
        assert outcome(lambda: dur + dt) == added
        # Subtraction is exact, even where negating the duration wraps.
        assert outcome(lambda: dt - dur) == exact(n - k)
        if k != I128_MIN:
            assert outcome(lambda: dt - dur) == outcome(lambda: dt.add_duration(-dur))
        other = at(random_instant(rng))
        assert dt - other == dt.difference(other)
        assert (dt - other).total_nanos() == n - other.unix_timestamp_nanos()


def test_offset_datetime_operators_equal_the_methods_on_random_values():
    rng = random.Random(1215)
    for _ in range(5000):
        n, k = random_instant(rng), random_span(rng)
        offset = UtcOffset.from_seconds(rng.choice([0, 3600, -34200, 86400, -86400,
                                                    rng.randint(-86400, 86400)]))
        odt, dur = OffsetDateTime.from_utc(at(n), offset), Duration.nanoseconds(k)
        added = outcome(lambda: odt.add_duration(dur))
        assert outcome(lambda: odt + dur) == added
        assert outcome(lambda: dur + odt) == added
        subtracted = outcome(lambda: odt - dur)
        expected = exact(n - k)
        if isinstance(expected, DateTime):
            assert subtracted == OffsetDateTime.from_utc(expected, offset)
            assert subtracted.offset == offset
        else:
            assert subtracted == expected
        other = OffsetDateTime.from_utc(at(random_instant(rng)),
                                        UtcOffset.from_seconds(rng.randint(-86400, 86400)))
        assert odt - other == odt.difference(other) == odt.utc - other.utc


@pytest.mark.parametrize("start,span", [
    (MAX_NANOS, 1), (MIN_NANOS, -1), (0, I128_MAX), (0, I128_MIN), (MIN_NANOS, I128_MAX),
])
def test_sums_out_of_range_raise_as_add_duration_does(raises, start, span):
    dur = Duration.nanoseconds(span)
    for value in (at(start), OffsetDateTime.from_utc(at(start), UtcOffset.from_seconds(-3600))):
        for call in (lambda: value + dur, lambda: dur + value, lambda: value.add_duration(dur)):
            with raises(ValueError, OUT_OF_RANGE):
                call()


@pytest.mark.parametrize("start,span", [(MAX_NANOS, -1), (MIN_NANOS, 1), (0, I128_MIN),
                                        (MIN_NANOS, I128_MIN), (MAX_NANOS, I128_MIN), (0, I128_MAX)])
def test_differences_out_of_range_raise_the_same_error(raises, start, span):
    # The most negative duration negates to itself: subtracting it must not add it.
    dur = Duration.nanoseconds(span)
    assert -Duration.nanoseconds(I128_MIN) == Duration.nanoseconds(I128_MIN)
    for value in (at(start), OffsetDateTime.from_utc(at(start), UtcOffset.from_seconds(3600))):
        with raises(ValueError, OUT_OF_RANGE):
            value - dur


def test_results_at_the_range_ends():
    first, last = at(MIN_NANOS), at(MAX_NANOS)
    assert first + Duration.nanoseconds(MAX_NANOS - MIN_NANOS) == last
    assert last - Duration.nanoseconds(MAX_NANOS - MIN_NANOS) == first
    assert Duration.nanoseconds(-1) + at(MIN_NANOS + 1) == first
    assert (last - first).total_nanos() == MAX_NANOS - MIN_NANOS
    assert (first - last).total_nanos() == MIN_NANOS - MAX_NANOS


def test_offset_of_the_left_operand_is_kept():
    india = OffsetDateTime.parse("2024-03-10T14:30:00+05:30")
    assert str(india + Duration.seconds(3600)) == "2024-03-10T15:30:00+05:30"
    assert str(Duration.seconds(3600) + india) == "2024-03-10T15:30:00+05:30"
    assert str(india - Duration.seconds(3600)) == "2024-03-10T13:30:00+05:30"
    same_instant = OffsetDateTime.parse("2024-03-10T09:00:00Z")
    assert india - same_instant == Duration.nanoseconds(0)
    assert OffsetDateTime.parse("2024-03-11T09:00:00-01:00") - india == Duration.seconds(25 * 3600)


def test_in_place_forms_and_sum_make_new_values():
    dt = DateTime.parse("2024-01-01T00:00:00Z")
    before = dt
    dt += Duration.seconds(60)
    dt -= Duration.seconds(1)
    assert str(dt) == "2024-01-01T00:00:59Z" and str(before) == "2024-01-01T00:00:00Z"
    assert sum([Duration.seconds(1)] * 3, before) == DateTime.parse("2024-01-01T00:00:03Z")


def test_duration_arithmetic_is_unchanged():
    assert Duration.nanoseconds(I128_MAX) + Duration.nanoseconds(1) == Duration.nanoseconds(I128_MIN)
    assert Duration.nanoseconds(I128_MIN) - Duration.nanoseconds(1) == Duration.nanoseconds(I128_MAX)
    assert Duration.seconds(2) - Duration.seconds(3) == Duration.seconds(-1)


DT = DateTime.parse("2024-01-01T00:00:00Z")
ODT = OffsetDateTime.parse("2024-01-01T00:00:00+01:00")
DUR = Duration.seconds(1)
OTHERS = [1, 1.5, None, "2024-01-01T00:00:00Z", std.timedelta(seconds=1),
          std.datetime(2024, 1, 1, tzinfo=std.timezone.utc), Date(2024, 1, 1), Time(1, 2, 3),
          UtcOffset.from_seconds(0)]


@pytest.mark.parametrize("left,right,both", [
    *[(value, other, True) for value in (DT, ODT) for other in OTHERS],
    *[(other, value, True) for value in (DT, ODT) for other in OTHERS],
    (DT, ODT, True), (ODT, DT, True), (DT, DT, False), (ODT, ODT, False),
])
def test_other_operands_are_left_to_python(left, right, both):
    # both: + and - raise; otherwise only + does (the same class subtracts).
    with pytest.raises(TypeError):
        left + right
    if both:
        with pytest.raises(TypeError):
            left - right


@pytest.mark.parametrize("value", [DT, ODT])
def test_duration_cannot_be_subtracted_from(value):
    with pytest.raises(TypeError):
        DUR - value
    assert Duration.__sub__(DUR, value) is NotImplemented


@pytest.mark.parametrize("call", [
    lambda: DateTime.__add__(DT, 1), lambda: DateTime.__add__(DT, ODT),
    lambda: DateTime.__sub__(DT, ODT), lambda: DateTime.__sub__(DT, 1.5),
    lambda: DateTime.__radd__(DT, DT), lambda: DateTime.__rsub__(DT, DUR),
    lambda: OffsetDateTime.__add__(ODT, DT), lambda: OffsetDateTime.__sub__(ODT, DT),
    lambda: OffsetDateTime.__rsub__(ODT, DUR), lambda: Duration.__add__(DUR, DT),
])
def test_unsupported_operands_return_not_implemented(call):
    assert call() is NotImplemented


def test_dates_and_times_have_no_operators_but_date_difference():
    for value in (Date(2024, 1, 1), Time(1, 2, 3)):
        for other in (1, value, DUR):
            with pytest.raises(TypeError):
                value + other
            if isinstance(value, Date) and other is value:
                assert value - other == 0
                continue
            with pytest.raises(TypeError):
                value - other


@pytest.mark.parametrize("call", [
    lambda: DateTime.__add__(5, DUR), lambda: DateTime.__sub__(None, DT),
    lambda: DateTime.__radd__(DUR, DT), lambda: DateTime.__rsub__(DUR, DT),
    lambda: OffsetDateTime.__add__(DUR, ODT), lambda: OffsetDateTime.__radd__(DUR, ODT),
    lambda: OffsetDateTime.__sub__(DT, ODT),
])
def test_foreign_receivers_never_reach_a_value(call):
    # CPython's slot wrappers refuse a receiver of another type; PyPy's pass
    # it on, and the operands are checked as they are for any other order.
    try:
        result = call()
    except TypeError:
        assert not IS_PYPY
        return
    assert IS_PYPY
    assert result is NotImplemented or result in (DT + DUR, DT - DUR, ODT + DUR)
