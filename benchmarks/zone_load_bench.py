#!/usr/bin/env python3
"""The first load of every zone of the machine: quorvane's TimeZone(key) beside
zoneinfo.ZoneInfo.no_cache(key), which reads and parses the file each time, in
the same run. Each side loads every key of zoneinfo.available_timezones() once
per pass in a fresh child process, so that quorvane's cache starts empty; the
fastest of the passes is kept.

Usage: python benchmarks/zone_load_bench.py [--passes N]
"""

import argparse
import subprocess
import sys

CHILD = """
import sys, time, zoneinfo
keys = sorted(zoneinfo.available_timezones())
if sys.argv[1] == "quorvane":
    from quorvane import TimeZone as load
else:
    load = zoneinfo.ZoneInfo.no_cache
start = time.perf_counter()
for key in keys:
    load(key)
print(len(keys), time.perf_counter() - start)
"""


def load_time(side):
    out = subprocess.run([sys.executable, "-c", CHILD, side], capture_output=True, text=True,
                         check=True).stdout.split()
    return int(out[0]), float(out[1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--passes", type=int, default=5)
    passes = parser.parse_args().passes
    best = {}
    for _ in range(passes):
        for side in ("quorvane", "zoneinfo"):
            keys, seconds = load_time(side)
            best[side] = min(best.get(side, seconds), seconds)
    ours, theirs = best["quorvane"] / keys * 1e6, best["zoneinfo"] / keys * 1e6
    print(f"{sys.implementation.name}: {keys} zones, first load per zone: "
          f"TimeZone(key) {ours:.1f} us, ZoneInfo.no_cache(key) {theirs:.1f} us, "
          f"ratio {ours / theirs:.2f} (best of {passes} passes)")


if __name__ == "__main__":
    main()
