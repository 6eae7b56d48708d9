// The __format__ protocol of the calendar classes: strftime-style patterns.
#include "module/classes.h"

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

}  // namespace quorvane::binding
