"""Many values per call: quorvane's column methods on one million random texts.

Times, on the interpreter that runs it, parse_many, parse_array and
format_array beside what they are measured against in the same run:

- the floors, from the small C extension baseline/columns_baseline.c (built
  here with the interpreter's own headers): a list of new instances, for
  parse_many; reading every element of a list of str as UTF-8 through the
  C API, the least any code that reads a PyPy list element by element pays;
  and three for format_array: a list of new strs holding the printed texts,
  made one by one, made by splitting one str of them all, and cut from one
  str a chunk at a time by Python code, as format_array makes them on PyPy
  (there the cheapest way for C code to make many strs);
- one call per value (DateTime.parse, str) in a list comprehension;
- the peers that parse or print a whole column: datetime.fromisoformat and
  ciso8601 in a loop, pandas.to_datetime(format="ISO8601"), NumPy's own
  string conversion, pandas' and NumPy's formatting (each only where it is
  installed);
- the NumPy scalar conversions of Date, DateTime and Duration, per value.

Every figure is the least of several interleaved repeats, each after
three collections (see settle()); a list of texts given to a method holds new str objects for
each repeat, as texts just read from a file do: PyPy makes an object of its
C-API emulation for a str the first time C code reads it, and keeps it. Run from the repository root with quorvane installed:

    .venv-cpython/bin/python benchmarks/columns_bench.py --json benchmarks/.results/columns-cpython.json
    .venv-pypy/bin/python benchmarks/columns_bench.py --json benchmarks/.results/columns-pypy.json
    .venv-cpython/bin/python benchmarks/columns_bench.py --report

--report writes the "Columns" section of RESULTS.md (between its markers,
added at the end the first time) and the chart columns.png from the two JSON
files, checking every target against the figures of its run.
"""

import argparse
import gc
import importlib
import json
import os
import platform
import random
import subprocess
import sys
import time
import warnings
from pathlib import Path

HERE = Path(__file__).resolve().parent
BASELINE_SOURCE = HERE / "baseline" / "columns_baseline.c"
BASELINE_NAME = "_quorvane_columns_baseline"

sys.path.insert(0, str(HERE))
import module_bench as mb  # noqa: E402  (builds the floors' extension as it builds the baseline)
RESULTS_DIR = HERE / ".results"
SECTION_BEGIN = "<!-- columns: written by benchmarks/columns_bench.py --report -->"
SECTION_END = "<!-- /columns -->"

# datetime64[ns] holds 1677-09-21 to 2262-04-11: the texts stay inside it.
FIRST_SECOND = -9_200_000_000
LAST_SECOND = 9_200_000_000


# ---------------------------------------------------------------------------
# The floors' extension


# ---------------------------------------------------------------------------
# Inputs


def random_utc_texts(q, n, seed):
    """RFC 3339 UTC texts of random instants inside datetime64[ns], with 0 to
    9 fraction digits in turn."""
    rng = random.Random(seed)
    texts = []
    for i in range(n):
        digits = i % 10
        step = 10 ** (9 - digits)
        nanos = rng.randrange(0, 1_000_000_000, step) if digits else 0
        text = str(q.DateTime.from_unix_timestamp(rng.randrange(FIRST_SECOND, LAST_SECOND), nanos))
        texts.append(text)
    return texts


def random_offset_texts(q, n, seed):
    rng = random.Random(seed)
    texts = []
    for _ in range(n):
        utc = q.DateTime.from_unix_timestamp(rng.randrange(FIRST_SECOND, LAST_SECOND),
                                             rng.randrange(0, 1_000_000_000, 1000))
        offset = q.UtcOffset.from_seconds(rng.randrange(-14 * 60, 14 * 60 + 1) * 60)
        texts.append(str(q.OffsetDateTime.from_utc(utc, offset)))
    return texts


def random_date_texts(q, n, seed):
    rng = random.Random(seed)
    return [str(q.Date.from_days_since_unix_epoch(rng.randrange(-106_000, 106_000)))
            for _ in range(n)]


# ---------------------------------------------------------------------------
# Timing


def settle():
    """Collects, and frees what the collection left to free. On PyPy the C-API
    objects of values that died are freed only after a collection, at the
    interpreter's next periodic check, some (a str's) in two steps: that is,
    inside the next timed calls, which would pay for the values of the row
    before (a million of them, 45 to 100 ms). Two more collections run those
    steps first; with one, a NumPy U array still parsed at 72 ns a text
    instead of 27 after the row that reads a million new strs."""
    for _ in range(3):
        gc.collect()


def time_once(fn, make_args):
    args = make_args()
    settle()
    start = time.perf_counter()
    result = fn(*args)
    elapsed = time.perf_counter() - start
    del result, args
    return elapsed


def measure(rows, repeats, n):
    """Least time per value of each row over interleaved repeats, after one
    warm-up round."""
    best = {row["name"]: float("inf") for row in rows}
    for round_ in range(repeats + 1):
        for row in rows:
            t = time_once(row["fn"], row["args"])
            if round_ > 0:
                best[row["name"]] = min(best[row["name"]], t)
        print(f"  round {round_} of {repeats} done", file=sys.stderr)
    return {name: seconds / n * 1e9 for name, seconds in best.items()}


def per_call_ns(fn, count, repeats):
    best = float("inf")
    for _ in range(repeats + 1):
        settle()
        start = time.perf_counter()
        fn(count)
        best = min(best, time.perf_counter() - start)
    return best / count * 1e9


# ---------------------------------------------------------------------------
# Rows


def optional(name):
    try:
        return importlib.import_module(name)
    except ImportError:
        return None


def module_cutter():
    """new_list and cut, the Python functions with which quorvane's
    format_array makes its strs on PyPy, defined from the module's own source
    text so that the floor runs what the module runs."""
    opening = 'kCutterSource = R"('
    for path in sorted((HERE.parent / "module").rglob("*.cpp")):
        text = path.read_text()
        start = text.find(opening)
        if start >= 0:
            start += len(opening)
            namespace = {}
            exec(text[start:text.index(')";', start)], namespace)
            return namespace["new_list"], namespace["cut"]
    sys.exit("no kCutterSource in module/**/*.cpp: the cut floor has no code to run")


def build_rows(q, floors, np, n, seed):
    pd = optional("pandas")
    ciso = optional("ciso8601")
    import datetime as dt

    utc = random_utc_texts(q, n, seed)
    dates = random_date_texts(q, n, seed + 1)
    offsets = random_offset_texts(q, n, seed + 2)
    values = q.DateTime.parse_many(utc)
    nanos = q.DateTime.parse_array(utc)
    days = q.Date.parse_array(dates)
    date_values = q.Date.parse_many(dates)
    u_array = np.array(utc)
    s_array = np.array([t.encode() for t in utc])

    def fresh(texts):
        # New str objects for every repeat, as texts just read are: on PyPy a
        # str that C code has read keeps the object the C API made for it, and
        # a second reading of the same str would skip that cost.
        return lambda: ([t.encode().decode() for t in texts],)

    rows = []

    def row(name, kind, fn, args, group):
        rows.append({"name": name, "kind": kind, "fn": fn, "args": args, "group": group})

    def loop_parse(texts):
        parse = q.DateTime.parse
        return [parse(t) for t in texts]

    def loop_str(vs):
        return [str(v) for v in vs]

    def loop_date_parse(texts):
        parse = q.Date.parse
        return [parse(t) for t in texts]

    g = "parse UTC texts"
    row("[DateTime.parse(t) for t in texts]", "one call per value", loop_parse, fresh(utc), g)
    row("DateTime.parse_many(texts)", "quorvane", q.DateTime.parse_many, fresh(utc), g)
    row("floor: list of new instances", "floor", floors.new_instances, fresh(utc), g)
    row("DateTime.parse_array(list of str)", "quorvane", q.DateTime.parse_array, fresh(utc), g)
    row("floor: read each str as UTF-8", "floor", floors.read_utf8, fresh(utc), g)
    row("DateTime.parse_array(NumPy U array)", "quorvane", q.DateTime.parse_array,
        lambda: (u_array,), g)
    row("DateTime.parse_array(NumPy S array)", "quorvane", q.DateTime.parse_array,
        lambda: (s_array,), g)
    try:
        dt.datetime.fromisoformat(utc[0])
        fromiso = dt.datetime.fromisoformat
        row("datetime.fromisoformat loop", "peer", lambda ts: [fromiso(t) for t in ts],
            fresh(utc), g)
    except ValueError:
        pass  # no 'Z' before Python 3.11
    if ciso is not None:
        rfc = ciso.parse_rfc3339
        row("ciso8601.parse_rfc3339 loop", "peer", lambda ts: [rfc(t) for t in ts], fresh(utc), g)
    if pd is not None:
        row('pandas.to_datetime(texts, format="ISO8601")', "peer",
            lambda ts: pd.to_datetime(ts, format="ISO8601"), fresh(utc), g)

    def numpy_parse(ts):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # NumPy warns about the 'Z'
            return np.array(ts, dtype="datetime64[ns]")

    row('np.array(texts, dtype="datetime64[ns]")', "peer", numpy_parse, fresh(utc), g)

    g = "format UTC date-times"
    row("[str(v) for v in values]", "one call per value", loop_str, lambda: (values,), g)
    row("DateTime.format_array(datetime64[ns] array)", "quorvane", q.DateTime.format_array,
        lambda: (nanos,), g)
    printed = [str(v) for v in values]
    row("floor: a new str of each printed text", "floor", floors.new_texts,
        lambda: (printed,), g)
    mean_width = sum(map(len, printed)) / len(printed)
    typical = min(printed, key=lambda t: abs(len(t) - mean_width))
    row("floor: new strs of one printed text", "floor", floors.fixed_texts,
        lambda: (typical, len(printed)), g)
    joined = "\n".join(printed).encode()
    row("floor: the printed texts as one str, split", "floor", floors.split_lines,
        lambda: (joined,), g)
    concatenated = "".join(printed).encode()
    widths = bytes(len(t) for t in printed)
    new_list, cut = module_cutter()
    row("floor: the printed texts cut by Python code", "floor", floors.cut_texts,
        lambda: (concatenated, widths, new_list, cut), g)
    row("np.datetime_as_string(array)", "peer", np.datetime_as_string, lambda: (nanos,), g)
    if pd is not None:
        index = pd.DatetimeIndex(nanos)
        row("pandas DatetimeIndex.astype(str)", "peer", lambda i: i.astype(str), lambda: (index,), g)

    g = "dates and offsets"
    row("[Date.parse(t) for t in texts]", "one call per value", loop_date_parse, fresh(dates), g)
    row("Date.parse_many(texts)", "quorvane", q.Date.parse_many, fresh(dates), g)
    row("Date.parse_array(list of str)", "quorvane", q.Date.parse_array, fresh(dates), g)
    row("[str(d) for d in dates]", "one call per value", loop_str, lambda: (date_values,), g)
    row("Date.format_array(datetime64[D] array)", "quorvane", q.Date.format_array,
        lambda: (days,), g)
    row("OffsetDateTime.parse_array(list of str)", "quorvane", q.OffsetDateTime.parse_array,
        fresh(offsets), g)
    return rows, utc, s_array


def scalar_rows(q, np):
    """The NumPy scalar conversions, per value."""
    d = q.DateTime.parse("2024-05-06T07:08:09.123456789Z")
    x = d.to_numpy()
    day = q.Date(2024, 5, 6)
    xd = day.to_numpy()
    dur = q.Duration.nanoseconds(123_456_789_012)
    xt = dur.to_numpy()
    ns = 1_715_000_000_123_456_789

    def loop(expr_fn):
        def run(count):
            for _ in range(count):
                expr_fn()
        return run

    return [
        ("DateTime.to_numpy()", loop(d.to_numpy)),
        ("DateTime.from_numpy(datetime64[ns])", loop(lambda: q.DateTime.from_numpy(x))),
        ("Date.to_numpy()", loop(day.to_numpy)),
        ("Date.from_numpy(datetime64[D])", loop(lambda: q.Date.from_numpy(xd))),
        ("Duration.to_numpy()", loop(dur.to_numpy)),
        ("Duration.from_numpy(timedelta64[ns])", loop(lambda: q.Duration.from_numpy(xt))),
        ("NumPy alone: np.datetime64(ns, 'ns')", loop(lambda: np.datetime64(ns, "ns"))),
        ("NumPy alone: x.view('int64')", loop(lambda: x.view("int64"))),
    ]


def memory_figures(q, np, utc, s_array):
    """Peak memory that parse_array allocates, beside its output (CPython's
    tracemalloc sees NumPy's allocations too)."""
    try:
        import tracemalloc
        tracemalloc.start()
        tracemalloc.stop()
    except Exception:
        return None
    import tracemalloc
    out = {}
    for label, arg in (("list of str", list(utc)), ("NumPy S array", s_array)):
        gc.collect()
        tracemalloc.start()
        tracemalloc.reset_peak()
        before = tracemalloc.get_traced_memory()[0]
        result = q.DateTime.parse_array(arg)
        peak = tracemalloc.get_traced_memory()[1] - before
        tracemalloc.stop()
        out[label] = {"peak_bytes": peak, "output_bytes": int(result.nbytes)}
        del result
    return out


# ---------------------------------------------------------------------------
# Report


def load_results():
    found = {}
    for impl in ("cpython", "pypy"):
        path = RESULTS_DIR / f"columns-{impl}.json"
        if path.exists():
            found[impl] = json.loads(path.read_text())
    return found


def check_targets(impl, r):
    """(target, figures, met) for every target of the interpreter."""
    ns = r["ns_per_value"]
    out = []

    def get(name):
        return ns.get(name)

    def peers_ratio(quorvane_row):
        q = get(quorvane_row)
        for peer in ('pandas.to_datetime(texts, format="ISO8601")',
                     'np.array(texts, dtype="datetime64[ns]")'):
            if get(peer) is not None:
                ratio = get(peer) / q
                out.append((f"{quorvane_row} at least 4x faster than {peer}",
                            f"{q:.1f} ns against {get(peer):.1f} ns: {ratio:.1f}x", ratio >= 4))

    if impl == "cpython":
        v = get("DateTime.parse_array(list of str)")
        out.append(("parse_array from a list of str at most 15 ns/text", f"{v:.1f} ns", v <= 15))
        a, b = get("DateTime.parse_many(texts)"), get("floor: list of new instances")
        read = get("floor: read each str as UTF-8")
        out.append(("parse_many at most 1.3x the floor of a list of new instances",
                    f"{a:.1f} ns against {b:.1f} ns: {a / b:.2f}x; reading the strs alone "
                    f"takes {read:.1f} ns, and with the instances {read + b:.1f} ns, "
                    f"{(read + b) / b:.2f}x", a / b <= 1.3))
        v = get("DateTime.format_array(datetime64[ns] array)")
        floor = get("floor: a new str of each printed text")
        fixed = get("floor: new strs of one printed text")
        out.append(("format_array at most 25 ns/value",
                    f"{v:.1f} ns; making the strs alone (the floor) takes {floor:.1f} ns, "
                    f"{fixed:.1f} ns as copies of one text", v <= 25))
        peers_ratio("DateTime.parse_array(list of str)")
    else:
        v = get("DateTime.parse_array(NumPy S array)")
        out.append(("parse_array from a NumPy S array at most 15 ns/text", f"{v:.1f} ns", v <= 15))
        a, b = get("DateTime.parse_array(list of str)"), get("floor: read each str as UTF-8")
        out.append(("parse_array from a list of str at most 1.3x the floor of reading each "
                    "element as UTF-8", f"{a:.1f} ns against {b:.1f} ns: {a / b:.2f}x",
                    a / b <= 1.3))
        c = get("[DateTime.parse(t) for t in texts]")
        out.append(("parse_array from a list of str at least 8x faster than the one-call loop",
                    f"{a:.1f} ns against {c:.1f} ns: {c / a:.1f}x", c / a >= 8))
        f, s = get("DateTime.format_array(datetime64[ns] array)"), get("[str(v) for v in values]")
        cut_floor = get("floor: the printed texts cut by Python code")
        out.append(("format_array at least 8x faster than the str() loop",
                    f"{f:.1f} ns against {s:.1f} ns: {s / f:.1f}x; making the strs alone, cut "
                    f"from one str by Python code (the floor), takes {cut_floor:.1f} ns, "
                    f"{s / cut_floor:.1f}x faster than the loop", s / f >= 8))
        peers_ratio("DateTime.parse_array(list of str)")
    mem = r.get("memory")
    if mem:
        for label, m in mem.items():
            extra = m["peak_bytes"] - m["output_bytes"]
            out.append((f"peak memory of parse_array from a {label} at most the output plus a "
                        f"constant", f"peak {m['peak_bytes']:,} bytes, output {m['output_bytes']:,}"
                        f" bytes, {extra:,} bytes more", extra <= 64 * 1024))
    return out


def write_report():
    results = load_results()
    if not results:
        sys.exit(f"no results in {RESULTS_DIR}; run the benchmark on each interpreter first")
    lines = [SECTION_BEGIN, "## Columns: many values per call", ""]
    lines.append("Written by `benchmarks/columns_bench.py --report` from one run per interpreter "
                 "(`benchmarks/columns_bench.py` on each, then `--report`); every ratio compares "
                 "figures of the same run. Nanoseconds per value over one million random texts "
                 "(RFC 3339 UTC with 0 to 9 fraction digits, inside datetime64[ns]); the least of "
                 "the interleaved repeats.")
    lines.append("")
    for impl, r in results.items():
        load = r.get("load_average")
        lines.append(f"- {impl}: {r['python']}; quorvane {r['commit']}; {r['date']}; "
                     f"{r['repeats']} repeats of {r['n']:,} values"
                     + ("" if load is None else f"; load average {load:.1f} on "
                        f"{os.cpu_count()} CPUs when it ended"))
    lines.append("")
    names = []
    for r in results.values():
        for name in r["ns_per_value"]:
            if name not in names:
                names.append(name)
    impls = list(results)
    lines.append("| operation | " + " | ".join(f"{i} ns/value" for i in impls) + " |")
    lines.append("|---|" + "---:|" * len(impls))
    for name in names:
        cells = []
        for impl in impls:
            v = results[impl]["ns_per_value"].get(name)
            cells.append("-" if v is None else f"{v:,.1f}")
        lines.append(f"| `{name}` | " + " | ".join(cells) + " |")
    lines.append("")
    lines.append("NumPy scalar conversions, one value per call:")
    lines.append("")
    lines.append("| operation | " + " | ".join(f"{i} ns" for i in impls) + " |")
    lines.append("|---|" + "---:|" * len(impls))
    scalar_names = []
    for r in results.values():
        for name in r["scalar_ns"]:
            if name not in scalar_names:
                scalar_names.append(name)
    for name in scalar_names:
        cells = [f"{results[i]['scalar_ns'][name]:,.1f}" if name in results[i]["scalar_ns"]
                 else "-" for i in impls]
        lines.append(f"| `{name}` | " + " | ".join(cells) + " |")
    lines.append("")
    lines.append("Targets:")
    lines.append("")
    for impl, r in results.items():
        for target, figures, met in check_targets(impl, r):
            lines.append(f"- {impl}: {target}: {figures}: **{'met' if met else 'missed'}**")
    lines.append("")
    lines.append("![column methods against one call per value and the peers](columns.png)")
    lines.append(SECTION_END)
    section = "\n".join(lines) + "\n"

    path = HERE / "RESULTS.md"
    text = path.read_text() if path.exists() else ""
    if SECTION_BEGIN in text and SECTION_END in text:
        head, rest = text.split(SECTION_BEGIN, 1)
        tail = rest.split(SECTION_END, 1)[1].lstrip("\n")
        text = head + section + tail
    else:
        text = text.rstrip("\n") + "\n\n" + section
    path.write_text(text)
    write_chart(results)
    print(section)


def write_chart(results):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import matplotlib.ticker

    groups = ["parse UTC texts", "format UTC date-times"]
    fig, axes = plt.subplots(len(groups), len(results), figsize=(7 * len(results), 9),
                             squeeze=False)
    for col, (impl, r) in enumerate(results.items()):
        for row_index, group in enumerate(groups):
            ax = axes[row_index][col]
            names = [n for n in r["ns_per_value"] if r["groups"].get(n) == group]
            values = [r["ns_per_value"][n] for n in names]
            colors = [{"quorvane": "tab:blue", "floor": "tab:gray", "peer": "tab:orange",
                       "one call per value": "tab:red"}[r["kinds"][n]] for n in names]
            ax.barh(range(len(names)), values, color=colors)
            ax.set_yticks(range(len(names)))
            ax.set_yticklabels(names, fontsize=7)
            ax.invert_yaxis()
            ax.set_xscale("log")
            # Labels on the decades only: within one decade they run into each other.
            ax.xaxis.set_minor_formatter(matplotlib.ticker.NullFormatter())
            ax.set_xlabel("ns per value (log scale; blue quorvane, gray floor, orange peer, "
                          "red one call per value)", fontsize=7)
            ax.set_title(f"{impl}: {group}", fontsize=9)
    fig.tight_layout()
    fig.savefig(HERE / "columns.png", dpi=110)


# ---------------------------------------------------------------------------


def git_commit():
    try:
        return subprocess.run(["git", "rev-parse", "--short", "HEAD"], capture_output=True,
                              text=True, cwd=HERE).stdout.strip() or "unknown"
    except OSError:
        return "unknown"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-n", type=int, default=1_000_000, help="values per column")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--seed", type=int, default=18)
    parser.add_argument("--json", help="write the figures to this file")
    parser.add_argument("-k", help="only rows whose name contains this text")
    parser.add_argument("--report", action="store_true",
                        help="write the RESULTS.md section and columns.png from the JSON files")
    args = parser.parse_args(argv)
    if args.report:
        write_report()
        return
    # NumPy's BLAS threads spin on a busy two-core machine; nothing here uses them.
    os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
    import numpy as np
    import quorvane as q

    floors = mb.build_baseline(BASELINE_SOURCE, BASELINE_NAME)
    print(f"making {args.n:,} random texts ...", file=sys.stderr)
    rows, utc, s_array = build_rows(q, floors, np, args.n, args.seed)
    if args.k:
        rows = [r for r in rows if args.k in r["name"]]
    figures = measure(rows, args.repeats, args.n)
    scalars = {name: per_call_ns(fn, 200_000, args.repeats) for name, fn in scalar_rows(q, np)
               if not args.k or args.k in name}
    memory = memory_figures(q, np, utc, s_array) if platform.python_implementation() == "CPython" \
        else None

    width = max(len(r["name"]) for r in rows) if rows else 10
    for r in rows:
        print(f"{r['name']:<{width}}  {figures[r['name']]:>10.1f} ns/value")
    for name, v in scalars.items():
        print(f"{name:<{width}}  {v:>10.1f} ns/call")
    if memory:
        for label, m in memory.items():
            print(f"peak memory of parse_array({label}): {m['peak_bytes']:,} bytes, "
                  f"output {m['output_bytes']:,} bytes")
    if args.json:
        data = {
            "python": f"{platform.python_implementation()} {platform.python_version()}",
            "commit": git_commit(),
            "date": time.strftime("%Y-%m-%d %H:%M:%S UTC", time.gmtime()),
            "n": args.n,
            "repeats": args.repeats,
            "load_average": os.getloadavg()[0],
            "ns_per_value": {r["name"]: figures[r["name"]] for r in rows},
            "kinds": {r["name"]: r["kind"] for r in rows},
            "groups": {r["name"]: r["group"] for r in rows},
            "scalar_ns": scalars,
            "memory": memory,
        }
        Path(args.json).parent.mkdir(parents=True, exist_ok=True)
        Path(args.json).write_text(json.dumps(data, indent=1))


if __name__ == "__main__":
    main()
