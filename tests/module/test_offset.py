import random

import pytest

from quorvane import Date, DateTime, Duration, OffsetDateTime, Time, UtcOffset
from conftest import IS_PYPY, siphash13

I32_MIN, I32_MAX = -(2**31), 2**31 - 1
NS = 10**9
MIN_SECS, MAX_SECS = -67768100567971200, 67767976233532799
PARSE_MESSAGE = ("Invalid offset datetime string '{}'. "
                 "Expected RFC 3339 format: YYYY-MM-DDTHH:MM:SS[.fffffffff][Z|\u00b1HH:MM]")
LOCAL_OUT_OF_RANGE = "OffsetDateTime local representation out of range: OutOfRange"

# Every character with the Unicode White_Space property, which parse trims.
WHITE_SPACE = ("\t\n\x0b\x0c\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007"
               "\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000")


def offset(seconds):
    return UtcOffset.from_seconds(seconds)


def parse(text):
    return OffsetDateTime.parse(text)


def utc(text):
    return DateTime.parse(text)


def unprintable():
    """A value whose local form lies past the last date-time."""
    return OffsetDateTime.from_utc(utc("2147483647-12-31T23:00:00Z"), offset(3600))


def odt_hash_message(x):
    u, t = x.utc.date, x.utc.time
    return (u.year.to_bytes(4, "little", signed=True) + bytes([u.month, u.day, t.hour, t.minute, t.second])
            + t.nanosecond.to_bytes(4, "little") + x.offset.as_seconds().to_bytes(4, "little", signed=True))


# ---------------------------------------------------------------------------
# UtcOffset

@pytest.mark.parametrize("seconds,text", [
    (0, "+00:00"), (3600, "+01:00"), (19800, "+05:30"), (-12600, "-03:30"), (86400, "+24:00"),
    (-86400, "-24:00"), (86340, "+23:59"), (3659, "+01:00"), (-59, "-00:00"), (59, "+00:00"),
    (-1, "-00:00"),
])
def test_offset_text_repr_and_seconds(seconds, text):
    o = offset(seconds)
    assert str(o) == text
    assert repr(o) == f"UtcOffset.from_seconds({seconds})"
    assert eval(repr(o)) == o
    assert o.as_seconds() == seconds
    assert o.is_utc() is (seconds == 0)


@pytest.mark.parametrize("seconds", [86401, -86401, 100000, I32_MAX, I32_MIN])
def test_from_seconds_out_of_range(raises, seconds):
    with raises(ValueError, "Invalid offset: OutOfRange"):
        offset(seconds)


@pytest.mark.parametrize("seconds,message", [
    (I32_MAX + 1, "out of range integral type conversion attempted"),
    (I32_MIN - 1, "out of range integral type conversion attempted"),
    (2**63, None),  # the interpreter's own overflow beyond 64 bits
])
def test_from_seconds_beyond_32_bits(raises, seconds, message):
    with raises(OverflowError, message, note="seconds"):
        offset(seconds)


@pytest.mark.parametrize("args,seconds", [
    ((True, 23, 59), 86340), ((False, 23, 59), -86340), ((False, 5, 30), -19800),
    ((True, 5, 30), 19800), ((False, 0, 0), 0), ((True, 0, 0), 0), ((False, 0, 1), -60),
])
def test_from_hours_minutes(args, seconds):
    assert UtcOffset.from_hours_minutes(*args).as_seconds() == seconds


def test_from_hours_minutes_by_keyword_and_negative_zero():
    zero = UtcOffset.from_hours_minutes(sign_positive=False, hours=0, minutes=0)
    assert zero == offset(0) and hash(zero) == hash(offset(0))
    assert zero.is_utc() and offset(0).is_utc()
    assert str(zero) == "+00:00" and repr(zero) == "UtcOffset.from_seconds(0)"
    o = UtcOffset.from_hours_minutes(minutes=30, sign_positive=False, hours=5)
    assert (o.as_seconds(), str(o), repr(o)) == (-19800, "-05:30", "UtcOffset.from_seconds(-19800)")


@pytest.mark.parametrize("args", [(True, 24, 0), (True, 0, 60), (False, 24, 0), (False, 255, 0),
                                  (True, 0, 255), (False, 255, 255)])
def test_from_hours_minutes_out_of_range(raises, args):
    with raises(ValueError, "Invalid offset: OutOfRange"):
        UtcOffset.from_hours_minutes(*args)


@pytest.mark.parametrize("args,note", [
    ((True, 256, 0), "hours"), ((True, -1, 0), "hours"), ((True, 0, 256), "minutes"),
    ((False, 0, -1), "minutes"),
    # every argument is converted before the range is checked, in parameter order
    ((True, 24, 256), "minutes"), ((True, 256, -1), "hours"),
])
def test_from_hours_minutes_conversion_overflow(raises, args, note):
    with raises(OverflowError, "out of range integral type conversion attempted", note=note):
        UtcOffset.from_hours_minutes(*args)


@pytest.mark.parametrize("sign,message", [
    (1, "'int' object is not an instance of 'bool'"),
    (0, "'int' object is not an instance of 'bool'"),
    (1.0, "'float' object is not an instance of 'bool'"),
    ("True", "'str' object is not an instance of 'bool'"),
    (None, "'None' is not an instance of 'bool'"),
])
def test_sign_positive_must_be_a_bool(raises, sign, message):
    with raises(TypeError, message, note="sign_positive"):
        UtcOffset.from_hours_minutes(sign, 5, 30)
    # the sign is converted first, before a bad hours argument is looked at
    with raises(TypeError, message, note="sign_positive"):
        UtcOffset.from_hours_minutes(sign, 300, 0)


def test_sign_positive_takes_numpy_booleans(raises):
    np = pytest.importorskip("numpy")
    assert UtcOffset.from_hours_minutes(np.bool_(True), 5, 30).as_seconds() == 19800
    assert UtcOffset.from_hours_minutes(np.bool_(False), 5, 30).as_seconds() == -19800
    flags = np.array([True, False])
    assert UtcOffset.from_hours_minutes(flags[1], 1, 0).as_seconds() == -3600
    with raises(TypeError, f"'{type(np.int64(1)).__qualname__}' object is not an instance of 'bool'",
                note="sign_positive"):
        UtcOffset.from_hours_minutes(np.int64(1), 1, 0)
    with raises(TypeError, "'ndarray' object is not an instance of 'bool'", note="sign_positive"):
        UtcOffset.from_hours_minutes(np.array(True), 1, 0)


def test_offset_ordering_and_equality():
    assert offset(-3600) < offset(0) < offset(1) < offset(86400)
    assert offset(-86400) <= offset(-86400) and offset(5) >= offset(-5)
    assert offset(60) != offset(59) and not (offset(60) != offset(60))
    assert sorted([offset(3600), offset(-7200), offset(0)]) == [offset(-7200), offset(0), offset(3600)]
    assert (offset(0) == 0) is False and (offset(0) != 0) is True
    with pytest.raises(TypeError):
        offset(0) < 0


def test_offset_hash():
    assert hash(offset(3600)) == -6999854392838765814
    assert siphash13(bytes([0x10, 0x0E, 0, 0])) == -6999854392838765814
    for s in (0, 1, -1, 19800, -19800, 86400, -86400):
        assert hash(offset(s)) == siphash13(s.to_bytes(4, "little", signed=True))
    assert len({offset(3600), UtcOffset.from_hours_minutes(True, 1, 0), offset(-3600)}) == 2


# ---------------------------------------------------------------------------
# Both classes: no constructor, binding, receivers

@pytest.mark.parametrize("cls", [UtcOffset, OffsetDateTime])
def test_cannot_be_instantiated(cls):
    for call in (lambda: cls(), lambda: cls(0), lambda: cls.__new__(cls)):
        with pytest.raises(TypeError):
            call()


@pytest.mark.parametrize("call,message", [
    (lambda: UtcOffset.from_seconds(), "UtcOffset.from_seconds() missing 1 required positional argument: 'seconds'"),
    (lambda: UtcOffset.from_seconds(1, 2), "UtcOffset.from_seconds() takes 1 positional arguments but 2 were given"),
    (lambda: UtcOffset.from_seconds(secs=1), "UtcOffset.from_seconds() got an unexpected keyword argument 'secs'"),
    (lambda: UtcOffset.from_hours_minutes(True), "UtcOffset.from_hours_minutes() missing 2 required positional arguments: 'hours' and 'minutes'"),
    (lambda: UtcOffset.from_hours_minutes(), "UtcOffset.from_hours_minutes() missing 3 required positional arguments: 'sign_positive', 'hours', and 'minutes'"),
    (lambda: UtcOffset.from_hours_minutes(True, 1, 2, hours=1), "UtcOffset.from_hours_minutes() got multiple values for argument 'hours'"),
    (lambda: OffsetDateTime.from_utc(None), "OffsetDateTime.from_utc() missing 1 required positional argument: 'offset'"),
    (lambda: OffsetDateTime.from_local(None, None, None, None), "OffsetDateTime.from_local() takes 3 positional arguments but 4 were given"),
    (lambda: OffsetDateTime.from_local(None, None, tz=None), "OffsetDateTime.from_local() got an unexpected keyword argument 'tz'"),
    (lambda: parse("2024-01-01T00:00:00Z").add_duration(), "OffsetDateTime.add_duration() missing 1 required positional argument: 'dur'"),
    (lambda: parse("2024-01-01T00:00:00Z").difference(None, other=None), "OffsetDateTime.difference() got multiple values for argument 'other'"),
    (lambda: OffsetDateTime.parse(text="x"), "OffsetDateTime.parse() got an unexpected keyword argument 'text'"),
])
def test_binding_messages(raises, call, message):
    with raises(TypeError, message):
        call()


@pytest.mark.parametrize("method", ["as_seconds", "is_utc"])
def test_offset_methods_without_parameters_refuse_arguments(method):
    with pytest.raises(TypeError):
        getattr(offset(0), method)(1)


@pytest.mark.parametrize("method", ["to_local", "unix_timestamp", "unix_timestamp_nanos"])
def test_odt_methods_without_parameters_refuse_arguments(method):
    with pytest.raises(TypeError):
        getattr(parse("2024-01-01T00:00:00Z"), method)(1)


@pytest.mark.parametrize("call", [
    lambda: UtcOffset.as_seconds(5), lambda: UtcOffset.__str__(parse("2024-01-01T00:00:00Z")),
    lambda: UtcOffset.__hash__(None), lambda: UtcOffset.__lt__(1, offset(0)),
    lambda: OffsetDateTime.to_local(utc("2024-01-01T00:00:00Z")), lambda: OffsetDateTime.utc.__get__(5),
    lambda: OffsetDateTime.offset.__get__(offset(0)), lambda: OffsetDateTime.__repr__(offset(0)),
    lambda: OffsetDateTime.add_duration(offset(0), Duration.seconds(1)),
    lambda: OffsetDateTime.__eq__(utc("2024-01-01T00:00:00Z"), parse("2024-01-01T00:00:00Z")),
])
def test_foreign_receivers_are_refused(call):
    with pytest.raises(TypeError):
        call()


@pytest.mark.skipif(IS_PYPY, reason="PyPy shows no docstrings of extension methods")
def test_docstrings_and_signatures():
    signatures = {
        UtcOffset.from_seconds: "($cls, seconds)",
        UtcOffset.from_hours_minutes: "($cls, sign_positive, hours, minutes)",
        UtcOffset.as_seconds: "($self)", UtcOffset.is_utc: "($self)",
        OffsetDateTime.from_utc: "($cls, utc, offset)",
        OffsetDateTime.from_local: "($cls, date, time, offset)",
        OffsetDateTime.to_local: "($self)", OffsetDateTime.unix_timestamp: "($self)",
        OffsetDateTime.unix_timestamp_nanos: "($self)", OffsetDateTime.add_duration: "($self, dur)",
        OffsetDateTime.difference: "($self, other)", OffsetDateTime.parse: "($cls, s)",
    }
    for member, signature in signatures.items():
        assert member.__text_signature__ == signature, member
    assert UtcOffset.is_utc.__doc__ == "Check if this is UTC (offset = 0)."
    assert OffsetDateTime.to_local.__doc__ == (
        "Convert to local DateTime.\n\nReturns:\n    DateTime: The local DateTime.\n\n"
        "Raises:\n    ValueError: If the conversion fails.")
    assert OffsetDateTime.from_utc.__doc__.endswith(
        "offset: A UtcOffset instance.\n\nReturns:\n    OffsetDateTime: A new OffsetDateTime instance.")
    assert UtcOffset.__doc__ is None and OffsetDateTime.__doc__ is None
    assert OffsetDateTime.utc.__doc__ is None and OffsetDateTime.offset.__doc__ is None


# ---------------------------------------------------------------------------
# OffsetDateTime: parsing and printing

def test_parse_reads_local_time_and_offset():
    x = parse("2024-03-10T14:30:00+05:30")
    assert str(x) == "2024-03-10T14:30:00+05:30"
    assert repr(x) == "OffsetDateTime.parse('2024-03-10T14:30:00+05:30')"
    assert eval(repr(x)) == x
    assert x.utc == utc("2024-03-10T09:00:00Z") and type(x.utc) is DateTime
    assert x.offset.as_seconds() == 19800 and type(x.offset) is UtcOffset
    assert x.unix_timestamp() == 1710061200
    assert x.to_local() == utc("2024-03-10T14:30:00Z")
    assert str(x.to_local()) == "2024-03-10T14:30:00Z"


LOCAL = "2024-03-10T14:30:00"
LOCAL_SECS = 1710081000  # the Unix seconds of LOCAL read as UTC


@pytest.mark.parametrize("suffix,seconds", [
    ("Z", 0), ("z", 0), ("+05:30", 19800), ("-05:30", -19800), ("+5:30", 19800), ("-5:30", -19800),
    ("+05:3", 18180), ("+5:3", 18180), ("-5:3", -18180), ("+05:", 18000), ("+5:", 18000),
    ("-05:", -18000), ("+05", 18000), ("-05", -18000), ("+0530", 19800), ("-0530", -19800),
    ("+00:00", 0), ("-00:00", 0), ("-00", 0), ("+23:59", 86340), ("-2359", -86340), ("+00:01", 60),
    ("-0:0", 0), ("+09:05", 32700),
])
def test_parse_offset_forms(suffix, seconds):
    x = parse(LOCAL + suffix)
    assert x.offset.as_seconds() == seconds
    assert x.to_local() == utc(LOCAL + "Z")
    assert x.unix_timestamp() == LOCAL_SECS - seconds
    expected_suffix = "Z" if seconds == 0 else str(offset(seconds))
    assert str(x) == LOCAL + expected_suffix


@pytest.mark.parametrize("text", [
    "2024-03-10t14:30:00Z",            # a lowercase t is no separator
    "2024-03-10T14:30:00",             # the offset is mandatory
    "2024-03-10T14:30:00 +05:30",      # no space before the offset
    "2024-03-10T14:30:00+05:30Z",
    "2024-03-10T14:30:00+5", "2024-03-10T14:30:00+530", "2024-03-10T14:30:00+24:00",
    "2024-03-10T14:30:00+05:60", "2024-03-10T14:30:00+05:30:00", "2024-03-10T14:30:00+ab:cd",
    "2024-03-10T14:30:00+", "2024-03-10T14:30:00-", "2024-03-10T14:30:00+0", "2024-03-10T14:30:00+:",
    "2024-03-10T14:30:00+:30", "2024-03-10T14:30:00+123:00", "2024-03-10T14:30:00+05:300",
    "2024-03-10T14:30:00+05:3a", "2024-03-10T14:30:00+053", "2024-03-10T14:30:00+05300",
    "2024-03-10T14:30:00+\u0660\u0665:30", "2024-03-10T14:30:00+\uff10\uff15:30",
    "2024-03-10T14:30:00+-05:30", "2024-03-10T14:30:00\u3000+05:30",
    "2024-03-10 T14:30:00Z", "2024-03-10T 14:30:00Z", "2024-03-10\u3000T14:30:00Z",
    "", " ", "Z", "T", "2024-03-10", "T14:30:00Z", "2024-03-10T", "2024-03-10TZ",
    "2023-02-29T00:00:00Z", "2024-03-10T24:00:00Z", "2024-03-10T14:30Z", "2024-03-10T14:30:00.Z",
    "2024-03-10T14:30:00.1234567890Z", "2024-03-10T14:30:60+01:00",
    # the UTC instant lies outside the date-time range
    "-2147483648-01-01T00:00:00+00:01", "2147483647-12-31T23:59:59.999999999-00:01",
    "2147483648-01-01T00:00:00+01:00",
    # characters that are not White_Space stay
    "\u200b2024-03-10T14:30:00Z", "2024-03-10T14:30:00Z\ufeff", "\x1c2024-03-10T14:30:00Z",
    "2024-03-10T14:30:00Z\u180e", "2024-03-10T14:30:00Z\u2030", "\u20602024-03-10T14:30:00Z",
    "2024-03-10T14:30:00Z\u205e", "\u30012024-03-10T14:30:00Z", "2024-03-10T14:30:00Z\u1681",
    "2024-03-10T14:30:00Z\x00",
])
def test_parse_rejects(raises, text):
    with raises(ValueError, PARSE_MESSAGE.format(text)):
        parse(text)


@pytest.mark.parametrize("text", [" 2024-03-10T14:30:00 ", "\t2024x\n", "\u3000\u00b1\u3000", "日本😀",
                                  "a\x00b", "'quoted'", "{}"])
def test_parse_message_quotes_the_argument_as_passed(raises, text):
    with raises(ValueError, PARSE_MESSAGE.format(text)):
        OffsetDateTime.parse(s=text)


@pytest.mark.parametrize("space", list(WHITE_SPACE))
def test_parse_trims_white_space_at_both_ends(space):
    expected = parse("2024-03-10T14:30:00+05:30")
    assert parse(space + "2024-03-10T14:30:00+05:30") == expected
    assert parse("2024-03-10T14:30:00+05:30" + space) == expected
    assert parse(space * 3 + "2024-03-10T14:30:00+05:30" + space * 2) == expected


def test_parse_trims_mixed_white_space_and_space_separates():
    assert parse(" 2024-03-10T14:30:00Z\n") == parse("2024-03-10T14:30:00Z")
    assert parse(WHITE_SPACE + "2024-03-10 14:30:00z" + WHITE_SPACE[::-1]) == parse("2024-03-10T14:30:00Z")
    assert str(parse("\u2029\u30002024-03-10 14:30:00-01:00\u3000\u2029")) == "2024-03-10T14:30:00-01:00"


@pytest.mark.parametrize("bad,message", [
    (5, "'int' object is not an instance of 'str'"),
    (None, "'None' is not an instance of 'str'"),
    (b"2024-03-10T14:30:00Z", "'bytes' object is not an instance of 'str'"),
])
def test_parse_wants_str(raises, bad, message):
    with raises(TypeError, message, note="s"):
        parse(bad)


def test_parse_lone_surrogate(raises):
    with raises(UnicodeEncodeError, None, note="s"):
        parse("2024-03-10T14:30:00Z\ud800")


@pytest.mark.parametrize("utc_text,seconds,text", [
    ("2024-01-01T12:00:00Z", 0, "2024-01-01T12:00:00Z"),
    ("2024-01-01T12:00:00Z", 3600, "2024-01-01T13:00:00+01:00"),
    ("2024-01-01T00:30:00Z", -3600, "2023-12-31T23:30:00-01:00"),
    ("2024-01-01T12:00:00.5Z", 19800, "2024-01-01T17:30:00.5+05:30"),
    ("2024-01-01T12:00:00Z", 30, "2024-01-01T12:00:30+00:00"),
    ("2024-01-01T12:00:00Z", -1, "2024-01-01T11:59:59-00:00"),
    ("2024-12-31T23:00:00Z", 86400, "2025-01-01T23:00:00+24:00"),
    ("0000-03-01T00:00:00.000000001Z", -86400, "0000-02-29T00:00:00.000000001-24:00"),
    ("2147483647-12-31T22:59:59Z", 3600, "2147483647-12-31T23:59:59+01:00"),
    ("2147483647-12-31T23:00:00Z", 3599, "2147483647-12-31T23:59:59+00:59"),
    ("-2147483648-01-01T01:00:00Z", -3600, "-2147483648-01-01T00:00:00-01:00"),
])
def test_printing_from_utc(utc_text, seconds, text):
    x = OffsetDateTime.from_utc(utc(utc_text), offset(seconds))
    assert str(x) == text
    assert repr(x) == f"OffsetDateTime.parse('{text}')"


def test_longest_repr():
    x = OffsetDateTime.from_local(Date(I32_MIN, 1, 1), Time(0, 0, 0, 123456789), offset(-36000))
    text = "-2147483648-01-01T00:00:00.123456789-10:00"
    assert str(x) == text
    assert repr(x) == f"OffsetDateTime.parse('{text}')"
    assert eval(repr(x)) == x


# ---------------------------------------------------------------------------
# OffsetDateTime: values whose local form is out of range

@pytest.mark.parametrize("make", [
    unprintable,
    lambda: OffsetDateTime.from_utc(utc("-2147483648-01-01T00:00:00Z"), offset(-1)),
    lambda: OffsetDateTime.from_utc(utc("2147483647-12-31T23:59:59.999999999Z"), offset(1)),
    lambda: OffsetDateTime.from_utc(utc("2147483647-12-31T22:00:00Z"), offset(3600)).add_duration(
        Duration.seconds(90 * 60)),
])
def test_unrepresentable_local_form(raises, make):
    x = make()
    with raises(ValueError, "Local datetime out of range: OutOfRange"):
        x.to_local()
    for show in (str, repr):
        with pytest.raises(BaseException) as info:
            show(x)
        assert not isinstance(info.value, Exception)
        assert type(info.value).__mro__[1] is BaseException
        assert info.value.args == (LOCAL_OUT_OF_RANGE,)
    # everything else still works
    same = OffsetDateTime.from_utc(x.utc, x.offset)
    assert x == same and hash(x) == hash(same) and hash(x) == siphash13(odt_hash_message(x))
    assert x.unix_timestamp() == x.utc.unix_timestamp()
    assert x.unix_timestamp_nanos() == x.utc.unix_timestamp_nanos()
    assert x.difference(same) == Duration.nanoseconds(0)
    assert x <= same and x >= same and not x < same
    assert (x < parse("2024-01-01T00:00:00Z")) is (x.unix_timestamp() < 0)


def test_unrepresentable_value_comes_back_into_range():
    x = unprintable()
    assert x.add_duration(Duration.seconds(-1)).to_local() == utc("2147483647-12-31T23:59:59Z")
    assert str(x.add_duration(Duration.seconds(-3600))) == "2147483647-12-31T23:00:00+01:00"
    assert x.difference(parse("2147483647-12-31T23:00:00Z")) == Duration.nanoseconds(0)


# ---------------------------------------------------------------------------
# OffsetDateTime: construction

def test_from_utc_keeps_both_fields():
    u = utc("2024-01-01T12:00:00.25Z")
    x = OffsetDateTime.from_utc(utc=u, offset=offset(-3600))
    assert x.utc == u and x.offset == offset(-3600)
    assert OffsetDateTime.from_utc(u, offset(-3600)) == x
    assert str(x) == "2024-01-01T11:00:00.25-01:00"


@pytest.mark.parametrize("date,time,seconds", [
    (Date(2024, 1, 1), Time(0, 30, 0), 3600),
    (Date(I32_MIN, 1, 1), Time(0, 0, 0), 0),
    (Date(I32_MIN, 1, 1), Time(0, 0, 0), -1),
    (Date(I32_MIN, 1, 1), Time(0, 0, 0), -86400),
    (Date(I32_MAX, 12, 31), Time(23, 59, 59, NS - 1), 0),
    (Date(I32_MAX, 12, 31), Time(23, 59, 59, NS - 1), 86400),
    (Date(0, 2, 29), Time(12, 0, 0, 1), -19800),
])
def test_from_local_round_trips(date, time, seconds):
    x = OffsetDateTime.from_local(date, time, offset(seconds))
    assert x.to_local() == DateTime(date, time)
    assert x.unix_timestamp() == DateTime(date, time).unix_timestamp() - seconds
    assert OffsetDateTime.from_local(time=time, offset=offset(seconds), date=date) == x


def test_from_local_shifts_to_utc():
    x = OffsetDateTime.from_local(Date(2024, 1, 1), Time(0, 30, 0), offset(3600))
    assert x == parse("2024-01-01T00:30:00+01:00")
    assert x.utc == utc("2023-12-31T23:30:00Z")


@pytest.mark.parametrize("date,time,seconds", [
    (Date(I32_MIN, 1, 1), Time(0, 0, 0), 1),
    (Date(I32_MIN, 1, 1), Time(0, 59, 59, NS - 1), 3600),
    (Date(I32_MAX, 12, 31), Time(23, 59, 59, NS - 1), -1),
    (Date(I32_MAX, 12, 31), Time(0, 0, 0), -86400),
])
def test_from_local_out_of_range(raises, date, time, seconds):
    with raises(ValueError, "Invalid local datetime: OutOfRange"):
        OffsetDateTime.from_local(date, time, offset(seconds))


@pytest.mark.parametrize("call,note,message", [
    (lambda: OffsetDateTime.from_utc(Date(2024, 1, 1), offset(0)), "utc", "'Date' object is not an instance of 'DateTime'"),
    (lambda: OffsetDateTime.from_utc(parse("2024-01-01T00:00:00Z"), offset(0)), "utc", "'OffsetDateTime' object is not an instance of 'DateTime'"),
    (lambda: OffsetDateTime.from_utc(utc("2024-01-01T00:00:00Z"), 3600), "offset", "'int' object is not an instance of 'UtcOffset'"),
    (lambda: OffsetDateTime.from_utc(None, None), "utc", "'None' is not an instance of 'DateTime'"),
    (lambda: OffsetDateTime.from_local(Time(0, 0, 0), Date(2024, 1, 1), offset(0)), "date", "'Time' object is not an instance of 'Date'"),
    (lambda: OffsetDateTime.from_local(Date(2024, 1, 1), None, None), "time", "'None' is not an instance of 'Time'"),
    (lambda: OffsetDateTime.from_local(Date(2024, 1, 1), Time(0, 0, 0), "+01:00"), "offset", "'str' object is not an instance of 'UtcOffset'"),
    (lambda: parse("2024-01-01T00:00:00Z").add_duration(3600), "dur", "'int' object is not an instance of 'Duration'"),
    (lambda: parse("2024-01-01T00:00:00Z").difference(utc("2024-01-01T00:00:00Z")), "other", "'DateTime' object is not an instance of 'OffsetDateTime'"),
])
def test_argument_types(raises, call, note, message):
    with raises(TypeError, message, note=note):
        call()


def test_properties_are_fresh_and_read_only():
    x = parse("2024-03-10T14:30:00+05:30")
    assert x.utc is not x.utc and x.utc == x.utc
    assert x.offset is not x.offset and x.offset == x.offset
    for name in ("utc", "offset"):
        with pytest.raises(AttributeError):
            setattr(x, name, None)
    assert x == parse("2024-03-10T14:30:00+05:30")


# ---------------------------------------------------------------------------
# OffsetDateTime: instants, arithmetic, comparison, hashing

@pytest.mark.parametrize("text,seconds,nanos", [
    ("2024-01-01T01:00:00+01:00", 1704067200, 1704067200 * NS),
    ("1970-01-01T00:00:00Z", 0, 0),
    ("1970-01-01T00:59:59.5+01:00", -1, -NS // 2),
    ("-2147483648-01-01T00:00:00Z", MIN_SECS, MIN_SECS * NS),
    ("2147483647-12-31T23:59:59.999999999Z", MAX_SECS, MAX_SECS * NS + NS - 1),
])
def test_unix_timestamps(text, seconds, nanos):
    x = parse(text)
    assert x.unix_timestamp() == seconds
    assert x.unix_timestamp_nanos() == nanos


def test_difference_ignores_offsets():
    a, b = parse("2024-01-01T12:00:00+01:00"), parse("2024-01-01T12:00:00Z")
    assert a.difference(b) == Duration.seconds(-3600)
    assert b.difference(other=a).total_nanos() == 3600 * NS
    first = parse("-2147483648-01-01T00:00:00Z")
    last = parse("2147483647-12-31T23:59:59.999999999+05:00")
    assert last.difference(first).total_nanos() == (MAX_SECS - 5 * 3600 - MIN_SECS) * NS + NS - 1
    assert type(a.difference(b)) is Duration


def test_add_duration_keeps_the_offset():
    x = parse("2024-01-01T23:30:00+01:00")
    later = x.add_duration(Duration.seconds(3600))
    assert str(later) == "2024-01-02T00:30:00+01:00"
    assert later.offset == x.offset and type(later) is OffsetDateTime
    assert str(x.add_duration(dur=Duration.nanoseconds(-1))) == "2024-01-01T23:29:59.999999999+01:00"
    assert x.add_duration(Duration.nanoseconds(0)) == x


@pytest.mark.parametrize("text,nanos", [
    ("2147483647-12-31T23:59:59.999999999Z", 1),
    ("2147483647-12-31T22:59:59-01:00", 2 * 3600 * NS),
    ("-2147483648-01-01T00:00:00Z", -1),
    ("2024-01-01T00:00:00Z", 2**127 - 1),
    ("2024-01-01T00:00:00Z", -(2**127)),
    ("2024-01-01T00:00:00Z", 2**63 * NS),
])
def test_add_duration_out_of_range(raises, text, nanos):
    with raises(ValueError, "DateTime out of range: OutOfRange"):
        parse(text).add_duration(Duration.nanoseconds(nanos))


def test_same_instant_under_two_offsets_orders_alike_but_is_not_equal():
    a, b = parse("2024-01-01T12:00:00Z"), parse("2024-01-01T13:00:00+01:00")
    assert (a == b) is False and (a != b) is True
    assert (a < b) is False and (a > b) is False
    assert (a <= b) is True and (a >= b) is True
    assert len({a, b}) == 2
    assert a.difference(b) == Duration.nanoseconds(0)
    assert a.unix_timestamp() == b.unix_timestamp() == 1704110400


def test_order_is_by_instant_not_by_local_fields():
    early = parse("2024-01-01T12:30:00+05:00")   # 07:30 UTC
    late = parse("2024-01-01T10:00:00Z")
    assert early < late and late > early and early <= late and not early >= late
    assert early != late
    values = [parse("2024-01-01T10:00:00.000000001Z"), late, early, parse("2023-12-31T23:00:00-12:00")]
    assert [str(v) for v in sorted(values)] == [
        "2024-01-01T12:30:00+05:00", "2024-01-01T10:00:00Z", "2024-01-01T10:00:00.000000001Z",
        "2023-12-31T23:00:00-12:00"]


def test_equality_needs_every_field():
    x = parse("2024-03-10T14:30:00.000000001+05:30")
    assert x == parse("2024-03-10 14:30:00.000000001+0530") and not (x != x)
    for other in ("2024-03-10T14:30:00.000000002+05:30", "2024-03-10T14:30:00.000000001+05:31",
                  "2025-03-10T14:30:00.000000001+05:30"):
        assert x != parse(other) and not (x == parse(other))
    # an offset one second off prints alike but is another value
    seconds_apart = OffsetDateTime.from_utc(x.utc.add_duration(Duration.seconds(-1)), offset(19801))
    assert str(seconds_apart) == str(x)
    assert x != seconds_apart and x > seconds_apart and hash(x) != hash(seconds_apart)


def test_comparison_with_other_types():
    x = parse("2024-01-01T12:00:00Z")
    assert (x == x.utc) is False and (x != x.utc) is True
    assert (x == str(x)) is False and (x == x.offset) is False
    assert x.__eq__(x.utc) is NotImplemented and x.__lt__(5) is NotImplemented
    for op in (lambda: x < x.utc, lambda: x >= 0, lambda: None > x):
        with pytest.raises(TypeError):
            op()


def test_hash():
    x = parse("2024-03-10T14:30:00+05:30")
    message = bytes.fromhex("e8070000030a09000000000000584d0000")
    assert odt_hash_message(x) == message
    assert hash(x) == siphash13(message) == -4889226247874126108
    for text in ("2024-01-01T12:00:00Z", "1969-12-31T23:59:59.999999999-23:59",
                 "-2147483648-01-01T00:00:00-00:01", "2147483647-12-31T23:59:59.5+00:00"):
        assert hash(parse(text)) == siphash13(odt_hash_message(parse(text))), text
    odd = OffsetDateTime.from_utc(utc("2024-01-01T00:00:00Z"), offset(-86400))
    assert hash(odd) == siphash13(odt_hash_message(odd))
    assert hash(parse("2024-03-10T14:30:00+05:30")) == hash(parse(" 2024-03-10 14:30:00+0530"))


# ---------------------------------------------------------------------------
# Printed values parse back

def test_printed_values_parse_back():
    rng = random.Random(20240310)
    near_ends = [MIN_SECS, MAX_SECS - 2 * 86400]
    checked = skipped = 0
    for _ in range(3000):
        if rng.random() < 0.1:
            secs = rng.choice(near_ends) + rng.randrange(2 * 86400)
        else:
            secs = rng.randint(MIN_SECS, MAX_SECS)
        nanos = rng.choice([0, rng.randrange(NS), rng.randrange(1000) * 10**6])
        o = UtcOffset.from_hours_minutes(rng.random() < 0.5, rng.randrange(24), rng.randrange(60))
        x = OffsetDateTime.from_utc(DateTime.from_unix_timestamp(secs, nanos), o)
        try:
            text = str(x)
        except BaseException as error:  # the local form lies outside the range
            assert type(error).__mro__[1] is BaseException and error.args == (LOCAL_OUT_OF_RANGE,)
            with pytest.raises(ValueError):
                x.to_local()
            skipped += 1
            continue
        back = OffsetDateTime.parse(text)
        assert back == x, text
        assert eval(repr(x)) == x
        assert back.to_local() == x.to_local()
        checked += 1
    # the draws near the ends must have hit both outcomes
    assert checked > 0 and skipped > 0


def test_local_field_shortcuts_and_rounding():
    odt = OffsetDateTime.parse("2024-02-29T23:45:30.5+05:30")
    assert (odt.year, odt.month, odt.day, odt.hour, odt.minute, odt.second, odt.nanosecond) == (
        2024, 2, 29, 23, 45, 30, 500000000)
    assert str(odt.floor(Duration.hours(1))) == "2024-02-29T23:00:00+05:30"
    assert str(odt.ceil(Duration.minutes(30))) == "2024-03-01T00:00:00+05:30"
    assert str(odt.round(Duration.days(1))) == "2024-03-01T00:00:00+05:30"
    assert str(odt.round(Duration.seconds(1))) == "2024-02-29T23:45:30+05:30"
    assert (odt.unix_timestamp_millis(), odt.unix_timestamp_micros()) == (1709230530500,
                                                                          1709230530500000)
    with pytest.raises(ValueError, match="^Invalid rounding unit"):
        odt.floor(Duration.minutes(7))


def test_local_form_beyond_the_range():
    last = DateTime.parse("2147483647-12-31T23:59:59Z")
    odt = OffsetDateTime.from_utc(last, UtcOffset.from_seconds(3600))
    for read in (lambda: odt.year, lambda: odt.nanosecond):
        with pytest.raises(ValueError, match="^Local datetime out of range: OutOfRange$"):
            read()
    with pytest.raises(ValueError, match="^DateTime out of range: beyond the years -2147483648 to 2147483647$"):
        odt.floor(Duration.hours(1))
    edge = OffsetDateTime.from_utc(last, UtcOffset.from_seconds(0))
    with pytest.raises(ValueError, match="^DateTime out of range: beyond the years -2147483648 to 2147483647$"):
        edge.ceil(Duration.hours(1))
    # The local form is in range, but midnight before it is not under this offset.
    east = OffsetDateTime.from_utc(DateTime.parse("-2147483648-01-01T00:30:00Z"),
                                   UtcOffset.from_seconds(3600))
    assert str(east.floor(Duration.hours(1))) == "-2147483648-01-01T01:00:00+01:00"
    with pytest.raises(ValueError, match="^DateTime out of range: beyond the years -2147483648 to 2147483647$"):
        east.floor(Duration.days(1))
