// The module's classes, so that each class file can take and return the
// others' instances.
#pragma once

#include "core/date.h"
#include "core/datetime.h"
#include "core/duration.h"
#include "core/format.h"
#include "core/offset.h"
#include "core/parse_format.h"
#include "core/siphash.h"
#include "core/time.h"

#include <cstddef>
#include <optional>
#include "module/binding/binding.h"
#include "module/binding/messages.h"

namespace quorvane::binding {

extern Class weekday_class;
extern Class date_class;
extern Class time_class;
extern Class duration_class;
extern Class datetime_class;
extern Class utc_offset_class;
extern Class offset_datetime_class;
extern Class time_zone_class;
extern Class zoned_datetime_class;

using PyWeekday = Object<Weekday>;
/// A date: its value, then its month and day once more where the member
/// descriptors of `month` and `day` read them.
struct PyDate {
  PyObject_HEAD
  Date value;
  interp::SmallIntField month;
  interp::SmallIntField day;
};
static_assert(offsetof(PyDate, value) == offsetof(Object<Date>, value));
template <>
struct FieldsBeside<Date> {
  static void fill(PyObject* object, const Date& value);
};
using PyTime = Object<Time>;
using PyDuration = Object<Duration>;
using PyDateTime = Object<DateTime>;
using PyUtcOffset = Object<UtcOffset>;
using PyOffsetDateTime = Object<OffsetDateTime>;

/// The hash message of a date-time's seven fields, which OffsetDateTime
/// extends with its offset. Inline, so that the message stays in registers.
[[gnu::always_inline]] inline HashMessage hash_message(const DateTime& dt) {
  const Date d = dt.date();
  const Time t = dt.time();
  HashMessage message;
  message.i32(d.year()).u8(d.month()).u8(d.day()).u8(t.hour()).u8(t.minute()).u8(t.second())
      .u32(t.nanosecond());
  return message;
}

/// The field a date-time getter reads, given as the getter's closure.
enum class Field : std::uint8_t { Year, Month, Day, Hour, Minute, Second, Nanosecond };

/// Closures for each Field, in that order.
extern const Field kFields[7];

/// The field of the date-time that the closure names, as an int.
PyObject* field_of(const DateTime& dt, void* closure);

/// base with the fields given in a put in place of its own, or nothing with
/// the exception that Date() or Time() raises for the same fields. a binds
/// replace() of a date-time class: year, month, day, hour, minute, second and
/// nanosecond, in that order, each omitted one standing for base's own.
std::optional<DateTime> replace_fields(const Arguments& a, const DateTime& base);

/// The date-time rounded as round_to rounds it, or nullptr with the ValueError
/// set; shared by the floor, ceil and round methods of both date-time classes.
template <class T>
PyObject* rounded(Class& cls, const T& value, const SignatureView& sig, Rounding mode,
                  PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

/// Reads the argument of __format__ as UTF-8, or returns false with the
/// TypeError set when it is not a str.
bool read_format_spec(PyObject* spec, std::string_view* pattern);

/// The fields printed through the non-empty pattern read from spec, or
/// nullptr with a ValueError naming the pattern's first fault.
PyObject* formatted(PyObject* spec, std::string_view pattern, const FormatFields& fields);

/// The parse_format class method of each class: reads the text argument
/// through the pattern argument into a new instance of the target's class,
/// or raises ValueError naming the pattern's fault or the text's position.
PyObject* parse_formatted(PatternTarget target, const SignatureView& sig, PyObject* const* args,
                          Py_ssize_t nargs, PyObject* kwnames);

/// The docstring of parse_format, after its signature line and the class's
/// word for what it returns.
#define QUORVANE_PARSE_FORMAT_DOC(cls, what)                                                      \
  "parse_format($cls, text, pattern)\n--\n\nParse " what " from text written with format()'s " \
  "directives, the inverse of format(self, pattern).\n\nEvery character of pattern other than a " \
  "directive must stand in text as it is. The pattern must determine the value: a date needs %Y " \
  "(or %y, 1969-2068) with a month and %d, or a year with %j, or %G, %V and a weekday; a time " \
  "needs the hour (%H, or %I with %p), and the minute, second and fraction are zero when " \
  "absent. Other directives are checked against the value.\n\nArgs:\n    text: The string to " \
  "parse.\n    pattern: The strftime-style pattern.\n\nReturns:\n    " cls ": A new " cls   \
  " instance.\n\nRaises:\n    ValueError: If the pattern is faulty or leaves a field "          \
  "undetermined, or if the text does not match it (the message gives the position)."

/// The docstring of every __format__.
inline constexpr const char* kFormatDoc =
    "__format__($self, format_spec, /)\n--\n\nFormat with strftime-style directives.\n\n"
    "An empty format_spec gives str(self). Otherwise the directives %a %A %b %B %d %j %m %y %Y "
    "%G %V %u %w %H %I %p %M %S %f %N %z and %% are replaced (English names; %N is the "
    "nanosecond in nine digits) and every other character is kept.\n\nRaises:\n    "
    "ValueError: For an unknown directive or a lone '%' at the end.";

template <class T>
PyObject* rounded(Class& cls, const T& value, const SignatureView& sig, Rounding mode,
                  PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const Arguments a(sig, args, nargs, kwnames);
  if (!a) return nullptr;
  const Duration* unit = a.instance<Duration>(duration_class, 0);
  if (unit == nullptr) return nullptr;
  const auto result = round_to(value, *unit, mode);
  if (result) return wrap(cls, result.value());
  if (result.error() == RoundError::InvalidUnit) {
    PyErr_SetString(PyExc_ValueError, kInvalidRoundingUnit);
    return nullptr;
  }
  PyErr_SetString(PyExc_ValueError, kDateTimeBeyondRange);
  return nullptr;
}

}  // namespace quorvane::binding
