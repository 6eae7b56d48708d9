"""parse_format() of Date, Time, DateTime and OffsetDateTime: the inverse of
format(), equal to the standard library's strptime on the texts both read,
with every fault named by its position and directive."""
import datetime as std
import os
import re
import subprocess
import sys
import textwrap

import pytest
from hypothesis import HealthCheck, assume, given, settings, strategies as st

from quorvane import Date, DateTime, OffsetDateTime, Time, UtcOffset

PROPERTY = settings(
    max_examples=int(os.environ.get("QUORVANE_PROPERTY_EXAMPLES", "200")) * 2,
    deadline=None,
    suppress_health_check=[HealthCheck.too_slow],
)

NS = 10**9
I32_MIN, I32_MAX = -(2**31), 2**31 - 1
UTC = std.timezone.utc
DIGIT_DIRECTIVES = {"%d", "%m", "%j", "%y", "%Y", "%G", "%V", "%u", "%w", "%H", "%I", "%M",
                    "%S", "%f", "%N"}

times = st.builds(Time, st.integers(0, 23), st.integers(0, 59), st.integers(0, 59),
                  st.one_of(st.integers(0, NS - 1), st.sampled_from([0, 1, 999, 1000, NS - 1])))
# Literal text between directives: anything but '%', digits and letters included.
literals = st.text(alphabet=st.characters(min_codepoint=32, max_codepoint=0x10FFFF,
                                          blacklist_categories=("Cs",),
                                          blacklist_characters="%"), min_size=1, max_size=3)


def joined(tokens, needs_gap):
    """The pattern of the tokens, with a space after each directive for which
    needs_gap is true when the next token reads a digit first: there format()
    would print a text that two readings fit."""
    out = []
    for i, token in enumerate(tokens):
        out.append(token)
        following = tokens[i + 1] if i + 1 < len(tokens) else ""
        reads_digit = following in DIGIT_DIRECTIVES or following[:1].isdigit()
        if needs_gap(token) and reads_digit:
            out.append(" ")
    return "".join(out)


# ---------------------------------------------------------------------------
# The inverse of format() across the whole range

DATE_CORES = [["%Y", "%m", "%d"], ["%Y", "%b", "%d"], ["%Y", "%B", "%d"], ["%Y", "%j"],
              ["%G", "%V", "%u"], ["%G", "%V", "%a"], ["%G", "%V", "%A"], ["%G", "%V", "%w"]]
TIME_CORES = [["%H", "%M", "%S", "%N"], ["%I", "%p", "%M", "%S", "%N"], ["%H", "%M", "%S", "%f"],
              ["%H", "%M", "%S"], ["%H", "%M"], ["%H"], ["%I", "%p"]]
EXTRA = ["%a", "%A", "%b", "%B", "%d", "%m", "%j", "%y", "%Y", "%G", "%V", "%u", "%w", "%H",
         "%I", "%p", "%M", "%S", "%f", "%N", "%%"]


@st.composite
def pattern_tokens(draw, date_core, time_core, offset):
    """The tokens of a pattern that determines the value: the core directives
    in a random order, with random other directives and literals among them."""
    core = list(draw(st.sampled_from(DATE_CORES)) if date_core else [])
    core += draw(st.sampled_from(TIME_CORES)) if time_core else []
    core += ["%z"] if offset else []
    extra = draw(st.lists(st.one_of(st.sampled_from(EXTRA), literals), max_size=6))
    return draw(st.permutations(core + extra))


def time_read(t, tokens):
    """The time a pattern with these tokens shows, the units it lacks zero;
    None when it leaves a unit undetermined."""
    present = set(tokens)
    fraction = "%f" in present or "%N" in present
    if ("%M" not in present and ("%S" in present or fraction)) or ("%S" not in present and fraction):
        return None
    ns = t.nanosecond if "%N" in present else t.nanosecond // 1000 * 1000 if "%f" in present else 0
    return Time(t.hour, t.minute if "%M" in present else 0, t.second if "%S" in present else 0, ns)


def needs_gap_for(year_digits_open, offset_seconds_open):
    return lambda token: ((token in ("%Y", "%G") and year_digits_open)
                          or (token == "%z" and offset_seconds_open))


def wide_year(d):
    return abs(d.year) > 9999 or abs(d.iso_week_date()[0]) > 9999


whole_range_dates = st.integers(-784353015833, 784351576776).map(Date.from_days_since_unix_epoch)
dates = st.one_of(whole_range_dates, st.sampled_from([Date(I32_MIN, 1, 1), Date(I32_MAX, 12, 31),
                                                      Date(0, 1, 1), Date(-1, 12, 31)]),
                  st.dates().map(Date.from_stdlib))
offsets = st.one_of(st.integers(-86400, 86400), st.integers(-1440, 1440).map(lambda m: m * 60))


@PROPERTY
@given(dates, st.data())
def test_date_reads_back(d, data):
    tokens = data.draw(pattern_tokens(True, False, False))
    pattern = joined(tokens, needs_gap_for(wide_year(d), False))
    assert Date.parse_format(format(d, pattern), pattern) == d


@PROPERTY
@given(times, st.data())
def test_time_reads_back(t, data):
    tokens = data.draw(pattern_tokens(False, True, False))
    pattern = joined(tokens, needs_gap_for(False, False))
    expected = time_read(t, tokens)
    if expected is None:
        with pytest.raises(ValueError, match="undetermined"):
            Time.parse_format(format(t, pattern), pattern)
    else:
        assert Time.parse_format(format(t, pattern), pattern) == expected


@PROPERTY
@given(dates, times, st.data())
def test_datetime_reads_back(d, t, data):
    tokens = data.draw(pattern_tokens(True, True, data.draw(st.booleans())))
    pattern = joined(tokens, needs_gap_for(wide_year(d), False))
    text = format(DateTime(d, t), pattern)
    expected = time_read(t, tokens)
    if expected is None:
        with pytest.raises(ValueError, match="undetermined"):
            DateTime.parse_format(text, pattern)
    else:
        assert DateTime.parse_format(text, pattern) == DateTime(d, expected)


@PROPERTY
@given(dates, times, offsets, st.data())
def test_offset_datetime_reads_back(d, t, seconds, data):
    offset = UtcOffset.from_seconds(seconds)
    tokens = data.draw(pattern_tokens(True, True, True))
    expected_time = time_read(t, tokens)
    try:
        odt = OffsetDateTime.from_local(d, t, offset)
        expected = expected_time and OffsetDateTime.from_local(d, expected_time, offset)
    except ValueError:
        assume(False)
    pattern = joined(tokens, needs_gap_for(wide_year(d), seconds % 60 != 0))
    if expected is None:
        with pytest.raises(ValueError, match="undetermined"):
            OffsetDateTime.parse_format(format(odt, pattern), pattern)
    else:
        assert OffsetDateTime.parse_format(format(odt, pattern), pattern) == expected


def test_two_digit_years_read_as_1969_to_2068():
    for year in (1969, 1999, 2000, 2068):
        d = Date(year, 3, 1)
        assert Date.parse_format(format(d, "%y-%m-%d"), "%y-%m-%d") == d
    assert Date.parse_format("68-03-01", "%y-%m-%d") == Date(2068, 3, 1)
    assert Date.parse_format("69-03-01", "%y-%m-%d") == Date(1969, 3, 1)
    # Beside %Y or the ISO fields, %y is only checked.
    assert Date.parse_format("1868 68-03-01", "%Y %y-%m-%d") == Date(1868, 3, 1)
    assert Date.parse_format("1868-W09-7 68", "%G-W%V-%u %y") == Date(1868, 3, 1)


# ---------------------------------------------------------------------------
# Years 1000 to 9999: what strptime reads

STRPTIME_DATE_CORES = [["%Y", "%m", "%d"], ["%Y", "%b", "%d"], ["%Y", "%B", "%d"], ["%Y", "%j"],
                       ["%G", "%V", "%u"], ["%G", "%V", "%a"], ["%G", "%V", "%A"],
                       ["%y", "%m", "%d"]]
STRPTIME_TIME_CORES = [["%H", "%M", "%S", "%f"], ["%I", "%p", "%M", "%S", "%f"],
                       ["%H", "%M", "%S"], ["%H", "%M"], ["%I", "%p"]]
# Separators strptime reads as they are: no white space, which it reads as
# any run of it, and nothing that could continue a directive's text.
SEPARATORS = ["-", "/", ":", ".", ",", "T", "|", "_", "@"]


@st.composite
def strptime_case(draw, want_date, want_time, want_offset):
    tokens = list(draw(st.sampled_from(STRPTIME_DATE_CORES)) if want_date else [])
    first, last = (1969, 2068) if "%y" in tokens else (1000, 9999)
    d = draw(st.dates(min_value=std.date(first, 1, 1), max_value=std.date(last, 12, 31)))
    t = draw(st.times())
    tokens += draw(st.sampled_from(STRPTIME_TIME_CORES)) if want_time else []
    tokens += ["%z"] if want_offset else []
    tokens = draw(st.permutations(tokens))
    seps = draw(st.lists(st.sampled_from(SEPARATORS), min_size=len(tokens), max_size=len(tokens)))
    pattern = "".join(tok + sep for tok, sep in zip(tokens, seps))
    tz = draw(st.integers(-1439, 1439).map(lambda m: std.timezone(std.timedelta(minutes=m))))
    return std.datetime.combine(d, t, tz if want_offset else None), pattern


@PROPERTY
@given(strptime_case(True, False, False))
def test_date_agrees_with_strptime(case):
    value, pattern = case
    text = value.strftime(pattern)
    assert Date.parse_format(text, pattern).to_stdlib() == \
        std.datetime.strptime(text, pattern).date()


@PROPERTY
@given(strptime_case(False, True, False))
def test_time_agrees_with_strptime(case):
    value, pattern = case
    text = value.strftime(pattern)
    assert Time.parse_format(text, pattern).to_stdlib() == \
        std.datetime.strptime(text, pattern).time()


@PROPERTY
@given(strptime_case(True, True, False))
def test_datetime_agrees_with_strptime(case):
    value, pattern = case
    text = value.strftime(pattern)
    expected = std.datetime.strptime(text, pattern).replace(tzinfo=UTC)
    assert DateTime.parse_format(text, pattern).to_stdlib() == expected


@PROPERTY
@given(strptime_case(True, True, True))
def test_offset_datetime_agrees_with_strptime(case):
    value, pattern = case
    text = value.strftime(pattern)
    expected = std.datetime.strptime(text, pattern)
    got = OffsetDateTime.parse_format(text, pattern).to_stdlib()
    assert got == expected and got.utcoffset() == expected.utcoffset()
    # A DateTime is the same instant, in UTC.
    assert DateTime.parse_format(text, pattern).to_stdlib() == expected


@pytest.mark.parametrize("text,pattern", [
    ("10/Oct/2000:13:55:36 -0700", "%d/%b/%Y:%H:%M:%S %z"),
    ("Tue, 10 Oct 2000 13:55:36 +0000", "%a, %d %b %Y %H:%M:%S %z"),
    ("2000-10-10T13:55:36.5+05:30", "%Y-%m-%dT%H:%M:%S.%f%z"),
    ("2000-10-10T13:55:36.123456Z", "%Y-%m-%dT%H:%M:%S.%f%z"),
    ("TUESDAY 10 OCTOBER 2000 01:55 pm -01:02:03", "%A %d %B %Y %I:%M %p %z"),
    ("2000.284 13 +0100", "%Y.%j %H %z"),
])
def test_forms_format_does_not_print_agree_with_strptime(text, pattern):
    expected = std.datetime.strptime(text, pattern)
    got = OffsetDateTime.parse_format(text, pattern).to_stdlib()
    assert got == expected and got.utcoffset() == expected.utcoffset()


# ---------------------------------------------------------------------------
# What each class takes

def test_each_class_takes_its_fields():
    text, pattern = "2024-02-29 13:05:09.000000007 -0500", "%Y-%m-%d %H:%M:%S.%N %z"
    assert OffsetDateTime.parse_format(text, pattern) == \
        OffsetDateTime.parse("2024-02-29T13:05:09.000000007-05:00")
    assert DateTime.parse_format(text, pattern) == DateTime.parse("2024-02-29T18:05:09.000000007Z")
    assert DateTime.parse_format("2024-02-29 13", "%Y-%m-%d %H") == \
        DateTime.parse("2024-02-29T13:00:00Z")
    # Fields a class does not hold are read for their shape and range only.
    assert Date.parse_format("2024-02-29 13:05", "%Y-%m-%d %H:%M") == Date(2024, 2, 29)
    assert Time.parse_format("2023-02-29 13:05", "%Y-%m-%d %H:%M") == Time(13, 5, 0)
    # Subclasses of str are read by their text.
    class Text(str):
        pass
    assert Date.parse_format(Text("2024-02-29"), Text("%Y-%m-%d")) == Date(2024, 2, 29)
    assert Date.parse_format(text="2024-02-29", pattern="%Y-%m-%d") == Date(2024, 2, 29)


@pytest.mark.parametrize("cls,pattern,message", [
    (Date, "%m-%d", "Invalid format '%m-%d' for Date: it leaves the year undetermined"),
    (Date, "%Y-%m", "Invalid format '%Y-%m' for Date: it leaves the day undetermined"),
    (Date, "%Y %d", "Invalid format '%Y %d' for Date: it leaves the month undetermined"),
    (Date, "%G %u", "Invalid format '%G %u' for Date: it leaves the week undetermined"),
    (Date, "%G %V", "Invalid format '%G %V' for Date: it leaves the weekday undetermined"),
    (Date, "", "Invalid format '' for Date: it leaves the year undetermined"),
    (Time, "%M:%S", "Invalid format '%M:%S' for Time: it leaves the hour undetermined"),
    (Time, "%I:%M", "Invalid format '%I:%M' for Time: it leaves the half of the day (%p) "
                    "undetermined"),
    (Time, "%H:%S", "Invalid format '%H:%S' for Time: it leaves the minute undetermined"),
    (Time, "%H:%M.%f", "Invalid format '%H:%M.%f' for Time: it leaves the second undetermined"),
    (DateTime, "%Y-%m-%d", "Invalid format '%Y-%m-%d' for DateTime: it leaves the hour "
                           "undetermined"),
    (DateTime, "%m-%d %H", "Invalid format '%m-%d %H' for DateTime: it leaves the year "
                           "undetermined"),
    (OffsetDateTime, "%Y-%m-%d %H", "Invalid format '%Y-%m-%d %H' for OffsetDateTime: it leaves "
                                    "the offset undetermined"),
    (Date, "%Y-%m-%d%z", "Invalid format '%Y-%m-%d%z' for Date: '%z' reads an offset, which a "
                         "Date does not have"),
    (Time, "%H%z", "Invalid format '%H%z' for Time: '%z' reads an offset, which a Time does not "
                   "have"),
    (Date, "%Y-%m-%q", "Invalid format: unknown directive '%q'"),
    (DateTime, "%Y-%m-%d %H%", "Invalid format: lone '%' at the end"),
    (Date, "%m-%d %é", "Invalid format: unknown directive '%é'"),
    (Date, "%Y-%m-%一", "Invalid format: unknown directive '%一'"),
])
def test_pattern_faults_come_before_the_text(raises, cls, pattern, message):
    for text in ("", "2024-01-01", "x" * 300):
        with raises(ValueError, message):
            cls.parse_format(text, pattern)


def text_fault(text, pattern, at, detail):
    return f"Invalid text '{text}' for format '{pattern}' at position {at}: {detail}"


@pytest.mark.parametrize("cls,text,pattern,at,detail", [
    (Date, "2024-1-05", "%Y-%m-%d", 5, "expected '%m', two digits"),
    (Date, "2024-13-05", "%Y-%m-%d", 5, "expected '%m', a month 01-12"),
    (Date, "2024-01-32", "%Y-%m-%d", 8, "expected '%d', a day 01-31"),
    (Date, "2024/01/05", "%Y-%m-%d", 4, "expected '-'"),
    (Date, "2024-01-05 ", "%Y-%m-%d", 10, "text left after the end of the format"),
    (Date, "2024-01", "%Y-%m-%d", 7, "expected '-'"),
    (Date, "2024-01-", "%Y-%m-%d", 8, "expected '%d', two digits"),
    (Date, "24-01-05", "%Y-%m-%d", 0, "expected '%Y', a year of four digits or more"),
    (Date, "2147483648-01-05", "%Y-%m-%d", 0, "expected '%Y', a year -2147483648 to 2147483647"),
    (Date, "2023-02-29", "%Y-%m-%d", 8, "'%d' is past the end of the month"),
    (Date, "2023.366", "%Y.%j", 5, "'%j' is past the end of the year"),
    (Date, "2023.000", "%Y.%j", 5, "expected '%j', a day of the year 001-366"),
    (Date, "2021-W53-1", "%G-W%V-%u", 6, "'%V' is past the last week of the year"),
    (Date, "2021-W01-8", "%G-W%V-%u", 9, "expected '%u', a weekday 1-7"),
    (Date, "2021-W01-7", "%G-W%V-%w", 9, "expected '%w', a weekday 0-6"),
    (Date, "Mon 2024-01-02", "%a %Y-%m-%d", 0, "'%a' does not agree with the rest of the text"),
    (Date, "Mo 2024-01-02", "%a %Y-%m-%d", 0,
     "expected '%a', an English weekday name of three letters"),
    (Date, "Tue, 2024-01-02", "%A, %Y-%m-%d", 0, "expected '%A', an English weekday name"),
    (Date, "2024 Janu 02", "%Y %B %d", 5, "expected '%B', an English month name"),
    (Date, "2024 Jnu 02", "%Y %b %d", 5, "expected '%b', an English month name of three letters"),
    (Date, "2024-01-02 2025", "%Y-%m-%d %Y", 11, "'%Y' does not agree with the rest of the text"),
    (Date, "2024-01-02 23", "%Y-%m-%d %y", 11, "'%y' does not agree with the rest of the text"),
    (Date, "é2024-01-02", "è%Y-%m-%d", 0, "expected 'è'"),
    (Date, "été 2024-01-0x", "été %Y-%m-%d", 12, "expected '%d', two digits"),
    (Date, "2024-01-02 50", "%Y-%m-%d %%", 11, "expected '%%', a '%'"),
    (Date, "2024-01-02 24", "%Y-%m-%d %H", 11, "expected '%H', an hour 00-23"),
    (Time, "13 01 AM", "%H %I %p", 6, "'%p' does not agree with the rest of the text"),
    (Time, "13 03 PM", "%H %I %p", 3, "'%I' does not agree with the rest of the text"),
    (Time, "01 XM", "%I %p", 3, "expected '%p', AM or PM"),
    (Time, "13 AM", "%I %p", 0, "expected '%I', an hour 01-12"),
    (Time, "13:60", "%H:%M", 3, "expected '%M', a minute 00-59"),
    (Time, "13:59:60", "%H:%M:%S", 6, "expected '%S', a second 00-59"),
    (Time, "13:59:59.", "%H:%M:%S.%f", 9, "expected '%f', one to six digits"),
    (Time, "13:59:59.12345678", "%H:%M:%S.%N", 9, "expected '%N', nine digits"),
    (Time, "13:59:59.5 000500001", "%H:%M:%S.%f %N", 9,
     "'%f' does not agree with the rest of the text"),
    (OffsetDateTime, "2024-01-02 00 0100", "%Y-%m-%d %H %z", 14,
     "expected '%z', an offset +HHMM, +HH:MM or Z"),
    (OffsetDateTime, "2024-01-02 00 +01", "%Y-%m-%d %H %z", 14,
     "expected '%z', an offset +HHMM, +HH:MM or Z"),
    (OffsetDateTime, "2024-01-02 00 +2401", "%Y-%m-%d %H %z", 14,
     "expected '%z', an offset of at most 24 hours"),
    (OffsetDateTime, "2024-01-02 00 +0160", "%Y-%m-%d %H %z", 14,
     "expected '%z', an offset of at most 24 hours"),
    (OffsetDateTime, "2147483647-12-31 23 -0100", "%Y-%m-%d %H %z", 20,
     "the OffsetDateTime is out of range"),
    (DateTime, "-2147483648-01-01 00 +0001", "%Y-%m-%d %H %z", 21, "the DateTime is out of range"),
    (Date, "2147483648-W52-7", "%G-W%V-%u", 0, "the Date is out of range"),
])
def test_text_faults(raises, cls, text, pattern, at, detail):
    with raises(ValueError, text_fault(text, pattern, at, detail)):
        cls.parse_format(text, pattern)


def test_a_run_of_years_reads_each_year_once():
    # Each %Y of a run read every digit after it, so a text of n years cost
    # n^2 digit reads: at this n several minutes, where once each is a few
    # milliseconds. The child's limit only catches that, it times nothing.
    script = textwrap.dedent("""
        from quorvane import Date
        n = 1_000_000
        for first, pattern in (("-01-02", "-%m-%d"), ("-W01-2", "-W%V-%u")):
            directive = "%G" if "W" in pattern else "%Y"
            print(Date.parse_format("2024" * n + first, directive * n + pattern))
        """)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            timeout=120)
    assert (result.returncode, result.stdout.split()) == (0, ["2024-01-02", "2024-01-02"])


@pytest.mark.parametrize("text,pattern,expected", [
    # A year of ten digits is the longest either directive reads; the eleventh
    # is out of range whether or not more digits follow.
    ("0000002024-01-02", "%Y-%m-%d", Date(2024, 1, 2)),
    ("00000002024-01-02", "%Y-%m-%d", "expected '%Y', a year -2147483648 to 2147483647"),
    ("0" * 40 + "2024-01-02", "%Y-%m-%d", "expected '%Y', a year -2147483648 to 2147483647"),
    ("-00000002024-01-02", "%Y-%m-%d", "expected '%Y', a year -2147483648 to 2147483647"),
    ("0" * 40 + "2024-W01-2", "%G-W%V-%u", "expected '%G', a year -2147483649 to 2147483648"),
    # Followed by a directive of digits, a year is its first four.
    ("2024" * 30 + "0102", "%Y" * 30 + "%m%d", Date(2024, 1, 2)),
])
def test_long_runs_of_year_digits(raises, text, pattern, expected):
    if isinstance(expected, Date):
        assert Date.parse_format(text, pattern) == expected
        return
    with raises(ValueError, text_fault(text, pattern, 0, expected)):
        Date.parse_format(text, pattern)


@pytest.mark.parametrize("cls", [Date, Time, DateTime, OffsetDateTime])
def test_arguments(raises, cls):
    name = f"{cls.__name__}.parse_format()"
    with raises(TypeError, "'int' object is not an instance of 'str'", note="text"):
        cls.parse_format(5, "%Y")
    with raises(TypeError, "'None' is not an instance of 'str'", note="pattern"):
        cls.parse_format("2024", None)
    with raises(TypeError, f"{name} missing 1 required positional argument: 'pattern'"):
        cls.parse_format("2024")
    with raises(TypeError, f"{name} got multiple values for argument 'pattern'"):
        cls.parse_format("2024", "%Y", pattern="%Y")
