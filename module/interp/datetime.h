// The seam's part for the standard library's datetime objects; see
// module/interp.h. Apart from it, because datetime.h gives every file that
// includes it a copy of the C interface's pointer.
//
// CPython's datetime is C: its C interface makes objects and its macros read
// their fields in place. PyPy 3.9 (7.3.x)'s is Python code that its C interface emulates,
// reading an object's fields through its Python attributes whenever C is
// handed one; where C receives one as the result of a call, an exception in
// that reading (a subclass's property, a signal handler's KeyboardInterrupt)
// is fatal, where C receives one as an argument it is raised as usual. So on
// PyPy C never asks for one: the objects are made by Python code that hands
// them to C as an argument, and the offsets tzinfos give are read into ints
// in Python.
#pragma once

#include "module/interp/interp.h"

#include <datetime.h>

#include <optional>

namespace quorvane::interp {

/// datetime's C interface, imported on first use; nullptr with the import's
/// exception set.
const PyDateTime_CAPI* datetime_api();

/// The class of cls.min, a new reference: datetime makes that attribute
/// itself, so it is an instance of datetime's own class even where the C
/// interface was handed a subclass standing in for it.
PyObject* class_of_min(PyTypeObject* cls);

/// The C function behind a method descriptor that takes one argument, to be
/// called straight; nullptr where the interpreter has none.
PyCFunction one_argument_function(PyObject* method);

// New objects of datetime's own classes from fields datetime accepts, or
// nullptr with the exception set.
PyObject* new_date(const DateTimeTypes& t, int year, int month, int day);
PyObject* new_time(const DateTimeTypes& t, int hour, int minute, int second, int microsecond);
PyObject* new_datetime(const DateTimeTypes& t, int year, int month, int day, int hour, int minute,
                       int second, int microsecond, PyObject* tzinfo);
PyObject* new_timedelta(const DateTimeTypes& t, int days, int seconds, int microseconds);
/// A timezone of the offset, a timedelta, without a name.
PyObject* new_timezone(const DateTimeTypes& t, PyObject* offset);

/// The tzinfo (borrowed) of one of datetime's own time or datetime objects,
/// where the interpreter can read it without a Python-level call; otherwise
/// nullptr, and the caller asks the object.
PyObject* own_tzinfo(const DateTimeTypes& t, PyObject* value);

/// The microseconds of an instance of timedelta (or a subclass) as
/// datetime's own arithmetic sees them, whatever a subclass's properties
/// report; nothing with the exception set.
std::optional<i128> timedelta_micros(const DateTimeTypes& t, PyObject* value);

/// What utcoffset(first) or utcoffset(first, second) gives in microseconds,
/// utcoffset one of datetime's own methods; *naive tells whether it is None.
/// Nothing with the exception set, a TypeError for a result that is not a
/// timedelta.
std::optional<i128> utcoffset_micros(const DateTimeTypes& t, PyObject* utcoffset,
                                     PyObject* first, PyObject* second, bool* naive);

}  // namespace quorvane::interp
