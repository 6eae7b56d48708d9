"""Columns in the Arrow format: parse_array reads Arrow string arrays and
streams (and pandas and polars columns) straight from their buffers, and
parse_array and format_array make Arrow arrays with to="arrow". Where
pyarrow and polars have no wheel (PyPy), the module's own Arrow arrays serve
as the Arrow input."""
import random
import subprocess
import sys
import textwrap

import pytest

import quorvane
from quorvane import Date, DateTime, OffsetDateTime

np = pytest.importorskip("numpy")

try:
    import pyarrow as pa
except ImportError:
    pa = None
try:
    import polars as pl
except ImportError:
    pl = None
try:
    import pandas as pd
except ImportError:
    pd = None

needs_pyarrow = pytest.mark.skipif(pa is None, reason="pyarrow has no wheel for this interpreter")
needs_polars = pytest.mark.skipif(pl is None, reason="polars has no wheel for this interpreter")

NAT = np.datetime64("NaT", "ns")


def texts_of(cls, rng, n):
    out = []
    for _ in range(n):
        y, m, d = rng.randrange(1700, 2250), rng.randrange(1, 13), rng.randrange(1, 29)
        t = f"{y:04d}-{m:02d}-{d:02d}"
        if cls is not Date:
            t += f"T{rng.randrange(24):02d}:{rng.randrange(60):02d}:{rng.randrange(60):02d}"
            t += rng.choice(["", ".5", ".123456789"])
            t += "Z" if cls is DateTime else rng.choice(["Z", "+05:30", "-00:01"])
        out.append(t)
    return out


def expected(cls, texts):
    """One call per text: None is NaT."""
    unit = "D" if cls is Date else "ns"
    def one(t):
        value = cls.parse(t)
        return (value.utc if cls is OffsetDateTime else value).to_numpy()
    return np.array([NAT if t is None else one(t) for t in texts],
                    dtype=f"datetime64[{unit}]")


CLASSES = [Date, DateTime, OffsetDateTime]


def own_arrow(cls, texts):
    """An Arrow utf8 array of the texts (None as null) made by the module itself:
    the canonical text of each value, which parses to the same value."""
    unit = "D" if cls is Date else "ns"
    values = expected(cls, texts).astype(f"datetime64[{unit}]")
    printer = Date if cls is Date else DateTime
    return printer.format_array(values, to="arrow")


INPUTS = {
    "list": lambda t: [x for x in t if x is not None],
    "numpy U": lambda t: np.array([x for x in t if x is not None]),
    "numpy S": lambda t: np.array([x.encode() for x in t if x is not None]),
    "numpy object": lambda t: np.array([x for x in t if x is not None], dtype=object),
}
ARROW_INPUTS = {
    "utf8": lambda t: pa.array(t, pa.string()),
    "large_utf8": lambda t: pa.array(t, pa.large_string()),
    "string_view": lambda t: pa.array(t, pa.string_view()),
    "chunked": lambda t: pa.chunked_array([pa.array(t[:5], pa.string()), pa.array([], pa.string()),
                                           pa.array(t[5:], pa.string())]),
    "sliced": lambda t: pa.array([None, "junk"] + t + ["junk"], pa.string()).slice(2, len(t)),
    "sliced string_view": lambda t: pa.array(["junk"] + t, pa.string_view()).slice(1),
    "polars": lambda t: pl.Series(t, dtype=pl.String) if pl else pytest.skip("no polars"),
    "pandas arrow": lambda t: pd.Series(t, dtype="string[pyarrow]") if pd else pytest.skip("no pandas"),
    "pandas object": lambda t: pd.Series(t, dtype=object) if pd else pytest.skip("no pandas"),
}


class ArrowNeedsAPackage:
    """As a pandas Series is where pyarrow is missing: its Arrow stream raises
    the given error, and to_numpy still gives the column."""

    def __init__(self, texts, error):
        self.texts, self.error = texts, error

    def __arrow_c_stream__(self, requested_schema=None):
        raise self.error

    def to_numpy(self):
        return np.array(self.texts, dtype=object)


def test_a_column_whose_arrow_export_needs_a_missing_package_is_read_by_to_numpy():
    texts = texts_of(DateTime, random.Random(5), 20)
    given = ArrowNeedsAPackage(texts, ImportError("Import pyarrow failed"))
    assert np.array_equal(DateTime.parse_array(given), expected(DateTime, texts))
    # Any other failure of the export is the caller's to see.
    with pytest.raises(ValueError, match="broken"):
        DateTime.parse_array(ArrowNeedsAPackage(texts, ValueError("broken")))
    # Without to_numpy there is nothing else to read.
    class StreamOnly:
        error = ImportError("Import pyarrow failed")
        __arrow_c_stream__ = ArrowNeedsAPackage.__arrow_c_stream__

    with pytest.raises(ImportError):
        DateTime.parse_array(StreamOnly())


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("kind", INPUTS)
def test_every_plain_input_agrees_with_one_call_per_text(cls, kind):
    rng = random.Random(kind)
    texts = texts_of(cls, rng, 300)
    given = INPUTS[kind](texts)
    numpy_result = cls.parse_array(given)
    assert np.array_equal(numpy_result, expected(cls, texts))
    arrow_result = cls.parse_array(given, to="arrow")
    assert own_numpy(arrow_result, cls).tolist() == numpy_result.tolist()


def own_numpy(column, cls):
    """An Arrow result read back through format_array and parse_array alone."""
    printer = Date if cls is Date else DateTime
    return cls.parse_array(printer.format_array(column, to="arrow")) if cls is not OffsetDateTime \
        else DateTime.parse_array(DateTime.format_array(column, to="arrow"))


@pytest.mark.parametrize("cls", CLASSES)
def test_own_arrow_arrays_with_nulls_round_trip(cls):
    rng = random.Random(3)
    texts = [None if rng.random() < 0.1 else t for t in texts_of(cls, rng, 500)]
    column = own_arrow(cls, texts)
    assert len(column) == len(texts)
    assert np.array_equal(cls.parse_array(column), expected(cls, texts), equal_nan=True)
    again = cls.parse_array(column, to="arrow")
    assert np.array_equal(own_numpy(again, cls), expected(cls, texts), equal_nan=True)


@needs_pyarrow
@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("kind", ARROW_INPUTS)
def test_every_arrow_input_agrees_with_one_call_per_text(cls, kind):
    rng = random.Random(kind)
    texts = texts_of(cls, rng, 300)
    if "sliced" not in kind and kind != "chunked":
        texts = [None if rng.random() < 0.1 else t for t in texts]
    given = ARROW_INPUTS[kind](texts)
    want = expected(cls, texts)
    assert np.array_equal(cls.parse_array(given), want, equal_nan=True)
    made = pa.array(cls.parse_array(given, to="arrow"))
    made.validate(full=True)
    assert made.type == (pa.date32() if cls is Date else pa.timestamp("ns", tz="UTC"))
    assert made.null_count == sum(t is None for t in texts)
    assert np.array_equal(made.to_numpy(zero_copy_only=False).astype(want.dtype), want,
                          equal_nan=True)


@needs_pyarrow
@needs_polars
def test_arrow_output_is_read_by_pyarrow_polars_and_pandas():
    texts = ["2024-01-02T03:04:05.123456789Z", None, "1970-01-01T00:00:00Z"]
    column = DateTime.parse_array(texts[::2], to="arrow")
    with_null = DateTime.parse_array(pa.array(texts), to="arrow")
    series = pl.Series(with_null)
    assert series.dtype == pl.Datetime("ns", "UTC")
    assert series.null_count() == 1
    assert series.dt.epoch("ns").to_list() == [1704164645123456789, None, 0]
    assert pl.Series(column).dt.epoch("ns").to_list() == [1704164645123456789, 0]
    table = pa.table({"t": with_null})
    if pd is not None:
        assert table.to_pandas()["t"].isna().tolist() == [False, True, False]
    # The stream form too, which polars and pyarrow may ask for.
    assert pa.RecordBatchReader.from_stream(pa.table({"t": column})).read_all().num_rows == 2
    assert pa.chunked_array(with_null).to_pylist() == pa.array(with_null).to_pylist()
    dates = pl.Series(Date.parse_array(["2024-02-29", "0001-01-01"], to="arrow"))
    assert dates.dtype == pl.Date
    assert [str(d) for d in dates.to_list()] == ["2024-02-29", "0001-01-01"]


@pytest.mark.parametrize("cls", [Date, DateTime])
def test_format_array_to_arrow_equals_str_of_each_value(cls):
    rng = random.Random(5)
    texts = [None if rng.random() < 0.05 else t for t in texts_of(cls, rng, 400)]
    values = expected(cls, texts)
    column = cls.format_array(values, to="arrow")
    assert len(column) == len(texts)
    back = cls.format_array(cls.parse_array(column, to="arrow"), to="arrow")
    assert cls.format_array(cls.parse_array(back)[[t is not None for t in texts]]) == [
        str(cls.parse(t)) for t in texts if t is not None]
    if pa is not None:
        made = pa.array(column)
        made.validate(full=True)
        assert made.type == pa.string()
        assert made.to_pylist() == [None if t is None else str(cls.parse(t)) for t in texts]
        # Arrow timestamps and dates of any unit are read, nulls printed as nulls.
        stamps = pa.array(values)
        assert pa.array(cls.format_array(stamps, to="arrow")).to_pylist() == made.to_pylist()
    if pl is not None:
        assert pl.Series(column).to_list() == [None if t is None else str(cls.parse(t))
                                               for t in texts]


@needs_pyarrow
def test_arrow_temporal_units_and_time_zones():
    cases = [
        (pa.array([86_400, None], pa.timestamp("s")), ["1970-01-02T00:00:00Z", None]),
        (pa.array([1_500], pa.timestamp("ms", tz="Asia/Tokyo")), ["1970-01-01T00:00:01.5Z"]),
        (pa.array([-1], pa.timestamp("us", tz="UTC")), ["1969-12-31T23:59:59.999999Z"]),
        (pa.array([3], pa.date32()), ["1970-01-04T00:00:00Z"]),
        (pa.array([86_400_000], pa.date64()), ["1970-01-02T00:00:00Z"]),
    ]
    for given, want in cases:
        assert pa.array(DateTime.format_array(given, to="arrow")).to_pylist() == want
    assert Date.format_array(pa.array([3, 0], pa.date32())) == ["1970-01-04", "1970-01-01"]


def test_argument_errors(raises):
    for method, given in [(DateTime.parse_array, ["2024-01-01T00:00:00Z"]),
                          (Date.format_array, np.array([0], "datetime64[D]"))]:
        name = method.__qualname__
        allowed = "'numpy' or 'arrow'" if "parse" in name else "'list' or 'arrow'"
        with raises(ValueError, f"{name}(): to must be {allowed}, not 'pandas'"):
            method(given, to="pandas")
        with raises(TypeError, f"{name}(): to must be {allowed}, not 'NoneType'"):
            method(given, to=None)
        with raises(TypeError, f"{name}() takes 1 positional arguments but 2 were given"):
            method(given, "arrow")
    with raises(ValueError, "NaT has no text form at index 1"):
        DateTime.format_array(DateTime.parse_array(own_arrow(DateTime, ["2024-01-01T00:00:00Z",
                                                                        None]), to="arrow"))
    with raises(TypeError, "DateTime.format_array() takes Arrow arrays of timestamps or dates, "
                           "not of Arrow format 'u'"):
        DateTime.format_array(own_arrow(DateTime, ["2024-01-01T00:00:00Z"]))
    with raises(TypeError, "DateTime.parse_array() takes Arrow arrays of strings (utf8, "
                           "large_utf8 or string_view), not of Arrow format 'tsn:UTC'"):
        DateTime.parse_array(DateTime.parse_array(["2024-01-01T00:00:00Z"], to="arrow"))
    with raises(ValueError, "Date.parse_array(): the date at index 1 lies outside Arrow's date32"):
        Date.parse_array(["2024-01-01", "9999999-01-01"], to="arrow")
    assert Date.parse_array(["9999999-01-01"]).view("int64")[0] > 2**31


def test_bad_texts_raise_the_one_value_error_at_their_index_across_chunks(raises):
    good = ["2024-01-01T00:00:00Z"] * 3
    cases = [
        (good + ["nope"], ValueError, "Invalid datetime string 'nope'. Expected format: "
                                      "YYYY-MM-DDTHH:MM:SS[.fffffffff]Z at index 3"),
        (good + ["3000-01-01T00:00:00Z"], ValueError,
         "'3000-01-01T00:00:00Z' is outside the range of datetime64[ns], "
         "1677-09-21T00:12:43.145224193Z to 2262-04-11T23:47:16.854775807Z at index 3"),
    ]
    for texts, error, message in cases:
        if pa is not None:
            chunked = pa.chunked_array([pa.array(texts[:2]), pa.array(texts[2:])])
            for given in (pa.array(texts), chunked, pa.array(texts, pa.string_view())):
                with raises(error, message):
                    DateTime.parse_array(given)
    # The module's own utf8 arrays hold printed texts only: a bad text comes from a list.
    with raises(ValueError, "Invalid datetime string 'nope'. Expected format: "
                            "YYYY-MM-DDTHH:MM:SS[.fffffffff]Z at index 3"):
        DateTime.parse_array(good + ["nope"], to="arrow")


def test_an_unread_export_frees_its_array_and_exports_are_independent():
    column = DateTime.parse_array(["2024-01-01T00:00:00Z"] * 10, to="arrow")
    assert isinstance(column, quorvane.ArrowColumn)
    assert repr(column) == "<quorvane.ArrowColumn timestamp[ns, tz=UTC], 10 values, 0 null>"
    for _ in range(3):
        schema, array = column.__arrow_c_array__()
        assert type(schema).__name__ == "PyCapsule"
        del schema, array
        column.__arrow_c_stream__()
        column.__arrow_c_schema__()
    assert column.__arrow_c_array__(requested_schema=None) is not None
    if pa is not None:
        first, second = pa.array(column), pa.array(column)
        del column
        assert first.equals(second) and len(first) == 10


HOSTILE = r"""
import ctypes, gc, struct
from ctypes import POINTER, Structure, c_char_p, c_int64, c_void_p
from quorvane import DateTime

# The Arrow C data interface's structs, filled by hand: arrays no library
# would make.
class Schema(Structure):
    _fields_ = [("format", c_char_p), ("name", c_char_p), ("metadata", c_char_p),
                ("flags", c_int64), ("n_children", c_int64), ("children", c_void_p),
                ("dictionary", c_void_p), ("release", c_void_p), ("private_data", c_void_p)]

class Array(Structure):
    _fields_ = [("length", c_int64), ("null_count", c_int64), ("offset", c_int64),
                ("n_buffers", c_int64), ("n_children", c_int64), ("buffers", c_void_p),
                ("children", c_void_p), ("dictionary", c_void_p), ("release", c_void_p),
                ("private_data", c_void_p)]

released = []
@ctypes.CFUNCTYPE(None, POINTER(Schema))
def release_schema(p): p.contents.release = None
@ctypes.CFUNCTYPE(None, POINTER(Array))
def release_array(p):
    released.append(1)
    p.contents.release = None

capsule = ctypes.pythonapi.PyCapsule_New
capsule.restype = ctypes.py_object
capsule.argtypes = [c_void_p, c_char_p, c_void_p]
keep = []

class Producer:
    def __init__(self, fmt, length, buffers, null_count=0, offset=0, live=True):
        self.schema = Schema(fmt, b"", None, 0, 0, None, None,
                             ctypes.cast(release_schema, c_void_p), None)
        raw = [ctypes.create_string_buffer(b, len(b)) if b is not None else None for b in buffers]
        keep.extend(raw)
        pointers = (c_void_p * len(raw))(*[ctypes.addressof(b) if b is not None else None for b in raw])
        keep.append(pointers)
        self.array = Array(length, null_count, offset, len(raw), 0, ctypes.addressof(pointers),
                           None, None, ctypes.cast(release_array, c_void_p) if live else None, None)
    def __arrow_c_array__(self, requested_schema=None):
        return (capsule(ctypes.addressof(self.schema), b"arrow_schema", None),
                capsule(ctypes.addressof(self.array), b"arrow_array", None))

def i32(*values): return struct.pack(f"<{len(values)}i", *values)
def view(size, buffer, start): return struct.pack("<i4sii", size, b"2024", buffer, start)

CHARS = b"2024-01-01T00:00:00Z2024-01-02T00:00:00Z"
cases = [
    ("well formed", lambda: Producer(b"u", 2, [None, i32(0, 20, 40), CHARS])),
    ("offsets out of order", lambda: Producer(b"u", 2, [None, i32(0, 30, 20), CHARS])),
    ("an inner offset beyond the last", lambda: Producer(b"u", 3, [None, i32(0, 20, 9999, 40), CHARS])),
    ("an inner offset before the first", lambda: Producer(b"u", 2, [None, i32(8, -100, 40), CHARS])),
    ("first offset negative", lambda: Producer(b"u", 2, [None, i32(-8, 20, 40), CHARS])),
    ("first after last", lambda: Producer(b"u", 2, [None, i32(40, 20, 20), CHARS])),
    ("nulls without a bitmap", lambda: Producer(b"u", 2, [None, i32(0, 20, 40), CHARS], null_count=1)),
    ("more nulls than items", lambda: Producer(b"u", 2, [b"\x01", i32(0, 20, 40), CHARS], null_count=3)),
    ("a null count of 0 that lies", lambda: Producer(b"u", 2, [b"\x01", i32(0, 20, 25), CHARS[:25]])),
    ("negative length", lambda: Producer(b"u", -1, [None, i32(0), b""])),
    ("two buffers", lambda: Producer(b"u", 2, [None, i32(0, 20, 40)])),
    ("no offsets", lambda: Producer(b"u", 2, [None, None, CHARS])),
    ("wrong format", lambda: Producer(b"z", 2, [None, i32(0, 20, 40), CHARS])),
    ("released array", lambda: Producer(b"u", 2, [None, i32(0, 20, 40), CHARS], live=False)),
    ("view in buffer", lambda: Producer(b"vu", 1, [None, view(20, 0, 20), CHARS, struct.pack("<q", 40)])),
    ("view buffer index", lambda: Producer(b"vu", 1, [None, view(20, 1, 0), CHARS, struct.pack("<q", 40)])),
    ("view past its buffer", lambda: Producer(b"vu", 1, [None, view(20, 0, 21), CHARS, struct.pack("<q", 40)])),
    ("view negative size", lambda: Producer(b"vu", 1, [None, view(-20, 0, 0), CHARS, struct.pack("<q", 40)])),
]
for what, make in cases:
    try:
        result = DateTime.parse_array(make())
        print(what, "accepted", str(result[-1]))
    except Exception as e:
        print(what, type(e).__name__, e)
gc.collect()
print("released", len(released), "of", sum(1 for what, _ in cases if what != "released array"))

class Bad:
    def __init__(self, result): self.result = result
    def __arrow_c_array__(self, requested_schema=None):
        if isinstance(self.result, Exception): raise self.result
        return self.result
class BadStream:
    def __arrow_c_stream__(self, requested_schema=None): return "x"
good = Producer(b"u", 2, [None, i32(0, 20, 40), CHARS]).__arrow_c_array__()
for what, make in [("not a pair", lambda: Bad([1, 2])), ("capsules swapped", lambda: Bad(good[::-1])),
                   ("producer raises", lambda: Bad(KeyError("boom"))), ("stream of a str", BadStream)]:
    try:
        DateTime.parse_array(make())
        print(what, "accepted")
    except Exception as e:
        print(what, type(e).__name__, e)

# Exported capsules dropped unread, many times over: their arrays are freed.
column = DateTime.parse_array(["2024-01-01T00:00:00Z"] * 1000, to="arrow")
for _ in range(1000):
    column.__arrow_c_array__(); column.__arrow_c_stream__()
del column
gc.collect()
print("done")
"""


def test_dropped_columns_hold_bounded_memory():
    # Columns made and dropped unimported, with no collection asked for: PyPy
    # frees them only when its collector runs, which grew the process by
    # hundreds of megabytes over these rounds.
    result = subprocess.run([sys.executable, "-c", textwrap.dedent("""
        import os
        from quorvane import DateTime
        def rss():
            with open("/proc/self/statm") as f:
                return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
        texts = [str(DateTime.from_unix_timestamp(i * 7919)) for i in range(100_000)]
        column = DateTime.parse_array(texts, to="arrow")
        def one_round():
            schema, array = DateTime.format_array(column, to="arrow").__arrow_c_array__()
        for _ in range(5):
            one_round()
        start = peak = rss()
        for _ in range(200):
            one_round()
            peak = max(peak, rss())
        print((peak - start) // 2**20)
        """)], capture_output=True, text=True, timeout=600)
    assert result.returncode == 0, result.stderr
    assert int(result.stdout) < 128


@pytest.mark.skipif(not hasattr(__import__("ctypes"), "pythonapi"),
                    reason="the hostile arrays are made with ctypes.pythonapi")
def test_hostile_arrow_input_gets_exceptions_not_crashes():
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(HOSTILE)], capture_output=True,
                            text=True, timeout=300)
    assert result.returncode == 0, result.stderr[-2000:]
    prefix = "DateTime.parse_array()"
    malformed = (f"ValueError {prefix}: the Arrow array's offsets or views point outside its "
                 "characters at index ")
    first_last = (f"ValueError {prefix}: the Arrow array's first and last offsets are out of "
                  "order or negative")
    null_count = (f"ValueError {prefix}: the Arrow array's null count is impossible for its "
                  "length and validity bitmap")
    lacks = f"ValueError {prefix}: the Arrow array lacks a buffer its format needs"
    assert result.stdout.splitlines() == [
        "well formed accepted 2024-01-02T00:00:00.000000000",
        "offsets out of order " + malformed + "0",
        "an inner offset beyond the last " + malformed + "1",
        "an inner offset before the first " + malformed + "0",
        "first offset negative " + first_last,
        "first after last " + first_last,
        "nulls without a bitmap " + null_count,
        "more nulls than items " + null_count,
        "a null count of 0 that lies accepted NaT",
        f"negative length ValueError {prefix}: the Arrow array has a negative length or offset",
        "two buffers " + lacks,
        "no offsets " + lacks,
        f"wrong format TypeError {prefix} takes Arrow arrays of strings (utf8, large_utf8 or "
        "string_view), not of Arrow format 'z'",
        f"released array ValueError {prefix}: the Arrow array was released already",
        "view in buffer accepted 2024-01-02T00:00:00.000000000",
        "view buffer index " + malformed + "0",
        "view past its buffer " + malformed + "0",
        "view negative size " + malformed + "0",
        "released 17 of 17",
        f"not a pair TypeError {prefix}: __arrow_c_array__() returned a 'list', not a pair of "
        "PyCapsules",
        f"capsules swapped TypeError {prefix}: the Arrow producer returned a 'PyCapsule' where a "
        "PyCapsule named 'arrow_schema' was expected",
        "producer raises KeyError 'boom'",
        f"stream of a str TypeError {prefix}: the Arrow producer returned a 'str' where a "
        "PyCapsule named 'arrow_array_stream' was expected",
        "done",
    ]


def missing_values():
    values = [None, float("nan"), np.float64("nan"), np.datetime64("NaT", "D"),
              np.datetime64("NaT", "ns")]
    if pd is not None:
        values += [pd.NaT, pd.NA]
    return values


BAD = ["", "nonsense", "2024-02-30", "2024-01-01T25:00:00Z", "3000-01-01T00:00:00Z", "\u00e9"]


@pytest.mark.parametrize("cls", CLASSES)
def test_missing_items_are_nat_and_errors_null_makes_bad_texts_nat(cls, raises):
    rng = random.Random(11)
    texts = texts_of(cls, rng, 400)
    missing, bad = missing_values(), list(BAD)
    if cls is Date:
        bad[4] = "2024-13-01"
    items, kinds = [], []
    for t in texts:
        roll = rng.random()
        kind = "missing" if roll < 0.05 else "bad" if roll < 0.1 else "good"
        kinds.append(kind)
        items.append(rng.choice(missing) if kind == "missing" else
                     rng.choice(bad) if kind == "bad" else t)
    want = expected(cls, [t if k == "good" else None for t, k in zip(texts, kinds)])
    no_missing = [t for t, k in zip(items, kinds) if k != "missing"]
    want_no_missing = want[[k != "missing" for k in kinds]]
    inputs = [(items, want, items), (tuple(items), want, items),
              (np.array(items, dtype=object), want, items),
              (np.array(no_missing), want_no_missing, no_missing)]
    if pd is not None:
        # A Series of objects is read as its items are, as the NumPy array of
        # them is; pyarrow would refuse NumPy's NaT among strs.
        inputs += [(pd.Series(items, dtype=object), want, items),
                   (pd.Index(items, dtype=object), want, items)]
    if pa is not None:
        arrow_items = [None if k == "missing" else t for t, k in zip(items, kinds)]
        inputs += [(pa.array(arrow_items), want, items),
                   (pa.array(arrow_items, pa.string_view()), want, items)]
    for given, result, listed in inputs:
        parsed = cls.parse_array(given, errors="null")
        assert np.array_equal(parsed, result, equal_nan=True), type(given)
        made = cls.parse_array(given, to="arrow", errors="null")
        assert len(made) == len(result)
        assert repr(made).endswith(f" {int(np.isnat(result).sum())} null>")
        # errors="raise", the default, stops at the first bad text: missing items do not.
        first_bad = next(i for i, t in enumerate(listed) if isinstance(t, str) and t in bad)
        with pytest.raises((ValueError, TypeError)) as error:
            cls.parse_array(given)
        assert str(error.value).endswith(f" at index {first_bad}")
    if cls is Date:
        # datetime64[D] holds any date; date32 refuses the one outside it, or makes it null.
        far = ["99999999-01-01", "2024-01-01"]
        assert not np.isnat(Date.parse_array(far)).any()
        assert repr(Date.parse_array(far, to="arrow", errors="null")).endswith(" 1 null>")
    with raises(ValueError, f"{cls.__name__}.parse_array(): errors must be 'raise' or 'null', "
                            "not 'coerce'"):
        cls.parse_array(texts, errors="coerce")
    with raises(TypeError, f"{cls.__name__}.parse_array(): errors must be 'raise' or 'null', "
                           "not 'bool'"):
        cls.parse_array(texts, errors=True)


@pytest.mark.skipif(pd is None, reason="pandas has no wheel for this interpreter")
def test_a_pandas_series_of_objects_is_read_as_its_items(raises):
    texts = ["2024-01-01T00:00:00Z", np.datetime64("NaT"), None, "2024-01-02T00:00:00Z"]
    want = DateTime.parse_array(texts)
    for column in (pd.Series(texts), pd.Series(texts, dtype=object), pd.Index(texts)):
        assert np.array_equal(DateTime.parse_array(column), want, equal_nan=True)
        assert repr(DateTime.parse_array(column, to="arrow")).endswith(" 2 null>")
    # What is not a str is refused as in a list: no exception of pyarrow's.
    for bad, name in [(5, "int"), (np.datetime64("2024-01-01"), "datetime64")]:
        with raises(TypeError, f"'{name}' object is not an instance of 'str' at index 1"):
            DateTime.parse_array(pd.Series(["2024-01-01T00:00:00Z", bad]))


def test_only_missing_data_is_missing(raises):
    for bad, name in [(0.5, "float"), (np.datetime64("2024-01-01"), "datetime64"), (b"", "bytes")]:
        with raises(TypeError, f"'{name}' object is not an instance of 'str' at index 1"):
            DateTime.parse_array(["2024-01-01T00:00:00Z", bad], errors="null")


class NanFloat(float):
    def __ne__(self, other):  # a NaN that claims to equal itself
        return False


@pytest.mark.parametrize("n", [4095, 4096, 4097, 10000])
def test_missing_items_across_chunks_of_a_long_list(n, raises):
    """Missing items at the edges of the chunks that a long list is read in,
    each kind of missing value, and bad texts between them."""
    rng = random.Random(n)
    texts = texts_of(DateTime, rng, n)
    gaps = {0, 1, 4094, 4095, 4096, 4097, 8191, 8192, n - 1} | {rng.randrange(n) for _ in range(60)}
    gaps = {i for i in gaps if i < n}
    kinds = [None, float("nan"), np.float64("nan"), NanFloat("nan"), np.datetime64("NaT", "ns")]
    items = [kinds[i % len(kinds)] if i in gaps else t for i, t in enumerate(texts)]
    want = expected(DateTime, [None if i in gaps else t for i, t in enumerate(texts)])
    for given in (items, tuple(items)):
        assert np.array_equal(DateTime.parse_array(given), want, equal_nan=True)
    bad = sorted(rng.sample([i for i in range(n) if i not in gaps], 40))
    for i in bad:
        items[i] = "not a date"
        want[i] = NAT
    assert np.array_equal(DateTime.parse_array(items, errors="null"), want, equal_nan=True)
    with pytest.raises(ValueError, match=f" at index {bad[0]}$"):
        DateTime.parse_array(items)
    # parse_many makes no missing values: the first one is refused.
    with raises(TypeError, "'None' is not an instance of 'str' at index 0"):
        DateTime.parse_many(items)
    # Only missing data is missing, however far into the list.
    items[n - 2] = b"2024-01-01T00:00:00Z"
    with raises(TypeError, f"'bytes' object is not an instance of 'str' at index {n - 2}"):
        DateTime.parse_array(items, errors="null")
