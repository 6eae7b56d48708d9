// The bridge to the standard library's datetime module: its classes, imported
// once, and the conversions between its objects and core values that the
// classes' to_stdlib and from_stdlib methods are made of.
//
// datetime holds years 1 to 9999, microseconds and offsets strictly inside a
// day. Making a datetime object from a value it cannot hold raises ValueError
// saying why; the one silent loss is the nanoseconds below a microsecond,
// which are dropped toward the past (floor). Reading a datetime object is
// always exact, and gives what datetime itself makes of it: a timedelta and
// an offset as its arithmetic sees them, whatever a subclass's properties
// say, and the nanoseconds a subclass carries beyond the microsecond.
#pragma once

#include <optional>

#include "module/binding/classes.h"

namespace quorvane::binding::stdlib {

/// The datetime module's classes and what conversions use of them.
using Types = interp::DateTimeTypes;

/// Imported on first use and kept for the life of the process; nullptr with
/// the import's exception set when datetime cannot be imported.
const Types* types();

// ---------------------------------------------------------------------------
// Core values to datetime objects: new references, or nullptr with the
// exception set.

/// A datetime.date. ValueError for a year outside 1 to 9999.
PyObject* make_date(const Date& date);
/// A naive datetime.time, the nanoseconds floored to microseconds.
PyObject* make_time(const Time& time);
/// A datetime.datetime with these fields and tzinfo, the nanoseconds floored
/// to microseconds. ValueError for a year outside 1 to 9999.
PyObject* make_datetime(const DateTime& fields, PyObject* tzinfo);
/// A datetime.timezone without a name, as a new one would be made.
/// ValueError for +24:00 and -24:00, which it refuses.
PyObject* make_timezone(const UtcOffset& offset);
/// A datetime.timedelta, floored to microseconds. ValueError beyond its
/// range of -999999999 days to 999999999 days 23:59:59.999999.
PyObject* make_timedelta(const Duration& duration);

// ---------------------------------------------------------------------------
// from_stdlib arguments. Each converts argument i of a from_stdlib method, or
// returns nothing with the exception set: the TypeError of a mismatched
// argument, with the parameter note, or ValueError where the object is of the
// right type but cannot be converted.

/// A datetime.date that is not a datetime.datetime.
std::optional<Date> read_date(const Arguments& a, int i);
/// A naive datetime.time; ValueError for one with a tzinfo.
std::optional<Time> read_time(const Arguments& a, int i);

/// An aware datetime.datetime as it reads: its local fields and its
/// utcoffset(), which may have microseconds.
struct AwareDateTime {
  DateTime local;
  Duration offset;
};
/// An aware datetime.datetime; ValueError for a naive one.
std::optional<AwareDateTime> read_aware_datetime(const Arguments& a, int i);
/// A datetime.timezone's offset; ValueError unless it is whole seconds.
std::optional<UtcOffset> read_timezone(const Arguments& a, int i);
/// A datetime.timedelta, exactly, with the nanoseconds of a subclass that
/// has its length in nanoseconds as `value` (as pandas' Timedelta does).
std::optional<Duration> read_timedelta(const Arguments& a, int i);

/// An offset read from datetime as a UtcOffset; ValueError unless it is whole
/// seconds.
std::optional<UtcOffset> whole_second_offset(const Duration& offset);

}  // namespace quorvane::binding::stdlib
