// The bridge to the standard library's datetime module.
#include "module/classes/stdlib.h"

#include "module/interp/datetime.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

#include "module/binding/messages.h"

namespace quorvane::binding::stdlib {
namespace {

constexpr std::int32_t kMinYear = 1;
constexpr std::int32_t kMaxYear = 9999;
constexpr std::int64_t kMaxTimedeltaDays = 999'999'999;
constexpr i128 kNanosPerMicro = 1'000;

PyObject* as_object(PyTypeObject* type) { return reinterpret_cast<PyObject*>(type); }

PyObject* new_reference(PyObject* object) {
  Py_INCREF(object);
  return object;
}

// An int field read from a subclass. A field of any other type is a
// TypeError, as datetime's own constructors make it: never truncated.
bool int_value(PyObject* value, long* out) {
  PyObject* index = PyLong_Check(value) ? value : PyNumber_Index(value);
  if (index == nullptr) return false;
  *out = PyLong_AsLong(index);
  if (index != value) Py_DECREF(index);
  return !(*out == -1 && PyErr_Occurred());
}

// An int field that a subclass reports through a property.
bool int_attribute(PyObject* object, const char* name, long* out) {
  PyObject* value = PyObject_GetAttrString(object, name);
  if (value == nullptr) return false;
  const bool read = int_value(value, out);
  Py_DECREF(value);
  return read;
}

bool within(long value, long min, long max) { return value >= min && value <= max; }

// The fields of a datetime.date or datetime.datetime. datetime keeps them in
// range; a subclass that reports others gets the usual InvalidDate.
std::optional<Date> date_fields(const Types& t, PyObject* value) {
  long year, month, day;
  if (Py_IS_TYPE(value, t.date) || Py_IS_TYPE(value, t.datetime)) {
    // datetime's own classes: their fields, read straight from the object.
    year = PyDateTime_GET_YEAR(value);
    month = PyDateTime_GET_MONTH(value);
    day = PyDateTime_GET_DAY(value);
  } else if (!int_attribute(value, "year", &year) || !int_attribute(value, "month", &month) ||
             !int_attribute(value, "day", &day)) {
    return std::nullopt;
  }
  const auto date = within(year, INT32_MIN, INT32_MAX) && within(month, 0, 255) &&
                            within(day, 0, 255)
                        ? Date::create(static_cast<std::int32_t>(year),
                                       static_cast<std::uint8_t>(month),
                                       static_cast<std::uint8_t>(day))
                        : Result<Date, DateError>(DateError::InvalidDate);
  if (!date) {
    raise_core_error(kInvalidDate, date.error());
    return std::nullopt;
  }
  return date.value();
}

// The nanoseconds below the microsecond that a subclass carries as
// `nanosecond` (pandas' Timestamp does), 0 for one without them.
bool extra_nanoseconds(const Types& t, PyObject* value, long* out) {
  PyObject* nanosecond = PyObject_GetAttr(value, t.nanosecond);
  if (nanosecond == nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
    PyErr_Clear();
    *out = 0;
    return true;
  }
  const bool read = int_value(nanosecond, out);
  Py_DECREF(nanosecond);
  return read;
}

// The fields of a datetime.time or datetime.datetime, microseconds made
// nanoseconds, with those a subclass holds beyond them.
std::optional<Time> time_fields(const Types& t, PyObject* value) {
  long hour, minute, second, microsecond, nanosecond = 0;
  if (Py_IS_TYPE(value, t.time)) {
    hour = PyDateTime_TIME_GET_HOUR(value);
    minute = PyDateTime_TIME_GET_MINUTE(value);
    second = PyDateTime_TIME_GET_SECOND(value);
    microsecond = PyDateTime_TIME_GET_MICROSECOND(value);
  } else if (Py_IS_TYPE(value, t.datetime)) {
    hour = PyDateTime_DATE_GET_HOUR(value);
    minute = PyDateTime_DATE_GET_MINUTE(value);
    second = PyDateTime_DATE_GET_SECOND(value);
    microsecond = PyDateTime_DATE_GET_MICROSECOND(value);
  } else if (!int_attribute(value, "hour", &hour) || !int_attribute(value, "minute", &minute) ||
             !int_attribute(value, "second", &second) ||
             !int_attribute(value, "microsecond", &microsecond) ||
             !extra_nanoseconds(t, value, &nanosecond)) {
    return std::nullopt;
  }
  const auto time = within(hour, 0, 255) && within(minute, 0, 255) && within(second, 0, 255) &&
                            within(microsecond, 0, 999'999) && within(nanosecond, 0, 999)
                        ? Time::create(static_cast<std::uint8_t>(hour),
                                       static_cast<std::uint8_t>(minute),
                                       static_cast<std::uint8_t>(second),
                                       static_cast<std::uint32_t>(microsecond * 1'000 + nanosecond))
                        : Result<Time, TimeError>(TimeError::InvalidTime);
  if (!time) {
    raise_core_error(kInvalidTime, time.error());
    return std::nullopt;
  }
  return time.value();
}

// The microseconds of a timedelta as datetime's own arithmetic sees them:
// the days, seconds and microseconds it holds, whatever the properties of a
// subclass report. They fit many times over.
std::optional<i128> checked_timedelta_micros(const Types& t, PyObject* value) {
  if (!PyObject_TypeCheck(value, t.timedelta)) {
    raise_type_mismatch(value, "datetime.timedelta");
    return std::nullopt;
  }
  return interp::timedelta_micros(t, value);
}

// What utcoffset(args...) gives, one of datetime's own methods, or nothing
// with the exception set; *naive tells whether it is None.
std::optional<Duration> call_utcoffset(const Types& t, PyObject* utcoffset, PyObject* first,
                                       PyObject* second, bool* naive) {
  const auto micros = interp::utcoffset_micros(t, utcoffset, first, second, naive);
  if (!micros) return std::nullopt;
  return Duration::nanoseconds(*micros * kNanosPerMicro);
}

// The offset that datetime applies to an aware datetime: its tzinfo's
// utcoffset() of it, which takes the fold into account and which datetime
// checks.
std::optional<Duration> utc_offset_of(const Types& t, PyObject* value) {
  bool naive = false;
  const auto offset = call_utcoffset(t, t.datetime_utcoffset, value, nullptr, &naive);
  if (offset && naive) {
    PyErr_SetString(PyExc_ValueError,
                    "Cannot convert a naive datetime.datetime: its UTC offset is unknown; "
                    "attach a tzinfo such as datetime.timezone.utc");
    return std::nullopt;
  }
  return offset;
}

// The datetime.timezone this module made last, and its offset. Programs
// convert many values in one zone, and making a zone is what would take the
// time. Only a zone made here is kept: it is exactly what a new one would be,
// and letting it go runs no Python code, as a caller's zone (with a name of
// a str subclass, say) could. The two fields change together with no Python
// code between, so re-entrant code and other threads see either the old pair
// or the new one.
struct {
  PyObject* zone = nullptr;  // a strong reference
  std::int32_t seconds = 0;
} last_made;

void remember_made(PyObject* zone, std::int32_t seconds) {
  PyObject* replaced = last_made.zone;
  Py_INCREF(zone);
  last_made.zone = zone;
  last_made.seconds = seconds;
  Py_XDECREF(replaced);
}

// The offset of a datetime.timezone.
std::optional<Duration> timezone_offset(const Types& t, PyObject* zone) {
  if (zone == t.utc) return Duration::nanoseconds(0);
  if (zone == last_made.zone) return Duration::seconds(last_made.seconds);
  bool naive = false;  // a timezone always has an offset
  return call_utcoffset(t, t.timezone_utcoffset, zone, Py_None, &naive);
}

// Whole days, floored, and the microseconds left over, in [0, one day).
template <class Int>
std::pair<i128, std::int64_t> days_and_micros(Int nanos) {
  const Int micros = floor_div<Int>(nanos, 1'000);
  const Int days = floor_div<Int>(micros, Int{kSecondsPerDay} * 1'000'000);
  return {days, static_cast<std::int64_t>(micros - days * (Int{kSecondsPerDay} * 1'000'000))};
}

bool check_year(std::int32_t year, const char* type_name) {
  if (year >= kMinYear && year <= kMaxYear) return true;
  PyErr_Format(PyExc_ValueError, "Year %d is out of range for %s (%d to %d)", int{year}, type_name,
               int{kMinYear}, int{kMaxYear});
  return false;
}

bool import_failed(Types& made) {
  Py_XDECREF(made.datetime_utcoffset);
  Py_XDECREF(made.timezone_utcoffset);
  Py_XDECREF(made.timedelta_floordiv);
  Py_XDECREF(made.microsecond);
  Py_XDECREF(made.nanosecond);
  Py_XDECREF(made.value);
  return false;
}

// The class of cls.min, datetime's own class. PyPy's C interface takes its
// classes from the module's attributes when it is first imported, and those
// may then hold subclasses standing in for them (as libraries that freeze time
// put there); the class attribute min is made by datetime itself.
PyTypeObject* own_class(PyTypeObject* cls) {
  if (!PyType_Check(reinterpret_cast<PyObject*>(cls))) {
    PyErr_SetString(PyExc_TypeError, "the datetime module's C interface holds no class");
    return nullptr;
  }
  PyObject* found = interp::class_of_min(cls);
  if (found == nullptr) return nullptr;
  if (!PyType_Check(found)) {
    raise_type_mismatch(found, "type");
    Py_DECREF(found);
    return nullptr;
  }
  auto* own = reinterpret_cast<PyTypeObject*>(found);
  Py_DECREF(found);  // a class of datetime's, alive as long as the module
  if (!PyType_IsSubtype(cls, own)) {
    PyErr_Format(PyExc_TypeError, "%s.min is not an instance of a base of the class", cls->tp_name);
    return nullptr;
  }
  return own;
}

bool import_types(Types& made) {
  const PyDateTime_CAPI* api = interp::datetime_api();
  if (api == nullptr) return false;
  made.date = own_class(api->DateType);
  made.time = made.date == nullptr ? nullptr : own_class(api->TimeType);
  made.datetime = made.time == nullptr ? nullptr : own_class(api->DateTimeType);
  made.timedelta = made.datetime == nullptr ? nullptr : own_class(api->DeltaType);
  if (made.timedelta == nullptr) return false;
  made.utc = api->TimeZone_UTC;
  made.timezone = Py_TYPE(made.utc);
  made.datetime_utcoffset =
      PyObject_GetAttrString(reinterpret_cast<PyObject*>(made.datetime), "utcoffset");
  made.timezone_utcoffset =
      PyObject_GetAttrString(reinterpret_cast<PyObject*>(made.timezone), "utcoffset");
  made.timedelta_floordiv =
      PyObject_GetAttrString(reinterpret_cast<PyObject*>(made.timedelta), "__floordiv__");
  made.timezone_utcoffset_function = interp::one_argument_function(made.timezone_utcoffset);
  made.microsecond = interp::new_timedelta(made, 0, 0, 1);
  made.nanosecond = PyUnicode_InternFromString("nanosecond");
  made.value = PyUnicode_InternFromString("value");
  return (made.datetime_utcoffset != nullptr && made.timezone_utcoffset != nullptr &&
          made.timedelta_floordiv != nullptr && made.microsecond != nullptr &&
          made.nanosecond != nullptr && made.value != nullptr) ||
         import_failed(made);
}

}  // namespace

const Types* types() {
  static Types cached{};
  static bool ready = false;
  if (ready) return &cached;
  Types made{};
  if (!import_types(made)) return nullptr;
  // The import can run Python code and so let another thread import too; the
  // first one kept wins.
  if (ready) {
    import_failed(made);
    return &cached;
  }
  cached = made;
  ready = true;
  return &cached;
}

// ---------------------------------------------------------------------------
// Core values to datetime objects

PyObject* make_date(const Date& date) {
  const Types* t = types();
  if (t == nullptr || !check_year(date.year(), "datetime.date")) return nullptr;
  return interp::new_date(*t, date.year(), date.month(), date.day());
}

PyObject* make_time(const Time& time) {
  const Types* t = types();
  if (t == nullptr) return nullptr;
  const int microsecond = static_cast<int>(time.nanosecond() / 1'000);
  return interp::new_time(*t, time.hour(), time.minute(), time.second(), microsecond);
}

PyObject* make_datetime(const DateTime& fields, PyObject* tzinfo) {
  const Types* t = types();
  if (t == nullptr || !check_year(fields.date().year(), "datetime.datetime")) return nullptr;
  const Date d = fields.date();
  const Time tm = fields.time();
  const int microsecond = static_cast<int>(tm.nanosecond() / 1'000);
  return interp::new_datetime(*t, d.year(), d.month(), d.day(), tm.hour(), tm.minute(),
                              tm.second(), microsecond, tzinfo);
}

PyObject* make_timezone(const UtcOffset& offset) {
  const Types* t = types();
  if (t == nullptr) return nullptr;
  const std::int32_t seconds = offset.as_seconds();
  if (seconds == 0) return new_reference(t->utc);
  if (seconds <= -UtcOffset::kMaxSeconds || seconds >= UtcOffset::kMaxSeconds) {
    TextSink sink;
    print(offset, sink);
    PyObject* text = from_text(sink.view());
    if (text == nullptr) return nullptr;
    PyErr_Format(PyExc_ValueError,
                 "Offset %U is out of range for datetime.timezone "
                 "(strictly between -24:00 and +24:00)",
                 text);
    Py_DECREF(text);
    return nullptr;
  }
  if (last_made.zone != nullptr && last_made.seconds == seconds) {
    return new_reference(last_made.zone);
  }
  PyObject* delta = interp::new_timedelta(*t, 0, seconds, 0);
  PyObject* zone = delta == nullptr ? nullptr : interp::new_timezone(*t, delta);
  Py_XDECREF(delta);
  if (zone != nullptr) remember_made(zone, seconds);
  return zone;
}

PyObject* make_timedelta(const Duration& duration) {
  const Types* t = types();
  if (t == nullptr) return nullptr;
  // Floor division keeps every part but the days non-negative, as timedelta
  // normalises them: -1 ns is -1 us, that is -1 day + 86399.999999 s. In 64
  // bits, which divide far faster, for durations within about 292 years.
  const i128 nanos = duration.total_nanos();
  const auto [days, rest] = nanos >= INT64_MIN && nanos <= INT64_MAX
                                ? days_and_micros(static_cast<std::int64_t>(nanos))
                                : days_and_micros(nanos);
  if (days < -kMaxTimedeltaDays || days > kMaxTimedeltaDays) {
    TextSink sink;
    sink.put_decimal(duration.total_nanos());
    PyObject* count = from_text(sink.view());
    if (count == nullptr) return nullptr;
    PyErr_Format(PyExc_ValueError,
                 "Duration(%U ns) is out of range for datetime.timedelta "
                 "(-999999999 days to 999999999 days, 23:59:59.999999)",
                 count);
    Py_DECREF(count);
    return nullptr;
  }
  const auto whole_days = static_cast<int>(days);
  const auto seconds = static_cast<int>(rest / 1'000'000);
  const auto microseconds = static_cast<int>(rest % 1'000'000);
  return interp::new_timedelta(*t, whole_days, seconds, microseconds);
}

// ---------------------------------------------------------------------------
// from_stdlib arguments

std::optional<Date> read_date(const Arguments& a, int i) {
  const Types* t = types();
  PyObject* value = t == nullptr ? nullptr : a.foreign(i, as_object(t->date), "datetime.date");
  if (value == nullptr) return std::nullopt;
  // A datetime is a date too, but which date an aware one stands for is a
  // question for its caller.
  if (PyObject_TypeCheck(value, t->datetime)) {
    PyErr_SetString(PyExc_TypeError,
                    "expected a datetime.date, not a datetime.datetime: call its date() first");
    fail_conversion(a.name(i));
    return std::nullopt;
  }
  return date_fields(*t, value);
}

std::optional<Time> read_time(const Arguments& a, int i) {
  const Types* t = types();
  PyObject* value = t == nullptr ? nullptr : a.foreign(i, as_object(t->time), "datetime.time");
  if (value == nullptr) return std::nullopt;
  PyObject* tzinfo = interp::own_tzinfo(*t, value);
  if (tzinfo == nullptr) {
    tzinfo = PyObject_GetAttrString(value, "tzinfo");
    if (tzinfo == nullptr) return std::nullopt;
    Py_DECREF(tzinfo);  // only compared with None below
  }
  if (tzinfo != Py_None) {
    PyErr_SetString(PyExc_ValueError,
                    "Cannot convert a datetime.time with a tzinfo: Time is a time of day "
                    "without an offset; use replace(tzinfo=None) first");
    return std::nullopt;
  }
  return time_fields(*t, value);
}

std::optional<AwareDateTime> read_aware_datetime(const Arguments& a, int i) {
  const Types* t = types();
  PyObject* value =
      t == nullptr ? nullptr : a.foreign(i, as_object(t->datetime), "datetime.datetime");
  if (value == nullptr) return std::nullopt;
  PyObject* tzinfo = interp::own_tzinfo(*t, value);
  const auto offset = tzinfo != nullptr && Py_IS_TYPE(tzinfo, t->timezone)
                          ? timezone_offset(*t, tzinfo)
                          : utc_offset_of(*t, value);
  if (!offset) return std::nullopt;
  const auto date = date_fields(*t, value);
  if (!date) return std::nullopt;
  const auto time = time_fields(*t, value);
  if (!time) return std::nullopt;
  return AwareDateTime{DateTime::create(*date, *time), *offset};
}

std::optional<UtcOffset> read_timezone(const Arguments& a, int i) {
  const Types* t = types();
  PyObject* value =
      t == nullptr ? nullptr : a.foreign(i, as_object(t->timezone), "datetime.timezone");
  if (value == nullptr) return std::nullopt;
  const auto offset = timezone_offset(*t, value);
  if (!offset) return std::nullopt;
  return whole_second_offset(*offset);
}

std::optional<Duration> read_timedelta(const Arguments& a, int i) {
  const Types* t = types();
  PyObject* value =
      t == nullptr ? nullptr : a.foreign(i, as_object(t->timedelta), "datetime.timedelta");
  if (value == nullptr) return std::nullopt;
  const auto micros = checked_timedelta_micros(*t, value);
  if (!micros) return std::nullopt;
  if (Py_IS_TYPE(value, t->timedelta)) return Duration::nanoseconds(*micros * kNanosPerMicro);
  PyObject* nanos_object = PyObject_GetAttr(value, t->value);
  if (nanos_object == nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return std::nullopt;
    PyErr_Clear();
    return Duration::nanoseconds(*micros * kNanosPerMicro);
  }
  // A length in nanoseconds that disagrees with the microseconds datetime
  // sees is refused rather than one of the two picked.
  i128 nanos;
  bool exact = to_i128(nanos_object, a.name(i), &nanos);
  if (exact && floor_div<i128>(nanos, kNanosPerMicro) != *micros) {
    PyErr_Format(PyExc_ValueError,
                 "Cannot convert a datetime.timedelta whose value %R is not its length in "
                 "nanoseconds",
                 nanos_object);
    exact = false;
  }
  Py_DECREF(nanos_object);
  if (!exact) return std::nullopt;
  return Duration::nanoseconds(nanos);
}

std::optional<UtcOffset> whole_second_offset(const Duration& offset) {
  // datetime's offsets are below a day: 64 bits hold them, and divide far
  // faster than 128.
  const i128 total = offset.total_nanos();
  if (total < INT64_MIN || total > INT64_MAX) {
    raise_core_error(kInvalidOffset, UtcOffsetError::OutOfRange);
    return std::nullopt;
  }
  const auto nanos = static_cast<std::int64_t>(total);
  if (nanos % kNanosPerSecond != 0) {
    const auto micros = static_cast<long long>(nanos / kNanosPerMicro);
    const long long magnitude = micros < 0 ? -micros : micros;
    char text[64];
    std::snprintf(text, sizeof text, "%s%lld.%06lld", micros < 0 ? "-" : "",
                  magnitude / 1'000'000, magnitude % 1'000'000);
    PyErr_Format(PyExc_ValueError,
                 "UTC offset of %s seconds is not a whole number of seconds, as UtcOffset "
                 "requires",
                 text);
    return std::nullopt;
  }
  const std::int64_t seconds = nanos / kNanosPerSecond;
  const auto result = seconds >= INT32_MIN && seconds <= INT32_MAX
                          ? UtcOffset::from_seconds(static_cast<std::int32_t>(seconds))
                          : Result<UtcOffset, UtcOffsetError>(UtcOffsetError::OutOfRange);
  if (!result) {
    raise_core_error(kInvalidOffset, result.error());
    return std::nullopt;
  }
  return result.value();
}

}  // namespace quorvane::binding::stdlib
