# Type stubs for the quorvane extension module, installed as the stub-only
# package quorvane-stubs so that type checkers find them without setup.
#
# Every class is final and immutable. Comparisons with an object of another
# class return NotImplemented: == and != then fall back to identity, and the
# ordering operators raise TypeError, so they accept only their own class.
# Weekday, Duration, UtcOffset and OffsetDateTime have no constructor; their
# values come from class methods.

import datetime as _datetime
import zoneinfo as _zoneinfo
from typing import (Any, Callable, ClassVar, Iterable, Literal, Protocol, SupportsIndex, Union,
                    final, overload)

import numpy as _np
import numpy.typing as _npt

# How from_local and add_days choose for a local time in a gap or a fold.
_Disambiguate = Literal["compatible", "earlier", "later", "raise"]

class _ArrowArrayExporter(Protocol):
    def __arrow_c_array__(self, requested_schema: object | None = None) -> tuple[object, object]: ...

class _ArrowStreamExporter(Protocol):
    def __arrow_c_stream__(self, requested_schema: object | None = None) -> object: ...

class _Series(Protocol):
    def to_numpy(self) -> _npt.NDArray[Any]: ...

# What parse_array reads: a list or tuple of str, a NumPy array of str, bytes or str objects, a
# pandas Series, or an Arrow array or stream of strings.
_Texts = Union[list[str], tuple[str, ...], _npt.NDArray[_np.str_], _npt.NDArray[_np.bytes_],
               _npt.NDArray[_np.object_], _Series, _ArrowArrayExporter, _ArrowStreamExporter]
# What format_array reads: a NumPy datetime64 array, or an Arrow array or stream of timestamps
# or dates.
_Temporals = Union[_npt.NDArray[_np.datetime64], _ArrowArrayExporter, _ArrowStreamExporter]

__all__ = ["Weekday", "Date", "Time", "Duration", "DateTime", "UtcOffset", "OffsetDateTime",
           "TimeZone", "ZonedDateTime"]
__version__: str

@final
class Weekday:
    """A day of the week: one of the seven shared objects Weekday.MONDAY to Weekday.SUNDAY."""

    MONDAY: ClassVar[Weekday]
    TUESDAY: ClassVar[Weekday]
    WEDNESDAY: ClassVar[Weekday]
    THURSDAY: ClassVar[Weekday]
    FRIDAY: ClassVar[Weekday]
    SATURDAY: ClassVar[Weekday]
    SUNDAY: ClassVar[Weekday]
    def number_from_monday(self) -> int:
        """Get the weekday number from Monday (1-7)."""
    def __reduce__(self) -> str:
        """Return state information for pickling."""
    def __copy__(self) -> Weekday:
        """Return the value itself: it is immutable."""
    def __deepcopy__(self, memo: Any, /) -> Weekday:
        """Return the value itself: it is immutable."""

@final
class Date:
    """A proleptic Gregorian date with any signed 32-bit year, year 0 included."""

    def __new__(cls, year: int, month: int, day: int) -> Date:
        """Make the date of the given fields; ValueError if there is no such day."""
    @property
    def year(self) -> int:
        """The year, a signed 32-bit number."""
    @property
    def month(self) -> int:
        """The month, 1 to 12."""
    @property
    def day(self) -> int:
        """The day of the month, 1 to 31."""
    @classmethod
    def parse(cls, s: str) -> Date:
        """Parse a date from ISO format (YYYY-MM-DD).

        Args:
            s: The string to parse.

        Returns:
            Date: A new Date instance.

        Raises:
            ValueError: If the string is not a valid date.
        """
    @classmethod
    def parse_format(cls, text: str, pattern: str) -> Date:
        """Parse a date from text written with format()'s directives, the inverse of format(self, pattern).

        Every character of pattern other than a directive must stand in text as it is. The pattern must determine the value: a date needs %Y (or %y, 1969-2068) with a month and %d, or a year with %j, or %G, %V and a weekday; a time needs the hour (%H, or %I with %p), and the minute, second and fraction are zero when absent. Other directives are checked against the value.

        Args:
            text: The string to parse.
            pattern: The strftime-style pattern.

        Returns:
            Date: A new Date instance.

        Raises:
            ValueError: If the pattern is faulty or leaves a field undetermined, or if the text does not match it (the message gives the position).
        """
    @classmethod
    def from_days_since_unix_epoch(cls, days: int) -> Date:
        """Create a Date from days since Unix epoch (1970-01-01).

        Args:
            days: Days since Unix epoch.

        Returns:
            Date: A new Date instance.

        Raises:
            ValueError: If the date is out of range.
        """
    def days_since_unix_epoch(self) -> int:
        """Convert to days since Unix epoch (1970-01-01)."""
    def weekday(self) -> Weekday:
        """Get the weekday."""
    def ordinal(self) -> int:
        """Get the day of the year (1-366)."""
    def days_until(self, other: Date) -> int:
        """Count the days from this date to other.

        Args:
            other: Another Date instance.

        Returns:
            int: Positive when other is later; the same as other - self.
        """
    def add_months(self, months: int) -> Date:
        """Add calendar months, keeping the day of the month where the new month has it and taking the month's last day where it does not (2024-01-31 plus one month is 2024-02-29).

        Args:
            months: The months to add, negative to go back.

        Returns:
            Date: A new Date instance.

        Raises:
            ValueError: If the resulting date is out of range.
        """
    def replace(self, *, year: int = ..., month: int = ..., day: int = ...) -> Date:
        """Return a copy with the given fields replaced; the others are kept.

        Returns:
            Date: A new Date instance.

        Raises:
            ValueError: If the fields make no valid date, as Date() checks them.
        """
    def add_years(self, years: int) -> Date:
        """Add calendar years, keeping the month and day; 29 February becomes 28 February in a common year.

        Args:
            years: The years to add, negative to go back.

        Returns:
            Date: A new Date instance.

        Raises:
            ValueError: If the resulting date is out of range.
        """
    # The days from other to self, as days_until counts them.
    def __sub__(self, other: Date, /) -> int:
        """Return self-value."""
    def __rsub__(self, other: Date, /) -> int:
        """Return value-self."""
    def add_days(self, days: int) -> Date:
        """Add days to the date.

        Args:
            days: Number of days to add (can be negative).

        Returns:
            Date: A new Date instance.

        Raises:
            ValueError: If the resulting date is out of range.
        """
    def iso_week_date(self) -> tuple[int, int, int]:
        """Get the ISO 8601 week date, as datetime.date.isocalendar() does.

        Returns:
            tuple[int, int, int]: The ISO year, the week (1-53) and the weekday (1 for Monday to 7). The ISO year is the year before or after for a few days around 1 January; for the last days of 2147483647 it is 2147483648.
        """
    @classmethod
    def from_iso_week_date(cls, iso_year: int, week: int, weekday: int) -> Date:
        """Create a Date from an ISO 8601 week date; the inverse of iso_week_date().

        Args:
            iso_year: The ISO week-numbering year.
            week: The week, 1 to 52 or 53 (as the year has).
            weekday: 1 (Monday) to 7 (Sunday).

        Returns:
            Date: A new Date instance.

        Raises:
            ValueError: If the week or the weekday is invalid, or the date is out of range.
        """
    def __format__(self, format_spec: str, /) -> str:
        """Format with strftime-style directives.

        An empty format_spec gives str(self). Otherwise the directives %a %A %b %B %d %j %m %y %Y %G %V %u %w %H %I %p %M %S %f %N %z and %% are replaced (English names; %N is the nanosecond in nine digits) and every other character is kept.

        Raises:
            ValueError: For an unknown directive or a lone '%' at the end.
        """
    def to_stdlib(self) -> _datetime.date:
        """Convert to a datetime.date.

        Returns:
            datetime.date: The same date.

        Raises:
            ValueError: If the year is outside 1 to 9999, the years datetime.date holds.
        """
    @classmethod
    def from_stdlib(cls, value: _datetime.date) -> Date:
        """Create a Date from a datetime.date.

        Args:
            value: A datetime.date; a datetime.datetime is refused.

        Returns:
            Date: A new Date instance.
        """
    @classmethod
    def parse_many(cls, texts: Iterable[str]) -> list[Date]:
        """Parse many dates at once, as parse() parses each.

        Args:
            texts: An iterable of str; a list or tuple is read in place, any other iterable is consumed once.

        Returns:
            list[Date]: The values, in order.

        Raises:
            ValueError: For the first text parse() refuses, with its message and " at index N".
            TypeError: For the first element that is not a str.
        """
    @overload
    @classmethod
    def parse_array(cls, texts: _Texts, *, to: Literal["numpy"] = "numpy",
                    errors: Literal["raise", "null"] = "raise") -> _npt.NDArray[_np.datetime64]:
        """Parse many dates into a NumPy array of datetime64[D] or an Arrow date32 array.

        Args:
            texts: A list or tuple of str; a one-dimensional NumPy array of str (U), of ASCII bytes (S) or of str objects; a pandas Series; or an Arrow array or stream of strings (utf8, large_utf8 or string_view), such as a pyarrow Array or ChunkedArray or a polars Series, read from its buffers. A missing item (None, a float NaN, NumPy's or pandas' NaT, pandas' NA, an Arrow null) becomes NaT.
            to: 'numpy' for a NumPy array, 'arrow' for an ArrowColumn.
            errors: 'raise' to stop at the first text that does not parse, with its error; 'null' to make it a missing value and go on.

        Returns:
            numpy.ndarray | ArrowColumn: The values as datetime64[D], or as an Arrow date32 array where a missing value is null.

        Raises:
            ValueError: Unless errors is 'null': for the first text parse() refuses, with its message and " at index N"; for a date outside date32 when to is 'arrow'; for a malformed Arrow array.
            TypeError: For the first element that is not a str, or an Arrow array that is not of strings.
            ImportError: If NumPy is not installed and a NumPy array is read or made.
        """
    @overload
    @classmethod
    def parse_array(cls, texts: _Texts, *, to: Literal["arrow"],
                    errors: Literal["raise", "null"] = "raise") -> ArrowColumn:
        """Parse many dates into a NumPy array of datetime64[D] or an Arrow date32 array.

        Args:
            texts: A list or tuple of str; a one-dimensional NumPy array of str (U), of ASCII bytes (S) or of str objects; a pandas Series; or an Arrow array or stream of strings (utf8, large_utf8 or string_view), such as a pyarrow Array or ChunkedArray or a polars Series, read from its buffers. A missing item (None, a float NaN, NumPy's or pandas' NaT, pandas' NA, an Arrow null) becomes NaT.
            to: 'numpy' for a NumPy array, 'arrow' for an ArrowColumn.
            errors: 'raise' to stop at the first text that does not parse, with its error; 'null' to make it a missing value and go on.

        Returns:
            numpy.ndarray | ArrowColumn: The values as datetime64[D], or as an Arrow date32 array where a missing value is null.

        Raises:
            ValueError: Unless errors is 'null': for the first text parse() refuses, with its message and " at index N"; for a date outside date32 when to is 'arrow'; for a malformed Arrow array.
            TypeError: For the first element that is not a str, or an Arrow array that is not of strings.
            ImportError: If NumPy is not installed and a NumPy array is read or made.
        """
    @overload
    @classmethod
    def format_array(cls, array: _Temporals, *, to: Literal["list"] = "list") -> list[str]:
        """Format a NumPy datetime64 array or an Arrow date or timestamp array as texts, each exactly str() of the Date.

        Args:
            array: A one-dimensional datetime64 array of any unit, or an Arrow array or stream of date32, date64 or timestamps of any unit; every value a whole day.
            to: 'list' for a list of str, 'arrow' for an ArrowColumn of utf8 texts printed into one buffer, where NaT and null become null.

        Returns:
            list[str] | ArrowColumn: The texts, in order.

        Raises:
            ValueError: For the first value that is not a whole day or out of range, or NaT or null when to is 'list', with " at index N".
            TypeError: For an array of another type.
            ImportError: If NumPy is not installed and a NumPy array is read.
        """
    @overload
    @classmethod
    def format_array(cls, array: _Temporals, *, to: Literal["arrow"]) -> ArrowColumn:
        """Format a NumPy datetime64 array or an Arrow date or timestamp array as texts, each exactly str() of the Date.

        Args:
            array: A one-dimensional datetime64 array of any unit, or an Arrow array or stream of date32, date64 or timestamps of any unit; every value a whole day.
            to: 'list' for a list of str, 'arrow' for an ArrowColumn of utf8 texts printed into one buffer, where NaT and null become null.

        Returns:
            list[str] | ArrowColumn: The texts, in order.

        Raises:
            ValueError: For the first value that is not a whole day or out of range, or NaT or null when to is 'list', with " at index N".
            TypeError: For an array of another type.
            ImportError: If NumPy is not installed and a NumPy array is read.
        """
    def to_numpy(self) -> _np.datetime64:
        """Convert to a numpy.datetime64 in days.

        Returns:
            numpy.datetime64: The same date, unit 'D'.

        Raises:
            ImportError: If NumPy is not installed.
        """
    @classmethod
    def from_numpy(cls, value: _np.datetime64) -> Date:
        """Create a Date from a numpy.datetime64 of any unit whose value is a whole day.

        Args:
            value: A numpy.datetime64.

        Returns:
            Date: A new Date instance.

        Raises:
            ValueError: If value is NaT, not a whole day, or out of range.
            ImportError: If NumPy is not installed.
        """
    @classmethod
    def from_array(cls, array: _Temporals) -> list[Date | None]:
        """Create a Date for each value of a NumPy datetime64 array or an Arrow date or timestamp array, in one call.

        Args:
            array: A one-dimensional datetime64 array of any unit, or an Arrow array or stream of date32, date64 or timestamps of any unit; every value a whole day.

        Returns:
            list[Date | None]: The values, in order, None for NaT or null.

        Raises:
            ValueError: For the first value that is not a whole day or out of range, with " at index N".
            TypeError: For an array of another type.
            ImportError: If NumPy is not installed and a NumPy array is read.
        """
    @overload
    @classmethod
    def to_array(cls, values: Iterable[Date | None], *,
                 to: Literal["numpy"] = "numpy") -> _npt.NDArray[_np.datetime64]:
        """Convert many Dates into a NumPy array of datetime64[D] or an Arrow date32 array, in one call.

        Args:
            values: An iterable of Date or None; a list or tuple is read in place, any other iterable is consumed once. None becomes NaT.
            to: 'numpy' for a NumPy array, 'arrow' for an ArrowColumn.

        Returns:
            numpy.ndarray | ArrowColumn: The values as datetime64[D], or as an Arrow date32 array where None is null.

        Raises:
            TypeError: For the first element that is neither a Date nor None, with " at index N".
            ValueError: For a date outside date32 when to is 'arrow', with its index.
            ImportError: If NumPy is not installed and a NumPy array is made.
        """
    @overload
    @classmethod
    def to_array(cls, values: Iterable[Date | None], *, to: Literal["arrow"]) -> ArrowColumn:
        """Convert many Dates into a NumPy array of datetime64[D] or an Arrow date32 array, in one call.

        Args:
            values: An iterable of Date or None; a list or tuple is read in place, any other iterable is consumed once. None becomes NaT.
            to: 'numpy' for a NumPy array, 'arrow' for an ArrowColumn.

        Returns:
            numpy.ndarray | ArrowColumn: The values as datetime64[D], or as an Arrow date32 array where None is null.

        Raises:
            TypeError: For the first element that is neither a Date nor None, with " at index N".
            ValueError: For a date outside date32 when to is 'arrow', with its index.
            ImportError: If NumPy is not installed and a NumPy array is made.
        """
    def __eq__(self, other: object, /) -> bool:
        """Return self==value."""
    def __ne__(self, other: object, /) -> bool:
        """Return self!=value."""
    def __lt__(self, other: Date, /) -> bool:
        """Return self<value."""
    def __le__(self, other: Date, /) -> bool:
        """Return self<=value."""
    def __gt__(self, other: Date, /) -> bool:
        """Return self>value."""
    def __ge__(self, other: Date, /) -> bool:
        """Return self>=value."""
    def __hash__(self) -> int:
        """Return hash(self)."""
    def __reduce__(self) -> tuple[Callable[[int], Date], tuple[int]]:
        """Return state information for pickling."""
    def __reduce_ex__(self, protocol: SupportsIndex, /) -> tuple[Callable[[int], Date], tuple[int]]:
        """Return state information for pickling."""
    def __copy__(self) -> Date:
        """Return the value itself: it is immutable."""
    def __deepcopy__(self, memo: Any, /) -> Date:
        """Return the value itself: it is immutable."""

@final
class Time:
    """A time of day with nanoseconds, 00:00:00 to 23:59:59.999999999, without leap seconds."""

    def __new__(cls, hour: int, minute: int, second: int, nanosecond: int = 0) -> Time:
        """Make the time of day of the given fields; ValueError if one is out of range."""
    @property
    def hour(self) -> int:
        """The hour, 0 to 23."""
    @property
    def minute(self) -> int:
        """The minute, 0 to 59."""
    @property
    def second(self) -> int:
        """The second, 0 to 59."""
    @property
    def nanosecond(self) -> int:
        """The nanoseconds within the second, 0 to 999999999."""
    @classmethod
    def parse(cls, s: str) -> Time:
        """Parse a time from ISO format (HH:MM:SS[.fffffffff]).

        Args:
            s: The string to parse.

        Returns:
            Time: A new Time instance.

        Raises:
            ValueError: If the string is not a valid time.
        """
    @classmethod
    def parse_format(cls, text: str, pattern: str) -> Time:
        """Parse a time from text written with format()'s directives, the inverse of format(self, pattern).

        Every character of pattern other than a directive must stand in text as it is. The pattern must determine the value: a date needs %Y (or %y, 1969-2068) with a month and %d, or a year with %j, or %G, %V and a weekday; a time needs the hour (%H, or %I with %p), and the minute, second and fraction are zero when absent. Other directives are checked against the value.

        Args:
            text: The string to parse.
            pattern: The strftime-style pattern.

        Returns:
            Time: A new Time instance.

        Raises:
            ValueError: If the pattern is faulty or leaves a field undetermined, or if the text does not match it (the message gives the position).
        """
    def seconds_since_midnight(self) -> int:
        """Get total seconds since midnight (ignoring nanoseconds)."""
    def nanos_since_midnight(self) -> int:
        """Get total nanoseconds since midnight."""
    def __format__(self, format_spec: str, /) -> str:
        """Format with strftime-style directives.

        An empty format_spec gives str(self). Otherwise the directives %a %A %b %B %d %j %m %y %Y %G %V %u %w %H %I %p %M %S %f %N %z and %% are replaced (English names; %N is the nanosecond in nine digits) and every other character is kept.

        Raises:
            ValueError: For an unknown directive or a lone '%' at the end.
        """
    def to_stdlib(self) -> _datetime.time:
        """Convert to a datetime.time without tzinfo.

        The nanoseconds below a microsecond are dropped, toward the past.

        Returns:
            datetime.time: The time of day in microseconds.
        """
    @classmethod
    def from_stdlib(cls, value: _datetime.time) -> Time:
        """Create a Time from a datetime.time.

        Args:
            value: A datetime.time without tzinfo; its fold is ignored.

        Returns:
            Time: A new Time instance.

        Raises:
            ValueError: If value has a tzinfo.
        """
    @classmethod
    def parse_many(cls, texts: Iterable[str]) -> list[Time]:
        """Parse many times at once, as parse() parses each.

        Args:
            texts: An iterable of str; a list or tuple is read in place, any other iterable is consumed once.

        Returns:
            list[Time]: The values, in order.

        Raises:
            ValueError: For the first text parse() refuses, with its message and " at index N".
            TypeError: For the first element that is not a str.
        """
    def __eq__(self, other: object, /) -> bool:
        """Return self==value."""
    def __ne__(self, other: object, /) -> bool:
        """Return self!=value."""
    def __lt__(self, other: Time, /) -> bool:
        """Return self<value."""
    def __le__(self, other: Time, /) -> bool:
        """Return self<=value."""
    def __gt__(self, other: Time, /) -> bool:
        """Return self>value."""
    def __ge__(self, other: Time, /) -> bool:
        """Return self>=value."""
    def __hash__(self) -> int:
        """Return hash(self)."""
    def __reduce__(self) -> tuple[Callable[[int], Time], tuple[int]]:
        """Return state information for pickling."""
    def __reduce_ex__(self, protocol: SupportsIndex, /) -> tuple[Callable[[int], Time], tuple[int]]:
        """Return state information for pickling."""
    def __copy__(self) -> Time:
        """Return the value itself: it is immutable."""
    def __deepcopy__(self, memo: Any, /) -> Time:
        """Return the value itself: it is immutable."""

@final
class Duration:
    """A signed span of nanoseconds (128 bits), made through the class methods."""

    @classmethod
    def seconds(cls, secs: int) -> Duration:
        """Create a duration from seconds."""
    @classmethod
    def milliseconds(cls, ms: int) -> Duration:
        """Create a duration from milliseconds."""
    @classmethod
    def microseconds(cls, us: int) -> Duration:
        """Create a duration from microseconds."""
    @classmethod
    def nanoseconds(cls, ns: int) -> Duration:
        """Create a duration from nanoseconds."""
    @classmethod
    def minutes(cls, mins: int) -> Duration:
        """Create a duration from minutes."""
    @classmethod
    def hours(cls, hours: int) -> Duration:
        """Create a duration from hours."""
    @classmethod
    def days(cls, days: int) -> Duration:
        """Create a duration from days of exactly 86400 seconds."""
    def format_iso(self) -> str:
        """Format as an ISO 8601 duration that parse_iso() reads back.

        Whole days of 86400 seconds, then the hours, minutes and seconds that are not zero, the seconds with up to nine fraction digits; a negative duration starts with '-', and zero is "PT0S".

        Returns:
            str: Such as "P1DT2H30M" or "-PT0.000000001S".
        """
    @classmethod
    def parse_iso(cls, s: str) -> Duration:
        """Parse an ISO 8601 duration of weeks, days, hours, minutes and seconds.

        The form is [+|-]P[nW][nD][T[nH][nM][nS]]: the parts in this order, at least one, and a fraction of one to nine digits (after '.' or ',') on the last part only. A day is 86400 seconds and a week seven days.

        Args:
            s: The text, such as "PT1H30M" or "-P1DT0.5S".

        Returns:
            Duration: A new Duration instance.

        Raises:
            ValueError: If the text is not such a duration, names years or months (they have no fixed length), or is beyond the range of Duration.
        """
    def total_seconds(self) -> float:
        """Get total seconds as a float."""
    def total_nanos(self) -> int:
        """Get total nanoseconds as an integer."""
    def to_stdlib(self) -> _datetime.timedelta:
        """Convert to a datetime.timedelta.

        The nanoseconds below a microsecond are dropped, toward the past: -1 ns becomes -1 us.

        Returns:
            datetime.timedelta: The duration in microseconds.

        Raises:
            ValueError: If the duration is beyond the range of datetime.timedelta (999999999 days either way).
        """
    @classmethod
    def from_stdlib(cls, value: _datetime.timedelta) -> Duration:
        """Create a Duration from a datetime.timedelta, exactly.

        Args:
            value: A datetime.timedelta.

        Returns:
            Duration: A new Duration instance.
        """
    def __neg__(self) -> Duration:
        """-self"""
    def __add__(self, other: Duration, /) -> Duration:
        """Return self+value."""
    def __sub__(self, other: Duration, /) -> Duration:
        """Return self-value."""
    def __radd__(self, other: Duration, /) -> Duration:
        """Return value+self."""
    def __rsub__(self, other: Duration, /) -> Duration:
        """Return value-self."""
    # Multiplied by an int; divided by an int or a Duration with floor
    # semantics; a ratio of two durations is a float. A result beyond 128
    # bits raises ValueError, a zero divisor ZeroDivisionError.
    def __mul__(self, other: int, /) -> Duration:
        """Return self*value."""
    def __rmul__(self, other: int, /) -> Duration:
        """Return value*self."""
    @overload
    def __floordiv__(self, other: Duration, /) -> int:
        """Return self//value."""
    @overload
    def __floordiv__(self, other: int, /) -> Duration:
        """Return self//value."""
    def __mod__(self, other: Duration | int, /) -> Duration:
        """Return self%value."""
    @overload
    def __divmod__(self, other: Duration, /) -> tuple[int, Duration]:
        """Return divmod(self, value)."""
    @overload
    def __divmod__(self, other: int, /) -> tuple[Duration, Duration]:
        """Return divmod(self, value)."""
    def __truediv__(self, other: Duration, /) -> float:
        """Return self/value."""
    def __rfloordiv__(self, other: Duration, /) -> int:
        """Return value//self."""
    def __rmod__(self, other: Duration, /) -> Duration:
        """Return value%self."""
    def __rdivmod__(self, other: Duration, /) -> tuple[int, Duration]:
        """Return divmod(value, self)."""
    def __rtruediv__(self, other: Duration, /) -> float:
        """Return value/self."""
    def __abs__(self) -> Duration:
        """abs(self)"""
    def __pos__(self) -> Duration:
        """+self"""
    def to_numpy(self) -> _np.timedelta64:
        """Convert to a numpy.timedelta64 in nanoseconds.

        Returns:
            numpy.timedelta64: The same duration, unit 'ns'.

        Raises:
            ValueError: If the duration does not fit timedelta64[ns] (about 292 years either way).
            ImportError: If NumPy is not installed.
        """
    @classmethod
    def from_numpy(cls, value: _np.timedelta64) -> Duration:
        """Create a Duration from a numpy.timedelta64 of any unit, exactly.

        Args:
            value: A numpy.timedelta64 of a fixed-length unit.

        Returns:
            Duration: A new Duration instance.

        Raises:
            ValueError: If value is NaT, in months or years, or has digits finer than a nanosecond.
            ImportError: If NumPy is not installed.
        """
    def __eq__(self, other: object, /) -> bool:
        """Return self==value."""
    def __ne__(self, other: object, /) -> bool:
        """Return self!=value."""
    def __lt__(self, other: Duration, /) -> bool:
        """Return self<value."""
    def __le__(self, other: Duration, /) -> bool:
        """Return self<=value."""
    def __gt__(self, other: Duration, /) -> bool:
        """Return self>value."""
    def __ge__(self, other: Duration, /) -> bool:
        """Return self>=value."""
    def __hash__(self) -> int:
        """Return hash(self)."""
    def __reduce__(self) -> tuple[Callable[[int], Duration], tuple[int]]:
        """Return state information for pickling."""
    def __reduce_ex__(self, protocol: SupportsIndex, /) -> tuple[Callable[[int], Duration], tuple[int]]:
        """Return state information for pickling."""
    def __copy__(self) -> Duration:
        """Return the value itself: it is immutable."""
    def __deepcopy__(self, memo: Any, /) -> Duration:
        """Return the value itself: it is immutable."""

@final
class DateTime:
    """A UTC instant with nanoseconds."""

    def __new__(cls, date: Date, time: Time) -> DateTime:
        """Combine a date and a time of day in UTC."""
    @property
    def date(self) -> Date:
        """The date, as a new Date."""
    @property
    def time(self) -> Time:
        """The time of day, as a new Time."""
    @property
    def year(self) -> int:
        """The year."""
    @property
    def month(self) -> int:
        """The month, 1 to 12."""
    @property
    def day(self) -> int:
        """The day of the month."""
    @property
    def hour(self) -> int:
        """The hour, 0 to 23."""
    @property
    def minute(self) -> int:
        """The minute, 0 to 59."""
    @property
    def second(self) -> int:
        """The second, 0 to 59."""
    @property
    def nanosecond(self) -> int:
        """The nanosecond, 0 to 999999999."""
    @classmethod
    def from_unix_timestamp_millis(cls, ms: int) -> DateTime:
        """Create a DateTime from milliseconds since the Unix epoch, exactly.

        Args:
            ms: Milliseconds since the Unix epoch, negative before it.

        Returns:
            DateTime: A new DateTime instance.

        Raises:
            ValueError: If the instant is out of range.
        """
    @classmethod
    def from_unix_timestamp_micros(cls, us: int) -> DateTime:
        """Create a DateTime from microseconds since the Unix epoch, exactly.

        Args:
            us: Microseconds since the Unix epoch, negative before it.

        Returns:
            DateTime: A new DateTime instance.

        Raises:
            ValueError: If the instant is out of range.
        """
    def floor(self, unit: Duration) -> DateTime:
        """Round down to a multiple of unit counted from midnight UTC.

        Args:
            unit: A Duration of 1 ns to 24 hours that divides a day.

        Returns:
            DateTime: A new DateTime instance.

        Raises:
            ValueError: If unit does not divide a day.
        """
    def ceil(self, unit: Duration) -> DateTime:
        """Round up to a multiple of unit counted from midnight UTC.

        Args:
            unit: A Duration of 1 ns to 24 hours that divides a day.

        Returns:
            DateTime: A new DateTime instance.

        Raises:
            ValueError: If unit does not divide a day, or the result is out of range.
        """
    def round(self, unit: Duration) -> DateTime:
        """Round to the nearest multiple of unit counted from midnight UTC, a tie to the even multiple.

        Args:
            unit: A Duration of 1 ns to 24 hours that divides a day.

        Returns:
            DateTime: A new DateTime instance.

        Raises:
            ValueError: If unit does not divide a day, or the result is out of range.
        """
    def unix_timestamp_millis(self) -> int:
        """Get whole milliseconds since the Unix epoch, the floor of the instant."""
    def unix_timestamp_micros(self) -> int:
        """Get whole microseconds since the Unix epoch, the floor of the instant."""
    @classmethod
    def from_unix_timestamp(cls, secs: int, nanos: int = 0) -> DateTime:
        """Create a DateTime from Unix timestamp (seconds and nanoseconds).

        Args:
            secs: Seconds since Unix epoch.
            nanos: Additional nanoseconds (default=0).

        Returns:
            DateTime: A new DateTime instance.

        Raises:
            ValueError: If the timestamp is invalid.
        """
    @classmethod
    def now_utc(cls) -> DateTime:
        """Get the current UTC DateTime (requires std feature)."""
    @classmethod
    def parse(cls, s: str) -> DateTime:
        """Parse a DateTime from ISO 8601 / RFC 3339 UTC format.

        Args:
            s: The string to parse (e.g., "2024-01-01T12:00:00Z").

        Returns:
            DateTime: A new DateTime instance.

        Raises:
            ValueError: If the string is not a valid datetime.
        """
    @classmethod
    def parse_format(cls, text: str, pattern: str) -> DateTime:
        """Parse a DateTime (in UTC, or with %z the UTC instant of the local fields) from text written with format()'s directives, the inverse of format(self, pattern).

        Every character of pattern other than a directive must stand in text as it is. The pattern must determine the value: a date needs %Y (or %y, 1969-2068) with a month and %d, or a year with %j, or %G, %V and a weekday; a time needs the hour (%H, or %I with %p), and the minute, second and fraction are zero when absent. Other directives are checked against the value.

        Args:
            text: The string to parse.
            pattern: The strftime-style pattern.

        Returns:
            DateTime: A new DateTime instance.

        Raises:
            ValueError: If the pattern is faulty or leaves a field undetermined, or if the text does not match it (the message gives the position).
        """
    def unix_timestamp(self) -> int:
        """Get Unix timestamp (seconds since Unix epoch)."""
    def unix_timestamp_nanos(self) -> int:
        """Get Unix timestamp in nanoseconds."""
    def replace(self, *, year: int = ..., month: int = ..., day: int = ..., hour: int = ..., minute: int = ..., second: int = ..., nanosecond: int = ...) -> DateTime:
        """Return a copy with the given fields replaced; the others are kept.

        Returns:
            DateTime: A new DateTime instance.

        Raises:
            ValueError: If the fields make no valid date or time, as Date() and Time() check them.
        """
    def add_duration(self, dur: Duration) -> DateTime:
        """Add a duration to this DateTime.

        Args:
            dur: A Duration instance.

        Returns:
            DateTime: A new DateTime instance.

        Raises:
            ValueError: If the resulting datetime is out of range.
        """
    def difference(self, other: DateTime) -> Duration:
        """Calculate the difference between two DateTimes.

        Args:
            other: Another DateTime instance.

        Returns:
            Duration: The duration between the two datetimes (self - other).
        """
    # + and - are add_duration and difference under other names.
    def __add__(self, value: Duration, /) -> DateTime:
        """Return self+value."""
    def __radd__(self, value: Duration, /) -> DateTime:
        """Return value+self."""
    @overload
    def __sub__(self, value: Duration, /) -> DateTime:
        """Return self-value."""
    @overload
    def __sub__(self, value: DateTime, /) -> Duration:
        """Return self-value."""
    def __rsub__(self, value: DateTime, /) -> Duration:
        """Return value-self."""
    def __format__(self, format_spec: str, /) -> str:
        """Format with strftime-style directives.

        An empty format_spec gives str(self). Otherwise the directives %a %A %b %B %d %j %m %y %Y %G %V %u %w %H %I %p %M %S %f %N %z and %% are replaced (English names; %N is the nanosecond in nine digits) and every other character is kept.

        Raises:
            ValueError: For an unknown directive or a lone '%' at the end.
        """
    def to_zone(self, zone: TimeZone | str) -> ZonedDateTime:
        """The instant, read as UTC, in a named zone.

        Args:
            zone: A TimeZone or its key.

        Returns:
            ZonedDateTime: The instant with the zone's offset at it.

        Raises:
            TimeZoneNotFoundError: If no zone has that key.
        """
    def to_stdlib(self) -> _datetime.datetime:
        """Convert to an aware datetime.datetime in UTC.

        The nanoseconds below a microsecond are dropped, toward the past.

        Returns:
            datetime.datetime: The instant, with tzinfo datetime.timezone.utc.

        Raises:
            ValueError: If the year is outside 1 to 9999, the years datetime.datetime holds.
        """
    @classmethod
    def from_stdlib(cls, value: _datetime.datetime) -> DateTime:
        """Create a DateTime from an aware datetime.datetime, converted to UTC.

        Args:
            value: A datetime.datetime whose utcoffset() is not None.

        Returns:
            DateTime: A new DateTime instance.

        Raises:
            ValueError: If value is naive.
        """
    @classmethod
    def parse_many(cls, texts: Iterable[str]) -> list[DateTime]:
        """Parse many DateTimes at once, as parse() parses each.

        Args:
            texts: An iterable of str; a list or tuple is read in place, any other iterable is consumed once.

        Returns:
            list[DateTime]: The values, in order.

        Raises:
            ValueError: For the first text parse() refuses, with its message and " at index N".
            TypeError: For the first element that is not a str.
        """
    @overload
    @classmethod
    def parse_array(cls, texts: _Texts, *, to: Literal["numpy"] = "numpy",
                    errors: Literal["raise", "null"] = "raise") -> _npt.NDArray[_np.datetime64]:
        """Parse many UTC date-times into a NumPy array of datetime64[ns] or an Arrow timestamp array.

        Args:
            texts: A list or tuple of str; a one-dimensional NumPy array of str (U), of ASCII bytes (S) or of str objects; a pandas Series; or an Arrow array or stream of strings (utf8, large_utf8 or string_view), such as a pyarrow Array or ChunkedArray or a polars Series, read from its buffers. A missing item (None, a float NaN, NumPy's or pandas' NaT, pandas' NA, an Arrow null) becomes NaT.
            to: 'numpy' for a NumPy array, 'arrow' for an ArrowColumn.
            errors: 'raise' to stop at the first text that does not parse, with its error; 'null' to make it a missing value and go on.

        Returns:
            numpy.ndarray | ArrowColumn: The values as datetime64[ns], or as an Arrow timestamp[ns, tz=UTC] array where a missing value is null.

        Raises:
            ValueError: Unless errors is 'null': for the first text parse() refuses, with its message and " at index N", or for a date-time outside datetime64[ns] (years 1677 to 2262); for a malformed Arrow array.
            TypeError: For the first element that is not a str, or an Arrow array that is not of strings.
            ImportError: If NumPy is not installed and a NumPy array is read or made.
        """
    @overload
    @classmethod
    def parse_array(cls, texts: _Texts, *, to: Literal["arrow"],
                    errors: Literal["raise", "null"] = "raise") -> ArrowColumn:
        """Parse many UTC date-times into a NumPy array of datetime64[ns] or an Arrow timestamp array.

        Args:
            texts: A list or tuple of str; a one-dimensional NumPy array of str (U), of ASCII bytes (S) or of str objects; a pandas Series; or an Arrow array or stream of strings (utf8, large_utf8 or string_view), such as a pyarrow Array or ChunkedArray or a polars Series, read from its buffers. A missing item (None, a float NaN, NumPy's or pandas' NaT, pandas' NA, an Arrow null) becomes NaT.
            to: 'numpy' for a NumPy array, 'arrow' for an ArrowColumn.
            errors: 'raise' to stop at the first text that does not parse, with its error; 'null' to make it a missing value and go on.

        Returns:
            numpy.ndarray | ArrowColumn: The values as datetime64[ns], or as an Arrow timestamp[ns, tz=UTC] array where a missing value is null.

        Raises:
            ValueError: Unless errors is 'null': for the first text parse() refuses, with its message and " at index N", or for a date-time outside datetime64[ns] (years 1677 to 2262); for a malformed Arrow array.
            TypeError: For the first element that is not a str, or an Arrow array that is not of strings.
            ImportError: If NumPy is not installed and a NumPy array is read or made.
        """
    @overload
    @classmethod
    def format_array(cls, array: _Temporals, *, to: Literal["list"] = "list") -> list[str]:
        """Format a NumPy datetime64 array or an Arrow timestamp or date array as texts, each exactly str() of the DateTime.

        Args:
            array: A one-dimensional datetime64 array of any unit, or an Arrow array or stream of timestamps of any unit and time zone (their instants), date32 or date64; every value a whole number of nanoseconds.
            to: 'list' for a list of str, 'arrow' for an ArrowColumn of utf8 texts printed into one buffer, where NaT and null become null.

        Returns:
            list[str] | ArrowColumn: The texts, in order.

        Raises:
            ValueError: For the first value that is finer than a nanosecond or out of range, or NaT or null when to is 'list', with " at index N".
            TypeError: For an array of another type.
            ImportError: If NumPy is not installed and a NumPy array is read.
        """
    @overload
    @classmethod
    def format_array(cls, array: _Temporals, *, to: Literal["arrow"]) -> ArrowColumn:
        """Format a NumPy datetime64 array or an Arrow timestamp or date array as texts, each exactly str() of the DateTime.

        Args:
            array: A one-dimensional datetime64 array of any unit, or an Arrow array or stream of timestamps of any unit and time zone (their instants), date32 or date64; every value a whole number of nanoseconds.
            to: 'list' for a list of str, 'arrow' for an ArrowColumn of utf8 texts printed into one buffer, where NaT and null become null.

        Returns:
            list[str] | ArrowColumn: The texts, in order.

        Raises:
            ValueError: For the first value that is finer than a nanosecond or out of range, or NaT or null when to is 'list', with " at index N".
            TypeError: For an array of another type.
            ImportError: If NumPy is not installed and a NumPy array is read.
        """
    def to_numpy(self) -> _np.datetime64:
        """Convert to a numpy.datetime64 in nanoseconds.

        Returns:
            numpy.datetime64: The same instant, unit 'ns'.

        Raises:
            ValueError: If the instant is outside datetime64[ns] (years 1677 to 2262).
            ImportError: If NumPy is not installed.
        """
    @classmethod
    def from_numpy(cls, value: _np.datetime64) -> DateTime:
        """Create a DateTime from a numpy.datetime64 of any unit, exactly.

        Args:
            value: A numpy.datetime64.

        Returns:
            DateTime: A new DateTime instance.

        Raises:
            ValueError: If value is NaT, has digits finer than a nanosecond, or is out of range.
            ImportError: If NumPy is not installed.
        """
    @classmethod
    def from_array(cls, array: _Temporals) -> list[DateTime | None]:
        """Create a DateTime for each value of a NumPy datetime64 array or an Arrow timestamp or date array, in one call, exactly.

        Args:
            array: A one-dimensional datetime64 array of any unit, or an Arrow array or stream of timestamps of any unit and time zone (their instants), date32 or date64; every value a whole number of nanoseconds.

        Returns:
            list[DateTime | None]: The values, in order, None for NaT or null.

        Raises:
            ValueError: For the first value that is finer than a nanosecond or out of range, with " at index N".
            TypeError: For an array of another type.
            ImportError: If NumPy is not installed and a NumPy array is read.
        """
    @overload
    @classmethod
    def to_array(cls, values: Iterable[DateTime | None], *,
                 to: Literal["numpy"] = "numpy") -> _npt.NDArray[_np.datetime64]:
        """Convert many DateTimes into a NumPy array of datetime64[ns] or an Arrow timestamp[ns, tz=UTC] array, in one call.

        Args:
            values: An iterable of DateTime or None; a list or tuple is read in place, any other iterable is consumed once. None becomes NaT.
            to: 'numpy' for a NumPy array, 'arrow' for an ArrowColumn.

        Returns:
            numpy.ndarray | ArrowColumn: The values as datetime64[ns], or as an Arrow timestamp[ns, tz=UTC] array where None is null.

        Raises:
            TypeError: For the first element that is neither a DateTime nor None, with " at index N".
            ValueError: For the first instant outside datetime64[ns] (years 1677 to 2262), with its index.
            ImportError: If NumPy is not installed and a NumPy array is made.
        """
    @overload
    @classmethod
    def to_array(cls, values: Iterable[DateTime | None], *, to: Literal["arrow"]) -> ArrowColumn:
        """Convert many DateTimes into a NumPy array of datetime64[ns] or an Arrow timestamp[ns, tz=UTC] array, in one call.

        Args:
            values: An iterable of DateTime or None; a list or tuple is read in place, any other iterable is consumed once. None becomes NaT.
            to: 'numpy' for a NumPy array, 'arrow' for an ArrowColumn.

        Returns:
            numpy.ndarray | ArrowColumn: The values as datetime64[ns], or as an Arrow timestamp[ns, tz=UTC] array where None is null.

        Raises:
            TypeError: For the first element that is neither a DateTime nor None, with " at index N".
            ValueError: For the first instant outside datetime64[ns] (years 1677 to 2262), with its index.
            ImportError: If NumPy is not installed and a NumPy array is made.
        """
    def __eq__(self, other: object, /) -> bool:
        """Return self==value."""
    def __ne__(self, other: object, /) -> bool:
        """Return self!=value."""
    def __lt__(self, other: DateTime, /) -> bool:
        """Return self<value."""
    def __le__(self, other: DateTime, /) -> bool:
        """Return self<=value."""
    def __gt__(self, other: DateTime, /) -> bool:
        """Return self>value."""
    def __ge__(self, other: DateTime, /) -> bool:
        """Return self>=value."""
    def __hash__(self) -> int:
        """Return hash(self)."""
    def __reduce__(self) -> tuple[Callable[[int, int], DateTime], tuple[int, int]]:
        """Return state information for pickling."""
    def __reduce_ex__(
        self, protocol: SupportsIndex, /
    ) -> tuple[Callable[[int, int], DateTime], tuple[int, int]]:
        """Return state information for pickling."""
    def __copy__(self) -> DateTime:
        """Return the value itself: it is immutable."""
    def __deepcopy__(self, memo: Any, /) -> DateTime:
        """Return the value itself: it is immutable."""

@final
class UtcOffset:
    """A fixed offset from UTC in whole seconds, -24:00 to +24:00."""

    @classmethod
    def from_seconds(cls, seconds: int) -> UtcOffset:
        """Create a UtcOffset from total seconds.

        Args:
            seconds: Total seconds offset from UTC (roughly -86400 to +86400).

        Returns:
            UtcOffset: A new UtcOffset instance.

        Raises:
            ValueError: If the offset is out of range.
        """
    @classmethod
    def from_hours_minutes(cls, sign_positive: bool, hours: int, minutes: int) -> UtcOffset:
        """Create a UtcOffset from hours and minutes.

        Args:
            sign_positive: True for positive offset, False for negative.
            hours: Hours component (0-23).
            minutes: Minutes component (0-59).

        Returns:
            UtcOffset: A new UtcOffset instance.

        Raises:
            ValueError: If the offset is out of range.
        """
    def as_seconds(self) -> int:
        """Get the offset as seconds."""
    def is_utc(self) -> bool:
        """Check if this is UTC (offset = 0)."""
    def to_stdlib(self) -> _datetime.timezone:
        """Convert to a datetime.timezone.

        Returns:
            datetime.timezone: A fixed offset without a name.

        Raises:
            ValueError: If the offset is +24:00 or -24:00, which datetime.timezone refuses.
        """
    @classmethod
    def from_stdlib(cls, value: _datetime.timezone) -> UtcOffset:
        """Create a UtcOffset from a datetime.timezone.

        Args:
            value: A datetime.timezone; its name is not kept.

        Returns:
            UtcOffset: A new UtcOffset instance.

        Raises:
            ValueError: If the offset is not a whole number of seconds.
        """
    def __eq__(self, other: object, /) -> bool:
        """Return self==value."""
    def __ne__(self, other: object, /) -> bool:
        """Return self!=value."""
    def __lt__(self, other: UtcOffset, /) -> bool:
        """Return self<value."""
    def __le__(self, other: UtcOffset, /) -> bool:
        """Return self<=value."""
    def __gt__(self, other: UtcOffset, /) -> bool:
        """Return self>value."""
    def __ge__(self, other: UtcOffset, /) -> bool:
        """Return self>=value."""
    def __hash__(self) -> int:
        """Return hash(self)."""
    def __reduce__(self) -> tuple[Callable[[int], UtcOffset], tuple[int]]:
        """Return state information for pickling."""
    def __reduce_ex__(self, protocol: SupportsIndex, /) -> tuple[Callable[[int], UtcOffset], tuple[int]]:
        """Return state information for pickling."""
    def __copy__(self) -> UtcOffset:
        """Return the value itself: it is immutable."""
    def __deepcopy__(self, memo: Any, /) -> UtcOffset:
        """Return the value itself: it is immutable."""

@final
class OffsetDateTime:
    """A UTC instant shown through a fixed offset from UTC (RFC 3339)."""

    @classmethod
    def from_utc(cls, utc: DateTime, offset: UtcOffset) -> OffsetDateTime:
        """Create an OffsetDateTime from a UTC DateTime and offset.

        Args:
            utc: A DateTime instance (in UTC).
            offset: A UtcOffset instance.

        Returns:
            OffsetDateTime: A new OffsetDateTime instance.
        """
    @classmethod
    def from_local(cls, date: Date, time: Time, offset: UtcOffset) -> OffsetDateTime:
        """Create an OffsetDateTime from local date, time, and offset.

        Args:
            date: A Date instance (in local time).
            time: A Time instance (in local time).
            offset: A UtcOffset instance.

        Returns:
            OffsetDateTime: A new OffsetDateTime instance.

        Raises:
            ValueError: If the conversion fails.
        """
    @classmethod
    def parse(cls, s: str) -> OffsetDateTime:
        """Parse an OffsetDateTime from RFC 3339 format.

        Args:
            s: The string to parse.

        Returns:
            OffsetDateTime: A new OffsetDateTime instance.

        Raises:
            ValueError: If the string is not valid.
        """
    @classmethod
    def parse_format(cls, text: str, pattern: str) -> OffsetDateTime:
        """Parse an OffsetDateTime from text written with format()'s directives, the inverse of format(self, pattern).

        Every character of pattern other than a directive must stand in text as it is. The pattern must determine the value: a date needs %Y (or %y, 1969-2068) with a month and %d, or a year with %j, or %G, %V and a weekday; a time needs the hour (%H, or %I with %p), and the minute, second and fraction are zero when absent. Other directives are checked against the value.

        Args:
            text: The string to parse.
            pattern: The strftime-style pattern.

        Returns:
            OffsetDateTime: A new OffsetDateTime instance.

        Raises:
            ValueError: If the pattern is faulty or leaves a field undetermined, or if the text does not match it (the message gives the position).
        """
    @property
    def utc(self) -> DateTime:
        """The instant, as a DateTime in UTC."""
    @property
    def offset(self) -> UtcOffset:
        """The offset from UTC, as a UtcOffset."""
    @property
    def year(self) -> int:
        """The local year."""
    @property
    def month(self) -> int:
        """The month, 1 to 12, local."""
    @property
    def day(self) -> int:
        """The day of the month, local."""
    @property
    def hour(self) -> int:
        """The hour, 0 to 23, local."""
    @property
    def minute(self) -> int:
        """The minute, 0 to 59, local."""
    @property
    def second(self) -> int:
        """The second, 0 to 59, local."""
    @property
    def nanosecond(self) -> int:
        """The nanosecond, 0 to 999999999, local."""
    def floor(self, unit: Duration) -> OffsetDateTime:
        """Round the local time down to a multiple of unit counted from local midnight, keeping the offset.

        Args:
            unit: A Duration of 1 ns to 24 hours that divides a day.

        Returns:
            OffsetDateTime: A new OffsetDateTime instance.

        Raises:
            ValueError: If unit does not divide a day, or the local form or the result is out of range.
        """
    def ceil(self, unit: Duration) -> OffsetDateTime:
        """Round the local time up to a multiple of unit counted from local midnight, keeping the offset.

        Args:
            unit: A Duration of 1 ns to 24 hours that divides a day.

        Returns:
            OffsetDateTime: A new OffsetDateTime instance.

        Raises:
            ValueError: If unit does not divide a day, or the local form or the result is out of range.
        """
    def round(self, unit: Duration) -> OffsetDateTime:
        """Round the local time to the nearest multiple of unit counted from local midnight, a tie to the even multiple, keeping the offset.

        Args:
            unit: A Duration of 1 ns to 24 hours that divides a day.

        Returns:
            OffsetDateTime: A new OffsetDateTime instance.

        Raises:
            ValueError: If unit does not divide a day, or the local form or the result is out of range.
        """
    def unix_timestamp_millis(self) -> int:
        """Get whole milliseconds since the Unix epoch, the floor of the instant."""
    def unix_timestamp_micros(self) -> int:
        """Get whole microseconds since the Unix epoch, the floor of the instant."""
    def to_local(self) -> DateTime:
        """Convert to local DateTime.

        Returns:
            DateTime: The local DateTime.

        Raises:
            ValueError: If the conversion fails.
        """
    def unix_timestamp(self) -> int:
        """Get Unix timestamp (seconds since Unix epoch)."""
    def unix_timestamp_nanos(self) -> int:
        """Get Unix timestamp in nanoseconds."""
    def replace(self, *, year: int = ..., month: int = ..., day: int = ..., hour: int = ..., minute: int = ..., second: int = ..., nanosecond: int = ...) -> OffsetDateTime:
        """Return a copy with the given local fields replaced; the others and the offset are kept.

        Returns:
            OffsetDateTime: A new OffsetDateTime instance.

        Raises:
            ValueError: If the fields make no valid date or time, as Date() and Time() check them, or the instant lies outside the range.
        """
    def add_duration(self, dur: Duration) -> OffsetDateTime:
        """Add a duration.

        Args:
            dur: A Duration instance.

        Returns:
            OffsetDateTime: A new OffsetDateTime instance.

        Raises:
            ValueError: If the resulting datetime is out of range.
        """
    def difference(self, other: OffsetDateTime) -> Duration:
        """Calculate the difference between two OffsetDateTimes.

        Args:
            other: Another OffsetDateTime instance.

        Returns:
            Duration: The duration between the two datetimes (self - other).
        """
    # + and - are add_duration and difference under other names; the result
    # keeps the offset of the OffsetDateTime operand.
    def __add__(self, value: Duration, /) -> OffsetDateTime:
        """Return self+value."""
    def __radd__(self, value: Duration, /) -> OffsetDateTime:
        """Return value+self."""
    @overload
    def __sub__(self, value: Duration, /) -> OffsetDateTime:
        """Return self-value."""
    @overload
    def __sub__(self, value: OffsetDateTime, /) -> Duration:
        """Return self-value."""
    def __rsub__(self, value: OffsetDateTime, /) -> Duration:
        """Return value-self."""
    def __format__(self, format_spec: str, /) -> str:
        """Format with strftime-style directives.

        An empty format_spec gives str(self). Otherwise the directives %a %A %b %B %d %j %m %y %Y %G %V %u %w %H %I %p %M %S %f %N %z and %% are replaced (English names; %N is the nanosecond in nine digits) and every other character is kept.

        Raises:
            ValueError: For an unknown directive or a lone '%' at the end.
        """
    def to_zone(self, zone: TimeZone | str) -> ZonedDateTime:
        """The same instant in a named zone.

        Args:
            zone: A TimeZone or its key.

        Returns:
            ZonedDateTime: The instant with the zone's offset at it.

        Raises:
            TimeZoneNotFoundError: If no zone has that key.
        """
    def to_stdlib(self) -> _datetime.datetime:
        """Convert to an aware datetime.datetime with a fixed offset.

        The nanoseconds below a microsecond are dropped, toward the past.

        Returns:
            datetime.datetime: The local date and time, with a datetime.timezone of the same offset.

        Raises:
            ValueError: If the offset is +24:00 or -24:00, which datetime.timezone refuses, or the local year is outside 1 to 9999.
        """
    @classmethod
    def from_stdlib(cls, value: _datetime.datetime) -> OffsetDateTime:
        """Create an OffsetDateTime from an aware datetime.datetime, keeping its local time and offset.

        Args:
            value: A datetime.datetime whose utcoffset() is not None.

        Returns:
            OffsetDateTime: A new OffsetDateTime instance.

        Raises:
            ValueError: If value is naive or its offset is not a whole number of seconds.
        """
    # == compares the instant and the offset; the ordering compares instants
    # alone, so one instant under two offsets is neither < nor > nor ==.
    @classmethod
    def parse_many(cls, texts: Iterable[str]) -> list[OffsetDateTime]:
        """Parse many OffsetDateTimes at once, as parse() parses each.

        Args:
            texts: An iterable of str; a list or tuple is read in place, any other iterable is consumed once.

        Returns:
            list[OffsetDateTime]: The values, in order.

        Raises:
            ValueError: For the first text parse() refuses, with its message and " at index N".
            TypeError: For the first element that is not a str.
        """
    @overload
    @classmethod
    def parse_array(cls, texts: _Texts, *, to: Literal["numpy"] = "numpy",
                    errors: Literal["raise", "null"] = "raise") -> _npt.NDArray[_np.datetime64]:
        """Parse many RFC 3339 date-times into a NumPy array of datetime64[ns] or an Arrow timestamp array.

        The array holds the UTC instants: the offsets are not kept.

        Args:
            texts: A list or tuple of str; a one-dimensional NumPy array of str (U), of ASCII bytes (S) or of str objects; a pandas Series; or an Arrow array or stream of strings (utf8, large_utf8 or string_view), such as a pyarrow Array or ChunkedArray or a polars Series, read from its buffers. A missing item (None, a float NaN, NumPy's or pandas' NaT, pandas' NA, an Arrow null) becomes NaT.
            to: 'numpy' for a NumPy array, 'arrow' for an ArrowColumn.
            errors: 'raise' to stop at the first text that does not parse, with its error; 'null' to make it a missing value and go on.

        Returns:
            numpy.ndarray | ArrowColumn: The values as datetime64[ns], or as an Arrow timestamp[ns, tz=UTC] array where a missing value is null.

        Raises:
            ValueError: Unless errors is 'null': for the first text parse() refuses, with its message and " at index N", or for an instant outside datetime64[ns] (years 1677 to 2262); for a malformed Arrow array.
            TypeError: For the first element that is not a str, or an Arrow array that is not of strings.
            ImportError: If NumPy is not installed and a NumPy array is read or made.
        """
    @overload
    @classmethod
    def parse_array(cls, texts: _Texts, *, to: Literal["arrow"],
                    errors: Literal["raise", "null"] = "raise") -> ArrowColumn:
        """Parse many RFC 3339 date-times into a NumPy array of datetime64[ns] or an Arrow timestamp array.

        The array holds the UTC instants: the offsets are not kept.

        Args:
            texts: A list or tuple of str; a one-dimensional NumPy array of str (U), of ASCII bytes (S) or of str objects; a pandas Series; or an Arrow array or stream of strings (utf8, large_utf8 or string_view), such as a pyarrow Array or ChunkedArray or a polars Series, read from its buffers. A missing item (None, a float NaN, NumPy's or pandas' NaT, pandas' NA, an Arrow null) becomes NaT.
            to: 'numpy' for a NumPy array, 'arrow' for an ArrowColumn.
            errors: 'raise' to stop at the first text that does not parse, with its error; 'null' to make it a missing value and go on.

        Returns:
            numpy.ndarray | ArrowColumn: The values as datetime64[ns], or as an Arrow timestamp[ns, tz=UTC] array where a missing value is null.

        Raises:
            ValueError: Unless errors is 'null': for the first text parse() refuses, with its message and " at index N", or for an instant outside datetime64[ns] (years 1677 to 2262); for a malformed Arrow array.
            TypeError: For the first element that is not a str, or an Arrow array that is not of strings.
            ImportError: If NumPy is not installed and a NumPy array is read or made.
        """
    def __eq__(self, other: object, /) -> bool:
        """Return self==value."""
    def __ne__(self, other: object, /) -> bool:
        """Return self!=value."""
    def __lt__(self, other: OffsetDateTime, /) -> bool:
        """Return self<value."""
    def __le__(self, other: OffsetDateTime, /) -> bool:
        """Return self<=value."""
    def __gt__(self, other: OffsetDateTime, /) -> bool:
        """Return self>value."""
    def __ge__(self, other: OffsetDateTime, /) -> bool:
        """Return self>=value."""
    def __hash__(self) -> int:
        """Return hash(self)."""
    def __reduce__(self) -> tuple[Callable[[int, int, int], OffsetDateTime], tuple[int, int, int]]:
        """Return state information for pickling."""
    def __reduce_ex__(
        self, protocol: SupportsIndex, /
    ) -> tuple[Callable[[int, int, int], OffsetDateTime], tuple[int, int, int]]:
        """Return state information for pickling."""
    def __copy__(self) -> OffsetDateTime:
        """Return the value itself: it is immutable."""
    def __deepcopy__(self, memo: Any, /) -> OffsetDateTime:
        """Return the value itself: it is immutable."""

@final
class TimeZone:
    """A zone of the IANA database, such as 'Europe/Paris', found as zoneinfo.ZoneInfo finds it: in the directories of zoneinfo.TZPATH, then in the tzdata package. There is one object per key for the life of the process, so equality is identity."""

    def __new__(cls, key: str) -> TimeZone:
        """The zone of an IANA key.

        Raises:
            ValueError: If the key is not a normalized relative path, or its file is not a zone file.
            TimeZoneNotFoundError: If no zone of that key is found.
        """
    @property
    def key(self) -> str:
        """The zone's IANA key, such as 'Europe/Paris'."""
    def offset_at(self, utc: DateTime) -> UtcOffset:
        """The zone's offset from UTC at an instant.

        Args:
            utc: A DateTime, read as UTC.

        Returns:
            UtcOffset: The offset in effect at that instant.

        Raises:
            ValueError: If the zone's data gives an offset of more than a day, which UtcOffset cannot hold.
        """
    def to_stdlib(self) -> _zoneinfo.ZoneInfo:
        """The standard library's zone of the same key.

        Returns:
            zoneinfo.ZoneInfo: ZoneInfo(self.key).
        """
    @classmethod
    def from_stdlib(cls, value: _zoneinfo.ZoneInfo) -> TimeZone:
        """The TimeZone of a zoneinfo.ZoneInfo's key.

        Args:
            value: A zoneinfo.ZoneInfo.

        Returns:
            TimeZone: TimeZone(value.key).

        Raises:
            ValueError: If value was made from a file and has no key.
            TimeZoneNotFoundError: If this module finds no zone of that key.
        """
    @classmethod
    def available(cls) -> set[str]:
        """The keys of every zone that can be found, as zoneinfo.available_timezones() lists them.

        Returns:
            set[str]: The keys.
        """
    @classmethod
    def clear_cache(cls, *, only_keys: Iterable[str] | None = None) -> None:
        """Forget the zones loaded so far, as zoneinfo.ZoneInfo.clear_cache does, so that the next TimeZone(key) reads the zone's file again (and finds a key that named no zone before).

        Values made before keep their zone: a TimeZone or ZonedDateTime made before the clear gives the same offsets, text and pickles, and a ZonedDateTime equals one of the same instant and key made after it. A TimeZone made after may be a new object, not the one made before.

        Args:
            only_keys: An iterable of keys, read once, to forget only those; keys not loaded are passed over. None forgets every key.

        Raises:
            TypeError: If only_keys is a str or holds an item that is not a str; nothing is forgotten then.
        """
    def __reduce__(self) -> tuple[Callable[[str], TimeZone], tuple[str]]:
        """Return state information for pickling."""
    def __reduce_ex__(
        self, protocol: SupportsIndex, /
    ) -> tuple[Callable[[str], TimeZone], tuple[str]]:
        """Return state information for pickling."""
    def __copy__(self) -> TimeZone:
        """Return the value itself: it is immutable."""
    def __deepcopy__(self, memo: Any, /) -> TimeZone:
        """Return the value itself: it is immutable."""

@final
class ZonedDateTime:
    """One instant (a UTC DateTime) seen in one TimeZone, with the zone's offset at it. Ordered by instant; equal when the instant and the zone are (RFC 9557 text)."""

    @classmethod
    def from_utc(cls, utc: DateTime, zone: TimeZone | str) -> ZonedDateTime:
        """An instant seen in a zone.

        Args:
            utc: A DateTime, read as UTC.
            zone: A TimeZone or its key.

        Returns:
            ZonedDateTime: The instant with the zone's offset at it.

        Raises:
            TimeZoneNotFoundError: If no zone has that key.
        """
    @classmethod
    def from_local(
        cls, date: Date, time: Time, zone: TimeZone | str, *,
        disambiguate: _Disambiguate = "compatible"
    ) -> ZonedDateTime:
        """The instant of a local wall-clock date and time in a zone.

        A local time may mean no instant (a gap, as when clocks go forward) or two (a fold, as when they go back). disambiguate picks one: 'earlier' or 'later' takes the earlier or later of the two instants (in a gap: the local time read with the offset after the change, which lands before the gap, or with the offset before it, which lands after); 'compatible' is 'earlier' in a fold and 'later' in a gap, as zoneinfo with fold=0; 'raise' raises ValueError.

        Args:
            date: A Date.
            time: A Time.
            zone: A TimeZone or its key.
            disambiguate: 'compatible', 'earlier', 'later' or 'raise'.

        Returns:
            ZonedDateTime: The instant.

        Raises:
            ValueError: For a gap or fold with 'raise', naming the local time and the zone, or an instant outside the DateTime range.
            TimeZoneNotFoundError: If no zone has that key.
        """
    @classmethod
    def now(cls, zone: TimeZone | str) -> ZonedDateTime:
        """The current instant in a zone.

        Args:
            zone: A TimeZone or its key.

        Returns:
            ZonedDateTime: The system clock's instant.
        """
    @classmethod
    def parse(cls, s: str) -> ZonedDateTime:
        """Parse RFC 9557 text such as '2024-03-31T03:30:00+02:00[Europe/Paris]'.

        The offset may have seconds (+00:09:21); 'Z' gives the instant alone, seen in the zone.

        Args:
            s: The text.

        Returns:
            ZonedDateTime: The value.

        Raises:
            ValueError: If the text is not of that form, or its offset is not the zone's at that instant.
            TimeZoneNotFoundError: If no zone has the key in brackets.
        """
    @classmethod
    def parse_many(cls, texts: Iterable[str]) -> list[ZonedDateTime]:
        """Parse many ZonedDateTimes at once, as parse() parses each.

        Args:
            texts: An iterable of str; a list or tuple is read in place, any other iterable is consumed once.

        Returns:
            list[ZonedDateTime]: The values, in order.

        Raises:
            ValueError: For the first text parse() refuses, with its message and " at index N".
            TypeError: For the first element that is not a str.
        """
    @classmethod
    def from_stdlib(cls, value: _datetime.datetime) -> ZonedDateTime:
        """The instant of an aware datetime.datetime whose tzinfo is a zoneinfo.ZoneInfo, in the zone of its key.

        Args:
            value: The datetime; its fold counts.

        Returns:
            ZonedDateTime: The value.

        Raises:
            TypeError: If its tzinfo is not a zoneinfo.ZoneInfo.
            ValueError: If value is naive or its ZoneInfo has no key.
        """
    def to_stdlib(self) -> _datetime.datetime:
        """An aware datetime.datetime with ZoneInfo(self.zone.key), fold=1 for the later of two instants of one local time.

        The nanoseconds below a microsecond are dropped, toward the past.

        Raises:
            ValueError: If the local year is outside 1 to 9999.
        """
    def to_zone(self, zone: TimeZone | str) -> ZonedDateTime:
        """The same instant in another zone.

        Args:
            zone: A TimeZone or its key.

        Returns:
            ZonedDateTime: The instant in that zone.
        """
    def to_offset_date_time(self) -> OffsetDateTime:
        """The instant with its offset, without the zone."""
    @property
    def utc(self) -> DateTime:
        """The instant as a UTC DateTime."""
    @property
    def offset(self) -> UtcOffset:
        """The zone's offset at the instant."""
    @property
    def zone(self) -> TimeZone:
        """The TimeZone."""
    @property
    def date(self) -> Date:
        """The local date."""
    @property
    def time(self) -> Time:
        """The local wall-clock time."""
    def unix_timestamp(self) -> int:
        """Get Unix timestamp (seconds since Unix epoch)."""
    def unix_timestamp_nanos(self) -> int:
        """Get Unix timestamp in nanoseconds."""
    def add_duration(self, dur: Duration) -> ZonedDateTime:
        """The instant dur later (exact time), in the same zone.

        Args:
            dur: A Duration.

        Returns:
            ZonedDateTime: The later instant.

        Raises:
            ValueError: If the instant is out of range.
        """
    def add_days(self, days: int, *, disambiguate: _Disambiguate = "compatible") -> ZonedDateTime:
        """The same wall-clock time days later (calendar days: 23, 24 or 25 hours across a change of offset).

        Args:
            days: The number of days, negative for earlier.
            disambiguate: As for from_local, for a local time that falls in a gap or fold.

        Returns:
            ZonedDateTime: The new value.

        Raises:
            ValueError: As from_local raises, or for a date out of range.
        """
    def difference(self, other: ZonedDateTime) -> Duration:
        """self minus other as instants.

        Args:
            other: A ZonedDateTime.

        Returns:
            Duration: The exact time between them.
        """
    def __add__(self, value: Duration, /) -> ZonedDateTime:
        """Return self+value."""
    def __radd__(self, value: Duration, /) -> ZonedDateTime:
        """Return value+self."""
    @overload
    def __sub__(self, value: Duration, /) -> ZonedDateTime:
        """Return self-value."""
    @overload
    def __sub__(self, value: ZonedDateTime, /) -> Duration:
        """Return self-value."""
    def __rsub__(self, value: ZonedDateTime, /) -> Duration:
        """Return value-self."""
    def __lt__(self, other: ZonedDateTime, /) -> bool:
        """Return self<value."""
    def __le__(self, other: ZonedDateTime, /) -> bool:
        """Return self<=value."""
    def __gt__(self, other: ZonedDateTime, /) -> bool:
        """Return self>value."""
    def __ge__(self, other: ZonedDateTime, /) -> bool:
        """Return self>=value."""
    def __eq__(self, other: object, /) -> bool:
        """Return self==value."""
    def __ne__(self, other: object, /) -> bool:
        """Return self!=value."""
    def __hash__(self) -> int:
        """Return hash(self)."""
    def __format__(self, format_spec: str, /) -> str:
        """Format with strftime-style directives.

        As the other classes, with %Z for the zone's abbreviation at the instant (such as 'CEST'). An empty format_spec gives str(self).

        Raises:
            ValueError: For an unknown directive or a lone '%' at the end.
        """
    def __reduce__(self) -> tuple[Callable[[int, int, str], ZonedDateTime], tuple[int, int, str]]:
        """Return state information for pickling."""
    def __reduce_ex__(
        self, protocol: SupportsIndex, /
    ) -> tuple[Callable[[int, int, str], ZonedDateTime], tuple[int, int, str]]:
        """Return state information for pickling."""
    def __copy__(self) -> ZonedDateTime:
        """Return the value itself: it is immutable."""
    def __deepcopy__(self, memo: Any, /) -> ZonedDateTime:
        """Return the value itself: it is immutable."""

# Not in __all__, which names the value classes.
class TimeZoneNotFoundError(KeyError):
    """Raised for a time zone key that names no zone file in the search path: a KeyError, as zoneinfo.ZoneInfoNotFoundError is."""

class InternalError(BaseException):
    """Raised by str() and repr() of an OffsetDateTime whose local date and time lie outside the DateTime range, which only from_utc and add_duration near either end of the range make. Derived directly from BaseException, so 'except Exception' does not catch it."""

# The functions pickles call to rebuild values from their compact forms.
def _date(days: int) -> Date: ...
def _time(nanos: int) -> Time: ...
def _duration(code: int) -> Duration: ...
def _date_time(secs: int, nanos: int) -> DateTime: ...
def _date_time_state(state: bytes, /) -> DateTime: ...
def _utc_offset(seconds: int) -> UtcOffset: ...
def _offset_date_time(secs: int, nanos: int, seconds: int) -> OffsetDateTime: ...
def _time_zone(key: str) -> TimeZone: ...
def _zoned_date_time(secs: int, nanos: int, key: str) -> ZonedDateTime: ...

@final
class ArrowColumn:
    """An Arrow array made by a column method, shared with Arrow libraries without a copy through the Arrow PyCapsule interface."""

    def __arrow_c_schema__(self) -> object:
        """Export the array's type as an Arrow schema PyCapsule."""
    def __arrow_c_array__(self, requested_schema: object | None = None) -> tuple[object, object]:
        """Export the array as a pair of Arrow schema and array PyCapsules; requested_schema is not used."""
    def __arrow_c_stream__(self, requested_schema: object | None = None) -> object:
        """Export the array as an Arrow stream PyCapsule of one chunk; requested_schema is not used."""
    def __len__(self) -> int:
        """Return len(self)."""
