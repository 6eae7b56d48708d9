// The __format__ protocol of the calendar classes: strftime-style patterns,
// and parse_format, which reads their text back.
#include <cstring>

#include "module/binding/classes.h"

namespace quorvane::binding {
namespace {

// Room for the text of most patterns on the stack; a longer text is measured,
// then printed into a buffer of its length.
constexpr std::size_t kStackText = 256;

PyObject* raise_fault(std::string_view pattern, const PatternFault& fault) {
  if (fault.error == FormatError::LonePercent) {
    PyErr_SetString(PyExc_ValueError, "Invalid format: lone '%' at the end");
    return nullptr;
  }
  // The character after the '%', a whole UTF-8 sequence.
  const auto lead = static_cast<unsigned char>(pattern[fault.at + 1]);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  PyObject* directive = PyUnicode_DecodeUTF8(pattern.data() + fault.at + 1,
                                             static_cast<Py_ssize_t>(length), "replace");
  if (directive == nullptr) return nullptr;
  PyErr_Format(PyExc_ValueError, "Invalid format: unknown directive '%%%U'", directive);
  Py_DECREF(directive);
  return nullptr;
}

// What each directive reads, as the messages describe it: its shape, and the
// range of its value where digits of that shape can fall outside it.
struct Expected {
  const char* shape;
  const char* range;
};

Expected expected(char directive) {
  switch (directive) {
    case 'a': return {"an English weekday name of three letters", nullptr};
    case 'A': return {"an English weekday name", nullptr};
    case 'b': return {"an English month name of three letters", nullptr};
    case 'B': return {"an English month name", nullptr};
    case 'd': return {"two digits", "a day 01-31"};
    case 'm': return {"two digits", "a month 01-12"};
    case 'j': return {"three digits", "a day of the year 001-366"};
    case 'y': return {"two digits", nullptr};
    case 'Y': return {"a year of four digits or more", "a year -2147483648 to 2147483647"};
    case 'G': return {"a year of four digits or more", "a year -2147483649 to 2147483648"};
    case 'V': return {"two digits", "a week 01-53"};
    case 'u': return {"one digit", "a weekday 1-7"};
    case 'w': return {"one digit", "a weekday 0-6"};
    case 'H': return {"two digits", "an hour 00-23"};
    case 'I': return {"two digits", "an hour 01-12"};
    case 'p': return {"AM or PM", nullptr};
    case 'M': return {"two digits", "a minute 00-59"};
    case 'S': return {"two digits", "a second 00-59"};
    case 'f': return {"one to six digits", nullptr};
    case 'N': return {"nine digits", nullptr};
    case 'z': return {"an offset +HHMM, +HH:MM or Z", "an offset of at most 24 hours"};
    default: return {"a '%'", nullptr};
  }
}

constexpr const char* kFieldNames[] = {"year",   "month",        "day",    "week",
                                       "weekday", "hour",        "half of the day (%p)",
                                       "minute",  "second",      "offset"};

// The count of characters in the first `bytes` bytes of UTF-8 text.
Py_ssize_t characters(std::string_view text, std::size_t bytes) {
  Py_ssize_t count = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    count += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  }
  return count;
}

// The one UTF-8 character at `at`, as a str.
PyObject* character_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return PyUnicode_DecodeUTF8(text.data() + at, static_cast<Py_ssize_t>(length), "replace");
}

PyObject* raise_parse_fault(const char* class_name, PyObject* text_object, std::string_view text,
                            PyObject* pattern_object, std::string_view pattern,
                            const PatternParseFault& fault) {
  using E = PatternParseError;
  switch (fault.error) {
    case E::UnknownDirective:
      return raise_fault(pattern, {FormatError::UnknownDirective, fault.pattern_at});
    case E::LonePercent:
      return raise_fault(pattern, {FormatError::LonePercent, fault.pattern_at});
    case E::OffsetNotHeld:
      PyErr_Format(PyExc_ValueError,
                   "Invalid format '%U' for %s: '%%z' reads an offset, which a %s does not have",
                   pattern_object, class_name, class_name);
      return nullptr;
    case E::Undetermined:
      PyErr_Format(PyExc_ValueError, "Invalid format '%U' for %s: it leaves the %s undetermined",
                   pattern_object, class_name, kFieldNames[static_cast<int>(fault.field)]);
      return nullptr;
    default: break;
  }
  const Py_ssize_t position = characters(text, fault.text_at);
  const bool literal = fault.error == E::Mismatch && pattern[fault.pattern_at] != '%';
  const char d =
      literal || fault.pattern_at + 1 >= pattern.size() ? '%' : pattern[fault.pattern_at + 1];
  const Expected what = expected(d);
  PyObject* detail = nullptr;
  switch (fault.error) {
    case E::Mismatch:
      if (literal) {
        PyObject* character = character_at(pattern, fault.pattern_at);
        if (character == nullptr) return nullptr;
        detail = PyUnicode_FromFormat("expected '%U'", character);
        Py_DECREF(character);
      } else {
        detail = PyUnicode_FromFormat("expected '%%%c', %s", d, what.shape);
      }
      break;
    case E::OutOfRange:
      detail = PyUnicode_FromFormat("expected '%%%c', %s", d, what.range);
      break;
    case E::NoSuchDate:
      detail = PyUnicode_FromFormat(d == 'd'   ? "'%%d' is past the end of the month"
                                    : d == 'j' ? "'%%j' is past the end of the year"
                                               : "'%%V' is past the last week of the year");
      break;
    case E::Disagrees:
      detail = PyUnicode_FromFormat("'%%%c' does not agree with the rest of the text", d);
      break;
    case E::TrailingText:
      detail = PyUnicode_FromFormat("text left after the end of the format");
      break;
    default:
      detail = PyUnicode_FromFormat("the %s is out of range", class_name);
      break;
  }
  if (detail == nullptr) return nullptr;
  PyErr_Format(PyExc_ValueError, "Invalid text '%U' for format '%U' at position %zd: %U",
               text_object, pattern_object, position, detail);
  Py_DECREF(detail);
  return nullptr;
}

}  // namespace

bool read_format_spec(PyObject* spec, std::string_view* pattern) {
  // A pattern the interpreter cannot read as it is is read from an exact
  // copy, kept until the thread's next such pattern (a __format__ call runs
  // no Python code once the pattern is read, so none can come in between).
  if (PyUnicode_Check(spec) && interp::needs_exact_copy(spec)) {
    thread_local PyObject* copy = nullptr;
    PyObject* exact = interp::exact_str(spec);
    if (exact == nullptr) return false;
    PyObject* previous = copy;
    copy = exact;
    Py_XDECREF(previous);
    return to_str(copy, "format_spec", pattern);
  }
  return to_str(spec, "format_spec", pattern);
}

PyObject* formatted(PyObject* spec, std::string_view pattern, const FormatFields& fields) {
  const auto print_to = [&](TextSink& sink) {
    const auto fault = format(pattern, fields, sink);
    if (fault) raise_fault(pattern, *fault);
    return !fault;
  };
  // The directives print ASCII, so the text is ASCII when the pattern and a
  // zone's abbreviation are.
  bool ascii = PyUnicode_GetLength(spec) == static_cast<Py_ssize_t>(pattern.size());
  for (const char c : fields.abbreviation) ascii &= static_cast<unsigned char>(c) < 0x80;
  // One pass into the stack, then a copy: cheaper than measuring first.
  char stack[kStackText];
  TextSink sink(stack, sizeof stack);
  if (!print_to(sink)) return nullptr;
  if (!sink.overflowed()) return ascii ? from_ascii(sink.view()) : from_text(sink.view());
  if (ascii) return printed_by(print_to);
  return interp::measured_and_printed(print_to, from_text);
}

PyObject* parse_formatted(PatternTarget target, const SignatureView& sig, PyObject* const* args,
                          Py_ssize_t nargs, PyObject* kwnames) {
  const Arguments a(sig, args, nargs, kwnames);
  std::string_view text, pattern;
  if (!a || !a.str(0, &text) || !a.str(1, &pattern)) return nullptr;
  ParsedFields fields;
  if (const auto fault = parse_format(text, pattern, target, &fields)) {
    constexpr const char* kClassNames[] = {"Date", "Time", "DateTime", "OffsetDateTime"};
    return raise_parse_fault(kClassNames[static_cast<int>(target)], a[0], text, a[1], pattern,
                             *fault);
  }
  switch (target) {
    case PatternTarget::Date: return wrap(date_class, fields.date);
    case PatternTarget::Time: return wrap(time_class, fields.time);
    case PatternTarget::DateTime: return wrap(datetime_class, fields.utc);
    case PatternTarget::OffsetDateTime: break;
  }
  return wrap(offset_datetime_class,
              OffsetDateTime::from_utc(fields.utc,
                                       UtcOffset::from_seconds(fields.offset_seconds).value()));
}

}  // namespace quorvane::binding
