"""format() of Date, Time, DateTime and OffsetDateTime: strftime's
locale-independent directives, equal to the standard library's strftime for
the years it holds, and at least four year digits with a sign elsewhere."""
import datetime as std
import os
import re

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from quorvane import Date, DateTime, Duration, OffsetDateTime, Time, UtcOffset

PROPERTY = settings(
    max_examples=int(os.environ.get("QUORVANE_PROPERTY_EXAMPLES", "200")) * 2,
    deadline=None,
    suppress_health_check=[HealthCheck.too_slow],
)

NS = 10**9
I32_MIN, I32_MAX = -(2**31), 2**31 - 1
DIRECTIVES = ["%a", "%A", "%b", "%B", "%d", "%j", "%m", "%y", "%Y", "%G", "%V", "%u", "%w",
              "%H", "%I", "%p", "%M", "%S", "%f", "%z", "%%"]
LITERALS = st.text(alphabet=st.characters(min_codepoint=32, max_codepoint=126,
                                          blacklist_characters="%"), max_size=4)
patterns = st.lists(st.one_of(st.sampled_from(DIRECTIVES), LITERALS), min_size=1,
                    max_size=12).map("".join).filter(bool)  # "" is str(), tested below
times = st.builds(Time, st.integers(0, 23), st.integers(0, 59), st.integers(0, 59),
                  st.one_of(st.integers(0, NS - 1), st.sampled_from([0, 1, 999, 1000, NS - 1])))
four_digit_dates = st.dates(min_value=std.date(1000, 1, 1), max_value=std.date(9999, 12, 31)).map(
    lambda d: Date(d.year, d.month, d.day))
# Offsets the standard library holds: strictly inside a day, whole seconds.
offsets = st.one_of(st.integers(-1439, 1439).map(lambda m: m * 60), st.integers(-86399, 86399),
                    st.sampled_from([0, 1, -1, 86399, -86399])).map(UtcOffset.from_seconds)


# ---------------------------------------------------------------------------
# Years 1000 to 9999: exactly what strftime prints

@PROPERTY
@given(four_digit_dates, patterns)
def test_date_matches_strftime(d, pattern):
    assert format(d, pattern) == d.to_stdlib().strftime(pattern)


@PROPERTY
@given(times, patterns)
def test_time_matches_strftime(t, pattern):
    assert format(t, pattern) == t.to_stdlib().strftime(pattern)


@PROPERTY
@given(four_digit_dates, times, patterns)
def test_datetime_matches_strftime(d, t, pattern):
    dt = DateTime(d, t)
    assert format(dt, pattern) == dt.to_stdlib().strftime(pattern)
    assert f"{dt:{pattern}}" == format(dt, pattern)


@PROPERTY
@given(four_digit_dates, times, offsets, patterns)
def test_offset_datetime_matches_strftime_in_its_offset(d, t, offset, pattern):
    odt = OffsetDateTime.from_local(d, t, offset)
    # strftime prints %z of an offset with seconds as +HHMMSS; so does format.
    assert format(odt, pattern) == odt.to_stdlib().strftime(pattern)


# ---------------------------------------------------------------------------
# Other years: the calendar repeats every 400 years, so a date 400k years
# away shows every field but the year as strftime shows it there.

YEAR_DIRECTIVES = {"%Y", "%G", "%y"}


def expected_text(d, pattern):
    shift = (2000 - d.year) // 400 * 400
    twin = std.date(d.year + shift, d.month, d.day)
    iso_year = twin.isocalendar()[0] - shift
    out = []
    for token in re.findall(r"%.|[^%]+", pattern):
        if token == "%Y":
            out.append(f"{'-' if d.year < 0 else ''}{abs(d.year):04d}")
        elif token == "%G":
            out.append(f"{'-' if iso_year < 0 else ''}{abs(iso_year):04d}")
        elif token == "%y":
            out.append(f"{abs(d.year) % 100:02d}")
        else:
            out.append(twin.strftime(token))
    return "".join(out)


far_years = st.one_of(st.integers(0, 999), st.integers(-9999, -1), st.integers(10000, I32_MAX),
                      st.integers(I32_MIN, -10000), st.sampled_from([I32_MIN, I32_MAX, 0, -1]))
far_dates = st.builds(lambda y, m, d: Date(y, m, min(d, 28 if m == 2 else 30)),
                      far_years, st.integers(1, 12), st.integers(1, 31))


@PROPERTY
@given(far_dates, patterns)
def test_other_years_print_four_digits_and_a_sign(d, pattern):
    assert format(d, pattern) == expected_text(d, pattern)


@pytest.mark.parametrize("d,text", [
    (Date(5, 6, 1), "0005 05 0005"), (Date(-44, 3, 15), "-0044 44 -0044"),
    (Date(0, 1, 1), "0000 00 -0001"), (Date(999, 12, 31), "0999 99 1000"),
    (Date(12345, 6, 1), "12345 45 12345"), (Date(I32_MIN, 1, 1), "-2147483648 48 -2147483648"),
    (Date(I32_MAX, 12, 31), "2147483647 47 2147483648"),
])
def test_years_outside_the_standard_library(d, text):
    assert format(d, "%Y %y %G") == text
    assert format(DateTime(d, Time(0, 0, 0)), "%Y %y %G") == text


# ---------------------------------------------------------------------------
# What each class shows

@pytest.mark.parametrize("value", [
    Date(2024, 2, 29), Date(-44, 3, 15), Time(23, 59, 59, 999999999),
    DateTime.parse("2024-01-15T12:30:45.5Z"), OffsetDateTime.parse("2024-03-10T14:30:00+05:30"),
    OffsetDateTime.parse("-0001-01-01T00:00:00Z"),
])
def test_empty_spec_is_str(value):
    assert format(value, "") == format(value) == f"{value}" == str(value)


def test_fields_a_class_does_not_have_print_as_strftime_prints_them():
    # A date is at midnight, a time on 1900-01-01, and neither has an offset.
    assert format(Date(2024, 2, 29), "%H:%M:%S.%f %N %I %p [%z]") == "00:00:00.000000 000000000 12 AM []"
    assert format(Time(13, 5, 9), "%Y-%m-%d %a %j %G-W%V-%u %w [%z]") == \
        "1900-01-01 Mon 001 1900-W01-1 1 []"
    assert format(DateTime.parse("2024-01-15T12:30:45Z"), "%z") == "+0000"


@pytest.mark.parametrize("seconds,text", [
    (0, "+0000"), (19800, "+0530"), (-3600, "-0100"), (3661, "+010101"), (-30, "-000030"),
    (86400, "+2400"), (-86400, "-2400"),
])
def test_offsets(seconds, text):
    odt = OffsetDateTime.from_utc(DateTime.parse("2024-01-01T00:00:00Z"),
                                  UtcOffset.from_seconds(seconds))
    assert format(odt, "%z") == text


def test_local_fields_of_an_offset_datetime():
    odt = OffsetDateTime.parse("2024-03-10T23:30:00.000000007-05:00")
    assert format(odt, "%Y-%m-%d %H:%M:%S.%N %z") == "2024-03-10 23:30:00.000000007 -0500"


def test_nanoseconds_and_microseconds():
    t = Time(1, 2, 3, 123456789)
    assert format(t, "%f|%N") == "123456|123456789"
    assert format(Time(1, 2, 3, 999), "%f|%N") == "000000|000000999"
    dt = DateTime.from_unix_timestamp(-1, 999999999)
    assert format(dt, "%S.%f %S.%N") == "59.999999 59.999999999"


def test_text_around_directives_is_kept_whatever_it_is():
    d = Date(2024, 2, 29)
    assert format(d, "Été %d.%m — 日本 %Y \U0001F600") == "Été 29.02 — 日本 2024 \U0001F600"
    assert format(d, "a\x00b%%c") == "a\x00b%c"
    long_ascii = "%Y-%m-%d " * 100
    assert format(d, long_ascii) == "2024-02-29 " * 100
    long_text = "ü %A " * 100
    assert format(d, long_text) == "ü Thursday " * 100


@pytest.mark.parametrize("spec,message", [
    ("%Q", "Invalid format: unknown directive '%Q'"),
    ("%Y-%q", "Invalid format: unknown directive '%q'"),
    ("%c", "Invalid format: unknown directive '%c'"),
    ("%Z", "Invalid format: unknown directive '%Z'"),
    ("% ", "Invalid format: unknown directive '% '"),
    ("%%%E", "Invalid format: unknown directive '%E'"),
    ("x%é", "Invalid format: unknown directive '%é'"),
    ("%\U0001F600", "Invalid format: unknown directive '%\U0001F600'"),
    ("%", "Invalid format: lone '%' at the end"),
    ("%Y%", "Invalid format: lone '%' at the end"),
    ("%%%", "Invalid format: lone '%' at the end"),
    ("%Q%", "Invalid format: unknown directive '%Q'"),
])
def test_faulty_patterns(raises, spec, message):
    values = [Date(2024, 1, 1), Time(1, 2, 3), DateTime.parse("2024-01-01T00:00:00Z"),
              OffsetDateTime.parse("2024-01-01T00:00:00+01:00")]
    for value in values:
        with raises(ValueError, message):
            format(value, spec)
        with raises(ValueError, message):
            format(value, "%Y" * 100 + spec)  # longer than the text printed on the stack


@pytest.mark.parametrize("cls,value", [
    (Date, Date(2024, 1, 1)), (Time, Time(1, 2, 3)),
    (DateTime, DateTime.parse("2024-01-01T00:00:00Z")),
    (OffsetDateTime, OffsetDateTime.parse("2024-01-01T00:00:00+01:00")),
])
def test_spec_must_be_a_str_and_the_receiver_the_class(raises, cls, value):
    with raises(TypeError, "'int' object is not an instance of 'str'", note="format_spec"):
        value.__format__(5)
    with raises(TypeError, "'None' is not an instance of 'str'", note="format_spec"):
        cls.__format__(value, None)
    with pytest.raises(TypeError):
        cls.__format__(Duration.seconds(1), "%Y")
    with pytest.raises(TypeError):
        value.__format__()
    with pytest.raises(TypeError):
        value.__format__("%Y", "%Y")
    with pytest.raises(UnicodeEncodeError):
        format(value, "%Y\ud800")


def test_str_subclass_spec():
    class Spec(str):
        pass

    assert format(Date(2024, 1, 1), Spec("%d/%m/%Y")) == "01/01/2024"


def test_offset_datetime_without_a_local_form():
    x = OffsetDateTime.from_utc(DateTime.parse("2147483647-12-31T23:00:00Z"),
                                UtcOffset.from_seconds(3600))
    with pytest.raises(ValueError, match="^Local datetime out of range: OutOfRange$"):
        format(x, "%Y")
    # The empty spec is str(), which refuses as str() does.
    with pytest.raises(BaseException) as from_format:
        format(x, "")
    with pytest.raises(BaseException) as from_str:
        str(x)
    assert type(from_format.value) is type(from_str.value)
    assert from_format.value.args == from_str.value.args
