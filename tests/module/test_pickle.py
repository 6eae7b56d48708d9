import copy
import datetime as dt
import multiprocessing
import pickle
import random

import pytest

import quorvane
from quorvane import Date, DateTime, Duration, OffsetDateTime, Time, UtcOffset, Weekday
from conftest import CLASSES, SAMPLES, UNPRINTABLE

PROTOCOLS = range(pickle.HIGHEST_PROTOCOL + 1)
WEEKDAYS = list(SAMPLES[Weekday].ends)
# Every value of the table, the ends of every range among them; a weekday
# pickles by its name (below).
VALUES = [v for cls, sample in SAMPLES.items() if cls is not Weekday for v in sample.values]


def test_values_cover_every_class():
    assert {type(v) for v in VALUES + WEEKDAYS} == set(CLASSES)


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


def test_reduce_names_a_module_function_and_the_compact_form():
    # The pickle format: the class's function of the module, found by name,
    # and one or two ints.
    cases = [
        (Date(2024, 1, 15), quorvane._date, (19737,)),
        (Date(-2147483648, 1, 1), quorvane._date, (-784353015833,)),
        (Time(1, 2, 3, 4), quorvane._time, (3723000000004,)),
        # A duration counts in the largest unit that holds it: seconds (3),
        # milliseconds (2), microseconds (1) or nanoseconds (0).
        (Duration.seconds(-1), quorvane._duration, (-1 * 4 + 3,)),
        (Duration.seconds(5400), quorvane._duration, (5400 * 4 + 3,)),
        (Duration.milliseconds(250), quorvane._duration, (250 * 4 + 2,)),
        (Duration.nanoseconds(-1500), quorvane._duration, (-15 * 100 * 4 + 0,)),
        (Duration.microseconds(-1500), quorvane._duration, (-1500 * 4 + 1,)),
        (Duration.nanoseconds(0), quorvane._duration, (3,)),
        (Duration.nanoseconds(-(2**127)), quorvane._duration, (-(2**129),)),
        (DateTime.from_unix_timestamp(-1, 500000000), quorvane._date_time, (-1, 500000000)),
        (UtcOffset.from_seconds(19800), quorvane._utc_offset, (19800,)),
        (OffsetDateTime.parse("2024-03-10T14:30:00.000000001+05:30"), quorvane._offset_date_time,
         (1710061200, 1, 19800)),
        (OffsetDateTime.from_utc(DateTime.parse("1969-12-31T23:59:59.999999999Z"), UtcOffset.from_seconds(-86400)),
         quorvane._offset_date_time, (-1, 999999999, -86400)),
    ]
    for value, entry, arguments in cases:
        assert value.__reduce__() == (entry, arguments)
        for protocol in PROTOCOLS:
            if entry is quorvane._date_time and protocol >= 3:
                continue  # the bytes form, below
            assert value.__reduce_ex__(protocol) == (entry, arguments)
        assert entry(*arguments) == value
        assert entry.__module__ == "quorvane" and getattr(quorvane, entry.__name__) is entry
    assert Weekday.FRIDAY.__reduce__() == "Weekday.FRIDAY"


@pytest.mark.parametrize("secs,nanos", [(-1, 500000000), (0, 0), (1705321845, 999999999),
                                        (-67768040609740800, 0), (67767976233532799, 999999999)])
def test_date_times_pickle_their_ints_as_bytes_from_protocol_3(secs, nanos):
    # Bytes cannot be written before protocol 3; from there, one bytes object
    # loads faster than two ints.
    value = DateTime.from_unix_timestamp(secs, nanos)
    state = secs.to_bytes(8, "little", signed=True) + nanos.to_bytes(4, "little")
    for protocol in range(3, pickle.HIGHEST_PROTOCOL + 1):
        assert value.__reduce_ex__(protocol) == (quorvane._date_time_state, (state,))
    assert quorvane._date_time_state(state) == value
    entry = quorvane._date_time_state
    assert entry.__module__ == "quorvane" and getattr(quorvane, entry.__name__) is entry


@pytest.mark.parametrize("protocol", range(2, pickle.HIGHEST_PROTOCOL + 1))
@pytest.mark.parametrize("value", VALUES, ids=lambda v: type(v).__name__)
def test_many_values_share_one_reference_to_their_function(value, protocol):
    name = value.__reduce_ex__(protocol)[0].__name__.encode()
    data = pickle.dumps([value, copy.copy(value)] + [pickle.loads(pickle.dumps(value))] * 2, protocol)
    assert data.count(name) == 1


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

# Pickles exactly as the previous format wrote them, on both interpreters:
# the classes and their class methods, called with the fields.
PREVIOUS = [
    (b'cquorvane\nDate\np0\n(I2024\nI1\nI15\ntp1\nRp2\n.', Date(2024, 1, 15)),
    (b'cquorvane\nTime\np0\n(I23\nI59\nI59\nI999999999\ntp1\nRp2\n.', Time(23, 59, 59, 999999999)),
    (b'c__builtin__\ngetattr\np0\n(cquorvane\nDuration\np1\nVnanoseconds\np2\ntp3\nRp4\n'
     b'(L-170141183460469231731687303715884105728L\ntp5\nRp6\n.', Duration.nanoseconds(-(2**127))),
    (b'c__builtin__\ngetattr\np0\n(cquorvane\nOffsetDateTime\np1\nVfrom_utc\np2\ntp3\nRp4\n(g0\n'
     b'(cquorvane\nDateTime\np5\nVfrom_unix_timestamp\np6\ntp7\nRp8\n(I1710061200\nI1\ntp9\nRp10\ng0\n'
     b'(cquorvane\nUtcOffset\np11\nVfrom_seconds\np12\ntp13\nRp14\n(I19800\ntp15\nRp16\ntp17\nRp18\n.',
     OffsetDateTime.parse("2024-03-10T14:30:00.000000001+05:30")),
    (b'\x80\x02cquorvane\nDate\nq\x00J\x00\x00\x00\x80K\x01K\x01\x87q\x01Rq\x02.', Date(-2147483648, 1, 1)),
    (b'\x80\x02c__builtin__\ngetattr\nq\x00cquorvane\nDateTime\nq\x01X\x13\x00\x00\x00from_unix_timestampq'
     b'\x02\x86q\x03Rq\x04J\xff\xff\xff\xffJ\x00e\xcd\x1d\x86q\x05Rq\x06.', DateTime.parse("1969-12-31T23:59:59.5Z")),
    (b'\x80\x02c__builtin__\ngetattr\nq\x00cquorvane\nUtcOffset\nq\x01X\x0c\x00\x00\x00from_secondsq\x02'
     b'\x86q\x03Rq\x04J\xa8\xb2\xff\xff\x85q\x05Rq\x06.', UtcOffset.from_seconds(-19800)),
    (b'\x80\x05\x95 \x00\x00\x00\x00\x00\x00\x00\x8c\x08quorvane\x94\x8c\x04Date\x94\x93\x94M\xe8\x07K\x01K'
     b'\x0f\x87\x94R\x94.', Date(2024, 1, 15)),
    (b'\x80\x05\x95%\x00\x00\x00\x00\x00\x00\x00\x8c\x08quorvane\x94\x8c\x04Time\x94\x93\x94(K\x17K;K;J'
     b'\xff\xc9\x9a;t\x94R\x94.', Time(23, 59, 59, 999999999)),
    (b'\x80\x05\x95N\x00\x00\x00\x00\x00\x00\x00\x8c\x08builtins\x94\x8c\x07getattr\x94\x93\x94\x8c\x08'
     b'quorvane\x94\x8c\x08Duration\x94\x93\x94\x8c\x0bnanoseconds\x94\x86\x94R\x94\x8a\x06\x00\xf0\x14I\xe9'
     b'\x04\x85\x94R\x94.', Duration.seconds(5400)),
    (b'\x80\x05\x95X\x00\x00\x00\x00\x00\x00\x00\x8c\x08builtins\x94\x8c\x07getattr\x94\x93\x94\x8c\x08'
     b'quorvane\x94\x8c\x08DateTime\x94\x93\x94\x8c\x13from_unix_timestamp\x94\x86\x94R\x94J\xff\xff\xff'
     b'\xffJ\x00e\xcd\x1d\x86\x94R\x94.', DateTime.parse("1969-12-31T23:59:59.5Z")),
    (b'\x80\x05\x95\xbd\x00\x00\x00\x00\x00\x00\x00\x8c\x08builtins\x94\x8c\x07getattr\x94\x93\x94\x8c'
     b'\x08quorvane\x94\x8c\x0eOffsetDateTime\x94\x93\x94\x8c\x08from_utc\x94\x86\x94R\x94h\x02\x8c\x08'
     b'quorvane\x94\x8c\x08DateTime\x94\x93\x94\x8c\x13from_unix_timestamp\x94\x86\x94R\x94J\x90v\xedeK'
     b'\x01\x86\x94R\x94h\x02\x8c\x08quorvane\x94\x8c\tUtcOffset\x94\x93\x94\x8c\x0cfrom_seconds\x94\x86'
     b'\x94R\x94MXM\x85\x94R\x94\x86\x94R\x94.', OffsetDateTime.parse("2024-03-10T14:30:00.000000001+05:30")),
    (b'\x80\x05\x95\x1f\x00\x00\x00\x00\x00\x00\x00\x8c\x08quorvane\x94\x8c\x0eWeekday.SUNDAY\x94\x93\x94.',
     Weekday.SUNDAY),
    # A date-time as the two ints of _date_time, before protocols 3 to 5 wrote them as bytes.
    (b'\x80\x05\x95)\x00\x00\x00\x00\x00\x00\x00\x8c\x08quorvane\x94\x8c\n_date_time\x94\x93\x94J'
     b'\xff\xff\xff\xffJ\x00e\xcd\x1d\x86\x94R\x94.', DateTime.parse("1969-12-31T23:59:59.5Z")),
    (b'\x80\x03cquorvane\n_date_time\nq\x00J\xff\xff\xff\xffJ\x00e\xcd\x1d\x86q\x01Rq\x02.',
     DateTime.parse("1969-12-31T23:59:59.5Z")),
]


@pytest.mark.parametrize("data,expected", PREVIOUS, ids=lambda v: type(v).__name__)
def test_pickles_of_the_previous_format_load(data, expected):
    restored = pickle.loads(data)
    assert type(restored) is type(expected) and restored == expected


def module_call(name, arguments):
    """A protocol 0 pickle of quorvane.<name>(*arguments)."""
    return f"cquorvane\n{name}\n({arguments}tR."


CRAFTED = [
    (module_call("_date", int_args(784351576777)), ValueError, "Invalid date: OutOfRange", None),
    (module_call("_date", int_args(2**63)), OverflowError, None, "days"),
    (module_call("_date", "Vx\n"), TypeError, "'str' object cannot be interpreted as an integer", "days"),
    (module_call("_time", int_args(-1)), ValueError, "Invalid time: InvalidTime", None),
    (module_call("_time", int_args(86400 * 10**9)), ValueError, "Invalid time: InvalidTime", None),
    (module_call("_duration", int_args(2**129)), OverflowError, None, "code"),
    (module_call("_duration", int_args(2**124 * 4 + 3)), OverflowError,
     "out of range integral type conversion attempted", "code"),
    (module_call("_date_time", int_args(-67768100567971201, 0)), ValueError, "Invalid timestamp: OutOfRange", None),
    (module_call("_date_time", int_args(67767976233532799, 10**9)), ValueError, "Invalid timestamp: OutOfRange", None),
    (module_call("_date_time", int_args(2**63, 0)), OverflowError, None, "secs"),
    (module_call("_date_time", int_args(0, 2**31)), OverflowError, None, "nanos"),
    (module_call("_date_time_state", "C\x0c" + "\x7f" * 12), ValueError,
     "Invalid timestamp: OutOfRange", None),
    (module_call("_date_time_state", "C\x0b" + "\x00" * 11), ValueError,
     "_date_time_state() takes 12 bytes, not 11", None),
    (module_call("_date_time_state", "Vx\n"), TypeError, "'str' object is not an instance of 'bytes'", None),
    (module_call("_date_time_state", ""), TypeError, None, None),
    (module_call("_utc_offset", int_args(-86401)), ValueError, "Invalid offset: OutOfRange", None),
    (module_call("_offset_date_time", int_args(0, 0, 86401)), ValueError, "Invalid offset: OutOfRange", None),
    (module_call("_offset_date_time", int_args(67767976233532800, 0, 0)), ValueError,
     "Invalid timestamp: OutOfRange", None),
    (module_call("_offset_date_time", int_args(0, 0, 2**31)), OverflowError, None, "seconds"),
    (module_call("_offset_date_time", int_args(0, 0)), TypeError,
     "_offset_date_time() missing 1 required positional argument: 'seconds'", None),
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
    (quorvane._date, (-784353015834,), "Invalid date: OutOfRange"),
    (quorvane._time, (86400 * 10**9,), "Invalid time: InvalidTime"),
    (quorvane._date_time, (-(2**62), 0), "Invalid timestamp: OutOfRange"),
    (quorvane._date_time_state, ((2**62).to_bytes(8, "little") + bytes(4),), "Invalid timestamp: OutOfRange"),
    (quorvane._utc_offset, (86401,), "Invalid offset: OutOfRange"),
    (quorvane._offset_date_time, (0, 0, -86401), "Invalid offset: OutOfRange"),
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
    values = [v for v in VALUES if v is not UNPRINTABLE] + WEEKDAYS  # it has no text to compare
    with multiprocessing.get_context("spawn").Pool(1) as pool:
        echoed = pool.map(copy.copy, values)
        texts = pool.map(str, values)
    assert all(type(e) is type(v) and e == v for e, v in zip(echoed, values))
    assert echoed[-len(WEEKDAYS):] == WEEKDAYS and all(a is b for a, b in zip(echoed[-7:], WEEKDAYS))
    assert texts == [str(v) for v in values]


def same_values(count, seed):
    """Values of every class that datetime holds too, each beside its
    counterpart: random ones over datetime's range, and round durations."""
    r = random.Random(seed)
    utc = dt.timezone.utc
    zones = {}

    def zone(seconds):  # one object per offset, the cheaper case for datetime's pickles
        return zones.setdefault(seconds, dt.timezone(dt.timedelta(seconds=seconds)))

    first, last = dt.datetime(1, 1, 2, tzinfo=utc), dt.datetime(9999, 12, 31, tzinfo=utc)
    span = (last - first) // dt.timedelta(microseconds=1)
    pairs = {cls: [] for cls in (Date, Time, Duration, DateTime, UtcOffset, OffsetDateTime)}
    for i in range(count):
        instant = first + dt.timedelta(microseconds=r.randrange(span))
        offset = r.randrange(-86399, 86400)
        local = instant.astimezone(zone(offset))
        unit = [dt.timedelta(microseconds=1), dt.timedelta(milliseconds=1), dt.timedelta(seconds=1),
                dt.timedelta(minutes=1), dt.timedelta(hours=1), dt.timedelta(days=1)][i % 6]
        span_of = unit * r.randint(-1000, 1000) if i % 2 else dt.timedelta(microseconds=r.randint(-10**12, 10**12))
        pairs[Date].append((Date.from_stdlib(instant.date()), instant.date()))
        pairs[Time].append((Time.from_stdlib(instant.time()), instant.time()))
        pairs[Duration].append((Duration.from_stdlib(span_of), span_of))
        pairs[DateTime].append((DateTime.from_stdlib(instant), instant))
        pairs[UtcOffset].append((UtcOffset.from_seconds(offset), zone(offset)))
        pairs[OffsetDateTime].append((OffsetDateTime.from_stdlib(local), local))
    return pairs


# From protocol 2 on, which writes ints in binary; the text protocols 0 and 1
# write a nanosecond count in more digits than datetime's fields.
@pytest.mark.parametrize("protocol", range(2, pickle.HIGHEST_PROTOCOL + 1))
def test_pickles_are_no_larger_than_datetimes(protocol):
    for cls, pairs in same_values(300, seed=protocol).items():
        ours, theirs = zip(*pairs)
        assert len(pickle.dumps(list(ours), protocol)) <= len(pickle.dumps(list(theirs), protocol)), cls
        for value, counterpart in pairs:
            assert len(pickle.dumps(value, protocol)) <= len(pickle.dumps(counterpart, protocol)), value
