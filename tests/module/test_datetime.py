import random
import sys
import time

import pytest

from quorvane import Date, DateTime, Duration, Time
from conftest import IS_PYPY, siphash13

I32_MIN, I32_MAX = -(2**31), 2**31 - 1
I64_MIN, I64_MAX = -(2**63), 2**63 - 1
NS = 10**9
MIN_SECS, MAX_SECS = -67768100567971200, 67767976233532799
MIN_NANOS, MAX_NANOS = MIN_SECS * NS, MAX_SECS * NS + NS - 1
FIRST_TEXT = "-2147483648-01-01T00:00:00Z"
LAST_TEXT = "2147483647-12-31T23:59:59.999999999Z"
PARSE_MESSAGE = "Invalid datetime string '{}'. Expected format: YYYY-MM-DDTHH:MM:SS[.fffffffff]Z"


def first():
    return DateTime.from_unix_timestamp(MIN_SECS)


def last():
    return DateTime.from_unix_timestamp(MAX_SECS, NS - 1)


def test_built_from_date_and_time_equals_its_text():
    x = DateTime(Date(2024, 1, 1), Time(12, 0, 0))
    parsed = DateTime.parse("2024-01-01T12:00:00Z")
    assert x == parsed and hash(x) == hash(parsed)
    assert str(x) == "2024-01-01T12:00:00Z"
    assert repr(x) == "DateTime.parse('2024-01-01T12:00:00Z')"
    assert DateTime(date=Date(2024, 1, 1), time=Time(12, 0, 0)) == x
    assert DateTime(time=Time(12, 0, 0), date=Date(2024, 1, 1)) == x
    assert DateTime(Date(2024, 1, 1), time=Time(12, 0, 0)) == x


@pytest.mark.parametrize("text", [
    "2024-01-01T12:00:00Z", "1969-12-31T23:59:59.5Z", "2024-02-29T08:05:09.000000001Z",
    "-001-12-31T23:59:59.999999999Z", "0000-02-29T00:00:00Z", FIRST_TEXT, LAST_TEXT,
])
def test_text_and_repr_rebuild_the_value(text):
    x = DateTime.parse(text)
    assert str(x) == text
    assert repr(x) == f"DateTime.parse('{text}')"
    assert eval(repr(x)) == x


@pytest.mark.parametrize("args,kwargs,note,message", [
    ((Time(12, 0, 0), Date(2024, 1, 1)), {}, "date", "'Time' object is not an instance of 'Date'"),
    ((Date(2024, 1, 1), Date(2024, 1, 1)), {}, "time", "'Date' object is not an instance of 'Time'"),
    ((None, None), {}, "date", "'None' is not an instance of 'Date'"),
    ((Date(2024, 1, 1), None), {}, "time", "'None' is not an instance of 'Time'"),
    (("2024-01-01", 5), {}, "date", "'str' object is not an instance of 'Date'"),
    ((), {"time": Time(1, 2, 3), "date": DateTime.parse("2024-01-01T00:00:00Z")}, "date",
     "'DateTime' object is not an instance of 'Date'"),
])
def test_constructor_checks_date_then_time(raises, args, kwargs, note, message):
    with raises(TypeError, message, note=note):
        DateTime(*args, **kwargs)


@pytest.mark.parametrize("call,message", [
    (lambda: DateTime(), "DateTime.__new__() missing 2 required positional arguments: 'date' and 'time'"),
    (lambda: DateTime(Date(2024, 1, 1)), "DateTime.__new__() missing 1 required positional argument: 'time'"),
    (lambda: DateTime(None, None, None), "DateTime.__new__() takes 2 positional arguments but 3 were given"),
    (lambda: DateTime(None, date=None), "DateTime.__new__() got multiple values for argument 'date'"),
    (lambda: DateTime(None, None, tz=None), "DateTime.__new__() got an unexpected keyword argument 'tz'"),
    (lambda: DateTime.from_unix_timestamp(), "DateTime.from_unix_timestamp() missing 1 required positional argument: 'secs'"),
    (lambda: DateTime.from_unix_timestamp(nanos=1), "DateTime.from_unix_timestamp() missing 1 required positional argument: 'secs'"),
    (lambda: DateTime.from_unix_timestamp(0, 0, 0), "DateTime.from_unix_timestamp() takes from 1 to 2 positional arguments but 3 were given"),
    (lambda: DateTime.from_unix_timestamp(0, secs=0), "DateTime.from_unix_timestamp() got multiple values for argument 'secs'"),
    (lambda: DateTime.from_unix_timestamp(0, nano=0), "DateTime.from_unix_timestamp() got an unexpected keyword argument 'nano'"),
    (lambda: first().add_duration(), "DateTime.add_duration() missing 1 required positional argument: 'dur'"),
    (lambda: first().add_duration(duration=None), "DateTime.add_duration() got an unexpected keyword argument 'duration'"),
    (lambda: first().difference(first(), first()), "DateTime.difference() takes 1 positional arguments but 2 were given"),
    (lambda: DateTime.parse(text="x"), "DateTime.parse() got an unexpected keyword argument 'text'"),
])
def test_binding_messages(raises, call, message):
    with raises(TypeError, message):
        call()


def test_properties_give_new_equal_objects():
    x = DateTime.parse("2024-02-29T08:05:09.000000001Z")
    assert type(x.date) is Date and x.date == Date(2024, 2, 29)
    assert type(x.time) is Time and x.time == Time(8, 5, 9, 1)
    assert x.date is not x.date and x.date == x.date
    for name in ("date", "time"):
        with pytest.raises(AttributeError):
            setattr(x, name, getattr(x, name))
    assert x == DateTime(x.date, x.time)


@pytest.mark.parametrize("args,kwargs,text", [
    ((0,), {}, "1970-01-01T00:00:00Z"),
    ((-1, 0), {}, "1969-12-31T23:59:59Z"),
    ((0, -1), {}, "1969-12-31T23:59:59.999999999Z"),
    ((-1, 500000000), {}, "1969-12-31T23:59:59.5Z"),
    ((0, -500000000), {}, "1969-12-31T23:59:59.5Z"),
    ((0, I32_MAX), {}, "1970-01-01T00:00:02.147483647Z"),
    ((), {"secs": 0, "nanos": I32_MAX}, "1970-01-01T00:00:02.147483647Z"),
    ((0,), {"nanos": I32_MIN}, "1969-12-31T23:59:57.852516352Z"),
    ((951868800,), {}, "2000-03-01T00:00:00Z"),
    ((1709164800,), {}, "2024-02-29T00:00:00Z"),
    ((-62135596800,), {}, "0001-01-01T00:00:00Z"),
    ((MAX_SECS, NS - 1), {}, LAST_TEXT),
    ((MAX_SECS + 1, -1), {}, LAST_TEXT),
    ((MIN_SECS,), {}, FIRST_TEXT),
    ((MIN_SECS - 1, NS), {}, FIRST_TEXT),
])
def test_from_unix_timestamp(args, kwargs, text):
    assert str(DateTime.from_unix_timestamp(*args, **kwargs)) == text


@pytest.mark.parametrize("secs,nanos", [
    (MAX_SECS + 1, 0), (MAX_SECS, NS), (MIN_SECS, -1), (MIN_SECS - 1, 0),
    (I64_MAX, 0), (I64_MIN, 0),
    (I64_MAX, I32_MAX),  # the carry takes the seconds past 64 bits
    (I64_MIN, -1),  # and so does the borrow
])
def test_from_unix_timestamp_out_of_range(raises, secs, nanos):
    with raises(ValueError, "Invalid timestamp: OutOfRange"):
        DateTime.from_unix_timestamp(secs, nanos)


@pytest.mark.parametrize("args,exception,message,note", [
    ((I64_MAX + 1,), OverflowError, None, "secs"),
    ((I64_MIN - 1,), OverflowError, None, "secs"),
    ((1.5,), TypeError, None, "secs"),
    ((None,), TypeError, None, "secs"),
    ((0, I32_MAX + 1), OverflowError, "out of range integral type conversion attempted", "nanos"),
    ((0, I32_MIN - 1), OverflowError, "out of range integral type conversion attempted", "nanos"),
    ((0, 2**64), OverflowError, None, "nanos"),
    ((0, None), TypeError, None, "nanos"),
    ((0, 0.0), TypeError, None, "nanos"),
    ((None, I32_MAX + 1), TypeError, None, "secs"),  # secs is converted first
])
def test_from_unix_timestamp_conversions(raises, args, exception, message, note):
    with raises(exception, message, note=note):
        DateTime.from_unix_timestamp(*args)


@pytest.mark.parametrize("text,secs,nanos", [
    ("1970-01-01T00:00:00Z", 0, 0),
    ("1969-12-31T23:59:59.5Z", -1, -500000000),
    ("1969-12-31T23:59:59.999999999Z", -1, -1),
    ("1970-01-01T00:00:00.000000001Z", 0, 1),
    ("2024-01-01T12:00:00Z", 1704110400, 1704110400 * NS),
    (FIRST_TEXT, MIN_SECS, MIN_NANOS),
    (LAST_TEXT, MAX_SECS, MAX_NANOS),
])
def test_unix_timestamps(text, secs, nanos):
    x = DateTime.parse(text)
    assert x.unix_timestamp() == secs
    assert x.unix_timestamp_nanos() == nanos


def test_add_duration():
    x = DateTime.parse("2024-02-28T23:59:59.5Z")
    assert x.add_duration(Duration.milliseconds(500)) == DateTime.parse("2024-02-29T00:00:00Z")
    assert x.add_duration(dur=Duration.seconds(-86400)) == DateTime.parse("2024-02-27T23:59:59.5Z")
    assert x.add_duration(Duration.nanoseconds(0)) == x
    assert first().add_duration(Duration.nanoseconds(MAX_NANOS - MIN_NANOS)) == last()
    assert last().add_duration(Duration.nanoseconds(MIN_NANOS - MAX_NANOS)) == first()
    assert type(x.add_duration(Duration.seconds(1))) is DateTime


@pytest.mark.parametrize("start,nanos", [
    (LAST_TEXT, 1), (FIRST_TEXT, -1),
    (FIRST_TEXT, MAX_NANOS - MIN_NANOS + 1), (LAST_TEXT, MIN_NANOS - MAX_NANOS - 1),
    ("1970-01-01T00:00:00Z", 2**127 - 1), ("1970-01-01T00:00:00Z", -(2**127)),
    # the sum overflows 128 bits rather than leaving the range
    (LAST_TEXT, 2**127 - 1), (FIRST_TEXT, -(2**127)),
])
def test_add_duration_out_of_range(raises, start, nanos):
    with raises(ValueError, "DateTime out of range: OutOfRange"):
        DateTime.parse(start).add_duration(Duration.nanoseconds(nanos))


@pytest.mark.parametrize("bad,message", [
    (5, "'int' object is not an instance of 'Duration'"),
    (None, "'None' is not an instance of 'Duration'"),
    (Time(0, 0, 1), "'Time' object is not an instance of 'Duration'"),
])
def test_add_duration_wants_a_duration(raises, bad, message):
    with raises(TypeError, message, note="dur"):
        first().add_duration(bad)


def test_difference():
    assert last().difference(first()) == Duration.nanoseconds(135536076801503999999999999)
    assert first().difference(other=last()) == Duration.nanoseconds(-135536076801503999999999999)
    a = DateTime.parse("2024-03-01T00:00:00Z")
    b = DateTime.parse("2023-03-01T00:00:00.000000001Z")
    assert a.difference(b) == Duration.nanoseconds(366 * 86400 * NS - 1)
    assert b.difference(a) == -a.difference(b)
    assert b.add_duration(a.difference(b)) == a
    assert a.difference(a) == Duration.nanoseconds(0)
    assert type(a.difference(b)) is Duration


@pytest.mark.parametrize("bad,message", [
    (Date(2024, 1, 1), "'Date' object is not an instance of 'DateTime'"),
    ("2024-01-01T00:00:00Z", "'str' object is not an instance of 'DateTime'"),
    (None, "'None' is not an instance of 'DateTime'"),
])
def test_difference_wants_a_datetime(raises, bad, message):
    with raises(TypeError, message, note="other"):
        first().difference(bad)


@pytest.mark.parametrize("text,expected", [
    ("2024-01-01T12:00:00Z", (2024, 1, 1, 12, 0, 0, 0)),
    ("2024-01-01T12:00:00z", (2024, 1, 1, 12, 0, 0, 0)),
    ("2024-01-01 12:00:00Z", (2024, 1, 1, 12, 0, 0, 0)),
    ("2024-01-01T12:00:00.123456789Z", (2024, 1, 1, 12, 0, 0, 123456789)),
    ("2024-01-01T12:00:00.1Z", (2024, 1, 1, 12, 0, 0, 100000000)),
    ("-2024-1-1T1:2:3Z", (-2024, 1, 1, 1, 2, 3, 0)),
])
def test_parse_accepts(text, expected):
    y, mo, d, h, mi, s, ns = expected
    want = DateTime(Date(y, mo, d), Time(h, mi, s, ns))
    assert DateTime.parse(text) == want
    assert DateTime.parse(s=text) == want


@pytest.mark.parametrize("text", [
    "", "Z", "z", "T", "TZ", "2024-01-01T12:00:00", "2024-01-01T12:00:00+00:00",
    "2024-01-01t12:00:00Z", " 2024-01-01T12:00:00Z", "2024-01-01T12:00:00Z ",
    "2024-01-01T12:00:00 Z", "2024-02-30T00:00:00Z", "2024-01-01T24:00:00Z",
    "2024-01-01T12:00:00.1234567890Z", "2024-01-01TT12:00:00Z", "2024-01-01T12:00:00ZZ",
    "2024-01-01T12:00:00Z\n", "2024-01-01T12:00:00\u017d", "it's 2024-01-01T12:00:00Z",
    "'", "2024-01-01T12:00:00Z'", "\u00e9t\u00e9 2024-01-01T12:00:00Z", "2024-01-01\u3000T12:00:00Z",
    "2024-01-01T12:00:00\x00Z", "2147483648-01-01T00:00:00Z", "%s%U{}",
])
def test_parse_rejects_quoting_the_text(raises, text):
    with raises(ValueError, PARSE_MESSAGE.format(text)):
        DateTime.parse(text)


def test_parse_quotes_a_str_subclass_by_its_text(raises):
    class Text(str):
        def __str__(self):
            return "something else"

    with raises(ValueError, PARSE_MESSAGE.format("bad")):
        DateTime.parse(Text("bad"))
    assert DateTime.parse(Text("2024-01-01T00:00:00Z")) == DateTime.parse("2024-01-01T00:00:00Z")


@pytest.mark.parametrize("bad,message", [
    (5, "'int' object is not an instance of 'str'"),
    (None, "'None' is not an instance of 'str'"),
    (b"2024-01-01T12:00:00Z", "'bytes' object is not an instance of 'str'"),
])
def test_parse_wants_str(raises, bad, message):
    with raises(TypeError, message, note="s"):
        DateTime.parse(bad)


def test_parse_lone_surrogate(raises):
    with raises(UnicodeEncodeError, None, note="s"):
        DateTime.parse("2024-01-01T12:00:00\ud800Z")


def test_ordering_and_equality():
    texts = [FIRST_TEXT, "-0001-12-31T23:59:59.999999999Z", "0000-01-01T00:00:00Z",
             "1969-12-31T23:59:59.999999999Z", "1970-01-01T00:00:00Z",
             "1970-01-01T00:00:00.000000001Z", "1970-01-01T00:00:01Z", "1970-01-02T00:00:00Z",
             "1970-02-01T00:00:00Z", "1971-01-01T00:00:00Z", LAST_TEXT]
    values = [DateTime.parse(t) for t in texts]
    assert sorted(reversed(values)) == values
    for a, b in zip(values, values[1:]):
        assert a < b and a <= b and b > a and b >= a and a != b
        assert not (a > b or a >= b or b < a or b <= a or a == b)
    x = values[4]
    assert x == DateTime.parse("1970-01-01 00:00:00z") and x <= x and x >= x and not x != x


def test_comparison_with_other_types_is_not_implemented():
    x = DateTime.parse("2024-01-01T00:00:00Z")
    assert (x == x.date) is False and (x != x.date) is True
    assert (x == "2024-01-01T00:00:00Z") is False
    assert x.__eq__(x.unix_timestamp()) is NotImplemented
    assert x.__lt__(Duration.seconds(0)) is NotImplemented
    with pytest.raises(TypeError):
        x < x.date
    with pytest.raises(TypeError):
        0 >= x


def test_no_arithmetic_operators_beyond_adding_and_subtracting():
    # + and - with durations and date-times are in test_operators.py.
    x = DateTime.parse("2024-01-01T00:00:00Z")
    for operation in (lambda: x + x, lambda: x * 2, lambda: -x, lambda: abs(x),
                      lambda: x / Duration.seconds(1), lambda: x - 1):
        with pytest.raises(TypeError):
            operation()


def hash_message(x):
    d, t = x.date, x.time
    return (d.year.to_bytes(4, "little", signed=True) + bytes([d.month, d.day, t.hour, t.minute, t.second])
            + t.nanosecond.to_bytes(4, "little"))


@pytest.mark.parametrize("text", ["2024-01-01T12:00:00Z", "1969-12-31T23:59:59.5Z", FIRST_TEXT, LAST_TEXT,
                                  "-0001-02-03T04:05:06.000000007Z"])
def test_hash_is_siphash_of_the_thirteen_field_bytes(text):
    x = DateTime.parse(text)
    assert len(hash_message(x)) == 13
    assert hash(x) == siphash13(hash_message(x))


def test_hash_follows_equality():
    a = DateTime.from_unix_timestamp(-1, 500000000)
    b = DateTime.from_unix_timestamp(0, -500000000)
    assert hash(a) == hash(b) == hash(DateTime.parse("1969-12-31 23:59:59.500Z"))
    assert len({a, b, a.add_duration(Duration.nanoseconds(1))}) == 2


def test_now_utc_agrees_with_the_host_clock():
    before = time.time_ns()
    now = DateTime.now_utc()
    after = time.time_ns()
    assert type(now) is DateTime
    assert before - 2 * NS <= now.unix_timestamp_nanos() <= after + 2 * NS
    assert abs(now.unix_timestamp() - before // NS) <= 2
    with pytest.raises(TypeError):
        DateTime.now_utc(1)


def test_randomised_round_trips():
    rng = random.Random(20240101)
    seen_negative_year = seen_one_nanosecond = False
    for i in range(20000):
        if i % 2:
            nanos = rng.randrange(MIN_NANOS, MAX_NANOS + 1)
        else:
            # whole seconds over the range, with the fractions that print oddest
            nanos = rng.randrange(MIN_SECS, MAX_SECS + 1) * NS + rng.choice([0, 1, 500000000, NS - 1])
        secs, fraction = divmod(nanos, NS)
        x = DateTime.from_unix_timestamp(secs, fraction)
        assert x.unix_timestamp_nanos() == nanos
        assert x.unix_timestamp() == secs
        assert DateTime.from_unix_timestamp(secs - 1, fraction + NS) == x
        days, in_day = divmod(nanos, 86400 * NS)
        assert x.date.days_since_unix_epoch() == days
        assert x.time.nanos_since_midnight() == in_day
        text = str(x)
        assert DateTime.parse(text) == x, text
        assert hash(x) == siphash13(hash_message(x))
        seen_negative_year |= text.startswith("-")
        seen_one_nanosecond |= text.endswith(".000000001Z")
    assert seen_negative_year and seen_one_nanosecond


@pytest.mark.parametrize("call", [
    lambda: DateTime.unix_timestamp(Date(2024, 1, 1)),
    lambda: DateTime.add_duration(None, Duration.seconds(1)),
    lambda: DateTime.difference(Date(2024, 1, 1), DateTime.now_utc()),
    lambda: DateTime.date.__get__(Date(2024, 1, 1)),
    lambda: DateTime.__hash__(5),
    lambda: DateTime.__str__("2024-01-01T00:00:00Z"),
    lambda: DateTime.__lt__(Date(2024, 1, 1), DateTime.now_utc()),
])
def test_foreign_receivers_are_refused(call):
    with pytest.raises(TypeError):
        call()


def test_constructor_doc_is_its_signature():
    if IS_PYPY:
        assert DateTime.__doc__ == "DateTime(date, time)\n--\n\n"
    else:
        assert DateTime.__text_signature__ == "(date, time)"
        # CPython 3.9 shows a static type's doc without its signature as None.
        assert DateTime.__doc__ == ("" if sys.version_info >= (3, 10) else None)


@pytest.mark.skipif(IS_PYPY, reason="PyPy shows no docstrings of extension methods")
@pytest.mark.parametrize("name,signature,first_line", [
    ("from_unix_timestamp", "($cls, secs, nanos=0)", "Create a DateTime from Unix timestamp (seconds and nanoseconds)."),
    ("unix_timestamp", "($self)", "Get Unix timestamp (seconds since Unix epoch)."),
    ("unix_timestamp_nanos", "($self)", "Get Unix timestamp in nanoseconds."),
    ("add_duration", "($self, dur)", "Add a duration to this DateTime."),
    ("difference", "($self, other)", "Calculate the difference between two DateTimes."),
    ("now_utc", "($cls)", "Get the current UTC DateTime (requires std feature)."),
    ("parse", "($cls, s)", "Parse a DateTime from ISO 8601 / RFC 3339 UTC format."),
])
def test_method_signatures_and_docs(name, signature, first_line):
    member = getattr(DateTime, name)
    assert member.__text_signature__ == signature
    assert member.__doc__.split("\n")[0] == first_line
    assert DateTime.date.__doc__ is None and DateTime.time.__doc__ is None


LAST = DateTime.parse("2147483647-12-31T23:59:59.999999999Z")
FIRST = DateTime.parse("-2147483648-01-01T00:00:00Z")


def test_field_shortcuts():
    dt = DateTime.parse("-0004-02-29T23:04:05.000000006Z")
    assert (dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second, dt.nanosecond) == (
        -4, 2, 29, 23, 4, 5, 6)
    assert (LAST.year, FIRST.year) == (2147483647, -2147483648)
    with pytest.raises(AttributeError):
        dt.year = 2000


@pytest.mark.parametrize("text,unit,floor,ceil,nearest", [
    ("2024-02-29T13:45:30.5Z", Duration.hours(1), "2024-02-29T13:00:00Z", "2024-02-29T14:00:00Z",
     "2024-02-29T14:00:00Z"),
    ("2024-02-29T13:45:30.5Z", Duration.seconds(1), "2024-02-29T13:45:30Z", "2024-02-29T13:45:31Z",
     "2024-02-29T13:45:30Z"),
    ("2024-02-29T13:45:31.5Z", Duration.seconds(1), "2024-02-29T13:45:31Z", "2024-02-29T13:45:32Z",
     "2024-02-29T13:45:32Z"),
    ("2024-02-29T12:00:00Z", Duration.days(1), "2024-02-29T00:00:00Z", "2024-03-01T00:00:00Z",
     "2024-02-29T00:00:00Z"),
    ("2024-02-29T00:00:00Z", Duration.minutes(15), "2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z",
     "2024-02-29T00:00:00Z"),
    ("1969-12-31T23:59:59.999999999Z", Duration.nanoseconds(1), "1969-12-31T23:59:59.999999999Z",
     "1969-12-31T23:59:59.999999999Z", "1969-12-31T23:59:59.999999999Z"),
    ("2147483647-12-31T23:59:59.999999999Z", Duration.hours(24), "2147483647-12-31T00:00:00Z",
     None, None),
])
def test_floor_ceil_round(text, unit, floor, ceil, nearest):
    dt = DateTime.parse(text)
    assert str(dt.floor(unit)) == floor and str(dt.floor(unit=unit)) == floor
    for method, expected in ((dt.ceil, ceil), (dt.round, nearest)):
        if expected is None:
            with pytest.raises(ValueError, match="^DateTime out of range: beyond the years -2147483648 to 2147483647$"):
                method(unit)
        else:
            assert str(method(unit)) == expected


@pytest.mark.parametrize("unit", [Duration.seconds(0), Duration.seconds(-1), Duration.minutes(7),
                                  Duration.hours(25), Duration.days(2), Duration.nanoseconds(2**100)])
def test_rounding_unit_must_divide_a_day(raises, unit):
    for method in (FIRST.floor, FIRST.ceil, FIRST.round):
        with raises(ValueError, "Invalid rounding unit: expected a Duration of 1 ns to 24 hours "
                                "that divides a day"):
            method(unit)


def test_rounding_takes_a_duration(raises):
    with raises(TypeError, None, note="unit"):
        FIRST.floor(3600)
    with raises(TypeError, "DateTime.round() missing 1 required positional argument: 'unit'"):
        FIRST.round()


@pytest.mark.parametrize("make,count,nanos", [
    (DateTime.from_unix_timestamp_millis, -1, -10**6),
    (DateTime.from_unix_timestamp_millis, 1709164800123, 1709164800123 * 10**6),
    (DateTime.from_unix_timestamp_micros, -1, -1000),
    (DateTime.from_unix_timestamp_micros, 2**31 * 10**6, 2**31 * 10**9),
    (DateTime.from_unix_timestamp_millis, 67767976233532799999, 67767976233532799999 * 10**6),
    (DateTime.from_unix_timestamp_micros, -67768100567971200000000, -67768100567971200000000000),
])
def test_millisecond_and_microsecond_timestamps(make, count, nanos):
    dt = make(count)
    assert dt.unix_timestamp_nanos() == nanos
    scale = 10**6 if make == DateTime.from_unix_timestamp_millis else 10**3
    read = dt.unix_timestamp_millis if scale == 10**6 else dt.unix_timestamp_micros
    assert read() == count


@pytest.mark.parametrize("make,count", [
    (DateTime.from_unix_timestamp_millis, 67767976233532800000),
    (DateTime.from_unix_timestamp_millis, -67768100567971200001),
    (DateTime.from_unix_timestamp_micros, 67767976233532800000000),
    (DateTime.from_unix_timestamp_micros, -67768100567971200000001),
    (DateTime.from_unix_timestamp_millis, 2**127 - 1),
    (DateTime.from_unix_timestamp_micros, -(2**127)),
])
def test_timestamps_beyond_the_range(raises, make, count):
    with raises(ValueError, "Invalid timestamp: beyond the years -2147483648 to 2147483647"):
        make(count)


def test_timestamps_floor_and_convert(raises):
    dt = DateTime.parse("1969-12-31T23:59:59.9999995Z")
    assert (dt.unix_timestamp_millis(), dt.unix_timestamp_micros()) == (-1, -1)
    assert (LAST.unix_timestamp_millis(), FIRST.unix_timestamp_micros()) == (
        67767976233532799999, -67768100567971200000000)
    with raises(OverflowError, None, note="ms"):
        DateTime.from_unix_timestamp_millis(2**127)
    with raises(TypeError, None, note="us"):
        DateTime.from_unix_timestamp_micros(1.5)
