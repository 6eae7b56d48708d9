// The inline half of the seam on CPython; see module/interp.h.
#pragma once

#include <cassert>
#include <cstring>

namespace quorvane::interp {

inline PyObject* allocate(PyTypeObject* type) {
  auto* object =
      static_cast<PyObject*>(PyObject_Malloc(static_cast<std::size_t>(type->tp_basicsize)));
  if (object == nullptr) return PyErr_NoMemory();
  return PyObject_Init(object, type);
}

template <class Construct>
PyObject* guarded_construction(Construct construct) {
  return construct();
}

inline PyObject* ascii_str(std::string_view text) {
  PyObject* result = PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127);
  if (result != nullptr) std::memcpy(PyUnicode_1BYTE_DATA(result), text.data(), text.size());
  return result;
}

// A first pass measures the text, the second prints it straight into a str
// of that length.
template <class Print>
PyObject* printed_str(Print print_to) {
  TextSink measure = TextSink::measuring();
  if (!print_to(measure)) return nullptr;
  PyObject* result = PyUnicode_New(static_cast<Py_ssize_t>(measure.size()), 127);
  if (result == nullptr) return nullptr;
  TextSink direct(reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(result)), measure.size());
  print_to(direct);
  assert(direct.size() == measure.size() && !direct.overflowed());
  return result;
}

inline bool needs_exact_copy(PyObject*) { return false; }

// Never a copy to keep, so nothing to set on binding.
class StrCopies {
 public:
  void start(int) {}
  int count() const { return 0; }
  bool any() const { return false; }
  bool keep(PyObject* copy) {
    Py_DECREF(copy);
    return true;
  }
  void release() {}
};

inline PyObject* exact_sequence(PyObject* texts) {
  Py_INCREF(texts);
  return texts;
}

inline bool element_items(PyObject* sequence, Py_ssize_t, Py_ssize_t, PyObject* const** items,
                          PyObject** holder, bool*) {
  *items = PySequence_Fast_ITEMS(sequence);
  *holder = nullptr;
  return true;
}

inline Py_ssize_t sequence_size(PyObject* sequence) { return PySequence_Fast_GET_SIZE(sequence); }

template <class Visit, class Missing, class EachElement>
column::Stop visit_texts(PyObject*, Py_ssize_t n, Py_ssize_t from, Visit, Missing,
                         EachElement each_element) {
  return each_element(from, n);
}

inline const char* str_text(PyObject* str, Py_ssize_t* size) {
  if (PyUnicode_IS_COMPACT_ASCII(str)) {  // the text itself, in place
    *size = PyUnicode_GET_LENGTH(str);
    return static_cast<const char*>(PyUnicode_DATA(str));
  }
  return PyUnicode_AsUTF8AndSize(str, size);
}

class TextList {
 public:
  explicit TextList(Py_ssize_t n) : list_(PyList_New(n)) {}
  TextList(const TextList&) = delete;
  TextList& operator=(const TextList&) = delete;
  ~TextList();

  bool ok() const { return list_ != nullptr; }
  /// Appends the text that print_to(TextSink&) writes; false with the
  /// exception set when that fails.
  template <class Print>
  bool add(Print print_to) {
    // Printed once into the sink's own buffer and copied, rather than
    // measured and printed again as a single str() is.
    TextSink sink;
    print_to(sink);
    PyObject* str = ascii_str(sink.view());
    if (str == nullptr) return false;
    PyList_SET_ITEM(list_, size_++, str);
    return true;
  }
  /// The list of every text added, a new reference; the TextList is then empty.
  PyObject* finish() {
    PyObject* list = list_;
    list_ = nullptr;
    return list;
  }

 private:
  PyObject* list_;
  Py_ssize_t size_ = 0;  // texts added
};

inline SmallIntField small_int_field(int n, PyObject*) { return static_cast<std::uint8_t>(n); }

}  // namespace quorvane::interp
