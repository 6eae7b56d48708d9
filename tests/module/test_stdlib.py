import datetime as dt
import os
import subprocess
import sys

import pytest
from hypothesis import given, strategies as st

from quorvane import Date, DateTime, Duration, OffsetDateTime, Time, UtcOffset
from conftest import CLASSES

UTC = dt.timezone.utc
CONVERTIBLE = [cls for cls in CLASSES if hasattr(cls, "from_stdlib")]


def zone(**offset):
    return dt.timezone(dt.timedelta(**offset))


NAIVE = "Cannot convert a naive datetime.datetime: its UTC offset is unknown; attach a tzinfo such as datetime.timezone.utc"


class Summer(dt.tzinfo):
    """A zone whose clocks went back an hour at 02:00 on 2024-10-27: 01:30
    happens twice, fold 0 at +02:00 and fold 1 at +01:00."""

    def utcoffset(self, value):
        if value is None:
            return None
        if (value.replace(tzinfo=None) < dt.datetime(2024, 10, 27, 2)
                and not (value.replace(tzinfo=None) >= dt.datetime(2024, 10, 27, 1) and value.fold)):
            return dt.timedelta(hours=2)
        return dt.timedelta(hours=1)

    def dst(self, value):
        return None


class Unknown(dt.tzinfo):
    """A tzinfo that does not know its offset: such a datetime is naive."""

    def utcoffset(self, value):
        return None


# Values that convert both ways without loss, each with its counterpart.
EXACT = [
    (Date(1, 1, 1), dt.date(1, 1, 1)),
    (Date(2024, 2, 29), dt.date(2024, 2, 29)),
    (Date(9999, 12, 31), dt.date(9999, 12, 31)),
    (Time(0, 0, 0), dt.time(0, 0)),
    (Time(23, 59, 59, 999999000), dt.time(23, 59, 59, 999999)),
    (Duration.nanoseconds(0), dt.timedelta(0)),
    (Duration.microseconds(-1), dt.timedelta(microseconds=-1)),
    (Duration.seconds(-86401), dt.timedelta(days=-2, seconds=86399)),
    (Duration.nanoseconds(86399999999999999999000), dt.timedelta.max),
    (Duration.nanoseconds(-86399999913600000000000), dt.timedelta.min),
    (DateTime.parse("0001-01-01T00:00:00Z"), dt.datetime(1, 1, 1, tzinfo=UTC)),
    (DateTime.parse("1969-12-31T23:59:59.5Z"), dt.datetime(1969, 12, 31, 23, 59, 59, 500000, tzinfo=UTC)),
    (DateTime.parse("9999-12-31T23:59:59.999999Z"), dt.datetime.max.replace(tzinfo=UTC)),
    (UtcOffset.from_seconds(0), UTC),
    (UtcOffset.from_seconds(-86399), zone(seconds=-86399)),
    (UtcOffset.from_seconds(86399), zone(seconds=86399)),
    (UtcOffset.from_seconds(19800), zone(hours=5, minutes=30)),
    (OffsetDateTime.parse("2024-03-10T14:30:00.000001+05:30"),
     dt.datetime(2024, 3, 10, 14, 30, 0, 1, tzinfo=zone(hours=5, minutes=30))),
    (OffsetDateTime.parse("0001-01-01T00:00:00+23:59"), dt.datetime(1, 1, 1, tzinfo=zone(hours=23, minutes=59))),
    (OffsetDateTime.parse("9999-12-31T23:59:59.999999-23:59"),
     dt.datetime.max.replace(tzinfo=zone(hours=-23, minutes=-59))),
    (OffsetDateTime.parse("2024-01-01T00:00:00Z"), dt.datetime(2024, 1, 1, tzinfo=UTC)),
]


@pytest.mark.parametrize("value,counterpart", EXACT, ids=lambda v: str(v))
def test_exact_conversions_both_ways(value, counterpart):
    converted = value.to_stdlib()
    assert type(converted) is type(counterpart) and converted == counterpart
    if isinstance(counterpart, dt.datetime):  # == compares the instants alone
        assert converted.utcoffset() == counterpart.utcoffset()
    back = type(value).from_stdlib(counterpart)
    assert type(back) is type(value) and back == value


@pytest.mark.parametrize("value,counterpart", [
    (Time(12, 0, 0, 999), dt.time(12, 0)),
    (Time(23, 59, 59, 999999999), dt.time(23, 59, 59, 999999)),
    (Duration.nanoseconds(999), dt.timedelta(0)),
    (Duration.nanoseconds(-1), dt.timedelta(microseconds=-1)),
    (Duration.nanoseconds(-1000), dt.timedelta(microseconds=-1)),
    (Duration.nanoseconds(-1001), dt.timedelta(microseconds=-2)),
    (Duration.nanoseconds(86399999999999999999999), dt.timedelta.max),
    (DateTime.from_unix_timestamp(-1, 999), dt.datetime(1969, 12, 31, 23, 59, 59, tzinfo=UTC)),
    (DateTime.parse("9999-12-31T23:59:59.999999999Z"), dt.datetime.max.replace(tzinfo=UTC)),
    (OffsetDateTime.parse("2024-03-10T14:30:00.999999999-05:30"),
     dt.datetime(2024, 3, 10, 14, 30, 0, 999999, tzinfo=zone(hours=-5, minutes=-30))),
], ids=str)
def test_nanoseconds_below_a_microsecond_go_toward_the_past(value, counterpart):
    converted = value.to_stdlib()
    assert converted == counterpart
    assert type(value).from_stdlib(converted) <= value


@pytest.mark.parametrize("value,message", [
    (Date(0, 12, 31), "Year 0 is out of range for datetime.date (1 to 9999)"),
    (Date(10000, 1, 1), "Year 10000 is out of range for datetime.date (1 to 9999)"),
    (Date(-2147483648, 1, 1), "Year -2147483648 is out of range for datetime.date (1 to 9999)"),
    (DateTime.parse("0000-12-31T23:59:59.999999999Z"), "Year 0 is out of range for datetime.datetime (1 to 9999)"),
    (DateTime.parse("10000-01-01T00:00:00Z"), "Year 10000 is out of range for datetime.datetime (1 to 9999)"),
    # The local year counts: this instant is in 9999 in UTC but not at +01:00.
    (OffsetDateTime.from_utc(DateTime.parse("9999-12-31T23:30:00Z"), UtcOffset.from_seconds(3600)),
     "Year 10000 is out of range for datetime.datetime (1 to 9999)"),
    (OffsetDateTime.from_utc(DateTime.parse("0001-01-01T00:30:00Z"), UtcOffset.from_seconds(-3600)),
     "Year 0 is out of range for datetime.datetime (1 to 9999)"),
    (UtcOffset.from_seconds(86400),
     "Offset +24:00 is out of range for datetime.timezone (strictly between -24:00 and +24:00)"),
    (UtcOffset.from_seconds(-86400),
     "Offset -24:00 is out of range for datetime.timezone (strictly between -24:00 and +24:00)"),
    (OffsetDateTime.from_utc(DateTime.parse("2024-01-01T00:00:00Z"), UtcOffset.from_seconds(-86400)),
     "Offset -24:00 is out of range for datetime.timezone (strictly between -24:00 and +24:00)"),
    (OffsetDateTime.from_utc(DateTime.parse("2147483647-12-31T23:00:00Z"), UtcOffset.from_seconds(7200)),
     "Local datetime out of range: OutOfRange"),
    (Duration.nanoseconds(86400000000000000000000),
     "Duration(86400000000000000000000 ns) is out of range for datetime.timedelta "
     "(-999999999 days to 999999999 days, 23:59:59.999999)"),
    (Duration.nanoseconds(-86399999913600000000001),
     "Duration(-86399999913600000000001 ns) is out of range for datetime.timedelta "
     "(-999999999 days to 999999999 days, 23:59:59.999999)"),
    (Duration.nanoseconds(-(2**127)),
     "Duration(-170141183460469231731687303715884105728 ns) is out of range for datetime.timedelta "
     "(-999999999 days to 999999999 days, 23:59:59.999999)"),
], ids=lambda v: v if isinstance(v, str) else type(v).__name__)
def test_what_datetime_cannot_hold_raises(raises, value, message):
    with raises(ValueError, message):
        value.to_stdlib()


def test_datetime_from_any_aware_datetime_is_taken_to_utc():
    cases = [
        (dt.datetime(2024, 3, 10, 14, 30, tzinfo=zone(hours=5, minutes=30)), "2024-03-10T09:00:00Z"),
        (dt.datetime(2024, 3, 10, 14, 30, 0, 7, tzinfo=zone(hours=-23, minutes=-59, seconds=-59,
                                                          microseconds=-999999)),
         "2024-03-11T14:30:00.000006Z"),
        (dt.datetime(2024, 1, 1, tzinfo=zone(microseconds=1)), "2023-12-31T23:59:59.999999Z"),
        # Past datetime's own limits, which astimezone() could not reach.
        (dt.datetime(1, 1, 1, tzinfo=zone(hours=1)), "0000-12-31T23:00:00Z"),
        (dt.datetime.max.replace(tzinfo=zone(hours=-23)), "10000-01-01T22:59:59.999999Z"),
        # The tzinfo decides the offset, fold included.
        (dt.datetime(2024, 10, 27, 1, 30, tzinfo=Summer()), "2024-10-26T23:30:00Z"),
        (dt.datetime(2024, 10, 27, 1, 30, fold=1, tzinfo=Summer()), "2024-10-27T00:30:00Z"),
    ]
    for value, utc in cases:
        assert DateTime.from_stdlib(value) == DateTime.parse(utc), value


def test_offset_datetime_keeps_the_local_time_and_offset():
    value = OffsetDateTime.from_stdlib(dt.datetime(2024, 10, 27, 1, 30, fold=1, tzinfo=Summer()))
    assert str(value) == "2024-10-27T01:30:00+01:00"
    value = OffsetDateTime.from_stdlib(dt.datetime(2024, 3, 10, 14, 30, tzinfo=zone(seconds=-19859)))
    assert value.offset.as_seconds() == -19859 and value.to_local() == DateTime.parse("2024-03-10T14:30:00Z")
    # One instant under two offsets stays two unequal values.
    east = dt.datetime(2024, 1, 1, 1, tzinfo=zone(hours=1))
    assert east == dt.datetime(2024, 1, 1, tzinfo=UTC)
    assert OffsetDateTime.from_stdlib(east) != OffsetDateTime.from_stdlib(east.astimezone(UTC))
    assert OffsetDateTime.from_stdlib(east).to_stdlib().utcoffset() == dt.timedelta(hours=1)


@pytest.mark.parametrize("cls", [DateTime, OffsetDateTime])
@pytest.mark.parametrize("value", [dt.datetime(2024, 1, 1), dt.datetime(2024, 1, 1, tzinfo=Unknown())])
def test_naive_datetimes_are_refused(raises, cls, value):
    with raises(ValueError, NAIVE):
        cls.from_stdlib(value)


@pytest.mark.parametrize("convert,value,message", [
    (OffsetDateTime.from_stdlib, dt.datetime(2024, 1, 1, tzinfo=zone(seconds=1, microseconds=500000)),
     "UTC offset of 1.500000 seconds is not a whole number of seconds, as UtcOffset requires"),
    (OffsetDateTime.from_stdlib, dt.datetime(2024, 1, 1, tzinfo=zone(microseconds=-1)),
     "UTC offset of -0.000001 seconds is not a whole number of seconds, as UtcOffset requires"),
    (UtcOffset.from_stdlib, zone(hours=-1, microseconds=-250000),
     "UTC offset of -3600.250000 seconds is not a whole number of seconds, as UtcOffset requires"),
    (Time.from_stdlib, dt.time(12, 30, tzinfo=UTC),
     "Cannot convert a datetime.time with a tzinfo: Time is a time of day without an offset; "
     "use replace(tzinfo=None) first"),
])
def test_values_that_would_lose_something_are_refused(raises, convert, value, message):
    with raises(ValueError, message):
        convert(value)


def test_what_is_ignored_on_the_way_in():
    # The fold of a plain time and the name of a timezone have no place in the values.
    assert Time.from_stdlib(dt.time(1, 30, fold=1)) == Time(1, 30, 0)
    assert UtcOffset.from_stdlib(dt.timezone(dt.timedelta(hours=1), "CET")) == UtcOffset.from_seconds(3600)


@pytest.mark.parametrize("cls,value,expected", [
    (Date, "2024-01-01", "datetime.date"),
    (Date, Date(2024, 1, 1), "datetime.date"),
    (Time, dt.datetime(2024, 1, 1), "datetime.time"),
    (Duration, 1.5, "datetime.timedelta"),
    (DateTime, dt.date(2024, 1, 1), "datetime.datetime"),
    (DateTime, DateTime.parse("2024-01-01T00:00:00Z"), "datetime.datetime"),
    (UtcOffset, dt.timedelta(hours=1), "datetime.timezone"),
    (UtcOffset, Summer(), "datetime.timezone"),
    (OffsetDateTime, dt.time(1), "datetime.datetime"),
])
def test_from_stdlib_takes_only_its_counterpart(raises, cls, value, expected):
    with raises(TypeError, f"'{type(value).__qualname__}' object is not an instance of '{expected}'",
                note="value"):
        cls.from_stdlib(value)
    with raises(TypeError, f"'None' is not an instance of '{expected}'", note="value"):
        cls.from_stdlib(None)


def test_a_datetime_is_not_taken_for_a_date(raises):
    with raises(TypeError, "expected a datetime.date, not a datetime.datetime: call its date() first",
                note="value"):
        Date.from_stdlib(dt.datetime(2024, 1, 1))


def test_subclasses_of_the_datetime_classes_are_taken():
    class Day(dt.date):
        pass

    class Span(dt.timedelta):
        pass

    assert Date.from_stdlib(Day(2024, 2, 29)) == Date(2024, 2, 29)
    assert Duration.from_stdlib(Span(hours=1)) == Duration.seconds(3600)


@pytest.mark.parametrize("cls", CONVERTIBLE)
def test_from_stdlib_binds_like_every_method(raises, cls):
    with raises(TypeError, f"{cls.__name__}.from_stdlib() missing 1 required positional argument: 'value'"):
        cls.from_stdlib()
    with raises(TypeError, f"{cls.__name__}.from_stdlib() got an unexpected keyword argument 'v'"):
        cls.from_stdlib(v=1)
    with pytest.raises(TypeError):
        cls.from_stdlib(1, 2)


def test_from_stdlib_by_keyword():
    assert Date.from_stdlib(value=dt.date(2024, 1, 1)) == Date(2024, 1, 1)
    assert Duration.from_stdlib(value=dt.timedelta(seconds=1)) == Duration.seconds(1)


offsets = st.integers(-86399, 86399).map(lambda s: dt.timezone(dt.timedelta(seconds=s)))
aware = st.datetimes(timezones=offsets).filter(
    lambda v: dt.datetime.min.replace(tzinfo=UTC) + dt.timedelta(days=1) < v
    < dt.datetime.max.replace(tzinfo=UTC) - dt.timedelta(days=1))


@given(aware)
def test_aware_datetimes_round_trip(value):
    utc = DateTime.from_stdlib(value)
    assert utc.to_stdlib() == value and utc.unix_timestamp_nanos() == \
        (value - dt.datetime(1970, 1, 1, tzinfo=UTC)) // dt.timedelta(microseconds=1) * 1000
    local = OffsetDateTime.from_stdlib(value)
    back = local.to_stdlib()
    assert back == value and back.utcoffset() == value.utcoffset()
    assert back.replace(tzinfo=None) == value.replace(tzinfo=None)


@given(st.timedeltas())
def test_timedeltas_round_trip(value):
    assert Duration.from_stdlib(value).to_stdlib() == value
    assert Duration.from_stdlib(value).total_nanos() == value // dt.timedelta(microseconds=1) * 1000


@given(st.integers(-86399999913600000000000, 86399999999999999999999))
def test_durations_are_floored_to_microseconds(count):
    kept = Duration.from_stdlib(Duration.nanoseconds(count).to_stdlib()).total_nanos()
    assert kept <= count < kept + 1000 and kept % 1000 == 0


def test_values_in_changing_zones_each_keep_their_own_offset(raises):
    epoch = dt.datetime(1970, 1, 1, tzinfo=UTC)
    india, pacific = zone(hours=5, minutes=30), zone(hours=-8)
    zones = [UTC, india, pacific, zone(hours=5, minutes=30), india, UTC, zone(microseconds=1), Summer()]
    fraction = "UTC offset of 0.000001 seconds is not a whole number of seconds, as UtcOffset requires"
    for tz in zones * 2:
        value = dt.datetime(2024, 3, 10, 14, 30, tzinfo=tz)
        offset = value.utcoffset()
        nanos = (value - epoch) // dt.timedelta(microseconds=1) * 1000
        assert DateTime.from_stdlib(value).unix_timestamp_nanos() == nanos, tz
        if offset.microseconds:
            with raises(ValueError, fraction):
                OffsetDateTime.from_stdlib(value)
            with raises(ValueError, fraction):
                UtcOffset.from_stdlib(tz)
            continue
        odt = OffsetDateTime.from_stdlib(value)
        assert (odt.unix_timestamp_nanos(), odt.offset.as_seconds()) == (nanos, offset // dt.timedelta(seconds=1)), tz
        if isinstance(tz, dt.timezone):
            assert UtcOffset.from_stdlib(tz) == odt.offset, tz


def test_zones_made_one_after_another_each_have_their_own_offset():
    for seconds in [3600, -18000, 3600, 3600, 0, 19800, -1, 86399, -86399, 3600]:
        expected = dt.timedelta(seconds=seconds)
        assert UtcOffset.from_seconds(seconds).to_stdlib().utcoffset(None) == expected, seconds
        odt = OffsetDateTime.from_utc(DateTime.parse("2024-03-10T14:30:00Z"), UtcOffset.from_seconds(seconds))
        assert odt.to_stdlib().utcoffset() == expected, seconds
        # A zone read in between, with another offset.
        other = zone(seconds=seconds + 60 if seconds < 86000 else 0)
        assert UtcOffset.from_stdlib(other).as_seconds() == other.utcoffset(None) // dt.timedelta(seconds=1)


# ---------------------------------------------------------------------------
# What datetime itself makes of an object: its own fields and arithmetic, the
# nanoseconds a subclass carries, and its own classes.

try:
    import pandas as pd
except ImportError:
    pd = None

needs_pandas = pytest.mark.skipif(pd is None, reason="pandas is not installed (no wheel for this interpreter)")


@needs_pandas
def test_pandas_values_keep_every_nanosecond():
    cases = [
        (DateTime.from_stdlib, pd.Timestamp("2024-01-01T00:00:00.000000001Z"),
         DateTime.parse("2024-01-01T00:00:00.000000001Z")),
        (DateTime.from_stdlib, pd.Timestamp("1969-12-31T23:59:59.999999999-01:00"),
         DateTime.parse("1970-01-01T00:59:59.999999999Z")),
        (Duration.from_stdlib, pd.Timedelta(1, "ns"), Duration.nanoseconds(1)),
        (Duration.from_stdlib, pd.Timedelta(-1, "ns"), Duration.nanoseconds(-1)),
        (Duration.from_stdlib, pd.Timedelta(-1500, "ns"), Duration.nanoseconds(-1500)),
        (Duration.from_stdlib, pd.Timedelta(days=3, nanoseconds=5), Duration.nanoseconds(3 * 86400 * 10**9 + 5)),
        (OffsetDateTime.from_stdlib, pd.Timestamp("2024-01-01T00:00:00.000000789+05:30"),
         OffsetDateTime.parse("2024-01-01T00:00:00.000000789+05:30")),
    ]
    for convert, value, expected in cases:
        converted = convert(value)
        assert converted == expected, value
        if isinstance(expected, OffsetDateTime):
            assert converted.offset == expected.offset
    # The way back still drops what datetime cannot hold, toward the past.
    assert Duration.nanoseconds(-1).to_stdlib() == dt.timedelta(microseconds=-1)


@needs_pandas
def test_pandas_timedelta_of_a_coarse_unit():
    coarse = pd.Timedelta(2, "s").as_unit("s")
    if dt.timedelta.__floordiv__(coarse, dt.timedelta(microseconds=1)) == 2_000_000:
        assert Duration.from_stdlib(coarse) == Duration.seconds(2)
    else:
        # pandas 2 leaves datetime's own fields of such a Timedelta at zero, so the two
        # lengths it carries disagree: refused rather than one of them picked.
        with pytest.raises(ValueError, match="whose value 2000000000 is not its length in nanoseconds"):
            Duration.from_stdlib(coarse)


class NanoStamp(dt.datetime):
    """Carries nanoseconds beyond the microsecond as pandas' Timestamp does."""

    nanosecond = 789


class NanoClock(dt.time):
    nanosecond = 5


class NanoSpan(dt.timedelta):
    """Carries its length in nanoseconds as pandas' Timedelta does."""

    def __new__(cls, nanos):
        span = super().__new__(cls, microseconds=nanos // 1000)
        span.value = nanos
        return span


def test_subclasses_carrying_nanoseconds_keep_them():
    tz = zone(hours=5, minutes=30)
    assert DateTime.from_stdlib(NanoStamp(2024, 1, 1, 5, 30, 0, 1, tzinfo=tz)) == \
        DateTime.parse("2024-01-01T00:00:00.000001789Z")
    assert str(OffsetDateTime.from_stdlib(NanoStamp(2024, 1, 1, tzinfo=tz))) == "2024-01-01T00:00:00.000000789+05:30"
    assert Time.from_stdlib(NanoClock(1, 2, 3, 4)) == Time(1, 2, 3, 4005)
    for nanos in [1, -1, -999, -1000, -1001, 86400 * 10**9 + 7, -(2**70) - 1]:
        assert Duration.from_stdlib(NanoSpan(nanos)) == Duration.nanoseconds(nanos), nanos


@pytest.mark.parametrize("convert,value,exception,message", [
    (DateTime.from_stdlib, type("S", (NanoStamp,), {"nanosecond": 1000})(2024, 1, 1, tzinfo=UTC),
     ValueError, "Invalid time: InvalidTime"),
    (DateTime.from_stdlib, type("S", (NanoStamp,), {"nanosecond": -1})(2024, 1, 1, tzinfo=UTC),
     ValueError, "Invalid time: InvalidTime"),
    (DateTime.from_stdlib, type("S", (NanoStamp,), {"nanosecond": 0.5})(2024, 1, 1, tzinfo=UTC),
     TypeError, "'float' object cannot be interpreted as an integer"),
    (Time.from_stdlib, type("C", (NanoClock,), {"nanosecond": "5"})(1, 2, 3),
     TypeError, "'str' object cannot be interpreted as an integer"),
    (Duration.from_stdlib, type("N", (dt.timedelta,), {"value": 1000})(microseconds=2),
     ValueError, "Cannot convert a datetime.timedelta whose value 1000 is not its length in nanoseconds"),
    (Duration.from_stdlib, type("N", (dt.timedelta,), {"value": -1})(0),
     ValueError, "Cannot convert a datetime.timedelta whose value -1 is not its length in nanoseconds"),
    (Duration.from_stdlib, type("N", (dt.timedelta,), {"value": 1.0})(microseconds=1),
     TypeError, "'float' object cannot be interpreted as an integer"),
], ids=["nanosecond 1000", "nanosecond -1", "float nanosecond", "str nanosecond", "value too small",
        "value of another length", "float value"])
def test_nanoseconds_that_do_not_fit_are_refused(raises, convert, value, exception, message):
    # Never rounded to what would fit: refused, as datetime refuses such fields.
    with raises(exception, message):
        convert(value)


class Lying(dt.timedelta):
    """Holds 2 h while its properties report 1 h."""

    days = property(lambda self: 0)
    seconds = property(lambda self: 3600)
    microseconds = property(lambda self: 0)


class Huge(dt.timedelta):
    days = property(lambda self: 10**6)


class HugeZone(dt.tzinfo):
    def utcoffset(self, value):
        return Huge(hours=1)


class Overriding(dt.datetime):
    """Claims another offset than the one datetime applies."""

    def utcoffset(self):
        return dt.timedelta(hours=3)


def test_timedeltas_and_offsets_are_what_datetime_computes():
    two_hours = dt.timezone(Lying(hours=2))
    local = dt.datetime(2024, 1, 1, 12, tzinfo=two_hours)
    assert local - dt.datetime(2024, 1, 1, 10, tzinfo=UTC) == dt.timedelta(0)  # datetime's own view
    assert UtcOffset.from_stdlib(two_hours).as_seconds() == 7200
    assert DateTime.from_stdlib(local) == DateTime.parse("2024-01-01T10:00:00Z")
    assert OffsetDateTime.from_stdlib(local).offset.as_seconds() == 7200
    assert Duration.from_stdlib(Lying(hours=2)) == Duration.seconds(7200)
    # What was read before does not change the offset of a zone made later.
    assert OffsetDateTime.parse("2024-01-01T12:00:00+01:00").to_stdlib().utcoffset() == dt.timedelta(hours=1)
    assert UtcOffset.from_seconds(3600).to_stdlib().utcoffset(None) == dt.timedelta(hours=1)

    value = dt.datetime(2024, 1, 1, tzinfo=HugeZone())
    assert value.astimezone(UTC) == dt.datetime(2023, 12, 31, 23, tzinfo=UTC)
    assert DateTime.from_stdlib(value) == DateTime.parse("2023-12-31T23:00:00Z")
    assert OffsetDateTime.from_stdlib(value).offset.as_seconds() == 3600

    # The tzinfo's offset, as CPython's datetime applies it (PyPy's asks the
    # override for some operations and the tzinfo for others).
    claimed = Overriding(2024, 1, 1, tzinfo=zone(hours=1))
    assert claimed.astimezone(UTC) == dt.datetime(2023, 12, 31, 23, tzinfo=UTC)
    assert DateTime.from_stdlib(claimed) == DateTime.parse("2023-12-31T23:00:00Z")


def test_zones_handed_out_are_new_unnamed_ones():
    for read, seconds in [(dt.timezone(dt.timedelta(hours=1), "Paris"), 3600), (dt.timezone(Lying(hours=2)), 7200)]:
        assert UtcOffset.from_stdlib(read).as_seconds() == seconds
        made = [UtcOffset.from_seconds(3600).to_stdlib(),
                OffsetDateTime.parse("2024-01-01T12:00:00+01:00").to_stdlib().tzinfo]
        for zone_made in made:
            assert zone_made is not read
            assert type(zone_made.utcoffset(None)) is dt.timedelta
            assert repr(zone_made) == repr(dt.timezone(dt.timedelta(hours=1)))
            assert zone_made.tzname(None) == "UTC+01:00"


@pytest.mark.parametrize("convert,value", [
    (Date.from_stdlib, type("D", (dt.date,), {"year": property(lambda s: 2024.9)})(2024, 1, 1)),
    (Date.from_stdlib, type("D", (dt.date,), {"day": property(lambda s: "1")})(2024, 1, 1)),
    (Time.from_stdlib, type("T", (dt.time,), {"microsecond": property(lambda s: 5.9)})(1, 2, 3)),
    (DateTime.from_stdlib, type("W", (dt.datetime,), {"hour": property(lambda s: 1.0)})(2024, 1, 1, tzinfo=UTC)),
    (OffsetDateTime.from_stdlib, type("W", (dt.datetime,), {"month": property(lambda s: 1.5)})(2024, 1, 1, tzinfo=UTC)),
], ids=["float year", "str day", "float microsecond", "float hour", "float month"])
def test_fields_of_a_wrong_type_are_refused_never_truncated(convert, value):
    with pytest.raises(TypeError, match="cannot be interpreted as an integer"):
        convert(value)


FROZEN = r"""
import datetime, sys
import quorvane as q

real_date, real_datetime = datetime.date, datetime.datetime

class FakeDate(real_date):
    pass

class FakeDatetime(real_datetime):
    pass

# Stand-ins in place (as libraries that freeze time put them) when quorvane
# first meets datetime, then the real classes back.
datetime.date, datetime.datetime = FakeDate, FakeDatetime
first = q.Date(2024, 1, 1).to_stdlib()
datetime.date, datetime.datetime = real_date, real_datetime
assert type(first) is real_date, type(first)

aware = real_datetime(2024, 1, 1, 12, tzinfo=datetime.timezone.utc)
assert q.DateTime.from_stdlib(aware) == q.DateTime.parse("2024-01-01T12:00:00Z")
assert type(q.DateTime.parse("2024-01-01T12:00:00Z").to_stdlib()) is real_datetime
assert q.Date.from_stdlib(real_date(2024, 1, 1)) == q.Date(2024, 1, 1)

# With only datetime replaced, a real datetime is still no date.
datetime.datetime = FakeDatetime
try:
    q.Date.from_stdlib(real_datetime(2024, 1, 1, 23, 59))
except TypeError as error:
    assert str(error) == "expected a datetime.date, not a datetime.datetime: call its date() first"
else:
    raise AssertionError("a datetime was taken for a date")
# The stand-ins are subclasses, and are taken as what they derive from.
assert q.DateTime.from_stdlib(FakeDatetime(2024, 1, 1, tzinfo=datetime.timezone.utc)) == \
    q.DateTime.parse("2024-01-01T00:00:00Z")
assert type(q.Date(2024, 1, 1).to_stdlib()) is real_date
print("ok")
"""


def test_stand_ins_for_the_datetime_classes_do_not_stick():
    done = subprocess.run([sys.executable, "-c", FROZEN], capture_output=True, text=True, timeout=120)
    assert done.stdout.strip() == "ok", done.stderr


# Zones read and made from two threads and from finalizers that run in the
# middle of conversions: a zone whose name is a str subclass converts other
# zones when it is let go. Every result is checked against the offset it must
# have; the script prints the count of checks and every wrong result.
REENTRANT = r"""
import datetime as dt, gc, sys, threading, time
from quorvane import DateTime, OffsetDateTime, UtcOffset

seconds = float(sys.argv[1])
sys.setswitchinterval(1e-6)
wrong, counts = [], [0, 0]
utc = DateTime.parse("2024-01-01T00:00:00Z")


def check(zone, expected, worker):
    got = UtcOffset.from_stdlib(zone).as_seconds()
    if got != expected:
        wrong.append(("read", expected, got))
    made = UtcOffset.from_seconds(expected).to_stdlib()
    local = OffsetDateTime.from_utc(utc, UtcOffset.from_seconds(expected)).to_stdlib()
    for tz in (made, local.tzinfo):
        offset = tz.utcoffset(None) // dt.timedelta(seconds=1)
        if offset != expected or tz.tzname(None) != dt.timezone(dt.timedelta(seconds=expected)).tzname(None):
            wrong.append(("made", expected, offset, tz.tzname(None)))
    counts[worker] += 1


class Name(str):
    def __del__(self):
        check(self.other, self.other_seconds, self.worker)


def work(worker):
    deadline = time.monotonic() + seconds
    i = 0
    while time.monotonic() < deadline:
        i += 1
        first = 60 * ((i * 7 + worker * 13) % 1439 - 719) or 60
        second = 60 * ((i * 11 + worker * 5) % 1439 - 719) or 120
        name = Name("zone")
        name.other, name.other_seconds, name.worker = dt.timezone(dt.timedelta(seconds=second)), second, worker
        zone = dt.timezone(dt.timedelta(seconds=first), name)
        del name
        check(zone, first, worker)
        del zone  # the finalizer converts the other zone now (on CPython) or at a collection
        check(dt.timezone(dt.timedelta(seconds=second)), second, worker)
        if i % 1000 == 0:
            gc.collect()


threads = [threading.Thread(target=work, args=(k,)) for k in range(2)]
for t in threads:
    t.start()
for t in threads:
    t.join()
gc.collect()
print(sum(counts), min(counts), len(wrong), wrong[:5])
"""


def test_zones_from_threads_and_finalizers_keep_their_offsets():
    duration = float(os.environ.get("QUORVANE_STRESS_SECONDS", "1"))
    done = subprocess.run([sys.executable, "-c", REENTRANT, str(duration)], capture_output=True, text=True,
                          timeout=duration * 10 + 120)
    assert done.returncode == 0, done.stderr
    checks, fewest, wrong, examples = done.stdout.split(maxsplit=3)
    assert int(fewest) > 0 and int(wrong) == 0, (checks, wrong, examples)
