"""from_array and to_array: many values to and from a column in one call,
checked against the one-value conversions (from_numpy, to_numpy) on random
values across each class's range. Where pyarrow has no wheel (PyPy), the
module's own Arrow arrays serve as the Arrow input."""
import random

import pytest

from quorvane import Date, DateTime, Time

np = pytest.importorskip("numpy")

try:
    import pyarrow as pa
except ImportError:
    pa = None

needs_pyarrow = pytest.mark.skipif(pa is None, reason="pyarrow has no wheel for this interpreter")

NS_MIN, NS_MAX = -(2**63) + 1, 2**63 - 1  # datetime64[ns] without NaT
# The whole ranges: Date's years span the 32-bit ints.
DAYS_MIN = Date(-(2**31), 1, 1).days_since_unix_epoch()
DAYS_MAX = Date(2**31 - 1, 12, 31).days_since_unix_epoch()
SECONDS_MIN = DAYS_MIN * 86400
SECONDS_MAX = (DAYS_MAX + 1) * 86400 - 1


def random_column(rng, unit, n, low, high, missing=0.1):
    low, high = max(low, NS_MIN), min(high, NS_MAX)  # what int64 holds
    counts = [rng.randint(low, high) for _ in range(n)]
    # The ends of the range, which a wrong bound gets wrong.
    counts[:2] = [low, high]
    column = np.array(counts, dtype="int64").view(f"datetime64[{unit}]")
    column[[i for i in range(n) if rng.random() < missing]] = np.datetime64("NaT", unit)
    return column


# unit, and the counts of that unit across the class's range, as far as
# int64 holds them.
DATETIME_UNITS = [("s", SECONDS_MIN, SECONDS_MAX), ("ms", SECONDS_MIN * 10**3, SECONDS_MAX * 10**3),
                  ("us", SECONDS_MIN * 10**6, SECONDS_MAX * 10**6), ("ns", NS_MIN, NS_MAX),
                  ("D", DAYS_MIN, DAYS_MAX), ("h", DAYS_MIN * 24, DAYS_MAX * 24)]
DATE_UNITS = [("D", DAYS_MIN, DAYS_MAX), ("W", -(-DAYS_MIN // 7), DAYS_MAX // 7)]


def one_at_a_time(cls, column):
    return [None if np.isnat(x) else cls.from_numpy(x) for x in column]


@pytest.mark.parametrize("cls, unit, low, high",
                         [(DateTime, *u) for u in DATETIME_UNITS] + [(Date, *u) for u in DATE_UNITS])
def test_from_array_agrees_with_from_numpy_across_the_range(cls, unit, low, high):
    rng = random.Random(f"{cls.__name__} {unit}")
    column = random_column(rng, unit, 3000, low, high)
    values = cls.from_array(column)
    assert type(values) is list
    assert values == one_at_a_time(cls, column)
    assert all(v is None or type(v) is cls for v in values)
    # A strided view reads the same values.
    assert cls.from_array(column[::3]) == values[::3]


def test_date_from_finer_units_takes_whole_days_only(raises):
    days = np.array([0, -1, 20000, -719162], dtype="int64")
    for unit, per_day in (("h", 24), ("s", 86400), ("us", 86400 * 10**6)):
        column = (days * per_day).view(f"datetime64[{unit}]")
        assert Date.from_array(column) == [Date.from_days_since_unix_epoch(int(d)) for d in days]
        column[2] += np.timedelta64(1, unit)
        with pytest.raises(ValueError) as one:
            Date.from_numpy(column[2])
        with raises(ValueError, f"{one.value} at index 2"):
            Date.from_array(column)


# Arrays the classes refuse, with the one-value error at the index where it
# applies.
REFUSED = [
    (Date, np.array(["2024-01-01T12"], "datetime64[h]"), 0),
    (DateTime, np.array([0, 1, 1000], "int64").view("datetime64[ps]"), 1),
    (Date, np.array([0, (DAYS_MAX + 1) * 86400], "int64").view("datetime64[s]"), 1),
    (DateTime, np.array([0, -(2**62)], "int64").view("datetime64[s]"), 1),
]


@pytest.mark.parametrize("cls, column, index", REFUSED)
def test_from_array_refuses_a_value_as_from_numpy_does_with_its_index(cls, column, index, raises):
    with pytest.raises(ValueError) as one:
        cls.from_numpy(column[index])
    with raises(ValueError, f"{one.value} at index {index}"):
        cls.from_array(column)


@pytest.mark.parametrize("cls", [Date, DateTime])
def test_from_array_refuses_what_is_not_a_datetime64_column(cls, raises):
    name = f"{cls.__name__}.from_array()"
    with raises(TypeError, f"{name} takes a NumPy array of datetime64, not 'list'"):
        cls.from_array([np.datetime64("2024-01-01")])
    with raises(TypeError, f"{name} takes a NumPy array of datetime64, not of dtype('int64')"):
        cls.from_array(np.array([1, 2]))
    with raises(TypeError, f"{name} takes a one-dimensional array, not one of 2 dimensions"):
        cls.from_array(np.zeros((2, 2), "datetime64[D]"))


def random_values(cls, rng, n):
    if cls is Date:
        return [Date.from_days_since_unix_epoch(rng.randint(DAYS_MIN, DAYS_MAX)) for _ in range(n)]
    # Inside datetime64[ns], which is what to_array makes.
    return [DateTime.from_unix_timestamp(*divmod(rng.randint(NS_MIN, NS_MAX), 10**9))
            for _ in range(n)]


@pytest.mark.parametrize("cls", [Date, DateTime])
@pytest.mark.parametrize("kind", [list, tuple, iter])
def test_to_array_agrees_with_to_numpy_and_round_trips(cls, kind):
    rng = random.Random(cls.__name__)
    values = random_values(cls, rng, 3000)
    values[5::17] = [None] * len(values[5::17])
    column = cls.to_array(kind(values))
    unit = "D" if cls is Date else "ns"
    assert column.dtype == np.dtype(f"datetime64[{unit}]")
    one = np.array([np.datetime64("NaT", unit) if v is None else v.to_numpy() for v in values],
                   dtype=f"datetime64[{unit}]")
    assert column.tobytes() == one.tobytes()
    assert cls.from_array(column) == values


@pytest.mark.parametrize("cls", [Date, DateTime])
def test_to_array_to_arrow_round_trips_through_from_array(cls):
    rng = random.Random(f"{cls.__name__} arrow")
    values = random_values(cls, rng, 2000)
    if cls is Date:  # date32 holds 32-bit day counts
        values = [Date.from_days_since_unix_epoch(rng.randint(-(2**31), 2**31 - 1))
                  for _ in values]
    values[::7] = [None] * len(values[::7])
    column = cls.to_array(values, to="arrow")
    assert repr(column) == (f"<quorvane.ArrowColumn {'date32' if cls is Date else 'timestamp'}"
                            f"{'' if cls is Date else '[ns, tz=UTC]'}, 2000 values, "
                            f"{len(values[::7])} null>")
    assert cls.from_array(column) == values


@needs_pyarrow
def test_to_array_to_arrow_is_valid_in_pyarrow():
    dates = [Date(2024, 2, 29), None, Date(-5, 1, 1)]
    column = pa.array(Date.to_array(dates, to="arrow"))
    column.validate(full=True)
    assert column.type == pa.date32()
    assert column.cast(pa.int32()).to_pylist() == [d and d.days_since_unix_epoch() for d in dates]
    instants = [DateTime.parse("1677-09-21T00:12:43.145224193Z"), None,
                DateTime.parse("2262-04-11T23:47:16.854775807Z")]
    column = pa.array(DateTime.to_array(instants, to="arrow"))
    column.validate(full=True)
    assert column.type == pa.timestamp("ns", tz="UTC")
    assert column.cast(pa.int64()).to_pylist() == [-(2**63) + 1, None, 2**63 - 1]


@needs_pyarrow
@pytest.mark.parametrize("cls, arrow_type, unit", [
    (DateTime, pa and pa.timestamp("s", tz="Asia/Kolkata"), "s"),
    (DateTime, pa and pa.timestamp("ms"), "ms"),
    (DateTime, pa and pa.timestamp("us", tz="UTC"), "us"),
    (DateTime, pa and pa.timestamp("ns", tz="-05:00"), "ns"),
    (DateTime, pa and pa.date32(), "D"),
    (DateTime, pa and pa.date64(), "ms"),
    (Date, pa and pa.date32(), "D"),
    (Date, pa and pa.timestamp("s"), "s"),
])
def test_from_array_reads_arrow_timestamps_and_dates_with_chunks_and_nulls(cls, arrow_type, unit):
    rng = random.Random(str(arrow_type))
    per_day = {"D": 1, "s": 86400, "ms": 86400 * 10**3, "us": 86400 * 10**6, "ns": 86400 * 10**9}
    # Across date32, DateTime's seconds, or most of int64.
    span = {"D": 2**31 - 1, "s": SECONDS_MAX}.get(unit, 2**62)
    counts = [rng.randint(-span, span) for _ in range(1000)]
    if cls is Date or arrow_type == pa.date64():
        counts = [c // per_day[unit] * per_day[unit] for c in counts]
    counts = [None if i % 11 == 3 else c for i, c in enumerate(counts)]
    chunked = pa.chunked_array([pa.array(counts[:400], pa.int64()).cast(arrow_type)
                                if unit != "D" else pa.array(counts[:400], pa.int32()).cast(arrow_type),
                                pa.array(counts[400:], pa.int64() if unit != "D" else pa.int32())
                                .cast(arrow_type)])
    column = np.array([c if c is not None else -(2**63) for c in counts], "int64").view(
        f"datetime64[{unit}]")
    expected = one_at_a_time(cls, column)
    assert cls.from_array(chunked) == expected
    # A slice starts at an offset into the buffers.
    assert cls.from_array(chunked.chunk(1).slice(17, 300)) == expected[417:717]


LEAST = -(2**63)


@needs_pyarrow
@pytest.mark.parametrize("unit, expected", [
    # In Arrow only the validity bitmap makes a null: the least int64 is a
    # count like any other, NumPy's NaT being NumPy's convention alone.
    ("ns", "1677-09-21T00:12:43.145224192Z"),
    ("us", "-290308-12-21T19:59:05.224192Z"),
    ("ms", "-292275055-05-16T16:47:04.192Z"),
    ("s", None),  # 2^63 seconds before 1970 lie beyond year -2^31
])
def test_the_least_arrow_count_is_a_value_not_a_null(unit, expected, raises):
    for bitmap in (False, True):
        column = pa.array([LEAST, 0, None][:3 if bitmap else 2], type=pa.timestamp(unit, tz="UTC"))
        tail = [DateTime.parse("1970-01-01T00:00:00Z")] + ([None] if bitmap else [])
        if expected is None:
            with raises(ValueError, "DateTime out of range: OutOfRange at index 0"):
                DateTime.from_array(column)
            with raises(ValueError, "DateTime out of range: OutOfRange at index 0"):
                DateTime.format_array(column)
            with raises(ValueError, "DateTime out of range: OutOfRange at index 0"):
                DateTime.format_array(column, to="arrow")
            continue
        assert DateTime.from_array(column) == [DateTime.parse(expected)] + tail
        texts = [expected, "1970-01-01T00:00:00Z"]
        if not bitmap:
            assert DateTime.format_array(column) == texts
        assert pa.array(DateTime.format_array(column, to="arrow")).to_pylist() == (
            texts + ([None] if bitmap else []))
    # NumPy keeps its NaT.
    nat = np.array([LEAST, 0], "int64").view("datetime64[ns]")
    assert DateTime.from_array(nat)[0] is None


@pytest.mark.parametrize("cls, other", [(Date, DateTime), (DateTime, Date)])
def test_to_array_refuses_any_item_but_the_class_and_none_with_its_index(cls, other, raises):
    good = cls.from_array(np.array(["2024-01-01"], "datetime64[D]"))[0]
    wrong = [other.from_array(np.array(["2024-01-01"], "datetime64[D]"))[0], "2024-01-01",
             np.datetime64("2024-01-01"), float("nan"), Time(1, 2, 3)]
    for item in wrong:
        for to in ("numpy", "arrow"):
            with raises(TypeError, f"'{type(item).__name__}' object is not an instance of "
                                   f"'{cls.__name__}' at index 2"):
                cls.to_array([good, None, item, good], to=to)


def test_datetime_to_array_refuses_an_instant_outside_nanoseconds_with_its_index(raises):
    inside = DateTime.parse("2262-04-11T23:47:16.854775807Z")
    for outside in (DateTime.parse("2262-04-11T23:47:16.854775808Z"),
                    DateTime.parse("1677-09-21T00:12:43.145224192Z"),
                    DateTime.parse("0001-01-01T00:00:00Z")):
        with pytest.raises(ValueError) as one:
            outside.to_numpy()
        for to in ("numpy", "arrow"):
            with raises(ValueError, f"{one.value} at index 1"):
                DateTime.to_array([inside, outside, None], to=to)


def test_date_to_arrow_refuses_a_date_outside_date32_with_its_index(raises):
    inside = Date.from_days_since_unix_epoch(2**31 - 1)
    outside = Date.from_days_since_unix_epoch(2**31)
    assert Date.to_array([inside, outside]).view("int64").tolist() == [2**31 - 1, 2**31]
    with raises(ValueError,
                "Date.to_array(): the date at index 1 lies outside Arrow's date32"):
        Date.to_array([inside, outside], to="arrow")


@pytest.mark.parametrize("cls", [Date, DateTime])
def test_to_array_arguments(cls, raises):
    name = f"{cls.__name__}.to_array()"
    assert len(cls.to_array([])) == 0
    assert cls.from_array(cls.to_array([], to="arrow")) == []
    with raises(ValueError, f"{name}: to must be 'numpy' or 'arrow', not 'list'"):
        cls.to_array([], to="list")
    with raises(TypeError, f"{name}: to must be 'numpy' or 'arrow', not 'int'"):
        cls.to_array([], to=1)
    with raises(TypeError, "'int' object is not iterable"):
        cls.to_array(5)
