#!/usr/bin/env python3
"""Operations timed against their counterparts, each pair in one interleaved
measurement: the date-time operators against the methods they rename,
format() against the standard library's strftime, and ISO week dates against
date.isocalendar() and date.fromisocalendar().

Uses module_bench.py's timing (the least of interleaved repeats, each after
gc.collect(), with JIT warm-up on PyPy).

Usage:
    python benchmarks/pairs_bench.py            # every pair
    python benchmarks/pairs_bench.py -k format  # pairs whose name contains "format"
"""

import argparse
import datetime
import platform
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import module_bench as mb  # noqa: E402  (the timing machinery)

P_DATE = "%Y-%m-%d"
P_NAMES = "%A %d %B %Y"
P_TIME = "%H:%M:%S.%f"
P_FULL = "%Y-%m-%dT%H:%M:%S.%f%z"

# (name, first expression, second expression): the second is the reference.
PAIRS = [
    ("DateTime + Duration / add_duration", "dt + dur", "dt.add_duration(dur)"),
    ("Duration + DateTime / add_duration", "dur + dt", "dt.add_duration(dur)"),
    ("DateTime - Duration / add_duration of -dur", "dt - dur", "dt.add_duration(neg)"),
    ("DateTime - DateTime / difference", "dt - dt2", "dt.difference(dt2)"),
    ("OffsetDateTime + Duration / add_duration", "odt + dur", "odt.add_duration(dur)"),
    ("OffsetDateTime - Duration / add_duration of -dur", "odt - dur", "odt.add_duration(neg)"),
    ("OffsetDateTime - OffsetDateTime / difference", "odt - odt2", "odt.difference(odt2)"),
    ("format(Date, '%Y-%m-%d') / date.strftime", "format(d, P_DATE)", "sd.strftime(P_DATE)"),
    ("format(Date, '%A %d %B %Y') / date.strftime", "format(d, P_NAMES)", "sd.strftime(P_NAMES)"),
    ("format(Time, '%H:%M:%S.%f') / time.strftime", "format(t, P_TIME)", "st.strftime(P_TIME)"),
    ("format(DateTime, '%Y-%m-%dT%H:%M:%S.%f%z') / datetime.strftime", "format(dt, P_FULL)",
     "sdt.strftime(P_FULL)"),
    ("format(OffsetDateTime, '%Y-%m-%dT%H:%M:%S.%f%z') / datetime.strftime",
     "format(odt, P_FULL)", "sodt.strftime(P_FULL)"),
    ("format(DateTime, '') / str(DateTime)", "format(dt, '')", "str(dt)"),
    ("Date.iso_week_date() / date.isocalendar()", "d.iso_week_date()", "sd.isocalendar()"),
    ("Date.from_iso_week_date / date.fromisocalendar", "Date.from_iso_week_date(2024, 9, 4)",
     "date.fromisocalendar(2024, 9, 4)"),
]


def names(q):
    zone = datetime.timezone(datetime.timedelta(hours=5, minutes=30))
    return {
        "Date": q.Date, "date": datetime.date, "format": format, "str": str,
        "d": q.Date(2024, 2, 29), "sd": datetime.date(2024, 2, 29),
        "t": q.Time(12, 30, 45, 123456789), "st": datetime.time(12, 30, 45, 123456),
        "dt": q.DateTime.parse("2024-01-15T12:30:45.123456789Z"),
        "dt2": q.DateTime.parse("2024-03-01T08:00:00.5Z"),
        "sdt": datetime.datetime(2024, 1, 15, 12, 30, 45, 123456, tzinfo=datetime.timezone.utc),
        "odt": q.OffsetDateTime.parse("2024-03-10T14:30:00.25+05:30"),
        "odt2": q.OffsetDateTime.parse("2024-03-10T10:00:00.25-01:00"),
        "sodt": datetime.datetime(2024, 3, 10, 14, 30, 0, 250000, tzinfo=zone),
        "dur": q.Duration.seconds(5400), "neg": q.Duration.seconds(-5400),
        "P_DATE": P_DATE, "P_NAMES": P_NAMES, "P_TIME": P_TIME, "P_FULL": P_FULL,
    }


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-k", "--filter", default="", help="only pairs whose name contains this")
    parser.add_argument("--quick", action="store_true", help="smoke run, figures meaningless")
    parser.add_argument("--repeats", type=int, default=60 if mb.IS_PYPY else 40)
    args = parser.parse_args(argv)
    import quorvane

    settings = mb.Settings(repeat_seconds=0.005 if mb.IS_PYPY else 0.01, repeats=args.repeats,
                           warmup_ops=400_000 if mb.IS_PYPY else 2_000, passes=3,
                           quick=args.quick)
    scope = names(quorvane)
    pairs = [p for p in PAIRS if args.filter in p[0]]
    measurements = [mb.Measurement([mb.make_loop(f"<{name}: 1>", first, scope),
                                    mb.make_loop(f"<{name}: 2>", second, scope)], settings)
                    for name, first, second in pairs]
    mb.measure_all(measurements, settings)
    print(f"pairs on {platform.python_implementation()} {platform.python_version()}, "
          f"ns per operation (least of {settings.repeats} interleaved repeats)")
    width = max(len(p[0]) for p in pairs)
    for (name, _, _), m in zip(pairs, measurements):
        a, b = m.figures()
        print(f"  {name:<{width}}  {a:8.1f}  {b:8.1f}  ratio {a / b:5.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
