import copy
import multiprocessing
import pickle

import pytest

from quorvane import Date, DateTime, Duration, OffsetDateTime, Time, UtcOffset, Weekday

PROTOCOLS = range(pickle.HIGHEST_PROTOCOL + 1)
WEEKDAYS = [Weekday.MONDAY, Weekday.TUESDAY, Weekday.WEDNESDAY, Weekday.THURSDAY,
            Weekday.FRIDAY, Weekday.SATURDAY, Weekday.SUNDAY]
# The ends of every range, and an OffsetDateTime whose local form lies beyond
# the last year: it has no text, so it must not pickle through its text.
VALUES = [
    Date(2024, 1, 15), Date(-2147483648, 1, 1), Date(2147483647, 12, 31),
    Time(0, 0, 0), Time(23, 59, 59, 999999999),
    Duration.nanoseconds(0), Duration.nanoseconds(-(2**127)), Duration.nanoseconds(2**127 - 1),
    DateTime.from_unix_timestamp(-1, 500000000),
    DateTime.parse("-2147483648-01-01T00:00:00Z"), DateTime.parse("2147483647-12-31T23:59:59.999999999Z"),
    UtcOffset.from_seconds(-86400), UtcOffset.from_seconds(0), UtcOffset.from_seconds(19859),
    OffsetDateTime.parse("2024-03-10T14:30:00.000000001+05:30"),
    OffsetDateTime.from_local(Date(-2147483648, 1, 1), Time(0, 0, 0), UtcOffset.from_seconds(-86400)),
    OffsetDateTime.from_utc(DateTime.parse("2147483647-12-31T23:00:00Z"), UtcOffset.from_seconds(3600)),
]


def test_values_cover_every_class():
    assert {type(v) for v in VALUES + WEEKDAYS} == {Weekday, Date, Time, Duration, DateTime,
                                                    UtcOffset, OffsetDateTime}


@pytest.mark.parametrize("protocol", PROTOCOLS)
@pytest.mark.parametrize("value", VALUES, ids=lambda v: type(v).__name__)
def test_round_trip_with_every_protocol(value, protocol):
    restored = pickle.loads(pickle.dumps(value, protocol))
    assert type(restored) is type(value)
    assert restored == value and hash(restored) == hash(value)


@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_weekday_unpickles_to_its_class_attribute(protocol):
    for day in WEEKDAYS + [Date(2024, 1, 14).weekday()]:
        assert pickle.loads(pickle.dumps(day, protocol)) is day
    assert pickle.loads(pickle.dumps(WEEKDAYS, protocol)) == WEEKDAYS


@pytest.mark.parametrize("value", VALUES + WEEKDAYS, ids=lambda v: type(v).__name__)
def test_copies_are_the_value_itself(value):
    assert copy.copy(value) is value
    assert copy.deepcopy(value) is value
    nested = copy.deepcopy({"values": [value, (value,)]})
    assert nested["values"][0] is value and nested["values"][1][0] is value


def test_reduce_names_a_public_entry_point():
    # The pickle format: the class or a class method, and its plain arguments.
    utc = DateTime.from_unix_timestamp(1710061200)
    offset = UtcOffset.from_seconds(19800)
    cases = [
        (Date(2024, 1, 15), Date, (2024, 1, 15)),
        (Time(1, 2, 3, 4), Time, (1, 2, 3, 4)),
        (Duration.seconds(-1), Duration.nanoseconds, (-1000000000,)),
        (DateTime.from_unix_timestamp(-1, 500000000), DateTime.from_unix_timestamp, (-1, 500000000)),
        (offset, UtcOffset.from_seconds, (19800,)),
        (OffsetDateTime.from_utc(utc, offset), OffsetDateTime.from_utc, (utc, offset)),
    ]
    for value, entry, arguments in cases:
        assert value.__reduce__() == (entry, arguments)
        assert entry(*arguments) == value
    assert Weekday.FRIDAY.__reduce__() == "Weekday.FRIDAY"


def getattr_call(cls, name, arguments):
    """A protocol 0 pickle of getattr(quorvane.<cls>, name)(*arguments)."""
    return f"cbuiltins\ngetattr\n(cquorvane\n{cls}\nV{name}\ntR({arguments}tR"


def int_args(*numbers):
    return "".join(f"L{n}L\n" for n in numbers)


# Pickles written by hand in the oldest protocol, as a saved pickle or a
# crafted one would reach the module: each rebuilds through the public entry
# point it names, with that entry point's own validation.
SAVED = [
    (f"cquorvane\nDate\n({int_args(2024, 1, 15)}tR.", Date(2024, 1, 15)),
    (f"cquorvane\nTime\n({int_args(1, 2, 3, 4)}tR.", Time(1, 2, 3, 4)),
    (getattr_call("Duration", "nanoseconds", int_args(-(2**127))) + ".", Duration.nanoseconds(-(2**127))),
    (getattr_call("DateTime", "from_unix_timestamp", int_args(-1, 500000000)) + ".",
     DateTime.parse("1969-12-31T23:59:59.5Z")),
    (getattr_call("UtcOffset", "from_seconds", int_args(-19800)) + ".", UtcOffset.from_seconds(-19800)),
    (getattr_call("OffsetDateTime", "from_utc",
                  getattr_call("DateTime", "from_unix_timestamp", int_args(1710061200, 0))
                  + getattr_call("UtcOffset", "from_seconds", int_args(19800))) + ".",
     OffsetDateTime.parse("2024-03-10T14:30:00+05:30")),
    ("cbuiltins\ngetattr\n(cquorvane\nWeekday\nVSUNDAY\ntR.", Weekday.SUNDAY),
]

CRAFTED = [
    (f"cquorvane\nDate\n({int_args(2023, 2, 29)}tR.", ValueError, "Invalid date: InvalidDate", None),
    (f"cquorvane\nDate\n({int_args(2024, 256, 1)}tR.", OverflowError,
     "out of range integral type conversion attempted", "month"),
    (f"cquorvane\nDate\n({int_args(2024, 1)}tR.", TypeError,
     "Date.__new__() missing 1 required positional argument: 'day'", None),
    (f"cquorvane\nTime\n({int_args(24, 0, 0, 0)}tR.", ValueError, "Invalid time: InvalidTime", None),
    (f"cquorvane\nTime\n({int_args(0, 0, 0, 10**9)}tR.", ValueError, "Invalid time: InvalidTime", None),
    (getattr_call("Duration", "nanoseconds", int_args(2**127)) + ".", OverflowError, None, "ns"),
    (getattr_call("DateTime", "from_unix_timestamp", int_args(2**62, 0)) + ".", ValueError,
     "Invalid timestamp: OutOfRange", None),
    (getattr_call("UtcOffset", "from_seconds", int_args(86401)) + ".", ValueError,
     "Invalid offset: OutOfRange", None),
    (getattr_call("OffsetDateTime", "from_utc",
                  getattr_call("DateTime", "from_unix_timestamp", int_args(0)) + int_args(3600)) + ".",
     TypeError, "'int' object is not an instance of 'UtcOffset'", "offset"),
    ("cbuiltins\ngetattr\n(cquorvane\nWeekday\nVFUNDAY\ntR.", AttributeError, None, None),
]


@pytest.mark.parametrize("text,expected", SAVED)
def test_saved_pickles_load(text, expected):
    restored = pickle.loads(text.encode())
    assert type(restored) is type(expected) and restored == expected


@pytest.mark.parametrize("text,exception,message,note", CRAFTED)
def test_crafted_pickles_raise_the_usual_error(raises, text, exception, message, note):
    with raises(exception, message, note=note):
        pickle.loads(text.encode())


class Forged:
    """Pickles as whatever call it is given, the way a forged pickle would."""

    def __init__(self, call, arguments):
        self.reduced = (call, arguments)

    def __reduce__(self):
        return self.reduced


@pytest.mark.parametrize("protocol", PROTOCOLS)
@pytest.mark.parametrize("call,arguments,message", [
    (Date, (2024, 2, 30), "Invalid date: InvalidDate"),
    (Time, (12, 60, 0, 0), "Invalid time: InvalidTime"),
    (UtcOffset.from_seconds, (-86401,), "Invalid offset: OutOfRange"),
    (DateTime.from_unix_timestamp, (-(2**63), 0), "Invalid timestamp: OutOfRange"),
])
def test_forged_pickles_raise_with_every_protocol(raises, call, arguments, message, protocol):
    with raises(ValueError, message):
        pickle.loads(pickle.dumps(Forged(call, arguments), protocol))


def test_values_travel_to_and_from_a_spawned_process():
    # A new interpreter imports quorvane afresh and rebuilds every value from
    # its pickle; its results come back pickled too.
    values = VALUES[:-1] + WEEKDAYS  # the last one has no text to compare
    with multiprocessing.get_context("spawn").Pool(1) as pool:
        echoed = pool.map(copy.copy, values)
        texts = pool.map(str, values)
    assert all(type(e) is type(v) and e == v for e, v in zip(echoed, values))
    assert echoed[-len(WEEKDAYS):] == WEEKDAYS and all(a is b for a, b in zip(echoed[-7:], WEEKDAYS))
    assert texts == [str(v) for v in values]
