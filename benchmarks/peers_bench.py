#!/usr/bin/env python3
"""Nanoseconds per operation of quorvane and of the libraries a user would pick instead.

Each operation a user does with date-times (construct, parse, print, Unix time,
arithmetic, compare, hash, now) is timed with quorvane, with the bare extension
call of the same shape (benchmarks/baseline/baseline.c, built by
module_bench.py) and with the closest equivalent of every peer that is
installed: the standard library's datetime, whenever, pendulum, arrow,
ciso8601 (parsing) and numpy.datetime64 (parsing and arithmetic on scalars).
Peers are only called through their public APIs.

Usage:
    python benchmarks/peers_bench.py                 # full run
    python benchmarks/peers_bench.py --quick         # smoke run
    python benchmarks/peers_bench.py --json out.json # also write the figures for report.py

A peer that is not installed, or an expression that fails on the installed
version, leaves its cell empty; the reason is printed and kept in the JSON.
"""

from __future__ import annotations

import argparse
import datetime
import importlib
import platform
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Optional, Sequence, Union

sys.path.insert(0, str(Path(__file__).resolve().parent))

import module_bench as mb  # noqa: E402  (the timing machinery and the baseline)

PEERS = ["datetime", "whenever", "pendulum", "arrow", "ciso8601", "numpy"]
# The distribution that provides each peer, for its version.
DISTRIBUTIONS = {"whenever": "whenever", "pendulum": "pendulum", "arrow": "arrow",
                 "ciso8601": "ciso8601", "numpy": "numpy"}

# The values every operation works on. The date-times are those of the module
# benchmark: 2024-01-15T12:30:45Z and 2024-03-10T14:30:00+05:30.
DATE_TEXT = "2024-01-15"
UTC_TEXT = "2024-01-15T12:30:45Z"
OFFSET_TEXT = "2024-03-10T14:30:00+05:30"
SECS = 1705321845
NANOS = SECS * 1_000_000_000 + 123456789

Candidates = Union[str, Sequence[str]]


@dataclass(frozen=True)
class Op:
    """One operation: quorvane's expression, the baseline shape (a key of
    module_bench.SHAPES, or a Shape for a composite call) and each peer's
    closest equivalent. A peer may list several expressions: the first one the
    installed version runs is timed (APIs change between versions)."""

    name: str
    quorvane: str
    shape: Union[str, mb.Shape]
    peers: Dict[str, Candidates] = field(default_factory=dict)
    note: str = ""


OPS: List[Op] = [
    Op("construct a date", "Date(2024, 1, 15)", "ctor3", {
        "datetime": "date(2024, 1, 15)",
        "whenever": "WDate(2024, 1, 15)",
        "pendulum": "PDate(2024, 1, 15)",
        "arrow": "Arrow(2024, 1, 15)",
    }, "arrow has no date class: its figure is a date-time at midnight"),
    Op("construct a UTC date-time", "DateTime(Date(2024, 1, 15), Time(12, 30, 45))",
       mb.Shape("3 constructors: 2 of 3 ints, 1 of 2 instances",
                "Bare(Bare(2024, 1, 15), Bare(12, 30, 45))"), {
        "datetime": "datetime(2024, 1, 15, 12, 30, 45, tzinfo=utc)",
        "whenever": "Instant.from_utc(2024, 1, 15, 12, 30, 45)",
        "pendulum": "pendulum.datetime(2024, 1, 15, 12, 30, 45)",
        "arrow": "Arrow(2024, 1, 15, 12, 30, 45)",
    }, "quorvane builds a DateTime from a Date and a Time, so three calls"),
    Op("parse a date", "Date.parse(date_text)", "classmethod_str", {
        "datetime": "date.fromisoformat(date_text)",
        "whenever": ["WDate.parse_iso(date_text)", "WDate.parse_common_iso(date_text)"],
        "pendulum": "pendulum.parse(date_text, exact=True)",
        "arrow": "arrow.get(date_text)",
        "ciso8601": "parse_datetime(date_text)",
        "numpy": "datetime64(date_text)",
    }, "arrow and ciso8601 return a date-time"),
    Op("print a date", "str(d)", "str", {
        "datetime": "sd.isoformat()",
        "whenever": ["wd.format_iso()", "wd.format_common_iso()"],
        "pendulum": "pd.isoformat()",
        "arrow": "ad.format('YYYY-MM-DD')",
    }),
    Op("parse a UTC date-time", "DateTime.parse(utc_text)", "classmethod_str", {
        "datetime": ["datetime.fromisoformat(utc_text)", "datetime.fromisoformat(utc_text_std)"],
        "whenever": ["Instant.parse_iso(utc_text)", "Instant.parse_common_iso(utc_text)"],
        "pendulum": "pendulum.parse(utc_text)",
        "arrow": "arrow.get(utc_text)",
        "ciso8601": "parse_rfc3339(utc_text)",
        "numpy": "datetime64(utc_text_naive)",
    }, "datetime on Python 3.9 reads +00:00 for Z; numpy reads the text without Z "
       "(its datetimes have no zone)"),
    Op("print a UTC date-time", "str(dt)", "str", {
        "datetime": "sdt.isoformat()",
        "whenever": ["inst.format_iso()", "inst.format_common_iso()"],
        "pendulum": "pdt.isoformat()",
        "arrow": "adt.isoformat()",
    }),
    Op("parse an RFC 3339 date-time with an offset", "OffsetDateTime.parse(offset_text)",
       "classmethod_str", {
        "datetime": "datetime.fromisoformat(offset_text)",
        "whenever": ["WOffsetDateTime.parse_iso(offset_text)",
                     "WOffsetDateTime.parse_common_iso(offset_text)"],
        "pendulum": "pendulum.parse(offset_text)",
        "arrow": "arrow.get(offset_text)",
        "ciso8601": "parse_rfc3339(offset_text)",
    }),
    Op("print an RFC 3339 date-time with an offset", "str(odt)", "str", {
        "datetime": "sodt.isoformat()",
        "whenever": ["wodt.format_iso()", "wodt.format_common_iso()"],
        "pendulum": "podt.isoformat()",
        "arrow": "aodt.isoformat()",
    }),
    # The parses again with every class method read once into a name: on
    # CPython reading a class method from its class makes a new bound method
    # object on each call, which a module-level function (ciso8601's) skips.
    Op("parse a date, the function bound beforehand", "date_parse(date_text)",
       mb.Shape("FASTCALL classmethod bound beforehand, str -> new", "from_str(text)"), {
        "datetime": "date_fromisoformat(date_text)",
        "whenever": "wdate_parse(date_text)",
        "pendulum": "parse(date_text, exact=True)",
        "arrow": "get(date_text)",
        "ciso8601": "parse_datetime(date_text)",
        "numpy": "datetime64(date_text)",
    }),
    Op("parse a UTC date-time, the function bound beforehand", "datetime_parse(utc_text)",
       mb.Shape("FASTCALL classmethod bound beforehand, str -> new", "from_str(text)"), {
        "datetime": ["datetime_fromisoformat(utc_text)",
                     "datetime_fromisoformat(utc_text_std)"],
        "whenever": "instant_parse(utc_text)",
        "pendulum": "parse(utc_text)",
        "arrow": "get(utc_text)",
        "ciso8601": "parse_rfc3339(utc_text)",
        "numpy": "datetime64(utc_text_naive)",
    }),
    Op("parse an RFC 3339 date-time with an offset, the function bound beforehand",
       "offset_parse(offset_text)",
       mb.Shape("FASTCALL classmethod bound beforehand, str -> new", "from_str(text)"), {
        "datetime": "datetime_fromisoformat(offset_text)",
        "whenever": "woffset_parse(offset_text)",
        "pendulum": "parse(offset_text)",
        "arrow": "get(offset_text)",
        "ciso8601": "parse_rfc3339(offset_text)",
    }),
    Op("to Unix seconds", "dt.unix_timestamp()", "noargs_large", {
        "datetime": "sdt.timestamp()",
        "whenever": "inst.timestamp()",
        "pendulum": "pdt.int_timestamp",
        "arrow": "adt.int_timestamp",
    }, "datetime's timestamp() is a float"),
    Op("from Unix seconds", "DateTime.from_unix_timestamp(secs)", "classmethod_int", {
        "datetime": "datetime.fromtimestamp(secs, utc)",
        "whenever": "Instant.from_timestamp(secs)",
        "pendulum": "pendulum.from_timestamp(secs)",
        "arrow": "Arrow.fromtimestamp(secs, utc)",
    }),
    Op("to Unix nanoseconds", "dt.unix_timestamp_nanos()", "noargs_huge", {
        "datetime": "(sdt - epoch) // one_us * 1000",
        "whenever": "inst.timestamp_nanos()",
    }, "datetime, pendulum and arrow have no nanoseconds: datetime's figure is the "
       "microsecond count times 1000"),
    Op("from Unix nanoseconds",
       "DateTime.from_unix_timestamp(ns // 1_000_000_000, ns % 1_000_000_000)",
       mb.Shape("FASTCALL classmethod, 2 ints -> new, after // and %",
                "Bare.from_two_ints(ns // 1_000_000_000, ns % 1_000_000_000)"), {
        "datetime": "epoch + timedelta(microseconds=ns // 1000)",
        "whenever": "Instant.from_timestamp_nanos(ns)",
        "numpy": "datetime64(ns, 'ns')",
    }, "quorvane takes seconds and nanoseconds; datetime's figure drops to microseconds"),
    Op("add days", "d.add_days(30)", "method_int", {
        "datetime": "sd + thirty_days",
        "whenever": "wd.add(days=30)",
        "pendulum": "pd.add(days=30)",
        "arrow": "ad.shift(days=30)",
        "numpy": "nd + np_thirty_days",
    }, "arrow's figure shifts a date-time"),
    Op("add a duration", "dt.add_duration(dur)", "method_object", {
        "datetime": "sdt + td",
        "whenever": "inst + wdelta",
        "pendulum": "pdt + pdur",
        "arrow": "adt + td",
        "numpy": "ndt + ntd",
    }),
    Op("difference of two date-times", "dt.difference(dt2)", "method_object", {
        "datetime": "sdt - sdt2",
        "whenever": "inst - inst2",
        "pendulum": "pdt - pdt2",
        "arrow": "adt - adt2",
        "numpy": "ndt - ndt2",
    }),
    Op("compare two date-times", "dt < dt2", "lt", {
        "datetime": "sdt < sdt2",
        "whenever": "inst < inst2",
        "pendulum": "pdt < pdt2",
        "arrow": "adt < adt2",
    }),
    Op("hash a date-time", "hash(dt)", "hash", {
        "datetime": "hash(sdt)",
        "whenever": "hash(inst)",
        "pendulum": "hash(pdt)",
        "arrow": "hash(adt)",
    }),
    Op("now", "DateTime.now_utc()", "classmethod_now", {
        "datetime": "datetime.now(utc)",
        "whenever": "Instant.now()",
        "pendulum": "pendulum.now('UTC')",
        "arrow": "arrow.utcnow()",
    }),
]


# ---------------------------------------------------------------------------
# The names each side's expressions use


def quorvane_names(q) -> Dict[str, object]:
    return {
        "Date": q.Date, "Time": q.Time, "DateTime": q.DateTime,
        "OffsetDateTime": q.OffsetDateTime,
        "d": q.Date(2024, 1, 15),
        "dt": q.DateTime.parse(UTC_TEXT),
        "dt2": q.DateTime.parse("2024-03-01T08:00:00.5Z"),
        "odt": q.OffsetDateTime.parse(OFFSET_TEXT),
        "dur": q.Duration.seconds(5400),
        "date_parse": q.Date.parse,
        "datetime_parse": q.DateTime.parse,
        "offset_parse": q.OffsetDateTime.parse,
    }


def common_names() -> Dict[str, object]:
    return {
        "str": str, "repr": repr, "hash": hash,
        "date_text": DATE_TEXT, "utc_text": UTC_TEXT, "offset_text": OFFSET_TEXT,
        "utc_text_std": UTC_TEXT[:-1] + "+00:00", "utc_text_naive": UTC_TEXT[:-1],
        "secs": SECS, "ns": NANOS,
    }


def peer_names(peer: str) -> Dict[str, object]:
    """The objects a peer's expressions use; raises ImportError when the peer
    is not installed."""
    utc = datetime.timezone.utc
    if peer == "datetime":
        tz = datetime.timezone(datetime.timedelta(seconds=19800))
        return {
            "date": datetime.date, "datetime": datetime.datetime, "utc": utc,
            "timedelta": datetime.timedelta,
            "sd": datetime.date(2024, 1, 15),
            "sdt": datetime.datetime(2024, 1, 15, 12, 30, 45, tzinfo=utc),
            "sdt2": datetime.datetime(2024, 3, 1, 8, 0, 0, 500000, tzinfo=utc),
            "sodt": datetime.datetime(2024, 3, 10, 14, 30, 0, tzinfo=tz),
            "epoch": datetime.datetime(1970, 1, 1, tzinfo=utc),
            "one_us": datetime.timedelta(microseconds=1),
            "thirty_days": datetime.timedelta(days=30),
            "td": datetime.timedelta(seconds=5400),
            "date_fromisoformat": datetime.date.fromisoformat,
            "datetime_fromisoformat": datetime.datetime.fromisoformat,
        }
    if peer == "whenever":
        w = importlib.import_module("whenever")
        parse_date = getattr(w.Date, "parse_iso", None) or w.Date.parse_common_iso
        parse_instant = getattr(w.Instant, "parse_iso", None) or w.Instant.parse_common_iso
        parse_offset = (getattr(w.OffsetDateTime, "parse_iso", None)
                        or w.OffsetDateTime.parse_common_iso)
        return {
            "WDate": w.Date, "Instant": w.Instant, "WOffsetDateTime": w.OffsetDateTime,
            "wd": w.Date(2024, 1, 15),
            "inst": parse_instant(UTC_TEXT),
            "inst2": parse_instant("2024-03-01T08:00:00.5Z"),
            "wodt": parse_offset(OFFSET_TEXT),
            "wdelta": w.TimeDelta(seconds=5400),
            "wdate_parse": parse_date,
            "instant_parse": parse_instant,
            "woffset_parse": parse_offset,
        }
    if peer == "pendulum":
        p = importlib.import_module("pendulum")
        return {
            "pendulum": p, "PDate": p.Date, "parse": p.parse,
            "pd": p.Date(2024, 1, 15),
            "pdt": p.datetime(2024, 1, 15, 12, 30, 45),
            "pdt2": p.datetime(2024, 3, 1, 8, 0, 0, 500000),
            "podt": p.parse(OFFSET_TEXT),
            "pdur": p.duration(seconds=5400),
        }
    if peer == "arrow":
        a = importlib.import_module("arrow")
        return {
            "arrow": a, "Arrow": a.Arrow, "utc": utc, "get": a.get,
            "ad": a.Arrow(2024, 1, 15),
            "adt": a.Arrow(2024, 1, 15, 12, 30, 45),
            "adt2": a.Arrow(2024, 3, 1, 8, 0, 0, 500000),
            "aodt": a.get(OFFSET_TEXT),
            "td": datetime.timedelta(seconds=5400),
        }
    if peer == "ciso8601":
        c = importlib.import_module("ciso8601")
        return {"parse_datetime": c.parse_datetime, "parse_rfc3339": c.parse_rfc3339}
    if peer == "numpy":
        np = importlib.import_module("numpy")
        return {
            "datetime64": np.datetime64,
            "nd": np.datetime64(DATE_TEXT),
            "np_thirty_days": np.timedelta64(30, "D"),
            "ndt": np.datetime64(UTC_TEXT[:-1], "ns"),
            "ndt2": np.datetime64("2024-03-01T08:00:00.5", "ns"),
            "ntd": np.timedelta64(5400, "s"),
        }
    raise ValueError(peer)


def peer_version(peer: str) -> Optional[str]:
    if peer == "datetime":
        return f"standard library of {platform.python_implementation()} {platform.python_version()}"
    try:
        from importlib import metadata
        return metadata.version(DISTRIBUTIONS[peer])
    except Exception:  # not installed
        return None


def pick_expression(candidates: Candidates, names: Dict[str, object]):
    """The first candidate that evaluates, and the errors of those before it."""
    if isinstance(candidates, str):
        candidates = [candidates]
    errors = []
    for expr in candidates:
        try:
            eval(compile(expr, "<peer>", "eval"), {}, dict(names))
            return expr, errors
        except Exception as error:  # an API the installed version lacks
            errors.append(f"{expr}: {type(error).__name__}: {error}")
    return None, errors


# ---------------------------------------------------------------------------
# Run


def shape_of(op: Op) -> mb.Shape:
    return op.shape if isinstance(op.shape, mb.Shape) else mb.SHAPES[op.shape]


def shape_key(op: Op) -> str:
    return op.shape if isinstance(op.shape, str) else op.shape.description


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    mb.add_run_arguments(parser, repeats=30 if mb.IS_PYPY else 15)
    args = parser.parse_args(argv)

    try:
        import quorvane
    except ImportError as error:
        sys.exit(f"cannot import quorvane ({error})")

    # Pure-Python peers on PyPy need their warm-up bounded by time: a slow
    # one would otherwise take seconds to reach the operation count.
    settings = mb.settings_from(args, warmup_seconds=0.5 if mb.IS_PYPY else 0.2)
    started = time.perf_counter()
    bare = mb.build_baseline()
    common = common_names()
    base = {**common, **mb.baseline_names(bare), "from_str": bare.Bare.from_str}
    q_names = {**common, **quorvane_names(quorvane)}

    peers: Dict[str, Dict[str, object]] = {}
    missing: Dict[str, str] = {}
    for peer in PEERS:
        try:
            peers[peer] = {**common, **peer_names(peer)}
        except Exception as error:
            missing[peer] = f"{type(error).__name__}: {error}"
    versions = {peer: peer_version(peer) for peer in PEERS}

    print(f"quorvane against its peers on {platform.python_implementation()} "
          f"{platform.python_version()}")
    for peer in PEERS:
        print(f"  {peer:<9} {versions[peer] or '-'}"
              + (f"  NOT AVAILABLE ({missing[peer]})" if peer in missing else ""))
    print()

    mb.settle(settings)

    plan = []  # (op, [(column, expression)], measurement)
    failures: List[str] = []
    for op in OPS:
        if args.filter not in op.name:
            continue
        columns = [("quorvane", op.quorvane, q_names), ("baseline", shape_of(op).expr, base)]
        for peer in PEERS:
            if peer not in op.peers or peer not in peers:
                continue
            expr, errors = pick_expression(op.peers[peer], peers[peer])
            failures.extend(f"{op.name} / {peer}: {e}" for e in errors)
            if expr is not None:
                columns.append((peer, expr, peers[peer]))
        loops = [mb.make_loop(f"<{op.name}: {column}>", expr, names)
                 for column, expr, names in columns]
        plan.append((op, [(c, e) for c, e, _ in columns], mb.Measurement(loops, settings)))
    mb.measure_all([m for _, _, m in plan], settings)

    rows = []
    for op, columns, m in plan:
        figures = m.figures()
        rows.append({
            "operation": op.name,
            "shape": shape_key(op),
            "shape_description": shape_of(op).description,
            "note": op.note,
            "cells": {column: {"expr": expr, "ns": ns}
                      for (column, expr), ns in zip(columns, figures)},
        })
    print_table(rows)
    if failures:
        print()
        print("expressions the installed versions could not run (the next candidate was timed):")
        for f in failures:
            print(f"  {f}")
    elapsed = time.perf_counter() - started
    print(f"run took {elapsed:.0f} s")
    if args.json:
        mb.write_json(args.json, {
            "run": mb.run_description(quorvane, settings, elapsed),
            "target_ratio": mb.TARGET_RATIO,
            "peers": PEERS,
            "versions": versions,
            "missing": missing,
            "failures": failures,
            "rows": rows,
        })
    return 0


def print_table(rows):
    header = ["operation", "quorvane", "bare", "ratio"] + PEERS
    lines = []
    for r in rows:
        cells = r["cells"]
        q = cells["quorvane"]["ns"]
        b = cells["baseline"]["ns"]
        line = [r["operation"], f"{q:.1f}", f"{b:.1f}", f"{q / b:.2f}"]
        for peer in PEERS:
            line.append(f"{cells[peer]['ns']:.1f}" if peer in cells else "-")
        lines.append(line)
    print("ns per operation")
    print(mb.markdown_table(header, lines))


if __name__ == "__main__":
    sys.exit(main())
