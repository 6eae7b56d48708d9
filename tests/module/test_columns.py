"""Many values per call: parse_many, parse_array and format_array agree with
one call per value, stop at the first bad element with its index, and never
return part of a result."""
import random
import subprocess
import sys
import textwrap
import warnings

import pytest

from quorvane import Date, DateTime, OffsetDateTime, Time, UtcOffset

np = pytest.importorskip("numpy")

I64_MIN, I64_MAX = -(2**63), 2**63 - 1
I32_MIN, I32_MAX = -(2**31), 2**31 - 1
NS_FIRST = "1677-09-21T00:12:43.145224193Z"  # INT64_MIN + 1 ns: the least value that is not NaT
NS_LAST = "2262-04-11T23:47:16.854775807Z"
OUTSIDE_NS = ("is outside the range of datetime64[ns], 1677-09-21T00:12:43.145224193Z to "
              "2262-04-11T23:47:16.854775807Z")
DATETIME_EXPECTED = ". Expected format: YYYY-MM-DDTHH:MM:SS[.fffffffff]Z"
OFFSET_EXPECTED = ". Expected RFC 3339 format: YYYY-MM-DDTHH:MM:SS[.fffffffff][Z|\u00b1HH:MM]"


# ---------------------------------------------------------------------------
# Random texts, in every form the parsers accept


def fraction(rng):
    digits = rng.randrange(10)  # 0 to 9 fraction digits, each length alike
    return "" if digits == 0 else "." + "".join(rng.choice("0123456789") for _ in range(digits))


def date_text(rng, years=(I32_MIN, I32_MAX)):
    # Any year of the range, or one of the years people write.
    low, high = years
    year = rng.choice([rng.randrange(low, high), rng.randrange(max(low, -3000), min(high, 3000)),
                       rng.randrange(max(low, 1678), min(high, 2262))])
    month = rng.randrange(1, 13)
    day = rng.randrange(1, 29)
    sign = "-" if year < 0 else rng.choice(["", "", "+"])
    return f"{sign}{abs(year):0{rng.choice([1, 4])}d}-{month:02d}-{day:0{rng.choice([1, 2])}d}"


def time_text(rng):
    return f"{rng.randrange(24):02d}:{rng.randrange(60):02d}:{rng.randrange(60):02d}{fraction(rng)}"


def datetime_text(rng, years=(I32_MIN, I32_MAX)):
    sep = rng.choice("TT ")
    return f"{date_text(rng, years)}{sep}{time_text(rng)}{rng.choice('ZZz')}"


def offset_text(rng, years=(I32_MIN + 1, I32_MAX)):
    offset = rng.choice(["Z", "z", "+00:00", "-05:30", "+14:00", "+0530", "-23:59", "+1:5"])
    return f"{date_text(rng, years)}T{time_text(rng)}{offset}"


class LyingList(list):
    """Claims a length it does not have: a column reads what the list holds."""

    def __len__(self):
        return 7


class LyingStr(str):
    def __len__(self):
        return 3


def hostile_forms(texts):
    """The texts as subclasses whose __len__ lies, which PyPy's C API would
    believe: a list, and a list of str subclasses."""
    return LyingList(texts), [LyingStr(t) for t in texts]


OTHER_ORDER = ">" if sys.byteorder == "little" else "<"


def mixed(texts, rng, bad):
    """texts with a few elements that parse() refuses, for the agreement checks."""
    return [rng.choice(bad) if rng.random() < 0.01 else t for t in texts]


N = 20_000


@pytest.fixture(scope="module")
def rng():
    return random.Random(18)


# ---------------------------------------------------------------------------
# Agreement with one call per text


def one_by_one(parse, texts):
    """What parse_many must give: the values, or the first failure with its index."""
    values = []
    for i, t in enumerate(texts):
        try:
            values.append(parse(t))
        except (ValueError, TypeError) as error:
            return type(error), f"{error} at index {i}"
    return values


@pytest.mark.parametrize("cls, make", [(Date, date_text), (Time, lambda r: time_text(r)),
                                       (DateTime, datetime_text), (OffsetDateTime, offset_text)])
def test_parse_many_agrees_with_parse(rng, cls, make):
    texts = [make(rng) for _ in range(N)]
    texts += {Date: ["-2147483648-01-01", "2147483647-12-31"],
              Time: ["00:00:00", "23:59:59.999999999"],
              DateTime: ["-2147483648-01-01T00:00:00Z", "2147483647-12-31T23:59:59.999999999Z"],
              OffsetDateTime: ["-2147483648-01-01T00:00:00Z",
                               "2147483647-12-31T23:59:59.999999999Z"]}[cls]
    expected = one_by_one(cls.parse, texts)
    assert isinstance(expected, list)
    for given in (texts, tuple(texts), iter(texts), *hostile_forms(texts)):
        assert cls.parse_many(given) == expected
    if cls is OffsetDateTime:  # == compares the offsets too; check them all the same
        assert [str(v) for v in cls.parse_many(texts)] == [str(v) for v in expected]


@pytest.mark.parametrize("cls, make, bad", [
    (Date, date_text, ["2024-02-30", "", "2024-01-01T"]),
    (DateTime, datetime_text, ["2024-01-01T00:00:00", "x"]),
    (OffsetDateTime, offset_text, ["2024-01-01T00:00:00+24:00", " "]),
])
def test_parse_many_stops_where_one_call_per_text_stops(rng, cls, make, bad):
    for _ in range(5):
        texts = mixed([make(rng) for _ in range(2000)], rng, bad)
        expected = one_by_one(cls.parse, texts)
        for given in (texts, *hostile_forms(texts)):
            if isinstance(expected, list):
                assert cls.parse_many(given) == expected
                continue
            with pytest.raises(expected[0]) as info:
                cls.parse_many(given)
            assert str(info.value) == expected[1]


def ns_of(value):
    return value.unix_timestamp_nanos()


@pytest.mark.parametrize("cls, make, count", [
    (Date, date_text, lambda d: d.days_since_unix_epoch()),
    (DateTime, lambda r: datetime_text(r, (1678, 2262)), ns_of),
    (OffsetDateTime, lambda r: offset_text(r, (1678, 2262)), ns_of),
])
def test_parse_array_agrees_with_parse(rng, cls, make, count):
    texts = [make(rng) for _ in range(N)]
    if cls is Date:
        texts += ["-2147483648-01-01", "2147483647-12-31"]
    else:
        texts += [NS_FIRST, NS_LAST]
    expected = [count(cls.parse(t)) for t in texts]
    unit = "D" if cls is Date else "ns"
    ascii_texts = [t.encode() for t in texts]
    for given in (texts, tuple(texts), *hostile_forms(texts), np.array(texts),
                  np.array(ascii_texts), np.array(texts, dtype="U64"),
                  np.array(texts, dtype=OTHER_ORDER + "U64"), np.repeat(np.array(texts), 2)[::2]):
        result = cls.parse_array(given)
        assert result.dtype == np.dtype(f"datetime64[{unit}]")
        assert result.shape == (len(texts),)
        assert result.view("int64").tolist() == expected


def test_parse_array_keeps_the_instants_and_drops_the_offsets():
    texts = ["2024-01-01T05:30:00+05:30", "2024-01-01T00:00:00Z", "2023-12-31T19:00:00-05:00"]
    result = OffsetDateTime.parse_array(texts)
    assert result.tolist() == [result[0].item()] * 3
    assert str(result[0]) == "2024-01-01T00:00:00.000000000"


def test_parse_array_range_ends(raises):
    assert DateTime.parse_array([NS_FIRST, NS_LAST]).view("int64").tolist() == [I64_MIN + 1, I64_MAX]
    assert OffsetDateTime.parse_array(["2262-04-12T00:47:16.854775807+01:00"]).view(
        "int64").tolist() == [I64_MAX]
    for cls, text in [(DateTime, "1677-09-21T00:12:43.145224192Z"),  # NaT's count
                      (DateTime, "2262-04-11T23:47:16.854775808Z"),
                      (DateTime, "-2147483648-01-01T00:00:00Z"),
                      (OffsetDateTime, "2262-04-11T23:47:16.854775807-00:01")]:
        for given in ([NS_LAST, text], np.array([NS_LAST, text]), np.array([NS_LAST.encode(), text.encode()])):
            with raises(ValueError, f"'{text}' {OUTSIDE_NS} at index 1"):
                cls.parse_array(given)
    days = Date.parse_array(["-2147483648-01-01", "2147483647-12-31"]).view("int64").tolist()
    assert days == [Date(I32_MIN, 1, 1).days_since_unix_epoch(), Date(I32_MAX, 12, 31).days_since_unix_epoch()]


def test_empty_columns():
    for cls in (Date, Time, DateTime, OffsetDateTime):
        assert cls.parse_many([]) == [] and cls.parse_many(()) == [] and cls.parse_many(iter([])) == []
    for cls, unit in ((Date, "D"), (DateTime, "ns"), (OffsetDateTime, "ns")):
        for given in ([], (), np.array([], dtype="U10"), np.array([], dtype="S10")):
            result = cls.parse_array(given)
            assert result.dtype == np.dtype(f"datetime64[{unit}]") and result.shape == (0,)
    assert DateTime.format_array(np.array([], dtype="datetime64[ns]")) == []


# ---------------------------------------------------------------------------
# Errors: the first bad element, with its index


GOOD = {Date: "2024-01-15", Time: "12:00:00", DateTime: "2024-01-15T12:00:00Z",
        OffsetDateTime: "2024-01-15T12:00:00+01:00"}
BAD = {Date: ("2024-13-01", "Invalid date string: InvalidDate"),
       Time: ("25:00:00", "Invalid time string: InvalidTime"),
       DateTime: ("2024-01-15T12:00:00+01:00",
                  "Invalid datetime string '2024-01-15T12:00:00+01:00'" + DATETIME_EXPECTED),
       OffsetDateTime: ("2024-01-15", "Invalid offset datetime string '2024-01-15'" + OFFSET_EXPECTED)}


def columns_with_bad(cls, bad, index, n=9):
    texts = [GOOD[cls]] * n
    texts[index] = bad
    yield texts
    yield tuple(texts)
    if cls in (Date, DateTime, OffsetDateTime) and isinstance(bad, str):
        yield np.array(texts)
        if bad.isascii():
            yield np.array([t.encode() for t in texts])


@pytest.mark.parametrize("index", [0, 4, 8])
@pytest.mark.parametrize("cls", [Date, Time, DateTime, OffsetDateTime])
def test_first_bad_text_raises_the_one_value_error_at_its_index(raises, cls, index):
    text, message = BAD[cls]
    methods = [cls.parse_many] + ([cls.parse_array] if cls is not Time else [])
    for method in methods:
        for given in columns_with_bad(cls, text, index):
            if method == cls.parse_many and isinstance(given, np.ndarray):
                continue
            with raises(ValueError, f"{message} at index {index}"):
                method(given)
    # Only the first bad element is reported.
    texts = [GOOD[cls]] * 9
    texts[index] = text
    texts[-1] = 42
    if index < 8:
        with raises(ValueError, f"{message} at index {index}"):
            cls.parse_many(texts)


@pytest.mark.parametrize("index", [0, 4, 8])
# Objects with a buffer, which PyPy's str.join would take as text.
@pytest.mark.parametrize("bad, name", [(42, "int"), (None, None), (b"2024-01-15", "bytes"),
                                       (bytearray(b"2024-01-15"), "bytearray"),
                                       (memoryview(b"2024-01-15"), "memoryview")])
def test_element_that_is_not_a_str(raises, index, bad, name):
    message = ("'None' is not an instance of 'str'" if bad is None
               else f"'{name}' object is not an instance of 'str'") + f" at index {index}"
    for cls in (Date, Time, DateTime, OffsetDateTime):
        # None is missing data to parse_array, which makes it NaT.
        methods = [cls.parse_many] + ([cls.parse_array] if cls is not Time and bad is not None
                                      else [])
        for method in methods:
            texts = [GOOD[cls]] * 9
            texts[index] = bad
            with raises(TypeError, message):
                method(texts)
            with raises(TypeError, message):
                method(tuple(texts))
        if cls is not Time and bad is None:
            parsed = cls.parse_array(texts)
            assert np.isnat(parsed).tolist() == [i == index for i in range(9)]


def test_a_str_subclass_is_a_str(raises):
    class Text(str):
        pass

    texts = [Text("2024-01-15T12:00:00Z"), Text("nope")]
    assert DateTime.parse_many(texts[:1]) == [DateTime.parse("2024-01-15T12:00:00Z")]
    with raises(ValueError, "Invalid datetime string 'nope'" + DATETIME_EXPECTED + " at index 1"):
        DateTime.parse_array(texts)


def test_text_with_a_newline_or_non_ascii_characters():
    # Texts whose characters would confuse a reader that splits or narrows them.
    good = ["\u00a02024-01-15T12:00:00+01:00\u2003", "2024-01-15T12:00:00Z"]
    expected = [v.unix_timestamp_nanos() for v in OffsetDateTime.parse_many(good)]
    assert OffsetDateTime.parse_array(good).view("int64").tolist() == expected
    assert OffsetDateTime.parse_array(np.array(good)).view("int64").tolist() == expected
    for bad in ["2024-01-15T12:00:00Z\n", "2024-01-15\n12:00:00Z", "\n"]:
        with pytest.raises(ValueError, match="at index 1$"):
            DateTime.parse_array([GOOD[DateTime], bad, GOOD[DateTime]])


@pytest.mark.parametrize("held", ["", "\0", "\n\0"])
def test_lines_as_a_file_gives_them(rng, held):
    # Each text ends in a newline, as readlines() gives them; one text of the
    # column also holds a NUL, or both, which no reader may take for the end
    # of a text.
    texts = [offset_text(rng, (1678, 2262)) + "\n" for _ in range(9000)]
    texts[7000] = texts[7000][:-1] + held
    expected = one_by_one(OffsetDateTime.parse, texts)
    as_counts = [v.unix_timestamp_nanos() for v in expected] if isinstance(expected, list) else None
    for parse, read in ((OffsetDateTime.parse_many, list),
                        (OffsetDateTime.parse_array, lambda a: a.view("int64").tolist())):
        if isinstance(expected, list):
            assert read(parse(texts)) == (expected if read is list else as_counts)
            continue
        with pytest.raises(expected[0]) as info:
            parse(texts)
        assert str(info.value) == expected[1]


def test_bytes_items_must_be_ascii(raises):
    # A no-break space in UTF-8 is white space to the one-value parse of a
    # str, but an S array holds ASCII bytes: the item is refused, shown with
    # its bytes escaped.
    text = "\u00a02024-01-15T12:00:00+01:00".encode()
    with raises(ValueError, "Invalid offset datetime string '\\xc2\\xa02024-01-15T12:00:00+01:00'"
                + OFFSET_EXPECTED + " at index 0"):
        OffsetDateTime.parse_array(np.array([text]))
    with raises(ValueError, "Invalid date string: InvalidDate at index 1"):
        Date.parse_array(np.array([b"2024-01-15", b"2024-01-1\xff"]))


def test_lone_surrogate_raises_its_encoding_error_at_its_index():
    # The index goes into the error's reason: its "position" is within the text.
    for given in (["2024-01-15", "\ud800"], np.array(["2024-01-15", "\ud800"])):
        with pytest.raises(UnicodeEncodeError) as info:
            Date.parse_array(given)
        assert info.value.reason == "surrogates not allowed at index 1"
        assert str(info.value).endswith(" in position 0: surrogates not allowed at index 1")


def test_arguments_that_are_not_columns(raises):
    with raises(TypeError, "DateTime.parse_many() takes an iterable of str, not a single str"):
        DateTime.parse_many("2024-01-15T12:00:00Z")
    with raises(TypeError, "'int' object is not iterable"):
        DateTime.parse_many(5)
    with raises(TypeError, "DateTime.parse_array() takes a list or tuple of str or a NumPy array "
                           "of str or bytes, not 'generator'"):
        DateTime.parse_array(t for t in [])
    with raises(TypeError, "Date.parse_array() takes a NumPy array of str or bytes, not of "
                           "dtype('int64')"):
        Date.parse_array(np.array([1, 2], dtype="int64"))
    # A one-dimensional array of objects is read as the list of its elements.
    with raises(TypeError, "Date.parse_array() takes a NumPy array of str or bytes, not of "
                           "dtype('O')"):
        Date.parse_array(np.array([["2024-01-15"]], dtype=object))
    with raises(TypeError, "Date.parse_array() takes a one-dimensional array, not one of 2 "
                           "dimensions"):
        Date.parse_array(np.array([["2024-01-15"]]))
    with raises(TypeError, "Date.format_array() takes a NumPy array of datetime64, not 'list'"):
        Date.format_array(["2024-01-15"])
    with raises(TypeError, "DateTime.format_array() takes a NumPy array of datetime64, not of "
                           "dtype('<m8[ns]')"):
        DateTime.format_array(np.array([1], dtype="timedelta64[ns]"))
    with raises(TypeError, "Date.parse_many() missing 1 required positional argument: 'texts'"):
        Date.parse_many()
    assert Date.parse_many(texts=["2024-01-15"]) == [Date(2024, 1, 15)]
    assert DateTime.format_array(array=np.array([0], dtype="datetime64[s]")) == [
        "1970-01-01T00:00:00Z"]


def test_a_failing_iterable_stops_the_call():
    def texts():
        yield "2024-01-15"
        raise RuntimeError("the source failed")

    with pytest.raises(RuntimeError, match="the source failed"):
        Date.parse_many(texts())


# ---------------------------------------------------------------------------
# format_array


def test_format_array_equals_str_of_each_value(rng):
    texts = [datetime_text(rng, (1678, 2262)) for _ in range(N)] + [NS_FIRST, NS_LAST]
    values = [DateTime.parse(t) for t in texts]
    array = DateTime.parse_array(texts)
    assert DateTime.format_array(array) == [str(v) for v in values]
    assert DateTime.format_array(array[::3]) == [str(v) for v in values[::3]]
    # Long enough to be printed in several chunks.
    assert DateTime.format_array(np.tile(array, 5)) == [str(v) for v in values] * 5
    # The other byte order, as an array read from a file written elsewhere holds it.
    assert DateTime.format_array(array.astype(OTHER_ORDER + "M8[ns]")) == [str(v) for v in values]
    dates = [date_text(rng) for _ in range(N)]
    days = Date.parse_array(dates)
    assert Date.format_array(days) == [str(Date.parse(t)) for t in dates]
    assert Date.format_array(days.astype(OTHER_ORDER + "M8[D]")) == [str(Date.parse(t)) for t in dates]


@pytest.mark.parametrize("unit, count, text", [
    ("Y", -1, "1969-01-01T00:00:00Z"), ("M", 13, "1971-02-01T00:00:00Z"),
    ("W", 1, "1970-01-08T00:00:00Z"), ("D", -1, "1969-12-31T00:00:00Z"),
    ("h", 25, "1970-01-02T01:00:00Z"), ("m", -1, "1969-12-31T23:59:00Z"),
    ("s", -86401, "1969-12-30T23:59:59Z"),
    ("ms", -1, "1969-12-31T23:59:59.999Z"), ("us", 1, "1970-01-01T00:00:00.000001Z"),
    ("ns", -1, "1969-12-31T23:59:59.999999999Z"), ("ps", 5000, "1970-01-01T00:00:00.000000005Z"),
    ("fs", -7_000_000, "1969-12-31T23:59:59.999999993Z"), ("as", 10**18, "1970-01-01T00:00:01Z"),
    ("10ms", 3, "1970-01-01T00:00:00.03Z"), ("3D", 2, "1970-01-07T00:00:00Z"),
])
def test_format_array_of_any_exact_unit(unit, count, text):
    array = np.array([count], dtype=f"datetime64[{unit}]")
    assert DateTime.format_array(array) == [text]
    assert DateTime.from_numpy(array[0]) == DateTime.parse(text)


def test_format_array_refusals(raises):
    with raises(ValueError, "NaT has no text form at index 1"):
        DateTime.format_array(np.array([0, "NaT"], dtype="datetime64[ns]"))
    with raises(ValueError, "NaT has no text form at index 0"):
        Date.format_array(np.array(["NaT"], dtype="datetime64[D]"))
    with raises(ValueError, "Value has digits finer than a nanosecond at index 2"):
        DateTime.format_array(np.array([0, 1000, 1], dtype="datetime64[ps]"))
    with raises(ValueError, "Value is not a whole day at index 1"):
        Date.format_array(np.array([48, 49], dtype="datetime64[h]"))
    with raises(ValueError, "DateTime out of range: OutOfRange at index 1"):
        DateTime.format_array(np.array([0, 2**40], dtype="datetime64[Y]"))
    with raises(ValueError, "Date out of range: OutOfRange at index 0"):
        Date.format_array(np.array([I64_MAX], dtype="datetime64[D]"))
    assert Date.format_array(np.array([48, -24], dtype="datetime64[h]")) == ["1970-01-03", "1969-12-31"]
    assert Date.format_array(np.array([-1], dtype="datetime64[W]")) == ["1969-12-25"]


# ---------------------------------------------------------------------------
# NumPy scalars


def test_datetime_numpy_round_trips_across_int64(rng):
    counts = [I64_MIN + 1, I64_MAX, -1, 0, 1] + [rng.randrange(I64_MIN + 1, I64_MAX + 1)
                                                   for _ in range(5000)]
    for n in counts:
        x = np.datetime64(n, "ns")
        dt = DateTime.from_numpy(x)
        assert dt.unix_timestamp_nanos() == n
        back = dt.to_numpy()
        assert type(back) is np.datetime64 and back.dtype == np.dtype("datetime64[ns]")
        assert back.view("int64") == n


def test_datetime_from_every_unit_agrees_with_numpy(rng):
    # Counts whose instant lies within datetime64[ns], where NumPy's own
    # conversion to nanoseconds is exact.
    days = 290 * 365
    span = {"Y": 290, "M": 290 * 12, "W": 290 * 52, "D": days, "h": days * 24, "2h": days * 12,
            "m": days * 1440, "s": days * 86400, "ms": days * 86400 * 10**3,
            "us": days * 86400 * 10**6, "10us": days * 86400 * 10**5, "ns": 2**63 - 1}
    for unit in ["Y", "M", "W", "D", "h", "m", "s", "ms", "us", "ns", "2h", "10us"]:
        for _ in range(200):
            limit = span[unit]
            x = np.datetime64(rng.randrange(-limit, limit), unit)
            ns = int(x.astype("datetime64[ns]").view("int64"))
            assert DateTime.from_numpy(x).unix_timestamp_nanos() == ns, (x, unit)
    # Units too coarse for int64 nanoseconds still convert exactly.
    assert DateTime.from_numpy(np.datetime64(-10**9, "D")) == DateTime(
        Date.from_days_since_unix_epoch(-10**9), Time(0, 0, 0))
    assert DateTime.from_numpy(np.datetime64(10**14, "s")).unix_timestamp() == 10**14
    assert DateTime.from_numpy(np.datetime64(-3 * 10**9, "as")) == DateTime.parse(
        "1969-12-31T23:59:59.999999997Z")


def unitless_nat(kind):
    """NaT without a unit, where this NumPy still makes one (NumPy 2.5 warns
    that it will refuse to)."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        try:
            return kind("NaT")
        except (TypeError, ValueError):
            return None


def test_datetime_numpy_refusals(raises):
    with raises(ValueError, "Value has digits finer than a nanosecond"):
        DateTime.from_numpy(np.datetime64(1, "ps"))
    generic = unitless_nat(np.datetime64)
    if generic is not None:
        with raises(ValueError, "NaT is not a point in time", "value"):
            DateTime.from_numpy(generic)
    with raises(ValueError, "NaT is not a point in time", "value"):
        DateTime.from_numpy(np.datetime64("NaT", "ns"))
    with raises(ValueError, "DateTime out of range: OutOfRange"):
        DateTime.from_numpy(np.datetime64(2**40, "Y"))
    with raises(ValueError, "DateTime out of range: OutOfRange"):
        DateTime.from_numpy(np.datetime64(I64_MAX, "s"))
    with raises(TypeError, "'datetime' object is not an instance of 'numpy.datetime64'", "value"):
        import datetime
        DateTime.from_numpy(datetime.datetime(2024, 1, 1))
    with raises(TypeError, "'timedelta64' object is not an instance of 'numpy.datetime64'",
                "value"):
        DateTime.from_numpy(np.timedelta64(1, "ns"))
    for text in ["1677-09-21T00:12:43.145224192Z", "2262-04-11T23:47:16.854775808Z",
                 "-2147483648-01-01T00:00:00Z"]:
        with raises(ValueError, f"'{text}' {OUTSIDE_NS}"):
            DateTime.parse(text).to_numpy()


def test_date_numpy_round_trips_and_refusals(rng, raises):
    days = [Date(I32_MIN, 1, 1).days_since_unix_epoch(), Date(I32_MAX, 12, 31).days_since_unix_epoch()]
    days += [rng.randrange(days[0], days[1] + 1) for _ in range(5000)]
    for n in days:
        d = Date.from_days_since_unix_epoch(n)
        x = d.to_numpy()
        assert x.dtype == np.dtype("datetime64[D]") and int(x.view("int64")) == n
        assert Date.from_numpy(x) == d
    assert Date.from_numpy(np.datetime64("2024-03", "M")) == Date(2024, 3, 1)
    assert Date.from_numpy(np.datetime64(-1, "Y")) == Date(1969, 1, 1)
    assert Date.from_numpy(np.datetime64(86400 * 3, "s")) == Date(1970, 1, 4)
    assert Date.from_numpy(np.datetime64(-86400 * 10**12, "ps")) == Date(1969, 12, 31)
    with raises(ValueError, "Value is not a whole day"):
        Date.from_numpy(np.datetime64(1, "h"))
    with raises(ValueError, "NaT is not a point in time", "value"):
        Date.from_numpy(np.datetime64("NaT", "D"))
    with raises(ValueError, "Date out of range: OutOfRange"):
        Date.from_numpy(np.datetime64(I64_MAX, "D"))


def test_duration_numpy_round_trips_and_refusals(rng, raises):
    from quorvane import Duration
    for n in [I64_MIN + 1, I64_MAX, 0, -1] + [rng.randrange(I64_MIN + 1, I64_MAX + 1) for _ in range(5000)]:
        d = Duration.nanoseconds(n)
        x = d.to_numpy()
        assert type(x) is np.timedelta64 and x.dtype == np.dtype("timedelta64[ns]")
        assert int(x.view("int64")) == n
        assert Duration.from_numpy(x) == d
    assert Duration.from_numpy(np.timedelta64(I64_MAX, "W")).total_nanos() == I64_MAX * 7 * 86400 * 10**9
    assert Duration.from_numpy(np.timedelta64(-3000, "ps")) == Duration.nanoseconds(-3)
    assert Duration.from_numpy(np.timedelta64(5, "10ms")) == Duration.milliseconds(50)
    for n in [I64_MIN, I64_MAX + 1, -(2**127)]:
        with raises(ValueError, "Duration is outside the range of timedelta64[ns], "
                                "-9223372036854775807 to 9223372036854775807 nanoseconds"):
            Duration.nanoseconds(n).to_numpy()
    with raises(ValueError, "A timedelta64 of months or years has no fixed length in nanoseconds"):
        Duration.from_numpy(np.timedelta64(1, "M"))
    with raises(ValueError, "Value has digits finer than a nanosecond"):
        Duration.from_numpy(np.timedelta64(1, "fs"))
    generic = unitless_nat(np.timedelta64)
    if generic is not None:
        with raises(ValueError, "NaT is not a duration", "value"):
            Duration.from_numpy(generic)
    with raises(TypeError, "'datetime64' object is not an instance of 'numpy.timedelta64'",
                "value"):
        Duration.from_numpy(np.datetime64(0, "ns"))


# ---------------------------------------------------------------------------
# In a child process: NumPy missing, and threads that change a column meanwhile


def run_child(code):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, timeout=300)


def test_a_tuple_is_read_as_the_list_of_its_elements(raises):
    # On PyPy a tuple becomes a list before it crosses into C (where it would
    # cost an object for each element); what every call gives and raises
    # stays as it is on CPython.
    texts = ["2024-01-01T00:00:00Z", None, "1969-12-31T23:59:59.5Z"]
    assert DateTime.parse_many(texts=tuple(texts[::2])) == DateTime.parse_many(texts[::2])
    assert np.array_equal(DateTime.parse_array(texts=tuple(texts)), DateTime.parse_array(texts),
                          equal_nan=True)
    assert np.array_equal(DateTime.parse_array(tuple(texts), to="numpy", errors="null"),
                          DateTime.parse_array(texts), equal_nan=True)
    values = DateTime.parse_many(texts[::2])
    assert np.array_equal(DateTime.to_array(values=tuple(values)), DateTime.to_array(values))
    with raises(ValueError, f"Invalid datetime string 'x'{DATETIME_EXPECTED} at index 1"):
        DateTime.parse_many(("2024-01-01T00:00:00Z", "x"))
    with raises(TypeError, "DateTime.parse_many() missing 1 required positional argument: 'texts'"):
        DateTime.parse_many()
    with raises(TypeError, "DateTime.parse_many() takes 1 positional arguments but 2 were given"):
        DateTime.parse_many((), 1)
    for cls in (Date, Time, DateTime, OffsetDateTime):
        assert cls.parse_many.__name__ == "parse_many" and cls.parse_many.__self__ is cls


def test_without_numpy():
    out = run_child("""
        import sys
        sys.modules["numpy"] = None  # any import of NumPy now fails
        from quorvane import Date, DateTime, Duration
        assert Date.parse_many(["2024-01-15"]) == [Date(2024, 1, 15)]
        calls = [lambda: Date.parse_array(["2024-01-15"]), lambda: DateTime.format_array([]),
                 lambda: Date(2024, 1, 1).to_numpy(), lambda: DateTime.from_numpy(0),
                 lambda: Duration.seconds(1).to_numpy()]
        for call in calls:
            try:
                call()
            except ImportError as error:
                print(error)
    """)
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == [
        f"{name} needs NumPy, which is not installed; install it with 'pip install numpy'"
        for name in ["Date.parse_array()", "DateTime.format_array()", "Date.to_numpy()",
                     "DateTime.from_numpy()", "Duration.to_numpy()"]]


def test_numpy_is_imported_only_when_needed():
    out = run_child("""
        import sys
        from quorvane import Date, DateTime
        Date.parse_many(["2024-01-15"]); DateTime.parse("2024-01-15T00:00:00Z")
        print("numpy" in sys.modules)
        Date(2024, 1, 1).to_numpy()
        print("numpy" in sys.modules)
    """)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["False", "True"]


def test_threads_writing_into_the_column_while_it_is_parsed():
    # Long NumPy columns are parsed without the GIL: another thread may
    # rewrite the array meanwhile. The results are then any mix, but the
    # interpreter must not crash and every call must end in a value or a
    # clear exception.
    out = run_child("""
        import threading
        import numpy as np
        from quorvane import DateTime
        texts = np.array(["2024-01-15T12:00:00.123456789Z"] * 100_000)
        raw = np.array([b"2024-01-15T12:00:00.123456789Z"] * 100_000)
        stop = False
        def scribble():
            i = 0
            while not stop:
                texts[i % len(texts)] = "\\u00e9" * (i % 31)
                raw[i % len(raw)] = b"\\xff" * (i % 31)
                i += 7919
        writer = threading.Thread(target=scribble)
        writer.start()
        outcomes = set()
        for _ in range(40):
            for column in (texts, raw):
                try:
                    DateTime.parse_array(column)
                    outcomes.add("value")
                except ValueError:
                    outcomes.add("ValueError")
        stop = True
        writer.join()
        print(sorted(outcomes))
    """)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() in ("['ValueError']", "['ValueError', 'value']", "['value']")
