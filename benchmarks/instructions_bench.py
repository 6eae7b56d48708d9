#!/usr/bin/env python3
"""Instructions per operation of every member row of module_bench.py, counted
by callgrind: a figure that other work on a shared machine does not move, for
comparing two builds on CPython (PyPy's JIT makes its counts depend on the
warm-up, so it is timed with module_bench.py and compare.py instead).

Each row's loop runs under valgrind with the counters zeroed before it and
dumped after it, under the row's name, through two marks compiled from
baseline/callgrind_marks.c; the bare call of the row's shape is counted the
same way. Rows whose members the installed quorvane lacks are left out, so
an older build can be counted with the same rows.

    python benchmarks/instructions_bench.py --out before.json
    ... (install the other build)
    python benchmarks/instructions_bench.py --out after.json
    python benchmarks/instructions_bench.py --compare before.json after.json

--out runs this script again under valgrind; the dumps stay beside the file,
in <file>.dumps/.

Counting needs Debian's valgrind, whose callgrind.h the marks include.
"""

from __future__ import annotations

import argparse
import ctypes
import glob
import json
import os
import re
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import module_bench as mb  # noqa: E402  (the rows, their names and the bare calls)

ITERATIONS = 200  # loop iterations per row, each UNROLL operations
SLOWER = 1.05  # the most after / before may be


def marks():
    source = HERE / "baseline" / "callgrind_marks.c"
    out_dir = HERE / ".build" / mb.interpreter_tag()
    out_dir.mkdir(parents=True, exist_ok=True)
    target = out_dir / "callgrind_marks.so"
    if not target.exists() or target.stat().st_mtime < source.stat().st_mtime:
        subprocess.run(["cc", "-O2", "-fPIC", "-shared", str(source), "-o", str(target)],
                       check=True)
    library = ctypes.CDLL(str(target))
    library.quorvane_dump_counts.argtypes = [ctypes.c_char_p]
    return library


def missing(*args, **kwargs):
    return None


class Lenient:
    """A class of the installed quorvane whose missing attributes make None,
    so that a group's names can be made with an older build; rows that use a
    missing member fail when their loop is made, and are left out."""

    def __init__(self, cls):
        self.cls = cls

    def __getattr__(self, name):
        return getattr(self.cls, name, missing)

    def __call__(self, *args, **kwargs):
        return self.cls(*args, **kwargs)


class LenientModule:
    def __init__(self, module):
        self.module = module

    def __getattr__(self, name):
        value = getattr(self.module, name)
        return Lenient(value) if isinstance(value, type) else value


def group_names(group, quorvane):
    names = group.names(LenientModule(quorvane))
    # The loops bind the classes themselves, not their stand-ins.
    return {k: v.cls if isinstance(v, Lenient) else v for k, v in names.items()}


def count_under_valgrind(out_path: str):
    dumps = Path(out_path + ".dumps")
    dumps.mkdir(parents=True, exist_ok=True)
    for old in dumps.glob("callgrind.*"):
        old.unlink()
    subprocess.run(["valgrind", "--tool=callgrind", "--quiet",
                    f"--callgrind-out-file={dumps}/callgrind.%p", sys.executable, __file__,
                    "--counting", out_path], check=True,
                   env={**os.environ, "PYTHONHASHSEED": "0"})  # the same lookups in each run
    run = json.loads(Path(out_path).read_text())
    run["dump_glob"] = str(dumps / "callgrind.*")
    Path(out_path).write_text(json.dumps(run))


def count(out_path: str):
    import quorvane

    library = marks()
    bare = mb.build_baseline()
    base_names = mb.baseline_names(bare)
    common = {"str": str, "repr": repr, "hash": hash, "format": format}
    labels = []
    for group in mb.GROUPS:
        if not hasattr(quorvane, group.cls):
            continue
        names = dict(common)
        names.update(group_names(group, quorvane))
        for row in group.rows:
            try:
                loops = {"quorvane": mb.make_loop(row.name, row.quorvane, names),
                         "baseline": mb.make_loop(row.name, mb.SHAPES[row.shape].expr,
                                                  {**common, **base_names})}
            except (AttributeError, TypeError):
                continue
            for side, run in loops.items():
                run(2)  # anything made once per process is made before counting
                label = f"{side}\t{row.name}"
                library.quorvane_zero_counts()
                run(ITERATIONS)
                library.quorvane_dump_counts(label.encode())
                labels.append(label)
    Path(out_path).write_text(json.dumps({"labels": labels, "quorvane": quorvane.__file__}))


def read_counts(run_path: str):
    """{row: {side: instructions per operation}} from the dumps of a counted run."""
    run = json.loads(Path(run_path).read_text())
    figures = {}
    for dump in glob.glob(run["dump_glob"]):
        text = Path(dump).read_text(errors="replace")
        trigger = re.search(r"^desc: Trigger: Client Request: (.*)$", text, re.M)
        total = re.search(r"^(?:summary|totals): (\d+)", text, re.M)
        if trigger is None or total is None or "\t" not in trigger[1]:
            continue
        side, name = trigger[1].split("\t", 1)
        figures.setdefault(name, {})[side] = int(total[1]) / (ITERATIONS * mb.UNROLL)
    return figures


def compare(before_path: str, after_path: str):
    before, after = read_counts(before_path), read_counts(after_path)
    rows = [name for name in after if name in before]
    slower = []
    print(f"| operation | before | after | after / before | after / bare call |")
    print("|---|---:|---:|---:|---:|")
    for name in rows:
        b, a = before[name]["quorvane"], after[name]["quorvane"]
        ratio = a / b
        print(f"| {name} | {b:,.0f} | {a:,.0f} | {ratio:.3f} | "
              f"{a / after[name]['baseline']:.2f} |")
        if ratio > SLOWER:
            slower.append(name)
    print()
    print(f"{len(rows)} rows in both; instructions per operation (the loop's own included); "
          f"more than {SLOWER}x the before figure: {', '.join(slower) or 'none'}")
    only = sorted(set(after) - set(before))
    if only:
        print(f"rows of the after build only: {', '.join(only)}")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", help="count the installed build under callgrind into this file")
    parser.add_argument("--counting", help=argparse.SUPPRESS)  # the run under valgrind
    parser.add_argument("--compare", nargs=2, metavar=("BEFORE", "AFTER"))
    args = parser.parse_args(argv)
    if args.compare:
        compare(*args.compare)
    elif args.counting:
        count(args.counting)
    elif args.out:
        count_under_valgrind(args.out)
    else:
        parser.error("give --out or --compare")
    return 0


if __name__ == "__main__":
    sys.exit(main())
