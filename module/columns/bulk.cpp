// The column methods' argument handling, result arrays and errors.
#include "module/columns/bulk.h"

#include "module/columns/arrow.h"

namespace quorvane::binding::bulk {
namespace {

// A NumPy column at least this long is parsed without the GIL. The loop
// reads only the array's buffer, which the buffer view keeps alive and the
// array's size fixed, and writes only the new array no other code has seen;
// a thread writing into the input array meanwhile changes what is read, never
// where.
constexpr std::size_t kReleaseGilFrom = 1 << 14;

// Says at which element the exception that is set was raised: in the
// message of a ValueError or TypeError, in the reason of a UnicodeError
// (whose message is made from its fields), as a note on other exceptions
// (where the interpreter has notes).
void add_index(Py_ssize_t index) {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value == nullptr) {
    PyErr_Restore(type, value, traceback);
    return;
  }
  if (PyObject_TypeCheck(value, reinterpret_cast<PyTypeObject*>(PyExc_UnicodeError))) {
    PyObject* reason = PyObject_GetAttrString(value, "reason");
    PyObject* indexed = reason != nullptr && PyUnicode_Check(reason)
                            ? PyUnicode_FromFormat("%U at index %zd", reason, index)
                            : nullptr;
    const bool set = indexed != nullptr && PyObject_SetAttrString(value, "reason", indexed) == 0;
    Py_XDECREF(reason);
    Py_XDECREF(indexed);
    if (!set) PyErr_Clear();  // the exception stays as it was raised
    PyErr_Restore(type, value, traceback);
    return;
  }
  if (type == PyExc_ValueError || type == PyExc_TypeError) {
    PyObject* message = PyObject_Str(value);
    if (message != nullptr) {
      PyErr_Format(type, "%U at index %zd", message, index);
      Py_DECREF(message);
      Py_XDECREF(type);
      Py_XDECREF(value);
      Py_XDECREF(traceback);
      return;
    }
    PyErr_Clear();
    PyErr_Restore(type, value, traceback);
    return;
  }
  PyErr_Restore(type, value, traceback);
  add_exception_note("at index %zd", index);
}

// Raises the exception of the element (nullptr when there is none left) at
// which a column stopped, and returns nullptr.
PyObject* raise_stop(const Parsing& parsing, PyObject* element, Stop stop) {
  switch (stop.fault) {
    case Fault::None:
      return raise_internal_error("a column stopped without a fault");
    case Fault::NotText:
      raise_type_mismatch(element, "str");
      break;
    case Fault::Invalid:
      if (PyObject* parsed = parsing.parse_one(element)) {
        // Read again for its error, the element parses: the caller replaced
        // it, or wrote into its memory, after the column read it.
        Py_DECREF(parsed);
        PyErr_SetString(PyExc_ValueError, "The text changed while the column was read");
      }
      break;
    case Fault::OutOfRange:
      numpy::raise_outside_nanos(element);
      break;
    case Fault::Malformed:
      PyErr_Format(PyExc_ValueError,
                   "%s: the Arrow array's offsets or views point outside its characters",
                   parsing.parse_array.function);
      break;
    case Fault::Raised:
      break;
    case Fault::Changed:
      PyErr_SetString(PyExc_RuntimeError, "texts changed size during the call");
      break;
  }
  add_index(stop.index);
  return nullptr;
}

// Drops a result list that stopped filling at index: its empty slots get
// None first, so that no code ever sees a list with holes.
void drop_partial(PyObject* result, Py_ssize_t index) {
  for (Py_ssize_t i = index; i < PyList_GET_SIZE(result); ++i) {
    Py_INCREF(Py_None);
    PyList_SET_ITEM(result, i, Py_None);
  }
  Py_DECREF(result);
}

bool is_sequence(PyObject* texts) { return PyList_Check(texts) || PyTuple_Check(texts); }

PyObject* raise_at_element(const Parsing& parsing, PyObject* sequence, Stop stop) {
  if (stop.fault == Fault::Raised) return raise_stop(parsing, nullptr, stop);
  PyObject* element = nullptr;
  if (stop.index < sequence_size(sequence)) {
    bool raised = false;
    element = interp::element_at(sequence, stop.index, &raised);
    if (raised) {
      add_index(stop.index);
      return nullptr;
    }
  }
  raise_stop(parsing, element, stop);
  Py_XDECREF(element);
  return nullptr;
}

}  // namespace

PyObject* parse_many(const Parsing& parsing, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames) {
  const Arguments a(parsing.parse_many, args, nargs, kwnames);
  if (!a) return nullptr;
  interp::collect_when_pressed();
  PyObject* texts = a[0];
  PyObject* sequence;
  if (is_sequence(texts)) {
    sequence = exact_sequence(texts);
    if (sequence == nullptr) return nullptr;
  } else if (PyUnicode_Check(texts)) {
    // A str iterates over its characters, which is never what was meant.
    PyErr_Format(PyExc_TypeError, "%s takes an iterable of str, not a single str",
                 parsing.parse_many.function);
    return nullptr;
  } else {
    sequence = PySequence_List(texts);
    if (sequence == nullptr) return nullptr;
  }
  PyObject* result = PyList_New(sequence_size(sequence));
  if (result == nullptr) {
    Py_DECREF(sequence);
    return nullptr;
  }
  const Stop stop = parsing.instances(sequence, result);
  if (stop.fault != Fault::None) {
    drop_partial(result, stop.index);
    result = raise_at_element(parsing, sequence, stop);
  }
  Py_DECREF(sequence);
  return result;
}

namespace {

// Where parse_array and to_array put their counts: a NumPy array, or an
// Arrow array; of nanoseconds when nanos, else of days. function names the
// method in errors.
class CountsOutput {
 public:
  CountsOutput(const char* function, bool nanos, bool arrow, bool lenient)
      : function_(function), nanos_(nanos), arrow_(arrow), lenient_(lenient) {}
  CountsOutput(const CountsOutput&) = delete;
  CountsOutput& operator=(const CountsOutput&) = delete;

  /// Room for n counts; nullptr with the exception set.
  std::int64_t* allocate(Py_ssize_t n) {
    if (arrow_) return builder_.counts(n) ? builder_.count_data() : nullptr;
    np_ = numpy::api(function_);
    if (np_ == nullptr || !counts_.make(*np_, n, function_)) return nullptr;
    return counts_.data();
  }

  /// The filled array, a new reference.
  PyObject* finish(Py_ssize_t n) {
    if (!arrow_) return counts_.finish(*np_, nanos_ ? np_->nanos : np_->days);
    if (nanos_) return builder_.finish_timestamps();
    std::int64_t* counts = builder_.count_data();
    std::int64_t outside = arrow::first_outside_date32(counts, 0, n);
    // With errors="null" a date date32 cannot hold is missing too.
    while (lenient_ && outside != n) {
      counts[outside] = arrow::kMissing;
      outside = arrow::first_outside_date32(counts, outside + 1, n);
    }
    if (outside != n) {
      PyErr_Format(PyExc_ValueError, "%s: the date at index %zd lies outside Arrow's date32",
                   function_, static_cast<Py_ssize_t>(outside));
      return nullptr;
    }
    return builder_.finish_dates();
  }

 private:
  const char* function_;
  bool nanos_;
  bool arrow_;
  bool lenient_;  // errors="null"
  const numpy::Api* np_ = nullptr;
  numpy::NewCounts counts_;
  arrow_capsule::Builder builder_;
};

// Reads parse_array's `errors`: false when omitted or "raise", true for
// "null", when a text that does not parse becomes a missing value.
bool bad_as_missing(const Arguments& a, const char* name, bool* out) {
  int choice;
  if (!a.option(2, name, {"raise", "null"}, &choice)) return false;
  *out = choice == 1;
  return true;
}

// Reads parse_array's and to_array's `to`: false when omitted or "numpy",
// true for "arrow".
bool wants_arrow(const Arguments& a, const char* name, bool* arrow_out) {
  int choice;
  if (!a.option(1, name, {"numpy", "arrow"}, &choice)) return false;
  *arrow_out = choice == 1;
  return true;
}

// Whether an element that is not a str is missing data, as pandas, polars
// and Arrow hold it: None, a float NaN, NumPy's NaT, pandas' NaT or NA.
bool is_missing(PyObject* element) {
  if (is_plain_missing(element)) return true;
  if (PyFloat_Check(element)) return false;
  const std::string_view type = Py_TYPE(element)->tp_name;
  if (type == "numpy.datetime64") {
    // NaT is the one value unequal to itself, by NumPy's own comparison
    // (PyObject_RichCompareBool would take the same object as equal).
    PyObject* unequal = PyObject_RichCompare(element, element, Py_NE);
    const int missing = unequal == nullptr ? 0 : PyObject_IsTrue(unequal);
    Py_XDECREF(unequal);
    if (missing < 0 || unequal == nullptr) PyErr_Clear();
    return missing > 0;
  }
  if (type != "NaTType" && type != "NAType") return false;
  PyObject* module = PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(element)),
                                            "__module__");
  Py_ssize_t size = 0;
  const char* name = module != nullptr && PyUnicode_Check(module)
                         ? PyUnicode_AsUTF8AndSize(module, &size)
                         : nullptr;
  const bool pandas = name != nullptr &&
                      std::string_view(name, static_cast<std::size_t>(size)).starts_with("pandas");
  Py_XDECREF(module);
  PyErr_Clear();
  return pandas;
}

PyObject* counts_of_sequence(const Parsing& parsing, PyObject* texts, CountsOutput& out,
                             bool bad_as_missing) {
  texts = exact_sequence(texts);  // held while the output is made, which may run any code
  if (texts == nullptr) return nullptr;
  const Py_ssize_t n = sequence_size(texts);
  std::int64_t* counts = out.allocate(n);
  if (counts == nullptr) {
    Py_DECREF(texts);
    return nullptr;
  }
  for (Py_ssize_t from = 0;;) {
    const Stop stop = parsing.counts(texts, n, counts, from, bad_as_missing);
    if (stop.fault == Fault::None) break;
    if (stop.fault == Fault::NotText) {
      // Read as Python code would: on PyPy, asking for the list's items
      // through the C API would give every element an object of its own.
      PyObject* element = PySequence_GetItem(texts, stop.index);
      const bool missing = element != nullptr && is_missing(element);
      Py_XDECREF(element);
      if (missing) {
        counts[stop.index] = arrow::kMissing;
        from = stop.index + 1;
        continue;
      }
      PyErr_Clear();
    }
    raise_at_element(parsing, texts, stop);
    Py_DECREF(texts);
    return nullptr;
  }
  Py_DECREF(texts);
  return out.finish(n);
}

// The text of an Arrow item as a str, for its error; nullptr with an
// exception set when it is not UTF-8.
PyObject* arrow_item(std::string_view text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
}

PyObject* counts_of_arrow(const Parsing& parsing, PyObject* texts, CountsOutput& out,
                          bool bad_as_missing) {
  const char* name = parsing.parse_array.function;
  arrow_capsule::Imported imported;
  Py_ssize_t n;
  if (!imported.open(texts, name) || !imported.total_length(&n)) return nullptr;
  std::int64_t* counts = out.allocate(n);
  if (counts == nullptr) return nullptr;
  std::int64_t base = 0;
  for (std::int64_t c = 0; c < imported.chunks(); ++c) {
    const auto opened = arrow::open_texts(imported.schema(), imported.chunk(c));
    if (!opened) {
      arrow_capsule::raise_open_error(opened.error(), imported.schema(), name);
      return nullptr;
    }
    const arrow::Texts& chunk = opened.value();
    Stop stop;
    // The buffers are immutable and owned here: no other code can change
    // them while the GIL is released.
    if (chunk.length >= static_cast<std::int64_t>(kReleaseGilFrom)) {
      Py_BEGIN_ALLOW_THREADS
      stop = parsing.arrow_counts(chunk, counts + base, bad_as_missing);
      Py_END_ALLOW_THREADS
    } else {
      stop = parsing.arrow_counts(chunk, counts + base, bad_as_missing);
    }
    if (stop.fault != Fault::None) {
      const auto index = static_cast<Py_ssize_t>(base + stop.index);
      if (stop.fault == Fault::Malformed) return raise_stop(parsing, nullptr, {index, stop.fault});
      std::string_view text;
      (void)arrow::read_item(chunk, stop.index, &text);
      PyObject* element = arrow_item(text);
      if (element == nullptr) {
        add_index(index);
        return nullptr;
      }
      raise_stop(parsing, element, {index, stop.fault});
      Py_DECREF(element);
      return nullptr;
    }
    base += chunk.length;
  }
  return out.finish(n);
}

// A one-dimensional NumPy array of objects (as pandas gives for strs), which
// parse_array reads as a list of its elements; nullptr, with no exception set, for any
// other object.
PyObject* object_array_elements(PyObject* texts) {
  PyObject* ndim = PyObject_GetAttrString(texts, "ndim");
  const long dimensions = ndim == nullptr ? -1 : PyLong_AsLong(ndim);
  Py_XDECREF(ndim);
  if (dimensions != 1) return PyErr_Clear(), nullptr;
  PyObject* dtype = PyObject_GetAttrString(texts, "dtype");
  if (dtype == nullptr) return PyErr_Clear(), nullptr;
  PyObject* kind = PyObject_GetAttrString(dtype, "kind");
  Py_DECREF(dtype);
  if (kind == nullptr) return PyErr_Clear(), nullptr;
  const bool objects = PyUnicode_Check(kind) && PyUnicode_CompareWithASCIIString(kind, "O") == 0;
  Py_DECREF(kind);
  if (!objects) return nullptr;
  PyObject* list = PyObject_CallMethod(texts, "tolist", nullptr);
  if (list != nullptr && !PyList_Check(list)) Py_CLEAR(list);
  if (list == nullptr) PyErr_Clear();
  return list;
}

// Whether texts is a column of NumPy's object dtype that offers to_numpy,
// as a pandas Series or Index of str: read as the items it holds, not as
// the Arrow array that pyarrow would infer from them (which refuses NumPy's
// NaT among strs, and would read other objects as another type).
bool holds_numpy_objects(PyObject* texts) {
  if (!PyObject_HasAttrString(texts, "to_numpy")) return PyErr_Clear(), false;
  PyObject* dtype = PyObject_GetAttrString(texts, "dtype");
  if (dtype == nullptr) return PyErr_Clear(), false;
  const bool numpy_dtype = std::string_view(Py_TYPE(dtype)->tp_name).starts_with("numpy.dtype");
  PyObject* kind = numpy_dtype ? PyObject_GetAttrString(dtype, "kind") : nullptr;
  Py_DECREF(dtype);
  const bool objects = kind != nullptr && PyUnicode_Check(kind) &&
                       PyUnicode_CompareWithASCIIString(kind, "O") == 0;
  Py_XDECREF(kind);
  PyErr_Clear();
  return objects;
}

// Whether the exception that is set came from making the Arrow export rather
// than from reading it: an ImportError (pandas without pyarrow) or one of
// pyarrow's own. Then the column is read through to_numpy instead, and no
// exception of another library escapes.
bool export_failed() {
  if (PyErr_ExceptionMatches(PyExc_ImportError)) return true;
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyObject* module = type == nullptr ? nullptr : PyObject_GetAttrString(type, "__module__");
  Py_ssize_t size = 0;
  const char* name = module != nullptr && PyUnicode_Check(module)
                         ? PyUnicode_AsUTF8AndSize(module, &size)
                         : nullptr;
  const bool pyarrow =
      name != nullptr &&
      std::string_view(name, static_cast<std::size_t>(size)).starts_with("pyarrow");
  Py_XDECREF(module);
  PyErr_Clear();
  PyErr_Restore(type, value, traceback);
  return pyarrow;
}

}  // namespace

PyObject* parse_array(const Parsing& parsing, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) {
  const Arguments a(parsing.parse_array, args, nargs, kwnames);
  if (!a) return nullptr;
  interp::collect_when_pressed();
  const char* name = parsing.parse_array.function;
  bool to_arrow, lenient;
  if (!wants_arrow(a, name, &to_arrow) || !bad_as_missing(a, name, &lenient)) return nullptr;
  CountsOutput out(name, parsing.nanos, to_arrow, lenient);
  PyObject* texts = a[0];
  if (is_sequence(texts)) return counts_of_sequence(parsing, texts, out, lenient);
  if (arrow_capsule::offers_arrow(texts) && !holds_numpy_objects(texts)) {
    PyObject* counts = counts_of_arrow(parsing, texts, out, lenient);
    // pandas offers its columns as Arrow streams only where pyarrow is
    // installed, and pyarrow refuses some columns it cannot type; to_numpy
    // below still gives the column.
    if (counts != nullptr || !export_failed()) return counts;
    // Looking up an attribute clears a pending exception: keep it aside.
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    if (!PyObject_HasAttrString(texts, "to_numpy")) {
      PyErr_Restore(type, value, traceback);
      return nullptr;
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
  }

  const numpy::Api* np = numpy::api(name);
  if (np == nullptr) return nullptr;
  PyObject* converted = nullptr;  // a pandas Series or Index as NumPy
  if (!PyObject_TypeCheck(texts, reinterpret_cast<PyTypeObject*>(np->ndarray)) &&
      PyObject_HasAttrString(texts, "to_numpy")) {
    converted = PyObject_CallMethod(texts, "to_numpy", nullptr);
    if (converted == nullptr) return nullptr;
    texts = converted;
  }
  if (PyObject_TypeCheck(texts, reinterpret_cast<PyTypeObject*>(np->ndarray))) {
    if (PyObject* elements = object_array_elements(texts)) {
      PyObject* result = counts_of_sequence(parsing, elements, out, lenient);
      Py_DECREF(elements);
      Py_XDECREF(converted);
      return result;
    }
  }
  numpy::TextArray column;
  bool is_array;
  const bool opened = column.open(*np, texts, name, &is_array);
  Py_XDECREF(converted);  // the buffer view holds the array
  if (!opened) return nullptr;
  if (!is_array) {
    if (PyObject* type = type_name(texts)) {
      PyErr_Format(PyExc_TypeError,
                   "%s takes a list or tuple of str or a NumPy array of str or bytes, not '%U'",
                   name, type);
      Py_DECREF(type);
    }
    return nullptr;
  }
  const column::FixedWidthTexts& fixed = column.texts();
  std::int64_t* counts = out.allocate(static_cast<Py_ssize_t>(fixed.count));
  if (counts == nullptr) return nullptr;
  // The scratch of an item's UTF-8, then the copy of a refused text.
  char* scratch = static_cast<char*>(PyMem_Malloc(fixed.scratch_size() + fixed.item_size + 1));
  if (scratch == nullptr) return PyErr_NoMemory();
  Refused refused{scratch + fixed.scratch_size()};
  const auto n = static_cast<std::int64_t>(fixed.count);
  Stop stop;
  // With errors="null" each refused item is missing, and the parse goes on
  // after it.
  for (std::int64_t from = 0;;) {
    column::FixedWidthTexts rest = fixed;
    rest.data += from * fixed.stride;
    rest.count -= static_cast<std::size_t>(from);
    if (rest.count >= kReleaseGilFrom) {
      Py_BEGIN_ALLOW_THREADS
      stop = parsing.fixed_width_counts(rest, scratch, counts + from, &refused);
      Py_END_ALLOW_THREADS
    } else {
      stop = parsing.fixed_width_counts(rest, scratch, counts + from, &refused);
    }
    stop.index += from;
    if (stop.index == n || !lenient) break;
    counts[stop.index] = arrow::kMissing;
    refused.read = false;
    from = stop.index + 1;
  }
  PyObject* element = nullptr;
  if (stop.index != n) {
    // The text as it was read when the parse refused it; an item that was
    // not valid text is read again, and raises what its str raises.
    element = refused.read ? PyUnicode_DecodeUTF8(refused.text,
                                                  static_cast<Py_ssize_t>(refused.size),
                                                  "backslashreplace")
                           : column.item(stop.index);
  }
  PyMem_Free(scratch);
  if (stop.index == n) return out.finish(n);
  const auto index = static_cast<Py_ssize_t>(stop.index);
  if (element == nullptr) {
    add_index(index);
    return nullptr;
  }
  if (stop.fault == Fault::Invalid && !refused.read) {
    // Refused as not valid text, but valid when read again: another thread
    // wrote into the column meanwhile.
    if (PyObject* parsed = parsing.parse_one(element)) {
      Py_DECREF(parsed);
      Py_DECREF(element);
      PyErr_SetString(PyExc_ValueError,
                      "The text changed while the column was read; what was read is not text");
      add_index(index);
      return nullptr;
    }
    Py_DECREF(element);
    add_index(index);
    return nullptr;
  }
  raise_stop(parsing, element, stop);
  Py_DECREF(element);
  return nullptr;
}

namespace {

// Reads format_array's `to`: false when omitted or "list", true for "arrow".
bool wants_arrow_texts(const Arguments& a, const char* name, bool* arrow_out) {
  int choice;
  if (!a.option(1, name, {"list", "arrow"}, &choice)) return false;
  *arrow_out = choice == 1;
  return true;
}

// A NumPy array's counts as print_all and fill_instances read them: NaT,
// NumPy's least count, is missing.
struct NumpyCounts {
  const numpy::DatetimeCounts& counts;
  std::int64_t size() const { return counts.size(); }
  bool missing(std::int64_t i) const { return counts[i] == arrow::kMissing; }
  std::int64_t count(std::int64_t i) const { return counts[i]; }
  column::TimeUnit unit() const { return counts.unit(); }
};

// An Arrow chunk's counts, in the same form: only its validity bitmap makes
// an item missing, and its least count is a value.
struct ArrowCounts {
  const arrow::Counts& counts;
  std::int64_t size() const { return counts.length; }
  bool missing(std::int64_t i) const { return counts.null(i); }
  std::int64_t count(std::int64_t i) const { return counts.count(i); }
  column::TimeUnit unit() const { return counts.unit; }
};

// Prints counts (a source of size() counts of unit(), as NumpyCounts) into an
// Arrow utf8 array, where a missing value is a null, or into a list, which
// refuses it. base is the index of the first count in the whole column.
template <class Counts>
bool print_all(const Formatting& formatting, const Counts& counts, std::int64_t base,
               arrow_capsule::Builder* builder, TextList* list) {
  const column::TimeUnit unit = counts.unit();
  for (std::int64_t i = 0; i < counts.size(); ++i) {
    const bool missing = counts.missing(i);
    const std::int64_t count = counts.count(i);
    column::CountError error{};
    if (builder != nullptr) {
      if (missing) {
        builder->add_text(base + i, 0, true);
        continue;
      }
      TextSink sink(builder->text_end(), TextSink::kCapacity);
      if (formatting.print_one(count, unit, sink, &error)) {
        builder->add_text(base + i, sink.size(), false);
        continue;
      }
    } else {
      if (missing) {
        PyErr_SetString(PyExc_ValueError, "NaT has no text form");
        add_index(static_cast<Py_ssize_t>(base + i));
        return false;
      }
      bool printed = true;
      if (!list->add([&](TextSink& sink) {
            printed = formatting.print_one(count, unit, sink, &error);
          })) {
        add_index(static_cast<Py_ssize_t>(base + i));
        return false;
      }
      if (printed) continue;
    }
    numpy::raise_count_error(error, formatting.messages);
    add_index(static_cast<Py_ssize_t>(base + i));
    return false;
  }
  return true;
}

PyObject* format_arrow(const Formatting& formatting, PyObject* values, bool to_arrow) {
  const char* name = formatting.format_array.function;
  arrow_capsule::Imported imported;
  Py_ssize_t n;
  if (!imported.open(values, name) || !imported.total_length(&n)) return nullptr;
  arrow_capsule::Builder builder;
  if (to_arrow && !builder.texts(n, TextSink::kCapacity)) return nullptr;
  TextList list(to_arrow ? 0 : n);
  if (!list.ok()) return nullptr;
  std::int64_t base = 0;
  for (std::int64_t c = 0; c < imported.chunks(); ++c) {
    const auto opened = arrow::open_counts(imported.schema(), imported.chunk(c));
    if (!opened) {
      arrow_capsule::raise_counts_error(opened.error(), imported.schema(), name);
      return nullptr;
    }
    if (!print_all(formatting, ArrowCounts{opened.value()}, base, to_arrow ? &builder : nullptr,
                   &list)) {
      return nullptr;
    }
    base += opened.value().length;
  }
  return to_arrow ? builder.finish_texts() : list.finish();
}

}  // namespace

PyObject* format_array(const Formatting& formatting, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) {
  const Arguments a(formatting.format_array, args, nargs, kwnames);
  if (!a) return nullptr;
  interp::collect_when_pressed();
  const char* name = formatting.format_array.function;
  bool to_arrow;
  if (!wants_arrow_texts(a, name, &to_arrow)) return nullptr;
  if (arrow_capsule::offers_arrow(a[0])) return format_arrow(formatting, a[0], to_arrow);
  const numpy::Api* np = numpy::api(name);
  if (np == nullptr) return nullptr;
  numpy::DatetimeCounts counts;
  if (!counts.open(*np, a[0], name)) return nullptr;
  if (to_arrow) {
    arrow_capsule::Builder builder;
    if (!builder.texts(counts.size(), TextSink::kCapacity) ||
        !print_all(formatting, NumpyCounts{counts}, 0, &builder, nullptr)) {
      return nullptr;
    }
    return builder.finish_texts();
  }
  TextList texts(counts.size());
  if (!texts.ok()) return nullptr;
  column::CountError error{};
  const Stop stop = formatting.print(counts, texts, &error);
  if (stop.fault == Fault::None) return texts.finish();
  if (stop.fault == Fault::Invalid) {
    PyErr_SetString(PyExc_ValueError, "NaT has no text form");
  } else if (stop.fault == Fault::OutOfRange) {
    numpy::raise_count_error(error, formatting.messages);
  }
  add_index(stop.index);
  return nullptr;
}

namespace {

// Puts into result[base + i] the instance of each of counts (a source as
// print_all reads), None for a missing one; false, with the exception set and
// the index of the count that stopped it in *stopped, for a count the class
// refuses.
template <class Counts>
bool fill_instances(const Converting& converting, const Counts& counts, Py_ssize_t base,
                    PyObject* result, Py_ssize_t* stopped) {
  const column::TimeUnit unit = counts.unit();
  const auto n = static_cast<Py_ssize_t>(counts.size());
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* value;
    if (counts.missing(i)) {
      Py_INCREF(Py_None);
      value = Py_None;
    } else {
      column::CountError error{};
      value = converting.from_count(*converting.cls, counts.count(i), unit, &error);
      if (value == nullptr) {
        if (!PyErr_Occurred()) numpy::raise_count_error(error, converting.messages);
        *stopped = base + i;
        add_index(base + i);
        return false;
      }
    }
    PyList_SET_ITEM(result, base + i, value);
  }
  return true;
}

PyObject* instances_of_arrow(const Converting& converting, PyObject* column) {
  const char* name = converting.from_array.function;
  arrow_capsule::Imported imported;
  Py_ssize_t n;
  if (!imported.open(column, name) || !imported.total_length(&n)) return nullptr;
  PyObject* result = PyList_New(n);
  if (result == nullptr) return nullptr;
  Py_ssize_t base = 0;
  for (std::int64_t c = 0; c < imported.chunks(); ++c) {
    const auto opened = arrow::open_counts(imported.schema(), imported.chunk(c));
    Py_ssize_t stopped = base;
    if (!opened) {
      arrow_capsule::raise_counts_error(opened.error(), imported.schema(), name);
    } else if (fill_instances(converting, ArrowCounts{opened.value()}, base, result, &stopped)) {
      base += static_cast<Py_ssize_t>(opened.value().length);
      continue;
    }
    drop_partial(result, stopped);
    return nullptr;
  }
  return result;
}

}  // namespace

PyObject* from_array(const Converting& converting, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames) {
  const Arguments a(converting.from_array, args, nargs, kwnames);
  if (!a) return nullptr;
  interp::collect_when_pressed();
  if (arrow_capsule::offers_arrow(a[0])) return instances_of_arrow(converting, a[0]);
  const char* name = converting.from_array.function;
  const numpy::Api* np = numpy::api(name);
  if (np == nullptr) return nullptr;
  numpy::DatetimeCounts counts;
  if (!counts.open(*np, a[0], name)) return nullptr;
  PyObject* result = PyList_New(counts.size());
  if (result == nullptr) return nullptr;
  Py_ssize_t stopped;
  if (!fill_instances(converting, NumpyCounts{counts}, 0, result, &stopped)) {
    drop_partial(result, stopped);
    return nullptr;
  }
  return result;
}

namespace {

// The values to_array reads at a time: on PyPy each chunk's elements are
// copied into the C API's form, which for a whole long list would cost
// hundreds of bytes a value at once.
constexpr Py_ssize_t kValuesChunk = 4096;

// Fills counts with the count of each of the n values of a list or tuple
// (kMissing for None). Returns n, or the index at which it stopped with the
// exception set.
Py_ssize_t counts_of_values(const Converting& converting, PyObject* sequence, Py_ssize_t n,
                            std::int64_t* counts) {
  for (Py_ssize_t first = 0; first < n; first += kValuesChunk) {
    const Py_ssize_t end = first + kValuesChunk < n ? first + kValuesChunk : n;
    PyObject* const* items;
    PyObject* holder;
    bool changed = false;
    if (sequence_size(sequence) != n ||
        !interp::element_items(sequence, first, end, &items, &holder, &changed)) {
      if (!PyErr_Occurred()) {
        PyErr_SetString(PyExc_RuntimeError, "values changed size during the call");
      }
      return first;
    }
    for (Py_ssize_t i = first; i < end; ++i) {
      PyObject* item = items[i];
      if (item == Py_None) {
        counts[i] = arrow::kMissing;
        continue;
      }
      bool refused = false;
      if (!is_instance(*converting.cls, item)) {
        raise_type_mismatch(item, converting.cls->name);
        refused = true;
      } else if (!converting.to_count(item, &counts[i])) {
        if (PyObject* text = PyObject_Str(item)) {
          numpy::raise_outside_nanos(text);
          Py_DECREF(text);
        }
        refused = true;
      }
      if (refused) {
        Py_XDECREF(holder);
        return i;
      }
    }
    Py_XDECREF(holder);
  }
  return n;
}

}  // namespace

PyObject* to_array(const Converting& converting, PyObject* const* args, Py_ssize_t nargs,
                   PyObject* kwnames) {
  const Arguments a(converting.to_array, args, nargs, kwnames);
  if (!a) return nullptr;
  interp::collect_when_pressed();
  const char* name = converting.to_array.function;
  bool to_arrow;
  if (!wants_arrow(a, name, &to_arrow)) return nullptr;
  PyObject* sequence = is_sequence(a[0]) ? exact_sequence(a[0]) : PySequence_List(a[0]);
  if (sequence == nullptr) return nullptr;
  const Py_ssize_t n = sequence_size(sequence);
  CountsOutput out(name, converting.nanos, to_arrow, false);
  // Making the output may run Python code (numpy.empty can be replaced),
  // which may change the values; counts_of_values checks their size.
  std::int64_t* counts = out.allocate(n);
  const Py_ssize_t stopped =
      counts == nullptr ? -1 : counts_of_values(converting, sequence, n, counts);
  Py_DECREF(sequence);
  if (stopped == -1) return nullptr;
  if (stopped != n) {
    add_index(stopped);
    return nullptr;
  }
  return out.finish(n);
}

}  // namespace quorvane::binding::bulk
