"""Soak: every public member of every class, as the stubs list them, on its
success and its failure paths, called many times in a row. Exits non-zero on
a fault, and before any call if a member of the stubs has no row here.

The calls of each member are bounded in time: timed batches give its cost,
and it gets as many calls as fit in QUORVANE_SOAK_SECONDS (default 0.1) of
calls, raised to 32,768 where those fit in three times that, and at most
QUORVANE_SOAK_CALLS (default a million). A leak shows in far fewer calls than
a million where what is measured is exact. Over the second half of a
member's calls, each read after a full collection:

- the bytes malloc has handed out and not had back (glibc's mallinfo2) may
  grow by at most 512 KiB and 8 bytes a call;
- the interpreter's count of its objects, on CPython its allocator's blocks,
  by at most 100 and one for every hundred calls, on PyPy its collector's
  bytes of live objects by at most 512 KiB and 2 bytes a call;
- the resident memory by at most QUORVANE_SOAK_CASE_RSS_MIB (default 1).
  PyPy's heap may step up once during a member's calls: there a member over
  the bound gets as many calls again, and fails only if it grows past the
  bound over those too.

An object or allocation of 64 bytes kept by each call passes each bound
within 32,768 calls. Over the whole run, on CPython the resident memory may
grow by at most QUORVANE_SOAK_RSS_MIB (default 16) after a warm-up pass, and
the reference counts of every argument, of the type objects and of the shared
singletons must be what they were; on PyPy the resident memory after each
member may exceed what it was after the warm-up by at most
QUORVANE_SOAK_PYPY_RSS_MIB (default 128).

Then long columns, whose buffers lie outside the interpreter's heap, are made
and dropped QUORVANE_SOAK_COLUMN_ROUNDS times (default 600) with no
collection asked for: the resident memory may exceed what it was after the
first few by at most QUORVANE_SOAK_COLUMN_RSS_MIB (default 128).

    python tests/soak/soak.py
    python tests/soak/soak.py --leak   # must fail: rows that leak on purpose
    QUORVANE_SOAK_DUMP=1 python tests/soak/soak.py   # each member's figures on stderr
"""
import ast
import copy
import ctypes
import datetime as std
import gc
import operator
import os
import pickle
import platform
import sys
import time
import zoneinfo
from collections import deque
from functools import partial
from itertools import count, repeat, starmap
from pathlib import Path

import quorvane
from quorvane import (Date, DateTime, Duration, OffsetDateTime, Time, TimeZone, UtcOffset, Weekday,
                      ZonedDateTime)

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "module"))
import samples  # noqa: E402  (the tests' table of values of every class)

SECONDS = float(os.environ.get("QUORVANE_SOAK_SECONDS", "0.1"))
MOST_CALLS = int(os.environ.get("QUORVANE_SOAK_CALLS", "1000000"))
IS_PYPY = platform.python_implementation() == "PyPy"
RSS_BOUND_MIB = float(os.environ.get("QUORVANE_SOAK_RSS_MIB", "16"))
CASE_RSS_BOUND_MIB = float(os.environ.get("QUORVANE_SOAK_CASE_RSS_MIB", "1"))
# Enough calls that an object or allocation of 64 bytes kept by each call
# passes the bounds on the allocators' counts below, where they fit in
# SLOW_SECONDS.
LEAST_CALLS = 32_768
SLOW_SECONDS = 3 * SECONDS
ROUND_CALLS = 200_000
PYPY_RSS_BOUND_MIB = float(os.environ.get("QUORVANE_SOAK_PYPY_RSS_MIB", "128"))
# How far the allocator's count (heap() below) may grow over a second half:
# a slack, and a part of each call far below what an object kept by each
# call costs (a block on CPython; on PyPy 16 bytes and more).
HEAP_SLACK, HEAP_PER_CALL = (524288, 2) if IS_PYPY else (100, 0.01)
HEAP_UNIT = "bytes of live objects" if IS_PYPY else "allocated blocks"
# The same for the bytes malloc has handed out: a slack, and a part of each
# call below the 64 bytes and more a kept allocation costs.
MALLOC_SLACK, MALLOC_PER_CALL = 524288, 8
COLUMN_ROUNDS = int(os.environ.get("QUORVANE_SOAK_COLUMN_ROUNDS", "600"))
COLUMN_RSS_BOUND_MIB = float(os.environ.get("QUORVANE_SOAK_COLUMN_RSS_MIB", "128"))
CLASSES = tuple(getattr(quorvane, name) for name in quorvane.__all__)
SAMPLES = samples.make(quorvane)
NS = 10**9


def stub_members():
    """{class name: its members} as module/quorvane.pyi lists them, the
    module's functions under "": what the soak must cover."""
    members = {"": set()}
    for node in ast.parse((ROOT / "module" / "quorvane.pyi").read_text()).body:
        if isinstance(node, ast.FunctionDef):
            members[""].add(node.name)
        elif isinstance(node, ast.ClassDef) and not node.name.startswith("_"):
            members[node.name] = {n.name if isinstance(n, ast.FunctionDef) else n.target.id
                                  for n in node.body
                                  if isinstance(n, (ast.FunctionDef, ast.AnnAssign))}
    return members


STUBS = stub_members()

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
unprintable = samples.unprintable(quorvane)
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

InternalError = quorvane.InternalError

# (member, function, arguments, the exception the call must raise or None).
CASES = [
    # Weekday
    ("Weekday.MONDAY", operator.attrgetter("MONDAY"), (Weekday,), None),
    ("Weekday.number_from_monday", Weekday.number_from_monday, (Weekday.SUNDAY,), None),
    ("Weekday.__new__", Weekday, (), TypeError),
    ("Weekday.number_from_monday extra argument", Weekday.number_from_monday, (Weekday.MONDAY, year), TypeError),
    # Date
    ("Date.__new__", Date, (year, month, day), None),
    ("Date.__new__ with keywords", partial(Date.__new__, Date, year=year, month=month, day=day), (), None),
    ("Date.__new__ invalid", Date, (year, 2, 30), ValueError),
    ("Date.__new__ overflow", Date, (year, big_month, day), OverflowError),
    ("Date.__new__ missing", Date, (year, month), TypeError),
    ("Date.__new__ unexpected keyword", partial(Date, year, month, n=day), (), TypeError),
    ("Date.__new__ repeated keyword", partial(Date, year, month, day, year=year), (), TypeError),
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
    ("Date.__eq__ int", operator.eq, (d, year), None),
    # Time
    ("Time.__new__", Time, (12, 30, 0, 250_000_000), None),
    ("Time.__new__ default nanosecond", Time, (12, 30, 0), None),
    ("Time.__new__ invalid", Time, (24, 0, 0), ValueError),
    ("Time.__new__ overflow", Time, (0, 0, 0, beyond_64), OverflowError),
    ("Time.__new__ too many", Time, (1, 2, 3, 4, 5), TypeError),
    ("Time.hour", operator.attrgetter("hour"), (t,), None),
    ("Time.minute", operator.attrgetter("minute"), (t,), None),
    ("Time.second", operator.attrgetter("second"), (t,), None),
    ("Time.nanosecond", operator.attrgetter("nanosecond"), (t,), None),
    ("Time.parse", Time.parse, (time_text,), None),
    ("Time.parse invalid", Time.parse, (bad_time_text,), ValueError),
    ("Time.parse not str", Time.parse, (a_float,), TypeError),
    ("Time.seconds_since_midnight", Time.seconds_since_midnight, (t,), None),
    ("Time.nanos_since_midnight", Time.nanos_since_midnight, (t2,), None),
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
    ("Duration.__new__", Duration, (), TypeError),
    ("Duration.total_seconds", Duration.total_seconds, (big,), None),
    ("Duration.total_nanos", Duration.total_nanos, (small,), None),
    ("Duration.total_nanos beyond 64 bits", Duration.total_nanos, (big,), None),
    ("Duration.__neg__", operator.neg, (big,), None),
    ("Duration.__add__", operator.add, (small, big), None),
    ("Duration.__sub__", operator.sub, (small, huge), None),
    ("Duration.__add__ int", operator.add, (small, year), TypeError),
    # DateTime
    ("DateTime.__new__", DateTime, (d, t), None),
    ("DateTime.__new__ wrong type", DateTime, (t, d), TypeError),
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
    # UtcOffset
    ("UtcOffset.from_seconds", UtcOffset.from_seconds, (19800,), None),
    ("UtcOffset.from_seconds out of range", UtcOffset.from_seconds, (86401,), ValueError),
    ("UtcOffset.from_seconds overflow", UtcOffset.from_seconds, (beyond_64,), OverflowError),
    ("UtcOffset.from_hours_minutes", UtcOffset.from_hours_minutes, (True, 5, 30), None),
    ("UtcOffset.from_hours_minutes invalid", UtcOffset.from_hours_minutes, (True, 24, 0), ValueError),
    ("UtcOffset.from_hours_minutes not bool", UtcOffset.from_hours_minutes, (1, 5, 30), TypeError),
    ("UtcOffset.__new__", UtcOffset, (), TypeError),
    ("UtcOffset.as_seconds", UtcOffset.as_seconds, (off,), None),
    ("UtcOffset.is_utc", UtcOffset.is_utc, (off,), None),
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
    ("OffsetDateTime.__str__ unprintable", str, (unprintable,), InternalError),
    ("OffsetDateTime.__repr__ unprintable", repr, (unprintable,), InternalError),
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
    ("DateTime.__add__", operator.add, (dt, small), None),
    ("DateTime.__radd__ through +", operator.add, (small, dt), None),
    ("DateTime.__sub__", operator.sub, (dt, small), None),
    ("DateTime.__sub__ out of range", operator.sub, (first, small), ValueError),
    ("DateTime.__sub__ most negative Duration", operator.sub, (dt, most_negative), ValueError),
    ("DateTime.__sub__ DateTime", operator.sub, (last, first), None),
    ("DateTime.__add__ int", operator.add, (dt, year), TypeError),
    ("DateTime.__sub__ OffsetDateTime", operator.sub, (dt, odt), TypeError),
    ("OffsetDateTime.__add__", operator.add, (odt, small), None),
    ("OffsetDateTime.__radd__ out of range", operator.add, (huge, odt), ValueError),
    ("OffsetDateTime.__sub__", operator.sub, (odt, small), None),
    ("OffsetDateTime.__sub__ OffsetDateTime", operator.sub, (odt, odt2), None),
    ("OffsetDateTime.__sub__ DateTime", operator.sub, (odt, dt), TypeError),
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
paris = TimeZone("Europe/Paris")
zdt_held = dt.to_zone(paris)
missing_keys = map("Mars/Base{}".format, count())


def reloaded_zone(key):
    TimeZone.clear_cache(only_keys=(key,))
    return dt.to_zone(key)


CASES += [
    ("DateTime.to_zone(TimeZone)", DateTime.to_zone, (dt, paris), None),
    ("ZonedDateTime.zone held", operator.attrgetter("zone"), (zdt_held,), None),
    ("ZonedDateTime.__reduce__ pickled and back, holding its zone", pickle.loads,
     (pickle.dumps(zdt_held),), None),
    ("TimeZone.clear_cache()", TimeZone.clear_cache, (), None),
    ("TimeZone.clear_cache(only_keys), then TimeZone(key) held by a value", reloaded_zone,
     ("America/Sao_Paulo",), None),
    ("TimeZone.clear_cache(only_keys=str)", partial(TimeZone.clear_cache,
                                                     only_keys="Europe/Paris"), (), TypeError),
    ("TimeZone.clear_cache(only_keys) not all strs",
     partial(TimeZone.clear_cache, only_keys=["Europe/Paris", 1]), (), TypeError),
    ("TimeZone.__new__ remembered missing key", TimeZone, ("Mars/Base",),
     quorvane.TimeZoneNotFoundError),
    ("TimeZone.__new__ a new missing key each call", lambda: TimeZone(next(missing_keys)),
     (), quorvane.TimeZoneNotFoundError),
]


# The named zones on their success and failure paths.
std_paris = zoneinfo.ZoneInfo("Europe/Paris")
missing_key, bad_key = "No/Where", "../etc"
zdt = ZonedDateTime.parse("2024-03-31T03:30:00+02:00[Europe/Paris]")
zdt2 = ZonedDateTime.parse("2024-10-27T02:30:00.000000001+01:00[Europe/Paris]")
zdt_text = "2024-10-27T02:30:00+01:00[Europe/Paris]"
zdt_texts = [zdt_text, "2024-03-31T03:30:00+02:00[Europe/Paris]"] * 4
std_zoned = std.datetime(2024, 10, 27, 2, 30, fold=1, tzinfo=std_paris)
in_gap = Time(2, 30, 0)
gap_day = Date(2024, 3, 31)
zdt_last = last.to_zone("Asia/Tokyo")
CASES += [
    ("TimeZone.__new__", TimeZone, ("Europe/Paris",), None),
    ("TimeZone.__new__ not found", TimeZone, (missing_key,), quorvane.TimeZoneNotFoundError),
    ("TimeZone.__new__ bad key", TimeZone, (bad_key,), ValueError),
    ("TimeZone.__new__ not str", TimeZone, (year,), TypeError),
    ("TimeZone.key", operator.attrgetter("key"), (paris,), None),
    ("TimeZone.offset_at", TimeZone.offset_at, (paris, dt), None),
    ("TimeZone.offset_at wrong type", TimeZone.offset_at, (paris, d), TypeError),
    ("TimeZone.to_stdlib", TimeZone.to_stdlib, (paris,), None),
    ("TimeZone.from_stdlib", TimeZone.from_stdlib, (std_paris,), None),
    ("TimeZone.from_stdlib wrong type", TimeZone.from_stdlib, (std_zone,), TypeError),
    ("TimeZone.available", TimeZone.available, (), None),
    ("_time_zone", quorvane._time_zone, ("Europe/Paris",), None),
    ("_time_zone not found", quorvane._time_zone, (missing_key,), quorvane.TimeZoneNotFoundError),
    ("ZonedDateTime.from_utc", ZonedDateTime.from_utc, (dt, paris), None),
    ("ZonedDateTime.from_utc by key", ZonedDateTime.from_utc, (dt, "Europe/Paris"), None),
    ("ZonedDateTime.from_utc not found", ZonedDateTime.from_utc, (dt, missing_key),
     quorvane.TimeZoneNotFoundError),
    ("ZonedDateTime.from_local", ZonedDateTime.from_local, (gap_day, in_gap, paris), None),
    ("ZonedDateTime.from_local earlier", partial(ZonedDateTime.from_local, disambiguate="earlier"),
     (gap_day, in_gap, paris), None),
    ("ZonedDateTime.from_local in a gap, raise",
     partial(ZonedDateTime.from_local, disambiguate="raise"), (gap_day, in_gap, paris), ValueError),
    ("ZonedDateTime.from_local unknown choice",
     partial(ZonedDateTime.from_local, disambiguate="sometimes"), (gap_day, in_gap, paris),
     ValueError),
    ("ZonedDateTime.now", ZonedDateTime.now, (paris,), None),
    ("ZonedDateTime.now not found", ZonedDateTime.now, (missing_key,), quorvane.TimeZoneNotFoundError),
    ("ZonedDateTime.parse", ZonedDateTime.parse, (zdt_text,), None),
    ("ZonedDateTime.parse invalid", ZonedDateTime.parse, (rfc_text,), ValueError),
    ("ZonedDateTime.parse wrong offset", ZonedDateTime.parse,
     ("2024-03-31T03:30:00+01:00[Europe/Paris]",), ValueError),
    ("ZonedDateTime.parse not found", ZonedDateTime.parse, (f"{utc_text}[{missing_key}]",),
     quorvane.TimeZoneNotFoundError),
    ("ZonedDateTime.parse_many", ZonedDateTime.parse_many, (zdt_texts,), None),
    ("ZonedDateTime.parse_many invalid", ZonedDateTime.parse_many, (zdt_texts + [utc_text],),
     ValueError),
    ("ZonedDateTime.from_stdlib", ZonedDateTime.from_stdlib, (std_zoned,), None),
    ("ZonedDateTime.from_stdlib fixed offset", ZonedDateTime.from_stdlib, (std_aware,), TypeError),
    ("ZonedDateTime.to_stdlib", ZonedDateTime.to_stdlib, (zdt2,), None),
    ("ZonedDateTime.to_stdlib beyond its years", ZonedDateTime.to_stdlib, (zdt_last,), ValueError),
    ("ZonedDateTime.to_zone", ZonedDateTime.to_zone, (zdt, "Asia/Tokyo"), None),
    ("ZonedDateTime.to_zone wrong type", ZonedDateTime.to_zone, (zdt, off), TypeError),
    ("ZonedDateTime.to_offset_date_time", ZonedDateTime.to_offset_date_time, (zdt,), None),
    ("ZonedDateTime.utc", operator.attrgetter("utc"), (zdt,), None),
    ("ZonedDateTime.offset", operator.attrgetter("offset"), (zdt,), None),
    ("ZonedDateTime.zone", operator.attrgetter("zone"), (zdt,), None),
    ("ZonedDateTime.date", operator.attrgetter("date"), (zdt,), None),
    ("ZonedDateTime.time", operator.attrgetter("time"), (zdt,), None),
    ("ZonedDateTime.unix_timestamp", ZonedDateTime.unix_timestamp, (zdt,), None),
    ("ZonedDateTime.unix_timestamp_nanos", ZonedDateTime.unix_timestamp_nanos, (zdt2,), None),
    ("ZonedDateTime.add_duration", ZonedDateTime.add_duration, (zdt, small), None),
    ("ZonedDateTime.add_duration out of range", ZonedDateTime.add_duration, (zdt, huge), ValueError),
    ("ZonedDateTime.add_days", ZonedDateTime.add_days, (zdt2, -214), None),
    ("ZonedDateTime.add_days into a gap, raise",
     partial(ZonedDateTime.add_days, disambiguate="raise"), (zdt2, -210), ValueError),
    ("ZonedDateTime.add_days out of range", ZonedDateTime.add_days, (zdt, days_out), ValueError),
    ("ZonedDateTime.difference", ZonedDateTime.difference, (zdt, zdt2), None),
    ("ZonedDateTime.difference wrong type", ZonedDateTime.difference, (zdt, odt), TypeError),
    ("ZonedDateTime.__add__", operator.add, (zdt, small), None),
    ("ZonedDateTime.__radd__", ZonedDateTime.__radd__, (zdt, small), None),
    ("ZonedDateTime.__sub__", operator.sub, (zdt, small), None),
    ("ZonedDateTime.__sub__ ZonedDateTime", operator.sub, (zdt, zdt2), None),
    ("ZonedDateTime.__sub__ out of range", operator.sub, (zdt, most_negative), ValueError),
    ("ZonedDateTime.__rsub__", ZonedDateTime.__rsub__, (zdt, zdt2), None),
    ("ZonedDateTime.__format__", format, (zdt, pattern + " %Z"), None),
    ("ZonedDateTime.__format__ unknown directive", format, (zdt, bad_pattern), ValueError),
    ("_zoned_date_time", quorvane._zoned_date_time, (0, 0, "Europe/Paris"), None),
    ("_zoned_date_time not found", quorvane._zoned_date_time, (0, 0, missing_key),
     quorvane.TimeZoneNotFoundError),
]

# The other members of the seven classes of fixed offsets.
strptime = "%Y-%m-%d %H:%M:%S"
zero = Duration.nanoseconds(0)
hour = Duration.hours(1)
CASES += [
    *[(f"Weekday.{name}", operator.attrgetter(name), (Weekday,), None) for name in
      ("TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY", "SUNDAY")],
    ("Date.parse_format", Date.parse_format, (date_text, "%Y-%m-%d"), None),
    ("Date.parse_format mismatch", Date.parse_format, (date_text, "%Y/%m/%d"), ValueError),
    ("Date.days_until", Date.days_until, (d, d2), None),
    ("Date.days_until wrong type", Date.days_until, (d, year), TypeError),
    ("Date.add_months", Date.add_months, (d2, 12), None),
    ("Date.add_months out of range", Date.add_months, (d, days_out), ValueError),
    ("Date.add_years", Date.add_years, (d2, 1), None),
    ("Date.add_years out of range", Date.add_years, (d, days_out), ValueError),
    ("Date.replace", partial(Date.replace, day=20), (d,), None),
    ("Date.replace invalid", partial(Date.replace, month=2, day=30), (d,), ValueError),
    ("Date.replace unexpected keyword", partial(Date.replace, hour=1), (d,), TypeError),
    ("Date.__sub__", operator.sub, (d2, d), None),
    ("Date.__sub__ int", operator.sub, (d, year), TypeError),
    ("Date.__rsub__", Date.__rsub__, (d, d2), None),
    ("Time.parse_format", Time.parse_format, ("12:30", "%H:%M"), None),
    ("Time.parse_format mismatch", Time.parse_format, (date_text, "%H"), ValueError),
    ("Duration.minutes", Duration.minutes, (year,), None),
    ("Duration.hours", Duration.hours, (year,), None),
    ("Duration.days", Duration.days, (-year,), None),
    ("Duration.days beyond 64 bits", Duration.days, (beyond_64,), OverflowError),
    ("Duration.format_iso", Duration.format_iso, (big,), None),
    ("Duration.parse_iso", Duration.parse_iso, ("-P1W2DT3H4M5.123456789S",), None),
    ("Duration.parse_iso invalid", Duration.parse_iso, ("P",), ValueError),
    ("Duration.__mul__", operator.mul, (small, year), None),
    ("Duration.__mul__ out of range", operator.mul, (huge, 4), ValueError),
    ("Duration.__rmul__", operator.mul, (year, small), None),
    ("Duration.__floordiv__", operator.floordiv, (big, small), None),
    ("Duration.__floordiv__ int", operator.floordiv, (big, 7), None),
    ("Duration.__floordiv__ by zero", operator.floordiv, (small, 0), ZeroDivisionError),
    ("Duration.__rfloordiv__", Duration.__rfloordiv__, (small, big), None),
    ("Duration.__mod__", operator.mod, (big, small), None),
    ("Duration.__mod__ by zero", operator.mod, (small, zero), ZeroDivisionError),
    ("Duration.__rmod__", Duration.__rmod__, (small, big), None),
    ("Duration.__divmod__", divmod, (big, small), None),
    ("Duration.__divmod__ int", divmod, (big, 7), None),
    ("Duration.__divmod__ by zero", divmod, (big, zero), ZeroDivisionError),
    ("Duration.__rdivmod__", Duration.__rdivmod__, (small, big), None),
    ("Duration.__truediv__", operator.truediv, (big, small), None),
    ("Duration.__truediv__ int", operator.truediv, (big, 7), TypeError),
    ("Duration.__rtruediv__", Duration.__rtruediv__, (small, big), None),
    ("Duration.__radd__", Duration.__radd__, (small, big), None),
    ("Duration.__rsub__", Duration.__rsub__, (small, big), None),
    ("Duration.__abs__", abs, (most_negative + small,), None),
    ("Duration.__abs__ out of range", abs, (most_negative,), ValueError),
    ("Duration.__pos__", operator.pos, (big,), None),
    ("DateTime.year", operator.attrgetter("year"), (dt,), None),
    ("DateTime.month", operator.attrgetter("month"), (dt,), None),
    ("DateTime.day", operator.attrgetter("day"), (dt,), None),
    ("DateTime.hour", operator.attrgetter("hour"), (dt,), None),
    ("DateTime.minute", operator.attrgetter("minute"), (dt,), None),
    ("DateTime.second", operator.attrgetter("second"), (dt,), None),
    ("DateTime.nanosecond", operator.attrgetter("nanosecond"), (dt,), None),
    ("DateTime.from_unix_timestamp_millis", DateTime.from_unix_timestamp_millis, (-secs_out,), None),
    ("DateTime.from_unix_timestamp_millis out of range", DateTime.from_unix_timestamp_millis,
     (secs_out * 1000,), ValueError),
    ("DateTime.from_unix_timestamp_micros", DateTime.from_unix_timestamp_micros, (secs_out,), None),
    ("DateTime.from_unix_timestamp_micros beyond 64 bits", DateTime.from_unix_timestamp_micros,
     (beyond_128,), OverflowError),
    ("DateTime.unix_timestamp_millis", DateTime.unix_timestamp_millis, (last,), None),
    ("DateTime.unix_timestamp_micros", DateTime.unix_timestamp_micros, (dt,), None),
    ("DateTime.floor", DateTime.floor, (dt, hour), None),
    ("DateTime.floor invalid unit", DateTime.floor, (dt, Duration.seconds(7)), ValueError),
    ("DateTime.ceil", DateTime.ceil, (dt, hour), None),
    ("DateTime.ceil out of range", DateTime.ceil, (last, hour), ValueError),
    ("DateTime.round", DateTime.round, (dt, small), None),
    ("DateTime.round wrong type", DateTime.round, (dt, year), TypeError),
    ("DateTime.parse_format", DateTime.parse_format, ("2024-01-15 12:30:00", strptime), None),
    ("DateTime.parse_format mismatch", DateTime.parse_format, (date_text, strptime), ValueError),
    ("DateTime.replace", partial(DateTime.replace, hour=3, nanosecond=5), (dt,), None),
    ("DateTime.replace invalid", partial(DateTime.replace, hour=24), (dt,), ValueError),
    ("DateTime.__rsub__", DateTime.__rsub__, (first, last), None),
    ("DateTime.to_zone", DateTime.to_zone, (dt, paris), None),
    ("DateTime.to_zone not found", DateTime.to_zone, (dt, missing_key),
     quorvane.TimeZoneNotFoundError),
    ("UtcOffset.__new__ through its class", UtcOffset.__new__, (UtcOffset,), TypeError),
    ("OffsetDateTime.year", operator.attrgetter("year"), (odt,), None),
    ("OffsetDateTime.month", operator.attrgetter("month"), (odt,), None),
    ("OffsetDateTime.day", operator.attrgetter("day"), (odt,), None),
    ("OffsetDateTime.hour", operator.attrgetter("hour"), (odt,), None),
    ("OffsetDateTime.minute", operator.attrgetter("minute"), (odt,), None),
    ("OffsetDateTime.second", operator.attrgetter("second"), (odt,), None),
    ("OffsetDateTime.nanosecond", operator.attrgetter("nanosecond"), (odt,), None),
    ("OffsetDateTime.year out of range", operator.attrgetter("year"), (unprintable,), ValueError),
    ("OffsetDateTime.floor", OffsetDateTime.floor, (odt, hour), None),
    ("OffsetDateTime.ceil", OffsetDateTime.ceil, (odt, hour), None),
    ("OffsetDateTime.round", OffsetDateTime.round, (odt, small), None),
    ("OffsetDateTime.round invalid unit", OffsetDateTime.round, (odt, -small), ValueError),
    ("OffsetDateTime.unix_timestamp_millis", OffsetDateTime.unix_timestamp_millis, (odt,), None),
    ("OffsetDateTime.unix_timestamp_micros", OffsetDateTime.unix_timestamp_micros, (odt,), None),
    ("OffsetDateTime.parse_format", OffsetDateTime.parse_format,
     ("2024-01-15 12:30:00 +0530", strptime + " %z"), None),
    ("OffsetDateTime.parse_format undetermined", OffsetDateTime.parse_format, (date_text, "%Y"),
     ValueError),
    ("OffsetDateTime.replace", partial(OffsetDateTime.replace, year=2000), (odt,), None),
    ("OffsetDateTime.replace invalid", partial(OffsetDateTime.replace, day=32), (odt,), ValueError),
    ("OffsetDateTime.__radd__", OffsetDateTime.__radd__, (odt, small), None),
    ("OffsetDateTime.__rsub__", OffsetDateTime.__rsub__, (odt, odt2), None),
    ("OffsetDateTime.to_zone", OffsetDateTime.to_zone, (odt, "Asia/Kolkata"), None),
    ("OffsetDateTime.to_zone wrong type", OffsetDateTime.to_zone, (odt, off), TypeError),
    ("Time.parse_many", Time.parse_many, ([time_text] * 8,), None),
    ("Time.parse_many invalid", Time.parse_many, ([time_text, bad_time_text],), ValueError),
    ("Date.parse_many", Date.parse_many, ([date_text] * 8,), None),
    ("Date.parse_many invalid", Date.parse_many, ([date_text, bad_date_text],), ValueError),
    ("OffsetDateTime.parse_many invalid", OffsetDateTime.parse_many,
     (offset_lines + [bad_rfc_text],), ValueError),
    ("ArrowColumn.__len__", len, (arrow_texts,), None),
]
if numpy is not None:
    dates = Date.to_array([d, None, d2])
    CASES += [
        ("Date.parse_array", Date.parse_array, ([date_text, "2024-02-29"] * 4,), None),
        ("Date.parse_array invalid", Date.parse_array, ([date_text, bad_date_text],), ValueError),
        ("Date.format_array", Date.format_array, (Date.to_array([d, d2]),), None),
        ("Date.to_numpy", Date.to_numpy, (d,), None),
        ("Date.from_numpy", Date.from_numpy, (dates[0],), None),
        ("Date.from_numpy NaT", Date.from_numpy, (dates[1],), ValueError),
        ("Date.from_array", Date.from_array, (dates,), None),
        ("Date.from_array wrong dtype", Date.from_array, (numpy.zeros(3),), TypeError),
        ("Date.to_array", Date.to_array, ([d, None, d2],), None),
        ("Date.to_array wrong type", Date.to_array, ([d, year],), TypeError),
        ("Duration.to_numpy", Duration.to_numpy, (small,), None),
        ("Duration.from_numpy", Duration.from_numpy, (numpy.timedelta64(-5, "us"),), None),
        ("Duration.from_numpy NaT", Duration.from_numpy, (numpy.timedelta64("NaT"),), ValueError),
        ("DateTime.to_numpy", DateTime.to_numpy, (dt,), None),
        ("DateTime.from_numpy", DateTime.from_numpy, (nanos[0],), None),
        ("DateTime.from_numpy NaT", DateTime.from_numpy, (numpy.datetime64("NaT"),), ValueError),
        ("DateTime.from_array", DateTime.from_array, (nanos,), None),
        ("DateTime.from_array wrong dtype", DateTime.from_array, (numpy.zeros(3),), TypeError),
        ("DateTime.to_array", DateTime.to_array, ([dt, None, dt2],), None),
        ("DateTime.to_array(to=arrow)", partial(DateTime.to_array, to="arrow"), ([dt, None],),
         None),
        ("DateTime.to_array wrong type", DateTime.to_array, ([dt, d],), TypeError),
    ]

# The members every class shares, on the values of the table of every class
# (tests/module/samples.py): a new class gets these rows from its row there.
for cls, sample in SAMPLES.items():
    name, value, other = cls.__name__, sample.value, sample.other
    shared = [
        ("__str__", str, (value,)),
        ("__str__ another", str, (other,)),
        ("__repr__", repr, (value,)),
        ("__repr__ another", repr, (other,)),
        ("__hash__", hash, (other,)),
        ("__eq__", operator.eq, (value, other)),
        ("__eq__ int", operator.eq, (value, year)),
        ("__ne__", operator.ne, (value, other)),
        ("__lt__", operator.lt, (value, other)),
        ("__le__", operator.le, (value, other)),
        ("__gt__", operator.gt, (value, other)),
        ("__ge__", operator.ge, (value, other)),
        ("__reduce__", cls.__reduce__, (value,)),
        ("__reduce__ pickled and back", pickle.loads, (pickle.dumps(other),)),
        ("__reduce_ex__", cls.__reduce_ex__, (other, pickle.HIGHEST_PROTOCOL)),
        ("__copy__", copy.copy, (value,)),
        ("__deepcopy__", copy.deepcopy, (value, memo)),
    ]
    # Those of object itself (a weekday's or a zone's equality is identity)
    # are not the module's to soak.
    CASES += [(f"{name}.{label}", function, args, None) for label, function, args in shared
              if label.split()[0] in STUBS[name] | {"__str__", "__repr__"}]
    if "__lt__" in STUBS[name]:
        CASES.append((f"{name}.__lt__ int", operator.lt, (value, year), TypeError))


# Rows that leak on purpose, run alone by --leak with LEAST_CALLS calls each,
# which must fail: a bytes object of 64 bytes a call kept in a list, and 64
# bytes a call taken from malloc and never freed.
kept = []
if IS_PYPY:
    import cffi  # PyPy's own, whose calls its JIT compiles (its ctypes calls cost 40 µs)

    _ffi = cffi.FFI()
    _ffi.cdef("void *malloc(size_t);")
    malloc = _ffi.dlopen(None).malloc
else:
    malloc = ctypes.CDLL(None).malloc
    malloc.restype = ctypes.c_void_p
LEAKS = [
    # A new bytes each time: PyPy may hand out one object for bytes(31).
    ("leak of a bytes object a call", lambda: kept.append(bytes(bytearray(31))), (), None),
    ("leak of 64 bytes of malloc a call", malloc, (64,), None),
]


def member_of(label):
    """The member a row soaks: "Class.member" or a module function, the words
    after it say which path."""
    name = label.split(" ")[0].split("(")[0]
    return tuple(name.split(".", 1)) if "." in name else ("", name)


def uncovered():
    """Members of the stubs without a row, and rows of no such member."""
    covered = {member_of(label) for label, *_ in CASES}
    missing = [f"{cls}.{m}".lstrip(".") for cls, members in STUBS.items() for m in sorted(members)
               if (cls, m) not in covered]
    unknown = [f"{cls}.{m}".lstrip(".") for cls, m in sorted(covered)
               if m not in STUBS.get(cls, ()) and m not in ("__new__", "__str__", "__repr__")]
    return missing, unknown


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


def settle():
    """A full collection, three on PyPy: it frees an extension's objects only
    in the collections after the one that finds them dead."""
    for _ in range(3 if IS_PYPY else 1):
        gc.collect()


def run_in_rounds(function, args, exception, calls):
    """The calls in rounds of at most ROUND_CALLS with a full collection
    between two. PyPy frees an extension's objects only when its collector
    runs, and the memory it took meanwhile stays with the process: without
    the rounds the peak between two collections, not what is kept, would set
    the resident size."""
    for done in range(0, calls, ROUND_CALLS):
        if done:
            gc.collect()
        run(function, args, exception, min(ROUND_CALLS, calls - done))


def calls_for(function, args, exception):
    """The member's number of calls, from the time of a first batch: as many
    as fit in SECONDS, raised to LEAST_CALLS if those fit in SLOW_SECONDS,
    and at most MOST_CALLS."""
    def timed(batch):
        started = time.perf_counter()
        run(function, args, exception, batch)
        return time.perf_counter() - started

    batch = 1
    while timed(batch) < 0.02 and batch < 4096:
        batch *= 2
    # Timed again once warm: on PyPy the first batches include the JIT's work.
    per_call = max(timed(batch), 1e-9) / batch
    calls = int(max(SECONDS / per_call, min(LEAST_CALLS, SLOW_SECONDS / per_call)))
    return max(2, min(MOST_CALLS, calls))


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


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
        "fordblks", "keepcost")]


_mallinfo2 = ctypes.CDLL(None).mallinfo2
_mallinfo2.restype = MallInfo2


def malloced():
    """The bytes malloc has handed out and not had back (glibc's count):
    unlike the resident size, not hidden by the holes freed memory leaves."""
    info = _mallinfo2()
    return info.uordblks + info.hblkhd


def heap():
    """What the interpreter's allocator holds for objects: on CPython its
    blocks, on PyPy the bytes of live objects after a collection (its GC's
    own count)."""
    return gc.get_stats()._s.total_gc_memory if IS_PYPY else sys.getallocatedblocks()


def watched_objects(cases):
    """Objects whose reference counts must come back to where they were, with
    how far each may drift: none for the arguments and our types, which
    nothing else touches, a little for the singletons, small ints and
    standard library classes that the interpreter itself uses (a leak of one
    per call would be as many as the calls)."""
    shared = {id(x) for x in (None, True, False, NotImplemented)}
    drift = 1000
    watched = {}
    for _, function, args, _ in cases:
        for x in args + (function,):
            is_shared = id(x) in shared or (type(x) is int and -5 <= x <= 256)
            watched[id(x)] = (x, drift if is_shared else 0)
    for x in CLASSES:
        watched[id(x)] = (x, 0)
    # The standard library's classes that the conversions hold and make.
    for x in (None, True, False, NotImplemented, std.date, std.time, std.datetime, std.timedelta,
              std.timezone, zoneinfo.ZoneInfo):
        watched[id(x)] = (x, drift)
    return list(watched.values())


class Growth:
    def __init__(self, member, calls, mib, second_half, heap, malloced, over_steady):
        self.member, self.calls, self.mib, self.second_half = member, calls, mib, second_half
        self.heap, self.malloced, self.over_steady = heap, malloced, over_steady


def soak(member, function, args, exception, calls, steady):
    before = rss_mib()
    half = calls // 2
    run_in_rounds(function, args, exception, half)
    settle()
    settled, heap_settled, malloc_settled = rss_mib(), heap(), malloced()
    run_in_rounds(function, args, exception, calls - half)
    gc.collect()

    def grown():
        # Floats: an int would hold a reference to a shared small int.
        return float(heap() - heap_settled), float(malloced() - malloc_settled)

    # Garbage not yet freed only adds to the end's counts: settling costs two
    # collections more on PyPy, spent only where the counts are over a bound.
    heap_grown, malloc_grown = grown()
    if heap_grown > heap_bound(calls) or malloc_grown > malloc_bound(calls):
        settle()
        heap_grown, malloc_grown = grown()
    second_half = rss_mib() - settled
    if IS_PYPY and second_half > CASE_RSS_BOUND_MIB:
        # PyPy's heap may step up once to a new peak and keep it; a leak
        # grows again over as many calls more.
        settled = rss_mib()
        run_in_rounds(function, args, exception, calls - half)
        settle()
        again = rss_mib() - settled
        print(f"{member}: grew {second_half:.1f} MiB in the second half of its calls, "
              f"then {again:.1f} MiB over as many calls again")
        second_half = min(second_half, again)
    after = rss_mib()
    return Growth(member, calls, after - before, second_half, heap_grown, malloc_grown,
                  after - steady)


def heap_bound(calls):
    return HEAP_SLACK + HEAP_PER_CALL * (calls - calls // 2)


def malloc_bound(calls):
    return MALLOC_SLACK + MALLOC_PER_CALL * (calls - calls // 2)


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


def main(cases):
    missing, unknown = uncovered()
    if missing or unknown:
        print("members of module/quorvane.pyi without a row: " + (", ".join(missing) or "none"))
        print("rows of no member there: " + (", ".join(unknown) or "none"))
        return 1
    problems = [p for p in (check_once(*case) for case in cases) if p]
    if problems:
        print("\n".join(problems))
        return 1

    started = time.perf_counter()
    counts = []
    for _, function, args, exception in cases:
        calls = calls_for(function, args, exception)
        run(function, args, exception, calls // 10)
        counts.append(calls)
    settle()
    watched = watched_objects(cases) if not IS_PYPY else []
    counts_before = [sys.getrefcount(x) for x, _ in watched]
    rss_before = rss_mib()

    growth = [soak(*case, calls, rss_before) for case, calls in zip(cases, counts)]
    if os.environ.get("QUORVANE_SOAK_DUMP"):  # every member's figures, for setting the bounds
        for g in growth:
            print(f"{g.second_half:6.2f} {g.heap:8.0f} {g.malloced:9.0f} {g.over_steady:7.1f} "
                  f"{g.calls:8d} {g.member}", file=sys.stderr)
    gc.collect()
    rss_after = rss_mib()
    elapsed = time.perf_counter() - started

    failed = False
    members = len({(c, m) for c, m in map(member_of, (label for label, *_ in cases))
                   if m in STUBS.get(c, ())})
    print(f"soak on {platform.python_implementation()} {platform.python_version()}: "
          f"{len(cases)} rows, {members} members of the stubs, {min(counts)} to {max(counts)} calls each "
          f"({sum(counts)} in all), {elapsed:.0f} s; resident memory {rss_before:.1f} MiB after "
          f"warm-up, {rss_after:.1f} MiB after")
    fewest = min(growth, key=lambda g: g.calls)
    half = fewest.calls - fewest.calls // 2
    print(f"fewest calls: {fewest.member}, {fewest.calls}: there an allocation kept by each call "
          f"passes the bound on malloc's bytes from {MALLOC_SLACK / half + MALLOC_PER_CALL:.0f} "
          f"bytes, the resident bound from {CASE_RSS_BOUND_MIB * 2**20 / half:.0f}")
    if not IS_PYPY and rss_after - rss_before > RSS_BOUND_MIB:
        failed = True
        print(f"FAIL: resident memory grew by {rss_after - rss_before:.1f} MiB "
              f"(bound {RSS_BOUND_MIB} MiB); largest growth during:")
        for g in sorted(growth, key=lambda g: -g.mib)[:5]:
            print(f"  {g.mib:8.1f} MiB  {g.member}")
    for g in growth:
        if g.second_half > CASE_RSS_BOUND_MIB:
            failed = True
            print(f"FAIL: resident memory grew by {g.second_half:.1f} MiB in the second half of "
                  f"the {g.calls} calls of {g.member} (bound {CASE_RSS_BOUND_MIB} MiB)")
        if g.heap > heap_bound(g.calls):
            failed = True
            print(f"FAIL: {g.heap:.0f} more {HEAP_UNIT} after the second half of the "
                  f"{g.calls} calls of {g.member}")
        if g.malloced > malloc_bound(g.calls):
            failed = True
            print(f"FAIL: malloc handed out {g.malloced:.0f} bytes more than it had back over "
                  f"the second half of the {g.calls} calls of {g.member}")
        if IS_PYPY and g.over_steady > PYPY_RSS_BOUND_MIB:
            failed = True
            print(f"FAIL: resident memory {g.over_steady:.1f} MiB over its size after the "
                  f"warm-up after {g.member} (bound {PYPY_RSS_BOUND_MIB} MiB)")
    print("largest growth in the second half of a member's calls: " + ", ".join(
        f"{g.member} {g.second_half:.1f} MiB" for g in sorted(growth, key=lambda g: -g.second_half)[:3]))
    print(f"largest growth in {HEAP_UNIT} in a second half: " + ", ".join(
        f"{g.member} {g.heap:.0f}" for g in sorted(growth, key=lambda g: -g.heap)[:3]))
    print("largest growth of malloc's bytes in a second half: " + ", ".join(
        f"{g.member} {g.malloced:.0f}" for g in sorted(growth, key=lambda g: -g.malloced)[:3]))
    if IS_PYPY:
        print(f"largest size over the warm-up's: {max(g.over_steady for g in growth):.1f} MiB")
    for (x, drift), before in zip(watched, counts_before):
        after = sys.getrefcount(x)
        if abs(after - before) > drift:
            failed = True
            print(f"FAIL: reference count of {x!r:.60} went from {before} to {after}")
    if watched and not failed:
        print(f"reference counts of {len(watched)} arguments, types and singletons unchanged")
    if cases is CASES:
        failed |= soak_long_columns()
    return 1 if failed else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--leak"]:
        # At the fewest calls a member gets (but for the slowest few).
        MOST_CALLS, SLOW_SECONDS = LEAST_CALLS, float("inf")
        sys.exit(main(LEAKS))
    sys.exit(main(CASES))
