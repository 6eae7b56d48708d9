// The seam's datetime part on CPython; see module/interp/datetime.h.
#include "module/interp/datetime.h"

namespace quorvane::interp {

// Makes and reads datetime objects through PyDateTimeAPI, a pointer of which this file has its own
// copy. datetime_api fills that copy, so it must have succeeded before any new_ function runs:
// they dereference the pointer unchecked. Offsets pass from utcoffset_micros through
// timedelta_micros and come out as one signed count of microseconds.
const PyDateTime_CAPI* datetime_api() {
  if (PyDateTimeAPI == nullptr) PyDateTime_IMPORT;
  return PyDateTimeAPI;
}

PyObject* class_of_min(PyTypeObject* cls) {
  PyObject* min = PyObject_GetAttrString(reinterpret_cast<PyObject*>(cls), "min");
  if (min == nullptr) return nullptr;
  PyObject* own = reinterpret_cast<PyObject*>(Py_TYPE(min));
  // Py_TYPE gives a borrowed reference, so the class gets its own before min, which may be what
  // keeps it alive, is released.
  Py_INCREF(own);
  Py_DECREF(min);
  return own;
}

PyCFunction one_argument_function(PyObject* method) {
  if (method != nullptr && Py_IS_TYPE(method, &PyMethodDescr_Type)) {
    const PyMethodDef* def = reinterpret_cast<PyMethodDescrObject*>(method)->d_method;
    // METH_COEXIST affects only how a type's dictionary is filled, not how the function is called,
    // so it is masked off; any other extra flag rules the function out.
    if ((def->ml_flags & ~METH_COEXIST) == METH_O) return def->ml_meth;
  }
  return nullptr;
}

PyObject* new_date(const DateTimeTypes& t, int year, int month, int day) {
  return PyDateTimeAPI->Date_FromDate(year, month, day, t.date);
}

PyObject* new_time(const DateTimeTypes& t, int hour, int minute, int second, int microsecond) {
  return PyDateTimeAPI->Time_FromTime(hour, minute, second, microsecond, Py_None, t.time);
}

PyObject* new_datetime(const DateTimeTypes& t, int year, int month, int day, int hour, int minute,
                       int second, int microsecond, PyObject* tzinfo) {
  return PyDateTimeAPI->DateTime_FromDateAndTime(year, month, day, hour, minute, second,
                                                 microsecond, tzinfo, t.datetime);
}

PyObject* new_timedelta(const DateTimeTypes& t, int days, int seconds, int microseconds) {
  // The 1 asks for normalization: 0 days and -1 second become -1 day and 86399 seconds.
  return PyDateTimeAPI->Delta_FromDelta(days, seconds, microseconds, 1, t.timedelta);
}

PyObject* new_timezone(const DateTimeTypes&, PyObject* offset) {
  return PyDateTimeAPI->TimeZone_FromTimeZone(offset, nullptr);
}

#if PY_VERSION_HEX >= 0x030A0000

PyObject* own_tzinfo(const DateTimeTypes& t, PyObject* value) {
  // The match is exact, so a subclass instance falls through to nullptr; a naive datetime gives
  // Py_None instead.
  if (Py_IS_TYPE(value, t.datetime)) return PyDateTime_DATE_GET_TZINFO(value);
  if (Py_IS_TYPE(value, t.time)) return PyDateTime_TIME_GET_TZINFO(value);
  return nullptr;
}

#else

// 3.9's C interface has no reading of the tzinfo.
PyObject* own_tzinfo(const DateTimeTypes&, PyObject*) { return nullptr; }

#endif

// A subclass instance holds the same fields as datetime's own.
std::optional<i128> timedelta_micros(const DateTimeTypes&, PyObject* value) {
  // Widened before multiplying. Only days can be negative: -1 microsecond is held as -1 day, 86399
  // seconds and 999999 microseconds, which sum back to -1.
  return (i128{PyDateTime_DELTA_GET_DAYS(value)} * kSecondsPerDay +
          PyDateTime_DELTA_GET_SECONDS(value)) * 1'000'000 +
         PyDateTime_DELTA_GET_MICROSECONDS(value);
}

std::optional<i128> utcoffset_micros(const DateTimeTypes& t, PyObject* utcoffset,
                                     PyObject* first, PyObject* second, bool* naive) {
  PyObject* args[] = {first, second};
  PyObject* offset_object;
  PyCFunction function = t.timezone_utcoffset_function;
  // The direct call skips the descriptor's check of its self argument, so first must already be a
  // timezone here.
  if (second != nullptr && utcoffset == t.timezone_utcoffset && function != nullptr) {
    offset_object = function(first, second);
  } else {
    offset_object = PyObject_Vectorcall(utcoffset, args, second == nullptr ? 1 : 2, nullptr);
  }
  if (offset_object == nullptr) return std::nullopt;
  *naive = offset_object == Py_None;
  // None also yields 0, so only *naive tells it from a zero offset.
  std::optional<i128> micros = 0;
  if (!*naive) {
    micros = PyObject_TypeCheck(offset_object, t.timedelta)
                 ? timedelta_micros(t, offset_object)
                 : (raise_type_mismatch(offset_object, "datetime.timedelta"), std::nullopt);
  }
  Py_DECREF(offset_object);
  return micros;
}

}  // namespace quorvane::interp
