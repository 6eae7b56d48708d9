// The DateTime class.
#include "module/classes.h"
#include "module/messages.h"
#include "module/siphash.h"
#include "module/stdlib.h"

namespace quorvane::binding {

// Feeds the fields to the hash in a fixed order and width: the year as i32, the nanosecond as u32
// and those between as u8. Equal date-times therefore give equal messages. Changing the order or a
// width changes the hashes.
HashMessage& add_fields(HashMessage& message, const DateTime& dt) {
  const Date d = dt.date();
  const Time t = dt.time();
  return message.i32(d.year()).u8(d.month()).u8(d.day()).u8(t.hour()).u8(t.minute())
      .u8(t.second()).u32(t.nanosecond());
}
namespace {

// A prefix that wrap_or_raise completes with the name of the core's error.
constexpr std::string_view kCurrentTimeFailed = "Failed to get current time: ";
// The text around the argument of a failed parse, quoted as it was passed.
constexpr const char* kInvalidStringBefore = "Invalid datetime string '";
constexpr const char* kInvalidStringAfter =
    "'. Expected format: YYYY-MM-DDTHH:MM:SS[.fffffffff]Z";

// The position of a name in its list is the index that the function passes to a.instance, a.i64,
// a.i32 or a.str, so the two must be changed together.
constexpr Signature kDateTimeNew{"DateTime.__new__()", {"date", "time"}};
// The one signature here with an argument that may be left out: nanos, which the function asks
// about with a.given(1) before reading it.
constexpr Signature kDateTimeFromUnix{"DateTime.from_unix_timestamp()", {"secs", "nanos"}, 1};
constexpr Signature kDateTimeAddDuration{"DateTime.add_duration()", {"dur"}};
constexpr Signature kDateTimeDifference{"DateTime.difference()", {"other"}};
constexpr Signature kDateTimeParse{"DateTime.parse()", {"s"}};
constexpr Signature kDateTimeFromStdlib{"DateTime.from_stdlib()", {"value"}};
constexpr Signature kDateTimeReconstruct{"_date_time()", {"secs", "nanos"}};

// Returns a reference, so it has no way to report a wrong type: self must already be known to be a
// DateTime. Python's method and property descriptors check that for their functions, and the slot
// functions below call check_receiver or is_instance first.
const DateTime& datetime(PyObject* self) { return value_of<DateTime>(self); }

// Takes its arguments by the vectorcall convention, where nargsf may carry a flag bit beside the
// count; PyVectorcall_NARGS removes it.
PyObject* datetime_new(PyObject*, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) {
  const Arguments a(kDateTimeNew, args, PyVectorcall_NARGS(nargsf), kwnames);
  if (!a) return nullptr;
  const Date* d = a.instance<Date>(date_class, 0);
  // The time is looked at only once the date is accepted, so a failure on the date keeps its own
  // exception.
  const Time* t = d == nullptr ? nullptr : a.instance<Time>(time_class, 1);
  if (t == nullptr) return nullptr;
  // A Date and a Time already valid on their own always combine, which is why this is wrap and not
  // wrap_or_raise.
  return wrap(datetime_class, DateTime::create(*d, *t));
}

PyObject* datetime_from_unix_timestamp(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                       PyObject* kwnames) {
  const Arguments a(kDateTimeFromUnix, args, nargs, kwnames);
  std::int64_t secs;
  std::int32_t nanos = 0;
  // The tests stop at the first failure, so secs is never used unset. When nanos is not given, the
  // test on it is skipped and it keeps its 0.
  if (!a || !a.i64(0, &secs) || (a.given(1) && !a.i32(1, &nanos))) return nullptr;
  return wrap_or_raise(datetime_class, DateTime::from_unix_timestamp(secs, nanos),
                       kInvalidTimestamp);
}

// A pickled date-time, checked as from_unix_timestamp checks its arguments.
PyObject* datetime_reconstruct(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  const Arguments a(kDateTimeReconstruct, args, nargs, kwnames);
  std::int64_t secs;
  std::int32_t nanos;
  // Both numbers are required here, unlike in from_unix_timestamp, since datetime_reduce writes
  // both.
  if (!a || !a.i64(0, &secs) || !a.i32(1, &nanos)) return nullptr;
  return wrap_or_raise(datetime_class, DateTime::from_unix_timestamp(secs, nanos), kInvalidTimestamp);
}

PyObject* datetime_now_utc(PyObject*, PyObject*) {
  return wrap_or_raise(datetime_class, DateTime::now_utc(), kCurrentTimeFailed);
}

// The text is a view into the str argument, which the caller keeps alive during the call.
PyObject* datetime_parse(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const Arguments a(kDateTimeParse, args, nargs, kwnames);
  std::string_view text;
  if (!a || !a.str(0, &text)) return nullptr;
  const auto parsed = DateTime::parse(text);
  // The reason for the failure is dropped: the message quotes the argument as passed and states
  // the expected format instead.
  if (!parsed) return raise_value_error_quoting(kInvalidStringBefore, a[0], kInvalidStringAfter);
  return wrap(datetime_class, parsed.value());
}

// Any aware datetime, taken to UTC here rather than by astimezone(), which
// fails near datetime's own limits and rounds offsets with microseconds.
PyObject* datetime_from_stdlib(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  const Arguments a(kDateTimeFromStdlib, args, nargs, kwnames);
  if (!a) return nullptr;
  // An empty result means that the exception is already set, for example for a naive datetime.
  const auto aware = stdlib::read_aware_datetime(a, 0);
  if (!aware) return nullptr;
  // Local time is UTC plus the offset, so the offset is taken away: 12:00 at +02:00 becomes 10:00
  // UTC. Near the ends of the range this step can leave it, hence the error prefix.
  return wrap_or_raise(datetime_class, add_duration(aware->local, -aware->offset),
                       kDateTimeOutOfRange);
}

// A null types means that loading the standard library's classes failed, and the null is passed
// on.
PyObject* datetime_to_stdlib(PyObject* self, PyObject*) {
  const stdlib::Types* types = stdlib::types();
  return types == nullptr ? nullptr : stdlib::make_datetime(datetime(self), types->utc);
}

// Splits the instant into the two arguments of datetime_reconstruct. One and a half seconds after
// the epoch becomes secs 1 and nanos 500000000. It also serves __reduce_ex__, whose protocol
// number arrives as the unnamed second parameter and is ignored.
PyObject* datetime_reduce(PyObject* self, PyObject*) {
  const DateTime& dt = datetime(self);
  return reduce(datetime_class, {from_i64(unix_timestamp(dt)), from_u64(dt.time().nanosecond())});
}

// Gives whole seconds; the part below a second has to be read from the time or from
// unix_timestamp_nanos.
PyObject* datetime_unix_timestamp(PyObject* self, PyObject*) {
  return from_i64(unix_timestamp(datetime(self)));
}

// Uses 128 bits because a signed 64-bit count of nanoseconds from 1970 runs out in the year 2262.
PyObject* datetime_unix_timestamp_nanos(PyObject* self, PyObject*) {
  return from_i128(unix_timestamp_nanos(datetime(self)));
}

// The sum can pass the end of the date-time range, which raises ValueError with the same prefix as
// the + operator.
PyObject* datetime_add_duration(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  const Arguments a(kDateTimeAddDuration, args, nargs, kwnames);
  if (!a) return nullptr;
  const Duration* dur = a.instance<Duration>(duration_class, 0);
  if (dur == nullptr) return nullptr;
  return wrap_or_raise(datetime_class, add_duration(datetime(self), *dur), kDateTimeOutOfRange);
}

// The result is self minus other, so it is negative when other is the later one: 12:00 against
// 13:00 the same day gives minus one hour. There is no error to raise, as the difference of two
// DateTimes is always a Duration.
PyObject* datetime_difference(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  const Arguments a(kDateTimeDifference, args, nargs, kwnames);
  if (!a) return nullptr;
  const DateTime* other = a.instance<DateTime>(datetime_class, 0);
  if (other == nullptr) return nullptr;
  return wrap(duration_class, difference(datetime(self), *other));
}

// Makes a new Date object on each access, so two reads give equal objects that need not be
// identical.
PyObject* datetime_date(PyObject* self, void*) {
  return wrap(date_class, datetime(self).date());
}

PyObject* datetime_time(PyObject* self, void*) {
  return wrap(time_class, datetime(self).time());
}

// datetime_format also calls this directly, for an empty pattern.
PyObject* datetime_str(PyObject* self) {
  if (!check_receiver(datetime_class, self)) return nullptr;
  return printed(datetime(self));
}

PyObject* datetime_repr(PyObject* self) {
  if (!check_receiver(datetime_class, self)) return nullptr;
  const DateTime& dt = datetime(self);
  // Wraps the printed value in a call to DateTime.parse, so the repr reads as an expression that
  // rebuilds it. It shares print with the rest of the output, so a change there must stay readable
  // by parse.
  return printed_by([&](TextSink& sink) {
    sink.put("DateTime.parse('");
    print(dt, sink);
    sink.put("')");
    return true;
  });
}

// The receiver is checked before the spec is read, and pattern is used only when both succeed.
PyObject* datetime_format(PyObject* self, PyObject* spec) {
  std::string_view pattern;
  if (!check_receiver(datetime_class, self) || !read_format_spec(spec, &pattern)) return nullptr;
  // An empty spec, as from format(dt) or a plain f-string field, gives the same text as str(dt),
  // which is Python's convention.
  if (pattern.empty()) return datetime_str(self);
  const DateTime& dt = datetime(self);
  return formatted(spec, pattern, {dt.date(), dt.time(), true, 0});
}

// The operators are add_duration and difference under other names: a
// Duration on either side of +; a Duration or a DateTime after -. Neither
// operand is the receiver, since Python hands this slot both orders: each is
// checked, and anything else is left to the other operand.
PyObject* datetime_add(PyObject* a, PyObject* b) {
  // Guesses which operand is the DateTime, and the test below confirms both. For dur + dt, a is
  // not a DateTime, so dt is b and dur is a. For dt + dt, the second DateTime lands in dur, fails
  // the test, and Python ends up raising TypeError.
  PyObject* dt = is_instance(datetime_class, a) ? a : b;
  PyObject* dur = dt == a ? b : a;
  if (!is_instance(datetime_class, dt) || !is_instance(duration_class, dur)) {
    Py_RETURN_NOTIMPLEMENTED;
  }
  return wrap_or_raise(datetime_class, add_duration(datetime(dt), value_of<Duration>(dur)),
                       kDateTimeOutOfRange);
}

// Order matters here, unlike in datetime_add: the DateTime must be on the left. A Duration minus a
// DateTime falls through to NotImplemented.
PyObject* datetime_subtract(PyObject* a, PyObject* b) {
  if (is_instance(datetime_class, a)) {
    if (is_instance(duration_class, b)) {
      // Moving back by a Duration can leave the range and may raise, while the difference of two
      // DateTimes below cannot.
      return wrap_or_raise(datetime_class, subtract_duration(datetime(a), value_of<Duration>(b)),
                           kDateTimeOutOfRange);
    }
    if (is_instance(datetime_class, b)) {
      return wrap(duration_class, difference(datetime(a), datetime(b)));
    }
  }
  Py_RETURN_NOTIMPLEMENTED;
}

PyObject* datetime_richcompare(PyObject* self, PyObject* other, int op) {
  return richcompare<DateTime>(datetime_class, self, other, op);
}

// Hashes the fields of the whole value, so that equal DateTimes hash alike, as dicts and sets
// require. A return of -1 is how a hash slot tells Python that an exception is set.
Py_hash_t datetime_hash(PyObject* self) {
  if (!check_receiver(datetime_class, self)) return -1;
  HashMessage message;
  return python_hash(add_fields(message, datetime(self)).hash());
}

// The flags must match the C function's parameters: METH_FASTCALL with METH_KEYWORDS for the
// four-parameter form, METH_NOARGS or METH_O for the two-parameter one. METH_CLASS passes the
// class in place of an instance. The start of a doc text, up to the line of two dashes, is read by
// Python as the signature and must keep its form.
PyMethodDef datetime_methods[] = {
    {"from_unix_timestamp", method(datetime_from_unix_timestamp),
     METH_FASTCALL | METH_KEYWORDS | METH_CLASS,
     "from_unix_timestamp($cls, secs, nanos=0)\n--\n\nCreate a DateTime from Unix timestamp "
     "(seconds and nanoseconds).\n\nArgs:\n    secs: Seconds since Unix epoch.\n    nanos: "
     "Additional nanoseconds (default=0).\n\nReturns:\n    DateTime: A new DateTime "
     "instance.\n\nRaises:\n    ValueError: If the timestamp is invalid."},
    {"unix_timestamp", method(datetime_unix_timestamp), METH_NOARGS,
     "unix_timestamp($self)\n--\n\nGet Unix timestamp (seconds since Unix epoch)."},
    {"unix_timestamp_nanos", method(datetime_unix_timestamp_nanos), METH_NOARGS,
     "unix_timestamp_nanos($self)\n--\n\nGet Unix timestamp in nanoseconds."},
    {"add_duration", method(datetime_add_duration), METH_FASTCALL | METH_KEYWORDS,
     "add_duration($self, dur)\n--\n\nAdd a duration to this DateTime.\n\nArgs:\n    dur: A "
     "Duration instance.\n\nReturns:\n    DateTime: A new DateTime instance.\n\nRaises:\n    "
     "ValueError: If the resulting datetime is out of range."},
    {"difference", method(datetime_difference), METH_FASTCALL | METH_KEYWORDS,
     "difference($self, other)\n--\n\nCalculate the difference between two DateTimes.\n\nArgs:\n"
     "    other: Another DateTime instance.\n\nReturns:\n    Duration: The duration between the "
     "two datetimes (self - other)."},
    {"now_utc", method(datetime_now_utc), METH_NOARGS | METH_CLASS,
     "now_utc($cls)\n--\n\nGet the current UTC DateTime (requires std feature)."},
    {"parse", method(datetime_parse), METH_FASTCALL | METH_KEYWORDS | METH_CLASS,
     "parse($cls, s)\n--\n\nParse a DateTime from ISO 8601 / RFC 3339 UTC format.\n\nArgs:\n    "
     "s: The string to parse (e.g., \"2024-01-01T12:00:00Z\").\n\nReturns:\n    DateTime: A new "
     "DateTime instance.\n\nRaises:\n    ValueError: If the string is not a valid datetime."},
    {"to_stdlib", method(datetime_to_stdlib), METH_NOARGS,
     "to_stdlib($self)\n--\n\nConvert to an aware datetime.datetime in UTC.\n\nThe nanoseconds "
     "below a microsecond are dropped, toward the past.\n\nReturns:\n    datetime.datetime: The "
     "instant, with tzinfo datetime.timezone.utc.\n\nRaises:\n    ValueError: If the year is "
     "outside 1 to 9999, the years datetime.datetime holds."},
    {"from_stdlib", method(datetime_from_stdlib), METH_FASTCALL | METH_KEYWORDS | METH_CLASS,
     "from_stdlib($cls, value)\n--\n\nCreate a DateTime from an aware datetime.datetime, "
     "converted to UTC.\n\nArgs:\n    value: A datetime.datetime whose utcoffset() is not "
     "None.\n\nReturns:\n    DateTime: A new DateTime instance.\n\nRaises:\n    ValueError: "
     "If value is naive."},
    {"__format__", method(datetime_format), METH_O, kFormatDoc},
    {"__reduce__", method(datetime_reduce), METH_NOARGS, kReduceDoc},
    {"__reduce_ex__", method(datetime_reduce), METH_O, kReduceExDoc},
    {nullptr, nullptr, 0, nullptr},
};

// A function of the module and not a method: register_class sets it there under this name. Its
// parameters must stay in step with the tuple that datetime_reduce builds.
PyMethodDef datetime_reconstructor = {
    "_date_time", method(datetime_reconstruct), METH_FASTCALL | METH_KEYWORDS,
    "_date_time(secs, nanos)\n--\n\nRebuild a pickled DateTime from its Unix timestamp and "
    "nanosecond, as from_unix_timestamp takes them.\n\nRaises:\n    ValueError: If the "
    "instant is out of range."};

// The null setters make both attributes read-only.
PyGetSetDef datetime_getset[] = {
    {"date", datetime_date, nullptr, nullptr, nullptr},
    {"time", datetime_time, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Where classes are made as static types, a slot added here also needs a case in place_slot, or
// make_static_type fails with SystemError. The zero entry ends the list.
PyType_Slot datetime_slots[] = {
    {Py_tp_doc, const_cast<char*>("DateTime(date, time)\n--\n\n")},
    {Py_nb_add, reinterpret_cast<void*>(datetime_add)},
    {Py_nb_subtract, reinterpret_cast<void*>(datetime_subtract)},
    {Py_tp_str, reinterpret_cast<void*>(datetime_str)},
    {Py_tp_repr, reinterpret_cast<void*>(datetime_repr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(datetime_richcompare)},
    {Py_tp_hash, reinterpret_cast<void*>(datetime_hash)},
    {Py_tp_methods, datetime_methods},
    {Py_tp_getset, datetime_getset},
    {0, nullptr},
};

// Without Py_TPFLAGS_BASETYPE among the flags, Python code cannot subclass DateTime.
PyType_Spec datetime_spec = {"quorvane.DateTime", sizeof(PyDateTime), 0, Py_TPFLAGS_DEFAULT,
                             datetime_slots};

}  // namespace

// Defined outside the unnamed namespace because the module's registration list and the other
// classes refer to it. The functions above pass it to wrap, is_instance and check_receiver to name
// the type they mean.
Class datetime_class = {"DateTime", &datetime_spec, construct_slot<datetime_class>, datetime_new,
                        nullptr, &datetime_reconstructor};

}  // namespace quorvane::binding
