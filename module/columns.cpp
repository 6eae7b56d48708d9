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
#ifdef PYPY_VERSION
    // One element, not the whole list, in the C API's form.
    PyObject* one = exact_items(sequence, stop.index, stop.index + 1);
    if (one == nullptr) {
      add_index(stop.index);
      return nullptr;
    }
    element = PyList_GET_SIZE(one) == 1 ? PyList_GET_ITEM(one, 0) : nullptr;
    Py_XINCREF(element);
    Py_DECREF(one);
#else
    element = sequence_item(sequence, stop.index);
    Py_INCREF(element);
#endif
  }
  raise_stop(parsing, element, stop);
  Py_XDECREF(element);
  return nullptr;
}

}  // namespace

#ifdef PYPY_VERSION

// A str made through the C API costs PyPy an object of its emulation's own
// besides the str. So the texts of a chunk are gathered into one text, with
// the width of each, and a loop of Python code, which PyPy's JIT compiles,
// cuts it into the list's strs: a third cheaper than splitting the text with
// PyUnicode_Split.
constexpr Py_ssize_t kTextsPerChunk = 1 << 15;

constexpr const char* kCutterSource = R"(
def new_list(size):
    return [None] * size

def cut(texts, first, joined, widths):
    end = 0
    i = first
    for width in widths:
        start = end
        end += width
        texts[i] = joined[start:end]
        i += 1
)";

struct Cutter {
  PyObject* new_list;
  PyObject* cut;
};

// Made on first use and kept for the life of the process.
const Cutter* cutter() {
  static Cutter made{};
  if (made.cut != nullptr) return &made;
  PyObject* found[2];
  if (!define_functions(kCutterSource, {"new_list", "cut"}, found)) return nullptr;
  if (made.cut != nullptr) {
    for (PyObject* function : found) Py_DECREF(function);
  } else {
    made = {found[0], found[1]};
  }
  return &made;
}

static_assert(TextSink::kCapacity <= UINT8_MAX, "a text's width is kept in a byte");

TextList::TextList(Py_ssize_t n) : list_(nullptr) {
  const Cutter* c = cutter();
  if (c == nullptr) return;
  list_ = PyObject_CallFunction(c->new_list, "n", n);
  if (list_ == nullptr) return;
  const auto texts = static_cast<std::size_t>(n < kTextsPerChunk ? n : kTextsPerChunk);
  // The widths first, then the texts.
  widths_ = static_cast<unsigned char*>(PyMem_Malloc(texts * (TextSink::kCapacity + 1) + 1));
  if (widths_ == nullptr) {
    Py_CLEAR(list_);
    PyErr_NoMemory();
    return;
  }
  joined_ = reinterpret_cast<char*>(widths_ + texts);
}

TextList::~TextList() {
  Py_XDECREF(list_);
  PyMem_Free(widths_);
}

bool TextList::added(std::size_t width) {
  used_ += width;
  widths_[pending_] = static_cast<unsigned char>(width);
  ++size_;
  return ++pending_ < kTextsPerChunk || flush();
}

bool TextList::flush() {
  if (pending_ == 0) return true;
  const Cutter* c = cutter();
  PyObject* joined = PyUnicode_FromStringAndSize(joined_, static_cast<Py_ssize_t>(used_));
  PyObject* widths =
      joined == nullptr
          ? nullptr
          : PyBytes_FromStringAndSize(reinterpret_cast<const char*>(widths_), pending_);
  PyObject* status = widths == nullptr ? nullptr
                                       : PyObject_CallFunction(c->cut, "OnOO", list_,
                                                               size_ - pending_, joined, widths);
  Py_XDECREF(joined);
  Py_XDECREF(widths);
  Py_XDECREF(status);
  used_ = 0;
  pending_ = 0;
  return status != nullptr;
}

PyObject* TextList::finish() {
  if (!flush()) return nullptr;
  PyObject* list = list_;
  list_ = nullptr;
  return list;
}

#else

TextList::TextList(Py_ssize_t n) : list_(PyList_New(n)) {}

TextList::~TextList() {
  if (list_ != nullptr) drop_partial(list_, size_);
}

PyObject* TextList::finish() {
  PyObject* list = list_;
  list_ = nullptr;
  return list;
}

#endif

#ifdef PYPY_VERSION
// Run at the interpreter's level, where list's, tuple's and str's own
// slicing read what the objects hold whatever their subclasses override.
constexpr const char* kExactSource = R"(
def exact_items(texts, first, end):
    if issubclass(type(texts), list):
        items = list.__getitem__(texts, slice(first, end))
    else:
        items = list(tuple.__getitem__(texts, slice(first, end)))
    i = 0
    for item in items:
        kind = type(item)
        if kind is not str and issubclass(kind, str):
            items[i] = str.__getitem__(item, slice(None))
        i += 1
    return items

def exact_str(text):
    return str.__getitem__(text, slice(None))
)";

// Made on first use and kept for the life of the process.
PyObject* const* exact_functions() {
  static PyObject* made[2] = {};
  if (made[0] != nullptr) return made;
  PyObject* found[2];
  if (!define_functions(kExactSource, {"exact_items", "exact_str"}, found)) return nullptr;
  if (made[0] != nullptr) {
    for (PyObject* function : found) Py_DECREF(function);
  } else {
    made[0] = found[0];
    made[1] = found[1];
  }
  return made;
}

PyObject* exact_items(PyObject* sequence, Py_ssize_t first, Py_ssize_t end) {
  PyObject* const* functions = exact_functions();
  return functions == nullptr
             ? nullptr
             : PyObject_CallFunction(functions[0], "Onn", sequence, first, end);
}

PyObject* exact_str(PyObject* str) {
  PyObject* const* functions = exact_functions();
  return functions == nullptr ? nullptr : PyObject_CallFunctionObjArgs(functions[1], str, nullptr);
}

const char* joined_texts(PyObject* sequence, Py_ssize_t first, Py_ssize_t end, PyObject** owner,
                         std::size_t* size) {
  static PyObject* newline = PyUnicode_InternFromString("\n");
  if (newline == nullptr) return nullptr;
  PyObject* chunk = PySequence_GetSlice(sequence, first, end);  // the sequence is exact
  if (chunk == nullptr) return nullptr;
  PyObject* joined = PyUnicode_Join(newline, chunk);
  Py_DECREF(chunk);
  Py_ssize_t length;
  const char* text = joined == nullptr ? nullptr : PyUnicode_AsUTF8AndSize(joined, &length);
  if (text == nullptr) {
    // A bad element: read one by one, it raises its own error at its index.
    Py_XDECREF(joined);
    PyErr_Clear();
    return nullptr;
  }
  // As many separators as the join put in, unless an element holds one.
  const char* at = text;
  const char* const text_end = text + length;
  Py_ssize_t separators = 0;
  while ((at = static_cast<const char*>(std::memchr(at, '\n', text_end - at))) != nullptr) {
    ++separators;
    ++at;
  }
  if (separators != end - first - 1) {
    Py_DECREF(joined);
    return nullptr;
  }
  *owner = joined;
  *size = static_cast<std::size_t>(length);
  return text;
}
#endif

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
