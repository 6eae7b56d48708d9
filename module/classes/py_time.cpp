// The Time class.
#include "module/binding/classes.h"
#include "core/siphash.h"
#include "module/columns/bulk.h"
#include "module/binding/messages.h"
#include "module/classes/stdlib.h"

#include <structmember.h>

#include <array>
#include <bit>
#include <cstddef>

namespace quorvane::binding {
namespace {

// Gives Python an immutable time of day, held as a native Time value inside a Python object. Text,
// plain fields, a datetime.time or a pickled count of nanoseconds each end in a native Time that
// is wrapped under time_class, or in a null return. The read side goes the other way, from the
// wrapped value to strings, counts, a hash or a datetime.time. The tables near the end hand these
// functions to the interpreter, and time_class ties them together with the constructor and the
// pickle function.
constexpr std::string_view kInvalidTimeString = "Invalid time string: ";

// The order of the names fixes the indexes used when reading arguments: 0 is the hour and 3 the
// nanosecond.
constexpr auto kTimeNew = signature("Time.__new__()",
                                    {"hour", "minute", "second", "nanosecond"}, 1);
constexpr auto kTimeParse = signature("Time.parse()", {"s"});
constexpr auto kTimeParseFormat = signature("Time.parse_format()", {"text", "pattern"});
constexpr auto kTimeFromStdlib = signature("Time.from_stdlib()", {"value"});
constexpr auto kTimeReconstruct = signature("_time()", {"nanos"});
constexpr auto kTimeParseMany = signature("Time.parse_many()", {"texts"});

// Returns a reference, so self has to stay alive for as long as the result is used.
const Time& time(PyObject* self) { return value_of<Time>(self); }

PyObject* time_new(PyObject*, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) {
  // nargsf may carry a flag bit beside the count, as the vectorcall protocol allows, so
  // PyVectorcall_NARGS must strip it first.
  const Arguments a(kTimeNew, args, PyVectorcall_NARGS(nargsf), kwnames);
  std::uint8_t hour, minute, second;
  std::uint32_t nanosecond = 0;
  // The test of a comes first, and short-circuiting keeps later reads from running after a
  // failure. The nanosecond is read only if given, and otherwise stays 0.
  if (!a || !a.u8(0, &hour) || !a.u8(1, &minute) || !a.u8(2, &second) ||
      (a.given(3) && !a.u32(3, &nanosecond))) {
    return nullptr;
  }
  return wrap_or_raise(time_class, Time::create(hour, minute, second, nanosecond), kInvalidTime);
}

PyObject* time_parse(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const Arguments a(kTimeParse, args, nargs, kwnames);
  std::string_view text;
  if (!a || !a.str(0, &text)) return nullptr;
  return wrap_or_raise(time_class, Time::parse(text), kInvalidTimeString);
}

// A pickled time: its nanoseconds since midnight, each field checked as the
// constructor checks it.
PyObject* time_reconstruct(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const Arguments a(kTimeReconstruct, args, nargs, kwnames);
  std::int64_t nanos;
  if (!a || !a.i64(0, &nanos)) return nullptr;
  const std::int64_t seconds = nanos / kNanosPerSecond;
  // With 3723000000005 nanoseconds, seconds is 3723 and the fields come out as 1, 2, 3 and 5. The
  // sign needs its own test because division truncates toward zero: -1 would give seconds 0 and
  // pass the upper bound. That bound must hold before the casts, since an hour of 256 would wrap
  // to 0 in eight bits and look valid.
  const auto t = nanos >= 0 && seconds < kSecondsPerDay
                     ? Time::create(static_cast<std::uint8_t>(seconds / 3600),
                                    static_cast<std::uint8_t>(seconds / 60 % 60),
                                    static_cast<std::uint8_t>(seconds % 60),
                                    static_cast<std::uint32_t>(nanos % kNanosPerSecond))
                     : Result<Time, TimeError>(TimeError::InvalidTime);
  return wrap_or_raise(time_class, t, kInvalidTime);
}

// Presents a single object as a one-element argument array without keywords, so it gives the same
// result and the same errors as a call of Time.parse().
PyObject* time_parse_text(PyObject* text) { return time_parse(nullptr, &text, 1, nullptr); }

PyObject* time_parse_format(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return parse_formatted(PatternTarget::Time, kTimeParseFormat, args, nargs, kwnames);
}

column::Stop time_instances(PyObject* sequence, PyObject* result) {
  // The lambda uses the same Time::parse as time_parse, so the bulk and single routes accept the
  // same texts.
  return bulk::new_instances(time_class, sequence, result,
                             [](std::string_view text) { return Time::parse(text); });
}

// Times have no NumPy type of their own: parse_many alone.
constexpr bulk::Parsing kTimeParsing{
    .parse_many = kTimeParseMany, .parse_one = time_parse_text, .instances = time_instances};

PyObject* time_from_stdlib(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  const Arguments a(kTimeFromStdlib, args, nargs, kwnames);
  if (!a) return nullptr;
  const auto t = stdlib::read_time(a, 0);
  // An empty t becomes a null return, which Python takes as a raised exception, so read_time has
  // to have set one.
  return t ? wrap(time_class, *t) : nullptr;
}

PyObject* time_to_stdlib(PyObject* self, PyObject*) {
  return stdlib::make_time(time(self));
}

// Serves both __reduce__ and __reduce_ex__, and ignores the protocol number the latter passes. The
// one argument stored is what time_reconstruct reads back; a day's nanoseconds stay below
// 86400000000000, well inside its signed 64 bits.
PyObject* time_reduce(PyObject* self, PyObject*) {
  return reduce(time_class, {from_u64(time(self).nanos_since_midnight())});
}

PyObject* time_seconds_since_midnight(PyObject* self, PyObject*) {
  return from_u64(time(self).seconds_since_midnight());
}

PyObject* time_nanos_since_midnight(PyObject* self, PyObject*) {
  return from_u64(time(self).nanos_since_midnight());
}

PyObject* time_str(PyObject* self) {
  // The check must come before time(self), which reads the object as a Time.
  if (!check_receiver(time_class, self)) return nullptr;
  return printed(time(self));
}

// Writes the constructor's own keyword form, with the nanosecond even when it is zero: Time(1, 2,
// 3) prints as Time(hour=1, minute=2, second=3, nanosecond=0).
PyObject* time_repr(PyObject* self) {
  if (!check_receiver(time_class, self)) return nullptr;
  const Time& t = time(self);
  return printed_by([&](TextSink& sink) {
    sink.put("Time(hour=");
    sink.put_decimal(t.hour());
    sink.put(", minute=");
    sink.put_decimal(t.minute());
    sink.put(", second=");
    sink.put_decimal(t.second());
    sink.put(", nanosecond=");
    sink.put_decimal(t.nanosecond());
    sink.put(')');
    return true;
  });
}

PyObject* time_format(PyObject* self, PyObject* spec) {
  std::string_view pattern;
  if (!read_format_spec(spec, &pattern)) return nullptr;
  // An empty spec, as in format(t) or a bare f-string field, gives the same text as str(t), which
  // is Python's convention.
  if (pattern.empty()) return time_str(self);
  // A Time has no date, so kNoDate fills the date's place.
  return formatted(spec, pattern, {FormatFields::kNoDate, time(self), false, 0});
}

PyObject* time_richcompare(PyObject* self, PyObject* other, int op) {
  return richcompare<Time>(time_class, self, other, op);
}

Py_hash_t time_hash(PyObject* self) {
  // A hash slot reports failure with -1, not with a null pointer.
  if (!check_receiver(time_class, self)) return -1;
  const Time& t = time(self);
  // Equal times must hash alike, so the message is built from the four fields alone, in a fixed
  // order and at fixed widths. Changing the order or a width changes the hashes.
  return python_hash(
      HashMessage().u8(t.hour()).u8(t.minute()).u8(t.second()).u32(t.nanosecond()).hash());
}

// The interpreter keeps pointers into this table, so it must have static lifetime, and it must end
// with the sentinel. The text before "--" in each docstring is what Python shows as the method's
// signature.
PyMethodDef time_methods[] = {
    args_class_method("parse", time_parse,
        "parse($cls, s)\n--\n\nParse a time from ISO format "
        "(HH:MM:SS[.fffffffff]).\n\nArgs:\n    s: The string to parse.\n\nReturns:\n    Time: A "
        "new Time instance.\n\nRaises:\n    ValueError: If the string is not a valid time."),
    args_class_method("parse_format", time_parse_format,
        QUORVANE_PARSE_FORMAT_DOC("Time", "a time")),
    no_args_method("seconds_since_midnight", time_seconds_since_midnight,
        "seconds_since_midnight($self)\n--\n\nGet total seconds since midnight (ignoring "
        "nanoseconds)."),
    no_args_method("nanos_since_midnight", time_nanos_since_midnight,
        "nanos_since_midnight($self)\n--\n\nGet total nanoseconds since midnight."),
    one_arg_method("__format__", time_format, kFormatDoc),
    no_args_method("to_stdlib", time_to_stdlib,
        "to_stdlib($self)\n--\n\nConvert to a datetime.time without tzinfo.\n\nThe nanoseconds "
        "below a microsecond are dropped, toward the past.\n\nReturns:\n    datetime.time: The "
        "time of day in microseconds."),
    args_class_method("from_stdlib", time_from_stdlib,
        "from_stdlib($cls, value)\n--\n\nCreate a Time from a datetime.time.\n\nArgs:\n    value: "
        "A datetime.time without tzinfo; its fold is ignored.\n\nReturns:\n    Time: A new Time "
        "instance.\n\nRaises:\n    ValueError: If value has a tzinfo."),
    args_class_method("parse_many", bulk::method<kTimeParsing, bulk::parse_many>,
        "parse_many($cls, texts)\n--\n\nParse many times at once, as parse() parses "
        "each.\n\nArgs:\n    texts: An iterable of str; a list or tuple is read in place, any "
        "other iterable is consumed once.\n\nReturns:\n    list[Time]: The values, in "
        "order.\n\nRaises:\n    ValueError: For the first text parse() refuses, with its message "
        "and \" at index N\".\n    TypeError: For the first element that is not a str."),
    no_args_method("__reduce__", time_reduce, kReduceDoc),
    one_arg_method("__reduce_ex__", time_reduce, kReduceExDoc),
    kEndOfMethods,
};

// Pickle refers to a function by name, so renaming this one would leave stored pickles unable to
// load.
PyMethodDef time_reconstructor = args_method("_time", time_reconstruct,
    "_time(nanos)\n--\n\nRebuild a pickled Time from its nanoseconds since "
    "midnight.\n\nRaises:\n    ValueError: If nanos is not within a day.");

// The fields are read by the interpreter itself through read-only member
// descriptors, the cheapest attribute read there is (on PyPy a getter costs
// some twenty times as much): the hour, minute and second are bytes 0 to 2 of
// the value, the nanosecond bytes 4 to 7. Zeroed memory reads 00:00:00.
constexpr auto kTimeBytes =
    std::bit_cast<std::array<std::uint8_t, 8>>(Time::from_valid_fields(1, 2, 3, 0x04050607));
// Pins the layout that time_members relies on. The nanosecond 0x04050607 must have its low byte,
// 7, at offset 4 and its high byte, 4, at offset 7, so a reordered field or a big-endian target
// stops the build instead of yielding wrong attributes.
static_assert(kTimeBytes[0] == 1 && kTimeBytes[1] == 2 && kTimeBytes[2] == 3 &&
              kTimeBytes[4] == 7 && kTimeBytes[7] == 4);

// T_UBYTE reads one byte and T_UINT a native unsigned int, so types and offsets must change
// together with the fields of Time and the assertion above.
PyMemberDef time_members[] = {
    readonly_member("hour", T_UBYTE, offsetof(PyTime, value)),
    readonly_member("minute", T_UBYTE, offsetof(PyTime, value) + 1),
    readonly_member("second", T_UBYTE, offsetof(PyTime, value) + 2),
    readonly_member("nanosecond", T_UINT, offsetof(PyTime, value) + 4),
    kEndOfMembers,
};

// Comparison and hash belong together: a type that sets only the comparison slot is made
// unhashable by Python.
PyType_Slot time_slots[] = {
    slot(Py_tp_doc, "Time(hour, minute, second, nanosecond=0)\n--\n\n"),
    slot(Py_tp_str, time_str),
    slot(Py_tp_repr, time_repr),
    slot(Py_tp_richcompare, time_richcompare),
    slot(Py_tp_hash, time_hash),
    slot(Py_tp_methods, time_methods),
    slot(Py_tp_members, time_members),
    kEndOfSlots,
};

PyType_Spec time_spec = type_spec<PyTime>("quorvane.Time", time_slots);

}  // namespace

// Defined outside the unnamed namespace, so other sources can link to it, while the functions and
// tables it points to stay private here.
Class time_class = {.name = "Time",
                    .spec = &time_spec,
                    .new_slot = construct_slot<time_class>,
                    .constructor = time_new,
                    .reconstructor_def = &time_reconstructor};

}  // namespace quorvane::binding
