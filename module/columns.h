// Many values per call: the class methods parse_many, parse_array and
// format_array. The loops live here once; a class file describes its parser
// or printer with a Parsing or Formatting and lists the methods.
#pragma once

#include "core/column.h"
#include "module/binding.h"
#include "module/numpy.h"

namespace quorvane::binding::columns {

/// Why a column stopped at an element.
enum class Fault : std::uint8_t {
  None,
  NotStr,      // the element is not a str
  Invalid,     // the one-value parse refuses it
  OutOfRange,  // it parsed, but does not fit the array's type
  Raised,      // reading it raised an exception, which is set
  Changed,     // the list changed size meanwhile
};

struct Stop {
  Py_ssize_t index;
  Fault fault;
};

/// The UTF-8 text of an element of a list or tuple.
inline Fault read_text(PyObject* item, std::string_view* text) {
  if (!PyUnicode_Check(item)) return Fault::NotStr;
#ifndef PYPY_VERSION
  if (PyUnicode_IS_COMPACT_ASCII(item)) {  // the text itself, in place
    *text = std::string_view(static_cast<const char*>(PyUnicode_DATA(item)),
                             static_cast<std::size_t>(PyUnicode_GET_LENGTH(item)));
    return Fault::None;
  }
#endif
  Py_ssize_t size;
  const char* data = PyUnicode_AsUTF8AndSize(item, &size);
  if (data == nullptr) return Fault::Raised;
  *text = std::string_view(data, static_cast<std::size_t>(size));
  return Fault::None;
}

inline Py_ssize_t sequence_size(PyObject* sequence) { return PySequence_Fast_GET_SIZE(sequence); }

inline PyObject* sequence_item(PyObject* sequence, Py_ssize_t i) {
  return PySequence_Fast_GET_ITEM(sequence, i);
}

/// Parses the n texts of a list or tuple into new instances of cls stored in
/// the list result of length n. Nothing in the loop runs Python code, yet
/// the size is checked at every step all the same.
template <class Parse>
Stop new_instances(Class& cls, PyObject* sequence, PyObject* result, Parse parse) {
  const Py_ssize_t n = PyList_GET_SIZE(result);
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (i >= sequence_size(sequence)) return {i, Fault::Changed};
    std::string_view text;
    if (const Fault fault = read_text(sequence_item(sequence, i), &text); fault != Fault::None) {
      return {i, fault};
    }
    const auto parsed = parse(text);
    if (!parsed) return {i, Fault::Invalid};
    PyObject* value = wrap(cls, parsed.value());
    if (value == nullptr) return {i, Fault::Raised};
    PyList_SET_ITEM(result, i, value);
  }
  return {n, sequence_size(sequence) == n ? Fault::None : Fault::Changed};
}

/// Parses the texts of a list or tuple into counts, out[0..n).
template <column::Outcome (*Parse)(std::string_view, std::int64_t*)>
Stop counts_from_sequence(PyObject* sequence, Py_ssize_t n, std::int64_t* out) {
  // The loop runs no Python code and allocates nothing that could: the
  // elements stay where they are.
  if (sequence_size(sequence) != n) return {0, Fault::Changed};
  PyObject* const* items = PySequence_Fast_ITEMS(sequence);
  for (Py_ssize_t i = 0; i < n; ++i) {
    std::string_view text;
    if (const Fault fault = read_text(items[i], &text); fault != Fault::None) return {i, fault};
    switch (Parse(text, &out[i])) {
      case column::Outcome::Ok: break;
      case column::Outcome::Invalid: return {i, Fault::Invalid};
      case column::Outcome::OutOfRange: return {i, Fault::OutOfRange};
    }
  }
  return {n, Fault::None};
}

template <column::Outcome (*Parse)(std::string_view, std::int64_t*)>
column::Stop counts_from_fixed_width(const column::FixedWidthTexts& texts, char* scratch,
                                     std::int64_t* out) {
  return column::parse_all(texts, scratch, out, Parse);
}

/// What a class's parse_many and parse_array need.
struct Parsing {
  const Signature* parse_many;
  const Signature* parse_array;  // nullptr for a class without parse_array
  /// The class's one-value parse of a str, which raises its exception for
  /// the text that stopped a column.
  PyObject* (*parse_one)(PyObject* text);
  /// new_instances for the class's parser.
  Stop (*instances)(PyObject* sequence, PyObject* result);
  /// counts_from_sequence and counts_from_fixed_width for its parser.
  Stop (*counts)(PyObject* sequence, Py_ssize_t n, std::int64_t* out);
  column::Stop (*fixed_width_counts)(const column::FixedWidthTexts& texts, char* scratch,
                                     std::int64_t* out);
  bool nanos;  // the array holds datetime64[ns] rather than datetime64[D]
};

PyObject* parse_many(const Parsing& parsing, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames);
PyObject* parse_array(const Parsing& parsing, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames);

/// Prints the values of counts as new str objects into the list result of
/// the same length: each count becomes a value through FromCount and is
/// printed as str() prints it. Stops at NaT (Invalid) or a count FromCount
/// refuses (OutOfRange, with its error in *error).
template <class T, Result<T, column::CountError> (*FromCount)(std::int64_t, column::TimeUnit)>
Stop print_counts(const numpy::DatetimeCounts& counts, PyObject* result,
                  column::CountError* error) {
  const Py_ssize_t n = counts.size();
  const column::TimeUnit unit = counts.unit();
  for (Py_ssize_t i = 0; i < n; ++i) {
    const std::int64_t count = counts[i];
    if (count == INT64_MIN) return {i, Fault::Invalid};
    const auto value = FromCount(count, unit);
    if (!value) {
      *error = value.error();
      return {i, Fault::OutOfRange};
    }
    // Printed once into a buffer of the sink's own and copied, rather than
    // measured and printed again as a single str() is.
    TextSink sink;
    print(value.value(), sink);
    PyObject* text = from_ascii(sink.view());
    if (text == nullptr) return {i, Fault::Raised};
    PyList_SET_ITEM(result, i, text);
  }
  return {n, Fault::None};
}

/// What a class's format_array needs.
struct Formatting {
  const Signature* format_array;
  numpy::CountMessages messages;  // for counts the class cannot take
  Stop (*print)(const numpy::DatetimeCounts& counts, PyObject* result,
                column::CountError* error);
};

PyObject* format_array(const Formatting& formatting, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames);

}  // namespace quorvane::binding::columns
