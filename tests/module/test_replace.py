"""replace() on Date, DateTime and OffsetDateTime: fields by keyword only, each
omitted one kept, the result checked as the constructors check theirs."""
import datetime as std
import os

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from quorvane import Date, DateTime, OffsetDateTime, Time, UtcOffset

PROPERTY = settings(
    max_examples=int(os.environ.get("QUORVANE_PROPERTY_EXAMPLES", "200")),
    deadline=None,
    suppress_health_check=[HealthCheck.too_slow],
)

NS = 10**9
I32_MIN, I32_MAX = -(2**31), 2**31 - 1
RANGE = "out of range integral type conversion attempted"
BAD_DATE = (ValueError, "Invalid date: InvalidDate", None)
BAD_TIME = (ValueError, "Invalid time: InvalidTime", None)


def date():
    return Date(2024, 1, 31)


def datetime():
    return DateTime.parse("2024-01-31T10:20:30.123456789Z")


def offset_datetime():
    return OffsetDateTime.parse("2024-01-31T10:20:30.123456789-05:30")


def last_local():
    # The latest local form there is, five hours behind UTC.
    return OffsetDateTime.parse("2147483647-12-31T18:59:59.999999999-05:00")


# receiver, keywords, and either the text of the result or (exception, message, note)
CASES = [
    (date, {}, "2024-01-31"),
    (date, {"year": 2023}, "2023-01-31"),
    (date, {"month": 3}, "2024-03-31"),
    (date, {"day": 1}, "2024-01-01"),
    (date, {"year": -5, "month": 12, "day": 31}, "-005-12-31"),
    (date, {"day": 31, "month": 12, "year": I32_MAX}, "2147483647-12-31"),
    (date, {"year": I32_MIN, "month": 1, "day": 1}, "-2147483648-01-01"),
    (lambda: Date(2024, 2, 29), {"year": 2028}, "2028-02-29"),
    (lambda: Date(2024, 2, 29), {"year": 2023}, BAD_DATE),
    (date, {"month": 2}, BAD_DATE),
    (date, {"month": 4}, BAD_DATE),
    (date, {"month": 0}, BAD_DATE),
    (date, {"month": 13}, BAD_DATE),
    (date, {"day": 0}, BAD_DATE),
    (date, {"day": 32}, BAD_DATE),
    (date, {"month": 256}, (OverflowError, RANGE, "month")),
    (date, {"day": -1}, (OverflowError, RANGE, "day")),
    (date, {"year": I32_MAX + 1}, (OverflowError, RANGE, "year")),
    (date, {"hour": 1}, (TypeError, "Date.replace() got an unexpected keyword argument 'hour'", None)),

    (datetime, {}, "2024-01-31T10:20:30.123456789Z"),
    (datetime, {"year": 1999, "month": 12}, "1999-12-31T10:20:30.123456789Z"),
    (datetime, {"hour": 0, "minute": 0, "second": 0, "nanosecond": 0}, "2024-01-31T00:00:00Z"),
    (datetime, {"nanosecond": NS - 1, "second": 59}, "2024-01-31T10:20:59.999999999Z"),
    (datetime, {"day": 29, "month": 2}, "2024-02-29T10:20:30.123456789Z"),
    (datetime, {"year": I32_MAX, "month": 12, "hour": 23}, "2147483647-12-31T23:20:30.123456789Z"),
    (datetime, {"month": 2}, BAD_DATE),
    (datetime, {"hour": 24}, BAD_TIME),
    (datetime, {"minute": 60}, BAD_TIME),
    (datetime, {"second": 60}, BAD_TIME),
    (datetime, {"nanosecond": NS}, BAD_TIME),
    # The date is checked before the time, as DateTime(Date(...), Time(...)) checks it.
    (datetime, {"day": 32, "hour": 24}, BAD_DATE),
    (datetime, {"nanosecond": -1}, (OverflowError, RANGE, "nanosecond")),
    (datetime, {"hour": 256}, (OverflowError, RANGE, "hour")),
    (datetime, {"offset": 1}, (TypeError, "DateTime.replace() got an unexpected keyword argument 'offset'", None)),

    (offset_datetime, {}, "2024-01-31T10:20:30.123456789-05:30"),
    (offset_datetime, {"hour": 23, "minute": 59}, "2024-01-31T23:59:30.123456789-05:30"),
    (offset_datetime, {"year": 2000, "month": 2, "day": 29, "nanosecond": 0}, "2000-02-29T10:20:30-05:30"),
    (offset_datetime, {"month": 2}, BAD_DATE),
    (offset_datetime, {"second": 60}, BAD_TIME),
    (offset_datetime, {"minute": -1}, (OverflowError, RANGE, "minute")),
    # Local fields whose instant lies beyond the last one.
    (lambda: OffsetDateTime.parse("2024-01-31T00:00:00-05:00"), {"year": I32_MAX, "month": 12, "hour": 19},
     (ValueError, "Invalid local datetime: OutOfRange", None)),
    (last_local, {"nanosecond": 0}, "2147483647-12-31T18:59:59-05:00"),
    # A value whose local form lies beyond the range has no fields to keep.
    (lambda: OffsetDateTime.from_utc(DateTime.parse("2147483647-12-31T23:00:00Z"), UtcOffset.from_seconds(3600)),
     {"hour": 0}, (ValueError, "Local datetime out of range: OutOfRange", None)),
]


@pytest.mark.parametrize("make, keywords, expected", CASES)
def test_replace(raises, make, keywords, expected):
    receiver = make()
    if isinstance(expected, str):
        result = receiver.replace(**keywords)
        assert type(result) is type(receiver)
        assert str(result) == expected
    else:
        with raises(*expected):
            receiver.replace(**keywords)
    assert receiver == make()  # unchanged, whatever happened


@pytest.mark.parametrize("receiver, name", [
    (Date(2024, 1, 31), "Date.replace()"),
    (DateTime.parse("2024-01-31T10:20:30Z"), "DateTime.replace()"),
    (OffsetDateTime.parse("2024-01-31T10:20:30+01:00"), "OffsetDateTime.replace()"),
])
def test_replace_takes_keywords_only(raises, receiver, name):
    with raises(TypeError, f"{name} takes 0 positional arguments but 1 was given"):
        receiver.replace(2025)
    with raises(TypeError, f"{name} takes 0 positional arguments but 3 were given"):
        receiver.replace(2025, 1, 1)
    with raises(TypeError, None, "year"):
        receiver.replace(year=None)
    with raises(TypeError, None, "month"):
        receiver.replace(month="1")
    with raises(TypeError, None, "day"):
        receiver.replace(day=1.0)
    assert receiver.replace(year=True) == receiver.replace(year=1)


def test_replace_keeps_the_offset_and_moves_the_instant():
    odt = OffsetDateTime.parse("2024-03-10T01:30:00+09:00")
    moved = odt.replace(hour=3)
    assert moved.offset == odt.offset
    assert moved.unix_timestamp() - odt.unix_timestamp() == 2 * 3600
    assert moved.to_local() == odt.to_local().replace(hour=3)


def ours(d):
    if isinstance(d, std.datetime):
        return DateTime(Date(d.year, d.month, d.day),
                        Time(d.hour, d.minute, d.second, d.microsecond * 1000))
    return Date(d.year, d.month, d.day)


years = st.integers(1, 9999)
# Around each field's range, so that some replacements are invalid.
date_fields = st.fixed_dictionaries({}, optional={
    "year": years, "month": st.integers(0, 13), "day": st.integers(0, 32)})
time_fields = st.fixed_dictionaries({}, optional={
    "hour": st.integers(0, 25), "minute": st.integers(0, 61), "second": st.integers(0, 61),
    "microsecond": st.integers(0, 1_000_000)})


@PROPERTY
@given(st.dates(), date_fields)
def test_date_replace_matches_the_standard_library(d, fields):
    try:
        expected = d.replace(**fields)
    except ValueError:
        with pytest.raises(ValueError, match="^Invalid date: InvalidDate$"):
            ours(d).replace(**fields)
    else:
        assert ours(d).replace(**fields) == ours(expected)


@PROPERTY
@given(st.datetimes(), date_fields, time_fields, st.integers(0, 999))
def test_datetime_replace_matches_the_standard_library(d, date_part, time_part, extra_nanos):
    fields = {**date_part, **time_part}
    keywords = dict(fields)
    if "microsecond" in keywords:
        keywords["nanosecond"] = keywords.pop("microsecond") * 1000 + extra_nanos
    try:
        expected = d.replace(**fields)
    except ValueError:
        with pytest.raises(ValueError, match="^Invalid (date: InvalidDate|time: InvalidTime)$"):
            ours(d).replace(**keywords)
    else:
        result = ours(d).replace(**keywords)
        assert (result.year, result.month, result.day, result.hour, result.minute, result.second) == \
            (expected.year, expected.month, expected.day, expected.hour, expected.minute, expected.second)
        assert result.nanosecond == keywords.get("nanosecond", d.microsecond * 1000)
