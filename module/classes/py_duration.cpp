// The Duration class.
#include "module/binding/classes.h"
#include "core/siphash.h"
#include "module/binding/messages.h"
#include "module/columns/numpy.h"
#include "module/classes/stdlib.h"

namespace quorvane::binding {
namespace {

// Gives Python an immutable duration, a signed 128-bit count of nanoseconds, with constructors,
// arithmetic, ISO 8601 text, pickling and conversions to timedelta and NumPy. The class methods
// check their arguments against a signature and wrap a core value; the getters and slots unwrap it
// with duration(), compute, and wrap the result. Arithmetic with an int works in 128 bits and
// moves to Python ints when the operand is wider. duration_reduce and duration_reconstruct are
// inverses and must change together. The tables near the end bind these functions to the type.
constexpr auto kSeconds = signature("Duration.seconds()", {"secs"});
constexpr auto kMilliseconds = signature("Duration.milliseconds()", {"ms"});
constexpr auto kMicroseconds = signature("Duration.microseconds()", {"us"});
constexpr auto kNanoseconds = signature("Duration.nanoseconds()", {"ns"});
constexpr auto kMinutes = signature("Duration.minutes()", {"mins"});
constexpr auto kHours = signature("Duration.hours()", {"hours"});
constexpr auto kDays = signature("Duration.days()", {"days"});
constexpr auto kParseIso = signature("Duration.parse_iso()", {"s"});

constexpr std::string_view kDurationOutOfRange = "Duration out of range: ";
// The arithmetic and parse_iso came later and say it in words.
constexpr const char* kDurationBeyondRange =
    "Duration out of range: beyond 2^127 nanoseconds either way";
constexpr const char* kDivisionByZero = "division by zero";
// The text around the argument of a failed parse, quoted as it was passed.
constexpr const char* kInvalidIsoBefore = "Invalid ISO 8601 duration '";
// Follows the text of the argument, so it begins with the quote that closes the one opened in
// kInvalidIsoBefore.
constexpr const char* kInvalidIsoAfter =
    "'. Expected format: [-]P[nW][nD][T[nH][nM][n[.fffffffff]S]]";
// The second ending for kInvalidIsoBefore, chosen when the parser reports a calendar unit: P1M is
// a well-known form, but a month has no fixed count of nanoseconds.
constexpr const char* kCalendarUnitAfter =
    "': years and months have no fixed length; give days, hours, minutes or seconds";
constexpr auto kDurationFromStdlib = signature("Duration.from_stdlib()", {"value"});
// read_large_code takes the first name of this list for its own conversion error, so the list must
// keep "code" in first place.
constexpr auto kDurationReconstruct = signature("_duration()", {"code"});

// The pickled form of a duration is a code: its length counted in the largest
// of these units that holds it exactly, times four, plus the unit's index.
// Round lengths, which datetime pickles in a few small ints, so stay as small.
constexpr std::int64_t kUnitNanos[] = {1, 1'000, 1'000'000, 1'000'000'000};
// Both the length of kUnitNanos and the factor of the pickled code. A different value would change
// the meaning of codes already pickled, and duration_reduce relies on it being 4 where it shifts
// by two bits.
constexpr int kUnits = 4;
// Counts from here on, of nanoseconds only, take the code beyond 128 bits.
constexpr i128 kLargeCount = i128{1} << 125;

// The index of the largest unit that holds nanos exactly; in 64 bits, which
// divide far faster, where they can.
template <class Int>
int largest_unit(Int nanos) {
  // Starts at seconds and moves to finer units until nothing is left over: 1'500'000'000 ns is no
  // whole number of seconds but is 1'500 milliseconds, so the answer is 2. Unit 0 needs no test,
  // since 1 divides everything. Zero stops at once with unit 3.
  int unit = kUnits - 1;
  while (unit > 0 && nanos % kUnitNanos[unit] != 0) --unit;
  return unit;
}
constexpr auto kDurationFromNumpy = signature("Duration.from_numpy()", {"value"});

// Every count of a fixed-length unit is a duration; only the finer units can fail.
constexpr numpy::CountMessages kDurationCounts{kDurationOutOfRange, kFinerThanNanosecond};

// Returns a reference, so the Python object has to stay alive while it is used. The arithmetic
// slots establish the type of an operand with is_instance or check_receiver before they come here.
const Duration& duration(PyObject* self) { return value_of<Duration>(self); }

// The three whole-unit class methods differ only in their unit.
PyObject* from_units(const SignatureView& sig, Duration (*make)(std::int64_t),
                     PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Arguments tests false when the call does not fit the signature. The exception is set by then,
  // as it is after a failed i64(), so a bare nullptr passes it on.
  const Arguments a(sig, args, nargs, kwnames);
  std::int64_t count;
  if (!a || !a.i64(0, &count)) return nullptr;
  // No range check is needed after make(): even 2^63 days of 86'400 * 10^9 ns come to about 8 *
  // 10^32 ns, far below 2^127, which is about 1.7 * 10^38.
  return wrap(duration_class, make(count));
}

// The class it is called on arrives as the unnamed first parameter and is ignored; the result is
// made from duration_class. The other class methods do the same.
PyObject* duration_seconds(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return from_units(kSeconds, Duration::seconds, args, nargs, kwnames);
}

PyObject* duration_milliseconds(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return from_units(kMilliseconds, Duration::milliseconds, args, nargs, kwnames);
}

PyObject* duration_microseconds(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return from_units(kMicroseconds, Duration::microseconds, args, nargs, kwnames);
}

PyObject* duration_minutes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return from_units(kMinutes, Duration::minutes, args, nargs, kwnames);
}

PyObject* duration_hours(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return from_units(kHours, Duration::hours, args, nargs, kwnames);
}

PyObject* duration_days(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return from_units(kDays, Duration::days, args, nargs, kwnames);
}

PyObject* duration_nanoseconds(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  const Arguments a(kNanoseconds, args, nargs, kwnames);
  i128 count;
  // Reads 128 bits where from_units reads 64, because a count of nanoseconds may use the whole
  // range of a Duration. An int beyond that fails in the reader, before a value is made.
  if (!a || !a.i128(0, &count)) return nullptr;
  return wrap(duration_class, Duration::nanoseconds(count));
}

// A code beyond 128 bits, which only a count of nanoseconds that large has:
// divided by four as the Python int it is.
bool read_large_code(PyObject* code, i128* count, int* unit) {
  // Gives a new reference to a real int, or null with TypeError set for an object that has no
  // __index__.
  PyObject* index = PyNumber_Index(code);
  PyObject* four = PyLong_FromLong(kUnits);
  // Python's divmod floors, so the remainder is 0 to 3 for a negative code as well: -5 gives -2
  // and 3. This agrees with floor_div and floor_mod on the short path in duration_reconstruct.
  PyObject* parts = index == nullptr || four == nullptr ? nullptr : PyNumber_Divmod(index, four);
  // Either pointer may be null here, hence the X forms. The tuple holds its own references, so
  // both can go before it is read.
  Py_XDECREF(index);
  Py_XDECREF(four);
  if (parts == nullptr) return false;
  // The items are borrowed from parts, so both are read before parts is released. The quotient may
  // itself be too wide for 128 bits, and then read is false and the unit is set to 0 without being
  // looked at.
  const bool read = to_i128(PyTuple_GET_ITEM(parts, 0), kDurationReconstruct.names[0], count);
  *unit = read ? static_cast<int>(PyLong_AsLong(PyTuple_GET_ITEM(parts, 1))) : 0;
  Py_DECREF(parts);
  return read;
}

// A pickled duration, from its code; OverflowError for a length beyond 128
// bits, as nanoseconds() raises.
PyObject* duration_reconstruct(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  const Arguments a(kDurationReconstruct, args, nargs, kwnames);
  if (!a) return nullptr;
  i128 code, count;
  int unit;
  // Tries 128 bits first. Only an OverflowError leads on to the wide path; another failure, such
  // as a TypeError for an argument that is not an int, goes back to the caller as it is.
  if (a.i128(0, &code)) {
    // Flooring keeps the unit within 0 to 3 for negative lengths. Minus one second is pickled as
    // -1 * 4 + 3 = -1; floored, that gives count -1 and unit 3 again, while C++'s own division
    // would give 0 and -1.
    count = floor_div<i128>(code, kUnits);
    unit = static_cast<int>(floor_mod<i128>(code, kUnits));
  } else if (!PyErr_ExceptionMatches(PyExc_OverflowError)) {
    return nullptr;
  } else {
    // The pending OverflowError has to go before more Python calls are made, since those must not
    // run with an exception set.
    PyErr_Clear();
    if (!read_large_code(a[0], &count, &unit)) return nullptr;
  }
  i128 nanos;
  // A count that fits can still stand for a length that does not: 2^100 seconds is a valid 128-bit
  // count, but times 10^9 it passes 2^127. The product is checked so that it cannot wrap.
  if (!checked_mul<i128>(count, kUnitNanos[unit], &nanos)) {
    PyErr_SetString(PyExc_OverflowError, kIntegerOutOfRange);
    fail_conversion(a.name(0));
    return nullptr;
  }
  return wrap(duration_class, Duration::nanoseconds(nanos));
}

PyObject* duration_from_stdlib(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  const Arguments a(kDurationFromStdlib, args, nargs, kwnames);
  if (!a) return nullptr;
  const auto d = stdlib::read_timedelta(a, 0);
  return d ? wrap(duration_class, *d) : nullptr;
}

PyObject* duration_to_numpy(PyObject* self, PyObject*) {
  // The lookup comes before the range check, so when NumPy cannot be had, a duration of whatever
  // length fails with the lookup's error.
  const numpy::Api* np = numpy::api("Duration.to_numpy()");
  if (np == nullptr) return nullptr;
  const i128 nanos = duration(self).total_nanos();
  // The least int64 is NaT.
  if (nanos <= INT64_MIN || nanos > INT64_MAX) {
    PyErr_SetString(PyExc_ValueError,
                    "Duration is outside the range of timedelta64[ns], -9223372036854775807 to "
                    "9223372036854775807 nanoseconds");
    return nullptr;
  }
  // The cast keeps the value, because the test above has bounded nanos to the int64 range without
  // its least value.
  return numpy::make_scalar(*np, true, static_cast<std::int64_t>(nanos), "ns");
}

PyObject* duration_from_numpy(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  // Reading the scalar and its unit is left to from_scalar. This supplies the step from a count to
  // a Duration and the two messages, for a count out of range and for digits finer than a
  // nanosecond.
  return numpy::from_scalar<Duration, column::duration_from_count>(
      duration_class, kDurationFromNumpy, true, kDurationCounts, args, nargs, kwnames);
}

PyObject* duration_to_stdlib(PyObject* self, PyObject*) {
  return stdlib::make_timedelta(duration(self));
}

// Builds the code that duration_reconstruct reads: 90 seconds give 90 * 4 + 3 = 363, and 1'500 ns
// give 1'500 * 4 + 0 = 6'000. It serves __reduce_ex__ too, and ignores the protocol number passed
// there.
PyObject* duration_reduce(PyObject* self, PyObject*) {
  const i128 nanos = duration(self).total_nanos();
  const int unit = nanos >= INT64_MIN && nanos <= INT64_MAX
                       ? largest_unit(static_cast<std::int64_t>(nanos))
                       : largest_unit(nanos);
  // Exact, because largest_unit picked a unit that leaves no remainder; truncation therefore plays
  // no part for negative values.
  const i128 count = nanos / kUnitNanos[unit];
  // The largest count let through, 2^125 - 1, gives at most 2^127 - 4 + 3 = 2^127 - 1, and the
  // least, -2^125, gives -2^127 for unit 0, so the code just fits 128 bits.
  if (count >= -kLargeCount && count < kLargeCount) {
    return reduce(duration_class, {from_i128(count * kUnits + unit)});
  }
  PyObject* large = from_i128(count);
  PyObject* shift = PyLong_FromLong(2);
  // The shift multiplies by 4 and no unit is added, since the unit is 0 here: a count this large
  // in microseconds or coarser units would be a length beyond 2^127 ns.
  PyObject* code = large == nullptr || shift == nullptr ? nullptr : PyNumber_Lshift(large, shift);
  Py_XDECREF(large);
  Py_XDECREF(shift);
  return reduce(duration_class, {code});
}

// A double has 53 significant bits, so a long duration comes back rounded; duration_total_nanos
// gives the exact int.
PyObject* duration_total_seconds(PyObject* self, PyObject*) {
  return PyFloat_FromDouble(duration(self).total_seconds());
}

PyObject* duration_total_nanos(PyObject* self, PyObject*) {
  return from_i128(duration(self).total_nanos());
}

PyObject* duration_negative(PyObject* self) {
  if (!check_receiver(duration_class, self)) return nullptr;
  return wrap(duration_class, -duration(self));
}

PyObject* duration_add(PyObject* a, PyObject* b) {
  // Python may call this slot for the type of either operand, so both are tested. NotImplemented
  // lets the other type try, and Python raises TypeError if it declines as well.
  if (!is_instance(duration_class, a) || !is_instance(duration_class, b)) Py_RETURN_NOTIMPLEMENTED;
  return wrap(duration_class, duration(a) + duration(b));
}

PyObject* duration_subtract(PyObject* a, PyObject* b) {
  if (!is_instance(duration_class, a) || !is_instance(duration_class, b)) Py_RETURN_NOTIMPLEMENTED;
  return wrap(duration_class, duration(a) - duration(b));
}

// A zero divisor becomes Python's ZeroDivisionError, and the remaining case a ValueError, unlike
// the OverflowError of duration_reconstruct. The result is null on both paths, so callers can
// return the call itself.
PyObject* raise_duration_error(DurationError error) {
  if (error == DurationError::DivisionByZero) {
    PyErr_SetString(PyExc_ZeroDivisionError, kDivisionByZero);
    return nullptr;
  }
  PyErr_SetString(PyExc_ValueError, kDurationBeyondRange);
  return nullptr;
}

PyObject* duration_or_raise(const Result<Duration, DurationError>& result) {
  return result ? wrap(duration_class, result.value()) : raise_duration_error(result.error());
}

// An int operand as 128 bits: 1 when it fits, 0 for an int beyond them, -1
// with the exception set when the interpreter fails to read it.
int int_operand(PyObject* n, i128* out) {
  int overflow;
  // long is 64 bits here, and PyPy reads one faster than a long long.
  const long small = PyLong_AsLongAndOverflow(n, &overflow);
  // An int too wide for a long is reported in overflow without an exception. With overflow 0, the
  // result -1 is ambiguous, a real -1 or a failure, and PyErr_Occurred tells which.
  if (overflow == 0) {
    if (small == -1 && PyErr_Occurred()) return -1;
    *out = small;
    return 1;
  }
  unsigned char bytes[16];
  // An int wider than 128 bits arrives as an OverflowError, which is cleared and turned into the
  // answer 0, so that the caller can go on with Python ints.
  if (interp::long_to_le128(n, bytes) < 0) {
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return -1;
    PyErr_Clear();
    return 0;
  }
  u128 value = 0;
  // Works from the highest byte down, as bytes[0] is the lowest: 0x01, 0x02 and then zeros give
  // 0x0201, which is 513. The value is unsigned while it is shifted, and the cast afterwards reads
  // the top bit as the sign.
  for (int i = 15; i >= 0; --i) value = (value << 8) | bytes[i];
  *out = static_cast<i128>(value);
  return 1;
}

// A duration of the count that op makes of this one's and an int beyond 128
// bits, done on Python ints; its range is checked again.
PyObject* duration_through_ints(binaryfunc op, const Duration& d, PyObject* n) {
  PyObject* count = from_i128(d.total_nanos());
  // A wide operand does not imply a wide result: 5 ns // 2**200 is 0 and 5 ns % 2**200 is 5 ns.
  // The count goes on the left because it is the dividend in both; for a product the order makes
  // no difference.
  PyObject* result = count == nullptr ? nullptr : op(count, n);
  Py_XDECREF(count);
  if (result == nullptr) return nullptr;
  i128 nanos;
  const int fits = int_operand(result, &nanos);
  Py_DECREF(result);
  if (fits < 0) return nullptr;
  if (fits == 0) return raise_duration_error(DurationError::OutOfRange);
  return wrap(duration_class, Duration::nanoseconds(nanos));
}

// An operation of the duration d and the operand n when n is an int: exact
// in 128 bits, and through Python ints (through) for an int beyond them;
// NotImplemented for any other n.
template <class Exact>
PyObject* by_int(const Duration& d, PyObject* n, binaryfunc through, Exact exact) {
  // bool is a subclass of int, so True passes here and counts as 1. A float does not pass, and
  // multiplying by one ends in a TypeError unless its type takes over.
  if (!PyLong_Check(n)) Py_RETURN_NOTIMPLEMENTED;
  i128 value;
  const int fits = int_operand(n, &value);
  if (fits < 0) return nullptr;
  if (fits == 0) return duration_through_ints(through, d, n);
  return exact(value);
}

// A duration of the nanoseconds counted, or the error.
PyObject* nanos_or_raise(const Result<i128, DurationError>& nanos) {
  return nanos ? wrap(duration_class, Duration::nanoseconds(nanos.value()))
               : raise_duration_error(nanos.error());
}

// A duration times an int, in either order.
PyObject* duration_multiply(PyObject* a, PyObject* b) {
  // With no Duration on either side, d falls to b and the test below turns it away. With two of
  // them, d is a and n is a Duration, which by_int answers with NotImplemented.
  PyObject* d = is_instance(duration_class, a) ? a : b;
  PyObject* n = d == a ? b : a;
  if (!is_instance(duration_class, d)) Py_RETURN_NOTIMPLEMENTED;
  return by_int(duration(d), n, PyNumber_Multiply,
                [&](i128 factor) { return duration_or_raise(multiply(duration(d), factor)); });
}

// A duration by a duration gives an int; by an int, a duration.
PyObject* duration_floor_divide(PyObject* a, PyObject* b) {
  // Only the left operand may be the dividend, so an int divided by a duration gives
  // NotImplemented even though the slot is called for the right operand's type.
  if (!is_instance(duration_class, a)) Py_RETURN_NOTIMPLEMENTED;
  const i128 nanos = duration(a).total_nanos();
  if (is_instance(duration_class, b)) {
    const auto q = floor_quotient(nanos, duration(b).total_nanos());
    if (q) return from_i128(q.value());
    if (q.error() == DurationError::DivisionByZero) return raise_duration_error(q.error());
    // -2^127 // -1: the int 2^127, one beyond 128 bits.
    PyObject* count = from_i128(nanos);
    // One pair of operands is left at this point, and its divisor is -1, so negating the dividend
    // as a Python int is the whole division.
    PyObject* quotient = count == nullptr ? nullptr : PyNumber_Negative(count);
    Py_XDECREF(count);
    return quotient;
  }
  // By an int the quotient has to be a Duration again, so here -2^127 ns by -1 raises ValueError,
  // where two durations would give the int.
  return by_int(duration(a), b, PyNumber_FloorDivide,
                [&](i128 divisor) { return nanos_or_raise(floor_quotient(nanos, divisor)); });
}

// The remainder is a duration by a duration and by an int alike.
PyObject* duration_remainder(PyObject* a, PyObject* b) {
  if (!is_instance(duration_class, a)) Py_RETURN_NOTIMPLEMENTED;
  const i128 nanos = duration(a).total_nanos();
  if (is_instance(duration_class, b)) {
    return nanos_or_raise(floor_remainder(nanos, duration(b).total_nanos()));
  }
  // The remainder on the wide path is Python's, which takes the sign of the divisor; a small
  // negative duration by a huge positive int therefore leaves a huge remainder, refused as out of
  // range.
  return by_int(duration(a), b, PyNumber_Remainder,
                [&](i128 divisor) { return nanos_or_raise(floor_remainder(nanos, divisor)); });
}

PyObject* duration_divmod(PyObject* a, PyObject* b) {
  PyObject* quotient = duration_floor_divide(a, b);
  // NotImplemented goes out as it came, with its reference. The remainder makes the same tests of
  // the operands and would only answer the same.
  if (quotient == nullptr || quotient == Py_NotImplemented) return quotient;
  PyObject* remainder = duration_remainder(a, b);
  // This can fail after the quotient succeeded: -7 ns by 2**200 has the quotient -1, but the
  // remainder 2**200 - 7 does not fit. The finished quotient must be released then.
  if (remainder == nullptr) {
    Py_DECREF(quotient);
    return nullptr;
  }
  PyObject* pair = PyTuple_New(2);
  if (pair == nullptr) {
    Py_DECREF(quotient);
    Py_DECREF(remainder);
    return nullptr;
  }
  // SET_ITEM takes over both references, so neither is released after this.
  PyTuple_SET_ITEM(pair, 0, quotient);
  PyTuple_SET_ITEM(pair, 1, remainder);
  return pair;
}

PyObject* duration_true_divide(PyObject* a, PyObject* b) {
  // Division with a fraction is defined for two durations alone, and gives a plain float; a
  // duration by an int is declined.
  if (!is_instance(duration_class, a) || !is_instance(duration_class, b)) Py_RETURN_NOTIMPLEMENTED;
  const auto q = ratio(duration(a).total_nanos(), duration(b).total_nanos());
  return q ? PyFloat_FromDouble(q.value()) : raise_duration_error(q.error());
}

PyObject* duration_absolute(PyObject* self) {
  if (!check_receiver(duration_class, self)) return nullptr;
  // Needs the checked path because -2^127 has no positive counterpart in 128 bits.
  return duration_or_raise(absolute(duration(self)));
}

// The value itself: it is immutable.
PyObject* duration_positive(PyObject* self) {
  if (!check_receiver(duration_class, self)) return nullptr;
  // The caller receives a reference of its own, as it would for a new object.
  Py_INCREF(self);
  return self;
}

PyObject* duration_format_iso(PyObject* self, PyObject*) {
  const Duration& d = duration(self);
  return printed_by([&](TextSink& sink) {
    print_iso(d, sink);
    return true;
  });
}

PyObject* duration_parse_iso(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  const Arguments a(kParseIso, args, nargs, kwnames);
  std::string_view text;
  if (!a || !a.str(0, &text)) return nullptr;
  const auto parsed = parse_iso(text);
  if (parsed) return wrap(duration_class, parsed.value());
  // An out-of-range text gets the same message as arithmetic, without quoting the argument. An
  // invalid one leaves the switch and is quoted at the end.
  switch (parsed.error()) {
    case DurationParseError::CalendarUnit:
      return raise_value_error_quoting(kInvalidIsoBefore, a[0], kCalendarUnitAfter);
    case DurationParseError::OutOfRange:
      return raise_duration_error(DurationError::OutOfRange);
    case DurationParseError::Invalid:
      break;
  }
  return raise_value_error_quoting(kInvalidIsoBefore, a[0], kInvalidIsoAfter);
}

// str() and repr(): the count of nanoseconds as write(sink, nanos) puts it,
// with the texts around it written as literals, whose lengths the printing
// then knows.
template <class Write>
PyObject* duration_text(PyObject* self, Write write) {
  if (!check_receiver(duration_class, self)) return nullptr;
  const i128 nanos = duration(self).total_nanos();
  return printed_by([&](TextSink& sink) {
    write(sink, nanos);
    return true;
  });
}

// Gives text for reading, such as Duration(1500 ns), which is not a call that would make the
// value; repr() is.
PyObject* duration_str(PyObject* self) {
  return duration_text(self, [](TextSink& sink, i128 nanos) {
    sink.put("Duration(");
    sink.put_decimal(nanos);
    sink.put(" ns)");
  });
}

// The text is an expression for an equal value: 1'500 ns reads Duration.nanoseconds(1500).
PyObject* duration_repr(PyObject* self) {
  return duration_text(self, [](TextSink& sink, i128 nanos) {
    sink.put("Duration.nanoseconds(");
    sink.put_decimal(nanos);
    sink.put(")");
  });
}

PyObject* duration_richcompare(PyObject* self, PyObject* other, int op) {
  return richcompare<Duration>(duration_class, self, other, op);
}

// Hashes the same count whichever constructor made the value, so 1'000 milliseconds and 1 second
// hash alike. A result of -1 is CPython's mark for an exception, here the one set by
// check_receiver.
Py_hash_t duration_hash(PyObject* self) {
  if (!check_receiver(duration_class, self)) return -1;
  return python_hash(HashMessage().i128(duration(self).total_nanos()).hash());
}

// The text before the -- line of a docstring is what CPython offers as the signature to inspect
// and help(), so it must follow the parameters of the matching signature constant. The closing
// entry ends the table and has to stay last.
PyMethodDef duration_methods[] = {
    args_class_method("seconds", duration_seconds,
        "seconds($cls, secs)\n--\n\nCreate a duration from seconds."),
    args_class_method("milliseconds", duration_milliseconds,
        "milliseconds($cls, ms)\n--\n\nCreate a duration from milliseconds."),
    args_class_method("microseconds", duration_microseconds,
        "microseconds($cls, us)\n--\n\nCreate a duration from microseconds."),
    args_class_method("nanoseconds", duration_nanoseconds,
        "nanoseconds($cls, ns)\n--\n\nCreate a duration from nanoseconds."),
    args_class_method("minutes", duration_minutes,
        "minutes($cls, mins)\n--\n\nCreate a duration from minutes."),
    args_class_method("hours", duration_hours,
        "hours($cls, hours)\n--\n\nCreate a duration from hours."),
    args_class_method("days", duration_days,
        "days($cls, days)\n--\n\nCreate a duration from days of exactly 86400 seconds."),
    no_args_method("format_iso", duration_format_iso,
        "format_iso($self)\n--\n\nFormat as an ISO 8601 duration that parse_iso() reads "
        "back.\n\nWhole days of 86400 seconds, then the hours, minutes and seconds that are not "
        "zero, the seconds with up to nine fraction digits; a negative duration starts with '-', "
        "and zero is \"PT0S\".\n\nReturns:\n    str: Such as \"P1DT2H30M\" or "
        "\"-PT0.000000001S\"."),
    args_class_method("parse_iso", duration_parse_iso,
        "parse_iso($cls, s)\n--\n\nParse an ISO 8601 duration of weeks, days, hours, minutes and "
        "seconds.\n\nThe form is [+|-]P[nW][nD][T[nH][nM][nS]]: the parts in this order, at least "
        "one, and a fraction of one to nine digits (after '.' or ',') on the last part only. A day "
        "is 86400 seconds and a week seven days.\n\nArgs:\n    s: The text, such as \"PT1H30M\" or "
        "\"-P1DT0.5S\".\n\nReturns:\n    Duration: A new Duration "
        "instance.\n\nRaises:\n    ValueError: If the text is not such a duration, names years or "
        "months (they have no fixed length), or is beyond the range of Duration."),
    no_args_method("total_seconds", duration_total_seconds,
        "total_seconds($self)\n--\n\nGet total seconds as a float."),
    no_args_method("total_nanos", duration_total_nanos,
        "total_nanos($self)\n--\n\nGet total nanoseconds as an integer."),
    no_args_method("to_stdlib", duration_to_stdlib,
        "to_stdlib($self)\n--\n\nConvert to a datetime.timedelta.\n\nThe nanoseconds below a "
        "microsecond are dropped, toward the past: -1 ns becomes -1 "
        "us.\n\nReturns:\n    datetime.timedelta: The duration in "
        "microseconds.\n\nRaises:\n    ValueError: If the duration is beyond the range of "
        "datetime.timedelta (999999999 days either way)."),
    args_class_method("from_stdlib", duration_from_stdlib,
        "from_stdlib($cls, value)\n--\n\nCreate a Duration from a datetime.timedelta, "
        "exactly.\n\nArgs:\n    value: A datetime.timedelta.\n\nReturns:\n    Duration: A new "
        "Duration instance."),
    no_args_method("__reduce__", duration_reduce, kReduceDoc),
    one_arg_method("__reduce_ex__", duration_reduce, kReduceExDoc),
    no_args_method("to_numpy", duration_to_numpy,
        "to_numpy($self)\n--\n\nConvert to a numpy.timedelta64 in "
        "nanoseconds.\n\nReturns:\n    numpy.timedelta64: The same duration, unit "
        "'ns'.\n\nRaises:\n    ValueError: If the duration does not fit timedelta64[ns] (about 292 "
        "years either way).\n    ImportError: If NumPy is not installed."),
    args_class_method("from_numpy", duration_from_numpy,
        "from_numpy($cls, value)\n--\n\nCreate a Duration from a numpy.timedelta64 of any unit, "
        "exactly.\n\nArgs:\n    value: A numpy.timedelta64 of a fixed-length "
        "unit.\n\nReturns:\n    Duration: A new Duration instance.\n\nRaises:\n    ValueError: If "
        "value is NaT, in months or years, or has digits finer than a "
        "nanosecond.\n    ImportError: If NumPy is not installed."),
    kEndOfMethods,
};

// Pickle refers to functions by name, so renaming this one would leave earlier pickles without
// their function.
PyMethodDef duration_reconstructor = args_method("_duration", duration_reconstruct,
    "_duration(code)\n--\n\nRebuild a pickled Duration from its code: the length counted in "
    "nanoseconds, microseconds, milliseconds or seconds, times 4, plus 0, 1, 2 or 3 for the "
    "unit.\n\nRaises:\n    OverflowError: If the length does not fit in 128 bits of nanoseconds.");

// There are no in-place slots: for += Python falls back to the add slot and binds the name to the
// new object, which suits an immutable value.
PyType_Slot duration_slots[] = {
    slot(Py_nb_negative, duration_negative),
    slot(Py_nb_add, duration_add),
    slot(Py_nb_subtract, duration_subtract),
    slot(Py_nb_multiply, duration_multiply),
    slot(Py_nb_floor_divide, duration_floor_divide),
    slot(Py_nb_remainder, duration_remainder),
    slot(Py_nb_divmod, duration_divmod),
    slot(Py_nb_true_divide, duration_true_divide),
    slot(Py_nb_absolute, duration_absolute),
    slot(Py_nb_positive, duration_positive),
    slot(Py_tp_str, duration_str),
    slot(Py_tp_repr, duration_repr),
    slot(Py_tp_richcompare, duration_richcompare),
    slot(Py_tp_hash, duration_hash),
    slot(Py_tp_methods, duration_methods),
    kEndOfSlots,
};

PyType_Spec duration_spec = type_spec<PyDuration>("quorvane.Duration", duration_slots);

}  // namespace

// Stands outside the unnamed namespace because other files wrap durations too. It keeps pointers
// to the spec and the reconstructor, which are static and so outlive it in use.
Class duration_class = {.name = "Duration",
                        .spec = &duration_spec,
                        .new_slot = construct_slot<duration_class>,
                        .reconstructor_def = &duration_reconstructor};

}  // namespace quorvane::binding
