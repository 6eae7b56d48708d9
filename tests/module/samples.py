"""Values of every class, one row per class in the order of quorvane.__all__:
the tests over every class (binding, pickle, sealing, threads) and the soak
take their values from here, so a new class needs one row here and no other
list of classes in those tests. This file imports no quorvane: the thread
test makes the table in a process where the module's first use is what it
tests (conftest.py holds the table made with the module).

Each row: a typical value, another value of the class (greater, where the
class is ordered), the ends of its range and other values at its edges, and
the value of an instance whose memory is all zero (what PyPy's
object.__new__ makes, which must be valid), or None where zeroed memory holds
no value and every method refuses it."""
from typing import NamedTuple


class Sample(NamedTuple):
    value: object
    other: object
    ends: tuple
    zeroed: object

    @property
    def values(self):
        return (self.value, self.other) + self.ends


def make(q):
    """The table made with the classes of the module object q (the thread
    test loads module objects of its own)."""
    Date, Time, DateTime, UtcOffset = q.Date, q.Time, q.DateTime, q.UtcOffset
    OffsetDateTime, ZonedDateTime, Duration = q.OffsetDateTime, q.ZonedDateTime, q.Duration
    midnight_of_year_zero = DateTime(Date(0, 1, 1), Time(0, 0, 0))
    first = DateTime.parse("-2147483648-01-01T00:00:00Z")
    last = DateTime.parse("2147483647-12-31T23:59:59.999999999Z")
    week = tuple(getattr(q.Weekday, day) for day in (
        "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY", "SUNDAY"))
    table = {
        # A zeroed Weekday is a Monday, though not the shared one.
        q.Weekday: Sample(q.Weekday.FRIDAY, q.Weekday.MONDAY, week, q.Weekday.MONDAY),
        Date: Sample(Date(2024, 1, 15), Date(2024, 2, 29),
                     (Date(-2147483648, 1, 1), Date(2147483647, 12, 31)), Date(0, 1, 1)),
        Time: Sample(Time(1, 2, 3, 4), Time(12, 30, 0, 250_000_000),
                     (Time(0, 0, 0), Time(23, 59, 59, 999_999_999)), Time(0, 0, 0)),
        Duration: Sample(Duration.seconds(90), Duration.nanoseconds(2**100),
                         (Duration.nanoseconds(0), Duration.nanoseconds(-(2**127)),
                          Duration.nanoseconds(2**127 - 1)), Duration.nanoseconds(0)),
        DateTime: Sample(DateTime.from_unix_timestamp(-1, 500_000_000),
                         DateTime.parse("2024-01-15T12:30:00.25Z"), (first, last),
                         midnight_of_year_zero),
        UtcOffset: Sample(UtcOffset.from_seconds(3600), UtcOffset.from_seconds(19800),
                          (UtcOffset.from_seconds(-86400), UtcOffset.from_seconds(0),
                           UtcOffset.from_seconds(19859)), UtcOffset.from_seconds(0)),
        # The last one's local form lies beyond the last year: it has no
        # text, so it must not pickle through its text.
        OffsetDateTime: Sample(
            OffsetDateTime.parse("2024-03-10T14:30:00+05:30"),
            OffsetDateTime.parse("2024-03-10T14:30:00.000000001+05:30"),
            (OffsetDateTime.from_local(Date(-2147483648, 1, 1), Time(0, 0, 0),
                                       UtcOffset.from_seconds(-86400)),
             unprintable(q)),
            OffsetDateTime.from_utc(midnight_of_year_zero, UtcOffset.from_seconds(0))),
        q.TimeZone: Sample(q.TimeZone("Europe/Paris"),
                           q.TimeZone("America/Argentina/Buenos_Aires"), (), None),
        ZonedDateTime: Sample(
            ZonedDateTime.parse("2024-03-31T03:30:00+02:00[Europe/Paris]"),
            ZonedDateTime.parse("2024-10-27T02:30:00.000000001+01:00[Europe/Paris]"),
            (first.to_zone("Asia/Tokyo"), last.to_zone("America/New_York")), None),
    }
    return table


def unprintable(q):
    """An OffsetDateTime whose local form lies beyond the last year."""
    return q.OffsetDateTime.from_utc(q.DateTime.parse("2147483647-12-31T23:00:00Z"),
                                     q.UtcOffset.from_seconds(3600))

