"""How the column methods scale: ns a text at 10^4, 10^5, 10^6 and 4*10^6 texts.

Every column method on every kind of input it takes, on the interpreter that
runs it: lists of str (of new strs for each repeat, as texts just read from a
file are), tuples, a list subclass, NumPy U and S arrays, datetime64 arrays in
either byte order, and the lines of a file as readlines() gives them (each
ending in a newline, which OffsetDateTime.parse trims), which PyPy reads
element by element rather than a chunk at a time; and parse_format of one text
of n years read by n %Y (or %G) directives, per year. A call's cost must stay in
proportion to its length: each row's figure at the largest size is compared
with its figure at the smallest, and the row is flat when that ratio is at
most 1.5. The smaller columns are the first texts of the largest, so every
size reads texts of the same mix. Two floors from the column benchmark's bare
extension (baseline/columns_baseline.c) are timed beside them: a list of n new
instances and a list of n new strs, made by a plain C loop. A method that
makes an object per text grows as its floor grows once its result outgrows
the caches and the allocator takes fresh memory, so each such row's growth is
also given beyond its floor's. Run from the repository root with quorvane
installed:

    .venv-pypy/bin/python benchmarks/scaling_bench.py --json benchmarks/.results/scaling-pypy.json
    .venv-cpython/bin/python benchmarks/scaling_bench.py --json benchmarks/.results/scaling-cpython.json

Each figure is the least of a few repeats (more for the smaller columns),
each after the collections of columns_bench.settle(). A column of more than a
million texts repeats the first million.
"""

import argparse
import json
import os
import platform
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import columns_bench as cb  # noqa: E402  (the texts and the timing of the column benchmark)

SIZES = (10_000, 100_000, 1_000_000, 4_000_000)
FLAT = 1.5


class TextList(list):
    """A list subclass that overrides nothing a column reads."""


def rows(q, np, floors, texts):
    """(name, function, make_args) for every column method and input kind;
    make_args(n) gives the arguments of a column of the first n texts."""
    utc, dates, offsets, lines = texts["utc"], texts["dates"], texts["offsets"], texts["lines"]
    swapped = ">" if sys.byteorder == "little" else "<"
    nanos = q.DateTime.parse_array(utc)
    days = q.Date.parse_array(dates)
    arrays = {
        "utc U": np.array(utc), "utc S": np.array([t.encode() for t in utc]),
        "dates U": np.array(dates), "dates S": np.array([t.encode() for t in dates]),
        "utc U swapped": np.array(utc, dtype=swapped + np.array(utc).dtype.str[1:]),
        "nanos swapped": nanos.astype(swapped + "M8[ns]"),
    }

    def fresh(source, kind=list):
        # New strs for each repeat: PyPy keeps the C-API object of a str that
        # C code has read, which a second reading of the same str would skip.
        return lambda n: (kind(t.encode().decode() for t in source[:n]),)

    def sliced(array):
        return lambda n: (array[:n],)

    dt, d, odt, t = q.DateTime, q.Date, q.OffsetDateTime, q.Time
    return [
        ("floor: n new instances", floors.new_instances, fresh(utc)),
        ("floor: n new strs", floors.new_texts, fresh(utc)),
        ("DateTime.parse_many(list)", dt.parse_many, fresh(utc)),
        ("DateTime.parse_many(tuple)", dt.parse_many, fresh(utc, tuple)),
        ("DateTime.parse_many(list subclass)", dt.parse_many, fresh(utc, TextList)),
        ("DateTime.parse_many(iterator)", dt.parse_many, lambda n: (iter(fresh(utc)(n)[0]),)),
        ("DateTime.parse_array(list)", dt.parse_array, fresh(utc)),
        ("DateTime.parse_array(U array)", dt.parse_array, sliced(arrays["utc U"])),
        ("DateTime.parse_array(S array)", dt.parse_array, sliced(arrays["utc S"])),
        ("DateTime.parse_array(U array, other byte order)", dt.parse_array,
         sliced(arrays["utc U swapped"])),
        ("DateTime.format_array(datetime64[ns])", dt.format_array, sliced(nanos)),
        ("DateTime.format_array(datetime64[ns], other byte order)", dt.format_array,
         sliced(arrays["nanos swapped"])),
        ("Date.parse_many(list)", d.parse_many, fresh(dates)),
        ("Date.parse_array(list)", d.parse_array, fresh(dates)),
        ("Date.parse_array(U array)", d.parse_array, sliced(arrays["dates U"])),
        ("Date.parse_array(S array)", d.parse_array, sliced(arrays["dates S"])),
        ("Date.format_array(datetime64[D])", d.format_array, sliced(days)),
        ("Time.parse_many(list)", t.parse_many, fresh([u[11:-1] for u in utc])),
        ("OffsetDateTime.parse_many(list)", odt.parse_many, fresh(offsets)),
        ("OffsetDateTime.parse_array(list)", odt.parse_array, fresh(offsets)),
        ("OffsetDateTime.parse_many(lines)", odt.parse_many, fresh(lines)),
        ("OffsetDateTime.parse_array(lines)", odt.parse_array, fresh(lines)),
        # One text of n years, each read by its own directive: a year must be
        # read to its end and no further.
        ("Date.parse_format(n years, %Y each)", d.parse_format,
         lambda n: ("2024" * n + "-01-01", "%Y" * n + "-%m-%d")),
        ("Date.parse_format(n years, %G each)", d.parse_format,
         lambda n: ("2024" * n + "-W01-1", "%G" * n + "-W%V-%u")),
    ]


def floor_of(name):
    """The floor a row's result is made like: a list of new instances or of
    new strs; None for a method that returns an array or one value."""
    if name.startswith("floor") or "parse_array" in name or "parse_format" in name:
        return None
    return "floor: n new strs" if "format_array" in name else "floor: n new instances"


def repeats_for(n, base):
    return base + (2 if n <= 100_000 else 0)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=list(SIZES))
    parser.add_argument("--repeats", type=int, default=2)
    parser.add_argument("--seed", type=int, default=25)
    parser.add_argument("--json", help="write the figures to this file")
    parser.add_argument("-k", help="only rows whose name contains this text")
    args = parser.parse_args(argv)
    os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
    import numpy as np
    import quorvane as q

    largest = max(args.sizes)
    # At most a million different texts of each kind, repeated up to the
    # largest size: a list's strs are new for every call anyway.
    distinct = min(largest, 1_000_000)
    print(f"making {distinct:,} texts of each kind ...", file=sys.stderr)

    def made(make, seed):
        some = make(q, distinct, seed)
        return (some * -(-largest // distinct))[:largest]

    offsets = made(cb.random_offset_texts, args.seed + 2)
    texts = {"utc": made(cb.random_utc_texts, args.seed),
             "dates": made(cb.random_date_texts, args.seed + 1),
             "offsets": offsets, "lines": [t + "\n" for t in offsets]}
    floors = cb.mb.build_baseline(cb.BASELINE_SOURCE, cb.BASELINE_NAME)
    table = [r for r in rows(q, np, floors, texts) if not args.k or args.k in r[0]]
    figures = {name: {} for name, _, _ in table}
    for n in sorted(args.sizes):
        for name, fn, make_args in table:
            best = min(cb.time_once(fn, lambda: make_args(n))
                       for _ in range(repeats_for(n, args.repeats)))
            figures[name][n] = best / n * 1e9
            print(f"  {n:>9,}  {name}: {figures[name][n]:.1f} ns a text", file=sys.stderr)

    sizes = sorted(args.sizes)
    width = max(len(name) for name in figures)
    print(f"{platform.python_implementation()} {platform.python_version()}, ns a text")
    print(f"{'':<{width}}  " + "  ".join(f"{n:>10,}" for n in sizes)
          + "   largest/smallest   beyond its floor")
    flat = True
    growth = {name: by_size[sizes[-1]] / by_size[sizes[0]] for name, by_size in figures.items()}
    for name, by_size in figures.items():
        ratio = growth[name]
        floor = floor_of(name)
        beyond = ratio / growth[floor] if floor in growth else None
        # A floor is what the allocator gives, not a method that must be flat.
        row_flat = name.startswith("floor") or ratio <= FLAT or (beyond is not None
                                                                  and beyond <= FLAT)
        flat &= row_flat
        print(f"{name:<{width}}  " + "  ".join(f"{by_size[n]:>10.1f}" for n in sizes)
              + f"   {ratio:16.2f}" + ("" if beyond is None else f"   {beyond:15.2f}")
              + ("" if row_flat else f"  > {FLAT}"))
    print("every row flat, or flat beyond its floor" if flat
          else f"some row grows more than {FLAT} times beyond its floor")
    if args.json:
        data = {
            "python": f"{platform.python_implementation()} {platform.python_version()}",
            "commit": cb.git_commit(),
            "date": time.strftime("%Y-%m-%d %H:%M:%S UTC", time.gmtime()),
            "load_average": os.getloadavg()[0],
            "ns_per_text": {name: {str(n): v for n, v in by_size.items()}
                            for name, by_size in figures.items()},
        }
        Path(args.json).parent.mkdir(parents=True, exist_ok=True)
        Path(args.json).write_text(json.dumps(data, indent=1))


if __name__ == "__main__":
    main()
