// Many values per call: the class methods parse_many, parse_array and
// format_array. The loops live here once; a class file describes its parser
// or printer with a Parsing or Formatting and lists the methods.
#pragma once

#include <cmath>
#include <cstring>

#include "core/arrow.h"
#include "core/column.h"
#include "module/binding/binding.h"
#include "module/columns/numpy.h"

namespace quorvane::binding::bulk {

// A column of Python objects stops as a core column does: Fault::Raised
// when a Python exception is set, NotText for an element that is not a str.
using column::Fault;
using column::Stop;

/// The UTF-8 text of an element of a list or tuple.
inline Fault read_text(PyObject* item, std::string_view* text) {
  if (!PyUnicode_Check(item)) return Fault::NotText;
  Py_ssize_t size;
  const char* data = interp::str_text(item, &size);
  if (data == nullptr) return Fault::Raised;
  *text = std::string_view(data, static_cast<std::size_t>(size));
  return Fault::None;
}

using interp::sequence_size;

/// Element i of a list or tuple, borrowed.
inline PyObject* sequence_item(PyObject* sequence, Py_ssize_t i) {
  return PySequence_Fast_GET_ITEM(sequence, i);
}

/// Whether an element that is not a str is missing data told without running
/// any code: None or a float NaN. (NumPy's and pandas' NaT and pandas' NA are
/// missing too, told at more cost by the column's caller.)
inline bool is_plain_missing(PyObject* element) {
  return element == Py_None ||
         (PyFloat_Check(element) && std::isnan(PyFloat_AS_DOUBLE(element)));
}

/// What a visit does with an element that is plain missing data by default:
/// it is not a str.
inline Fault not_a_text(Py_ssize_t) { return Fault::NotText; }

/// How many elements ahead visit_elements asks for a str's memory: each str
/// lies apart, one to two cache lines of its own, so the distance is short.
inline constexpr Py_ssize_t kStrPrefetchAhead = 16;

using interp::exact_sequence;

/// Calls visit(i, text) for the text of each element i in [first, end) of
/// a list or tuple of n elements, and missing(i) for each that is plain
/// missing data, stopping at the first fault. visit may allocate, but must
/// not run Python code: the elements are read in place.
template <class Visit, class Missing>
Stop visit_elements(PyObject* sequence, Py_ssize_t n, Py_ssize_t first, Py_ssize_t end,
                    Visit visit, Missing missing) {
  if (sequence_size(sequence) != n) return {first, Fault::Changed};
  PyObject* const* items;
  PyObject* holder;
  bool changed = false;
  if (!interp::element_items(sequence, first, end, &items, &holder, &changed)) {
    return {first, changed ? Fault::Changed : Fault::Raised};
  }
  Stop stop{end, Fault::None};
  for (Py_ssize_t i = first; i < end; ++i) {
    // The strs of a long list lie beyond the caches; asked for a few
    // elements ahead, their first two lines (the header and a short text)
    // arrive while the elements before are parsed.
    if (i + kStrPrefetchAhead < end) {
      const char* ahead = reinterpret_cast<const char*>(items[i + kStrPrefetchAhead]);
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + 64);
    }
    std::string_view text;
    Fault fault = read_text(items[i], &text);
    if (fault == Fault::None) {
      fault = visit(i, text);
    } else if (fault == Fault::NotText && is_plain_missing(items[i])) {
      fault = missing(i);
    }
    if (fault != Fault::None) {
      stop = {i, fault};
      break;
    }
  }
  Py_XDECREF(holder);
  return stop;
}

/// Calls visit(i, text) for the text of every element from `from` on of a
/// list or tuple of n elements, and missing(i) for each that is plain
/// missing data, stopping at the first fault.
template <class Visit, class Missing>
Stop visit_texts(PyObject* sequence, Py_ssize_t n, Visit visit, Missing missing,
                 Py_ssize_t from = 0) {
  return interp::visit_texts(sequence, n, from, visit, missing,
                             [&](Py_ssize_t first, Py_ssize_t end) {
                               return visit_elements(sequence, n, first, end, visit, missing);
                             });
}

/// Parses the texts of a list or tuple into new instances of cls, stored in
/// the list result of the same length.
template <class Parse>
Stop new_instances(Class& cls, PyObject* sequence, PyObject* result, Parse parse) {
  return visit_texts(
      sequence, PyList_GET_SIZE(result),
      [&](Py_ssize_t i, std::string_view text) {
        const auto parsed = parse(text);
        if (!parsed) return Fault::Invalid;
        PyObject* value = wrap(cls, parsed.value());
        if (value == nullptr) return Fault::Raised;
        PyList_SET_ITEM(result, i, value);
        return Fault::None;
      },
      not_a_text);
}

/// Parses the texts of a list or tuple of n elements from `from` on into
/// counts, out[from..n); plain missing data is a missing value, and so is a
/// text that does not parse when bad_as_missing, which otherwise stops the
/// parse.
template <Fault (*Parse)(std::string_view, std::int64_t*)>
Stop counts_from_sequence(PyObject* sequence, Py_ssize_t n, std::int64_t* out, Py_ssize_t from,
                          bool bad_as_missing) {
  return visit_texts(
      sequence, n,
      [out, bad_as_missing](Py_ssize_t i, std::string_view text) {
        const Fault fault = Parse(text, &out[i]);
        if (fault == Fault::None) [[likely]] return Fault::None;
        if (!bad_as_missing) return fault;
        out[i] = arrow::kMissing;
        return Fault::None;
      },
      [out](Py_ssize_t i) {
        out[i] = arrow::kMissing;
        return Fault::None;
      },
      from);
}

/// The text a column's parse refused, copied as it was read: another thread
/// may write into a NumPy column meanwhile, and the error must report what
/// was read.
struct Refused {
  char* text;             // room for an item's UTF-8 text
  std::size_t size = 0;
  bool read = false;      // whether a text was refused (an item that is not
                          // valid text is refused before it is parsed)
};

/// Parse of an item of a NumPy column, whose memory another thread may write
/// meanwhile. A refused text is copied and the copy parsed again: what the
/// column reads, and what an error reports, is the copy, so that a text seen
/// as refused and then as valid (or the reverse) is never two readings.
template <Fault (*Parse)(std::string_view, std::int64_t*)>
Fault parse_shared(std::string_view text, std::int64_t* count, Refused* refused) {
  const Fault fault = Parse(text, count);
  if (fault == Fault::None) [[likely]] return fault;
  std::memcpy(refused->text, text.data(), text.size());
  refused->size = text.size();
  const Fault again = Parse(std::string_view(refused->text, text.size()), count);
  refused->read = again != Fault::None;
  return again;
}

template <Fault (*Parse)(std::string_view, std::int64_t*)>
Stop counts_from_fixed_width(const column::FixedWidthTexts& texts, char* scratch,
                             std::int64_t* out, Refused* refused) {
  return column::parse_all(texts, scratch, out,
                           [refused](std::string_view text, std::int64_t* count) {
                             return parse_shared<Parse>(text, count, refused);
                           });
}

/// Parses the items of an Arrow text array into counts.
template <Fault (*Parse)(std::string_view, std::int64_t*)>
Stop counts_from_arrow(const arrow::Texts& texts, std::int64_t* out,
                       bool bad_as_missing) {
  return arrow::parse_texts(
      texts, out, bad_as_missing,
      [](std::string_view text, std::int64_t* count) { return Parse(text, count); });
}

/// What a class's parse_many and parse_array need.
/// A class file gives it with designated initializers; a class without
/// parse_array leaves out parse_array and what only it uses.
struct Parsing {
  SignatureView parse_many;
  SignatureView parse_array = {};
  /// The class's one-value parse of a str, which raises its exception for
  /// the text that stopped a column.
  PyObject* (*parse_one)(PyObject* text);
  /// new_instances for the class's parser.
  Stop (*instances)(PyObject* sequence, PyObject* result);
  /// counts_from_sequence and counts_from_fixed_width for its parser.
  Stop (*counts)(PyObject* sequence, Py_ssize_t n, std::int64_t* out, Py_ssize_t from,
                 bool bad_as_missing) = nullptr;
  Stop (*fixed_width_counts)(const column::FixedWidthTexts& texts, char* scratch,
                             std::int64_t* out, Refused* refused) = nullptr;
  bool nanos = false;  // the array holds datetime64[ns] rather than datetime64[D]
  /// counts_from_arrow for its parser.
  Stop (*arrow_counts)(const arrow::Texts& texts, std::int64_t* out,
                       bool bad_as_missing) = nullptr;
};

PyObject* parse_many(const Parsing& parsing, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames);

PyObject* parse_array(const Parsing& parsing, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames);

using interp::TextList;

/// Prints the values of counts, each as str() prints it, into texts: each
/// count becomes a value through FromCount. Stops at NaT (Invalid) or a count
/// FromCount refuses (OutOfRange, with its error in *error).
template <class T, Result<T, column::CountError> (*FromCount)(std::int64_t, column::TimeUnit)>
Stop print_counts(const numpy::DatetimeCounts& counts, TextList& texts,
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
    if (!texts.add([&](TextSink& sink) { print(value.value(), sink); })) {
      return {i, Fault::Raised};
    }
  }
  return {n, Fault::None};
}

/// Prints the value of one count as str() prints it; false, with the
/// error in *error, for a count FromCount refuses.
template <class T, Result<T, column::CountError> (*FromCount)(std::int64_t, column::TimeUnit)>
bool print_count(std::int64_t count, column::TimeUnit unit, TextSink& sink,
                 column::CountError* error) {
  const auto value = FromCount(count, unit);
  if (!value) {
    *error = value.error();
    return false;
  }
  print(value.value(), sink);
  return true;
}

/// What a class's format_array needs.
struct Formatting {
  SignatureView format_array;
  numpy::CountMessages messages;  // for counts the class cannot take
  Stop (*print)(const numpy::DatetimeCounts& counts, TextList& texts, column::CountError* error);
  /// print_count for the class, for the Arrow arrays read and made.
  bool (*print_one)(std::int64_t count, column::TimeUnit unit, TextSink& sink,
                    column::CountError* error);
};

PyObject* format_array(const Formatting& formatting, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames);

/// What a class's from_array and to_array need.
struct Converting {
  SignatureView from_array;
  SignatureView to_array;
  Class* cls;
  numpy::CountMessages messages;  // for counts the class cannot take
  /// instance_of_count for the class.
  PyObject* (*from_count)(Class& cls, std::int64_t count, column::TimeUnit unit,
                          column::CountError* error);
  /// The count of an instance of the class in the unit of the arrays made
  /// (days, or nanoseconds when nanos); false when it does not fit.
  bool (*to_count)(PyObject* value, std::int64_t* count);
  bool nanos = false;  // the arrays made hold datetime64[ns] rather than datetime64[D]
};

/// A new instance of cls for count units after 1970-01-01; nullptr with
/// *error when FromCount refuses the count, or with the exception set.
template <class T, Result<T, column::CountError> (*FromCount)(std::int64_t, column::TimeUnit)>
PyObject* instance_of_count(Class& cls, std::int64_t count, column::TimeUnit unit,
                            column::CountError* error) {
  const auto value = FromCount(count, unit);
  if (!value) {
    *error = value.error();
    return nullptr;
  }
  return wrap(cls, value.value());
}

PyObject* from_array(const Converting& converting, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames);

PyObject* to_array(const Converting& converting, PyObject* const* args, Py_ssize_t nargs,
                   PyObject* kwnames);

/// A column method of a class, as its method table names it: entry
/// (parse_many, parse_array, format_array, from_array or to_array) called with
/// the class's table, e.g. bulk::method<kDateParsing, bulk::parse_many>.
template <const auto& table, auto entry>
PyObject* method(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry(table, args, nargs, kwnames);
}

}  // namespace quorvane::binding::bulk
