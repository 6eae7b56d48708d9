// The __format__ protocol of the calendar classes: strftime-style patterns.
#include <cstring>

#include "module/classes.h"
#include "module/columns.h"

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
#ifdef PYPY_VERSION
  // PyPy's C API reads a str subclass at the length its __len__ claims: the
  // pattern is read from an exact copy, kept until the thread's next
  // subclass pattern (a __format__ call runs no Python code once the pattern
  // is read, so none can come in between).
  if (PyUnicode_Check(spec) && !PyUnicode_CheckExact(spec)) {
    thread_local PyObject* copy = nullptr;
    PyObject* exact = columns::exact_str(spec);
    if (exact == nullptr) return false;
    PyObject* previous = copy;
    copy = exact;
    Py_XDECREF(previous);
    return to_str(copy, "format_spec", pattern);
  }
#endif
  return to_str(spec, "format_spec", pattern);
}

PyObject* formatted([[maybe_unused]] PyObject* spec, std::string_view pattern,
                    const FormatFields& fields) {
  const auto print_to = [&](TextSink& sink) {
    const auto fault = format(pattern, fields, sink);
    if (fault) raise_fault(pattern, *fault);
    return !fault;
  };
#ifndef PYPY_VERSION
  // The directives print ASCII, so the text is ASCII when the pattern is and
  // goes into a one-byte string: copied from the stack, or for a long text
  // measured and printed straight into the string.
  bool ascii = PyUnicode_GetLength(spec) == static_cast<Py_ssize_t>(pattern.size());
  for (const char c : fields.abbreviation) ascii &= static_cast<unsigned char>(c) < 0x80;
#endif
  // One pass into the stack, then a copy: cheaper than measuring first.
  char stack[kStackText];
  TextSink sink(stack, sizeof stack);
  if (!print_to(sink)) return nullptr;
  if (!sink.overflowed()) {
#ifndef PYPY_VERSION
    if (ascii) {
      PyObject* result = PyUnicode_New(static_cast<Py_ssize_t>(sink.size()), 127);
      if (result != nullptr) std::memcpy(PyUnicode_1BYTE_DATA(result), stack, sink.size());
      return result;
    }
#endif
    return from_text(sink.view());
  }
#ifndef PYPY_VERSION
  if (ascii) return printed_by(print_to);
#endif
  // UTF-8 text, or any text on PyPy, which copies it into its own string.
  TextSink measure = TextSink::measuring();
  print_to(measure);
  char* heap = static_cast<char*>(PyMem_Malloc(measure.size()));
  if (heap == nullptr) return PyErr_NoMemory();
  TextSink full(heap, measure.size());
  print_to(full);
  PyObject* result = from_text(full.view());
  PyMem_Free(heap);
  return result;
}

}  // namespace quorvane::binding
