import datetime
import pickle
import random
import subprocess
import sys

import pytest

from quorvane import Date, Weekday
from conftest import siphash13

I32_MIN, I32_MAX = -(2**31), 2**31 - 1
MIN_DAYS, MAX_DAYS = -784353015833, 784351576776


def test_fields_text_and_repr():
    d = Date(2024, 1, 15)
    assert (d.year, d.month, d.day) == (2024, 1, 15)
    assert str(d) == "2024-01-15"
    assert repr(d) == "Date(year=2024, month=1, day=15)"
    assert str(Date(5, 3, 1)) == "0005-03-01" and repr(Date(5, 3, 1)) == "Date(year=5, month=3, day=1)"
    assert str(Date(-5, 12, 31)) == "-005-12-31" and repr(Date(-5, 12, 31)) == "Date(year=-5, month=12, day=31)"
    assert str(Date(12345, 6, 7)) == "12345-06-07"
    assert str(Date(I32_MIN, 1, 1)) == "-2147483648-01-01"
    assert eval(repr(Date(I32_MIN, 1, 1))) == Date(I32_MIN, 1, 1)


def test_fields_of_dates_made_every_way():
    # A date's month and day are stored twice, in its value and for their
    # member descriptors: every way of making one must fill both alike.
    rng = random.Random(16)
    days = [MIN_DAYS, MAX_DAYS, 0, -1, 59, -719528] + [rng.randint(MIN_DAYS, MAX_DAYS) for _ in range(300)]
    for n in days:
        d = Date.from_days_since_unix_epoch(n)
        fields = (d.year, d.month, d.day)
        assert all(type(f) is int for f in fields)
        assert repr(d) == "Date(year=%d, month=%d, day=%d)" % fields
        made = [Date(*fields), Date.parse(str(d)), pickle.loads(pickle.dumps(d)),
                Date.from_iso_week_date(*d.iso_week_date())]
        if n != MAX_DAYS:
            made.append(Date.from_days_since_unix_epoch(n + 1).add_days(-1))
        if 1 <= d.year <= 9999:
            made.append(Date.from_stdlib(d.to_stdlib()))
        for other in made:
            assert (other.year, other.month, other.day) == fields


def test_keywords_and_positions_mix():
    assert Date(2024, month=2, day=29) == Date(year=2024, month=2, day=29) == Date(day=29, month=2, year=2024)


@pytest.mark.parametrize("args", [(2024, 2, 30), (2023, 2, 29), (1900, 2, 29), (2024, 4, 31),
                                  (2024, 0, 1), (2024, 13, 1), (2024, 1, 0), (2024, 255, 1)])
def test_invalid_dates(raises, args):
    with raises(ValueError, "Invalid date: InvalidDate"):
        Date(*args)


@pytest.mark.parametrize("name,args", [
    ("year", (I32_MAX + 1, 1, 1)), ("year", (I32_MIN - 1, 1, 1)),
    ("month", (2024, 256, 1)), ("month", (2024, -1, 1)),
    ("day", (2024, 1, 256)), ("day", (2024, 1, -1)),
])
def test_field_overflow(raises, name, args):
    with raises(OverflowError, "out of range integral type conversion attempted", note=name):
        Date(*args)


def test_conversion_happens_in_parameter_order(raises):
    # month fails its conversion before the day is even looked at
    with raises(OverflowError, None, note="month"):
        Date(2024, 300, "x")
    with raises(TypeError, None, note="year"):
        Date(None, 300, 1)


@pytest.mark.parametrize("bad", [2024.0, "2024", None, 1j, b"1"])
def test_non_integer_fields(raises, bad):
    with raises(TypeError, None, note="year"):
        Date(bad, 1, 1)


def test_index_objects_and_bools_are_integers():
    class Two:
        def __index__(self):
            return 2

    assert Date(2024, Two(), True) == Date(2024, 2, 1)


@pytest.mark.parametrize("text,expected", [
    ("2024-01-15", (2024, 1, 15)), ("2024-1-5", (2024, 1, 5)), ("+2024-01-15", (2024, 1, 15)),
    ("00002024-001-0015", (2024, 1, 15)), ("-0001-01-01", (-1, 1, 1)), ("-005-12-31", (-5, 12, 31)),
    ("12345-06-07", (12345, 6, 7)), ("2147483647-12-31", (I32_MAX, 12, 31)),
    ("-2147483648-01-01", (I32_MIN, 1, 1)), ("-0-02-29", (0, 2, 29)),
])
def test_parse_accepts(text, expected):
    assert Date.parse(text) == Date(*expected)
    assert Date.parse(s=text) == Date(*expected)


@pytest.mark.parametrize("text", [
    "", "2023-02-29", "1900-02-29", "2024-13-01", "2024-00-10", "2024-04-31", "2024-01-15T00:00:00",
    " 2024-01-15", "2024-01-15 ", "2024/01/15", "20240115", "2024-01", "2024-01-15-", "+-2024-01-01",
    "2024-+1-01", "2147483648-01-01", "-2147483649-01-01", "2024-01-15\0", "2024\0-01-15",
    "\u0662\u0660\u0662\u0664-01-01", "２０２４-01-01", "2024-01-1\u0665", "2024-01-15\n",
])
def test_parse_rejects(raises, text):
    with raises(ValueError, "Invalid date string: InvalidDate"):
        Date.parse(text)


@pytest.mark.parametrize("bad,message", [
    (5, "'int' object is not an instance of 'str'"),
    (None, "'None' is not an instance of 'str'"),
    (b"2024-01-01", "'bytes' object is not an instance of 'str'"),
])
def test_parse_wants_str(raises, bad, message):
    with raises(TypeError, message, note="s"):
        Date.parse(bad)


def test_parse_lone_surrogate(raises):
    with raises(UnicodeEncodeError, None, note="s"):
        Date.parse("2024-01-0\ud800")


def test_parse_rebuilds_printed_values():
    for d in [Date(I32_MIN, 1, 1), Date(I32_MAX, 12, 31), Date(-1, 2, 28), Date(0, 2, 29), Date(999, 1, 9)]:
        assert Date.parse(str(d)) == d


def test_day_counts():
    assert Date(1970, 1, 1).days_since_unix_epoch() == 0
    assert Date(2000, 2, 29).days_since_unix_epoch() == 11016
    assert Date(I32_MIN, 1, 1).days_since_unix_epoch() == MIN_DAYS
    assert Date(I32_MAX, 12, 31).days_since_unix_epoch() == MAX_DAYS
    assert Date.from_days_since_unix_epoch(0) == Date(1970, 1, 1)
    assert Date.from_days_since_unix_epoch(days=-1) == Date(1969, 12, 31)
    assert Date.from_days_since_unix_epoch(MIN_DAYS) == Date(I32_MIN, 1, 1)
    assert Date.from_days_since_unix_epoch(MAX_DAYS) == Date(I32_MAX, 12, 31)


@pytest.mark.parametrize("days", [MAX_DAYS + 1, MIN_DAYS - 1, 2**63 - 1, -(2**63)])
def test_day_count_out_of_range(raises, days):
    with raises(ValueError, "Invalid date: OutOfRange"):
        Date.from_days_since_unix_epoch(days)


@pytest.mark.parametrize("days", [2**63, -(2**63) - 1, 2**200])
def test_day_count_beyond_64_bits(raises, days):
    with raises(OverflowError, None, note="days"):
        Date.from_days_since_unix_epoch(days)


def test_add_days():
    assert Date(2024, 2, 29).add_days(365) == Date(2025, 2, 28)
    assert Date(1970, 1, 1).add_days(-1) == Date(1969, 12, 31)
    assert Date(2024, 2, 28).add_days(days=1) == Date(2024, 2, 29)
    assert Date(2024, 1, 1).add_days(0) == Date(2024, 1, 1)


@pytest.mark.parametrize("start,days", [((I32_MAX, 12, 31), 1), ((I32_MIN, 1, 1), -1),
                                        ((2024, 1, 1), 2**63 - 1), ((1970, 1, 1), -(2**63))])
def test_add_days_out_of_range(raises, start, days):
    with raises(ValueError, "Date out of range: OutOfRange"):
        Date(*start).add_days(days)


def test_add_days_beyond_64_bits(raises):
    with raises(OverflowError, None, note="days"):
        Date(2024, 1, 1).add_days(2**63)


@pytest.mark.parametrize("date,name,number", [
    ((2024, 1, 15), "Monday", 1), ((1970, 1, 1), "Thursday", 4), ((1, 1, 1), "Monday", 1),
    ((2000, 2, 29), "Tuesday", 2), ((1969, 12, 31), "Wednesday", 3), ((0, 1, 1), "Saturday", 6),
    ((-1, 12, 31), "Friday", 5), ((2024, 1, 21), "Sunday", 7),
])
def test_weekday(date, name, number):
    w = Date(*date).weekday()
    assert str(w) == repr(w) == name
    assert w.number_from_monday() == number
    assert w is getattr(Weekday, name.upper())
    assert w == getattr(Weekday, name.upper())


def test_weekday_class_attributes_are_shared_and_distinct():
    days = [Weekday.MONDAY, Weekday.TUESDAY, Weekday.WEDNESDAY, Weekday.THURSDAY,
            Weekday.FRIDAY, Weekday.SATURDAY, Weekday.SUNDAY]
    assert [d.number_from_monday() for d in days] == list(range(1, 8))
    assert Weekday.MONDAY is Weekday.MONDAY
    assert Weekday.MONDAY != Weekday.TUESDAY
    assert hash(Weekday.MONDAY) == hash(Date(2024, 1, 15).weekday())
    assert len({Date(2024, 1, d).weekday() for d in range(1, 32)}) == 7


def test_ordinal():
    assert Date(2024, 12, 31).ordinal() == 366
    assert Date(2023, 12, 31).ordinal() == 365
    assert Date(2024, 3, 1).ordinal() == 61
    assert Date(2023, 3, 1).ordinal() == 60


def test_ordering_and_equality():
    assert Date(-1, 12, 31) < Date(0, 1, 1) < Date(1, 1, 1)
    assert Date(2024, 1, 31) < Date(2024, 2, 1)
    assert Date(2024, 1, 1) <= Date(2024, 1, 1) and Date(2024, 1, 1) >= Date(2024, 1, 1)
    assert not (Date(2024, 1, 1) != Date(2024, 1, 1))
    assert Date(2024, 1, 1) != Date(2024, 1, 2)
    assert sorted([Date(2024, 1, 2), Date(I32_MIN, 5, 5), Date(-3, 1, 1)]) == [
        Date(I32_MIN, 5, 5), Date(-3, 1, 1), Date(2024, 1, 2)]


def test_hash():
    assert hash(Date(2024, 1, 15)) == -5449881968594414549
    for y, m, d in [(2024, 1, 15), (-(2**31), 1, 1), (2**31 - 1, 12, 31), (0, 2, 29)]:
        assert hash(Date(y, m, d)) == siphash13(y.to_bytes(4, "little", signed=True) + bytes([m, d]))
    assert hash(Date(2024, 1, 1)) == hash(Date.parse("2024-1-1"))
    assert len({Date(2024, 1, 1), Date(2024, 1, 1), Date(2024, 1, 2)}) == 2


def test_hash_is_the_same_in_another_process():
    code = "from quorvane import Date; print(hash(Date(1, 2, 3)))"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert int(out.stdout) == hash(Date(1, 2, 3))


@pytest.mark.parametrize("method", ["days_since_unix_epoch", "weekday", "ordinal"])
def test_no_argument_methods_reject_arguments(method):
    with pytest.raises(TypeError):
        getattr(Date(2024, 1, 1), method)(1)
    with pytest.raises(TypeError):
        Weekday.MONDAY.number_from_monday(1)


# ---------------------------------------------------------------------------
# ISO week dates

def test_iso_week_date_equals_isocalendar_in_every_year_of_the_standard_library():
    rng = random.Random(17)
    for year in range(1, 10000):
        days = [(1, d) for d in range(1, 8)] + [(12, d) for d in range(25, 32)]
        days.append((rng.randint(1, 12), rng.randint(1, 28)))
        for month, day in days:
            expected = tuple(datetime.date(year, month, day).isocalendar())
            got = Date(year, month, day).iso_week_date()
            assert type(got) is tuple and got == expected, (year, month, day)
            assert Date.from_iso_week_date(*expected) == Date(year, month, day)


def test_from_iso_week_date_equals_fromisocalendar():
    for year in (1, 4, 100, 400, 1582, 1900, 2000, 2004, 2020, 2021, 9999):
        for week in range(1, Date(year, 12, 28).iso_week_date()[1] + 1):
            for weekday in (1, 4, 7):
                try:
                    expected = datetime.date.fromisocalendar(year, week, weekday)
                except ValueError:  # the days of the year 10000 and of the year 0
                    continue
                assert Date.from_iso_week_date(year, week, weekday).to_stdlib() == expected


@pytest.mark.parametrize("date,iso", [
    (Date(I32_MIN, 1, 1), (I32_MIN, 1, 2)),  # a Tuesday in week 1 of its year
    (Date(I32_MAX, 12, 29), (I32_MAX, 52, 7)),
    (Date(I32_MAX, 12, 30), (I32_MAX + 1, 1, 1)),  # the week-numbering year after the range
    (Date(I32_MAX, 12, 31), (I32_MAX + 1, 1, 2)),
    (Date(0, 1, 1), (-1, 52, 6)),
    (Date(-1, 12, 31), (-1, 52, 5)),
    (Date(2010, 1, 3), (2009, 53, 7)),
])
def test_iso_week_date_at_the_range_ends_and_before_year_one(date, iso):
    assert date.iso_week_date() == iso
    assert Date.from_iso_week_date(*iso) == date
    assert Date.from_iso_week_date(iso_year=iso[0], week=iso[1], weekday=iso[2]) == date


def test_iso_week_date_round_trips_over_the_whole_range():
    rng = random.Random(2024)
    counts = [MIN_DAYS, MAX_DAYS, MIN_DAYS + 6, MAX_DAYS - 6, 0, -1]
    counts += [rng.randint(MIN_DAYS, MAX_DAYS) for _ in range(20000)]
    counts += [MIN_DAYS + rng.randrange(800) for _ in range(500)]
    counts += [MAX_DAYS - rng.randrange(800) for _ in range(500)]
    for days in counts:
        d = Date.from_days_since_unix_epoch(days)
        iso_year, week, weekday = d.iso_week_date()
        assert weekday == d.weekday().number_from_monday()
        assert abs(iso_year - d.year) <= 1
        assert Date.from_iso_week_date(iso_year, week, weekday) == d


@pytest.mark.parametrize("args,variant", [
    ((2024, 0, 1), "InvalidWeek"), ((2021, 53, 1), "InvalidWeek"), ((2020, 54, 1), "InvalidWeek"),
    ((2020, -1, 1), "InvalidWeek"), ((2020, 2**63 - 1, 1), "InvalidWeek"),
    ((2020, 0, 0), "InvalidWeek"),  # the week is checked first
    ((2024, 1, 0), "InvalidWeekday"), ((2024, 1, 8), "InvalidWeekday"),
    ((2024, 1, -(2**63)), "InvalidWeekday"), ((2020, 53, 8), "InvalidWeekday"),
    ((I32_MIN, 1, 1), "OutOfRange"),  # Monday 31 December of the year before the range
    ((I32_MAX + 1, 1, 3), "OutOfRange"), ((I32_MIN - 1, 52, 7), "OutOfRange"),
    ((2**63 - 1, 1, 1), "OutOfRange"), ((-(2**63), 1, 1), "OutOfRange"),
])
def test_from_iso_week_date_refuses(raises, args, variant):
    with raises(ValueError, f"Invalid date: {variant}"):
        Date.from_iso_week_date(*args)


@pytest.mark.parametrize("args,exception,note", [
    ((2**63, 1, 1), OverflowError, "iso_year"), ((2024, 2**64, 1), OverflowError, "week"),
    ((2024, 1, -(2**63) - 1), OverflowError, "weekday"), (("2024", 1, 1), TypeError, "iso_year"),
    ((2024, 1.0, 1), TypeError, "week"), ((2024, 1, None), TypeError, "weekday"),
])
def test_from_iso_week_date_argument_conversion(raises, args, exception, note):
    with raises(exception, None, note=note):
        Date.from_iso_week_date(*args)


@pytest.mark.parametrize("call,message", [
    (lambda: Date.from_iso_week_date(2024, 1),
     "Date.from_iso_week_date() missing 1 required positional argument: 'weekday'"),
    (lambda: Date.from_iso_week_date(2024, 1, 1, year=2024),
     "Date.from_iso_week_date() got an unexpected keyword argument 'year'"),
    (lambda: Date(2024, 1, 1).iso_week_date(1), None),
    (lambda: Date.iso_week_date(None), None),
])
def test_iso_week_binding_messages(raises, call, message):
    with raises(TypeError, message):
        call()


@pytest.mark.parametrize("start,months,expected", [
    ((2024, 1, 31), 1, (2024, 2, 29)), ((2023, 1, 31), 1, (2023, 2, 28)),
    ((2024, 3, 31), -1, (2024, 2, 29)), ((2024, 1, 15), -13, (2022, 12, 15)),
    ((2024, 5, 31), 1, (2024, 6, 30)), ((0, 2, 29), 12, (1, 2, 28)), ((-1, 12, 31), 2, (0, 2, 29)),
    ((2147483647, 1, 31), 11, (2147483647, 12, 31)), ((-2147483648, 12, 1), -11, (-2147483648, 1, 1)),
])
def test_add_months(start, months, expected):
    assert Date(*start).add_months(months) == Date(*expected)
    assert Date(*start).add_months(months=months) == Date(*expected)


@pytest.mark.parametrize("start,years,expected", [
    ((2024, 2, 29), 1, (2025, 2, 28)), ((2024, 2, 29), 4, (2028, 2, 29)), ((2024, 2, 29), -2024, (0, 2, 29)),
    ((2023, 7, 14), -1, (2022, 7, 14)), ((-2147483648, 1, 1), I32_MAX * 2 + 1, (2147483647, 1, 1)),
])
def test_add_years(start, years, expected):
    assert Date(*start).add_years(years) == Date(*expected)


@pytest.mark.parametrize("call", [
    lambda: Date(2147483647, 12, 1).add_months(1), lambda: Date(-2147483648, 1, 31).add_months(-1),
    lambda: Date(2024, 1, 1).add_months(2**63 - 1), lambda: Date(2024, 1, 1).add_months(-(2**63)),
    lambda: Date(2147483647, 1, 1).add_years(1), lambda: Date(-2147483648, 1, 1).add_years(-1),
    lambda: Date(2024, 1, 1).add_years(2**63 - 1), lambda: Date(2024, 1, 1).add_years(-(2**63)),
])
def test_month_and_year_arithmetic_out_of_range(raises, call):
    # Added after the first release, these say it in words.
    with raises(ValueError, "Date out of range: beyond the years -2147483648 to 2147483647"):
        call()


def test_month_arithmetic_arguments(raises):
    with raises(OverflowError, None, note="months"):
        Date(2024, 1, 1).add_months(2**63)
    with raises(TypeError, None, note="years"):
        Date(2024, 1, 1).add_years(1.0)


def test_difference_of_dates(raises):
    a, b = Date(2024, 3, 1), Date(2024, 1, 31)
    assert a - b == 30 and b - a == -30 and b.days_until(a) == 30 and a.days_until(other=b) == -30
    assert isinstance(a - b, int)
    first, last = Date(I32_MIN, 1, 1), Date(I32_MAX, 12, 31)
    assert last - first == MAX_DAYS - MIN_DAYS and first.days_until(last) == MAX_DAYS - MIN_DAYS
    for other in (1, None, datetime.date(2024, 1, 31)):
        with pytest.raises(TypeError):
            a - other
    with raises(TypeError, None, note="other"):
        a.days_until(datetime.date(2024, 1, 31))
