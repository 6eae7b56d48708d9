"""Properties checked with Hypothesis.

Against the standard library's datetime over its range (years 1 to 9999): day
counts, weekdays, ordinals, Unix time, day and duration arithmetic, and every
text that both parsers accept. Laws over each class's whole range: printers
and parsers round-trip, additions are undone by their negation, ordering
follows the instant, hashes follow equality, and a failure is always the
documented exception, never a wrong value.

QUORVANE_PROPERTY_EXAMPLES sets the examples per test (default 200).
"""
import datetime as std
import os
import re
import sys

import pytest
from hypothesis import HealthCheck, example, given, settings, strategies as st

from quorvane import Date, DateTime, Duration, OffsetDateTime, Time, UtcOffset
from conftest import IS_PYPY

PROPERTY = settings(
    max_examples=int(os.environ.get("QUORVANE_PROPERTY_EXAMPLES", "200")),
    deadline=None,
    suppress_health_check=[HealthCheck.too_slow],
)

I32_MIN, I32_MAX = -(2**31), 2**31 - 1
I64_MIN, I64_MAX = -(2**63), 2**63 - 1
I128_MIN, I128_MAX = -(2**127), 2**127 - 1
NS = 10**9
MIN_DAYS, MAX_DAYS = -784353015833, 784351576776
MIN_SECS, MAX_SECS = -67768100567971200, 67767976233532799
MIN_NANOS, MAX_NANOS = MIN_SECS * NS, MAX_SECS * NS + NS - 1
EPOCH = std.datetime(1970, 1, 1)
EPOCH_UTC = std.datetime(1970, 1, 1, tzinfo=std.timezone.utc)
EPOCH_ORDINAL = std.date(1970, 1, 1).toordinal()
WEEKDAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"]
WHITE_SPACE = ("\t\n\x0b\x0c\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007"
               "\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000")
DATETIME_PARSE_MESSAGE = ("Invalid datetime string '{}'. "
                          "Expected format: YYYY-MM-DDTHH:MM:SS[.fffffffff]Z")
OFFSET_PARSE_MESSAGE = ("Invalid offset datetime string '{}'. "
                        "Expected RFC 3339 format: YYYY-MM-DDTHH:MM:SS[.fffffffff][Z|\u00b1HH:MM]")
NAMESPACE = {"Date": Date, "Time": Time, "DateTime": DateTime, "Duration": Duration,
             "UtcOffset": UtcOffset, "OffsetDateTime": OffsetDateTime}


def rebuilt(value):
    return eval(repr(value), dict(NAMESPACE))


def micros(delta):
    return (delta.days * 86400 + delta.seconds) * 10**6 + delta.microseconds


def in_range(low, value, high):
    return low <= value <= high


def raises_exactly(exception, message, call, *args):
    with pytest.raises(exception) as info:
        call(*args)
    assert type(info.value) is exception and str(info.value) == message


# ---------------------------------------------------------------------------
# Strategies: the whole range with extra weight at its ends and near the epoch.

def weighted(low, high, near=()):
    edges = [low, low + 1, high - 1, high, *near]
    return st.one_of(st.integers(low, high), st.sampled_from(edges),
                     st.integers(max(low, -10**6), min(high, 10**6)))


day_counts = weighted(MIN_DAYS, MAX_DAYS, near=(-719162, -719528, 0, -1, 2932896))
dates = day_counts.map(Date.from_days_since_unix_epoch)
times = st.builds(Time, st.integers(0, 23), st.integers(0, 59), st.integers(0, 59),
                  st.one_of(st.just(0), st.integers(0, NS - 1), st.sampled_from([1, NS - 1])))
instants = weighted(MIN_NANOS, MAX_NANOS, near=(0, -1, -NS // 2))
spans = st.one_of(st.integers(I128_MIN, I128_MAX), st.integers(-(2**90), 2**90),
                  st.integers(-10**15, 10**15), st.sampled_from([0, 1, -1, I128_MIN, I128_MAX]))
offsets = st.one_of(st.integers(-86400, 86400), st.integers(-1439, 1439).map(lambda m: m * 60),
                    st.sampled_from([0, 1, -1, 86400, -86400, 86340, -86340]))


def datetime_at(nanos):
    return DateTime.from_unix_timestamp(nanos // NS, nanos % NS)


std_datetimes = st.datetimes(min_value=std.datetime(1, 1, 1), max_value=std.datetime(9999, 12, 31, 23, 59, 59, 999999))


def ours(d):
    """The quorvane value of a standard library date or (naive) datetime."""
    if isinstance(d, std.datetime):
        return DateTime(ours(d.date()), Time(d.hour, d.minute, d.second, d.microsecond * 1000))
    return Date(d.year, d.month, d.day)


# ---------------------------------------------------------------------------
# Against the standard library

@PROPERTY
@given(st.dates())
def test_date_counts_weekday_and_ordinal_match_the_standard_library(d):
    q = ours(d)
    days = d.toordinal() - EPOCH_ORDINAL
    assert q.days_since_unix_epoch() == days
    assert Date.from_days_since_unix_epoch(days) == q
    assert q.weekday().number_from_monday() == d.isoweekday()
    assert str(q.weekday()) == WEEKDAYS[d.weekday()]
    assert q.ordinal() == d.timetuple().tm_yday
    assert str(q) == d.isoformat()


@PROPERTY
@given(st.dates(), st.integers(-4_000_000, 4_000_000))
def test_add_days_matches_the_standard_library(d, days):
    try:
        expected = d + std.timedelta(days=days)
    except OverflowError:  # beyond year 9999 or before year 1, where only ours goes
        assert ours(d).add_days(days).days_since_unix_epoch() == \
            d.toordinal() - EPOCH_ORDINAL + days
    else:
        assert ours(d).add_days(days) == ours(expected)


@PROPERTY
@given(std_datetimes, st.integers(0, 999))
def test_unix_time_matches_the_standard_library(d, extra_nanos):
    q = DateTime(ours(d.date()), Time(d.hour, d.minute, d.second, d.microsecond * 1000 + extra_nanos))
    us = micros(d - EPOCH)
    assert q.unix_timestamp() == us // 10**6
    assert q.unix_timestamp_nanos() == us * 1000 + extra_nanos
    assert DateTime.from_unix_timestamp(us // 10**6, us % 10**6 * 1000 + extra_nanos) == q


@PROPERTY
@given(std_datetimes, st.integers(I32_MIN, I32_MAX))
def test_from_unix_timestamp_borrows_like_the_standard_library(d, nanos):
    secs = micros(d - EPOCH) // 10**6
    total = secs * NS + nanos
    try:
        expected = EPOCH + std.timedelta(microseconds=total // 1000)
    except OverflowError:
        return
    q = DateTime.from_unix_timestamp(secs, nanos)
    assert q.date == ours(expected.date())
    assert (q.time.hour, q.time.minute, q.time.second) == (expected.hour, expected.minute, expected.second)
    assert q.time.nanosecond == expected.microsecond * 1000 + total % 1000


@PROPERTY
@given(std_datetimes, std_datetimes)
def test_difference_and_add_duration_match_the_standard_library(a, b):
    delta = a - b
    difference = ours(a).difference(ours(b))
    assert difference.total_nanos() == micros(delta) * 1000
    assert ours(b).add_duration(difference) == ours(a)
    assert ours(b).add_duration(Duration.microseconds(micros(delta))) == ours(b + delta)


# Texts near the ISO forms, in the variants that the two parsers disagree
# about: field widths, signs, separators, fraction lengths and zone forms.
def field(low, high, widths=(2, 2, 2, 1, 3)):
    return st.tuples(st.integers(low, high), st.sampled_from(widths)).map(lambda p: str(p[0]).zfill(p[1]))


years = st.one_of(st.integers(1, 9999).map(lambda y: str(y).zfill(4)),
                  st.sampled_from(["0000", "+2024", "-0001", "02024", "10000", "1"]))
date_texts = st.builds(lambda y, m, d: f"{y}-{m}-{d}", years, field(0, 13), field(0, 32))
fractions = st.one_of(st.just(""), st.integers(0, 10).flatmap(
    lambda n: st.text("0123456789", min_size=n, max_size=n).map(lambda f: "." + f)))
time_texts = st.builds(lambda h, m, s, f: f"{h}:{m}:{s}{f}", field(0, 24), field(0, 60),
                       field(0, 60, widths=(2, 2, 2, 3)), fractions)
zones = st.one_of(
    st.sampled_from(["", "Z", "z", "+00:00", "-00:00", "+24:00", "+05:30:15", " Z", "+05:", "+5:30"]),
    st.builds(lambda sign, h, m, colon: f"{sign}{h}{colon}{m}", st.sampled_from("+-"),
              field(0, 24, widths=(2,)), field(0, 60, widths=(2,)), st.sampled_from([":", ""])),
    st.builds(lambda sign, h: f"{sign}{h}", st.sampled_from("+-"), field(0, 24, widths=(2,))))
variant_datetime_texts = st.builds(lambda d, sep, t, z: f"{d}{sep}{t}{z}", date_texts,
                                   st.sampled_from(["T", "T", " ", "t"]), time_texts, zones)
# The forms both accept most often: canonical fields, fractions of three or six
# digits, and 'Z' or +HH:MM.
canonical_zones = st.one_of(st.sampled_from(["Z", "+00:00", "-00:00"]), st.builds(
    lambda sign, h, m: f"{sign}{h:02}:{m:02}", st.sampled_from("+-"), st.integers(0, 23), st.integers(0, 59)))
canonical_datetime_texts = st.builds(
    lambda d, digits, extra, sep, zone: d.replace(microsecond=0).isoformat(sep)
    + ("." + f"{d.microsecond:06}{extra:03}"[:digits] if digits else "") + zone,
    std_datetimes, st.sampled_from([0, 0, 3, 6, 1, 9]), st.integers(0, 999), st.sampled_from("T "),
    canonical_zones)
datetime_texts = st.one_of(canonical_datetime_texts, variant_datetime_texts)


def seconds_field_digits(text):
    match = re.search(r"[T ]\d+:\d+:(\d+)", text)
    return len(match.group(1)) if match else 0


def date_part_length(text):
    """Characters before the separator as our grammar finds it: the first T,
    else the first space."""
    sep = text.find("T")
    return sep if sep >= 0 else text.find(" ")


def stdlib_misreads(text):
    """Texts where the standard library's reading is not the grammar's.

    Its fromisoformat reads the date from the first ten characters and takes
    the eleventh as the separator, whatever it is: PyPy 3.9 reads
    2024-01-010 1:00:00+01:00 (day 010, then a space) as 2024-01-01 01:00.
    CPython 3.11 reads a three-digit seconds field before a zone by dropping
    its last digit: 01:23:045Z is 01:23:04 there, 01:23:45 here."""
    if date_part_length(text) != 10:
        return True
    return not IS_PYPY and seconds_field_digits(text) > 2


def attempt(parse, text):
    try:
        return parse(text)
    except ValueError:
        return None


@PROPERTY
@given(date_texts)
def test_date_texts_both_accept_have_one_value(text):
    theirs, mine = attempt(std.date.fromisoformat, text), attempt(Date.parse, text)
    if theirs is not None and mine is not None:
        assert mine == ours(theirs)


@PROPERTY
@given(time_texts)
def test_time_texts_both_accept_have_one_value(text):
    theirs, mine = attempt(std.time.fromisoformat, text), attempt(Time.parse, text)
    if theirs is not None and mine is not None:
        assert (mine.hour, mine.minute, mine.second, mine.nanosecond // 1000) == \
            (theirs.hour, theirs.minute, theirs.second, theirs.microsecond)


@PROPERTY
@given(datetime_texts)
@example("2024-03-10T14:30:00+05:30")
@example("2024-01-01T00:30:00-00:00")
@example("2024-01-01T12:00:00.123456789Z")
def test_datetime_texts_both_accept_have_one_instant_and_fields(text):
    theirs = attempt(std.datetime.fromisoformat, text)
    if theirs is None or stdlib_misreads(text):
        return
    offset = attempt(OffsetDateTime.parse, text)
    if offset is not None:
        assert theirs.utcoffset() is not None
        local = offset.to_local()
        # The standard library keeps microseconds and drops further digits.
        assert local.date == ours(theirs.date())
        assert (local.time.hour, local.time.minute, local.time.second, local.time.nanosecond // 1000) == \
            (theirs.hour, theirs.minute, theirs.second, theirs.microsecond)
        assert offset.offset.as_seconds() == theirs.utcoffset().total_seconds()
        assert offset.unix_timestamp_nanos() // 1000 == micros(theirs - EPOCH_UTC)
    utc = attempt(DateTime.parse, text)
    if utc is not None:
        assert theirs.utcoffset() == std.timedelta(0)
        assert utc.date == ours(theirs.date())
        assert utc.time.nanosecond // 1000 == theirs.microsecond
        assert utc.unix_timestamp_nanos() // 1000 == micros(theirs - EPOCH_UTC)


# Texts the standard library misreads or refuses, kept with the value our
# grammar gives and the standard library's reading of them: (day, hour,
# minute, second), or None where it refuses the text. Its reading depends on
# the interpreter: CPython's fromisoformat took more forms from 3.11 on.
DOCUMENTED_DIFFERENCES = [
    # text, our local fields and offset, CPython 3.11+, CPython 3.9-3.10, PyPy 3.9
    ("2024-01-01T01:23:045Z", (2024, 1, 1, 1, 23, 45, 0, 0), (1, 1, 23, 4), None, None),
    ("2024-01-01T01:23:045+05:30", (2024, 1, 1, 1, 23, 45, 0, 19800), (1, 1, 23, 4), (1, 1, 23, 4),
     None),
    ("2024-01-01T01:23:45Z", (2024, 1, 1, 1, 23, 45, 0, 0), (1, 1, 23, 45), None, None),
    ("2024-01-01T01:23:45.5Z", (2024, 1, 1, 1, 23, 45, 500000000, 0), (1, 1, 23, 45), None, None),
    ("2024-01-010 1:00:00+01:00", (2024, 1, 10, 1, 0, 0, 0, 3600), None, None, (1, 1, 0, 0)),
    ("0001-01-010 0:00:00+00:00", (1, 1, 10, 0, 0, 0, 0, 0), None, None, (1, 0, 0, 0)),
]


@pytest.mark.parametrize("text, expected, cpython, cpython_before_311, pypy", DOCUMENTED_DIFFERENCES)
def test_documented_differences_from_the_standard_library(text, expected, cpython,
                                                          cpython_before_311, pypy):
    value = OffsetDateTime.parse(text)
    local = value.to_local()
    assert (local.date.year, local.date.month, local.date.day, local.time.hour, local.time.minute,
            local.time.second, local.time.nanosecond, value.offset.as_seconds()) == expected
    theirs = attempt(std.datetime.fromisoformat, text)
    reading = None if theirs is None else (theirs.day, theirs.hour, theirs.minute, theirs.second)
    if IS_PYPY:
        assert reading == pypy
    else:
        assert reading == (cpython if sys.version_info >= (3, 11) else cpython_before_311)


# ---------------------------------------------------------------------------
# Laws over the whole range

@PROPERTY
@given(dates, st.one_of(st.integers(I64_MIN + 1, I64_MAX), st.integers(-(2 * MAX_DAYS), 2 * MAX_DAYS),
                        st.integers(-1000, 1000)))
def test_date_round_trips_and_add_days(d, days):
    assert Date.parse(str(d)) == d and rebuilt(d) == d
    assert hash(Date.parse(str(d))) == hash(d)
    count = d.days_since_unix_epoch()
    assert Date.from_days_since_unix_epoch(count) == d
    assert Date(d.year, d.month, d.day) == d
    if in_range(MIN_DAYS, count + days, MAX_DAYS):
        moved = d.add_days(days)
        assert moved.days_since_unix_epoch() == count + days
        assert moved.add_days(-days) == d
    else:
        raises_exactly(ValueError, "Date out of range: OutOfRange", d.add_days, days)


@PROPERTY
@given(st.one_of(day_counts, st.integers(I64_MIN, I64_MAX)))
def test_day_counts_convert_exactly_where_in_range(days):
    if in_range(MIN_DAYS, days, MAX_DAYS):
        d = Date.from_days_since_unix_epoch(days)
        assert d.days_since_unix_epoch() == days
        assert d.weekday().number_from_monday() == (days + 3) % 7 + 1
    else:
        raises_exactly(ValueError, "Invalid date: OutOfRange", Date.from_days_since_unix_epoch, days)


@PROPERTY
@given(times, st.integers(0, 3), st.integers(0, 8))
def test_time_round_trips_through_every_spelling(t, zeros, trailing):
    assert Time.parse(str(t)) == t and rebuilt(t) == t
    pad = "0" * zeros
    spelled = f"{pad}{t.hour}:{pad}{t.minute}:{pad}{t.second}"
    if t.nanosecond or trailing:
        fraction = str(t.nanosecond).zfill(9).rstrip("0") or "0"
        spelled += "." + (fraction + "0" * trailing)[:9]
    other = Time.parse(spelled)
    assert other == t and hash(other) == hash(t)
    assert t.nanos_since_midnight() == t.seconds_since_midnight() * NS + t.nanosecond


@PROPERTY
@given(instants, spans)
def test_datetime_round_trips_and_add_duration(nanos, span):
    dt = datetime_at(nanos)
    assert dt.unix_timestamp_nanos() == nanos and dt.unix_timestamp() == nanos // NS
    assert DateTime.parse(str(dt)) == dt and rebuilt(dt) == dt
    assert DateTime(dt.date, dt.time) == dt
    assert DateTime.from_unix_timestamp(dt.unix_timestamp(), dt.time.nanosecond) == dt
    duration = Duration.nanoseconds(span)
    if in_range(MIN_NANOS, nanos + span, MAX_NANOS):
        moved = dt.add_duration(duration)
        assert moved.unix_timestamp_nanos() == nanos + span
        assert moved.add_duration(-duration) == dt
        assert moved.difference(dt) == duration
    else:
        raises_exactly(ValueError, "DateTime out of range: OutOfRange", dt.add_duration, duration)


@PROPERTY
@given(st.one_of(st.integers(I64_MIN, I64_MAX), instants.map(lambda n: n // NS)), st.integers(I32_MIN, I32_MAX))
def test_from_unix_timestamp_is_exact_where_in_range(secs, nanos):
    total = secs * NS + nanos
    if in_range(MIN_NANOS, total, MAX_NANOS):
        assert DateTime.from_unix_timestamp(secs, nanos).unix_timestamp_nanos() == total
    else:
        raises_exactly(ValueError, "Invalid timestamp: OutOfRange", DateTime.from_unix_timestamp, secs, nanos)


@PROPERTY
@given(instants, offsets, spans)
def test_offset_datetime_round_trips_and_add_duration(nanos, seconds, span):
    offset = UtcOffset.from_seconds(seconds)
    value = OffsetDateTime.from_utc(datetime_at(nanos), offset)
    assert value.unix_timestamp_nanos() == nanos and value.utc == datetime_at(nanos)
    local_nanos = nanos + seconds * NS
    if in_range(MIN_NANOS, local_nanos, MAX_NANOS):
        local = value.to_local()
        assert local.unix_timestamp_nanos() == local_nanos
        assert OffsetDateTime.from_local(local.date, local.time, offset) == value
        if seconds % 60 == 0 and abs(seconds) < 86400:
            assert OffsetDateTime.parse(str(value)) == value and rebuilt(value) == value
    else:
        raises_exactly(ValueError, "Local datetime out of range: OutOfRange", value.to_local)
        with pytest.raises(BaseException) as info:
            str(value)
        assert not isinstance(info.value, Exception)
        assert str(info.value) == "OffsetDateTime local representation out of range: OutOfRange"
    duration = Duration.nanoseconds(span)
    if in_range(MIN_NANOS, nanos + span, MAX_NANOS):
        moved = value.add_duration(duration)
        assert moved.unix_timestamp_nanos() == nanos + span and moved.offset == offset
        assert moved.add_duration(-duration) == value
        assert moved.difference(value) == duration
    else:
        raises_exactly(ValueError, "DateTime out of range: OutOfRange", value.add_duration, duration)


def wrap128(n):
    return (n - I128_MIN) % 2**128 + I128_MIN


@PROPERTY
@given(spans, spans)
def test_duration_arithmetic_wraps_and_undoes(a, b):
    x, y = Duration.nanoseconds(a), Duration.nanoseconds(b)
    assert (x + y).total_nanos() == wrap128(a + b)
    assert (x - y).total_nanos() == wrap128(a - b)
    assert (x + y) - y == x and -(-x) == x and x - y == x + (-y)
    assert rebuilt(x) == x and str(x) == f"Duration({a} ns)"
    assert x.total_seconds() == float(a) / 1e9


def check_order(a, b, key_a, key_b, equal):
    """The six comparisons follow the keys; == is `equal`; equal values hash alike."""
    assert (a < b) == (key_a < key_b) and (a > b) == (key_a > key_b)
    assert (a <= b) == (key_a <= key_b) and (a >= b) == (key_a >= key_b)
    assert (a == b) == equal and (a != b) == (not equal)
    if equal:
        assert hash(a) == hash(b)


def pairs(values, near):
    """Two values that are often equal or close."""
    return values.flatmap(lambda a: st.tuples(st.just(a), st.one_of(st.just(a), near(a), values)))


@PROPERTY
@given(pairs(instants, lambda n: st.integers(max(MIN_NANOS, n - NS), min(MAX_NANOS, n + NS))))
def test_datetime_order_follows_unix_nanoseconds(pair):
    a, b = (datetime_at(n) for n in pair)
    check_order(a, b, a.unix_timestamp_nanos(), b.unix_timestamp_nanos(), pair[0] == pair[1])
    # Equal values reached another way hash alike too.
    assert hash(DateTime.parse(str(a))) == hash(a)


@PROPERTY
@given(pairs(day_counts, lambda n: st.integers(max(MIN_DAYS, n - 40), min(MAX_DAYS, n + 40))))
def test_date_order_follows_day_counts(pair):
    a, b = (Date.from_days_since_unix_epoch(n) for n in pair)
    check_order(a, b, pair[0], pair[1], pair[0] == pair[1])


@PROPERTY
@given(times, times)
def test_time_order_follows_nanoseconds_since_midnight(a, b):
    same = Time(a.hour, a.minute, a.second, a.nanosecond)
    check_order(a, same, 0, 0, True)
    check_order(a, b, a.nanos_since_midnight(), b.nanos_since_midnight(), (a.hour, a.minute, a.second, a.nanosecond) == (b.hour, b.minute, b.second, b.nanosecond))


@PROPERTY
@given(pairs(spans, lambda n: st.integers(max(I128_MIN, n - 2), min(I128_MAX, n + 2))), offsets, offsets)
def test_duration_and_offset_order(pair, s, t):
    a, b = (Duration.nanoseconds(n) for n in pair)
    check_order(a, b, pair[0], pair[1], pair[0] == pair[1])
    check_order(Duration.nanoseconds(pair[0]), a, 0, 0, True)
    check_order(UtcOffset.from_seconds(s), UtcOffset.from_seconds(t), s, t, s == t)


@PROPERTY
@given(pairs(instants, lambda n: st.integers(max(MIN_NANOS, n - NS), min(MAX_NANOS, n + NS))), offsets, offsets)
def test_offset_datetime_orders_by_instant_and_equals_by_fields(pair, s, t):
    a = OffsetDateTime.from_utc(datetime_at(pair[0]), UtcOffset.from_seconds(s))
    b = OffsetDateTime.from_utc(datetime_at(pair[1]), UtcOffset.from_seconds(t))
    check_order(a, b, pair[0], pair[1], pair[0] == pair[1] and s == t)
    assert a.difference(b).total_nanos() == pair[0] - pair[1]


# ---------------------------------------------------------------------------
# Integer arguments: a value with exactly those fields, or the documented error.

def any_int(low, high, valid=None, limits=()):
    """Integers valid for the field, in its machine type's range, at and just
    outside the ends of both, and far beyond."""
    valid = valid or (low, high)
    return st.one_of(st.integers(*valid), st.integers(*valid), st.integers(low, high),
                     st.sampled_from([low - 1, high + 1, low, high, valid[0] - 1, valid[1] + 1, *limits]),
                     st.integers(-(2**70), 2**70))


OVERFLOW = "out of range integral type conversion attempted"


def conversion_error(value, low, high):
    """The error converting value to [low, high] raises, or None when it fits."""
    if low <= value <= high:
        return None
    # Beyond 64 bits the interpreter's own conversion refuses it first.
    return OverflowError if not I64_MIN <= value <= I64_MAX else (OverflowError, OVERFLOW)


def expect(call, errors, check):
    """Calls; the first conversion error in parameter order must be raised,
    else `check` is given the result or the ValueError."""
    error = next((e for e in errors if e is not None), None)
    if error is not None:
        exception, message = error if isinstance(error, tuple) else (error, None)
        with pytest.raises(exception) as info:
            call()
        assert type(info.value) is exception
        assert message is None or str(info.value) == message
        return
    try:
        result = call()
    except ValueError as failure:
        check(None, str(failure))
    else:
        check(result, None)


@PROPERTY
@given(any_int(I32_MIN, I32_MAX, (-3000, 3000), (1900, 2000)), any_int(0, 255, (1, 12)),
       any_int(0, 255, (1, 31)))
@example(2023, 2, 29)
@example(1900, 2, 29)
@example(2024, 4, 31)
def test_date_constructor_takes_any_int(year, month, day):
    def check(value, message):
        if I32_MIN <= year <= I32_MAX and 1 <= month <= 12 and 1 <= day <= month_length(year, month):
            assert value is not None and (value.year, value.month, value.day) == (year, month, day)
        else:
            assert message == "Invalid date: InvalidDate"
    expect(lambda: Date(year, month, day),
           [conversion_error(year, I32_MIN, I32_MAX), conversion_error(month, 0, 255),
            conversion_error(day, 0, 255)], check)


@PROPERTY
@given(any_int(0, 255, (0, 23)), any_int(0, 255, (0, 59)), any_int(0, 255, (0, 59)),
       any_int(0, 2**32 - 1, (0, NS - 1)))
def test_time_constructor_takes_any_int(hour, minute, second, nanosecond):
    def check(value, message):
        if hour <= 23 and minute <= 59 and second <= 59 and nanosecond < NS:
            assert value is not None and fields(value) == (hour, minute, second, nanosecond)
        else:
            assert message == "Invalid time: InvalidTime"
    expect(lambda: Time(hour, minute, second, nanosecond),
           [conversion_error(hour, 0, 255), conversion_error(minute, 0, 255),
            conversion_error(second, 0, 255), conversion_error(nanosecond, 0, 2**32 - 1)], check)


@PROPERTY
@given(any_int(I32_MIN, I32_MAX, (-86400, 86400)), st.booleans(), any_int(0, 255, (0, 23)),
       any_int(0, 255, (0, 59)))
def test_offset_constructors_take_any_int(seconds, positive, hours, minutes):
    def check_seconds(value, message):
        if abs(seconds) <= 86400:
            assert value is not None and value.as_seconds() == seconds
        else:
            assert message == "Invalid offset: OutOfRange"

    def check_hours_minutes(value, message):
        if hours <= 23 and minutes <= 59:
            assert value is not None and value.as_seconds() == (1 if positive else -1) * (hours * 3600 + minutes * 60)
        else:
            assert message == "Invalid offset: OutOfRange"
    expect(lambda: UtcOffset.from_seconds(seconds), [conversion_error(seconds, I32_MIN, I32_MAX)], check_seconds)
    expect(lambda: UtcOffset.from_hours_minutes(positive, hours, minutes),
           [conversion_error(hours, 0, 255), conversion_error(minutes, 0, 255)], check_hours_minutes)


@PROPERTY
@given(any_int(I64_MIN, I64_MAX, (MIN_SECS, MAX_SECS)), any_int(I128_MIN, I128_MAX),
       any_int(I32_MIN, I32_MAX, (-NS, NS), (-1, 0)))
def test_duration_and_timestamp_constructors_take_any_int(count, nanos, extra):
    for make, unit in ((Duration.seconds, NS), (Duration.milliseconds, 10**6), (Duration.microseconds, 1000)):
        if I64_MIN <= count <= I64_MAX:
            assert make(count).total_nanos() == count * unit
        else:
            with pytest.raises(OverflowError):
                make(count)
    if I128_MIN <= nanos <= I128_MAX:
        assert Duration.nanoseconds(nanos).total_nanos() == nanos
    else:
        with pytest.raises(OverflowError):
            Duration.nanoseconds(nanos)

    def check(value, message):
        if in_range(MIN_NANOS, count * NS + extra, MAX_NANOS):
            assert value is not None and value.unix_timestamp_nanos() == count * NS + extra
        else:
            assert message == "Invalid timestamp: OutOfRange"
    expect(lambda: DateTime.from_unix_timestamp(count, extra),
           [OverflowError if not I64_MIN <= count <= I64_MAX else None,
            conversion_error(extra, I32_MIN, I32_MAX)], check)


# ---------------------------------------------------------------------------
# Parsers on any text: the value the grammar gives, or the documented error.

DIGITS = "[0-9]+"
DATE_FORM = re.compile(rf"([+-]?)({DIGITS})-({DIGITS})-({DIGITS})")
TIME_FORM = re.compile(rf"({DIGITS}):({DIGITS}):({DIGITS})(?:\.([0-9]{{1,9}}))?")
OFFSET_FORM = re.compile(r"([+-])(?:([0-9]{1,2}):([0-9]{0,2})|([0-9]{2})([0-9]{2})?)")


def month_length(year, month):
    leap = year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)
    return [31, 29 if leap else 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1]


def grammar_date(text):
    m = DATE_FORM.fullmatch(text)
    if not m:
        return None
    year = int(m[2]) * (-1 if m[1] == "-" else 1)
    month, day = int(m[3]), int(m[4])
    if not (I32_MIN <= year <= I32_MAX and 1 <= month <= 12 and 1 <= day <= month_length(year, month)):
        return None
    return year, month, day


def grammar_time(text):
    m = TIME_FORM.fullmatch(text)
    if not m or int(m[1]) > 23 or int(m[2]) > 59 or int(m[3]) > 59:
        return None
    return int(m[1]), int(m[2]), int(m[3]), int((m[4] or "0").ljust(9, "0"))


def split_date_time(text):
    sep = text.find("T")
    if sep < 0:
        sep = text.find(" ")
    return (None, None) if sep < 0 else (text[:sep], text[sep + 1:])


def grammar_utc(text):
    if not text or text[-1] not in "Zz":
        return None
    d, t = split_date_time(text[:-1])
    if d is None or grammar_date(d) is None or grammar_time(t) is None:
        return None
    return grammar_date(d) + grammar_time(t)


def grammar_offset(text):
    """Local fields and offset seconds, or None (the range check is the caller's)."""
    d, rest = split_date_time(text.strip(WHITE_SPACE))
    if d is None or grammar_date(d) is None:
        return None
    if rest and rest[-1] in "Zz":
        t, seconds = rest[:-1], 0
    else:
        sign = max(rest.rfind("+"), rest.rfind("-"))
        m = OFFSET_FORM.fullmatch(rest[sign:]) if sign >= 0 else None
        if not m or len(rest) - sign < 3:
            return None
        hours, minutes = int(m[2] or m[4]), int(m[3] or m[5] or 0)
        if hours > 23 or minutes > 59:
            return None
        t, seconds = rest[:sign], (-1 if m[1] == "-" else 1) * (hours * 3600 + minutes * 60)
    if grammar_time(t) is None:
        return None
    return grammar_date(d) + grammar_time(t) + (seconds,)


def fields(value):
    if isinstance(value, Date):
        return value.year, value.month, value.day
    if isinstance(value, Time):
        return value.hour, value.minute, value.second, value.nanosecond
    return fields(value.date) + fields(value.time)


def mutated(text):
    """A printed text with one character inserted, removed or replaced."""
    alphabet = "0123456789-+:.TtZz \u00a0\u0661"
    return st.one_of(
        st.tuples(st.integers(0, len(text)), st.sampled_from(alphabet)).map(
            lambda p: text[:p[0]] + p[1] + text[p[0]:]),
        st.integers(0, max(0, len(text) - 1)).map(lambda i: text[:i] + text[i + 1:]),
        st.tuples(st.integers(0, max(0, len(text) - 1)), st.sampled_from(alphabet)).map(
            lambda p: text[:p[0]] + p[1] + text[p[0] + 1:]))


any_texts = st.one_of(
    st.text(max_size=40),
    st.text("0123456789-+:.TtZz \u00a0\u2003\u0661", max_size=40),
    date_texts, time_texts, datetime_texts,
    datetime_texts.map(lambda t: "\u3000" + t + "\n"),
    st.tuples(instants, offsets).flatmap(lambda p: mutated(
        str(OffsetDateTime.from_utc(datetime_at(p[0]), UtcOffset.from_seconds(p[1] // 60 * 60)))
        if in_range(MIN_NANOS, p[0] + p[1] // 60 * 60 * NS, MAX_NANOS) else str(datetime_at(p[0])))),
    dates.map(str).flatmap(mutated), times.map(str).flatmap(mutated),
)


@PROPERTY
@given(any_texts)
def test_parsers_give_the_grammars_value_or_the_documented_error(text):
    expected = grammar_date(text)
    if expected is None:
        raises_exactly(ValueError, "Invalid date string: InvalidDate", Date.parse, text)
    else:
        assert fields(Date.parse(text)) == expected

    expected = grammar_time(text)
    if expected is None:
        raises_exactly(ValueError, "Invalid time string: InvalidTime", Time.parse, text)
    else:
        assert fields(Time.parse(text)) == expected

    expected = grammar_utc(text)
    if expected is None:
        raises_exactly(ValueError, DATETIME_PARSE_MESSAGE.format(text), DateTime.parse, text)
    else:
        assert fields(DateTime.parse(text)) == expected

    expected = grammar_offset(text)
    if expected is not None:
        y, mo, d, h, mi, s, ns, seconds = expected
        local = DateTime(Date(y, mo, d), Time(h, mi, s, ns))
        if not in_range(MIN_NANOS, local.unix_timestamp_nanos() - seconds * NS, MAX_NANOS):
            expected = None
    if expected is None:
        raises_exactly(ValueError, OFFSET_PARSE_MESSAGE.format(text), OffsetDateTime.parse, text)
    else:
        value = OffsetDateTime.parse(text)
        assert fields(value.to_local()) + (value.offset.as_seconds(),) == expected

