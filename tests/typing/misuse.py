"""Deliberate misuse of quorvane that a type checker must report.

Each line that must fail ends with a marker: "# E:" and the mypy error code
expected on that line. test_typing.py checks that mypy --strict reports
exactly these lines with these codes, and nothing else. The file is never run.
"""

import datetime

from quorvane import Date, DateTime, Duration, OffsetDateTime, Time, UtcOffset, Weekday

d = Date(2024, 1, 15)
t = Time(12, 30, 0)
dt = DateTime(d, t)

# Constructors and class methods take their documented types.
Date(2024, "1", 15)  # E: arg-type
Date.parse(20240115)  # E: arg-type
Date.parse_format("2024-01-15", pattern=None)  # E: arg-type
d = OffsetDateTime.parse_format("2024-01-15 00 +0100", "%Y-%m-%d %H %z")  # E: assignment
Time(1, 2, 3, nanoseconds=4)  # E: call-arg
DateTime(t, d)  # E: arg-type
DateTime.from_unix_timestamp(0, nanos="500")  # E: arg-type
UtcOffset.from_hours_minutes(1, 5, 30)  # E: arg-type
OffsetDateTime.from_local(d, t, 3600)  # E: arg-type
dt.add_duration(3600)  # E: arg-type
dt.difference(d)  # E: arg-type

# Classes without a constructor are made through their class methods.
Duration(5)  # E: call-arg
UtcOffset(3600)  # E: call-arg

# Ordering compares values of one class only; Weekday has no ordering.
d < t  # E: operator
dt >= OffsetDateTime.parse("2024-01-01T00:00:00Z")  # E: operator
Weekday.MONDAY < Weekday.TUESDAY  # E: operator

# Durations add and subtract only durations; date-times add and subtract
# durations and subtract date-times of their own class; dates and times have
# no arithmetic operators.
odt = OffsetDateTime.parse("2024-01-01T00:00:00+01:00")
Duration.seconds(1) + 1  # E: operator
dt + 3600  # E: operator
dt + datetime.timedelta(hours=1)  # E: operator
dt + dt  # E: operator
dt - odt  # E: operator
odt - dt  # E: operator
Duration.seconds(1) - dt  # E: operator
d + 1  # E: operator
t - t  # E: operator
later: DateTime = dt - dt  # E: assignment
span: Duration = odt - Duration.seconds(1)  # E: assignment

# Values are immutable and classes final.
d.year = 2025  # E: misc


class LaterDate(Date):  # E: misc
    pass


# Results have the documented types.
number: str = d.weekday().number_from_monday()  # E: assignment
moment: datetime.datetime = d.to_stdlib()  # E: assignment
d.today()  # E: attr-defined
week: int = d.iso_week_date()  # E: assignment
Date.from_iso_week_date(2024, "1", 1)  # E: arg-type

# Conversions take the matching datetime class.
Date.from_stdlib(datetime.time(12, 30))  # E: arg-type
Duration.from_stdlib(1.5)  # E: arg-type
UtcOffset.from_stdlib(datetime.timedelta(hours=1))  # E: arg-type
Time.from_stdlib(t)  # E: arg-type

# Columns take texts, and NumPy arrays of datetime64.
DateTime.parse_many([1, 2])  # E: list-item
Date.format_array(["2024-01-15"])  # E: call-overload
DateTime.parse_array(["2024-01-15T00:00:00Z"], to="pandas")  # E: call-overload
len(DateTime.parse_array(["2024-01-15T00:00:00Z"], to="arrow").tolist())  # E: attr-defined
Duration.from_numpy(d.to_numpy())  # E: arg-type
