// The seam on PyPy; see module/interp.h.
#include "module/interp/interp.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "module/interp/static_types.h"

namespace quorvane::interp {
namespace {

// PyPy 3.9 (7.3.x) lets extension objects take new attributes even without a __dict__.
int refuse_setattr(PyObject* self, PyObject* name, PyObject*) {
  if (PyObject_HasAttr(reinterpret_cast<PyObject*>(Py_TYPE(self)), name)) {
    PyErr_Format(PyExc_AttributeError, "attribute '%U' of '%s' objects is not writable", name,
                 Py_TYPE(self)->tp_name);
  } else {
    PyErr_Format(PyExc_AttributeError, "'%s' object has no attribute '%U'", Py_TYPE(self)->tp_name,
                 name);
  }
  return -1;
}

// The metatype of the classes, made on first use.
PyTypeObject immutable_type{};

// The first of bases that is one of the module's classes, or nullptr.
PyTypeObject* sealed_base(PyObject* bases) {
  if (!PyTuple_Check(bases)) return nullptr;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(bases); ++i) {
    PyObject* base = PyTuple_GET_ITEM(bases, i);
    if (Py_IS_TYPE(base, &immutable_type)) return reinterpret_cast<PyTypeObject*>(base);
  }
  return nullptr;
}

// PyPy 3.9 (7.3.x) takes no notice of a missing base-type flag, so the metatype refuses
// to make a subclass, whatever the other bases are: the class statement
// calls it with the bases.
PyObject* refuse_subclass_creation(PyTypeObject*, PyObject* args, PyObject*) {
  PyTypeObject* base = nullptr;
  if (PyTuple_Check(args) && PyTuple_GET_SIZE(args) == 3) {
    base = sealed_base(PyTuple_GET_ITEM(args, 1));
  }
  if (base == nullptr) {
    PyErr_SetString(PyExc_TypeError, "cannot create 'quorvane.ImmutableType' instances");
  } else {
    PyErr_Format(PyExc_TypeError, "type '%s' is not an acceptable base type", base->tp_name);
  }
  return nullptr;
}

// PyPy 3.9 (7.3.x) refuses to set the attributes of a static type itself, but not to
// delete them; the metatype refuses both.
int refuse_class_setattr(PyObject* type, PyObject* name, PyObject*) {
  PyErr_Format(PyExc_TypeError, "cannot set %R attribute of immutable type '%s'", name,
               reinterpret_cast<PyTypeObject*>(type)->tp_name);
  return -1;
}

PyTypeObject* metatype() {
  if (immutable_type.tp_name == nullptr) {
    Py_SET_REFCNT(&immutable_type, 1);
    immutable_type.tp_name = "quorvane.ImmutableType";
    immutable_type.tp_basicsize = PyType_Type.tp_basicsize;
    immutable_type.tp_flags = Py_TPFLAGS_DEFAULT;
    immutable_type.tp_base = &PyType_Type;
    immutable_type.tp_new = refuse_subclass_creation;
    immutable_type.tp_setattro = refuse_class_setattr;
    if (PyType_Ready(&immutable_type) < 0) {
      immutable_type.tp_name = nullptr;
      return nullptr;
    }
  }
  return &immutable_type;
}

// A subclass made past the metatype (type.__new__ called with it directly)
// still meets this when it is created.
PyObject* refuse_subclass(PyObject* base, PyObject*, PyObject*) {
  PyErr_Format(PyExc_TypeError, "type '%s' is not an acceptable base type",
               reinterpret_cast<PyTypeObject*>(base)->tp_name);
  return nullptr;
}

PyMethodDef refuse_subclass_def = {
    .ml_name = "__init_subclass__",
    .ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(refuse_subclass)),
    .ml_flags = METH_VARARGS | METH_KEYWORDS,
    .ml_doc = nullptr};

// PyPy 3.9 (7.3.x) gives every extension object a __dict__ that would take attributes.
PyObject* refuse_dict(PyObject* self, void*) {
  PyErr_Format(PyExc_AttributeError, "'%s' object has no attribute '__dict__'",
               Py_TYPE(self)->tp_name);
  return nullptr;
}

PyGetSetDef refuse_dict_def = {
    .name = "__dict__", .get = refuse_dict, .set = nullptr, .doc = nullptr, .closure = nullptr};

int add_to_dict(PyTypeObject* type, const char* name, PyObject* value) {
  if (value == nullptr) return -1;
  const int status = PyDict_SetItemString(type->tp_dict, name, value);
  Py_DECREF(value);
  return status;
}

// What the type flags PyPy 3.9 (7.3.x) lacks give the type on CPython: no instance
// dictionary, no subclass. And the doc, which PyPy leaves out.
int seal(PyTypeObject* type) {
  if (type->tp_doc != nullptr &&
      add_to_dict(type, "__doc__", PyUnicode_FromString(type->tp_doc)) < 0) {
    return -1;
  }
  if (add_to_dict(type, "__dict__", PyDescr_NewGetSet(type, &refuse_dict_def)) < 0) return -1;
  if (take_tuples_as_lists(type) < 0) return -1;
  PyObject* function = PyCFunction_NewEx(&refuse_subclass_def, reinterpret_cast<PyObject*>(type),
                                         nullptr);
  if (function == nullptr) return -1;
  PyObject* method = PyClassMethod_New(function);
  Py_DECREF(function);
  return add_to_dict(type, "__init_subclass__", method);
}

// A static type on PyPy: of the refusing metatype, refusing new attributes on
// its instances.
int prepare_static_type(PyTypeObject* type) {
  PyTypeObject* meta = metatype();
  if (meta == nullptr) return -1;
  Py_SET_TYPE(type, meta);
  type->tp_setattro = refuse_setattr;
  return 0;
}

}  // namespace

// A static type of the refusing metatype, refusing new attributes on its
// instances; its doc, and the refusals the type flags would give, added once
// it is ready.
PyTypeObject* make_type(const TypeParts& parts) {
  return make_static_type(parts, prepare_static_type,
                          [](PyTypeObject* type, const TypeParts&) { return seal(type); });
}

void discard(PyTypeObject*) {}

// PyPy 3.9 (7.3.x) asks the type, so a metaclass may answer anything; the
// name the type was made with then stands in.
PyObject* type_name(PyObject* object) {
  PyObject* qualname =
      PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__qualname__");
  if (qualname == nullptr || PyUnicode_Check(qualname)) return qualname;
  Py_DECREF(qualname);
  return PyUnicode_FromString(Py_TYPE(object)->tp_name);
}

// PyPy 3.9 (7.3.x) has no public call; the private one is stable.
int long_to_le128(PyObject* integer, unsigned char (&bytes)[16]) {
  return _PyLong_AsByteArray(reinterpret_cast<PyLongObject*>(integer), bytes, sizeof bytes,
                             /*little_endian=*/1, /*is_signed=*/1);
}

PyObject* long_from_le128(const unsigned char (&bytes)[16]) {
  return _PyLong_FromByteArray(bytes, sizeof bytes, /*little_endian=*/1, /*is_signed=*/1);
}

void add_exception_note(const char*, ...) {}

bool audit_open(const char* path, int flags) {
  PyObject* sys = PyImport_ImportModule("sys");
  if (sys == nullptr) return false;
  PyObject* result = PyObject_CallMethod(sys, "audit", "ssi", "open", path, "r", flags);
  Py_DECREF(sys);
  Py_XDECREF(result);
  return result != nullptr;
}

bool hold_outside_memory(std::size_t bytes) {
  static PyObject* add_memory_pressure = nullptr;
  if (add_memory_pressure == nullptr) {
    PyObject* pypy = PyImport_ImportModule("__pypy__");
    if (pypy == nullptr) return false;
    add_memory_pressure = PyObject_GetAttrString(pypy, "add_memory_pressure");
    Py_DECREF(pypy);
    if (add_memory_pressure == nullptr) return false;
  }
  PyObject* result = PyObject_CallFunction(add_memory_pressure, "n",
                                           static_cast<Py_ssize_t>(bytes));
  Py_XDECREF(result);
  return result != nullptr;
}

bool define_functions(const char* source, std::initializer_list<const char*> names,
                      PyObject** out) {
  PyObject* globals = PyDict_New();
  if (globals == nullptr) return false;
  PyObject* run = PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins()) == 0
                      ? PyRun_String(source, Py_file_input, globals, globals)
                      : nullptr;
  bool found = run != nullptr;
  std::size_t count = 0;
  for (const char* name : names) {
    if (!found) break;
    PyObject* function = PyDict_GetItemString(globals, name);
    if (function == nullptr) {
      found = false;
      PyErr_Format(PyExc_SystemError, "no function %s in quorvane's own Python code", name);
      break;
    }
    Py_INCREF(function);
    out[count++] = function;
  }
  if (!found) {
    for (std::size_t i = 0; i < count; ++i) Py_CLEAR(out[i]);
  }
  Py_XDECREF(run);
  Py_DECREF(globals);
  return found;
}

namespace {

// A str made through the C API costs PyPy 3.9 (7.3.x) an object of its emulation's own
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

}  // namespace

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

namespace {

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

from __pypy__ import strategy
from array import array

def joined_texts(texts, first, end):
    chunk = texts[first:end]
    gaps = None
    # A list stored as ASCII strs holds exact strs only.
    if type(chunk) is not list or strategy(chunk) != "AsciiListStrategy":
        i = 0
        for item in chunk:
            kind = type(item)
            if kind is not str and not issubclass(kind, str):
                if not (item is None or issubclass(kind, float) and float.__ne__(item, item)):
                    return None
                if gaps is None:
                    gaps = []
                gaps.append(i)
            i += 1
        # Joined from a new list of strs alone, which PyPy stores unboxed: a
        # list that ever held None stays boxed, and joins at a third of the
        # speed.
        chunk = ["" if item is None or issubclass(type(item), float) else item
                 for item in chunk]
    # Joined by a character that no text holds, so that C can cut them apart:
    # a newline, or a NUL where a text holds one (as lines read from a file
    # end in one).
    for separator in "\n\0":
        joined = separator.join(chunk)
        if joined.count(separator) == len(chunk) - 1:
            try:
                joined.encode()
            except UnicodeEncodeError:
                return None
            return joined, gaps and array("H", gaps).tobytes(), separator == "\0"
    return None
)";

// Made on first use and kept for the life of the process.
PyObject* const* exact_functions() {
  static PyObject* made[3] = {};
  if (made[0] != nullptr) return made;
  PyObject* found[3];
  if (!define_functions(kExactSource, {"exact_items", "exact_str", "joined_texts"}, found)) {
    return nullptr;
  }
  if (made[0] != nullptr) {
    for (PyObject* function : found) Py_DECREF(function);
  } else {
    std::copy(std::begin(found), std::end(found), made);
  }
  return made;
}

}  // namespace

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

PyObject* element_at(PyObject* sequence, Py_ssize_t i, bool* raised) {
  PyObject* one = exact_items(sequence, i, i + 1);
  if (one == nullptr) {
    *raised = true;
    return nullptr;
  }
  PyObject* element = PyList_GET_SIZE(one) == 1 ? PyList_GET_ITEM(one, 0) : nullptr;
  Py_XINCREF(element);
  Py_DECREF(one);
  return element;
}

const char* joined_texts(PyObject* sequence, Py_ssize_t first, Py_ssize_t end, PyObject** owner,
                         std::size_t* size, char* separator, const std::uint16_t** gaps,
                         Py_ssize_t* gap_count) {
  // PyPy 3.9 (7.3.x)'s str.join also takes any object with a buffer (a bytearray, a
  // NumPy scalar) and joins its raw bytes as text: the elements are checked
  // to be strs (or plain missing data) first, at once where the list's
  // storage says so, else by a loop of Python code the JIT compiles.
  PyObject* const* functions = exact_functions();
  PyObject* result = functions == nullptr
                         ? nullptr
                         : PyObject_CallFunction(functions[2], "Onn", sequence, first, end);
  Py_ssize_t length;
  const char* text = result != nullptr && PyTuple_Check(result)
                         ? PyUnicode_AsUTF8AndSize(PyTuple_GET_ITEM(result, 0), &length)
                         : nullptr;
  if (text == nullptr) {
    // A bad element: read one by one, it raises its own error at its index.
    Py_XDECREF(result);
    PyErr_Clear();
    return nullptr;
  }
  *separator = PyTuple_GET_ITEM(result, 2) == Py_True ? '\0' : '\n';
  *owner = result;
  *size = static_cast<std::size_t>(length);
  // The UTF-8 is a C copy that lives as long as the str's C twin, which PyPy
  // frees only when it collects the str.
  spend_external(*size);
  // The indices as machine uint16s, read without an object for each.
  PyObject* indices = PyTuple_GET_ITEM(result, 1);
  *gap_count = 0;
  if (PyBytes_Check(indices)) {
    *gaps = reinterpret_cast<const std::uint16_t*>(PyBytes_AS_STRING(indices));
    *gap_count = PyBytes_GET_SIZE(indices) / static_cast<Py_ssize_t>(sizeof(std::uint16_t));
  }
  return text;
}

}  // namespace quorvane::interp
