import pytest

from quorvane import Time
from conftest import IS_PYPY, siphash13


def test_fields_text_and_repr():
    t = Time(12, 30, 0)
    assert (t.hour, t.minute, t.second, t.nanosecond) == (12, 30, 0, 0)
    assert str(t) == "12:30:00"
    assert repr(t) == "Time(hour=12, minute=30, second=0, nanosecond=0)"
    assert str(Time(0, 0, 0, 1)) == "00:00:00.000000001"
    half = Time(0, 0, 0, 500000000)
    assert str(half) == "00:00:00.5"
    assert repr(half) == "Time(hour=0, minute=0, second=0, nanosecond=500000000)"
    assert str(Time(12, 0, 0, 123456000)) == "12:00:00.123456"
    assert eval(repr(Time(23, 59, 59, 999999999))) == Time(23, 59, 59, 999999999)


def test_keywords_and_default():
    assert Time(hour=1, minute=2, second=3, nanosecond=4) == Time(1, 2, 3, 4)
    assert Time(1, 2, 3) == Time(1, 2, 3, 0) == Time(second=3, minute=2, hour=1)


def test_counts_since_midnight():
    last = Time(23, 59, 59, 999999999)
    assert last.nanos_since_midnight() == 86399999999999
    assert last.seconds_since_midnight() == 86399
    assert Time(12, 0, 0, 999999999).seconds_since_midnight() == 43200
    assert Time(0, 0, 0).nanos_since_midnight() == 0


@pytest.mark.parametrize("args", [(24, 0, 0), (0, 60, 0), (0, 0, 60), (0, 0, 0, 1000000000),
                                  (255, 255, 255), (0, 0, 0, 2**32 - 1)])
def test_invalid_times(raises, args):
    with raises(ValueError, "Invalid time: InvalidTime"):
        Time(*args)


@pytest.mark.parametrize("name,args", [
    ("hour", (256, 0, 0)), ("hour", (-1, 0, 0)), ("minute", (24, 300, 0)),
    ("second", (0, 0, -1)), ("nanosecond", (0, 0, 0, 2**32)), ("nanosecond", (0, 0, 0, -1)),
])
def test_conversion_overflow_comes_before_validation(raises, name, args):
    with raises(OverflowError, "out of range integral type conversion attempted", note=name):
        Time(*args)


@pytest.mark.parametrize("bad", [None, 1.0, "1"])
def test_nanosecond_must_be_an_int_when_given(raises, bad):
    with raises(TypeError, None, note="nanosecond"):
        Time(0, 0, 0, bad)


@pytest.mark.parametrize("call,message", [
    (lambda: Time(1, 2), "Time.__new__() missing 1 required positional argument: 'second'"),
    (lambda: Time(), "Time.__new__() missing 3 required positional arguments: 'hour', 'minute', and 'second'"),
    (lambda: Time(1, 2, 3, 4, 5), "Time.__new__() takes from 3 to 4 positional arguments but 5 were given"),
    (lambda: Time(1, 2, 3, nanos=4), "Time.__new__() got an unexpected keyword argument 'nanos'"),
    (lambda: Time(1, 2, 3, 4, nanosecond=4), "Time.__new__() got multiple values for argument 'nanosecond'"),
    (lambda: Time.parse(), "Time.parse() missing 1 required positional argument: 's'"),
])
def test_binding_messages(raises, call, message):
    with raises(TypeError, message):
        call()


@pytest.mark.parametrize("text,expected", [
    ("7:5:3", (7, 5, 3)), ("00:00:00", (0, 0, 0)), ("23:59:59.999999999", (23, 59, 59, 999999999)),
    ("0012:000:0003", (12, 0, 3)), ("12:00:00.1", (12, 0, 0, 100000000)),
    ("12:00:00.000000001", (12, 0, 0, 1)), ("12:00:00.000", (12, 0, 0)), ("1:2:3.000001", (1, 2, 3, 1000)),
    ("00000000000000000000023:59:59", (23, 59, 59)),
])
def test_parse_accepts(text, expected):
    assert Time.parse(text) == Time(*expected)
    assert Time.parse(s=text) == Time(*expected)


@pytest.mark.parametrize("text", [
    "", "24:00:00", "12:60:00", "12:00:60", "024:00:00", "12:00", "12:00:00:00", "12::00", ":00:00",
    "12:00:", "12:00:00.", "12:00:00.1234567890", ".5", "12:00:00.5.5", " 12:00:00", "12:00:00 ",
    "+12:00:00", "12:00:00Z", "12:00:00,5", "T12:00:00", "12:00:00\0", "\u0661:00:00", "12:00:00.\u0665",
    "99999999999999999999999:00:00",
])
def test_parse_rejects(raises, text):
    with raises(ValueError, "Invalid time string: InvalidTime"):
        Time.parse(text)


def test_parse_wants_str(raises):
    with raises(TypeError, "'int' object is not an instance of 'str'", note="s"):
        Time.parse(5)
    with raises(TypeError, "'None' is not an instance of 'str'", note="s"):
        Time.parse(None)


def test_printing_normalises_and_parses_back():
    assert str(Time.parse("1:2:3")) == "01:02:03"
    assert str(Time.parse("12:00:00.120")) == "12:00:00.12"
    for ns in (1, 10, 100000000, 120000000, 999999999, 123456789):
        t = Time(23, 59, 59, ns)
        assert Time.parse(str(t)) == t


def test_ordering_equality_and_hash():
    assert Time(12, 0, 0) < Time(12, 0, 0, 1) < Time(12, 0, 1)
    assert Time(1, 2, 3, 1) > Time(1, 2, 3)
    assert Time(1, 2, 3) == Time(1, 2, 3, 0) and hash(Time(1, 2, 3)) == hash(Time(1, 2, 3, 0))
    assert (Time(1, 2, 3) == "01:02:03") is False
    with pytest.raises(TypeError):
        Time(1, 2, 3) < 5
    times = [Time(23, 0, 0), Time(0, 0, 0, 5), Time(12, 30, 0)]
    assert sorted(times) == [Time(0, 0, 0, 5), Time(12, 30, 0), Time(23, 0, 0)]


@pytest.mark.parametrize("fields", [(12, 30, 0, 250000000), (0, 0, 0, 0), (23, 59, 59, 999999999)])
def test_hash_message_is_hour_minute_second_then_nanosecond(fields):
    h, m, s, ns = fields
    assert hash(Time(*fields)) == siphash13(bytes([h, m, s]) + ns.to_bytes(4, "little"))


def test_hash_distinguishes_times():
    assert len({Time(1, 2, 3), Time(1, 2, 3, 1), Time(1, 2, 3)}) == 2


def test_properties_are_read_only():
    t = Time(1, 2, 3)
    with pytest.raises(AttributeError):
        t.hour = 5
    for name in ("hour", "minute", "second", "nanosecond"):
        with pytest.raises(AttributeError):
            setattr(t, name, 1)
        with pytest.raises(AttributeError):
            delattr(t, name)
    assert t.hour == 1


@pytest.mark.parametrize("fields", [(0, 0, 0, 0), (23, 59, 59, 999_999_999), (12, 0, 59, 1),
                                    (1, 2, 3, 123_456_789), (9, 5, 0, 250_000_000)])
def test_fields_read_back(fields):
    for t in (Time(*fields), Time.parse(str(Time(*fields)))):
        assert (t.hour, t.minute, t.second, t.nanosecond) == fields
        assert all(type(getattr(t, n)) is int for n in ("hour", "minute", "second", "nanosecond"))


@pytest.mark.skipif(IS_PYPY, reason="PyPy shows no docstrings of extension methods")
def test_docstrings():
    assert Time.__text_signature__ == "(hour, minute, second, nanosecond=0)"
    assert Time.parse.__doc__.startswith("Parse a time from ISO format (HH:MM:SS[.fffffffff]).")
    assert Time.seconds_since_midnight.__doc__ == "Get total seconds since midnight (ignoring nanoseconds)."
    assert Time.nanos_since_midnight.__text_signature__ == "($self)"
