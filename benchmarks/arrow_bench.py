"""Arrow columns: quorvane's column methods reading and making Arrow arrays,
on one million random RFC 3339 UTC texts, beside the peers measured in the
same run on the interpreter that runs it.

- DateTime.parse_array from an Arrow utf8 array (pyarrow's where it is
  installed; elsewhere the module's own format_array(to="arrow") output),
  against pyarrow's own cast to timestamp[ns, UTC], polars' str.to_datetime
  and pandas.to_datetime(format="ISO8601") on the same texts;
- format_array(to="arrow") of a datetime64[ns] array, against polars'
  dt.to_string;
- parse_array(errors="null") on texts with 1% missing and 1% bad items,
  against the all-good figure of the same run;
- DateTime.from_array and to_array of the instants, against the loop of
  one from_numpy or to_numpy call per value;
- the peak resident memory above its start while 100,000-value Arrow columns
  are made and their capsules dropped unimported, 600 times with no
  collection asked for (format_array(to="arrow"), and parse_array(to="arrow")
  of a NumPy U array): PyPy frees them only when its collector runs, so this
  is what the module's own accounting of their buffers keeps it to.

Every figure is the least of several interleaved repeats after a collection,
in nanoseconds per value. Run from the repository root:

    .venv-cpython/bin/python benchmarks/arrow_bench.py
    .venv-pypy/bin/python benchmarks/arrow_bench.py

--texts N measures N texts instead (a quick look on a loaded machine), and
--rounds N makes N columns for the peak memory;
--json PATH also writes the figures there, and --chart JSON... draws the
figures of one or more such files into benchmarks/arrow.png.
"""

import argparse
import gc
import json
import os
import platform
import random
import time
from pathlib import Path

import numpy as np

import quorvane
from quorvane import DateTime

N = 1_000_000
DROPPED_ROUNDS = 600
REPEATS = 7


def optional(name):
    try:
        return __import__(name)
    except ImportError:
        return None


pa, pl, pd = optional("pyarrow"), optional("polars"), optional("pandas")


def texts(rng):
    out = []
    for _ in range(N):
        digits = rng.randrange(10)
        fraction = "" if digits == 0 else "." + str(rng.randrange(10 ** digits)).zfill(digits)
        out.append(f"{rng.randrange(1970, 2100):04d}-{rng.randrange(1, 13):02d}-"
                   f"{rng.randrange(1, 29):02d}T{rng.randrange(24):02d}:{rng.randrange(60):02d}:"
                   f"{rng.randrange(60):02d}{fraction}Z")
    return out


def best(cases):
    """{name: least ns per value}, the cases interleaved."""
    times = {name: float("inf") for name in cases}
    for _ in range(REPEATS):
        for name, run in cases.items():
            gc.collect()
            start = time.perf_counter_ns()
            run()
            times[name] = min(times[name], (time.perf_counter_ns() - start) / N)
    return times


def write_chart(paths):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    runs = [json.loads(Path(p).read_text()) for p in paths]
    fig, axes = plt.subplots(1, len(runs), figsize=(9.5 * len(runs), 5.5), squeeze=False)
    for ax, run in zip(axes[0], runs):
        names = list(run["ns_per_value"])
        values = [run["ns_per_value"][n] for n in names]
        colors = ["tab:blue" if n.startswith("quorvane") else
                  "tab:red" if n.startswith("loop") else "tab:orange" for n in names]
        ax.barh(range(len(names)), values, color=colors)
        ax.set_yticks(range(len(names)))
        ax.set_yticklabels([n.removeprefix("quorvane ") for n in names], fontsize=7)
        ax.invert_yaxis()
        ax.set_xscale("log")
        ax.set_xlabel("ns per value (log scale; blue quorvane, orange peer, red one call per "
                      "value)", fontsize=7)
        ax.set_title(f"{run['python']}, {run['texts']:,} texts", fontsize=9)
    fig.tight_layout()
    fig.savefig(Path(__file__).resolve().parent / "arrow.png", dpi=110)


def rss_mb():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 1e6


def dropped_columns_peak_rss(good, rounds=DROPPED_ROUNDS, n=100_000):
    """Peak MB above the start over rounds of making a column of n values and
    dropping its capsules unimported, for each way of making one."""
    stamps = DateTime.parse_array(good[:n])
    u_array = np.array(good[:n])
    makers = {"format_array(to=arrow)": lambda: DateTime.format_array(stamps, to="arrow"),
              "parse_array(U array, to=arrow)": lambda: DateTime.parse_array(u_array, to="arrow")}
    peaks = {}
    for name, make in makers.items():
        def one_round():
            schema, array = make().__arrow_c_array__()
            del schema, array
        for _ in range(5):
            one_round()
        gc.collect()
        start = peak = rss_mb()
        for _ in range(rounds):
            one_round()
            peak = max(peak, rss_mb())
        peaks[name] = peak - start
    return peaks


def main():
    global N
    parser = argparse.ArgumentParser()
    parser.add_argument("--texts", type=int, default=N)
    parser.add_argument("--json", metavar="PATH")
    parser.add_argument("--chart", nargs="+", metavar="JSON")
    parser.add_argument("--rounds", type=int, default=DROPPED_ROUNDS,
                        help="columns made and dropped for the peak resident memory")
    args = parser.parse_args()
    if args.chart:
        write_chart(args.chart)
        return
    N = args.texts
    rng = random.Random(28)
    good = texts(rng)
    messy = [None if rng.random() < 0.01 else "not a date" if rng.random() < 0.0101 else t
             for t in good]
    stamps = DateTime.parse_array(good)
    values = DateTime.from_array(stamps)
    if pa is not None:
        arrow_good = pa.array(good, pa.string())
        arrow_messy = pa.array([t for t in messy], pa.string())
    else:
        arrow_good = DateTime.format_array(stamps, to="arrow")
        with_nat = stamps.copy()
        with_nat[np.array([t is None for t in messy])] = np.datetime64("NaT")
        arrow_messy = DateTime.format_array(with_nat, to="arrow")  # missing values only
    cases = {
        "quorvane parse_array(arrow utf8)": lambda: DateTime.parse_array(arrow_good),
        "quorvane parse_array(arrow utf8, to=arrow)":
            lambda: DateTime.parse_array(arrow_good, to="arrow"),
        "quorvane parse_array(arrow, errors=null, 1% missing 1% bad)":
            lambda: DateTime.parse_array(arrow_messy, errors="null"),
        "quorvane parse_array(list)": lambda: DateTime.parse_array(good),
        "quorvane parse_array(list, errors=null, 1% missing 1% bad)":
            lambda: DateTime.parse_array(messy, errors="null"),
        "quorvane format_array(to=arrow)": lambda: DateTime.format_array(stamps, to="arrow"),
        "quorvane DateTime.from_array(datetime64[ns])": lambda: DateTime.from_array(stamps),
        "loop of DateTime.from_numpy": lambda: [DateTime.from_numpy(x) for x in stamps],
        "quorvane DateTime.to_array(values)": lambda: DateTime.to_array(values),
        "loop of to_numpy into an array":
            lambda: np.array([v.to_numpy() for v in values], dtype="datetime64[ns]"),
    }
    if pa is not None:
        utc = pa.timestamp("ns", tz="UTC")
        cases["pyarrow cast utf8 to timestamp[ns, UTC]"] = lambda: arrow_good.cast(utc)
    if pl is not None:
        series = pl.Series(good)
        stamp_series = pl.Series(DateTime.parse_array(good, to="arrow"))
        cases["polars str.to_datetime"] = lambda: series.str.to_datetime(
            "%Y-%m-%dT%H:%M:%S%.fZ", time_unit="ns", time_zone="UTC")
        cases["polars dt.to_string"] = lambda: stamp_series.dt.to_string()
    if pd is not None:
        pd_series = pd.Series(good)
        cases["pandas to_datetime(ISO8601)"] = lambda: pd.to_datetime(pd_series, format="ISO8601",
                                                                     utc=True)
    times = best(cases)
    peaks = dropped_columns_peak_rss(good, args.rounds)
    python = f"{platform.python_implementation()} {platform.python_version()}"
    print(f"{python}, quorvane {quorvane.__version__}, {N:,} texts, best of {REPEATS}, "
          f"ns per value")
    if args.json:
        versions = {m.__name__: m.__version__ for m in (np, pa, pl, pd) if m is not None}
        Path(args.json).write_text(json.dumps(
            {"python": python, "texts": N, "versions": versions, "ns_per_value": times,
             "dropped_columns_peak_rss_mb": peaks}, indent=1))
    for name, ns in times.items():
        print(f"  {name:60s} {ns:8.1f}")
    print(f"peak resident memory above the start, {args.rounds} columns of 100,000 values "
          "made and dropped unimported, MB:")
    for name, mb in peaks.items():
        print(f"  {name:60s} {mb:8.1f}")
    q = times["quorvane parse_array(arrow utf8)"]
    f = times["quorvane format_array(to=arrow)"]
    print("targets:")
    print(f"  parse from Arrow <= 10 ns: {q:.1f}")
    for peer, factor in [("pyarrow cast utf8 to timestamp[ns, UTC]", 2),
                         ("polars str.to_datetime", 10), ("pandas to_datetime(ISO8601)", 20)]:
        if peer in times:
            print(f"  >= {factor}x faster than {peer}: {times[peer] / q:.1f}x")
    print(f"  format_array(to=arrow) <= 15 ns: {f:.1f}")
    for name, mb in peaks.items():
        print(f"  dropped columns of {name} <= 128 MB: {mb:.1f}")
    if "polars dt.to_string" in times:
        print(f"  >= 5x faster than polars dt.to_string: {times['polars dt.to_string'] / f:.1f}x")
    messy_ratio = times["quorvane parse_array(arrow, errors=null, 1% missing 1% bad)"] / q
    print(f"  errors=null on 1% missing 1% bad <= 1.2x all good (Arrow): {messy_ratio:.2f}x")
    list_ratio = (times["quorvane parse_array(list, errors=null, 1% missing 1% bad)"]
                  / times["quorvane parse_array(list)"])
    print(f"  errors=null on 1% missing 1% bad <= 1.2x all good (list): {list_ratio:.2f}x")
    print("bulk conversion against one call per value:")
    for bulk, loop in [
            ("quorvane DateTime.from_array(datetime64[ns])", "loop of DateTime.from_numpy"),
            ("quorvane DateTime.to_array(values)", "loop of to_numpy into an array")]:
        print(f"  {bulk}: {times[loop] / times[bulk]:.1f}x faster than the {loop}")


if __name__ == "__main__":
    main()
