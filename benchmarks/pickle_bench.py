#!/usr/bin/env python3
"""Pickle size and speed of quorvane's values beside the standard library's.

For every class, the same 1,000 values as quorvane values and as their datetime
counterparts (random instants from 1900 to 2100, or with --span full over all of
datetime's years, and for Duration also round lengths), pickled as one list and one by one, all sides measured in the same
run, alternately:

* bytes per value in the pickle of the list, and the mean size of a lone value's
  pickle;
* dumps and loads time per value, of the list and of lone values (the minimum
  of the repeats).

A third side is the floor of any extension class: instances of the bare
class of benchmarks/baseline/baseline.c (the one module_bench.py measures
against), each pickled as a call of a module function with the same ints as
the quorvane value's pickle, made and read with the plain C API and no
checks. Where datetime is faster than the floor, no extension object can
match it.

The counterpart of an OffsetDateTime shares one datetime.timezone object with
every value of the same offset, which makes datetime's pickles as small as they
get; UtcOffset values are compared with such shared zones too.

Usage:
    python benchmarks/pickle_bench.py                 # protocol 5 (the highest)
    python benchmarks/pickle_bench.py --protocol 2 --span full
"""

from __future__ import annotations

import argparse
import datetime as dt
import pickle
import platform
import random
import sys
import time

import quorvane
from module_bench import BASELINE_NAME, build_baseline
from quorvane import Date, DateTime, Duration, OffsetDateTime, Time, UtcOffset

COUNT = 1000


SPANS = {"recent": (1900, 2100), "full": (1, 9999)}


def same_values(count: int, seed: int, years):
    """{class: (quorvane values, datetime counterparts)}, the instants within years."""
    r = random.Random(seed)
    utc = dt.timezone.utc
    zones = {}

    def zone(seconds):
        return zones.setdefault(seconds, dt.timezone(dt.timedelta(seconds=seconds)))

    first = dt.datetime(years[0], 1, 2, tzinfo=utc)
    last = dt.datetime(years[1], 12, 31, tzinfo=utc)
    span = (last - first) // dt.timedelta(microseconds=1)
    units = [dt.timedelta(microseconds=1), dt.timedelta(milliseconds=1), dt.timedelta(seconds=1),
             dt.timedelta(minutes=1), dt.timedelta(hours=1), dt.timedelta(days=1)]
    pairs = {cls: ([], []) for cls in (Date, Time, Duration, DateTime, UtcOffset, OffsetDateTime)}

    def add(cls, ours, theirs):
        pairs[cls][0].append(ours)
        pairs[cls][1].append(theirs)

    for i in range(count):
        instant = first + dt.timedelta(microseconds=r.randrange(span))
        offset = r.randrange(-86399, 86400)
        local = instant.astimezone(zone(offset))
        length = (units[i % 6] * r.randint(-1000, 1000) if i % 2
                  else dt.timedelta(microseconds=r.randint(-10**12, 10**12)))
        add(Date, Date.from_stdlib(instant.date()), instant.date())
        add(Time, Time.from_stdlib(instant.time()), instant.time())
        add(Duration, Duration.from_stdlib(length), length)
        add(DateTime, DateTime.from_stdlib(instant), instant)
        add(UtcOffset, UtcOffset.from_seconds(offset), zone(offset))
        add(OffsetDateTime, OffsetDateTime.from_stdlib(local), local)
    return pairs


def per_value_ns(run, count, repeats):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best / count * 1e9


def measure(values, protocol, repeats):
    """Sizes and the four times of one side, each a function to call again."""
    whole = pickle.dumps(values, protocol)
    alone = [pickle.dumps(v, protocol) for v in values]
    dumps, loads = pickle.dumps, pickle.loads
    return {
        "list bytes": len(whole) / len(values),
        "alone bytes": sum(map(len, alone)) / len(values),
        "list dumps": lambda: per_value_ns(lambda: dumps(values, protocol), len(values), repeats),
        "list loads": lambda: per_value_ns(lambda: loads(whole), len(values), repeats),
        "alone dumps": lambda: per_value_ns(lambda: [dumps(v, protocol) for v in values], len(values), repeats),
        "alone loads": lambda: per_value_ns(lambda: [loads(b) for b in alone], len(values), repeats),
    }


TIMES = ["list dumps", "list loads", "alone dumps", "alone loads"]


def bare_twins(values, bare):
    """The values as bare extension objects that pickle with the same ints."""
    return [bare(*v.__reduce__()[1]) for v in values]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--protocol", type=int, default=pickle.HIGHEST_PROTOCOL)
    parser.add_argument("--span", choices=SPANS, default="recent",
                        help="the years of the instants: 1900 to 2100, or 1 to 9999 (default: %(default)s)")
    parser.add_argument("--rounds", type=int, default=15,
                        help="alternating rounds; each times both sides (default: %(default)s)")
    args = parser.parse_args()
    repeats = 3
    print(f"pickle size and speed on {platform.python_implementation()} {platform.python_version()}, "
          f"protocol {args.protocol}, {COUNT} values per class, instants in the years "
          f"{SPANS[args.span][0]} to {SPANS[args.span][1]}")
    print(f"  quorvane: {quorvane.__file__}")
    print(f"  times: minimum over {args.rounds} alternating rounds of {repeats} repeats, per value\n")
    header = ("| class | bytes per value in a list: quorvane / datetime | lone pickle bytes: quorvane / datetime "
              "| list dumps ns | list loads ns | lone dumps ns | lone loads ns |")
    print(header)
    print("|---|---:|---:|---:|---:|---:|---:|")
    baseline = build_baseline()
    sys.modules[BASELINE_NAME] = baseline  # where pickle finds the bare reconstructor
    pairs = same_values(COUNT, 14, SPANS[args.span])
    for cls, (ours, theirs) in pairs.items():
        for a, b in zip(pickle.loads(pickle.dumps(ours, args.protocol)), ours):
            assert a == b and type(a) is type(b)
        sides = {"quorvane": measure(ours, args.protocol, repeats),
                 "datetime": measure(theirs, args.protocol, repeats),
                 "bare": measure(bare_twins(ours, baseline._bare), args.protocol, repeats)}
        best = {side: {name: float("inf") for name in TIMES} for side in sides}
        for _ in range(args.rounds):
            for name in TIMES:
                for side, m in sides.items():
                    best[side][name] = min(best[side][name], m[name]())
        q, d = sides["quorvane"], sides["datetime"]
        cells = [f"{q['list bytes']:.1f} / {d['list bytes']:.1f}", f"{q['alone bytes']:.1f} / {d['alone bytes']:.1f}"]
        for name in TIMES:
            qt, st, bt = (best[side][name] for side in ("quorvane", "datetime", "bare"))
            cells.append(f"{qt:.0f} / {st:.0f} / {bt:.0f} ({qt / st:.2f}x)")
        print(f"| {cls.__name__} | " + " | ".join(cells) + " |")
    print("\ntimes as quorvane / datetime / bare extension object (quorvane's time over datetime's)")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
