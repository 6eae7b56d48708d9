// The column methods' argument handling, result arrays and errors.
#include "module/columns.h"

namespace quorvane::binding::columns {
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
    case Fault::NotStr:
      raise_type_mismatch(element, "str");
      break;
    case Fault::Invalid:
      if (PyObject* parsed = parsing.parse_one(element)) {
        Py_DECREF(parsed);
        return raise_internal_error("a text refused in a column parses on its own");
      }
      break;
    case Fault::OutOfRange:
      numpy::raise_outside_nanos(element);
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
  const Arguments a(*parsing.parse_many, args, nargs, kwnames);
  if (!a) return nullptr;
  PyObject* texts = a[0];
  PyObject* sequence;
  if (is_sequence(texts)) {
    sequence = exact_sequence(texts);
    if (sequence == nullptr) return nullptr;
  } else if (PyUnicode_Check(texts)) {
    // A str iterates over its characters, which is never what was meant.
    PyErr_Format(PyExc_TypeError, "%s takes an iterable of str, not a single str",
                 parsing.parse_many->function);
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

PyObject* parse_array(const Parsing& parsing, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) {
  const Arguments a(*parsing.parse_array, args, nargs, kwnames);
  if (!a) return nullptr;
  const char* name = parsing.parse_array->function;
  const numpy::Api* np = numpy::api(name);
  if (np == nullptr) return nullptr;
  PyObject* dtype = parsing.nanos ? np->nanos : np->days;
  PyObject* texts = a[0];
  numpy::NewCounts counts;

  if (is_sequence(texts)) {
    texts = exact_sequence(texts);  // held while NumPy makes the array, which may run any code
    if (texts == nullptr) return nullptr;
    const Py_ssize_t n = sequence_size(texts);
    if (!counts.make(*np, n, name)) {
      Py_DECREF(texts);
      return nullptr;
    }
    const Stop stop = parsing.counts(texts, n, counts.data());
    if (stop.fault != Fault::None) {
      raise_at_element(parsing, texts, stop);
      Py_DECREF(texts);
      return nullptr;
    }
    Py_DECREF(texts);
    return counts.finish(*np, dtype);
  }

  numpy::TextArray column;
  bool is_array;
  if (!column.open(*np, texts, name, &is_array)) return nullptr;
  if (!is_array) {
    PyErr_Format(PyExc_TypeError,
                 "%s takes a list or tuple of str or a NumPy array of str or bytes, not '%s'",
                 name, Py_TYPE(texts)->tp_name);
    return nullptr;
  }
  const column::FixedWidthTexts& fixed = column.texts();
  if (!counts.make(*np, static_cast<Py_ssize_t>(fixed.count), name)) return nullptr;
  // The scratch of an item's UTF-8, then the copy of a refused text.
  char* scratch = static_cast<char*>(PyMem_Malloc(fixed.scratch_size() + fixed.item_size + 1));
  if (scratch == nullptr) return PyErr_NoMemory();
  Refused refused{scratch + fixed.scratch_size()};
  column::Stop stop;
  if (fixed.count >= kReleaseGilFrom) {
    Py_BEGIN_ALLOW_THREADS
    stop = parsing.fixed_width_counts(fixed, scratch, counts.data(), &refused);
    Py_END_ALLOW_THREADS
  } else {
    stop = parsing.fixed_width_counts(fixed, scratch, counts.data(), &refused);
  }
  PyObject* element = nullptr;
  if (stop.index != fixed.count) {
    // The text as it was read when the parse refused it; an item that was
    // not valid text is read again, and raises what its str raises.
    element = refused.read ? PyUnicode_DecodeUTF8(refused.text,
                                                  static_cast<Py_ssize_t>(refused.size),
                                                  "backslashreplace")
                           : column.item(stop.index);
  }
  PyMem_Free(scratch);
  if (stop.index == fixed.count) return counts.finish(*np, dtype);
  const auto index = static_cast<Py_ssize_t>(stop.index);
  if (element == nullptr) {
    add_index(index);
    return nullptr;
  }
  const Fault fault = stop.outcome == column::Outcome::OutOfRange ? Fault::OutOfRange
                                                                   : Fault::Invalid;
  if (fault == Fault::Invalid && !refused.read) {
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
  raise_stop(parsing, element, {index, fault});
  Py_DECREF(element);
  return nullptr;
}

PyObject* format_array(const Formatting& formatting, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) {
  const Arguments a(*formatting.format_array, args, nargs, kwnames);
  if (!a) return nullptr;
  const char* name = formatting.format_array->function;
  const numpy::Api* np = numpy::api(name);
  if (np == nullptr) return nullptr;
  numpy::DatetimeCounts counts;
  if (!counts.open(*np, a[0], name)) return nullptr;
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

}  // namespace quorvane::binding::columns
