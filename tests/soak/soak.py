"""Soak: every member of every class, on its success and its failure paths,
called many times in a row (QUORVANE_SOAK_CALLS, default a million each).

Each member's resident memory is taken after half of its calls; after the
other half it may exceed that by at most a small fixed bound
(QUORVANE_SOAK_CASE_RSS_MIB, default 8: a leak of a few bytes a call shows).
PyPy's heap grows to the peak of the busiest member between two collections
and keeps what it took, and may step up once during a member's calls: there a
member over the bound gets as many calls again, and fails only if it grows
past the bound over those too. On CPython the resident memory after the whole
run may also exceed what it was after a warm-up pass by at most
QUORVANE_SOAK_RSS_MIB (default 16), and the reference counts of every
argument, of the seven type objects and of the shared singletons must be what
they were. Then long columns, whose buffers lie outside the interpreter's
heap, are made and dropped QUORVANE_SOAK_COLUMN_ROUNDS times (default 600)
with no collection asked for: the resident memory may exceed what it was
after the first few by at most QUORVANE_SOAK_COLUMN_RSS_MIB (default 128).
Exits non-zero on a fault.

    python tests/soak/soak.py
"""
import copy
import datetime as std
import gc
import operator
import os
import pickle
import platform
import sys
import time
from collections import deque
from functools import partial
from itertools import count, repeat, starmap

import quorvane
from quorvane import Date, DateTime, Duration, OffsetDateTime, Time, UtcOffset, Weekday

CALLS = int(os.environ.get("QUORVANE_SOAK_CALLS", "1000000"))
WARM_UP = max(1, CALLS // 10)
IS_PYPY = platform.python_implementation() == "PyPy"
RSS_BOUND_MIB = float(os.environ.get("QUORVANE_SOAK_RSS_MIB", "16"))
CASE_RSS_BOUND_MIB = float(os.environ.get("QUORVANE_SOAK_CASE_RSS_MIB", "8"))
COLUMN_ROUNDS = int(os.environ.get("QUORVANE_SOAK_COLUMN_ROUNDS", "600"))
COLUMN_RSS_BOUND_MIB = float(os.environ.get("QUORVANE_SOAK_COLUMN_RSS_MIB", "128"))
CLASSES = tuple(getattr(quorvane, name) for name in quorvane.__all__)
NS = 10**9

# Arguments, made once so that their reference counts can be watched.
d = Date(2024, 1, 15)
d2 = Date(2024, 2, 29)
t = Time(12, 30, 0, 250_000_000)
t2 = Time(23, 59, 59, 999_999_999)
small = Duration.seconds(90)
big = Duration.nanoseconds(2**100)  # beyond 64 bits: the byte-array conversions
huge = Duration.nanoseconds(2**126)
dt = DateTime(d, t)
dt2 = DateTime.parse("1969-12-31T23:59:59.5Z")
last = DateTime.from_unix_timestamp(67767976233532799, NS - 1)
first = DateTime.from_unix_timestamp(-67768100567971200)
off = UtcOffset.from_seconds(19800)
off2 = UtcOffset.from_hours_minutes(False, 5, 0)
odt = OffsetDateTime.parse("2024-03-10T14:30:00.5+05:30")
odt2 = OffsetDateTime.from_utc(dt, off2)
unprintable = OffsetDateTime.from_utc(DateTime.parse("2147483647-12-31T23:00:00Z"), UtcOffset.from_seconds(3600))
date_text, bad_date_text = "2024-01-15", "2024-02-30"
time_text, bad_time_text = "12:30:00.25", "24:00:00"
utc_text, bad_utc_text = "2024-01-01T12:00:00.123456789Z", "2024-01-01T12:00:00+00:00"
rfc_text, bad_rfc_text = " 2024-03-10T14:30:00+05:30\n", "2024-03-10T14:30:00+24:00"
year, month, day, big_month = 2024, 1, 15, 256
beyond_64 = 2**64
beyond_128 = 2**127
days_out = 784351576777
secs_out = 67767976233532800
a_float = 1.5
name_key = "n"

std_date = std.date(2024, 1, 15)
std_time = std.time(12, 30, 0, 250_000)
std_delta = std.timedelta(days=-3, microseconds=7)
std_zone = std.timezone(std.timedelta(hours=5, minutes=30))
std_aware = std.datetime(2024, 3, 10, 14, 30, tzinfo=std_zone)
std_naive = std.datetime(2024, 3, 10, 14, 30)
named_zone = std.timezone(std.timedelta(hours=1), "Paris")


class NanoStamp(std.datetime):
    nanosecond = 789


class NanoSpan(std.timedelta):
    value = 1500


class Hiding(std.timedelta):  # its properties do not say what it holds
    days = property(lambda self: 10**6)


class HidingZone(std.tzinfo):
    def utcoffset(self, value):
        return hiding


hiding = Hiding(hours=1)
nano_aware = NanoStamp(2024, 3, 10, 14, 30, tzinfo=std_zone)
nano_span = NanoSpan(microseconds=1)
hiding_aware = std.datetime(2024, 3, 10, 14, 30, tzinfo=HidingZone())
beyond_stdlib_date = Date(10000, 1, 1)
beyond_stdlib_delta = Duration.nanoseconds(2**100)
memo = {}

try:
    str(unprintable)
except BaseException as error:  # the binding's internal error, not an Exception
    InternalError = type(error)

# (member, function, arguments, the exception the call must raise or None).
CASES = [
    # Weekday
    ("Weekday.MONDAY", operator.attrgetter("MONDAY"), (Weekday,), None),
    ("Weekday.number_from_monday", Weekday.number_from_monday, (Weekday.SUNDAY,), None),
    ("Weekday.__str__", str, (Weekday.MONDAY,), None),
    ("Weekday.__repr__", repr, (Weekday.FRIDAY,), None),
    ("Weekday()", Weekday, (), TypeError),
    ("Weekday.number_from_monday(extra)", Weekday.number_from_monday, (Weekday.MONDAY, year), TypeError),
    # Date
    ("Date()", Date, (year, month, day), None),
    ("Date.__new__ with keywords", partial(Date.__new__, Date, year=year, month=month, day=day), (), None),
    ("Date() invalid", Date, (year, 2, 30), ValueError),
    ("Date() overflow", Date, (year, big_month, day), OverflowError),
    ("Date() missing", Date, (year, month), TypeError),
    ("Date() unexpected keyword", partial(Date, year, month, n=day), (), TypeError),
    ("Date() repeated keyword", partial(Date, year, month, day, year=year), (), TypeError),
    ("Date.year", operator.attrgetter("year"), (d,), None),
    ("Date.month", operator.attrgetter("month"), (d,), None),
    ("Date.day", operator.attrgetter("day"), (d,), None),
    ("Date.parse", Date.parse, (date_text,), None),
    ("Date.parse invalid", Date.parse, (bad_date_text,), ValueError),
    ("Date.parse not str", Date.parse, (year,), TypeError),
    ("Date.parse None", Date.parse, (None,), TypeError),
    ("Date.from_days_since_unix_epoch", Date.from_days_since_unix_epoch, (year,), None),
    ("Date.from_days_since_unix_epoch out of range", Date.from_days_since_unix_epoch, (days_out,), ValueError),
    ("Date.from_days_since_unix_epoch beyond 64 bits", Date.from_days_since_unix_epoch, (beyond_64,), OverflowError),
    ("Date.days_since_unix_epoch", Date.days_since_unix_epoch, (d,), None),
    ("Date.weekday", Date.weekday, (d,), None),
    ("Date.ordinal", Date.ordinal, (d2,), None),
    ("Date.add_days", Date.add_days, (d, year), None),
    ("Date.add_days out of range", Date.add_days, (d, days_out * 3), ValueError),
    ("Date.add_days not int", Date.add_days, (d, a_float), TypeError),
    ("Date.__str__", str, (d,), None),
    ("Date.__repr__", repr, (d,), None),
    ("Date ==", operator.eq, (d, d2), None),
    ("Date <", operator.lt, (d, d2), None),
    ("Date == int", operator.eq, (d, year), None),
    ("Date < int", operator.lt, (d, year), TypeError),
    ("Date.__hash__", hash, (d,), None),
    # Time
    ("Time()", Time, (12, 30, 0, 250_000_000), None),
    ("Time() default nanosecond", Time, (12, 30, 0), None),
    ("Time() invalid", Time, (24, 0, 0), ValueError),
    ("Time() overflow", Time, (0, 0, 0, beyond_64), OverflowError),
    ("Time() too many", Time, (1, 2, 3, 4, 5), TypeError),
    ("Time.hour", operator.attrgetter("hour"), (t,), None),
    ("Time.minute", operator.attrgetter("minute"), (t,), None),
    ("Time.second", operator.attrgetter("second"), (t,), None),
    ("Time.nanosecond", operator.attrgetter("nanosecond"), (t,), None),
    ("Time.parse", Time.parse, (time_text,), None),
    ("Time.parse invalid", Time.parse, (bad_time_text,), ValueError),
    ("Time.parse not str", Time.parse, (a_float,), TypeError),
    ("Time.seconds_since_midnight", Time.seconds_since_midnight, (t,), None),
    ("Time.nanos_since_midnight", Time.nanos_since_midnight, (t2,), None),
    ("Time.__str__", str, (t,), None),
    ("Time.__repr__", repr, (t,), None),
    ("Time <=", operator.le, (t, t2), None),
    ("Time.__hash__", hash, (t,), None),
    # Duration
    ("Duration.seconds", Duration.seconds, (year,), None),
    ("Duration.milliseconds", Duration.milliseconds, (year,), None),
    ("Duration.microseconds", Duration.microseconds, (year,), None),
    ("Duration.nanoseconds", Duration.nanoseconds, (year,), None),
    ("Duration.nanoseconds beyond 64 bits", Duration.nanoseconds, (beyond_64,), None),
    ("Duration.nanoseconds beyond 128 bits", Duration.nanoseconds, (beyond_128,), OverflowError),
    ("Duration.nanoseconds not int", Duration.nanoseconds, (a_float,), TypeError),
    ("Duration.seconds beyond 64 bits", Duration.seconds, (beyond_64,), OverflowError),
    ("Duration.seconds unexpected keyword", partial(Duration.seconds, n=year), (), TypeError),
    ("Duration()", Duration, (), TypeError),
    ("Duration.total_seconds", Duration.total_seconds, (big,), None),
    ("Duration.total_nanos", Duration.total_nanos, (small,), None),
    ("Duration.total_nanos beyond 64 bits", Duration.total_nanos, (big,), None),
    ("Duration -", operator.neg, (big,), None),
    ("Duration +", operator.add, (small, big), None),
    ("Duration -", operator.sub, (small, huge), None),
    ("Duration + int", operator.add, (small, year), TypeError),
    ("Duration.__str__", str, (big,), None),
    ("Duration.__repr__", repr, (big,), None),
    ("Duration >", operator.gt, (small, big), None),
    ("Duration.__hash__", hash, (big,), None),
    # DateTime
    ("DateTime()", DateTime, (d, t), None),
    ("DateTime() wrong type", DateTime, (t, d), TypeError),
    ("DateTime.date", operator.attrgetter("date"), (dt,), None),
    ("DateTime.time", operator.attrgetter("time"), (dt,), None),
    ("DateTime.from_unix_timestamp", DateTime.from_unix_timestamp, (secs_out // 3,), None),
    ("DateTime.from_unix_timestamp with nanos", DateTime.from_unix_timestamp, (year, -(NS // 2)), None),
    ("DateTime.from_unix_timestamp out of range", DateTime.from_unix_timestamp, (secs_out,), ValueError),
    ("DateTime.from_unix_timestamp nanos overflow", DateTime.from_unix_timestamp, (year, beyond_64), OverflowError),
    ("DateTime.unix_timestamp", DateTime.unix_timestamp, (dt,), None),
    ("DateTime.unix_timestamp_nanos", DateTime.unix_timestamp_nanos, (dt,), None),
    ("DateTime.add_duration", DateTime.add_duration, (dt, small), None),
    ("DateTime.add_duration out of range", DateTime.add_duration, (last, small), ValueError),
    ("DateTime.add_duration wrong type", DateTime.add_duration, (dt, year), TypeError),
    ("DateTime.difference", DateTime.difference, (last, first), None),
    ("DateTime.now_utc", DateTime.now_utc, (), None),
    ("DateTime.parse", DateTime.parse, (utc_text,), None),
    ("DateTime.parse invalid", DateTime.parse, (bad_utc_text,), ValueError),
    ("DateTime.__str__", str, (dt2,), None),
    ("DateTime.__repr__", repr, (dt,), None),
    ("DateTime >=", operator.ge, (dt, dt2), None),
    ("DateTime.__hash__", hash, (dt,), None),
    # UtcOffset
    ("UtcOffset.from_seconds", UtcOffset.from_seconds, (19800,), None),
    ("UtcOffset.from_seconds out of range", UtcOffset.from_seconds, (86401,), ValueError),
    ("UtcOffset.from_seconds overflow", UtcOffset.from_seconds, (beyond_64,), OverflowError),
    ("UtcOffset.from_hours_minutes", UtcOffset.from_hours_minutes, (True, 5, 30), None),
    ("UtcOffset.from_hours_minutes invalid", UtcOffset.from_hours_minutes, (True, 24, 0), ValueError),
    ("UtcOffset.from_hours_minutes not bool", UtcOffset.from_hours_minutes, (1, 5, 30), TypeError),
    ("UtcOffset()", UtcOffset, (), TypeError),
    ("UtcOffset.as_seconds", UtcOffset.as_seconds, (off,), None),
    ("UtcOffset.is_utc", UtcOffset.is_utc, (off,), None),
    ("UtcOffset.__str__", str, (off2,), None),
    ("UtcOffset.__repr__", repr, (off,), None),
    ("UtcOffset !=", operator.ne, (off, off2), None),
    ("UtcOffset.__hash__", hash, (off,), None),
    # OffsetDateTime
    ("OffsetDateTime.from_utc", OffsetDateTime.from_utc, (dt, off), None),
    ("OffsetDateTime.from_utc wrong type", OffsetDateTime.from_utc, (dt, d), TypeError),
    ("OffsetDateTime.from_local", OffsetDateTime.from_local, (d, t, off), None),
    ("OffsetDateTime.from_local out of range", OffsetDateTime.from_local,
     (first.date, first.time, UtcOffset.from_seconds(1)), ValueError),
    ("OffsetDateTime.to_local", OffsetDateTime.to_local, (odt,), None),
    ("OffsetDateTime.to_local out of range", OffsetDateTime.to_local, (unprintable,), ValueError),
    ("OffsetDateTime.unix_timestamp", OffsetDateTime.unix_timestamp, (odt,), None),
    ("OffsetDateTime.unix_timestamp_nanos", OffsetDateTime.unix_timestamp_nanos, (odt,), None),
    ("OffsetDateTime.add_duration", OffsetDateTime.add_duration, (odt, small), None),
    ("OffsetDateTime.add_duration out of range", OffsetDateTime.add_duration, (odt, huge), ValueError),
    ("OffsetDateTime.difference", OffsetDateTime.difference, (odt, odt2), None),
    ("OffsetDateTime.difference wrong type", OffsetDateTime.difference, (odt, dt), TypeError),
    ("OffsetDateTime.parse", OffsetDateTime.parse, (rfc_text,), None),
    ("OffsetDateTime.parse invalid", OffsetDateTime.parse, (bad_rfc_text,), ValueError),
    ("OffsetDateTime.utc", operator.attrgetter("utc"), (odt,), None),
    ("OffsetDateTime.offset", operator.attrgetter("offset"), (odt,), None),
    ("OffsetDateTime.__str__", str, (odt,), None),
    ("OffsetDateTime.__repr__", repr, (odt2,), None),
    ("OffsetDateTime.__str__ unprintable", str, (unprintable,), InternalError),
    ("OffsetDateTime.__repr__ unprintable", repr, (unprintable,), InternalError),
    ("OffsetDateTime <", operator.lt, (odt, odt2), None),
    ("OffsetDateTime ==", operator.eq, (odt, odt2), None),
    ("OffsetDateTime.__hash__", hash, (odt,), None),
    # Conversions to and from the standard library
    ("Date.to_stdlib", Date.to_stdlib, (d,), None),
    ("Date.to_stdlib beyond its years", Date.to_stdlib, (beyond_stdlib_date,), ValueError),
    ("Date.from_stdlib", Date.from_stdlib, (std_date,), None),
    ("Date.from_stdlib wrong type", Date.from_stdlib, (std_aware,), TypeError),
    ("Time.to_stdlib", Time.to_stdlib, (t,), None),
    ("Time.from_stdlib", Time.from_stdlib, (std_time,), None),
    ("Time.from_stdlib wrong type", Time.from_stdlib, (std_date,), TypeError),
    ("Duration.to_stdlib", Duration.to_stdlib, (small,), None),
    ("Duration.to_stdlib beyond its range", Duration.to_stdlib, (beyond_stdlib_delta,), ValueError),
    ("Duration.from_stdlib", Duration.from_stdlib, (std_delta,), None),
    ("DateTime.to_stdlib", DateTime.to_stdlib, (dt,), None),
    ("DateTime.to_stdlib beyond its years", DateTime.to_stdlib, (last,), ValueError),
    ("DateTime.from_stdlib", DateTime.from_stdlib, (std_aware,), None),
    ("DateTime.from_stdlib naive", DateTime.from_stdlib, (std_naive,), ValueError),
    ("UtcOffset.to_stdlib", UtcOffset.to_stdlib, (off,), None),
    ("UtcOffset.from_stdlib", UtcOffset.from_stdlib, (std_zone,), None),
    ("UtcOffset.from_stdlib wrong type", UtcOffset.from_stdlib, (std_delta,), TypeError),
    ("OffsetDateTime.to_stdlib", OffsetDateTime.to_stdlib, (odt,), None),
    ("OffsetDateTime.from_stdlib", OffsetDateTime.from_stdlib, (std_aware,), None),
    ("OffsetDateTime.from_stdlib naive", OffsetDateTime.from_stdlib, (std_naive,), ValueError),
    ("UtcOffset.from_stdlib named", UtcOffset.from_stdlib, (named_zone,), None),
    ("DateTime.from_stdlib with nanoseconds", DateTime.from_stdlib, (nano_aware,), None),
    ("DateTime.from_stdlib hiding its offset", DateTime.from_stdlib, (hiding_aware,), None),
    ("Duration.from_stdlib with nanoseconds", Duration.from_stdlib, (nano_span,), None),
    ("Duration.from_stdlib hiding its length", Duration.from_stdlib, (hiding,), None),
    ("Duration.from_stdlib disagreeing", Duration.from_stdlib, (NanoSpan(0),), ValueError),
    # The functions pickles call.
    ("_date", quorvane._date, (days_out - 1,), None),
    ("_date out of range", quorvane._date, (days_out,), ValueError),
    ("_time out of range", quorvane._time, (-1,), ValueError),
    ("_duration beyond 128 bits", quorvane._duration, (beyond_128 * 4,), OverflowError),
    ("_duration beyond 128 bits, in range", quorvane._duration, (beyond_128,), None),
    ("_date_time out of range", quorvane._date_time, (secs_out, 0), ValueError),
    ("_date_time_state", quorvane._date_time_state, (b"\xff" * 8 + b"\x00" * 4,), None),
    ("_date_time_state of a wrong size", quorvane._date_time_state, (b"\x00" * 11,), ValueError),
    ("_utc_offset out of range", quorvane._utc_offset, (-86401,), ValueError),
    ("_offset_date_time out of range", quorvane._offset_date_time, (0, 0, 86401), ValueError),
]
# Date-time operators, ISO week dates and format().
most_negative = Duration.nanoseconds(-(2**127))
pattern, long_pattern = "%Y-%m-%dT%H:%M:%S.%f%z", "%A %d %B %Y \u00e9 " * 30
bad_pattern, iso_week = "%Y %Q", (2020, 53, 7)
CASES += [
    ("DateTime + Duration", operator.add, (dt, small), None),
    ("Duration + DateTime", operator.add, (small, dt), None),
    ("DateTime - Duration", operator.sub, (dt, small), None),
    ("DateTime - Duration out of range", operator.sub, (first, small), ValueError),
    ("DateTime - most negative Duration", operator.sub, (dt, most_negative), ValueError),
    ("DateTime - DateTime", operator.sub, (last, first), None),
    ("DateTime + int", operator.add, (dt, year), TypeError),
    ("DateTime - OffsetDateTime", operator.sub, (dt, odt), TypeError),
    ("OffsetDateTime + Duration", operator.add, (odt, small), None),
    ("Duration + OffsetDateTime out of range", operator.add, (huge, odt), ValueError),
    ("OffsetDateTime - Duration", operator.sub, (odt, small), None),
    ("OffsetDateTime - OffsetDateTime", operator.sub, (odt, odt2), None),
    ("OffsetDateTime - DateTime", operator.sub, (odt, dt), TypeError),
    ("Date.iso_week_date", Date.iso_week_date, (d,), None),
    ("Date.from_iso_week_date", Date.from_iso_week_date, iso_week, None),
    ("Date.from_iso_week_date invalid week", Date.from_iso_week_date, (2021, 53, 1), ValueError),
    ("Date.from_iso_week_date out of range", Date.from_iso_week_date, (beyond_64 // 4, 1, 1), ValueError),
    ("Date.from_iso_week_date overflow", Date.from_iso_week_date, (beyond_64, 1, 1), OverflowError),
    ("Date.__format__", format, (d, pattern), None),
    ("Date.__format__ long", format, (d, long_pattern), None),
    ("Date.__format__ unknown directive", format, (d, bad_pattern), ValueError),
    ("Time.__format__", format, (t, pattern), None),
    ("Time.__format__ empty", format, (t, ""), None),
    ("DateTime.__format__", format, (dt, pattern), None),
    ("DateTime.__format__ not str", DateTime.__format__, (dt, year), TypeError),
    ("OffsetDateTime.__format__", format, (odt, pattern), None),
    ("OffsetDateTime.__format__ long", format, (odt, long_pattern), None),
    ("OffsetDateTime.__format__ unprintable", format, (unprintable, pattern), ValueError),
]
# The column methods on every kind of input, the hostile ones included: a
# list and a str subclass whose __len__ lies (PyPy's C API would believe it),
# lines as readlines() gives them (read element by element on PyPy), NumPy
# arrays in either byte order.
class LyingList(list):
    def __len__(self):
        return 10**6


class LyingStr(str):
    def __len__(self):
        return 3


utc_texts = [utc_text, "1969-12-31T23:59:59.5Z"] * 4
offset_lines = [rfc_text, "2024-03-10T14:30:00Z\n"] * 4
CASES += [
    ("DateTime.parse_many(list)", DateTime.parse_many, (utc_texts,), None),
    ("DateTime.parse_many(tuple)", DateTime.parse_many, (tuple(utc_texts),), None),
    ("DateTime.parse_many(lying list)", DateTime.parse_many, (LyingList(utc_texts),), None),
    ("DateTime.parse_many(lying strs)", DateTime.parse_many,
     ([LyingStr(t) for t in utc_texts],), None),
    ("DateTime.parse_many(iterator)", lambda texts: DateTime.parse_many(iter(texts)),
     (utc_texts,), None),
    ("DateTime.parse_many invalid", DateTime.parse_many, (utc_texts + [bad_utc_text],), ValueError),
    ("DateTime.parse_many not str", DateTime.parse_many, (utc_texts + [year],), TypeError),
    ("DateTime.parse_many unencodable", DateTime.parse_many, (utc_texts + ["\ud800"],),
     UnicodeEncodeError),
    ("OffsetDateTime.parse_many(lines)", OffsetDateTime.parse_many, (offset_lines,), None),
    ("OffsetDateTime.parse_many(lying lines)", OffsetDateTime.parse_many,
     (LyingList(LyingStr(t) for t in offset_lines),), None),
    ("Date.__format__ lying pattern", format, (d, LyingStr(pattern)), None),
]
try:
    import numpy
except ImportError:
    numpy = None
if numpy is not None:
    swapped = ">" if sys.byteorder == "little" else "<"
    u_array = numpy.array(utc_texts)
    nanos = DateTime.parse_array(utc_texts)
    CASES += [
        ("DateTime.parse_array(list)", DateTime.parse_array, (utc_texts,), None),
        ("DateTime.parse_array(lying list)", DateTime.parse_array, (LyingList(utc_texts),), None),
        ("OffsetDateTime.parse_array(lines)", OffsetDateTime.parse_array, (offset_lines,), None),
        ("DateTime.parse_array(U array)", DateTime.parse_array, (u_array,), None),
        ("DateTime.parse_array(S array)", DateTime.parse_array, (u_array.astype("S"),), None),
        ("DateTime.parse_array(U array, other byte order)", DateTime.parse_array,
         (u_array.astype(swapped + u_array.dtype.str[1:]),), None),
        ("DateTime.parse_array(U array) invalid", DateTime.parse_array,
         (numpy.array(utc_texts + [bad_utc_text]),), ValueError),
        ("DateTime.format_array", DateTime.format_array, (nanos,), None),
        ("DateTime.format_array(other byte order)", DateTime.format_array,
         (nanos.astype(swapped + "M8[ns]"),), None),
        ("Date.format_array(other byte order)", Date.format_array,
         (nanos.astype(swapped + "M8[D]"),), None),
        ("DateTime.format_array NaT", DateTime.format_array,
         (numpy.array(["NaT"], dtype="M8[ns]"),), ValueError),
    ]

# Arrow columns through the PyCapsule interface, the module's own output read
# back as input: each capsule's release callback must run exactly once, also
# for capsules that no consumer ever imports.
arrow_times = DateTime.parse_array(utc_texts, to="arrow")
arrow_texts = DateTime.format_array(arrow_times, to="arrow")
arrow_dates = Date.parse_array(["2024-02-29", None, "-0001-01-01"], to="arrow")
with_missing = utc_texts + [bad_utc_text, None]
CASES += [
    ("DateTime.parse_array(to=arrow)", partial(DateTime.parse_array, to="arrow"), (utc_texts,),
     None),
    ("DateTime.parse_array(errors=null, to=arrow)",
     partial(DateTime.parse_array, errors="null", to="arrow"), (with_missing,), None),
    ("DateTime.parse_array(arrow utf8)", DateTime.parse_array, (arrow_texts,), None),
    ("DateTime.parse_array(arrow utf8, to=arrow)", partial(DateTime.parse_array, to="arrow"),
     (arrow_texts,), None),
    ("DateTime.format_array(arrow timestamp, to=arrow)",
     partial(DateTime.format_array, to="arrow"), (arrow_times,), None),
    ("Date.format_array(arrow date32, to=arrow)", partial(Date.format_array, to="arrow"),
     (arrow_dates,), None),
    ("ArrowColumn.__arrow_c_array__ never imported", type(arrow_times).__arrow_c_array__,
     (arrow_times,), None),
    ("ArrowColumn.__arrow_c_stream__ never imported", type(arrow_texts).__arrow_c_stream__,
     (arrow_texts,), None),
    ("ArrowColumn.__arrow_c_schema__ never imported", type(arrow_dates).__arrow_c_schema__,
     (arrow_dates,), None),
]


# Named zones: values that hold their zone, loads after a clear of the cache,
# and keys that name no zone, the same one (remembered) and a new one each
# call (each searched for, the misses kept bounded).
paris = quorvane.TimeZone("Europe/Paris")
zdt = dt.to_zone(paris)
missing_keys = map("Mars/Base{}".format, count())


def reloaded_zone(key):
    quorvane.TimeZone.clear_cache(only_keys=(key,))
    return dt.to_zone(key)


CASES += [
    ("DateTime.to_zone(TimeZone)", DateTime.to_zone, (dt, paris), None),
    ("ZonedDateTime.zone", operator.attrgetter("zone"), (zdt,), None),
    ("ZonedDateTime pickled and back", pickle.loads, (pickle.dumps(zdt),), None),
    ("TimeZone.clear_cache()", quorvane.TimeZone.clear_cache, (), None),
    ("TimeZone.clear_cache(only_keys), then TimeZone(key) held by a value", reloaded_zone,
     ("America/Sao_Paulo",), None),
    ("TimeZone.clear_cache(only_keys=str)", partial(quorvane.TimeZone.clear_cache,
                                                     only_keys="Europe/Paris"), (), TypeError),
    ("TimeZone.clear_cache(only_keys) not all strs",
     partial(quorvane.TimeZone.clear_cache, only_keys=["Europe/Paris", 1]), (), TypeError),
    ("TimeZone() remembered missing key", quorvane.TimeZone, ("Mars/Base",),
     quorvane.TimeZoneNotFoundError),
    ("TimeZone() a new missing key each call", lambda: quorvane.TimeZone(next(missing_keys)),
     (), quorvane.TimeZoneNotFoundError),
]


# Copying and pickling, the same for every class.
for _value in (Weekday.TUESDAY, d, t, big, dt, off, odt):
    _name = type(_value).__name__
    CASES += [
        (f"{_name}.__reduce__", type(_value).__reduce__, (_value,), None),
        (f"{_name}.__copy__", copy.copy, (_value,), None),
        (f"{_name}.__deepcopy__", copy.deepcopy, (_value, memo), None),
        (f"{_name} pickled and back", pickle.loads, (pickle.dumps(_value),), None),
    ]


def run(function, args, exception, calls):
    if exception is None:
        # Driven from C, so that the loop costs little beside the call.
        deque(starmap(function, repeat(args, calls)), maxlen=0)
        return
    for _ in repeat(None, calls):
        try:
            function(*args)
        except exception:
            pass


def run_in_rounds(function, args, exception, calls):
    """The calls in rounds of a warm-up's size with a full collection after
    each. PyPy frees an extension's objects only when its collector runs, and
    the memory it took meanwhile stays with the process: without the rounds
    the peak between two collections, not what is kept, would set the
    resident size."""
    for done in range(0, calls, WARM_UP):
        run(function, args, exception, min(WARM_UP, calls - done))
        gc.collect()


def check_once(member, function, args, exception):
    """The call does what the case says: returns, or raises exactly that."""
    try:
        function(*args)
    except BaseException as error:
        if exception is None or type(error) is not exception:
            return f"{member}: raised {type(error).__name__}: {error}"
        return None
    return f"{member}: did not raise {exception.__name__}" if exception is not None else None


def rss_mib():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20


def watched_objects():
    """Objects whose reference counts must come back to where they were, with
    how far each may drift: none for the arguments and our types, which
    nothing else touches, a little for the singletons, small ints and
    standard library classes that the interpreter itself uses (a leak of one
    per call would be a million)."""
    shared = {id(x) for x in (None, True, False, NotImplemented)}
    watched = {}
    for _, function, args, _ in CASES:
        for x in args + (function,):
            is_shared = id(x) in shared or (type(x) is int and -5 <= x <= 256)
            watched[id(x)] = (x, CALLS // 10 if is_shared else 0)
    for x in CLASSES:
        watched[id(x)] = (x, 0)
    # The standard library's classes that the conversions hold and make.
    for x in (None, True, False, NotImplemented, std.date, std.time, std.datetime, std.timedelta,
              std.timezone):
        watched[id(x)] = (x, CALLS // 10)
    return list(watched.values())


def long_columns():
    """(name, make) for each kind of long column held outside the
    interpreter's heap: made, its capsules taken and dropped unimported."""
    long_texts = [str(DateTime.from_unix_timestamp(i * 7919)) for i in range(100_000)]
    made = [("DateTime.parse_array(list of 100,000, to=arrow)",
             partial(DateTime.parse_array, long_texts, to="arrow")),
            ("DateTime.parse_many(list of 100,000)", partial(DateTime.parse_many, long_texts))]
    if numpy is not None:
        column = DateTime.parse_array(long_texts)
        made += [("DateTime.parse_array(U array of 100,000, to=arrow)",
                  partial(DateTime.parse_array, numpy.array(long_texts), to="arrow")),
                 ("DateTime.format_array(100,000, to=arrow)",
                  partial(DateTime.format_array, column, to="arrow"))]
    return made


def soak_long_columns():
    """PyPy frees a column only when its collector runs, which does not count
    the column's buffers: the memory they hold must stay bounded anyway."""
    failed = False
    for name, make in long_columns():
        def one_round():
            x = make()
            if hasattr(x, "__arrow_c_array__"):
                schema, array = x.__arrow_c_array__()
                del schema, array
            del x
        for _ in range(5):
            one_round()
        steady = rss_mib()
        peak = steady
        for _ in range(COLUMN_ROUNDS):
            one_round()
            peak = max(peak, rss_mib())
        print(f"{name}: {COLUMN_ROUNDS} rounds, at most {peak - steady:.1f} MiB above "
              f"{steady:.1f} MiB")
        if peak - steady > COLUMN_RSS_BOUND_MIB:
            failed = True
            print(f"FAIL: resident memory grew by {peak - steady:.1f} MiB over the rounds of "
                  f"{name} (bound {COLUMN_RSS_BOUND_MIB} MiB)")
    return failed


def main():
    problems = [p for p in (check_once(*case) for case in CASES) if p]
    if problems:
        print("\n".join(problems))
        return 1

    started = time.perf_counter()
    for _, function, args, exception in CASES:
        run_in_rounds(function, args, exception, WARM_UP)
    watched = watched_objects() if not IS_PYPY else []
    counts_before = [sys.getrefcount(x) for x, _ in watched]
    rss_before = rss_mib()

    growth = []  # (over the whole run, over its second half, member)
    for member, function, args, exception in CASES:
        before = rss_mib()
        run_in_rounds(function, args, exception, CALLS // 2)
        settled = rss_mib()
        run_in_rounds(function, args, exception, CALLS - CALLS // 2)
        second_half = rss_mib() - settled
        if IS_PYPY and second_half > CASE_RSS_BOUND_MIB:
            # PyPy's heap may step up once to a new peak and keep it; a leak
            # grows again over as many calls more.
            settled = rss_mib()
            run_in_rounds(function, args, exception, CALLS - CALLS // 2)
            again = rss_mib() - settled
            print(f"{member}: grew {second_half:.1f} MiB in the second half of its calls, "
                  f"then {again:.1f} MiB over as many calls again")
            second_half = min(second_half, again)
        growth.append((rss_mib() - before, second_half, member))
    gc.collect()
    rss_after = rss_mib()

    elapsed = time.perf_counter() - started

    failed = False
    print(f"soak on {platform.python_implementation()} {platform.python_version()}: "
          f"{len(CASES)} members and failure paths, {CALLS} calls each, {elapsed:.0f} s; "
          f"resident memory {rss_before:.1f} MiB after warm-up, {rss_after:.1f} MiB after")
    if not IS_PYPY and rss_after - rss_before > RSS_BOUND_MIB:
        failed = True
        print(f"FAIL: resident memory grew by {rss_after - rss_before:.1f} MiB "
              f"(bound {RSS_BOUND_MIB} MiB); largest growth during:")
        for mib, _, member in sorted(growth, reverse=True)[:5]:
            print(f"  {mib:8.1f} MiB  {member}")
    for _, mib, member in growth:
        if mib > CASE_RSS_BOUND_MIB:
            failed = True
            print(f"FAIL: resident memory grew by {mib:.1f} MiB in the second half of the "
                  f"calls of {member} (bound {CASE_RSS_BOUND_MIB} MiB)")
    print("largest growth in the second half of a member's calls: " + ", ".join(
        f"{member} {mib:.1f} MiB" for _, mib, member in sorted(growth, key=lambda g: -g[1])[:3]))
    for (x, drift), before in zip(watched, counts_before):
        after = sys.getrefcount(x)
        if abs(after - before) > drift:
            failed = True
            print(f"FAIL: reference count of {x!r:.60} went from {before} to {after}")
    if watched and not failed:
        print(f"reference counts of {len(watched)} arguments, types and singletons unchanged")
    failed |= soak_long_columns()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
