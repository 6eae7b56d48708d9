// The DateTime class.
#include "module/binding/classes.h"
#include "core/siphash.h"
#include "module/columns/bulk.h"
#include "module/binding/messages.h"
#include "module/classes/stdlib.h"
#include "module/zones/zones.h"

namespace quorvane::binding {

namespace {

// The text around the argument of a failed parse, quoted as it was passed.
constexpr const char* kInvalidStringBefore = "Invalid datetime string '";
constexpr const char* kInvalidStringAfter =
    "'. Expected format: YYYY-MM-DDTHH:MM:SS[.fffffffff]Z";

// The position of a name in the list is the index its method passes to a.i64(), a.instance() or
// a.given(), so reordering names here means renumbering the reads there.
constexpr auto kDateTimeNew = signature("DateTime.__new__()", {"date", "time"});
// The trailing number counts the arguments that may be left out, taken from the end: 1 here makes
// nanos optional and keeps secs required.
constexpr auto kDateTimeFromUnix = signature("DateTime.from_unix_timestamp()",
                                             {"secs", "nanos"}, 1);
constexpr auto kDateTimeAddDuration = signature("DateTime.add_duration()", {"dur"});
constexpr auto kDateTimeDifference = signature("DateTime.difference()", {"other"});
constexpr auto kDateTimeParse = signature("DateTime.parse()", {"s"});
constexpr auto kDateTimeParseFormat = signature("DateTime.parse_format()", {"text", "pattern"});
constexpr auto kDateTimeFromStdlib = signature("DateTime.from_stdlib()", {"value"});
constexpr auto kDateTimeReconstruct = signature("_date_time()", {"secs", "nanos"});
constexpr auto kDateTimeParseMany = signature("DateTime.parse_many()", {"texts"});
// The "*" makes the names after it keyword-only, and the 2 makes to and errors optional while
// texts stays required.
constexpr auto kDateTimeParseArray = signature("DateTime.parse_array()",
                                               {"texts", "*", "to", "errors"}, 2);
constexpr auto kDateTimeFormatArray = signature("DateTime.format_array()", {"array", "*", "to"}, 1);
constexpr auto kDateTimeFromNumpy = signature("DateTime.from_numpy()", {"value"});
constexpr auto kDateTimeFromArray = signature("DateTime.from_array()", {"array"});
constexpr auto kDateTimeToArray = signature("DateTime.to_array()", {"values", "*", "to"}, 1);
constexpr auto kDateTimeFromMillis = signature("DateTime.from_unix_timestamp_millis()", {"ms"});
constexpr auto kDateTimeFromMicros = signature("DateTime.from_unix_timestamp_micros()", {"us"});
constexpr auto kDateTimeFloor = signature("DateTime.floor()", {"unit"});
constexpr auto kDateTimeCeil = signature("DateTime.ceil()", {"unit"});
constexpr auto kDateTimeRound = signature("DateTime.round()", {"unit"});
constexpr auto kDateTimeToZone = signature("DateTime.to_zone()", {"zone"});
// All 7 fields are optional and keyword-only. The "*" takes no index, so year is 0 and nanosecond
// is 6, the numbering replace_fields relies on.
constexpr auto kDateTimeReplace = signature(
    "DateTime.replace()",
    {"*", "year", "month", "day", "hour", "minute", "second", "nanosecond"}, 7);

// One pair of messages shared by formatting, converting and from_numpy, so a count that is out of
// range or too fine is reported in the same words whichever way it came in.
constexpr numpy::CountMessages kDateTimeCounts{kDateTimeOutOfRange,
                                               kFinerThanNanosecond};

// The receiver's value, with no type test of its own here. str, repr and hash call check_receiver
// first and the operators call is_instance first; a new slot function that uses this needs the
// same care. The reference is meant for use while the Python object is alive.
const DateTime& datetime(PyObject* self) { return value_of<DateTime>(self); }

// The constructor, in vectorcall form. A Date and a Time that exist are each valid already and any
// pair of them makes a DateTime, so the result is wrapped with no error branch.
PyObject* datetime_new(PyObject*, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) {
  // nargsf may carry a flag bit beside the count; PyVectorcall_NARGS strips it, and using nargsf
  // directly would give a huge argument count.
  const Arguments a(kDateTimeNew, args, PyVectorcall_NARGS(nargsf), kwnames);
  if (!a) return nullptr;
  const Date* d = a.instance<Date>(date_class, 0);
  // The second argument is looked at only if the first was a Date, so a Python error already set
  // is not followed by another conversion. A null d makes t null too, which lets the single test
  // below cover both.
  const Time* t = d == nullptr ? nullptr : a.instance<Time>(time_class, 1);
  if (t == nullptr) return nullptr;
  return wrap(datetime_class, DateTime::create(*d, *t));
}

// The fields are merged and checked in replace_fields. An empty result means the Python error is
// already set, so null is returned without raising again.
PyObject* datetime_replace(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  const Arguments a(kDateTimeReplace, args, nargs, kwnames);
  if (!a) return nullptr;
  const auto replaced = replace_fields(a, datetime(self));
  return replaced ? wrap(datetime_class, *replaced) : nullptr;
}

PyObject* datetime_from_unix_timestamp(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                       PyObject* kwnames) {
  const Arguments a(kDateTimeFromUnix, args, nargs, kwnames);
  std::int64_t secs;
  // Stays 0 when nanos is not passed, since the a.given(1) test below then skips the read.
  std::int32_t nanos = 0;
  // The order matters: arguments are read only once a has bound them, and the short circuit stops
  // at the first failed conversion, before secs could be used unset.
  if (!a || !a.i64(0, &secs) || (a.given(1) && !a.i32(1, &nanos))) return nullptr;
  return wrap_or_raise(datetime_class, DateTime::from_unix_timestamp(secs, nanos),
                       kInvalidTimestamp);
}

// Common body of the millisecond and microsecond constructors; unit_nanos is the length of one
// count in nanoseconds. With 1'000'000, a count of 1500 is 1.5 s after the epoch, and a count of
// -1 is 1969-12-31T23:59:59.999Z.
PyObject* datetime_from_unix_count(const SignatureView& sig, std::int64_t unit_nanos,
                                   PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const Arguments a(sig, args, nargs, kwnames);
  // Read as 128 bits, so an integer too large for 64 bits still reaches the range check in
  // from_unix_count and gets its message.
  i128 count;
  if (!a || !a.i128(0, &count)) return nullptr;
  return wrap_or_raise_text(datetime_class, from_unix_count(count, unit_nanos),
                            kTimestampBeyondRange);
}

PyObject* datetime_from_unix_timestamp_millis(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                              PyObject* kwnames) {
  // A millisecond is 1'000'000 ns. The signature is passed along so that argument errors name this
  // method and its ms argument.
  return datetime_from_unix_count(kDateTimeFromMillis, 1'000'000, args, nargs, kwnames);
}

PyObject* datetime_from_unix_timestamp_micros(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                              PyObject* kwnames) {
  // A microsecond is 1'000 ns; otherwise the path is that of the millisecond form.
  return datetime_from_unix_count(kDateTimeFromMicros, 1'000, args, nargs, kwnames);
}

// A pickled date-time, checked as from_unix_timestamp checks its arguments.
PyObject* datetime_reconstruct(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  // Unlike from_unix_timestamp, both ints are required, as datetime_reduce writes both.
  const Arguments a(kDateTimeReconstruct, args, nargs, kwnames);
  std::int64_t secs;
  std::int32_t nanos;
  if (!a || !a.i64(0, &secs) || !a.i32(1, &nanos)) return nullptr;
  return wrap_or_raise(datetime_class, DateTime::from_unix_timestamp(secs, nanos),
                       kInvalidTimestamp);
}

// The bytes form of the two ints _date_time takes: the Unix timestamp and
// the nanosecond as 8 and 4 little-endian bytes in two's complement.
constexpr Py_ssize_t kStateSize = 12;

// A pickled date-time in its bytes form, checked as _date_time checks its ints.
PyObject* datetime_reconstruct_state(PyObject*, PyObject* state) {
  // Has to come first: the PyBytes_GET_SIZE and PyBytes_AS_STRING macros below read the object as
  // bytes without checking it.
  if (!PyBytes_Check(state)) {
    raise_type_mismatch(state, "bytes");
    return nullptr;
  }
  // The loops below read indexes 0 to 11 with no bounds test, so a shorter state must be turned
  // away here; a longer one is refused too rather than cut.
  if (PyBytes_GET_SIZE(state) != kStateSize) {
    return PyErr_Format(PyExc_ValueError, "_date_time_state() takes %zd bytes, not %zd",
                        kStateSize, PyBytes_GET_SIZE(state));
  }
  // Read as unsigned char because plain char may be signed: a byte of 0xFF would then widen to -1
  // and its or would set the higher bits as well.
  const auto* bytes = reinterpret_cast<const unsigned char*>(PyBytes_AS_STRING(state));
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;
  // Runs from the most significant byte, index 7, down to index 0, shifting what was gathered up
  // by 8 each time. Bytes 01 02 followed by six zeros leave secs at 2 after index 1, then 2 * 256
  // + 1 = 513 after index 0.
  for (int i = 7; i >= 0; --i) secs = secs << 8 | bytes[i];
  // The same for the last four bytes, which hold the nanosecond.
  for (int i = 11; i >= 8; --i) nanos = nanos << 8 | bytes[i];
  // The casts bring the sign back: eight bytes of 0xFF become -1, one second before the epoch. The
  // 12 bytes can hold values that are no date-time, so the result goes through the same checked
  // constructor as the two-int form.
  return wrap_or_raise(datetime_class,
                       DateTime::from_unix_timestamp(static_cast<std::int64_t>(secs),
                                                     static_cast<std::int32_t>(nanos)),
                       kInvalidTimestamp);
}

// Takes no arguments. The current time comes back as a result that may hold an error, hence
// wrap_or_raise instead of wrap.
PyObject* datetime_now_utc(PyObject*, PyObject*) {
  return wrap_or_raise(datetime_class, DateTime::now_utc(), kCurrentTimeFailed);
}

// Parses one text. The view does not own its characters, which is enough here because the caller
// keeps the argument alive for the whole call.
PyObject* datetime_parse(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const Arguments a(kDateTimeParse, args, nargs, kwnames);
  std::string_view text;
  if (!a || !a.str(0, &text)) return nullptr;
  const auto parsed = DateTime::parse(text);
  // Quotes the object that was passed, a[0], between the two halves of the message. The parser's
  // own error is not shown, so each refused text gets the same wording.
  if (!parsed) return raise_value_error_quoting(kInvalidStringBefore, a[0], kInvalidStringAfter);
  return wrap(datetime_class, parsed.value());
}

// parse() for a caller in C++ that holds one text: the address of the parameter serves as an
// argument array of length 1. The class argument may be null because datetime_parse does not look
// at it.
PyObject* datetime_parse_text(PyObject* text) { return datetime_parse(nullptr, &text, 1, nullptr); }

PyObject* datetime_parse_format(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  // The target tells the shared pattern parser which type to build from the fields it reads.
  return parse_formatted(PatternTarget::DateTime, kDateTimeParseFormat, args, nargs, kwnames);
}

// Builds DateTime objects for parse_many. The lambda hands each text to DateTime::parse, the
// parser behind parse(), so the two accept the same texts.
column::Stop datetime_instances(PyObject* sequence, PyObject* result) {
  return bulk::new_instances(datetime_class, sequence, result,
                             [](std::string_view text) { return DateTime::parse(text); });
}

// What the shared parse_many and parse_array need to know about DateTime. There are two kinds of
// result: instances makes Python objects, while the three counts entries turn texts into integers
// with parse_utc_nanos, one for each kind of input (sequence, fixed-width, Arrow). A change to the
// accepted syntax has to reach both DateTime::parse and parse_utc_nanos. Designated initializers
// must stay in the order in which the struct declares its members.
constexpr bulk::Parsing kDateTimeParsing{
    .parse_many = kDateTimeParseMany,
    .parse_array = kDateTimeParseArray,
    .parse_one = datetime_parse_text,
    .instances = datetime_instances,
    .counts = bulk::counts_from_sequence<column::parse_utc_nanos>,
    .fixed_width_counts = bulk::counts_from_fixed_width<column::parse_utc_nanos>,
    .nanos = true,
    .arrow_counts = bulk::counts_from_arrow<column::parse_utc_nanos>};

// What format_array needs for DateTime. print and print_one convert a count with the same
// datetime_from_count, so a column and a single value agree on range and text.
constexpr bulk::Formatting kDateTimeFormatting{
    .format_array = kDateTimeFormatArray,
    .messages = kDateTimeCounts,
    .print = bulk::print_counts<DateTime, column::datetime_from_count>,
    .print_one = bulk::print_count<DateTime, column::datetime_from_count>};

// Declared ahead because to_numpy needs the text for its error message, while the definition
// stands with the other printing functions.
PyObject* datetime_str(PyObject* self);

PyObject* datetime_to_numpy(PyObject* self, PyObject*) {
  // NumPy is optional, so it is asked for first; the name passed in identifies the calling method.
  // Null ends the call before any conversion is tried.
  const numpy::Api* np = numpy::api("DateTime.to_numpy()");
  if (np == nullptr) return nullptr;
  std::int64_t nanos;
  // A signed 64-bit count of nanoseconds reaches about 292 years either side of 1970, far less
  // than a DateTime can hold, so this can fail for a valid receiver.
  if (column::to_int64_nanos(datetime(self), &nanos) != column::Fault::None) {
    // A new reference, released below once the message has been raised. If making the text fails,
    // the error from that stays in place and null is returned all the same.
    PyObject* text = datetime_str(self);
    if (text != nullptr) {
      numpy::raise_outside_nanos(text);
      Py_DECREF(text);
    }
    return nullptr;
  }
  return numpy::make_scalar(*np, false, nanos, "ns");
}

PyObject* datetime_from_numpy(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  // Shares datetime_from_count and the messages with the array methods, so one scalar and an array
  // of the same values are accepted or refused alike.
  return numpy::from_scalar<DateTime, column::datetime_from_count>(
      datetime_class, kDateTimeFromNumpy, false, kDateTimeCounts, args, nargs, kwnames);
}

// Adapter for to_array: folds the fault into a bool and leaves the raising to its caller. The
// value must already be known to be a DateTime, since its type is not tested here.
bool datetime_nanos(PyObject* value, std::int64_t* nanos) {
  return column::to_int64_nanos(datetime(value), nanos) == column::Fault::None;
}

// What from_array and to_array need for DateTime. cls is a pointer because datetime_class is a
// mutable object defined further down: its address is a constant expression, its contents are not.
// from_count and to_count are the two directions of one conversion and must keep the same unit and
// epoch.
constexpr bulk::Converting kDateTimeConverting{
    .from_array = kDateTimeFromArray,
    .to_array = kDateTimeToArray,
    .cls = &datetime_class,
    .messages = kDateTimeCounts,
    .from_count = bulk::instance_of_count<DateTime, column::datetime_from_count>,
    .to_count = datetime_nanos,
    .nanos = true};

// Any aware datetime, taken to UTC here rather than by astimezone(), which
// fails near datetime's own limits and rounds offsets with microseconds.
PyObject* datetime_from_stdlib(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  const Arguments a(kDateTimeFromStdlib, args, nargs, kwnames);
  if (!a) return nullptr;
  // Gives the wall-clock fields and the UTC offset separately. Empty means that an error has been
  // raised, for example for a naive datetime.
  const auto aware = stdlib::read_aware_datetime(a, 0);
  if (!aware) return nullptr;
  // UTC is local time minus the offset: 12:00 at +02:00 becomes 10:00Z, and 12:00 at -05:00
  // becomes 17:00Z. Near the ends of the range the shift itself can leave it, which is raised as
  // out of range.
  return wrap_or_raise(datetime_class, add_duration(aware->local, -aware->offset),
                       kDateTimeOutOfRange);
}

// The result gets the utc object held in types as its tzinfo, which makes it aware. Null types
// means the datetime classes could not be had, and the call ends there.
PyObject* datetime_to_stdlib(PyObject* self, PyObject*) {
  const stdlib::Types* types = stdlib::types();
  return types == nullptr ? nullptr : stdlib::make_datetime(datetime(self), types->utc);
}

// The instant, read as UTC, in a named zone.
PyObject* datetime_to_zone(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  const Arguments a(kDateTimeToZone, args, nargs, kwnames);
  // Null stands for a failed binding as well as for an unusable zone, so one test below covers
  // both. The argument's name goes along for the error message.
  const ZoneEntry* zone = a ? zone_argument(a[0], a.name(0)) : nullptr;
  // The receiver is handed over as a UTC reading; the zone changes the offset shown, not the
  // instant.
  return zone == nullptr ? nullptr : zoned_from_utc(datetime(self), zone);
}

// The two-int pickle form. The nanosecond is the fraction counted forward from the whole second,
// also before the epoch: 1969-12-31T23:59:59.5Z gives -1 and 500000000.
PyObject* datetime_reduce(PyObject* self, PyObject*) {
  const DateTime& dt = datetime(self);
  return reduce(datetime_class, {from_i64(unix_timestamp(dt)), from_u64(dt.time().nanosecond())});
}

// From protocol 3 on, which writes bytes as they are, a pickle holds the
// bytes form: one object to make on loading instead of two ints.
PyObject* datetime_reduce_ex(PyObject* self, PyObject* protocol) {
  const long number = PyLong_AsLong(protocol);
  // PyLong_AsLong returns -1 both for an error and for a real -1, and only PyErr_Occurred tells
  // them apart. A real -1 goes on and takes the two-int form below.
  if (number == -1 && PyErr_Occurred()) return nullptr;
  if (number < 3) return datetime_reduce(self, nullptr);
  const DateTime& dt = datetime(self);
  // Unsigned, so that the right shifts bring in zeros and the bit pattern of a negative timestamp
  // is written out unchanged as two's complement.
  auto secs = static_cast<std::uint64_t>(unix_timestamp(dt));
  std::uint32_t nanos = dt.time().nanosecond();
  char state[kStateSize];
  // Lowest byte first, the reverse of the loop in datetime_reconstruct_state: 513 is written as 01
  // 02 and six zeros. The layout is part of the pickles already written, so writer and reader
  // cannot be changed apart from one another.
  for (int i = 0; i < 8; ++i, secs >>= 8) state[i] = static_cast<char>(secs & 0xFF);
  // Goes on at index 8, right after the seconds. For half a second, 500000000 is 0x1DCD6500 and is
  // written as 00 65 CD 1D.
  for (int i = 8; i < 12; ++i, nanos >>= 8) state[i] = static_cast<char>(nanos & 0xFF);
  // The bytes object takes a copy, so the buffer may live on the stack.
  return reduce_to_bytes(datetime_class, PyBytes_FromStringAndSize(state, kStateSize));
}

// Whole seconds only; the fraction is left out, which amounts to rounding toward the past: half a
// second before the epoch gives -1, not 0.
PyObject* datetime_unix_timestamp(PyObject* self, PyObject*) {
  return from_i64(unix_timestamp(datetime(self)));
}

PyObject* datetime_unix_timestamp_nanos(PyObject* self, PyObject*) {
  // Goes through 128 bits because nanoseconds outflow 64 bits outside the years 1677 to 2262,
  // which a DateTime can lie beyond. Python's int takes the value whole.
  return from_i128(unix_timestamp_nanos(datetime(self)));
}

PyObject* datetime_unix_timestamp_millis(PyObject* self, PyObject*) {
  // Takes the floor, not the quotient cut toward zero: one nanosecond before the epoch gives -1.
  // Going back through from_unix_timestamp_millis therefore lands at or before the original
  // instant.
  return from_i128(unix_count(datetime(self), 1'000'000));
}

PyObject* datetime_unix_timestamp_micros(PyObject* self, PyObject*) {
  // The same floor in units of 1'000 ns; 1'999 ns after the epoch gives 1.
  return from_i128(unix_count(datetime(self), 1'000));
}

// The three rounding methods differ in the mode and in the signature named in errors; reading and
// checking the unit is left to rounded. With a unit of 15 minutes, 10:07:30 goes down to 10:00:00.
PyObject* datetime_floor(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return rounded(datetime_class, datetime(self), kDateTimeFloor, Rounding::Floor, args, nargs,
                 kwnames);
}

// With a unit of 15 minutes, 10:07:30 goes up to 10:15:00. Late on the last day that can be held,
// rounding up can pass the end of the range, which raises.
PyObject* datetime_ceil(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  return rounded(datetime_class, datetime(self), kDateTimeCeil, Rounding::Ceil, args, nargs,
                 kwnames);
}

// A tie goes to the even multiple, counted from midnight. With 15 minutes, 10:07:30 is 40.5 units
// and goes to 40, which is 10:00:00, while 10:22:30 is 41.5 units and goes to 42, which is
// 10:30:00.
PyObject* datetime_round(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return rounded(datetime_class, datetime(self), kDateTimeRound, Rounding::HalfEven, args, nargs,
                 kwnames);
}

PyObject* datetime_add_duration(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  const Arguments a(kDateTimeAddDuration, args, nargs, kwnames);
  if (!a) return nullptr;
  // Accepts a Duration and nothing else; null means the type error is already set.
  const Duration* dur = a.instance<Duration>(duration_class, 0);
  if (dur == nullptr) return nullptr;
  // A negative Duration moves the instant back, so the sum can leave the range at either end.
  return wrap_or_raise(datetime_class, add_duration(datetime(self), *dur), kDateTimeOutOfRange);
}

PyObject* datetime_difference(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  const Arguments a(kDateTimeDifference, args, nargs, kwnames);
  if (!a) return nullptr;
  const DateTime* other = a.instance<DateTime>(datetime_class, 0);
  if (other == nullptr) return nullptr;
  // self minus other, so the result is negative when other is later. It is wrapped with no error
  // branch, as a Duration can hold the gap between any two DateTimes.
  return wrap(duration_class, difference(datetime(self), *other));
}

PyObject* datetime_date(PyObject* self, void*) {
  return wrap(date_class, datetime(self).date());
}

PyObject* datetime_time(PyObject* self, void*) {
  return wrap(time_class, datetime(self).time());
}

// Getter shared by the seven field properties; the closure set in datetime_getset says which field
// is meant.
PyObject* datetime_field(PyObject* self, void* closure) {
  return field_of(datetime(self), closure);
}

// Serves the str slot, __format__ with an empty spec and the error message of to_numpy, so all of
// them show the same text.
PyObject* datetime_str(PyObject* self) {
  if (!check_receiver(datetime_class, self)) return nullptr;
  return printed(datetime(self));
}

// Writes an expression that makes an equal value again when evaluated: the printed form is the one
// DateTime.parse reads.
PyObject* datetime_repr(PyObject* self) {
  if (!check_receiver(datetime_class, self)) return nullptr;
  const DateTime& dt = datetime(self);
  return printed_by([&](TextSink& sink) {
    sink.put("DateTime.parse('");
    print(dt, sink);
    sink.put("')");
    // Tells printed_by that the text is complete.
    return true;
  });
}

PyObject* datetime_format(PyObject* self, PyObject* spec) {
  std::string_view pattern;
  if (!read_format_spec(spec, &pattern)) return nullptr;
  // An empty spec is what format(x) and a plain f-string field pass; by Python's convention it
  // gives the same text as str(x).
  if (pattern.empty()) return datetime_str(self);
  const DateTime& dt = datetime(self);
  return formatted(spec, pattern, {dt.date(), dt.time(), true, 0});
}

// The operators are add_duration and difference under other names: a
// Duration on either side of +; a Duration or a DateTime after -. Neither
// operand is the receiver, since Python hands this slot both orders: each is
// checked, and anything else is left to the other operand.
PyObject* datetime_add(PyObject* a, PyObject* b) {
  // Picks the operand that is a DateTime, trying the left one first, and takes the other as the
  // Duration. This is only a guess until the next test: for two DateTimes dur is a DateTime, for
  // two Durations dt is a Duration, and both cases are left to Python.
  PyObject* dt = is_instance(datetime_class, a) ? a : b;
  PyObject* dur = dt == a ? b : a;
  if (!is_instance(datetime_class, dt) || !is_instance(duration_class, dur)) {
    Py_RETURN_NOTIMPLEMENTED;
  }
  return wrap_or_raise(datetime_class, add_duration(datetime(dt), value_of<Duration>(dur)),
                       kDateTimeOutOfRange);
}

// Unlike addition, the order counts: the left operand must be a DateTime. Duration - DateTime
// falls through to NotImplemented, from which Python makes a TypeError if the other side declines
// too.
PyObject* datetime_subtract(PyObject* a, PyObject* b) {
  if (is_instance(datetime_class, a)) {
    if (is_instance(duration_class, b)) {
      // Moving an instant can leave the range and so may raise, whereas the difference of two
      // DateTimes below cannot fail that way.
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

Py_hash_t datetime_hash(PyObject* self) {
  // -1 is how a hash slot reports an error to CPython, with the exception set by check_receiver.
  if (!check_receiver(datetime_class, self)) return -1;
  // Computed from the value and not from the object's address, so that equal DateTimes fall
  // together as dict keys and set members.
  return python_hash(hash_message(datetime(self)).hash());
}

// The method table, which CPython reads up to the closing sentinel and goes on pointing into, so
// it needs static storage. The first line of a doc, up to the "--" line, becomes the signature
// that inspect shows. Those names and defaults are typed by hand and have to be kept in step with
// the signature constants at the top. The bulk methods are templates filled with the DateTime
// tables above.
PyMethodDef datetime_methods[] = {
    args_method("replace", datetime_replace,
        "replace($self, /, *, year=..., month=..., day=..., hour=..., minute=..., second=..., "
        "nanosecond=...)\n--\n\nReturn a copy with the given fields replaced; the others are "
        "kept.\n\nReturns:\n    DateTime: A new DateTime instance.\n\nRaises:\n    ValueError: If "
        "the fields make no valid date or time, as Date() and Time() check them."),
    args_class_method("from_unix_timestamp", datetime_from_unix_timestamp,
        "from_unix_timestamp($cls, secs, nanos=0)\n--\n\nCreate a DateTime from Unix timestamp "
        "(seconds and nanoseconds).\n\nArgs:\n    secs: Seconds since Unix epoch.\n    nanos: "
        "Additional nanoseconds (default=0).\n\nReturns:\n    DateTime: A new DateTime "
        "instance.\n\nRaises:\n    ValueError: If the timestamp is invalid."),
    no_args_method("unix_timestamp", datetime_unix_timestamp,
        "unix_timestamp($self)\n--\n\nGet Unix timestamp (seconds since Unix epoch)."),
    no_args_method("unix_timestamp_nanos", datetime_unix_timestamp_nanos,
        "unix_timestamp_nanos($self)\n--\n\nGet Unix timestamp in nanoseconds."),
    args_class_method("from_unix_timestamp_millis", datetime_from_unix_timestamp_millis,
        "from_unix_timestamp_millis($cls, ms)\n--\n\nCreate a DateTime from milliseconds since the "
        "Unix epoch, exactly.\n\nArgs:\n    ms: Milliseconds since the Unix epoch, negative before "
        "it.\n\nReturns:\n    DateTime: A new DateTime instance.\n\nRaises:\n    ValueError: If "
        "the instant is out of range."),
    args_class_method("from_unix_timestamp_micros", datetime_from_unix_timestamp_micros,
        "from_unix_timestamp_micros($cls, us)\n--\n\nCreate a DateTime from microseconds since the "
        "Unix epoch, exactly.\n\nArgs:\n    us: Microseconds since the Unix epoch, negative before "
        "it.\n\nReturns:\n    DateTime: A new DateTime instance.\n\nRaises:\n    ValueError: If "
        "the instant is out of range."),
    no_args_method("unix_timestamp_millis", datetime_unix_timestamp_millis,
        "unix_timestamp_millis($self)\n--\n\nGet whole milliseconds since the Unix epoch, the "
        "floor of the instant."),
    no_args_method("unix_timestamp_micros", datetime_unix_timestamp_micros,
        "unix_timestamp_micros($self)\n--\n\nGet whole microseconds since the Unix epoch, the "
        "floor of the instant."),
    args_method("floor", datetime_floor,
        "floor($self, unit)\n--\n\nRound down to a multiple of unit counted from midnight "
        "UTC.\n\nArgs:\n    unit: A Duration of 1 ns to 24 hours that divides a "
        "day.\n\nReturns:\n    DateTime: A new DateTime instance.\n\nRaises:\n    ValueError: If "
        "unit does not divide a day."),
    args_method("ceil", datetime_ceil,
        "ceil($self, unit)\n--\n\nRound up to a multiple of unit counted from midnight "
        "UTC.\n\nArgs:\n    unit: A Duration of 1 ns to 24 hours that divides a "
        "day.\n\nReturns:\n    DateTime: A new DateTime instance.\n\nRaises:\n    ValueError: If "
        "unit does not divide a day, or the result is out of range."),
    args_method("round", datetime_round,
        "round($self, unit)\n--\n\nRound to the nearest multiple of unit counted from midnight "
        "UTC, a tie to the even multiple.\n\nArgs:\n    unit: A Duration of 1 ns to 24 hours that "
        "divides a day.\n\nReturns:\n    DateTime: A new DateTime "
        "instance.\n\nRaises:\n    ValueError: If unit does not divide a day, or the result is out "
        "of range."),
    args_method("add_duration", datetime_add_duration,
        "add_duration($self, dur)\n--\n\nAdd a duration to this DateTime.\n\nArgs:\n    dur: A "
        "Duration instance.\n\nReturns:\n    DateTime: A new DateTime "
        "instance.\n\nRaises:\n    ValueError: If the resulting datetime is out of range."),
    args_method("difference", datetime_difference,
        "difference($self, other)\n--\n\nCalculate the difference between two "
        "DateTimes.\n\nArgs:\n    other: Another DateTime instance.\n\nReturns:\n    Duration: The "
        "duration between the two datetimes (self - other)."),
    no_args_class_method("now_utc", datetime_now_utc,
        "now_utc($cls)\n--\n\nGet the current UTC DateTime (requires std feature)."),
    args_class_method("parse", datetime_parse,
        "parse($cls, s)\n--\n\nParse a DateTime from ISO 8601 / RFC 3339 UTC "
        "format.\n\nArgs:\n    s: The string to parse (e.g., "
        "\"2024-01-01T12:00:00Z\").\n\nReturns:\n    DateTime: A new DateTime "
        "instance.\n\nRaises:\n    ValueError: If the string is not a valid datetime."),
    args_class_method("parse_format", datetime_parse_format,
        QUORVANE_PARSE_FORMAT_DOC("DateTime",
        "a DateTime (in UTC, or with %z the UTC instant of the local "
        "fields)")),
    args_method("to_zone", datetime_to_zone,
        "to_zone($self, zone)\n--\n\nThe instant, read as UTC, in a named "
        "zone.\n\nArgs:\n    zone: A TimeZone or its key.\n\nReturns:\n    ZonedDateTime: The "
        "instant with the zone's offset at it.\n\nRaises:\n    TimeZoneNotFoundError: If no zone "
        "has that key."),
    no_args_method("to_stdlib", datetime_to_stdlib,
        "to_stdlib($self)\n--\n\nConvert to an aware datetime.datetime in UTC.\n\nThe nanoseconds "
        "below a microsecond are dropped, toward the past.\n\nReturns:\n    datetime.datetime: The "
        "instant, with tzinfo datetime.timezone.utc.\n\nRaises:\n    ValueError: If the year is "
        "outside 1 to 9999, the years datetime.datetime holds."),
    args_class_method("from_stdlib", datetime_from_stdlib,
        "from_stdlib($cls, value)\n--\n\nCreate a DateTime from an aware datetime.datetime, "
        "converted to UTC.\n\nArgs:\n    value: A datetime.datetime whose utcoffset() is not "
        "None.\n\nReturns:\n    DateTime: A new DateTime instance.\n\nRaises:\n    ValueError: If "
        "value is naive."),
    one_arg_method("__format__", datetime_format, kFormatDoc),
    args_class_method("parse_many", bulk::method<kDateTimeParsing, bulk::parse_many>,
        "parse_many($cls, texts)\n--\n\nParse many DateTimes at once, as parse() parses "
        "each.\n\nArgs:\n    texts: An iterable of str; a list or tuple is read in place, any "
        "other iterable is consumed once.\n\nReturns:\n    list[DateTime]: The values, in "
        "order.\n\nRaises:\n    ValueError: For the first text parse() refuses, with its message "
        "and \" at index N\".\n    TypeError: For the first element that is not a str."),
    args_class_method("parse_array", bulk::method<kDateTimeParsing, bulk::parse_array>,
        "parse_array($cls, texts, *, to='numpy', errors='raise')\n--\n\nParse many UTC date-times "
        "into a NumPy array of datetime64[ns] or an Arrow timestamp array.\n\nArgs:\n    texts: A "
        "list or tuple of str; a one-dimensional NumPy array of str (U), of ASCII bytes (S) or of "
        "str objects; a pandas Series; or an Arrow array or stream of strings (utf8, large_utf8 or "
        "string_view), such as a pyarrow Array or ChunkedArray or a polars Series, read from its "
        "buffers. A missing item (None, a float NaN, NumPy's or pandas' NaT, pandas' NA, an Arrow "
        "null) becomes NaT.\n    to: 'numpy' for a NumPy array, 'arrow' for an "
        "ArrowColumn.\n    errors: 'raise' to stop at the first text that does not parse, with its "
        "error; 'null' to make it a missing value and go on.\n\nReturns:\n    numpy.ndarray | "
        "ArrowColumn: The values as datetime64[ns], or as an Arrow timestamp[ns, tz=UTC] array "
        "where a missing value is null.\n\nRaises:\n    ValueError: Unless errors is 'null': for "
        "the first text parse() refuses, with its message and \" at index N\", or for a date-time "
        "outside datetime64[ns] (years 1677 to 2262); for a malformed Arrow array.\n    TypeError: "
        "For the first element that is not a str, or an Arrow array that is not of "
        "strings.\n    ImportError: If NumPy is not installed and a NumPy array is read or made."),
    args_class_method("format_array", bulk::method<kDateTimeFormatting, bulk::format_array>,
        "format_array($cls, array, *, to='list')\n--\n\nFormat a NumPy datetime64 array or an "
        "Arrow "
        "timestamp or date array as texts, each exactly str() of the "
        "DateTime.\n\nArgs:\n    array: A one-dimensional datetime64 array of any unit, or an "
        "Arrow array or stream of timestamps of any unit and time zone (their instants), date32 or "
        "date64; every value a whole number of nanoseconds.\n    to: 'list' for a list of str, "
        "'arrow' for an ArrowColumn of utf8 texts printed into one buffer, where NaT and null "
        "become null.\n\nReturns:\n    list[str] | ArrowColumn: The texts, in "
        "order.\n\nRaises:\n    ValueError: For the first value that is finer than a nanosecond or "
        "out of range, or NaT or null when to is 'list', with \" at index N\".\n    TypeError: For "
        "an array of another type.\n    ImportError: If NumPy is not installed and a NumPy array "
        "is read."),
    no_args_method("to_numpy", datetime_to_numpy,
        "to_numpy($self)\n--\n\nConvert to a numpy.datetime64 in "
        "nanoseconds.\n\nReturns:\n    numpy.datetime64: The same instant, unit "
        "'ns'.\n\nRaises:\n    ValueError: If the instant is outside datetime64[ns] (years 1677 to "
        "2262).\n    ImportError: If NumPy is not installed."),
    args_class_method("from_numpy", datetime_from_numpy,
        "from_numpy($cls, value)\n--\n\nCreate a DateTime from a numpy.datetime64 of any unit, "
        "exactly.\n\nArgs:\n    value: A numpy.datetime64.\n\nReturns:\n    DateTime: A new "
        "DateTime instance.\n\nRaises:\n    ValueError: If value is NaT, has digits finer than a "
        "nanosecond, or is out of range.\n    ImportError: If NumPy is not installed."),
    args_class_method("from_array", bulk::method<kDateTimeConverting, bulk::from_array>,
        "from_array($cls, array)\n--\n\nCreate a DateTime for each value of a NumPy datetime64 "
        "array or an Arrow timestamp or date array, in one call, exactly.\n\nArgs:\n    array: A "
        "one-dimensional datetime64 array of any unit, or an Arrow array or stream of timestamps "
        "of any unit and time zone (their instants), date32 or date64; every value a whole number "
        "of nanoseconds.\n\nReturns:\n    list[DateTime | None]: The values, in order, None for "
        "NaT or null.\n\nRaises:\n    ValueError: For the first value that is finer than a "
        "nanosecond or out of range, with \" at index N\".\n    TypeError: For an array of another "
        "type.\n    ImportError: If NumPy is not installed and a NumPy array is read."),
    args_class_method("to_array", bulk::method<kDateTimeConverting, bulk::to_array>,
        "to_array($cls, values, *, to='numpy')\n--\n\nConvert many DateTimes into a NumPy array of "
        "datetime64[ns] or an Arrow timestamp[ns, tz=UTC] array, in one call.\n\nArgs:\n    "
        "values: An iterable of DateTime or None; a list or tuple is read in place, any other "
        "iterable is consumed once. None becomes NaT.\n    to: 'numpy' for a NumPy array, 'arrow' "
        "for an ArrowColumn.\n\nReturns:\n    numpy.ndarray | ArrowColumn: The values as "
        "datetime64[ns], or as an Arrow timestamp[ns, tz=UTC] array where None is "
        "null.\n\nRaises:\n    TypeError: For the first element that is neither a DateTime nor "
        "None, with \" at index N\".\n    ValueError: For the first instant outside datetime64[ns] "
        "(years 1677 to 2262), with its index.\n    ImportError: If NumPy is not installed and a "
        "NumPy array is made."),
    no_args_method("__reduce__", datetime_reduce, kReduceDoc),
    one_arg_method("__reduce_ex__", datetime_reduce_ex, kReduceExDoc),
    kEndOfMethods,
};

// Kept apart from the method table because it is no method of the class. A pickle refers to such a
// function by name, so renaming it would leave existing pickles unreadable.
PyMethodDef datetime_reconstructor = args_method("_date_time", datetime_reconstruct,
    "_date_time(secs, nanos)\n--\n\nRebuild a pickled DateTime from its Unix timestamp and "
    "nanosecond, as from_unix_timestamp takes them.\n\nRaises:\n    ValueError: If the instant is "
    "out of range.");

// Reader of the bytes form. Both functions are needed side by side, since the protocol chosen when
// pickling decides which form is written.
PyMethodDef datetime_bytes_reconstructor = one_arg_method(
    "_date_time_state", datetime_reconstruct_state,
    "_date_time_state(state, /)\n--\n\nRebuild a pickled DateTime from the Unix timestamp and "
    "nanosecond that _date_time takes, as 8 and 4 little-endian bytes.\n\nRaises:\n    ValueError: "
    "If the instant is out of range.");

// The attributes have a getter and no setter, which makes them read-only. The seven fields share
// one getter, and the address of a kFields entry tells it which to return, so the indexes here
// must match the order of that array.
PyGetSetDef datetime_getset[] = {
    property("date", datetime_date),
    property("time", datetime_time),
    property("year", datetime_field, &kFields[0]),
    property("month", datetime_field, &kFields[1]),
    property("day", datetime_field, &kFields[2]),
    property("hour", datetime_field, &kFields[3]),
    property("minute", datetime_field, &kFields[4]),
    property("second", datetime_field, &kFields[5]),
    property("nanosecond", datetime_field, &kFields[6]),
    kEndOfProperties,
};

// Comparison and hash belong together: a type that sets the first without the second does not
// inherit a hash and its instances could not be dict keys. Object creation is not listed here; it
// comes from new_slot in datetime_class.
PyType_Slot datetime_slots[] = {
    slot(Py_tp_doc, "DateTime(date, time)\n--\n\n"),
    slot(Py_nb_add, datetime_add),
    slot(Py_nb_subtract, datetime_subtract),
    slot(Py_tp_str, datetime_str),
    slot(Py_tp_repr, datetime_repr),
    slot(Py_tp_richcompare, datetime_richcompare),
    slot(Py_tp_hash, datetime_hash),
    slot(Py_tp_methods, datetime_methods),
    slot(Py_tp_getset, datetime_getset),
    kEndOfSlots,
};

// The part of the name before the last dot becomes __module__ in Python, so it has to be the
// module the class can be imported from.
PyType_Spec datetime_spec = type_spec<PyDateTime>("quorvane.DateTime", datetime_slots);

}  // namespace

// Ties the type to its spec, its ways of construction and its two pickle readers. It stands
// outside the unnamed namespace so that other classes can use it to check and wrap DateTimes, and
// the functions above already use it before this definition.
Class datetime_class = {.name = "DateTime",
                        .spec = &datetime_spec,
                        .new_slot = construct_slot<datetime_class>,
                        .constructor = datetime_new,
                        .reconstructor_def = &datetime_reconstructor,
                        .bytes_reconstructor_def = &datetime_bytes_reconstructor};

// The properties hold pointers to these elements, so the array must live as long as the type. Its
// order is also that of the keywords of replace(): index 0 is the year in both.
const Field kFields[7] = {Field::Year,   Field::Month,  Field::Day,       Field::Hour,
                          Field::Minute, Field::Second, Field::Nanosecond};

// A copy of base with the given fields put in. The signature behind a must number the fields 0 to
// 6 from year to nanosecond. An empty result means that a Python error has been set, either by a
// conversion or by one of the two checks below.
std::optional<DateTime> replace_fields(const Arguments& a, const DateTime& base) {
  const Date d = base.date();
  const Time t = base.time();
  // Each variable starts with the value of base and is overwritten only when its argument was
  // given, so a field left out needs no further handling.
  std::int32_t year = d.year();
  std::uint8_t month = d.month(), day = d.day();
  std::uint8_t hour = t.hour(), minute = t.minute(), second = t.second();
  std::uint32_t nanosecond = t.nanosecond();
  // Stops at the first argument that does not convert, in the order year to nanosecond, so one
  // error is set even if several are wrong.
  if ((a.given(0) && !a.i32(0, &year)) || (a.given(1) && !a.u8(1, &month)) ||
      (a.given(2) && !a.u8(2, &day)) || (a.given(3) && !a.u8(3, &hour)) ||
      (a.given(4) && !a.u8(4, &minute)) || (a.given(5) && !a.u8(5, &second)) ||
      (a.given(6) && !a.u32(6, &nanosecond))) {
    return std::nullopt;
  }
  // The date is checked as a whole after merging, and nothing is clamped: 2024-02-29 with
  // year=2023 becomes 2023-02-29 and is refused. Passing year and day together avoids this,
  // because no check runs between the fields.
  const auto new_date = Date::create(year, month, day);
  if (!new_date) {
    raise_core_error(kInvalidDate, new_date.error());
    return std::nullopt;
  }
  // Checked after the date, so when both are invalid the error is about the date.
  const auto new_time = Time::create(hour, minute, second, nanosecond);
  if (!new_time) {
    raise_core_error(kInvalidTime, new_time.error());
    return std::nullopt;
  }
  return DateTime::create(new_date.value(), new_time.value());
}

// Reads the field that closure points to, which must be a Field such as an entry of kFields; a
// null closure is not allowed for, as it is dereferenced at once.
PyObject* field_of(const DateTime& dt, void* closure) {
  const Date d = dt.date();
  const Time t = dt.time();
  // There is no default case, so a compiler can warn when a new Field is not handled.
  switch (*static_cast<const Field*>(closure)) {
    case Field::Year:
      return from_i64(d.year());
    case Field::Month:
      return from_i64(d.month());
    case Field::Day:
      return from_i64(d.day());
    case Field::Hour:
      return from_i64(t.hour());
    case Field::Minute:
      return from_i64(t.minute());
    case Field::Second:
      return from_i64(t.second());
    // Leaves the switch for the return at the end, which gives the function a value on each path.
    case Field::Nanosecond:
      break;
  }
  return from_i64(t.nanosecond());
}

}  // namespace quorvane::binding
