#!/usr/bin/env python3
"""Before and after: the member table of two builds, side by side.

Each side is one or more JSON files that module_bench.py wrote with --json,
for the same interpreter; a row's figure on a side is its least over that
side's files. Run the two builds alternately in one session (before, after,
after, before) so that both see the same machine.

Printed per row: each side's nanoseconds and ratio to the bare call of the
same run, and after / before of the ratios, which cancels most of the drift
of a shared machine between the runs. Rows present on one side only are
listed after the table.

Usage:
    python benchmarks/compare.py --before old1.json old2.json --after new1.json new2.json
"""

from __future__ import annotations

import argparse
import json
from typing import Dict, List, Tuple


def best_rows(paths: List[str]) -> Tuple[Dict[str, Tuple[float, float]], dict]:
    """{operation: (least quorvane ns, baseline ns of that run)} and the first run's facts."""
    rows: Dict[str, Tuple[float, float]] = {}
    run = {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        run = run or data["run"]
        for row in data["rows"]:
            key = row["operation"]
            figure = (row["quorvane_ns"], row["baseline_ns"])
            if key not in rows or figure[0] / figure[1] < rows[key][0] / rows[key][1]:
                rows[key] = figure
    return rows, run


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--before", nargs="+", required=True)
    parser.add_argument("--after", nargs="+", required=True)
    parser.add_argument("--slower", type=float, default=1.10,
                        help="after/before ratio marked as slower (default: %(default)s)")
    args = parser.parse_args()
    before, run = best_rows(args.before)
    after, _ = best_rows(args.after)
    print(f"{run['implementation']} {run['python_version']}: before {len(args.before)} run(s), "
          f"after {len(args.after)} run(s); * marks after/before above {args.slower}\n")
    print("| operation | before ns | before / bare | after ns | after / bare | after / before |")
    print("|---|---:|---:|---:|---:|---:|")
    changes = []
    for op, (b_ns, b_base) in before.items():
        if op not in after:
            continue
        a_ns, a_base = after[op]
        change = (a_ns / a_base) / (b_ns / b_base)
        changes.append(change)
        mark = " *" if change > args.slower else ""
        print(f"| {op} | {b_ns:.1f} | {b_ns / b_base:.2f} | {a_ns:.1f} | {a_ns / a_base:.2f} "
              f"| {change:.2f}{mark} |")
    if changes:
        changes.sort()
        print(f"\nafter / before over {len(changes)} rows: median {changes[len(changes) // 2]:.2f}, "
              f"least {changes[0]:.2f}, greatest {changes[-1]:.2f}")
    for side, mine, other in (("before", before, after), ("after", after, before)):
        only = [op for op in mine if op not in other]
        if only:
            print(f"\nonly {side}: " + ", ".join(only))


if __name__ == "__main__":
    main()
