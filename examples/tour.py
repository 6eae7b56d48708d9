"""A short tour of quorvane: immutable calendar and time values."""

import copy
import datetime
import pickle
from typing import Callable

from quorvane import Date, DateTime, Duration, OffsetDateTime, Time, UtcOffset, Weekday

# Dates: proleptic Gregorian, any signed 32-bit year, year 0 included.
d = Date(2024, 2, 29)
print("a leap day:", d, repr(d))
print("  weekday:", d.weekday(), "- day", d.weekday().number_from_monday(), "of the week")
print("  day of the year:", d.ordinal())
print("  days since 1970-01-01:", d.days_since_unix_epoch())
print("  a year later:", d.add_days(365))
print("  is a Thursday:", d.weekday() == Weekday.THURSDAY)

# Text forms parse leniently on digits and print canonically.
print("parsed:", Date.parse("+2024-1-5"), Date.parse("-0044-03-15"))
print("far away:", Date.from_days_since_unix_epoch(784351576776))

# Bad input raises a clear exception and changes nothing.
attempts: list[Callable[[], object]] = [lambda: Date(2023, 2, 29), lambda: Date.parse("2024/01/15")]
for attempt in attempts:
    try:
        attempt()
    except ValueError as error:
        print("rejected:", error)

# Values order, compare and hash stably across processes.
print("sorted:", sorted([Date(2024, 1, 31), Date(-1, 12, 31), Date(2024, 1, 1)]))
print("hash of 2024-01-15:", hash(Date(2024, 1, 15)))

# Times of day carry nanoseconds; the text form trims trailing zeros.
t = Time(9, 5, 0, 250_000_000)
print("a time:", t, repr(t))
print("  since midnight:", t.seconds_since_midnight(), "s,", t.nanos_since_midnight(), "ns")
print("  parsed:", Time.parse("7:5:3.000000001"))

# Durations are exact signed 128-bit nanosecond counts.
span = Duration.seconds(90) - Duration.milliseconds(500)
print("a duration:", span, repr(span), "=", span.total_seconds(), "s")
print("  the longest:", Duration.nanoseconds(2**127 - 1).total_nanos())

# Date-times are UTC instants with nanoseconds, written with a final "Z".
dt = DateTime(Date(2024, 2, 29), Time(8, 5, 9))
print("a date-time:", dt, repr(dt))
print("  its date and time:", dt.date, dt.time)
print("  parsed:", DateTime.parse("1969-12-31 23:59:59.5z"))
print("  Unix time:", dt.unix_timestamp(), "s,", dt.unix_timestamp_nanos(), "ns")
print("  from Unix time:", DateTime.from_unix_timestamp(-1, 500_000_000))
later = dt.add_duration(Duration.seconds(86_400) + Duration.nanoseconds(1))
print("  a day and a nanosecond later:", later)
print("  difference:", later.difference(dt))
print("  now:", DateTime.now_utc())

# Offsets are fixed distances from UTC; an OffsetDateTime is a UTC instant
# read through one, written in the RFC 3339 form.
india = UtcOffset.from_hours_minutes(True, 5, 30)
print("an offset:", india, repr(india), "=", india.as_seconds(), "s")
meeting = OffsetDateTime.parse("2024-03-10T14:30:00+05:30")
print("an RFC 3339 time:", meeting, repr(meeting))
print("  the instant in UTC:", meeting.utc, "- offset", meeting.offset)
print("  the local wall clock:", meeting.to_local())
print("  set by its local date and time:",
      OffsetDateTime.from_local(Date(2024, 3, 10), Time(14, 30, 0), india) == meeting)
print("  an hour later:", meeting.add_duration(Duration.seconds(3600)))

# One instant under two offsets: ordered alike, yet not equal.
in_utc = OffsetDateTime.from_utc(meeting.utc, UtcOffset.from_seconds(0))
print("the same instant in UTC:", in_utc)
print("  equal:", in_utc == meeting, "- ordered alike:", in_utc <= meeting and in_utc >= meeting)
print("  apart by:", in_utc.difference(meeting))

# The operators are add_duration and difference under other names; format()
# takes strftime's directives, and %N for nanoseconds.
print("operators:", dt + Duration.seconds(60), dt - Duration.seconds(60), later - dt)
print("  with an offset:", meeting + Duration.seconds(3600),
      OffsetDateTime.parse("2024-03-11T09:00:00Z") - meeting)
print("formatted:", f"{d:%A %d %B %Y}", f"{dt:%I:%M:%S.%N %p}", f"{meeting:%Y-%m-%d %H:%M %z}")
# parse_format reads format()'s text back; a log line's offset gives the
# instant, which a DateTime holds in UTC.
logged: DateTime = DateTime.parse_format("10/Oct/2000:13:55:36 -0700", "%d/%b/%Y:%H:%M:%S %z")
print("parsed with a format:", logged, Date.parse_format(f"{d:%A %d %B %Y}", "%A %d %B %Y"))
iso_week: tuple[int, int, int] = d.iso_week_date()
print("ISO week date:", iso_week, "is", Date.from_iso_week_date(*iso_week))

# Values travel through pickle and copy, rebuilt through their public
# constructors and class methods; a Weekday comes back as the shared object.
for value in (d, t, span, dt, india, meeting, Weekday.SUNDAY):
    restored = pickle.loads(pickle.dumps(value))
    assert restored == value and type(restored) is type(value)
print("pickled and back:", pickle.loads(pickle.dumps(meeting)),
      pickle.loads(pickle.dumps(Weekday.SUNDAY)) is Weekday.SUNDAY)
print("copies are the values themselves:", copy.deepcopy(meeting) is meeting)

# Every class but Weekday converts to its datetime counterpart with to_stdlib()
# and back with from_stdlib(). Nanoseconds below a microsecond are dropped
# toward the past; what datetime cannot hold at all raises ValueError.
print("to datetime:", repr(meeting.to_stdlib()))
print("  and back:", OffsetDateTime.from_stdlib(meeting.to_stdlib()))
print("  a DateTime is UTC:", repr(dt.to_stdlib()))
print("  a Duration:", repr(Duration.nanoseconds(-1).to_stdlib()), "for -1 ns")
aware = datetime.datetime(2024, 3, 10, 14, 30,
                          tzinfo=datetime.timezone(datetime.timedelta(hours=5, minutes=30)))
print("from an aware datetime:", DateTime.from_stdlib(aware), OffsetDateTime.from_stdlib(aware))
print("from a date, a time, a timedelta:", Date.from_stdlib(datetime.date(2024, 2, 29)),
      Time.from_stdlib(datetime.time(9, 5)), Duration.from_stdlib(datetime.timedelta(days=1)))
attempts = [lambda: Date(10000, 1, 1).to_stdlib(),
            lambda: DateTime.from_stdlib(datetime.datetime(2024, 1, 1))]
for attempt in attempts:
    try:
        attempt()
    except ValueError as error:
        print("rejected:", error)
