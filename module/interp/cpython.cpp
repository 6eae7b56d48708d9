// The seam on CPython; see module/interp.h.
#include "module/interp/interp.h"

#include <cstdarg>
#include <cstring>

#include "module/interp/static_types.h"

namespace quorvane::interp {

#if PY_VERSION_HEX >= 0x030A0000

namespace {
// Room for a class's own slots and those every class gets.
constexpr int kMaxSlots = 24;
}  // namespace

// A heap type from its PyType_Spec, its methods replaced by the given table.
PyTypeObject* make_type(const TypeParts& parts) {
  PyType_Slot slots[kMaxSlots];
  int n = 0;
  // First, so that a class that releases what its instances hold gives its own.
  slots[n++] = {Py_tp_dealloc, reinterpret_cast<void*>(deallocate)};
  for (const PyType_Slot* s = parts.spec->slots; s->slot != 0; ++s) {
    if (s->slot != Py_tp_methods) slots[n++] = *s;
  }
  slots[n++] = {Py_tp_methods, parts.methods};
  unsigned long flags = Py_TPFLAGS_IMMUTABLETYPE;
  if (parts.constructor != nullptr) {
    slots[n++] = {Py_tp_new, reinterpret_cast<void*>(parts.new_slot)};
  } else {
    flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
  }
  assert(n < kMaxSlots);
  slots[n] = {0, nullptr};
  PyType_Spec spec = *parts.spec;
  spec.flags |= static_cast<unsigned int>(flags);
  spec.slots = slots;
  auto* type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
  if (type == nullptr) {
    delete[] parts.methods;
    return nullptr;
  }
  // Calls of the class then skip the argument tuple and dictionary.
  type->tp_vectorcall = parts.constructor;
  return type;
}

void discard(PyTypeObject* type) { Py_DECREF(type); }

#else

// CPython 3.9's static types need nothing beyond what PyType_Ready gives them
// but the fast-call constructor.
PyTypeObject* make_type(const TypeParts& parts) {
  return make_static_type(
      parts, [](PyTypeObject*) { return 0; },
      [](PyTypeObject* type, const TypeParts& made) {
        type->tp_vectorcall = made.constructor;
        return 0;
      });
}

void discard(PyTypeObject*) {}

#endif

// The qualified name CPython keeps is always a str: its __qualname__ setter
// refuses anything else.
PyObject* type_name(PyObject* object) {
  PyTypeObject* type = Py_TYPE(object);
#if PY_VERSION_HEX >= 0x030B0000
  return PyType_GetQualName(type);
#else
  // CPython 3.9 and 3.10 have no PyType_GetQualName. A heap type keeps its
  // qualified name; a static type's is the last part of its dotted tp_name.
  // Reading the attribute instead could run a metaclass's Python code.
  if (PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE)) {
    PyObject* name = reinterpret_cast<PyHeapTypeObject*>(type)->ht_qualname;
    Py_INCREF(name);
    return name;
  }
  const char* dot = std::strrchr(type->tp_name, '.');
  return PyUnicode_FromString(dot != nullptr ? dot + 1 : type->tp_name);
#endif
}

#if PY_VERSION_HEX >= 0x030D0000

int long_to_le128(PyObject* integer, unsigned char (&bytes)[16]) {
  // Returns the size the value needs, sign bit included, even when that is
  // more than the buffer holds: overflow is the caller's to report.
  const Py_ssize_t needed =
      PyLong_AsNativeBytes(integer, bytes, sizeof bytes, Py_ASNATIVEBYTES_LITTLE_ENDIAN);
  if (needed < 0) return -1;
  if (needed > static_cast<Py_ssize_t>(sizeof bytes)) {
    PyErr_SetString(PyExc_OverflowError, "int too big to convert");
    return -1;
  }
  return 0;
}

PyObject* long_from_le128(const unsigned char (&bytes)[16]) {
  return PyLong_FromNativeBytes(bytes, sizeof bytes, Py_ASNATIVEBYTES_LITTLE_ENDIAN);
}

#else

// No public call before 3.13; the private one is stable up to 3.12.
int long_to_le128(PyObject* integer, unsigned char (&bytes)[16]) {
  return _PyLong_AsByteArray(reinterpret_cast<PyLongObject*>(integer), bytes, sizeof bytes,
                             /*little_endian=*/1, /*is_signed=*/1);
}

PyObject* long_from_le128(const unsigned char (&bytes)[16]) {
  return _PyLong_FromByteArray(bytes, sizeof bytes, /*little_endian=*/1, /*is_signed=*/1);
}

#endif

#if PY_VERSION_HEX >= 0x030B0000

void add_exception_note(const char* format, ...) {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value != nullptr) {
    std::va_list arguments;
    va_start(arguments, format);
    PyObject* note = PyUnicode_FromFormatV(format, arguments);
    va_end(arguments);
    if (note != nullptr) {
      Py_XDECREF(PyObject_CallMethod(value, "add_note", "O", note));
      Py_DECREF(note);
    }
    // A note that cannot be added (no memory, no stack) is left out.
    PyErr_Clear();
  }
  PyErr_Restore(type, value, traceback);
}

#else

void add_exception_note(const char*, ...) {}

#endif

bool audit_open(const char* path, int flags) {
  return PySys_Audit("open", "ssi", path, "r", flags) == 0;
}

bool hold_outside_memory(std::size_t) { return true; }

// The whole text of an exact str is the str itself; of a subclass, a copy.
PyObject* exact_str(PyObject* str) {
  return PyUnicode_Substring(str, 0, PyUnicode_GET_LENGTH(str));
}

PyObject* element_at(PyObject* sequence, Py_ssize_t i, bool*) {
  PyObject* element = PySequence_Fast_GET_ITEM(sequence, i);
  Py_INCREF(element);
  return element;
}

TextList::~TextList() {
  if (list_ == nullptr) return;
  // The slots not filled get None first, so that no code ever sees a list
  // with holes.
  for (Py_ssize_t i = size_; i < PyList_GET_SIZE(list_); ++i) {
    Py_INCREF(Py_None);
    PyList_SET_ITEM(list_, i, Py_None);
  }
  Py_DECREF(list_);
}

}  // namespace quorvane::interp
