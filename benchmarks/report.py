#!/usr/bin/env python3
"""Writes RESULTS.md and the ratio chart from the figures of one run of benchmarks/run.sh.

Usage (run.sh calls it):
    python benchmarks/report.py --results benchmarks/.results \
        --markdown benchmarks/RESULTS.md --chart benchmarks/results.png --seconds 600

It reads what run.sh left in the results folder: interpreters.txt (the names
of the interpreters measured, in order), module-<name>.json and
peers-<name>.json (module_bench.py and peers_bench.py), core.json (Google
Benchmark) and core-sizes.json (core_bench --sizes_out), and install-<name>.txt
(which peers installed). Every target of the suite
is checked here against the figures of that run, and every miss is listed
with its figures.
"""

from __future__ import annotations

import argparse
import json
import platform
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path
from typing import Dict, List, Optional

sys.path.insert(0, str(Path(__file__).resolve().parent))

from columns_bench import SECTION_BEGIN as COLUMNS_BEGIN  # noqa: E402
from columns_bench import SECTION_END as COLUMNS_END  # noqa: E402
from module_bench import markdown_table  # noqa: E402

CLASS_ORDER = ["Date", "Weekday", "Time", "Duration", "DateTime", "UtcOffset", "OffsetDateTime"]
# The parses and prints of a date-time with an offset, in the peer table and
# in the table of every member.
OFFSET_TEXT_OPERATIONS = ["parse an RFC 3339 date-time with an offset",
                          "print an RFC 3339 date-time with an offset",
                          "OffsetDateTime.parse", "OffsetDateTime.parse, 9 fraction digits",
                          "str(OffsetDateTime)"]
# Core benchmarks and the standard-library baseline each is compared with.
CORE_PAIRS = {
    "BM_DaysToDate": "BM_StdDaysToYearMonthDay",
    "BM_DateToDays": "BM_StdYearMonthDayToDays",
    "BM_AddDays": "BM_StdAddDays",
    "BM_Weekday": "BM_StdWeekday",
    "BM_ParseDate": "BM_StdFromCharsDate",
    "BM_ZoneOffsetAt": "BM_StdUpperBoundTransitions",
    "BM_ZoneLocalToInstant": "BM_StdUpperBoundTransitions",
}
CORE_TARGETS = ["BM_DaysToDate", "BM_DateToDays"]  # at least as fast as the standard library
# Zone lookups on instants of 1900 to 2100 in 20 zones: at most these nanoseconds.
CORE_ZONE_LIMITS = {"BM_ZoneOffsetAt": 10.0, "BM_ZoneLocalToInstant": 20.0}

# The core benchmark that times the work inside each Python-level operation,
# shown beside a miss: the operation's cost over the bare call is that work
# plus the binding's own.
CORE_WORK = {
    "Date.parse": "ParseDate", "parse a date": "ParseDate",
    "parse a date, the function bound beforehand": "ParseDate",
    "Date.from_days_since_unix_epoch": "DaysToDate",
    "Date.days_since_unix_epoch()": "DateToDays",
    "Date.weekday()": "Weekday",
    "Date.add_days(1)": "AddDays", "add days": "AddDays",
    "str(Date)": "PrintDate", "print a date": "PrintDate",
    "Time.parse": "ParseTime", "str(Time)": "PrintTime",
    "DateTime.parse": "ParseDateTime", "DateTime.parse, 9 fraction digits": "ParseDateTime",
    "parse a UTC date-time": "ParseDateTime",
    "parse a UTC date-time, the function bound beforehand": "ParseDateTime",
    "str(DateTime)": "PrintDateTime", "repr(DateTime)": "PrintDateTime",
    "print a UTC date-time": "PrintDateTime",
    "DateTime.from_unix_timestamp(secs)": "FromUnixTimestamp",
    "DateTime.from_unix_timestamp(secs, nanos)": "FromUnixTimestamp",
    "from Unix seconds": "FromUnixTimestamp", "from Unix nanoseconds": "FromUnixTimestamp",
    "DateTime.add_duration": "AddDuration", "add a duration": "AddDuration",
    "OffsetDateTime.add_duration": "AddDurationOffsetDateTime",
    "DateTime.unix_timestamp_nanos()": "UnixTimestampNanos",
    "OffsetDateTime.unix_timestamp_nanos()": "UnixTimestampNanos",
    "to Unix nanoseconds": "UnixTimestampNanos",
    "OffsetDateTime.parse": "ParseOffsetDateTime",
    "OffsetDateTime.parse, 9 fraction digits": "ParseOffsetDateTime",
    "parse an RFC 3339 date-time with an offset": "ParseOffsetDateTime",
    "parse an RFC 3339 date-time with an offset, the function bound beforehand":
        "ParseOffsetDateTime",
    "str(OffsetDateTime)": "PrintOffsetDateTime", "repr(OffsetDateTime)": "PrintOffsetDateTime",
    "print an RFC 3339 date-time with an offset": "PrintOffsetDateTime",
    "str(UtcOffset)": "PrintUtcOffset",
    "Date.parse_format": "ParseFormatDate", "Time.parse_format": "ParseFormatTime",
    "DateTime.parse_format": "ParseFormatDateTime",
    "OffsetDateTime.parse_format": "ParseFormatOffsetDateTime",
}
# What the figures alone do not show, for operations whose miss comes from
# the API's shape rather than from quorvane's code.
HASH_NOTE = ("the hash is SipHash-1-3 over the value's fields, the same in every process, "
             "where the bare call's is one multiplication; keeping a computed hash in the "
             "instance would add 8 bytes to it, against the memory target")
PRINT_NOTE = ("the bare call copies a constant text into a new string; quorvane formats the "
              "value's fields (and, in a repr, their names) straight into a string of the exact "
              "length, measured first")
STDLIB_NOTE = ("the conversion makes or reads a datetime object through datetime's own C "
               "interface (on PyPy, every such call reaches its pure-Python datetime through "
               "the C-API emulation), where the bare call makes or reads an object of its own")
PATTERN_NOTE = ("the bare call only takes the two strs' UTF-8; quorvane reads the text through "
                "the pattern, directive by directive, and checks what the pattern must "
                "determine, work that grows with the pattern and that a fixed-form parse does "
                "not do")
STRUCTURAL = {
    "hash a date-time": HASH_NOTE,
    **{f"hash({cls})": HASH_NOTE for cls in ["Date", "Time", "Duration", "DateTime", "UtcOffset",
                                              "OffsetDateTime"]},
    "construct a UTC date-time": "quorvane makes a DateTime from a Date and a Time, so the "
                                 "operation is three constructor calls",
    "from Unix nanoseconds": "quorvane has no constructor from a nanosecond count: the caller "
                             "splits it with // and % first, two operations on a multi-digit "
                             "int that a peer's single call does not need",
    **{f"{form}({cls})": PRINT_NOTE for form in ["str", "repr"]
       for cls in ["Date", "Time", "Duration", "DateTime", "UtcOffset", "OffsetDateTime"]},
    **{f"{cls}.{method}": STDLIB_NOTE for method in ["to_stdlib()", "from_stdlib"]
       for cls in ["Date", "Time", "Duration", "DateTime", "UtcOffset", "OffsetDateTime"]},
    **{operation: PRINT_NOTE for operation in ["print a date", "print a UTC date-time",
                                               "print an RFC 3339 date-time with an offset"]},
    **{f"{cls}.parse_format": PATTERN_NOTE for cls in ["Date", "Time", "DateTime",
                                                        "OffsetDateTime"]},
    "Date.weekday()": "the bare call hands out an existing object and computes nothing; "
                      "quorvane first computes the weekday from the date (the core's Weekday)",
}


def load(path: Path):
    return json.loads(path.read_text()) if path.exists() else None


def command(*args) -> str:
    try:
        return subprocess.run(args, capture_output=True, text=True, check=True).stdout.strip()
    except Exception:
        return "?"


def cpu_model() -> str:
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "?"


def ns(value: Optional[float]) -> str:
    if value is None:
        return "-"
    return f"{value:.1f}" if value < 1000 else f"{value:,.0f}"


@dataclass
class Interpreter:
    """One interpreter of the run: what run.sh named it and the figures it left."""

    name: str  # the file names' <name>: "cpython", "pypy"
    module: Optional[dict]
    peers: Optional[dict]
    installs: List[str]
    label: str = ""  # how the report names it: "CPython", "PyPy"

    @property
    def run(self) -> Optional[dict]:
        figures = self.module or self.peers
        return figures["run"] if figures else None

    @property
    def title(self) -> str:
        """The implementation and its full version, for headings."""
        return f"{self.run['implementation']} {self.run['python_version']}"

    @property
    def pypy(self) -> bool:
        return self.run is not None and self.run["implementation"] == "PyPy"


def interpreters(res: Path) -> List[Interpreter]:
    """The interpreters run.sh measured, in its order. Each is named by its
    implementation, and by its version too where two share one."""
    listed = res / "interpreters.txt"
    names = listed.read_text().split() if listed.exists() else ["cpython", "pypy"]
    found = []
    for name in names:
        installs = res / f"install-{name}.txt"
        found.append(Interpreter(name, load(res / f"module-{name}.json"),
                                 load(res / f"peers-{name}.json"),
                                 installs.read_text().split("\n") if installs.exists() else []))
    implementations = [i.run["implementation"] if i.run else i.name for i in found]
    for i, implementation in zip(found, implementations):
        shared = implementations.count(implementation) > 1
        i.label = (f"{implementation} {'.'.join(i.run['python_version'].split('.')[:2])}"
                   if shared and i.run else implementation)
    return found


# ---------------------------------------------------------------------------
# Targets


CORE_NS: Dict[str, float] = {}  # filled from core.json before the checks


def core_hint(operation: str) -> str:
    """The core's own time for the operation, and what else explains a miss."""
    hint = ""
    name = CORE_WORK.get(operation)
    if name is not None and name in CORE_NS:
        hint += f"; the core's {name} alone takes {ns(CORE_NS[name])} ns"
    if operation in STRUCTURAL:
        hint += f"; {STRUCTURAL[operation]}"
    return hint


class Checks:
    """Every target checked, with the figures behind each miss."""

    def __init__(self):
        self.items = []  # (target, met, details)

    def add(self, target: str, misses: List[str], checked: int):
        self.items.append((target, not misses, checked, misses))

    def markdown(self) -> str:
        out = []
        for target, met, checked, misses in self.items:
            if checked == 0 and met:
                state = "not checked: no figures in this run"
            else:
                state = "met" if met else f"**missed** ({len(misses)} of {checked})"
            out.append(f"- {target}: {state}")
            for m in misses:
                out.append(f"  - {m}")
        return "\n".join(out)


@dataclass
class Figures:
    """One row of either Python table, as the checks read it."""

    operation: str
    label: str  # the operation as a miss names it
    quorvane: float
    bare: float
    shape: str
    datetime: Optional[float]
    datetime_expr: str  # shown after a datetime figure, or ""
    from_peers: bool


def figures_of(module, peers) -> List[Figures]:
    rows = []
    for r in (module or {}).get("rows", []):
        rows.append(Figures(r["operation"], r["operation"], r["quorvane_ns"], r["baseline_ns"],
                            r["shape_description"], r["datetime_ns"], f" (`{r['datetime']}`)",
                            False))
    for r in (peers or {}).get("rows", []):
        c = r["cells"]
        rows.append(Figures(r["operation"], f"{r['operation']} (peer table)", c["quorvane"]["ns"],
                            c["baseline"]["ns"], r["shape_description"],
                            c["datetime"]["ns"] if "datetime" in c else None, "", True))
    return rows


def check_python(checks: Checks, label: str, module, peers, target_ratio: float, pypy: bool):
    figures = figures_of(module, peers)
    over = [f"{f.label}: {ns(f.quorvane)} ns against {ns(f.bare)} ns for the bare call "
            f"({f.shape}), {f.quorvane / f.bare:.2f}x" + core_hint(f.operation)
            for f in figures if f.quorvane / f.bare > target_ratio]
    checks.add(f"{label}: every operation at most {target_ratio} times the bare call of its "
               f"shape", over, len(figures))

    if peers and not pypy:
        slower = []
        count = 0
        for r in peers["rows"]:
            q = r["cells"]["quorvane"]["ns"]
            for peer in peers["peers"]:
                cell = r["cells"].get(peer)
                if cell is None:
                    continue
                count += 1
                if cell["ns"] <= q:
                    b = r["cells"]["baseline"]["ns"]
                    why = []
                    if cell["ns"] < b:
                        why.append(f"below even the bare call of quorvane's shape, {ns(b)} ns")
                    hint = core_hint(r["operation"])
                    if hint:
                        why.append(hint[2:])
                    slower.append(f"{r['operation']}: quorvane {ns(q)} ns, {peer} "
                                  f"{ns(cell['ns'])} ns (`{cell['expr']}`)"
                                  + (f"; {'; '.join(why)}" if why else ""))
        checks.add(f"{label}: faster than every peer on every comparable operation", slower, count)

    if pypy:
        # The peer table's rows first, then those of every member.
        texts = [f for f in sorted(figures, key=lambda f: not f.from_peers)
                 if f.operation in OFFSET_TEXT_OPERATIONS and f.datetime is not None]
        slower = [f"{f.operation}: quorvane {ns(f.quorvane)} ns, datetime {ns(f.datetime)} ns"
                  + f.datetime_expr for f in texts if f.datetime <= f.quorvane]
        checks.add(f"{label}: faster than the standard library on every parse and print of a "
                   f"date-time with an offset", slower, len(texts))


def jit_beats_extension(peers) -> List[str]:
    """Peer cells on PyPy faster than the bare extension call of the operation's shape."""
    found = []
    if not peers:
        return found
    for r in peers["rows"]:
        b = r["cells"]["baseline"]["ns"]
        q = r["cells"]["quorvane"]["ns"]
        for peer in peers["peers"]:
            cell = r["cells"].get(peer)
            if cell is not None and cell["ns"] < b:
                found.append(f"{r['operation']}: {peer} {ns(cell['ns'])} ns "
                             f"(`{cell['expr']}`), the bare extension call {ns(b)} ns, "
                             f"quorvane {ns(q)} ns")
    return found


# ---------------------------------------------------------------------------
# Sections


def peers_section(label: str, peers, installs: str) -> str:
    if not peers:
        return f"No peer figures for {label}.\n"
    names = peers["peers"]
    header = ["operation", "quorvane", "bare call", "quorvane / bare"] + names
    rows = []
    for r in peers["rows"]:
        c = r["cells"]
        q = c["quorvane"]["ns"]
        b = c["baseline"]["ns"]
        line = [r["operation"], ns(q), ns(b), f"{q / b:.2f}"]
        for peer in names:
            if peer in c:
                p = c[peer]["ns"]
                ratio = p / q
                cell = f"{ns(p)} ({ratio:.2f}x)" if ratio < 10 else f"{ns(p)} ({ratio:.0f}x)"
                line.append(f"**{cell}**" if p <= q else cell)
            else:
                line.append("-")
        rows.append(line)
    out = [f"Nanoseconds per operation; after each peer's figure, how many times quorvane's "
           f"time it takes (**bold**: the peer is as fast or faster).", "",
           markdown_table(header, rows, pad=False), ""]
    versions = ", ".join(f"{p} {peers['versions'].get(p) or '(not installed)'}" for p in names
                         if p != "datetime")
    out.append(f"Peers: {versions}. {installs}")
    if peers.get("missing"):
        out.append("Not available: " + "; ".join(f"{p} ({why})"
                                                 for p, why in peers["missing"].items()) + ".")
    out.append("")
    out.append("What each cell runs:")
    out.append("")
    for r in peers["rows"]:
        cells = "; ".join(f"{k}: `{v['expr']}`" for k, v in r["cells"].items())
        note = f" ({r['note']})" if r.get("note") else ""
        out.append(f"- {r['operation']}{note}: {cells}")
    if peers.get("failures"):
        out.append("")
        out.append("Expressions the installed versions could not run (the next candidate was "
                   "timed instead):")
        out += [f"- `{f}`" for f in peers["failures"]]
    return "\n".join(out) + "\n"


def module_section(module) -> str:
    if not module:
        return "No figures.\n"
    out = []
    for cls in CLASS_ORDER:
        rows = [r for r in module["rows"] if r["class"] == cls]
        if not rows:
            continue
        body = []
        for r in rows:
            ratio = r["quorvane_ns"] / r["baseline_ns"]
            mark = " *" if ratio > module["target_ratio"] else ""
            std = r["datetime_ns"]
            body.append([f"`{r['quorvane']}`", ns(r["quorvane_ns"]), r["shape_description"],
                         ns(r["baseline_ns"]), f"{ratio:.2f}{mark}", ns(std),
                         "-" if std is None else f"{std / r['quorvane_ns']:.2f}"])
        out.append(f"**{cls}**\n")
        out.append(markdown_table(["operation", "quorvane ns", "bare call shape", "bare ns",
                                   "quorvane / bare", "datetime ns", "datetime / quorvane"], body,
                                  {1, 3, 4, 5, 6}, pad=False))
        out.append("")
    out.append(f"\\* above the target of {module['target_ratio']} times the bare call.")
    return "\n".join(out) + "\n"


def core_figures(core) -> Dict[str, Dict[str, float]]:
    """The least nanoseconds over the repetitions and the allocation count per benchmark."""
    figures: Dict[str, Dict[str, float]] = {}
    for b in core["benchmarks"]:
        name = b.get("run_name", b["name"])
        entry = figures.setdefault(name, {})
        if b.get("aggregate_name") not in ("stddev", "cv"):
            # Any repetition that allocated shows in the mean as well as in the max.
            entry["allocs"] = max(entry.get("allocs", 0), b.get("allocs", 0))
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "min":
            continue
        unit = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        if b.get("run_type") == "aggregate" or "cpu" not in entry:
            entry["cpu"] = b["cpu_time"] * unit
            entry["real"] = b["real_time"] * unit
    return figures


def core_section(core, checks: Checks) -> str:
    if not core:
        checks.add("core: day-count conversions at least as fast as the standard library",
                   ["no core figures"], 0)
        return "No core figures.\n"
    f = core_figures(core)
    body = []
    for name, e in f.items():
        if name.startswith("BM_Std"):
            continue
        base = CORE_PAIRS.get(name)
        b = f.get(base) if base else None
        body.append([name[3:], ns(e["cpu"]), f"{e['allocs']:.0f}",
                     base[3:] if base else "-", ns(b["cpu"]) if b else "-",
                     f"{e['cpu'] / b['cpu']:.2f}" if b else "-"])
    for name, e in f.items():
        if name.startswith("BM_Std"):
            body.append([name[3:], ns(e["cpu"]), f"{e['allocs']:.0f}", "-", "-", "-"])
    misses = []
    for name in CORE_TARGETS:
        base = CORE_PAIRS[name]
        if name in f and base in f and f[name]["cpu"] > f[base]["cpu"]:
            misses.append(f"{name[3:]}: {ns(f[name]['cpu'])} ns against {ns(f[base]['cpu'])} ns "
                          f"for {base[3:]} ({f[name]['cpu'] / f[base]['cpu']:.2f}x)")
    checks.add("core: day count to date and date to day count at least as fast as "
               "std::chrono in the same run", misses, len(CORE_TARGETS))
    slow = [f"{name[3:]}: " + (f"{ns(f[name]['cpu'])} ns, above {ns(limit)} ns" if name in f
                               else "not measured (no zone data on the machine)")
            for name, limit in CORE_ZONE_LIMITS.items()
            if name not in f or f[name]["cpu"] > limit]
    checks.add("core: the offset of an instant in at most 10 ns and local to instant in at "
               "most 20 ns (20 zones, 1900 to 2100)", slow, len(CORE_ZONE_LIMITS))
    allocating = [f"{name[3:]}: {e['allocs']:.0f} allocations in 1000 calls"
                  for name, e in f.items() if e["allocs"] != 0]
    checks.add("core: no allocation on any core path", allocating, len(f))
    context = core.get("context", {})
    repetitions = "the least of the repetitions" if any(
        b.get("run_type") == "aggregate" for b in core["benchmarks"]) else "one run"
    header = (f"CPU nanoseconds per operation ({repetitions}), Google Benchmark "
              f"{command('dpkg-query', '-W', '-f=${Version}', 'libbenchmark-dev')} "
              f"(Debian libbenchmark-dev), {context.get('num_cpus', '?')} CPUs at "
              f"{context.get('mhz_per_cpu', '?')} MHz. `allocs` is the number of heap "
              f"allocations in 1000 untimed calls of the same operation, counted by the "
              f"benchmark's own malloc family (checked at start-up to see a `new`).\n")
    return header + "\n" + markdown_table(["benchmark", "ns", "allocs", "baseline", "baseline ns",
                                           "quorvane / baseline"], body, pad=False) + "\n"


def align_up(n: int, a: int) -> int:
    return (n + a - 1) // a * a


def memory_section(sizes_core, interps: List[Interpreter], checks: Checks) -> str:
    rows = []
    misses = []
    count = 0
    by_class = {}
    for interp in interps:
        if interp.module:
            for s in interp.module.get("sizes", []):
                by_class.setdefault(s["class"], {})[interp.name] = s
    for cls in CLASS_ORDER:
        if cls not in by_class:
            continue
        record = (sizes_core or {}).get(cls)
        line = [cls, f"{record['size']} / {record['align']}" if record else "?"]
        for interp in interps:
            s = by_class[cls].get(interp.name)
            if s is None:
                line += ["-", "-"]
                continue
            expected = None
            if record:
                align = max(record["align"], 8)
                expected = align_up(align_up(s["header"], record["align"]) + record["size"], align)
                count += 1
                if s["basicsize"] != expected:
                    misses.append(f"{cls} on {interp.name}: basic size {s['basicsize']}, header "
                                  f"{s['header']} + record {record['size']} lays out in "
                                  f"{expected}")
            got = s["getsizeof"]
            line.append(f"{s['header']} + {s['basicsize'] - s['header']} = {s['basicsize']}"
                        + ("" if got is None else f" (getsizeof {got})"))
            line.append("-" if expected is None else str(s["basicsize"] - s["header"]
                                                         - record["size"]))
        rows.append(line)
    checks.add("memory: every instance is the object header plus its value record (and the "
               "alignment padding of the record) and nothing more", misses, count)
    header = ["class", "value record (size / align)"]
    for interp in interps:
        header += [f"{interp.label}: header + rest = basic size", f"{interp.label} padding"]
    return ("Bytes. The value record is the core C++ value (`sizeof` / `alignof`); the header is "
            "the interpreter's `PyObject` (16 bytes on CPython; 24 on PyPy, whose C-level object "
            "carries a link to its PyPy object). The basic size is the type's `tp_basicsize`, "
            "read in C; on CPython `sys.getsizeof` of an instance gives the same (instances are "
            "not tracked by the garbage collector, so no GC header precedes them). Padding is "
            "what alignment adds: `Duration` holds a 16-byte-aligned 128-bit count.\n\n"
            + markdown_table(header, rows, pad=False) + "\n")


# ---------------------------------------------------------------------------
# Chart


def chart(path: Path, interps: List[Interpreter]):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    present = [i for i in interps if i.peers]
    if not present:
        return
    first = present[0].peers
    ops = [r["operation"] for r in first["rows"]]
    names = first["peers"]
    colors = {"datetime": "#4c72b0", "whenever": "#dd8452", "pendulum": "#55a868",
              "arrow": "#c44e52", "ciso8601": "#8172b3", "numpy": "#937860"}
    fig, axes = plt.subplots(1, len(present), figsize=(7.5 * len(present), 0.55 * len(ops) + 2),
                             sharey=True, squeeze=False)
    height = 0.8 / len(names)
    for ax, interp in zip(axes[0], present):
        data = interp.peers
        rows = {r["operation"]: r for r in data["rows"]}
        for j, peer in enumerate(names):
            ys, xs = [], []
            for i, op in enumerate(ops):
                r = rows.get(op)
                if r and peer in r["cells"]:
                    ys.append(i + (j - (len(names) - 1) / 2) * height)
                    xs.append(r["cells"][peer]["ns"] / r["cells"]["quorvane"]["ns"])
            # Bars grow from 1, to the right where quorvane is faster, to the left where not.
            ax.barh(ys, [x - 1 for x in xs], height=height, color=colors.get(peer), label=peer,
                    left=1)
        ax.axvline(1.0, color="black", linewidth=1)
        ax.set_xscale("log")
        ax.set_title(interp.title)
        ax.set_xlabel("peer time / quorvane time (log scale; right of 1: quorvane is faster)")
        ax.grid(axis="x", which="both", alpha=0.3)
    axes[0][0].set_yticks(range(len(ops)))
    axes[0][0].set_yticklabels(ops)
    axes[0][0].invert_yaxis()
    axes[0][-1].legend(loc="lower right", fontsize="small")
    fig.suptitle("How many times quorvane's time each peer takes, per operation")
    fig.tight_layout()
    fig.savefig(path, dpi=110)


# ---------------------------------------------------------------------------


def columns_section(markdown: Path) -> str:
    """The column methods' section of the report being replaced, which
    columns_bench.py --report writes from runs of its own, kept as it is."""
    text = markdown.read_text() if markdown.exists() else ""
    if COLUMNS_BEGIN not in text or COLUMNS_END not in text:
        return ""
    inside = text.split(COLUMNS_BEGIN, 1)[1].split(COLUMNS_END, 1)[0]
    return COLUMNS_BEGIN + inside + COLUMNS_END + "\n"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--results", type=Path, required=True)
    parser.add_argument("--markdown", type=Path, required=True)
    parser.add_argument("--chart", type=Path, required=True)
    parser.add_argument("--seconds", type=int, default=None, help="the run's length")
    args = parser.parse_args(argv)
    res = args.results

    interps = interpreters(res)
    core = load(res / "core.json")
    sizes = load(res / "core-sizes.json")

    if core:
        CORE_NS.update({name[3:]: e["cpu"] for name, e in core_figures(core).items()})
    runs = [m["run"] for i in interps for m in (i.module, i.peers) if m]
    any_run = runs[0] if runs else {}
    quick = any(run.get("quick") for run in runs)
    source = res / "source.txt"
    if source.exists():
        lines = source.read_text().splitlines()
        commit, dirty = (lines[0] if lines else "?"), "\n".join(lines[1:])
    else:
        commit = command("git", "rev-parse", "--short", "HEAD")
        dirty = command("git", "status", "--porcelain", "--", "core", "module", "CMakeLists.txt")
    checks = Checks()

    out = ["# Benchmark results", ""]
    if quick:
        out += ["**QUICK RUN: the figures below mean nothing.**", ""]
    out += [
        "Written by `bash benchmarks/run.sh` from the figures of one run; every ratio compares "
        "figures measured in that same run.", "",
        f"- Date: {any_run.get('started', '?')}"
        + (f"; the whole run took {args.seconds} s" if args.seconds else ""),
        f"- Machine: {cpu_model()}, {any_run.get('cpus', '?')} CPUs, "
        f"{platform.system()} {platform.release()}",
        f"- quorvane: built from commit {commit}"
        + (" with uncommitted changes in core/ or module/" if dirty not in ("", "?") else ""),
        f"- Compiler: {command('g++', '--version').splitlines()[0] if command('g++', '--version') != '?' else '?'}",
    ]
    out += [f"- {i.label}: {i.run['version']}" for i in interps if i.run]
    out += [f"- Method on {i.label}: {i.run['method']}" for i in interps if i.run]
    out.append("")
    not_installed = [f"{line.split()[0]} on {i.label}" for i in interps
                     for line in i.installs if "not installed" in line]
    install_note = ("Every peer installed from wheels on both interpreters." if not not_installed
                    else "Did not install (no wheel): " + ", ".join(not_installed) + ".")

    sections = []
    for i in interps:
        if not i.run:
            continue
        m, p = i.module, i.peers
        ratio = (m or p)["target_ratio"]
        check_python(checks, i.label, m, p, ratio, pypy=i.pypy)
        sections.append(f"## Against the peers on {i.title}\n")
        sections.append(peers_section(i.label, p, install_note))
        if i.pypy:
            beats = jit_beats_extension(p)
            sections.append("### Where PyPy's JIT-compiled pure-Python peers beat an extension "
                            "call\n")
            if beats:
                sections.append(
                    "Pure-Python code runs inside PyPy's JIT, while every call into an extension "
                    "crosses its C API emulation (cpyext), which costs more than the whole "
                    "operation can when the JIT inlines it, or proves its result constant in the "
                    "timing loop and drops it. These peers took less time than even the bare "
                    "extension call of the same shape:\n")
                sections.append("\n".join(f"- {b}" for b in beats) + "\n")
            else:
                sections.append("No peer took less time than the bare extension call of the "
                                "operation's shape.\n")
    core_text = core_section(core, checks)
    memory_text = memory_section(sizes, interps, checks)

    out += ["## Targets", "", checks.markdown(), ""]
    out += ["![quorvane against its peers](results.png)", "",
            "The chart: for each operation and interpreter, the time each peer takes divided by "
            "quorvane's (log scale); a bar right of 1 means quorvane is faster.", ""]
    out += sections
    for i in interps:
        if i.module:
            out += [f"## Every member, per class, on {i.title}", "",
                    "Each row against the bare extension call of the same shape, measured in the "
                    "same run (benchmarks/baseline/baseline.c), and the standard library's "
                    "closest equivalent.", "", module_section(i.module)]
    out += ["## Core", "", core_text, "## Memory", "", memory_text]
    out += [columns_section(args.markdown)]
    args.markdown.write_text("\n".join(out))
    chart(args.chart, interps)
    print(f"wrote {args.markdown} and {args.chart}")
    print(checks.markdown())


if __name__ == "__main__":
    main()
