// The bridge to the standard library's datetime module.
#include "module/stdlib.h"

#include <datetime.h>

#include <cstdio>
#include <utility>

#include "module/messages.h"

namespace quorvane::binding::stdlib {
namespace {

constexpr std::int32_t kMinYear = 1;
constexpr std::int32_t kMaxYear = 9999;
constexpr std::int64_t kMaxTimedeltaDays = 999'999'999;
constexpr i128 kNanosPerMicro = 1'000;

PyObject* new_reference(PyObject* object) {
  Py_INCREF(object);
  return object;
}

// An int attribute of a datetime object: year, microsecond, days and the like.
bool int_attribute(PyObject* object, const char* name, long* out) {
  PyObject* value = PyObject_GetAttrString(object, name);
  if (value == nullptr) return false;
  *out = PyLong_AsLong(value);
  Py_DECREF(value);
  return !(*out == -1 && PyErr_Occurred());
}

bool within(long value, long min, long max) { return value >= min && value <= max; }

// The fields of a datetime.date or datetime.datetime. datetime keeps them in
// range; a subclass that reports others gets the usual InvalidDate.
std::optional<Date> date_fields(PyObject* value) {
  long year, month, day;
  if (PyDate_CheckExact(value) || PyDateTime_CheckExact(value)) {
    // datetime's own classes: their fields, read straight from the object.
    year = PyDateTime_GET_YEAR(value);
    month = PyDateTime_GET_MONTH(value);
    day = PyDateTime_GET_DAY(value);
  } else if (!int_attribute(value, "year", &year) || !int_attribute(value, "month", &month) ||
             !int_attribute(value, "day", &day)) {
    return std::nullopt;
  }
  const auto date = within(year, INT32_MIN, INT32_MAX) && within(month, 0, 255) && within(day, 0, 255)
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

// The fields of a datetime.time or datetime.datetime, microseconds made nanoseconds.
std::optional<Time> time_fields(PyObject* value) {
  long hour, minute, second, microsecond;
  if (PyTime_CheckExact(value)) {
    hour = PyDateTime_TIME_GET_HOUR(value);
    minute = PyDateTime_TIME_GET_MINUTE(value);
    second = PyDateTime_TIME_GET_SECOND(value);
    microsecond = PyDateTime_TIME_GET_MICROSECOND(value);
  } else if (PyDateTime_CheckExact(value)) {
    hour = PyDateTime_DATE_GET_HOUR(value);
    minute = PyDateTime_DATE_GET_MINUTE(value);
    second = PyDateTime_DATE_GET_SECOND(value);
    microsecond = PyDateTime_DATE_GET_MICROSECOND(value);
  } else if (!int_attribute(value, "hour", &hour) || !int_attribute(value, "minute", &minute) ||
             !int_attribute(value, "second", &second) ||
             !int_attribute(value, "microsecond", &microsecond)) {
    return std::nullopt;
  }
  const auto time = within(hour, 0, 255) && within(minute, 0, 255) && within(second, 0, 255) &&
                            within(microsecond, 0, 999'999)
                        ? Time::create(static_cast<std::uint8_t>(hour),
                                       static_cast<std::uint8_t>(minute),
                                       static_cast<std::uint8_t>(second),
                                       static_cast<std::uint32_t>(microsecond * 1'000))
                        : Result<Time, TimeError>(TimeError::InvalidTime);
  if (!time) {
    raise_core_error(kInvalidTime, time.error());
    return std::nullopt;
  }
  return time.value();
}

// A timedelta, exactly: its days, seconds and microseconds fit many times over.
std::optional<Duration> timedelta_value(PyObject* value) {
  long days, seconds, microseconds;
  if (PyDelta_CheckExact(value)) {
    days = PyDateTime_DELTA_GET_DAYS(value);
    seconds = PyDateTime_DELTA_GET_SECONDS(value);
    microseconds = PyDateTime_DELTA_GET_MICROSECONDS(value);
  } else if (!int_attribute(value, "days", &days) || !int_attribute(value, "seconds", &seconds) ||
             !int_attribute(value, "microseconds", &microseconds)) {
    return std::nullopt;
  }
  const i128 micros = (i128{days} * kSecondsPerDay + seconds) * 1'000'000 + microseconds;
  return Duration::nanoseconds(micros * kNanosPerMicro);
}

// The tzinfo (borrowed) of one of datetime's own time or datetime objects,
// where the interpreter can read it without a Python-level call; otherwise
// nullptr, and the caller asks the object.
PyObject* own_tzinfo(PyObject* value) {
#ifdef PyDateTime_DATE_GET_TZINFO
  if (PyDateTime_CheckExact(value)) return PyDateTime_DATE_GET_TZINFO(value);
  if (PyTime_CheckExact(value)) return PyDateTime_TIME_GET_TZINFO(value);
#endif
  (void)value;
  return nullptr;
}

#ifdef PYPY_VERSION

// PyPy's C API emulation gives C a date, time, datetime or timedelta only
// after reading its fields through its Python attributes. Where C receives
// one as the result of a call, an exception in that reading (a subclass's
// property, a signal handler's KeyboardInterrupt) is fatal; where C receives
// one as an argument, it is raised as usual. So C never asks for one: the
// offsets that tzinfos and timezones give are read into ints in Python, and
// the objects that conversions make are handed to `receive` as arguments.
constexpr const char* kHelperSource = R"(
from datetime import timedelta, timezone
_floordiv = timedelta.__floordiv__
_microsecond = timedelta(microseconds=1)

def utcoffset_micros(source, *args):
    offset = source.utcoffset(*args)
    if offset is None:
        return None
    if not isinstance(offset, timedelta):
        raise TypeError("utcoffset() must return None or a datetime.timedelta")
    micros = _floordiv(offset, _microsecond)
    if type(micros) is not int:
        raise TypeError("a datetime.timedelta's microseconds must be an int")
    return micros

def timezone_of_seconds(seconds):
    return timezone(timedelta(seconds=seconds))

def make(receive, cls, *args):
    receive(cls(*args))
)";

// The object make() made, for the thread that asked; calls nested through
// the Python code that making runs keep their own.
thread_local PyObject* received = nullptr;

PyObject* receive(PyObject*, PyObject* object) {
  Py_INCREF(object);
  Py_XSETREF(received, object);
  Py_RETURN_NONE;
}

PyMethodDef receive_def = {"receive", receive, METH_O, nullptr};

struct Helpers {
  PyObject* utcoffset_micros;
  PyObject* timezone_of_seconds;
  PyObject* make;
  PyObject* receive;
};

// Made on first use and kept for the life of the process.
const Helpers* helpers() {
  static Helpers made{};
  if (made.receive != nullptr) return &made;
  PyObject* globals = PyDict_New();
  if (globals == nullptr) return nullptr;
  PyObject* run = PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins()) == 0
                      ? PyRun_String(kHelperSource, Py_file_input, globals, globals)
                      : nullptr;
  Helpers found{PyDict_GetItemString(globals, "utcoffset_micros"),
                PyDict_GetItemString(globals, "timezone_of_seconds"),
                PyDict_GetItemString(globals, "make"), nullptr};
  if (run != nullptr && found.utcoffset_micros != nullptr && found.timezone_of_seconds != nullptr &&
      found.make != nullptr && made.receive == nullptr) {
    found.receive = PyCFunction_NewEx(&receive_def, nullptr, nullptr);
    if (found.receive != nullptr) {
      Py_INCREF(found.utcoffset_micros);
      Py_INCREF(found.timezone_of_seconds);
      Py_INCREF(found.make);
      made = found;
    }
  }
  Py_XDECREF(run);
  Py_DECREF(globals);
  return made.receive != nullptr ? &made : nullptr;
}

// cls(ints..., last) made in Python and received as an argument. The ints
// come first, then `last` if it is given.
PyObject* call_class(PyObject* cls, std::initializer_list<long> ints, PyObject* last = nullptr) {
  const Helpers* h = helpers();
  if (h == nullptr) return nullptr;
  PyObject* args[11] = {h->receive, cls};
  std::size_t count = 2;
  bool made = true;
  for (const long value : ints) {
    args[count] = PyLong_FromLong(value);
    made = made && args[count] != nullptr;
    ++count;
  }
  if (last != nullptr) args[count++] = last;
  PyObject* outer = received;
  received = nullptr;
  PyObject* status = made ? PyObject_Vectorcall(h->make, args, count, nullptr) : nullptr;
  for (std::size_t i = 2; i < 2 + ints.size(); ++i) Py_XDECREF(args[i]);
  PyObject* result = received;
  received = outer;
  if (status == nullptr) {
    Py_XDECREF(result);
    return nullptr;
  }
  Py_DECREF(status);
  return result;
}

// The offset source.utcoffset(argument) gives (no argument for nullptr), or
// nothing with the exception set; Py_None in *naive when it is None.
std::optional<Duration> read_utcoffset(PyObject* source, PyObject* argument, bool* naive) {
  const Helpers* h = helpers();
  if (h == nullptr) return std::nullopt;
  PyObject* micros = PyObject_CallFunctionObjArgs(h->utcoffset_micros, source, argument, nullptr);
  if (micros == nullptr) return std::nullopt;
  *naive = micros == Py_None;
  i128 value = 0;
  const bool read = *naive || to_i128(micros, "utcoffset", &value);
  Py_DECREF(micros);
  if (!read) return std::nullopt;
  return Duration::nanoseconds(value * kNanosPerMicro);
}

#else

// The offset source.utcoffset(argument) gives (no argument for nullptr), or
// nothing with the exception set; *naive tells whether it is None.
std::optional<Duration> read_utcoffset(PyObject* source, PyObject* argument, bool* naive) {
  PyObject* offset_object = argument == nullptr
                                ? PyObject_CallMethodNoArgs(source, types()->utcoffset)
                                : PyObject_CallMethodOneArg(source, types()->utcoffset, argument);
  if (offset_object == nullptr) return std::nullopt;
  *naive = offset_object == Py_None;
  const auto offset = *naive ? Duration::nanoseconds(0) : timedelta_value(offset_object);
  Py_DECREF(offset_object);
  return offset;
}

#endif

// What utcoffset() says of an aware datetime: it asks the tzinfo, which takes
// the fold into account.
std::optional<Duration> utc_offset_of(PyObject* value) {
  bool naive = false;
  const auto offset = read_utcoffset(value, nullptr, &naive);
  if (offset && naive) {
    PyErr_SetString(PyExc_ValueError,
                    "Cannot convert a naive datetime.datetime: its UTC offset is unknown; "
                    "attach a tzinfo such as datetime.timezone.utc");
    return std::nullopt;
  }
  return offset;
}

// The datetime.timezone last made or read, and its offset. A timezone holds
// one offset for every date, and programs convert many values in the same
// zone: asking each value's zone for its offset, or making a new zone for
// each value, is what would take the time.
struct {
  PyObject* zone = nullptr;  // a strong reference
  Duration offset = Duration::nanoseconds(0);
} last_zone;

void remember_zone(PyObject* zone, const Duration& offset) {
  Py_INCREF(zone);
  Py_XSETREF(last_zone.zone, zone);
  last_zone.offset = offset;
}

// The offset of a datetime.timezone.
std::optional<Duration> timezone_offset(PyObject* zone) {
  if (zone == last_zone.zone) return last_zone.offset;
  bool naive = false;  // a timezone always has an offset
  const auto offset = read_utcoffset(zone, Py_None, &naive);
  if (!offset) return std::nullopt;
  // Only datetime.timezone itself is known never to change its offset.
  if (Py_IS_TYPE(zone, reinterpret_cast<PyTypeObject*>(types()->timezone))) {
    remember_zone(zone, *offset);
  }
  return offset;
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
  Py_XDECREF(made.date);
  Py_XDECREF(made.time);
  Py_XDECREF(made.datetime);
  Py_XDECREF(made.timedelta);
  Py_XDECREF(made.timezone);
  Py_XDECREF(made.utc);
  Py_XDECREF(made.utcoffset);
  return false;
}

bool import_types(Types& made) {
  PyObject* module = PyImport_ImportModule("datetime");
  if (module == nullptr) return false;
  struct Entry {
    const char* name;
    PyObject** slot;
  };
  const Entry entries[] = {{"date", &made.date},           {"time", &made.time},
                           {"datetime", &made.datetime},   {"timedelta", &made.timedelta},
                           {"timezone", &made.timezone}};
  bool found = true;
  for (const Entry& entry : entries) {
    *entry.slot = PyObject_GetAttrString(module, entry.name);
    found = *entry.slot != nullptr;
    if (found && !PyType_Check(*entry.slot)) {
      PyErr_Format(PyExc_TypeError, "datetime.%s is not a class", entry.name);
      found = false;
    }
    if (!found) break;
  }
  Py_DECREF(module);
  if (!found) return import_failed(made);
  made.utc = PyObject_GetAttrString(made.timezone, "utc");
  made.utcoffset = PyUnicode_InternFromString("utcoffset");
  if (made.utc == nullptr || made.utcoffset == nullptr) return import_failed(made);
  // Its C interface makes and reads datetime's own objects without a
  // Python-level call.
  PyDateTime_IMPORT;
  return PyDateTimeAPI != nullptr || import_failed(made);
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
#ifdef PYPY_VERSION
  return call_class(t->date, {date.year(), date.month(), date.day()});
#else
  return PyDate_FromDate(date.year(), date.month(), date.day());
#endif
}

PyObject* make_time(const Time& time) {
  const Types* t = types();
  if (t == nullptr) return nullptr;
  const int microsecond = static_cast<int>(time.nanosecond() / 1'000);
#ifdef PYPY_VERSION
  return call_class(t->time, {time.hour(), time.minute(), time.second(), microsecond});
#else
  return PyTime_FromTime(time.hour(), time.minute(), time.second(), microsecond);
#endif
}

PyObject* make_datetime(const DateTime& fields, PyObject* tzinfo) {
  const Types* t = types();
  if (t == nullptr || !check_year(fields.date().year(), "datetime.datetime")) return nullptr;
  const Date d = fields.date();
  const Time tm = fields.time();
  const int microsecond = static_cast<int>(tm.nanosecond() / 1'000);
#ifdef PYPY_VERSION
  return call_class(t->datetime,
                    {d.year(), d.month(), d.day(), tm.hour(), tm.minute(), tm.second(), microsecond},
                    tzinfo);
#else
  return PyDateTimeAPI->DateTime_FromDateAndTime(d.year(), d.month(), d.day(), tm.hour(),
                                                 tm.minute(), tm.second(), microsecond, tzinfo,
                                                 PyDateTimeAPI->DateTimeType);
#endif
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
  const Duration wanted = Duration::seconds(seconds);
  if (last_zone.zone != nullptr && last_zone.offset == wanted) {
    return new_reference(last_zone.zone);
  }
#ifdef PYPY_VERSION
  const Helpers* h = helpers();
  PyObject* zone = h == nullptr ? nullptr : call_class(h->timezone_of_seconds, {seconds});
#else
  PyObject* delta = PyDelta_FromDSU(0, seconds, 0);
  PyObject* zone = delta == nullptr ? nullptr : PyTimeZone_FromOffset(delta);
  Py_XDECREF(delta);
#endif
  if (zone != nullptr) remember_zone(zone, wanted);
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
#ifdef PYPY_VERSION
  return call_class(t->timedelta, {whole_days, seconds, microseconds});
#else
  return PyDelta_FromDSU(whole_days, seconds, microseconds);
#endif
}

// ---------------------------------------------------------------------------
// from_stdlib arguments

std::optional<Date> read_date(const Arguments& a, int i) {
  const Types* t = types();
  PyObject* value = t == nullptr ? nullptr : a.foreign(i, t->date, "datetime.date");
  if (value == nullptr) return std::nullopt;
  // A datetime is a date too, but which date an aware one stands for is a
  // question for its caller.
  if (PyObject_TypeCheck(value, reinterpret_cast<PyTypeObject*>(t->datetime))) {
    PyErr_SetString(PyExc_TypeError,
                    "expected a datetime.date, not a datetime.datetime: call its date() first");
    fail_conversion(a.name(i));
    return std::nullopt;
  }
  return date_fields(value);
}

std::optional<Time> read_time(const Arguments& a, int i) {
  const Types* t = types();
  PyObject* value = t == nullptr ? nullptr : a.foreign(i, t->time, "datetime.time");
  if (value == nullptr) return std::nullopt;
  PyObject* tzinfo = own_tzinfo(value);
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
  return time_fields(value);
}

std::optional<AwareDateTime> read_aware_datetime(const Arguments& a, int i) {
  const Types* t = types();
  PyObject* value = t == nullptr ? nullptr : a.foreign(i, t->datetime, "datetime.datetime");
  if (value == nullptr) return std::nullopt;
  PyObject* tzinfo = own_tzinfo(value);
  const auto offset = tzinfo != nullptr && Py_IS_TYPE(tzinfo, reinterpret_cast<PyTypeObject*>(t->timezone))
                          ? timezone_offset(tzinfo)
                          : utc_offset_of(value);
  if (!offset) return std::nullopt;
  const auto date = date_fields(value);
  if (!date) return std::nullopt;
  const auto time = time_fields(value);
  if (!time) return std::nullopt;
  return AwareDateTime{DateTime::create(*date, *time), *offset};
}

std::optional<UtcOffset> read_timezone(const Arguments& a, int i) {
  const Types* t = types();
  PyObject* value = t == nullptr ? nullptr : a.foreign(i, t->timezone, "datetime.timezone");
  if (value == nullptr) return std::nullopt;
  const auto offset = timezone_offset(value);
  if (!offset) return std::nullopt;
  return whole_second_offset(*offset);
}

std::optional<Duration> read_timedelta(const Arguments& a, int i) {
  const Types* t = types();
  PyObject* value = t == nullptr ? nullptr : a.foreign(i, t->timedelta, "datetime.timedelta");
  if (value == nullptr) return std::nullopt;
  return timedelta_value(value);
}

std::optional<UtcOffset> whole_second_offset(const Duration& offset) {
  const i128 nanos = offset.total_nanos();
  if (nanos % kNanosPerSecond != 0) {
    // datetime's offsets are below a day, so the microseconds fit in 64 bits.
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
  const i128 seconds = nanos / kNanosPerSecond;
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
