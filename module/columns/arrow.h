// Arrow columns through the PyCapsule interface, without pyarrow: arrays
// and streams imported from any object that offers __arrow_c_array__ or
// __arrow_c_stream__, and the module's own arrays, which offer both.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>

#include "core/arrow.h"

namespace quorvane::binding::arrow_capsule {

using arrow::Array;
using arrow::Schema;

/// The type of the arrays the module makes, created on first use; nullptr
/// with the exception set.
PyTypeObject* arrow_column_type();

/// Whether the object offers an Arrow array or stream.
bool offers_arrow(PyObject* object);

/// The chunks of an Arrow array or stream, owned until destruction, when
/// each is released.
class Imported {
 public:
  Imported() = default;
  Imported(const Imported&) = delete;
  Imported& operator=(const Imported&) = delete;
  ~Imported();

  /// Imports the object's array, or every array of its stream; false with
  /// the exception set when it offers none or its producer fails.
  bool open(PyObject* object, const char* caller);

  const Schema& schema() const { return schema_; }
  std::int64_t chunks() const { return count_; }
  const Array& chunk(std::int64_t i) const { return arrays_[i]; }
  /// The sum of the chunks' lengths; false with OverflowError when it
  /// exceeds what a Py_ssize_t holds.
  bool total_length(Py_ssize_t* out) const;

 private:
  bool add(const Array& array);
  Schema schema_{};
  Array* arrays_ = nullptr;
  std::int64_t count_ = 0;
  std::int64_t capacity_ = 0;
};

/// The buffers of an array being made: values of length items of width
/// bytes and a validity bitmap, each 64-byte aligned and zeroed past its end.
class Builder {
 public:
  Builder() = default;
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;
  ~Builder();

  /// Room for length int64 counts; false with MemoryError.
  bool counts(std::int64_t length);
  std::int64_t* count_data() { return static_cast<std::int64_t*>(values_); }

  /// An array of the counts, with nulls where a count is kMissing: a
  /// timestamp[ns, UTC] array of nanoseconds, or a date32 array of days
  /// (narrowed in place). nullptr with the exception set.
  PyObject* finish_timestamps();
  PyObject* finish_dates();

  /// Starts a utf8 array of up to length texts of at most max_width bytes
  /// each (large_utf8 when they may not fit int32 offsets).
  bool texts(std::int64_t length, std::size_t max_width);
  char* text_end() { return characters_ + used_; }
  /// Ends text i, which was printed at text_end(), width bytes wide;
  /// missing when it is a null.
  void add_text(std::int64_t i, std::size_t width, bool missing);
  PyObject* finish_texts();

 private:
  /// The validity bitmap of the counts, left out when none is missing: the
  /// number of nulls, or -1 with the exception set.
  std::int64_t count_validity();
  PyObject* finish(const char* format, std::int64_t null_count, void* third);
  /// Every buffer is counted in held_, and as held outside the interpreter's
  /// heap, until the array made takes them over.
  void* padded(std::size_t size);
  void held(std::size_t bytes);
  void freed(void* block, std::size_t bytes);
  void* values_ = nullptr;
  std::uint8_t* validity_ = nullptr;
  char* characters_ = nullptr;
  std::size_t used_ = 0;
  std::int64_t length_ = 0;
  std::int64_t nulls_ = 0;
  std::size_t max_width_ = 0;
  std::size_t held_ = 0;
  bool large_ = false;
};

/// Raises the ValueError of an array that cannot be opened as texts (or
/// TypeError for one of another type), naming caller, and returns false.
bool raise_open_error(arrow::OpenError error, const Schema& schema, const char* caller);
bool raise_counts_error(arrow::CountsError error, const Schema& schema, const char* caller);

}  // namespace quorvane::binding::arrow_capsule
