// NumPy, optional: imported the first time a conversion needs it, and used
// only through its Python API and the buffer protocol (no NumPy headers at
// build time). Scalars and arrays of datetime64 and timedelta64 are made and
// read here for both the one-value conversions and the column methods.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <cstring>

#include "core/column.h"
#include "module/binding/binding.h"

namespace quorvane::binding::numpy {

/// NumPy's objects, borrowed for the life of the process.
struct Api {
  PyObject* datetime64;     // the scalar types
  PyObject* timedelta64;
  PyObject* ndarray;
  PyObject* datetime_data;  // numpy.datetime_data
  PyObject* empty;          // numpy.empty
  PyObject* int64;          // dtype('int64')
  PyObject* days;           // dtype('datetime64[D]')
  PyObject* nanos;          // dtype('datetime64[ns]')
  PyObject* view;           // the method names "view" and "dtype", interned
  PyObject* dtype;
};

/// NumPy, imported on the first call; nullptr with ImportError set, saying
/// that caller ("DateTime.to_numpy()") needs NumPy and how to install it,
/// when it is missing.
const Api* api(const char* caller);

/// A new numpy.datetime64 (or timedelta64 when delta) of count units of
/// the unit code ("D", "ns").
PyObject* make_scalar(const Api& np, bool delta, std::int64_t count, const char* unit);

/// A datetime64 (timedelta64 when delta) scalar's count and unit; false
/// with TypeError when value is not such a scalar, ValueError for NaT.
bool read_scalar(const Api& np, PyObject* value, bool delta, const char* parameter,
                 std::int64_t* count, column::TimeUnit* unit);

/// The unit of a datetime64 or timedelta64 dtype; false with ValueError for
/// one without a unit.
bool unit_of(const Api& np, PyObject* dtype, column::TimeUnit* unit);

/// The messages of a class for the counts it cannot take.
struct CountMessages {
  std::string_view out_of_range;  // the class's range message, before the variant name
  const char* not_exact;          // "... finer than a nanosecond"
};

/// Raises the ValueError of error in the class's words and returns false.
bool raise_count_error(column::CountError error, const CountMessages& messages);

/// A class's from_numpy: the one argument of sig read as a datetime64 (a
/// timedelta64 when delta) scalar, made a value of cls by FromCount.
template <class T, Result<T, column::CountError> (*FromCount)(std::int64_t, column::TimeUnit)>
PyObject* from_scalar(Class& cls, const SignatureView& sig, bool delta,
                      const CountMessages& messages, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) {
  const Arguments a(sig, args, nargs, kwnames);
  if (!a) return nullptr;
  const Api* np = api(sig.function);
  std::int64_t count;
  column::TimeUnit unit;
  if (np == nullptr || !read_scalar(*np, a[0], delta, a.name(0), &count, &unit)) return nullptr;
  const auto value = FromCount(count, unit);
  if (!value) return raise_count_error(value.error(), messages), nullptr;
  return wrap(cls, value.value());
}

/// Raises ValueError: the value whose text is given lies outside
/// datetime64[ns]. Returns nullptr.
PyObject* raise_outside_nanos(PyObject* text);

/// A new one-dimensional int64 array to be filled and then given its
/// datetime type. numpy.empty makes it, and numpy.empty may have been
/// replaced by any Python code: what it returns is checked before anything
/// is written into it, and its buffer is held, so that it keeps its place
/// and size, until finish().
class NewCounts {
 public:
  NewCounts() = default;
  NewCounts(const NewCounts&) = delete;
  NewCounts& operator=(const NewCounts&) = delete;
  ~NewCounts();

  /// An array of n counts; false with TypeError, naming caller ("Date.parse_array()"),
  /// when numpy.empty returns anything but a writable array of n int64 items.
  bool make(const Api& np, Py_ssize_t n, const char* caller);
  std::int64_t* data() const { return static_cast<std::int64_t*>(view_.buf); }
  /// The filled array viewed as dtype (np.days or np.nanos), a new reference.
  PyObject* finish(const Api& np, PyObject* dtype);

 private:
  void release();
  PyObject* array_ = nullptr;  // holds view_ while set
  Py_buffer view_{};
};

/// A view of the counts of a one-dimensional datetime64 array.
class DatetimeCounts {
 public:
  DatetimeCounts() = default;
  DatetimeCounts(const DatetimeCounts&) = delete;
  DatetimeCounts& operator=(const DatetimeCounts&) = delete;
  ~DatetimeCounts();

  /// Opens array; false with TypeError when it is not a one-dimensional
  /// datetime64 array, ValueError when its dtype has no unit.
  bool open(const Api& np, PyObject* array, const char* expected);

  Py_ssize_t size() const { return view_.shape[0]; }
  std::int64_t operator[](Py_ssize_t i) const {
    std::int64_t count;
    std::memcpy(&count, static_cast<const char*>(view_.buf) + i * view_.strides[0], sizeof count);
    return count;
  }
  column::TimeUnit unit() const { return unit_; }

 private:
  PyObject* counts_ = nullptr;  // the int64 view of the array, whose buffer view_ holds
  Py_buffer view_{};
  column::TimeUnit unit_{};
};

/// A one-dimensional NumPy array of S or U items as fixed-width texts.
class TextArray {
 public:
  TextArray() = default;
  TextArray(const TextArray&) = delete;
  TextArray& operator=(const TextArray&) = delete;
  ~TextArray();

  /// Opens array when it is a NumPy array; *is_array is false (and nothing
  /// is set) when it is not one. False with TypeError for an array of other
  /// items or dimensions.
  bool open(const Api& np, PyObject* array, const char* expected, bool* is_array);

  const column::FixedWidthTexts& texts() const { return texts_; }
  /// Item i as a str: the U item's code points, or the S item's bytes
  /// decoded as ASCII with backslash escapes for the others.
  PyObject* item(std::size_t i) const;

 private:
  // The array read: the caller's, or its copy in the machine's byte order.
  PyObject* array_ = nullptr;
  Py_buffer view_{};
  bool open_ = false;
  column::FixedWidthTexts texts_{};
};

}  // namespace quorvane::binding::numpy
