"""Duration arithmetic, rounding, timestamps in milliseconds and microseconds
and month arithmetic, checked with Hypothesis against oracles: Python's own
ints for the exact arithmetic on nanosecond counts, datetime.timedelta scaled
to nanoseconds, dateutil's relativedelta for months and years, and isodate for
ISO 8601 duration texts. Each runs over the whole range of its values.

QUORVANE_PROPERTY_EXAMPLES sets the examples per test (default 200).
"""
import datetime as std
import os

import pytest
from hypothesis import HealthCheck, example, given, settings, strategies as st

from quorvane import Date, DateTime, Duration, OffsetDateTime, UtcOffset

PROPERTY = settings(
    max_examples=int(os.environ.get("QUORVANE_PROPERTY_EXAMPLES", "200")),
    deadline=None,
    suppress_health_check=[HealthCheck.too_slow],
)

I64_MIN, I64_MAX = -(2**63), 2**63 - 1
I128_MIN, I128_MAX = -(2**127), 2**127 - 1
NS = 10**9
DAY = 86400 * NS
MIN_NANOS, MAX_NANOS = -67768100567971200 * NS, 67767976233532799 * NS + NS - 1
MIN_DAYS, MAX_DAYS = -784353015833, 784351576776
OUT_OF_RANGE = "Duration out of range: beyond 2^127 nanoseconds either way"
# Of floor, ceil and round, added after the first release: in words.
DATETIME_OUT_OF_RANGE = "DateTime out of range: beyond the years -2147483648 to 2147483647"
BAD_UNIT = "Invalid rounding unit: expected a Duration of 1 ns to 24 hours that divides a day"

# Counts spread over every magnitude, the ends of the range included.
counts = st.one_of(st.integers(I128_MIN, I128_MAX), st.integers(-(2**70), 2**70),
                   st.integers(-1000, 1000), st.sampled_from([I128_MIN, I128_MIN + 1, I128_MAX]))
# Operands: mostly within 128 bits, some beyond.
operands = st.one_of(counts, st.integers(-(2**140), 2**140))
instants = st.one_of(st.integers(MIN_NANOS, MAX_NANOS), st.integers(-(2**70), 2**70),
                     st.sampled_from([MIN_NANOS, MAX_NANOS]))
DAY_DIVISORS = sorted(2**a * 3**b * 5**c for a in range(17) for b in range(4) for c in range(12))
assert len(DAY_DIVISORS) == len(set(DAY_DIVISORS)) and all(DAY % u == 0 for u in DAY_DIVISORS)
units = st.sampled_from(DAY_DIVISORS)


def outcome(make):
    """The value make returns, or the text of the ValueError it raises."""
    try:
        return make()
    except ValueError as error:
        return str(error)


def as_duration(count):
    return Duration.nanoseconds(count) if I128_MIN <= count <= I128_MAX else OUT_OF_RANGE


def at(nanos):
    return DateTime.from_unix_timestamp(nanos // NS, nanos % NS)


@PROPERTY
@given(counts, operands)
@example(I128_MIN, -1)
@example(I128_MAX, 2)
@example(0, 2**200)
@example(1, I128_MIN)
@example(-1, I128_MIN)
def test_products_are_exact_or_out_of_range(count, factor):
    d = Duration.nanoseconds(count)
    expected = as_duration(count * factor)
    assert outcome(lambda: d * factor) == expected
    assert outcome(lambda: factor * d) == expected


@PROPERTY
@given(counts, operands)
@example(I128_MIN, -1)
@example(I128_MIN, 1)
@example(-1, 2**200)
@example(1, -(2**200))
@example(I128_MIN, 2**127)
def test_division_by_an_int_floors_as_python_ints_do(count, divisor):
    d = Duration.nanoseconds(count)
    if divisor == 0:
        for op in (lambda: d // 0, lambda: d % 0, lambda: divmod(d, 0)):
            with pytest.raises(ZeroDivisionError, match="^division by zero$"):
                op()
        return
    quotient, remainder = divmod(count, divisor)
    assert outcome(lambda: d // divisor) == as_duration(quotient)
    assert outcome(lambda: d % divisor) == as_duration(remainder)
    expected = (as_duration(quotient), as_duration(remainder))
    expected = next((e for e in expected if isinstance(e, str)), expected)
    assert outcome(lambda: divmod(d, divisor)) == expected


@PROPERTY
@given(counts, counts)
@example(I128_MIN, -1)
@example(I128_MIN, I128_MAX)
@example(I128_MAX, I128_MIN)
@example(1, I128_MIN)
def test_division_by_a_duration_floors_as_python_ints_do(count, divisor):
    a, b = Duration.nanoseconds(count), Duration.nanoseconds(divisor)
    if divisor == 0:
        for op in (lambda: a // b, lambda: a % b, lambda: divmod(a, b), lambda: a / b):
            with pytest.raises(ZeroDivisionError, match="^division by zero$"):
                op()
        return
    quotient, remainder = divmod(count, divisor)
    # The quotient is an int, exact even beyond 128 bits (2^127).
    assert a // b == quotient
    assert a % b == Duration.nanoseconds(remainder)
    assert divmod(a, b) == (quotient, Duration.nanoseconds(remainder))
    # Python divides ints with correct rounding: so must the ratio.
    assert a / b == count / divisor


@PROPERTY
@given(counts)
def test_abs_and_unary_plus(count):
    d = Duration.nanoseconds(count)
    assert outcome(lambda: abs(d)) == as_duration(abs(count))
    assert +d is d


@PROPERTY
@given(st.integers(-(10**16), 10**16), st.integers(-(10**16), 10**16), st.integers(-1000, 1000))
def test_against_timedelta_scaled_to_nanoseconds(us, other_us, factor):
    def nanos(delta):
        return ((delta.days * 86400 + delta.seconds) * 10**6 + delta.microseconds) * 1000

    a, b = std.timedelta(microseconds=us), std.timedelta(microseconds=other_us)
    da, db = Duration.microseconds(us), Duration.microseconds(other_us)
    assert (da * factor).total_nanos() == nanos(a * factor)
    assert abs(da).total_nanos() == nanos(abs(a))
    if other_us != 0:
        assert da // db == a // b
        assert (da % db).total_nanos() == nanos(a % b)
        assert da / db == a / b
    if factor != 0:
        # timedelta divides its microseconds, the duration its nanoseconds:
        # floor(1000 x / n) microseconds of the one are the other's nanoseconds.
        assert (da // factor).total_nanos() * 1000 == nanos(a * 1000 // factor)


@PROPERTY
@given(st.integers(-(2**60), 2**60), st.integers(-(2**60), 2**60), st.integers(-(2**60), 2**60))
def test_whole_unit_constructors(mins, hours, days):
    assert Duration.minutes(mins).total_nanos() == mins * 60 * NS
    assert Duration.hours(hours).total_nanos() == hours * 3600 * NS
    assert Duration.days(days).total_nanos() == days * DAY


@PROPERTY
@given(counts)
@example(I128_MIN)
@example(I128_MAX)
@example(0)
@example(-1)
@example(DAY)
def test_iso_text_round_trips(count):
    d = Duration.nanoseconds(count)
    text = d.format_iso()
    assert Duration.parse_iso(text) == d
    # The canonical form: every number but the seconds' fraction without
    # leading zeros, the fraction without trailing ones, no zero part.
    days, rest = divmod(abs(count), DAY)
    hours, rest = divmod(rest, 3600 * NS)
    minutes, rest = divmod(rest, 60 * NS)
    seconds, fraction = divmod(rest, NS)
    time = "".join(f"{v}{u}" for v, u in ((hours, "H"), (minutes, "M")) if v)
    if seconds or fraction:
        time += f"{seconds}.{fraction:09d}".rstrip("0").rstrip(".") + "S"
    expected = ("-" if count < 0 else "") + "P" + (f"{days}D" if days else "")
    expected += f"T{time}" if time else ("" if days else "T0S")
    assert text == expected


def iso_texts():
    number = st.integers(0, 10**6).map(str)

    @st.composite
    def build(draw):
        letters = draw(st.lists(st.sampled_from("WDHMS"), min_size=1, max_size=5, unique=True))
        letters.sort(key="WDHMS".index)
        parts = [draw(number) for _ in letters]
        # isodate scales the fraction of a larger unit in binary floating
        # point: only halves and quarters stay exact there.
        fractions = ["", ".5", ",25"] + ([".000001", ".123456"] if letters[-1] == "S" else [])
        fraction = draw(st.sampled_from(fractions))
        text = draw(st.sampled_from(["", "-", "+"])) + "P"
        for i, letter in enumerate(letters):
            if letter in "HMS" and "T" not in text:
                text += "T"
            text += parts[i] + (fraction if i == len(letters) - 1 else "") + letter
        return text

    return build()


@PROPERTY
@given(iso_texts())
@example("P2W")
@example("PT0,5S")
@example("-P1DT0.5S")
def test_iso_texts_agree_with_isodate(text):
    isodate = pytest.importorskip("isodate")
    try:
        expected = isodate.parse_duration(text)
    except (isodate.ISO8601Error, ValueError, OverflowError):
        # isodate limits: a timedelta of at most 999999999 days.
        return
    delta = expected
    nanos = ((delta.days * 86400 + delta.seconds) * 10**6 + delta.microseconds) * 1000
    assert Duration.parse_iso(text).total_nanos() == nanos


@PROPERTY
@given(st.integers(-(999999999 * 86400 * 10**6 - 1), 999999999 * 86400 * 10**6 - 1))
def test_formatted_texts_read_by_isodate(us):
    isodate = pytest.importorskip("isodate")
    d = Duration.nanoseconds(us * 1000)
    assert isodate.parse_duration(d.format_iso()) == std.timedelta(microseconds=us)


@PROPERTY
@given(instants, units)
@example(MAX_NANOS, DAY)
@example(MIN_NANOS, DAY)
@example(MAX_NANOS, 1)
def test_rounding_against_integer_arithmetic(nanos, unit):
    if not MIN_NANOS <= nanos <= MAX_NANOS:
        return
    dt, u = at(nanos), Duration.nanoseconds(unit)
    quotient, rest = divmod(nanos, unit)
    down = quotient * unit
    up = down + (unit if rest else 0)
    nearest = down + unit if 2 * rest > unit or (2 * rest == unit and quotient % 2) else down

    def expected(n):
        return at(n) if n <= MAX_NANOS else DATETIME_OUT_OF_RANGE

    assert dt.floor(u) == at(down)
    assert outcome(lambda: dt.ceil(u)) == expected(up)
    assert outcome(lambda: dt.round(u)) == expected(nearest)


@PROPERTY
@given(instants, units, st.integers(-86400, 86400))
def test_offset_rounding_on_the_local_clock(nanos, unit, offset_seconds):
    if not MIN_NANOS <= nanos <= MAX_NANOS:
        return
    offset = UtcOffset.from_seconds(offset_seconds)
    odt = OffsetDateTime.from_utc(at(nanos), offset)
    local = nanos + offset_seconds * NS
    quotient, rest = divmod(local, unit)
    down = quotient * unit
    results = {"floor": down, "ceil": down + (unit if rest else 0),
               "round": down + unit if 2 * rest > unit or (2 * rest == unit and quotient % 2) else down}
    for name, rounded_local in results.items():
        utc = rounded_local - offset_seconds * NS
        if not MIN_NANOS <= local <= MAX_NANOS:
            expected = DATETIME_OUT_OF_RANGE
        elif MIN_NANOS <= utc <= MAX_NANOS and rounded_local <= MAX_NANOS:
            expected = OffsetDateTime.from_utc(at(utc), offset)
        else:
            expected = DATETIME_OUT_OF_RANGE
        assert outcome(lambda: getattr(odt, name)(Duration.nanoseconds(unit))) == expected


@PROPERTY
@given(st.one_of(st.integers(1, 2 * DAY), st.integers(I128_MIN, 0)))
def test_units_that_do_not_divide_a_day_are_refused(unit):
    if unit in DAY_DIVISORS:
        return
    dt = at(0)
    odt = OffsetDateTime.from_utc(dt, UtcOffset.from_seconds(3600))
    for op in (dt.floor, dt.ceil, dt.round, odt.floor, odt.ceil, odt.round):
        with pytest.raises(ValueError) as info:
            op(Duration.nanoseconds(unit))
        assert str(info.value) == BAD_UNIT


@PROPERTY
@given(instants)
@example(MIN_NANOS)
@example(MAX_NANOS)
@example(-1)
def test_milli_and_micro_timestamps(nanos):
    for scale, read, make in ((10**6, "unix_timestamp_millis", DateTime.from_unix_timestamp_millis),
                              (10**3, "unix_timestamp_micros", DateTime.from_unix_timestamp_micros)):
        count = nanos // scale
        if MIN_NANOS <= count * scale <= MAX_NANOS:
            assert make(count) == at(count * scale)
        else:
            assert outcome(lambda: make(count)) == "Invalid timestamp: beyond the years -2147483648 to 2147483647"
        if MIN_NANOS <= nanos <= MAX_NANOS:
            dt = at(nanos)
            assert getattr(dt, read)() == count
            odt = OffsetDateTime.from_utc(dt, UtcOffset.from_seconds(-3600))
            assert getattr(odt, read)() == count


@PROPERTY
@given(instants, st.integers(-86400, 86400))
def test_field_shortcuts(nanos, offset_seconds):
    if not MIN_NANOS <= nanos <= MAX_NANOS:
        return
    dt = at(nanos)
    odt = OffsetDateTime.from_utc(dt, UtcOffset.from_seconds(offset_seconds))
    values = [(dt, dt)]
    local_nanos = nanos + offset_seconds * NS
    if MIN_NANOS <= local_nanos <= MAX_NANOS:
        values.append((odt, odt.to_local()))
    else:
        with pytest.raises(ValueError, match="^Local datetime out of range: OutOfRange$"):
            odt.year
    for value, local in values:
        assert (value.year, value.month, value.day) == (local.date.year, local.date.month,
                                                        local.date.day)
        assert (value.hour, value.minute, value.second, value.nanosecond) == (
            local.time.hour, local.time.minute, local.time.second, local.time.nanosecond)


dates = st.one_of(st.dates(), st.integers(MIN_DAYS, MAX_DAYS).map(Date.from_days_since_unix_epoch))


def to_date(value):
    return value if isinstance(value, Date) else Date(value.year, value.month, value.day)


@PROPERTY
@given(st.dates(), st.integers(-120000, 120000))
@example(std.date(2024, 1, 31), 1)
@example(std.date(2024, 3, 31), -1)
@example(std.date(2023, 1, 29), 1)
def test_add_months_and_years_against_relativedelta(day, n):
    relativedelta = pytest.importorskip("dateutil.relativedelta").relativedelta
    d = to_date(day)
    for method, delta in ((d.add_months, relativedelta(months=n)),
                          (d.add_years, relativedelta(years=n // 12))):
        try:
            expected = to_date(day + delta)
        except (OverflowError, ValueError):  # beyond datetime's years 1 to 9999
            continue
        amount = n if method == d.add_months else n // 12
        assert method(amount) == expected


@PROPERTY
@given(dates, st.integers(I64_MIN, I64_MAX))
@example(Date(2147483647, 12, 31), 1)
@example(Date(-2147483648, 1, 1), -1)
@example(Date(2024, 1, 1), I64_MAX)
@example(Date(2024, 1, 1), I64_MIN)
def test_add_months_over_the_whole_range(day, n):
    d = to_date(day)
    months = d.year * 12 + d.month - 1 + n
    year, month = divmod(months, 12)
    if not -(2**31) <= year < 2**31:
        assert outcome(lambda: d.add_months(n)) == "Date out of range: beyond the years -2147483648 to 2147483647"
        return
    month += 1
    leap = year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)
    length = [31, 29 if leap else 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1]
    assert d.add_months(n) == Date(year, month, min(d.day, length))


@PROPERTY
@given(dates, dates)
@example(Date(-2147483648, 1, 1), Date(2147483647, 12, 31))
def test_date_difference(a, b):
    da, db = to_date(a), to_date(b)
    expected = db.days_since_unix_epoch() - da.days_since_unix_epoch()
    assert da.days_until(db) == expected == db - da
    if isinstance(a, std.date) and isinstance(b, std.date):
        assert db - da == (b - a).days
