// The inline half of the seam on PyPy; see module/interp.h.
#pragma once

#include <cstddef>
#include <cstring>

namespace quorvane::interp {

inline PyObject* allocate(PyTypeObject* type) { return type->tp_alloc(type, 0); }

template <class Construct>
PyObject* guarded_construction(Construct construct) {
  if (Py_EnterRecursiveCall(" while constructing a value") != 0) return nullptr;
  PyObject* result = construct();
  Py_LeaveRecursiveCall();
  return result;
}

inline PyObject* ascii_str(std::string_view text) {
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// Printed into the stack, and only a text longer than that room measured and
// printed again, since the str copies its text anyway.
template <class Print>
PyObject* printed_str(Print print_to) {
  TextSink sink;
  if (!print_to(sink)) return nullptr;
  if (!sink.overflowed()) return ascii_str(sink.view());
  return measured_and_printed(print_to, ascii_str);
}

inline bool needs_exact_copy(PyObject* str) { return !PyUnicode_CheckExact(str); }

// The first copy in copy_, any more in the list copies_.
class StrCopies {
 public:
  void start(int count) {
    count_ = count;
    copy_ = nullptr;
    copies_ = nullptr;
  }
  int count() const { return count_; }
  bool any() const { return copy_ != nullptr; }
  bool keep(PyObject* copy) {
    if (copy_ == nullptr) {
      copy_ = copy;
      return true;
    }
    if (copies_ == nullptr) copies_ = PyList_New(0);
    const bool kept = copies_ != nullptr && PyList_Append(copies_, copy) == 0;
    Py_DECREF(copy);
    return kept;
  }
  void release() {
    Py_XDECREF(copy_);
    Py_XDECREF(copies_);
  }

 private:
  int count_;
  PyObject* copy_;
  PyObject* copies_;
};

/// Elements [first, end) of a list or tuple as a new list that no other code
/// holds, read at the interpreter's level by the base type's own slicing,
/// with each element of a str subclass replaced by an exact str of its text:
/// PyPy 3.9 (7.3.x)'s C API reads a list subclass through its overridden methods, and
/// gives a str subclass the length its __len__ claims (calling that __len__
/// when the element first crosses into C), neither of which need agree with
/// what the object holds.
PyObject* exact_items(PyObject* sequence, Py_ssize_t first, Py_ssize_t end);

inline PyObject* exact_sequence(PyObject* texts) {
  if (!PyList_CheckExact(texts) && !PyTuple_CheckExact(texts)) {
    return exact_items(texts, 0, PY_SSIZE_T_MAX);
  }
  Py_INCREF(texts);
  return texts;
}

inline bool element_items(PyObject* sequence, Py_ssize_t first, Py_ssize_t end,
                          PyObject* const** items, PyObject** holder, bool* changed) {
  PyObject* chunk = exact_items(sequence, first, end);
  if (chunk == nullptr) return false;
  if (PyList_GET_SIZE(chunk) != end - first) {
    Py_DECREF(chunk);
    *changed = true;
    return false;
  }
  *items = PySequence_Fast_ITEMS(chunk) - first;
  *holder = chunk;
  return true;
}

inline Py_ssize_t sequence_size(PyObject* sequence) { return PyObject_Length(sequence); }

/// The elements joined per chunk, whose indices within it fit 16 bits.
inline constexpr Py_ssize_t kJoinedChunk = 4096;
static_assert(kJoinedChunk <= 65536);

/// The texts of elements [first, end) joined by *separator, a character
/// none of them holds ('\n', or '\0' where a text holds a newline, as lines
/// read from a file do), as UTF-8 that lives as long as *owner; nullptr, with
/// no exception set, when they must be read one by one instead: an element is
/// neither a str nor plain missing data or has no UTF-8, or holds both
/// separators. Missing elements join as empty texts, their *gap_count
/// indices from first in *gaps (in order, held by *owner): a column with
/// missing items stays joined.
const char* joined_texts(PyObject* sequence, Py_ssize_t first, Py_ssize_t end, PyObject** owner,
                         std::size_t* size, char* separator, const std::uint16_t** gaps,
                         Py_ssize_t* gap_count);

template <class Visit, class Missing, class EachElement>
column::Stop visit_texts(PyObject* sequence, Py_ssize_t n, Py_ssize_t from, Visit visit,
                         Missing missing, EachElement each_element) {
  using column::Fault;
  for (Py_ssize_t first = from; first < n; first += kJoinedChunk) {
    const Py_ssize_t end = first + kJoinedChunk < n ? first + kJoinedChunk : n;
    PyObject* owner;
    const std::uint16_t* gaps = nullptr;
    Py_ssize_t gap_count;
    std::size_t size;
    char separator;
    const char* joined =
        joined_texts(sequence, first, end, &owner, &size, &separator, &gaps, &gap_count);
    if (joined == nullptr) {
      if (PyErr_Occurred()) return {first, Fault::Raised};
      const column::Stop stop = each_element(first, end);
      if (stop.fault != Fault::None) return stop;
      continue;
    }
    // The index of the next missing element, end when there is none.
    Py_ssize_t gap = 0;
    const auto gap_index = [&] { return gap < gap_count ? first + gaps[gap] : end; };
    Py_ssize_t next_gap = gap_index();
    const char* const joined_end = joined + size;
    for (Py_ssize_t i = first; i < end; ++i) {
      const char* line_end =
          i + 1 < end
              ? static_cast<const char*>(std::memchr(joined, separator, joined_end - joined))
              : joined_end;
      Fault fault;
      if (i == next_gap) [[unlikely]] {
        fault = missing(i);
        ++gap;
        next_gap = gap_index();
      } else {
        fault = visit(i, std::string_view(joined, static_cast<std::size_t>(line_end - joined)));
      }
      if (fault != Fault::None) {
        Py_DECREF(owner);
        return {i, fault};
      }
      joined = line_end + 1;
    }
    Py_DECREF(owner);
  }
  return {n, sequence_size(sequence) == n ? Fault::None : Fault::Changed};
}

inline const char* str_text(PyObject* str, Py_ssize_t* size) {
  return PyUnicode_AsUTF8AndSize(str, size);
}

class TextList {
 public:
  explicit TextList(Py_ssize_t n);
  TextList(const TextList&) = delete;
  TextList& operator=(const TextList&) = delete;
  ~TextList();

  bool ok() const { return list_ != nullptr; }
  /// Appends the text that print_to(TextSink&) writes, at most a sink's
  /// capacity; false with the exception set when that fails.
  template <class Print>
  bool add(Print print_to) {
    // Printed in place, after the texts before it.
    TextSink sink(joined_ + used_, TextSink::kCapacity);
    print_to(sink);
    return added(sink.size());
  }
  /// The list of every text added, a new reference; the TextList is then empty.
  PyObject* finish();

 private:
  bool added(std::size_t width);
  bool flush();

  PyObject* list_;
  Py_ssize_t size_ = 0;              // texts added
  unsigned char* widths_ = nullptr;  // of the pending texts
  char* joined_ = nullptr;           // the pending texts, one after another
  std::size_t used_ = 0;             // bytes of joined_
  Py_ssize_t pending_ = 0;
};

/// Makes each column method of type (parse_many, parse_array, to_array) take
/// an exact tuple as the list of its elements: PyPy gives a tuple that
/// crosses into C the C API's form at once, an object for each element (six
/// times the cost of parsing a text), where a list crosses without them.
/// 0, or -1 with the exception set.
int take_tuples_as_lists(PyTypeObject* type);

/// Runs source, Python code that only defines functions, in a namespace of
/// its own, and stores the functions it names, new references, in out in
/// that order. False, with the exception set and nothing stored, when the
/// code fails or a name is missing. For the few steps PyPy runs faster, or
/// only safely, at the interpreter's own level rather than through its C API.
bool define_functions(const char* source, std::initializer_list<const char*> names,
                      PyObject** out);

inline SmallIntField small_int_field(int, PyObject* held) { return held; }

}  // namespace quorvane::interp
