#!/usr/bin/env python3
"""Nanoseconds per operation of quorvane's classes on the running interpreter.

Each operation is timed beside two baselines measured in the same run:

* the bare extension call of the same shape, from a tiny C extension
  (benchmarks/baseline/baseline.c) that this script compiles with the system
  C compiler into benchmarks/.build/<interpreter tag>/ on first use;
* the standard library's datetime equivalent, where one exists.

Usage:
    python benchmarks/module_bench.py            # full run
    python benchmarks/module_bench.py --quick    # smoke run: every row runs once or so
    python benchmarks/module_bench.py -k Date.   # only rows whose name contains "Date."

Adding a class: append a Group to GROUPS with the names its rows use and one
Row per operation (value_rows makes the rows every value class has). A Row is
(operation name, quorvane expression, baseline shape, datetime expression or
None). Expressions are Python source evaluated
with the group's names as local variables; a zero-argument callable may be
given instead (it is then called, which adds a Python call to the figure).
Groups whose class quorvane does not have are skipped.
"""

from __future__ import annotations

import argparse
import datetime
import gc
import hashlib
import importlib.machinery
import importlib.util
import itertools
import os
import platform
import shlex
import subprocess
import sys
import sysconfig
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Dict, List, Optional, Union

HERE = Path(__file__).resolve().parent
BASELINE_SOURCE = HERE / "baseline" / "baseline.c"
BASELINE_NAME = "_quorvane_baseline"
IS_PYPY = platform.python_implementation() == "PyPy"

# The target: the most an operation may cost relative to the bare call of its shape.
TARGET_RATIO = 1.2 if IS_PYPY else 1.3

Expr = Union[str, Callable[[], object]]


# ---------------------------------------------------------------------------
# Declarations


@dataclass(frozen=True)
class Shape:
    """A bare extension call of one shape, timed as `expr` on the baseline class."""

    description: str
    expr: str


# The names the baseline expressions use: Bare (the class; BareNew and
# BareVector the same class called through tp_new only and through a
# vectorcall function on every interpreter), b and b2 (two instances), text (a
# str) and wide (an int beyond 64 bits).
SHAPES: Dict[str, Shape] = {
    "ctor3": Shape("constructor, 3 ints", "Bare(2024, 1, 15)"),
    "ctor3_new": Shape("constructor through tp_new, 3 ints", "BareNew(2024, 1, 15)"),
    "ctor3_vector": Shape("constructor through vectorcall, 3 ints", "BareVector(2024, 1, 15)"),
    "ctor4": Shape("constructor, 4 ints", "Bare(12, 30, 45, 1)"),
    "ctor_objects2": Shape("constructor, 2 instances", "Bare(b, b2)"),
    "member_int": Shape("read-only member T_INT", "b.m_year"),
    "member_ubyte": Shape("read-only member T_UBYTE", "b.m_month"),
    "member_uint": Shape("read-only member T_UINT", "b.m_nanos"),
    "member_longlong": Shape("read-only member T_LONGLONG, 61 bits", "b.m_big"),
    "member_object": Shape("read-only member T_OBJECT_EX -> held int", "b.m_held"),
    "getter": Shape("getter -> int", "b.year"),
    "getter_small": Shape("getter -> small int", "b.month"),
    "getter_new": Shape("getter -> new instance", "b.copied"),
    "noargs": Shape("METH_NOARGS -> int below 2**30", "b.number()"),
    "noargs_large": Shape("METH_NOARGS -> int of 31 to 60 bits", "b.large()"),
    "noargs_huge": Shape("METH_NOARGS -> int of 61 to 63 bits", "b.huge()"),
    "noargs_small": Shape("METH_NOARGS -> small int", "b.small()"),
    "noargs_shared": Shape("METH_NOARGS -> existing object", "b.shared()"),
    "noargs_bool": Shape("METH_NOARGS -> bool", "b.flag()"),
    "noargs_float": Shape("METH_NOARGS -> float", "b.ratio()"),
    "noargs_wide": Shape("METH_NOARGS -> int beyond 64 bits", "b.wide()"),
    "noargs_new": Shape("METH_NOARGS -> new instance", "b.copy()"),
    "method_int": Shape("FASTCALL method, int -> new", "b.with_int(1)"),
    "method_keyword": Shape("FASTCALL method, int by keyword -> new", "b.with_keyword(day=1)"),
    "method_o": Shape("METH_O method, int -> new", "b.with_o(1)"),
    "method_object": Shape("FASTCALL method, instance -> new", "b.with_object(b2)"),
    "classmethod_int": Shape("FASTCALL classmethod, int -> new", "Bare.from_int(19737)"),
    "classmethod_int2": Shape("FASTCALL classmethod, 2 ints -> new",
                              "Bare.from_two_ints(1705321845, 500)"),
    "classmethod_wide": Shape("FASTCALL classmethod, int beyond 64 bits -> new",
                              "Bare.from_wide(wide)"),
    "classmethod_bool_int2": Shape("FASTCALL classmethod, bool and 2 ints -> new",
                                   "Bare.from_flag(True, 5, 30)"),
    "classmethod_object": Shape("FASTCALL classmethod, 1 instance -> new",
                                "Bare.from_objects(b)"),
    "classmethod_objects2": Shape("FASTCALL classmethod, 2 instances -> new",
                                  "Bare.from_objects(b, b2)"),
    "classmethod_objects3": Shape("FASTCALL classmethod, 3 instances -> new",
                                  "Bare.from_objects(b, b2, b)"),
    "classmethod_str": Shape("FASTCALL classmethod, str -> new", "Bare.from_str(text)"),
    "classmethod_str2": Shape("FASTCALL classmethod, 2 strs -> new",
                              "Bare.from_two_strs(text, text)"),
    "classmethod_now": Shape("METH_NOARGS classmethod, clock_gettime -> new", "Bare.now()"),
    "nb_add": Shape("nb_add, 2 instances -> new", "b + b2"),
    "nb_subtract": Shape("nb_subtract, 2 instances -> new", "b - b2"),
    "nb_negative": Shape("nb_negative -> new", "-b"),
    "format": Shape("format() through object.__format__ -> tp_str", "format(b, '')"),
    "str": Shape("tp_str -> ASCII str", "str(b)"),
    "repr": Shape("tp_repr -> ASCII str", "repr(b)"),
    "hash": Shape("tp_hash", "hash(b)"),
    "eq": Shape("tp_richcompare ==", "b == b2"),
    "lt": Shape("tp_richcompare <", "b < b2"),
}


@dataclass(frozen=True)
class Row:
    """One operation: its name, the quorvane expression, the shape of its
    baseline (a key of SHAPES) and the datetime expression or None."""

    name: str
    quorvane: Expr
    shape: str
    stdlib: Optional[Expr] = None


@dataclass
class Group:
    """The rows of one quorvane class. `names(q)` gives the variables the rows'
    expressions use, q being the quorvane module; it is only called when q has
    the class. `sample` names the instance whose size is reported."""

    cls: str
    names: Callable[[object], Dict[str, object]]
    sample: str
    rows: List[Row] = field(default_factory=list)


def date_names(q):
    return {
        "strptime": datetime.datetime.strptime,
        "Date": q.Date,
        "d": q.Date(2024, 1, 15),
        "d2": q.Date(2024, 3, 1),
        "text": "2024-01-15",
        "date": datetime.date,
        "sd": datetime.date(2024, 1, 15),
        "sd2": datetime.date(2024, 3, 1),
        "one_day": datetime.timedelta(days=1),
    }


def weekday_names(q):
    return {"wd": q.Weekday.WEDNESDAY, "sd": datetime.date(2024, 1, 17)}


def time_names(q):
    return {
        "strptime": datetime.datetime.strptime,
        "Time": q.Time,
        "t": q.Time(12, 30, 45, 123456789),
        "t2": q.Time(18, 0, 0),
        "text": "12:30:45.123456789",
        "time": datetime.time,
        "st": datetime.time(12, 30, 45, 123456),
        "st2": datetime.time(18, 0, 0),
        "stext": "12:30:45.123456",
    }


WIDE_NANOS = 10 ** 30  # beyond 64 bits: about 31.7 trillion years


def duration_names(q):
    return {
        "Duration": q.Duration,
        "dur": q.Duration.seconds(5400),
        "dur2": q.Duration.milliseconds(250),
        "wide_dur": q.Duration.nanoseconds(WIDE_NANOS),
        "wide": WIDE_NANOS,
        "timedelta": datetime.timedelta,
        "td": datetime.timedelta(seconds=5400),
        "td2": datetime.timedelta(milliseconds=250),
        "iso": "PT1H30M",
    }


def datetime_names(q):
    utc = datetime.timezone.utc
    return {
        "strptime": datetime.datetime.strptime,
        "DateTime": q.DateTime,
        "d": q.Date(2024, 1, 15),
        "t": q.Time(12, 30, 45),
        "dt": q.DateTime.parse("2024-01-15T12:30:45Z"),
        "dt2": q.DateTime.parse("2024-03-01T08:00:00.5Z"),
        "dur": q.Duration.seconds(5400),
        "text": "2024-01-15T12:30:45Z",
        "long_text": "2024-01-15T12:30:45.123456789Z",
        "datetime": datetime.datetime,
        "utc": utc,
        "sd": datetime.date(2024, 1, 15),
        "st": datetime.time(12, 30, 45),
        "sdt": datetime.datetime(2024, 1, 15, 12, 30, 45, tzinfo=utc),
        "sdt2": datetime.datetime(2024, 3, 1, 8, 0, 0, 500000, tzinfo=utc),
        "td": datetime.timedelta(seconds=5400),
        "stext": "2024-01-15T12:30:45+00:00",
        "long_stext": "2024-01-15T12:30:45.123456+00:00",
        "hour": q.Duration.hours(1),
        "ms": 1705321845123,
        "us": 1705321845123456,
    }


def utc_offset_names(q):
    return {
        "UtcOffset": q.UtcOffset,
        "off": q.UtcOffset.from_seconds(19800),
        "off2": q.UtcOffset.from_seconds(-3600),
        "timezone": datetime.timezone,
        "tz": datetime.timezone(datetime.timedelta(seconds=19800)),
        "tz2": datetime.timezone(datetime.timedelta(seconds=-3600)),
        "tz_td": datetime.timedelta(seconds=19800),
    }


def offset_datetime_names(q):
    tz = datetime.timezone(datetime.timedelta(seconds=19800))
    utc = datetime.timezone.utc
    return {
        "strptime": datetime.datetime.strptime,
        "OffsetDateTime": q.OffsetDateTime,
        "odt": q.OffsetDateTime.parse("2024-03-10T14:30:00+05:30"),
        "odt2": q.OffsetDateTime.parse("2024-03-10T10:00:00.25-01:00"),
        "dt": q.DateTime.parse("2024-03-10T09:00:00Z"),
        "d": q.Date(2024, 3, 10),
        "t": q.Time(14, 30, 0),
        "off": q.UtcOffset.from_seconds(19800),
        "dur": q.Duration.seconds(5400),
        "text": "2024-03-10T14:30:00+05:30",
        "long_text": "2024-03-10T14:30:00.123456789+05:30",
        "datetime": datetime.datetime,
        "utc": utc,
        "tz": tz,
        "sd": datetime.date(2024, 3, 10),
        "st": datetime.time(14, 30, 0),
        "sdt": datetime.datetime(2024, 3, 10, 9, 0, 0, tzinfo=utc),
        "sodt": datetime.datetime(2024, 3, 10, 14, 30, 0, tzinfo=tz),
        "sodt2": datetime.datetime(2024, 3, 10, 10, 0, 0, 250000,
                                   tzinfo=datetime.timezone(datetime.timedelta(hours=-1))),
        "td": datetime.timedelta(seconds=5400),
        "long_stext": "2024-03-10T14:30:00.123456+05:30",
        "hour": q.Duration.hours(1),
    }


def missing_key(zone_class):
    """A key that names no zone asked for, its KeyError caught."""
    try:
        zone_class("Mars/Olympus_Mons")
    except KeyError:
        pass


def zoned_names(q):
    import zoneinfo
    paris = zoneinfo.ZoneInfo("Europe/Paris")
    utc = datetime.timezone.utc
    return {
        "TimeZone": q.TimeZone,
        "ZonedDateTime": q.ZonedDateTime,
        "ZoneInfo": zoneinfo.ZoneInfo,
        "zone": q.TimeZone("Europe/Paris"),
        "key": "Europe/Paris",
        "zdt": q.ZonedDateTime.parse("2024-03-10T14:30:00+01:00[Europe/Paris]"),
        "zdt2": q.ZonedDateTime.parse("2024-07-10T10:00:00.25+02:00[Europe/Paris]"),
        "dt": q.DateTime.parse("2024-03-10T13:30:00Z"),
        "odt": q.OffsetDateTime.parse("2024-03-10T14:30:00+01:00"),
        "d": q.Date(2024, 3, 10),
        "t": q.Time(14, 30, 0),
        "dur": q.Duration.seconds(5400),
        "text": "2024-03-10T14:30:00+01:00[Europe/Paris]",
        "datetime": datetime.datetime,
        "paris": paris,
        "missing": missing_key,
        "reloaded": ("Asia/Tokyo",),
        "sdt": datetime.datetime(2024, 3, 10, 13, 30, 0, tzinfo=utc),
        "szdt": datetime.datetime(2024, 3, 10, 14, 30, 0, tzinfo=paris),
        "szdt2": datetime.datetime(2024, 7, 10, 10, 0, 0, 250000, tzinfo=paris),
        "td": datetime.timedelta(seconds=5400),
        "stext": "2024-03-10T14:30:00+01:00",
    }


def value_rows(cls, a, b, sa, sb, std_str=None, std_ordered=True):
    """The rows every value class has, in this order: str, repr, ==, <, hash
    and the conversions to and from datetime. a and b name two quorvane
    values, sa and sb their datetime counterparts."""
    return [
        Row(f"str({cls})", f"str({a})", "str", std_str or f"str({sa})"),
        Row(f"repr({cls})", f"repr({a})", "repr", f"repr({sa})"),
        Row(f"{cls} == {cls}", f"{a} == {b}", "eq", f"{sa} == {sb}"),
        Row(f"{cls} < {cls}", f"{a} < {b}", "lt", f"{sa} < {sb}" if std_ordered else None),
        Row(f"hash({cls})", f"hash({a})", "hash", f"hash({sa})"),
        Row(f"{cls}.to_stdlib()", f"{a}.to_stdlib()", "noargs_new", None),
        Row(f"{cls}.from_stdlib", f"{cls}.from_stdlib({sa})", "classmethod_object", None),
    ]


# A date's month and day are member descriptors over bytes on CPython and
# over held ints on PyPy (README, PyPy notes).
DATE_DAY_MEMBER = "member_object" if IS_PYPY else "member_ubyte"

GROUPS: List[Group] = [
    Group("Date", date_names, "d", [
        Row("Date(2024, 1, 15)", "Date(2024, 1, 15)", "ctor3", "date(2024, 1, 15)"),
        Row("Date.year", "d.year", "member_int", "sd.year"),
        Row("Date.month", "d.month", DATE_DAY_MEMBER, "sd.month"),
        Row("Date.day", "d.day", DATE_DAY_MEMBER, "sd.day"),
        Row("Date.parse", "Date.parse(text)", "classmethod_str", "date.fromisoformat(text)"),
        Row("Date.parse_format", "Date.parse_format('2024-01-15', '%Y-%m-%d')",
            "classmethod_str2", "strptime('2024-01-15', '%Y-%m-%d')"),
        Row("Date.from_days_since_unix_epoch", "Date.from_days_since_unix_epoch(19737)",
            "classmethod_int", "date.fromordinal(738900)"),
        Row("Date.days_since_unix_epoch()", "d.days_since_unix_epoch()", "noargs",
            "sd.toordinal()"),
        Row("Date.weekday()", "d.weekday()", "noargs_shared", "sd.weekday()"),
        Row("Date.ordinal()", "d.ordinal()", "noargs_shared", None),
        Row("Date.add_days(1)", "d.add_days(1)", "method_int", "sd + one_day"),
        Row("Date - Date", "d2 - d", "nb_subtract", "(sd2 - sd).days"),
        Row("Date.days_until", "d.days_until(d2)", "method_object", None),
        Row("Date.add_months(1)", "d.add_months(1)", "method_int", None),
        Row("Date.add_years(1)", "d.add_years(1)", "method_int", None),
        Row("Date.replace(day=1)", "d.replace(day=1)", "method_keyword", "sd.replace(day=1)"),
        *value_rows("Date", "d", "d2", "sd", "sd2"),
        Row("Date.iso_week_date()", "d.iso_week_date()", "noargs_new", "sd.isocalendar()"),
        Row("Date.from_iso_week_date", "Date.from_iso_week_date(2024, 3, 1)",
            "classmethod_bool_int2", "date.fromisocalendar(2024, 3, 1)"),
        Row("format(Date, '%Y-%m-%d')", "format(d, '%Y-%m-%d')", "format",
            "sd.strftime('%Y-%m-%d')"),
        Row("format(Date, '%A %d %B %Y')", "format(d, '%A %d %B %Y')", "format",
            "sd.strftime('%A %d %B %Y')"),
    ]),
    Group("Weekday", weekday_names, "wd", [
        Row("Weekday.number_from_monday()", "wd.number_from_monday()", "noargs_shared",
            "sd.isoweekday()"),
        Row("str(Weekday)", "str(wd)", "str", None),
        Row("repr(Weekday)", "repr(wd)", "repr", None),
    ]),
    Group("Time", time_names, "t", [
        Row("Time(12, 30, 45)", "Time(12, 30, 45)", "ctor3", "time(12, 30, 45)"),
        Row("Time(12, 30, 45, 123456789)", "Time(12, 30, 45, 123456789)", "ctor4",
            "time(12, 30, 45, 123456)"),
        Row("Time.hour", "t.hour", "member_ubyte", "st.hour"),
        Row("Time.minute", "t.minute", "member_ubyte", "st.minute"),
        Row("Time.second", "t.second", "member_ubyte", "st.second"),
        Row("Time.nanosecond", "t.nanosecond", "member_uint", "st.microsecond"),
        Row("Time.parse", "Time.parse(text)", "classmethod_str", "time.fromisoformat(stext)"),
        Row("Time.parse_format", "Time.parse_format('12:30:45.123456', '%H:%M:%S.%f')",
            "classmethod_str2", "strptime('12:30:45.123456', '%H:%M:%S.%f')"),
        Row("Time.seconds_since_midnight()", "t.seconds_since_midnight()", "noargs", None),
        Row("Time.nanos_since_midnight()", "t.nanos_since_midnight()", "noargs_large", None),
        *value_rows("Time", "t", "t2", "st", "st2"),
        Row("format(Time, '%H:%M:%S.%f')", "format(t, '%H:%M:%S.%f')", "format",
            "st.strftime('%H:%M:%S.%f')"),
    ]),
    Group("Duration", duration_names, "dur", [
        Row("Duration.seconds", "Duration.seconds(5400)", "classmethod_int",
            "timedelta(seconds=5400)"),
        Row("Duration.milliseconds", "Duration.milliseconds(5400000)", "classmethod_int",
            "timedelta(milliseconds=5400000)"),
        Row("Duration.microseconds", "Duration.microseconds(5400000000)", "classmethod_int",
            "timedelta(microseconds=5400000000)"),
        Row("Duration.nanoseconds", "Duration.nanoseconds(5400000000000)", "classmethod_int",
            None),
        Row("Duration.nanoseconds(10**30)", "Duration.nanoseconds(wide)", "classmethod_wide",
            None),
        Row("Duration.total_seconds()", "dur.total_seconds()", "noargs_float",
            "td.total_seconds()"),
        Row("Duration.total_nanos()", "dur.total_nanos()", "noargs_large", None),
        Row("Duration.total_nanos() of 10**30", "wide_dur.total_nanos()", "noargs_wide", None),
        Row("-Duration", "-dur", "nb_negative", "-td"),
        Row("Duration + Duration", "dur + dur2", "nb_add", "td + td2"),
        Row("Duration - Duration", "dur - dur2", "nb_subtract", "td - td2"),
        Row("Duration.minutes", "Duration.minutes(90)", "classmethod_int", "timedelta(minutes=90)"),
        Row("Duration.hours", "Duration.hours(2)", "classmethod_int", "timedelta(hours=2)"),
        Row("Duration.days", "Duration.days(2)", "classmethod_int", "timedelta(days=2)"),
        Row("Duration * int", "dur * 3", "nb_add", "td * 3"),
        Row("int * Duration", "3 * dur", "nb_add", "3 * td"),
        Row("Duration // int", "dur // 7", "nb_add", "td // 7"),
        Row("Duration // Duration", "dur // dur2", "nb_add", "td // td2"),
        Row("Duration % Duration", "dur % dur2", "nb_add", "td % td2"),
        Row("divmod(Duration, Duration)", "divmod(dur, dur2)", "nb_add", "divmod(td, td2)"),
        Row("Duration / Duration", "dur / dur2", "nb_add", "td / td2"),
        Row("abs(Duration)", "abs(dur)", "nb_negative", "abs(td)"),
        Row("+Duration", "+dur", "nb_negative", "+td"),
        Row("Duration.format_iso()", "dur.format_iso()", "str", None),
        Row("Duration.parse_iso", "Duration.parse_iso(iso)", "classmethod_str", None),
        *value_rows("Duration", "dur", "dur2", "td", "td2"),
    ]),
    Group("DateTime", datetime_names, "dt", [
        Row("DateTime(date, time)", "DateTime(d, t)", "ctor_objects2",
            "datetime.combine(sd, st, utc)"),
        Row("DateTime.from_unix_timestamp(secs)", "DateTime.from_unix_timestamp(1705321845)",
            "classmethod_int", "datetime.fromtimestamp(1705321845, utc)"),
        Row("DateTime.from_unix_timestamp(secs, nanos)",
            "DateTime.from_unix_timestamp(1705321845, 500)", "classmethod_int2",
            "datetime.fromtimestamp(1705321845.0005, utc)"),
        Row("DateTime.now_utc()", "DateTime.now_utc()", "classmethod_now", "datetime.now(utc)"),
        Row("DateTime.parse", "DateTime.parse(text)", "classmethod_str",
            "datetime.fromisoformat(stext)"),
        Row("DateTime.parse_format",
            "DateTime.parse_format('15/Jan/2024:12:30:45 -0700', '%d/%b/%Y:%H:%M:%S %z')",
            "classmethod_str2", "strptime('15/Jan/2024:12:30:45 -0700', '%d/%b/%Y:%H:%M:%S %z')"),
        Row("DateTime.parse, 9 fraction digits", "DateTime.parse(long_text)", "classmethod_str",
            "datetime.fromisoformat(long_stext)"),
        Row("DateTime.unix_timestamp()", "dt.unix_timestamp()", "noargs_large",
            "sdt.timestamp()"),
        Row("DateTime.unix_timestamp_nanos()", "dt.unix_timestamp_nanos()", "noargs_huge", None),
        Row("DateTime.add_duration", "dt.add_duration(dur)", "method_object", "sdt + td"),
        Row("DateTime.difference", "dt.difference(dt2)", "method_object", "sdt - sdt2"),
        Row("DateTime.date", "dt.date", "getter_new", "sdt.date()"),
        Row("DateTime.time", "dt.time", "getter_new", "sdt.time()"),
        Row("DateTime.year", "dt.year", "getter", "sdt.year"),
        Row("DateTime.hour", "dt.hour", "getter_small", "sdt.hour"),
        Row("DateTime.nanosecond", "dt.nanosecond", "getter", "sdt.microsecond"),
        Row("DateTime.replace(day=1)", "dt.replace(day=1)", "method_keyword",
            "sdt.replace(day=1)"),
        Row("DateTime.floor(hour)", "dt.floor(hour)", "method_object", None),
        Row("DateTime.ceil(hour)", "dt.ceil(hour)", "method_object", None),
        Row("DateTime.round(hour)", "dt.round(hour)", "method_object", None),
        Row("DateTime.from_unix_timestamp_millis", "DateTime.from_unix_timestamp_millis(ms)",
            "classmethod_int", "datetime.fromtimestamp(ms / 1000, utc)"),
        Row("DateTime.from_unix_timestamp_micros", "DateTime.from_unix_timestamp_micros(us)",
            "classmethod_int", None),
        Row("DateTime.unix_timestamp_millis()", "dt.unix_timestamp_millis()", "noargs_large",
            None),
        Row("DateTime.unix_timestamp_micros()", "dt.unix_timestamp_micros()", "noargs_huge",
            None),
        *value_rows("DateTime", "dt", "dt2", "sdt", "sdt2", std_str="sdt.isoformat()"),
        Row("DateTime + Duration", "dt + dur", "nb_add", "sdt + td"),
        Row("Duration + DateTime", "dur + dt", "nb_add", "td + sdt"),
        Row("DateTime - Duration", "dt - dur", "nb_subtract", "sdt - td"),
        Row("DateTime - DateTime", "dt - dt2", "nb_subtract", "sdt - sdt2"),
        Row("format(DateTime, '%Y-%m-%dT%H:%M:%S.%f%z')", "format(dt, '%Y-%m-%dT%H:%M:%S.%f%z')",
            "format", "sdt.strftime('%Y-%m-%dT%H:%M:%S.%f%z')"),
    ]),
    Group("UtcOffset", utc_offset_names, "off", [
        Row("UtcOffset.from_seconds", "UtcOffset.from_seconds(19800)", "classmethod_int",
            "timezone(tz_td)"),
        Row("UtcOffset.from_hours_minutes", "UtcOffset.from_hours_minutes(True, 5, 30)",
            "classmethod_bool_int2", None),
        Row("UtcOffset.as_seconds()", "off.as_seconds()", "noargs", None),
        Row("UtcOffset.is_utc()", "off.is_utc()", "noargs_bool", None),
        *value_rows("UtcOffset", "off", "off2", "tz", "tz2", std_ordered=False),
    ]),
    Group("OffsetDateTime", offset_datetime_names, "odt", [
        Row("OffsetDateTime.from_utc", "OffsetDateTime.from_utc(dt, off)",
            "classmethod_objects2", "sdt.astimezone(tz)"),
        Row("OffsetDateTime.from_local", "OffsetDateTime.from_local(d, t, off)",
            "classmethod_objects3", "datetime.combine(sd, st, tz)"),
        Row("OffsetDateTime.parse", "OffsetDateTime.parse(text)", "classmethod_str",
            "datetime.fromisoformat(text)"),
        Row("OffsetDateTime.parse_format",
            "OffsetDateTime.parse_format('Sun, 10 Mar 2024 14:30:00 +0530', "
            "'%a, %d %b %Y %H:%M:%S %z')", "classmethod_str2",
            "strptime('Sun, 10 Mar 2024 14:30:00 +0530', '%a, %d %b %Y %H:%M:%S %z')"),
        Row("OffsetDateTime.parse, 9 fraction digits", "OffsetDateTime.parse(long_text)",
            "classmethod_str", "datetime.fromisoformat(long_stext)"),
        Row("OffsetDateTime.to_local()", "odt.to_local()", "noargs_new",
            "sodt.replace(tzinfo=None)"),
        Row("OffsetDateTime.unix_timestamp()", "odt.unix_timestamp()", "noargs_large",
            "sodt.timestamp()"),
        Row("OffsetDateTime.unix_timestamp_nanos()", "odt.unix_timestamp_nanos()", "noargs_huge",
            None),
        Row("OffsetDateTime.add_duration", "odt.add_duration(dur)", "method_object",
            "sodt + td"),
        Row("OffsetDateTime.difference", "odt.difference(odt2)", "method_object",
            "sodt - sodt2"),
        Row("OffsetDateTime.utc", "odt.utc", "getter_new", "sodt.astimezone(utc)"),
        Row("OffsetDateTime.offset", "odt.offset", "getter_new", "sodt.utcoffset()"),
        Row("OffsetDateTime.year", "odt.year", "getter", "sodt.year"),
        Row("OffsetDateTime.hour", "odt.hour", "getter_small", "sodt.hour"),
        Row("OffsetDateTime.replace(day=1)", "odt.replace(day=1)", "method_keyword",
            "sodt.replace(day=1)"),
        Row("OffsetDateTime.floor(hour)", "odt.floor(hour)", "method_object", None),
        Row("OffsetDateTime.round(hour)", "odt.round(hour)", "method_object", None),
        Row("OffsetDateTime.unix_timestamp_millis()", "odt.unix_timestamp_millis()",
            "noargs_large", None),
        *value_rows("OffsetDateTime", "odt", "odt2", "sodt", "sodt2",
                    std_str="sodt.isoformat()"),
        Row("OffsetDateTime + Duration", "odt + dur", "nb_add", "sodt + td"),
        Row("OffsetDateTime - Duration", "odt - dur", "nb_subtract", "sodt - td"),
        Row("OffsetDateTime - OffsetDateTime", "odt - odt2", "nb_subtract", "sodt - sodt2"),
        Row("format(OffsetDateTime, '%Y-%m-%dT%H:%M:%S.%f%z')",
            "format(odt, '%Y-%m-%dT%H:%M:%S.%f%z')", "format",
            "sodt.strftime('%Y-%m-%dT%H:%M:%S.%f%z')"),
    ]),
    Group("ZonedDateTime", zoned_names, "zdt", [
        Row("TimeZone(key)", "TimeZone(key)", "classmethod_str", "ZoneInfo(key)"),
        Row("TimeZone(missing key)", "missing(TimeZone)", "classmethod_str", "missing(ZoneInfo)"),
        Row("TimeZone.clear_cache(only_keys), TimeZone(key)",
            "(TimeZone.clear_cache(only_keys=reloaded), TimeZone(reloaded[0]))", "classmethod_str",
            "(ZoneInfo.clear_cache(only_keys=reloaded), ZoneInfo(reloaded[0]))"),
        Row("TimeZone.offset_at", "zone.offset_at(dt)", "method_object", "paris.utcoffset(szdt)"),
        Row("DateTime.to_zone(TimeZone)", "dt.to_zone(zone)", "method_object",
            "sdt.astimezone(paris)"),
        Row("DateTime.to_zone(key)", "dt.to_zone(key)", "method_object",
            "sdt.astimezone(ZoneInfo(key))"),
        Row("OffsetDateTime.to_zone(key)", "odt.to_zone(key)", "method_object",
            "sdt.astimezone(ZoneInfo(key))"),
        Row("ZonedDateTime.from_local(key)", "ZonedDateTime.from_local(d, t, key)",
            "classmethod_objects3", "datetime(2024, 3, 10, 14, 30, tzinfo=ZoneInfo(key))"),
        Row("ZonedDateTime.from_local(key), offset read",
            "ZonedDateTime.from_local(d, t, key).offset", "classmethod_objects3",
            "datetime(2024, 3, 10, 14, 30, tzinfo=ZoneInfo(key)).utcoffset()"),
        Row("ZonedDateTime.parse", "ZonedDateTime.parse(text)", "classmethod_str",
            "datetime.fromisoformat(stext).astimezone(ZoneInfo(key))"),
        Row("ZonedDateTime.offset", "zdt.offset", "getter_new", "szdt.utcoffset()"),
        Row("ZonedDateTime.utc", "zdt.utc", "getter_new", None),
        Row("ZonedDateTime + Duration", "zdt + dur", "nb_add", "(szdt + td).utcoffset()"),
        Row("ZonedDateTime.add_days", "zdt.add_days(1)", "method_int", None),
        Row("ZonedDateTime - ZonedDateTime", "zdt - zdt2", "nb_subtract", "szdt - szdt2"),
        *value_rows("ZonedDateTime", "zdt", "zdt2", "szdt", "szdt2", std_str="szdt.isoformat()"),
        Row("format(ZonedDateTime, '%H:%M %Z')", "format(zdt, '%H:%M %Z')", "format",
            "szdt.strftime('%H:%M %Z')"),
    ]),
]


# ---------------------------------------------------------------------------
# The baseline extension


def interpreter_tag():
    return f"{sys.implementation.cache_tag}-{platform.machine()}"


def build_baseline(source_path=BASELINE_SOURCE, name=BASELINE_NAME):
    """Compiles a bare extension (baseline.c unless another is named) for this
    interpreter unless an up-to-date build is cached, and imports it."""
    suffix = sysconfig.get_config_var("EXT_SUFFIX") or importlib.machinery.EXTENSION_SUFFIXES[0]
    include = sysconfig.get_paths()["include"]
    compiler = shlex.split(os.environ.get("CC", "cc"))
    command = compiler + ["-O3", "-DNDEBUG", "-fPIC", "-shared", "-Wall", f"-I{include}"]
    # The extension's source and the header both extensions include.
    source = source_path.read_bytes() + (HERE / "baseline" / "made_as_quorvane.h").read_bytes()
    stamp_text = hashlib.sha256(source + repr(command).encode()).hexdigest()

    out_dir = HERE / ".build" / interpreter_tag()
    target = out_dir / (name + suffix)
    stamp = out_dir / f"{name}.stamp"
    if not (target.exists() and stamp.exists() and stamp.read_text() == stamp_text):
        out_dir.mkdir(parents=True, exist_ok=True)
        fd, unfinished = tempfile.mkstemp(dir=out_dir, suffix=suffix)
        os.close(fd)
        full = command + [str(source_path), "-o", unfinished]
        done = subprocess.run(full, capture_output=True, text=True)
        if done.returncode != 0:
            os.unlink(unfinished)
            sys.exit(f"building {source_path.name} failed:\n{' '.join(full)}\n{done.stderr}")
        os.replace(unfinished, target)
        stamp.write_text(stamp_text)

    loader = importlib.machinery.ExtensionFileLoader(name, str(target))
    module = importlib.util.module_from_spec(
        importlib.util.spec_from_file_location(name, str(target), loader=loader))
    loader.exec_module(module)
    return module


def baseline_names(bare):
    return {
        "Bare": bare.Bare,
        "BareNew": bare.BareNew,
        "BareVector": bare.BareVector,
        "b": bare.Bare(2024, 1, 15),
        "b2": bare.Bare(2024, 3, 1),
        "text": "2024-01-15",
        "wide": WIDE_NANOS,
    }


# ---------------------------------------------------------------------------
# Timing

UNROLL = 10  # copies of the expression per loop iteration
MIN_ITERATIONS = 200  # loop iterations of one timed repeat, at least


@dataclass
class Settings:
    repeat_seconds: float  # the length of one timed repeat
    repeats: int  # timed repeats per measurement; the minimum is kept
    warmup_ops: int  # operations run before calibrating (JIT warm-up on PyPy)
    passes: int  # passes over the whole table; the repeats are shared among them
    quick: bool
    warmup_seconds: float = 2.0  # the warm-up stops after this long, whatever its count


def make_loop(label: str, expr: Expr, names: Dict[str, object]):
    """A function run(n) that evaluates expr UNROLL * n times, every name it
    uses bound as a local variable."""
    if callable(expr):
        names = {"_call": expr}
        expr = "_call()"
    code = compile(expr, label, "eval")  # reports a syntax error against the row
    used = sorted(set(code.co_names) & set(names))
    params = "".join(f", {n}={n}" for n in used)
    body = "".join(f"        {expr}\n" for _ in range(UNROLL))
    source = (f"def run(_n, _repeat=_repeat{params}):\n"
              f"    for _ in _repeat(None, _n):\n{body}")
    scope = {n: names[n] for n in used}
    scope["_repeat"] = itertools.repeat
    exec(compile(source, label, "exec"), scope)
    # Fail here, against the row, rather than in the middle of the timing.
    eval(code, {}, dict(scope))
    return scope["run"]


def seconds(run, n):
    # Each repeat starts from a collected heap: on PyPy the cost of a call
    # through the C API grows with the objects made since the last major
    # collection, which would otherwise make the figures depend on the order
    # of the rows.
    gc.collect()
    start = time.perf_counter()
    run(n)
    return time.perf_counter() - start


def calibrate(run, settings: Settings) -> int:
    """Warms run up and returns the iteration count of one timed repeat."""
    if settings.quick:
        run(2)
        return 10
    done = 0
    n = 8
    warmup_ends = time.perf_counter() + settings.warmup_seconds
    while done * UNROLL < settings.warmup_ops and time.perf_counter() < warmup_ends:
        run(n)
        done += n
        n = min(n * 2, 100_000)
    # The least of three timings, so that one disturbed run (a collection, a
    # JIT compilation) cannot shrink the count.
    n = 16
    while True:
        t = min(seconds(run, n) for _ in range(3))
        if t >= settings.repeat_seconds / 4:
            return max(MIN_ITERATIONS, int(n * settings.repeat_seconds / t))
        n *= 4


class Measurement:
    """The loops of one row, timed in interleaved repeats so that a change of
    machine speed meets all of them alike; each keeps its least time."""

    def __init__(self, loops, settings: Settings):
        self.loops = loops
        self.settings = settings
        self.counts = [calibrate(run, settings) for run in loops]
        self.best = [float("inf")] * len(loops)

    def run(self, repeats):
        for _ in range(repeats):
            for i, (run, n) in enumerate(zip(self.loops, self.counts)):
                self.best[i] = min(self.best[i], seconds(run, n) / (n * UNROLL))

    def figures(self):
        """Nanoseconds per operation of each loop."""
        return [b * 1e9 for b in self.best]


def add_run_arguments(parser, repeats: int):
    """The options of a benchmark run, shared by this script and peers_bench.py."""
    parser.add_argument("--quick", action="store_true",
                        help="smoke run: a few iterations per row, figures meaningless")
    parser.add_argument("-k", "--filter", default="",
                        help="only operations whose name contains this text")
    parser.add_argument("--repeats", type=int, default=repeats,
                        help="timed repeats per measurement, over all passes (default: %(default)s)")
    parser.add_argument("--passes", type=int, default=3,
                        help="passes over the whole table (default: %(default)s)")
    parser.add_argument("--repeat-seconds", type=float, default=0.005 if IS_PYPY else 0.01,
                        help="length of one timed repeat (default: %(default)s)")
    parser.add_argument("--json", metavar="PATH",
                        help="also write the run's figures and its setting to PATH as JSON "
                             "(read by report.py)")


def settings_from(args, warmup_seconds: float = 2.0) -> Settings:
    return Settings(repeat_seconds=args.repeat_seconds, repeats=args.repeats,
                    warmup_ops=400_000 if IS_PYPY else 2_000, passes=max(1, args.passes),
                    quick=args.quick, warmup_seconds=warmup_seconds)


def settle(settings: Settings):
    """Lets the processor settle at its working clock before the first row."""
    if settings.quick:
        return
    spin_until = time.perf_counter() + 0.5
    while time.perf_counter() < spin_until:
        pass


def measure_all(measurements: List[Measurement], settings: Settings):
    """Times every row in several passes over the whole table. Between passes
    some objects are made and kept, so that each pass sees the objects under
    test at other places in memory: on CPython a row can otherwise be held to
    a slow placement for the whole run."""
    if settings.quick:
        for m in measurements:
            m.run(1)
        return
    ballast = []
    per_pass = max(1, settings.repeats // settings.passes)
    for p in range(settings.passes):
        if p > 0:
            ballast.append([tuple(range(k % 9)) for k in range(101 * p)])
        for m in measurements:
            m.run(per_pass)


# ---------------------------------------------------------------------------
# Report


@dataclass
class Result:
    row: Row
    quorvane_ns: float
    baseline_ns: float
    stdlib_ns: Optional[float]
    cls: str = ""

    @property
    def ratio(self):
        return self.quorvane_ns / self.baseline_ns


def fmt_ns(ns):
    return "-" if ns is None else f"{ns:.1f}"


def fmt_ratio(a, b):
    return "-" if a is None or b is None else f"{a / b:.2f}"


def markdown_table(header: List[str], rows: List[List[str]], right: Optional[set] = None,
                   pad: bool = True) -> str:
    """A Markdown table whose columns in right (by default all but the first)
    are right-aligned. Padded, the columns also line up as plain text."""
    right = right if right is not None else set(range(1, len(header)))
    widths = ([max(len(c) for c in col) for col in zip(header, *rows)] if pad
              else [0] * len(header))

    def line(cells):
        return "| " + " | ".join(c.rjust(w) if i in right else c.ljust(w)
                                 for i, (c, w) in enumerate(zip(cells, widths))) + " |"

    rule = "|" + "|".join(("-" * (w + 1) + ":" if pad else "---:") if i in right
                          else ("-" * (w + 2) if pad else "---")
                          for i, w in enumerate(widths)) + "|"
    return "\n".join([line(header), rule] + [line(cells) for cells in rows])


def print_table(results: List[Result]):
    lines = []
    for r in results:
        mark = " *" if r.ratio > TARGET_RATIO else ""
        lines.append([r.row.name, fmt_ns(r.quorvane_ns), SHAPES[r.row.shape].description,
                      fmt_ns(r.baseline_ns), fmt_ratio(r.quorvane_ns, r.baseline_ns) + mark,
                      fmt_ns(r.stdlib_ns), fmt_ratio(r.quorvane_ns, r.stdlib_ns)])
    print(markdown_table(["operation", "quorvane ns", "baseline shape", "baseline ns",
                          "ratio to baseline", "datetime ns", "ratio to datetime"], lines,
                         {1, 3, 4, 5, 6}))


def print_legend(results: List[Result]):
    print("What each row evaluates (quorvane | baseline | datetime):")
    for r in results:
        std = r.row.stdlib if isinstance(r.row.stdlib, str) or r.row.stdlib is None else "<callable>"
        q = r.row.quorvane if isinstance(r.row.quorvane, str) else "<callable>"
        print(f"  {r.row.name}: {q} | {SHAPES[r.row.shape].expr} | {std or '-'}")


# ---------------------------------------------------------------------------
# Instance sizes and the description of a run


def instance_sizes(q, bare) -> List[Dict[str, object]]:
    """The size of one instance of each class: the C object header, the
    type's tp_basicsize (read in C: PyPy's types show no __basicsize__) and,
    on CPython, sys.getsizeof of an instance (PyPy has no sys.getsizeof)."""
    sizes = []
    for group in GROUPS:
        if not hasattr(q, group.cls):
            continue
        instance = group.names(q)[group.sample]
        try:
            getsizeof = sys.getsizeof(instance)
        except TypeError:  # PyPy
            getsizeof = None
        sizes.append({
            "class": group.cls,
            "header": bare.header_size(),
            "basicsize": bare.basic_size(type(instance)),
            "getsizeof": getsizeof,
        })
    return sizes


def print_sizes(sizes):
    print("instance sizes in bytes (object header, type's basic size, sys.getsizeof):")
    for s in sizes:
        got = "-" if s["getsizeof"] is None else s["getsizeof"]
        print(f"  {s['class']:<15} header {s['header']:>3}  basic size {s['basicsize']:>3}  "
              f"getsizeof {got}")


def method_text(settings: Settings) -> str:
    return (f"minimum of {settings.repeats} interleaved repeats of ~{settings.repeat_seconds}"
            f" s in {settings.passes} passes, each after gc.collect(), {UNROLL} copies of "
            f"the expression per loop iteration"
            + (f", up to {settings.warmup_ops} operations (at most "
               f"{settings.warmup_seconds} s) of warm-up per loop" if IS_PYPY else ""))


def run_description(q, settings: Settings, elapsed: float) -> Dict[str, object]:
    return {
        "implementation": platform.python_implementation(),
        "python_version": platform.python_version(),
        "version": " ".join(sys.version.split()),
        "executable": sys.executable,
        "quorvane": getattr(q, "__file__", "?"),
        "machine": platform.machine(),
        "cpus": os.cpu_count(),
        "started": time.strftime("%Y-%m-%d %H:%M:%S %Z"),
        "seconds": round(elapsed, 1),
        "method": method_text(settings),
        "quick": settings.quick,
    }


def write_json(path, data):
    import json
    Path(path).parent.mkdir(parents=True, exist_ok=True)
    Path(path).write_text(json.dumps(data, indent=1) + "\n")


def shape_table(settings: Settings, filter_text: str):
    """Times every baseline shape on its own and prints a table of the floors."""
    bare = build_baseline()
    names = {"str": str, "repr": repr, "hash": hash, "format": format, **baseline_names(bare)}
    keys = [k for k in SHAPES if filter_text in k]
    measurements = [Measurement([make_loop(f"<shape {k}>", SHAPES[k].expr, names)], settings)
                    for k in keys]
    measure_all(measurements, settings)
    lines = [[f"`{k}`", SHAPES[k].description, f"`{SHAPES[k].expr}`", fmt_ns(m.figures()[0])]
             for k, m in zip(keys, measurements)]
    print(f"bare shapes on {platform.python_implementation()} {platform.python_version()}, "
          f"ns per operation")
    print(markdown_table(["shape", "description", "expression", "ns"], lines, right={3}))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    # PyPy's figures for calls through its C API grow with the objects made
    # since the last collection, so it gets many short repeats.
    add_run_arguments(parser, repeats=45 if IS_PYPY else 24)
    parser.add_argument("--legend", action="store_true",
                        help="also list the expression each row evaluates")
    parser.add_argument("--shapes", action="store_true",
                        help="time only the bare shapes (-k filters their keys) and print "
                             "their table")
    args = parser.parse_args(argv)
    if args.shapes:
        settings = settings_from(args)
        settle(settings)
        shape_table(settings, args.filter)
        return 0

    try:
        import quorvane
    except ImportError as error:
        sys.exit(f"cannot import quorvane ({error}); build it with: bash scripts/setup.sh")

    settings = settings_from(args)
    started = time.perf_counter()
    bare = build_baseline()
    base_names = baseline_names(bare)
    common = {"str": str, "repr": repr, "hash": hash, "format": format}

    print(f"quorvane module benchmark on {platform.python_implementation()} "
          f"{platform.python_version()}")
    print(f"  interpreter: {sys.executable}")
    print(f"  version:     {' '.join(sys.version.split())}")
    print(f"  quorvane:    {quorvane.__file__}")
    print(f"  machine:     {platform.machine()}, {os.cpu_count()} CPUs")
    if args.quick:
        print("  QUICK RUN: a few iterations per row; the figures mean nothing")
    else:
        print(f"  method:      {method_text(settings)}")
    print(f"  target:      quorvane ns / baseline ns <= {TARGET_RATIO} (* marks a miss)")
    print()

    settle(settings)

    rows: List[Row] = []
    classes: List[str] = []
    measurements: List[Measurement] = []
    skipped = []
    for group in GROUPS:
        if not hasattr(quorvane, group.cls):
            skipped.append(group.cls)
            continue
        names = dict(common)
        names.update(group.names(quorvane))
        for row in group.rows:
            if args.filter not in row.name:
                continue
            shape = SHAPES[row.shape]
            try:
                first = make_loop(f"<{row.name}: quorvane>", row.quorvane, names)
            except AttributeError:
                skipped.append(row.name)
                continue
            loops = [first,
                     make_loop(f"<{row.name}: baseline>", shape.expr, {**common, **base_names})]
            if row.stdlib is not None:
                loops.append(make_loop(f"<{row.name}: datetime>", row.stdlib, names))
            rows.append(row)
            classes.append(group.cls)
            measurements.append(Measurement(loops, settings))
    measure_all(measurements, settings)
    results: List[Result] = []
    for row, cls, m in zip(rows, classes, measurements):
        figures = m.figures()
        results.append(Result(row, figures[0], figures[1],
                              figures[2] if row.stdlib is not None else None, cls))

    print_table(results)
    print()
    if skipped:
        print(f"skipped (not in this quorvane): {', '.join(skipped)}")
    misses = [r for r in results if r.ratio > TARGET_RATIO]
    if args.quick:
        print(f"quick run: {len(results)} rows ran")
    elif misses:
        print(f"above the target of {TARGET_RATIO}x the bare call: "
              + ", ".join(f"{r.row.name} ({r.ratio:.2f}x)" for r in misses))
    else:
        print(f"every operation within {TARGET_RATIO}x the bare call of its shape")
    if IS_PYPY and any(r.stdlib_ns is not None and r.stdlib_ns < 1 for r in results):
        print("note: datetime is pure Python on PyPy; a figure under 1 ns means the JIT moved "
              "the work out of the loop or dropped it")
    sizes = instance_sizes(quorvane, bare)
    print()
    print_sizes(sizes)
    if args.legend:
        print()
        print_legend(results)
    elapsed = time.perf_counter() - started
    print(f"run took {elapsed:.0f} s")
    if args.json:
        write_json(args.json, {
            "run": run_description(quorvane, settings, elapsed),
            "target_ratio": TARGET_RATIO,
            "rows": [{
                "class": r.cls,
                "operation": r.row.name,
                "quorvane": r.row.quorvane if isinstance(r.row.quorvane, str) else "<callable>",
                "quorvane_ns": r.quorvane_ns,
                "shape": r.row.shape,
                "shape_description": SHAPES[r.row.shape].description,
                "baseline": SHAPES[r.row.shape].expr,
                "baseline_ns": r.baseline_ns,
                "datetime": r.row.stdlib if isinstance(r.row.stdlib, str) else None,
                "datetime_ns": r.stdlib_ns,
            } for r in results],
            "sizes": sizes,
        })
    return 0


if __name__ == "__main__":
    sys.exit(main())
