// NumPy's scalars and arrays of datetime64 and timedelta64, through its
// Python API and the buffer protocol.
#include "module/columns/numpy.h"

#include <bit>
#include <new>

#include "module/binding/binding.h"
#include "module/binding/messages.h"

namespace quorvane::binding::numpy {
namespace {

// Bridges NumPy objects and the plain 64-bit counts and text views the column code works on. A
// caller first gets the table of NumPy objects from api(), which is filled on first use and shared
// through loaded, and passes it to everything else. Scalars are built and read one at a time;
// arrays go through objects that hold a buffer open while their items are used and release it when
// destroyed. Arrays read are first brought to the machine's byte order, since their memory is then
// read directly. Failures leave a Python exception set and return false or nullptr.
const Api* loaded = nullptr;

// Calls numpy.dtype(name) and returns a new reference, or nullptr with the exception set.
PyObject* dtype_of(PyObject* numpy, const char* name) {
  return PyObject_CallMethod(numpy, "dtype", "s", name);
}

// Api from the imported module, or false with the exception set. Made in
// full before it is published: the calls into NumPy may let another thread
// run the same import meanwhile, and both then keep what they made.
bool load(PyObject* numpy, Api* out) {
  // Each member is an owned reference. On failure some may be set and others null, and the caller
  // gives back those that were made.
  out->datetime64 = PyObject_GetAttrString(numpy, "datetime64");
  out->timedelta64 = PyObject_GetAttrString(numpy, "timedelta64");
  out->ndarray = PyObject_GetAttrString(numpy, "ndarray");
  out->datetime_data = PyObject_GetAttrString(numpy, "datetime_data");
  out->empty = PyObject_GetAttrString(numpy, "empty");
  out->int64 = dtype_of(numpy, "int64");
  out->days = dtype_of(numpy, "datetime64[D]");
  out->nanos = dtype_of(numpy, "datetime64[ns]");
  out->view = PyUnicode_InternFromString("view");
  out->dtype = PyUnicode_InternFromString("dtype");
  return out->datetime64 != nullptr && out->timedelta64 != nullptr && out->ndarray != nullptr &&
         out->datetime_data != nullptr && out->empty != nullptr && out->int64 != nullptr &&
         out->days != nullptr && out->nanos != nullptr && out->view != nullptr &&
         out->dtype != nullptr;
}

// The array itself when its items are in the machine's byte order (or have
// none), else a copy in the machine's order, a new reference: NumPy states
// the order of each dtype, and an array read from a file or written on
// another machine may hold the other one.
PyObject* in_native_order(const Api& np, PyObject* array) {
  PyObject* dtype = PyObject_GetAttr(array, np.dtype);
  if (dtype == nullptr) return nullptr;
  PyObject* order = PyObject_GetAttrString(dtype, "byteorder");
  // NumPy writes '=' for native order and '|' for items without one, so only the mark of the
  // opposite order calls for a copy: '>' on a little-endian machine.
  const char swapped = std::endian::native == std::endian::little ? '>' : '<';
  const bool native = order != nullptr && PyUnicode_Check(order) &&
                      PyUnicode_GetLength(order) == 1 && PyUnicode_READ_CHAR(order, 0) != swapped;
  PyObject* result = nullptr;
  if (native) {
    Py_INCREF(array);
    result = array;
  } else if (order != nullptr) {
    // astype converts the values to the native dtype, so the bytes are swapped and the values stay
    // equal. A byteorder lookup that raised skips this branch and leaves result null with its
    // exception set.
    PyObject* ours = PyObject_CallMethod(dtype, "newbyteorder", "s", "=");
    result = ours == nullptr ? nullptr : PyObject_CallMethod(array, "astype", "O", ours);
    Py_XDECREF(ours);
  }
  Py_XDECREF(order);
  Py_DECREF(dtype);
  return result;
}

// The format of a one-dimensional buffer of fixed-width characters: "10w"
// or "3s", perhaps after a native or little-endian byte order mark.
bool text_format(const char* format, column::Encoding* encoding) {
  // The count of characters is skipped, not returned: the width comes from the buffer's itemsize.
  // For "<10w" on a little-endian machine the mark and the digits are passed over and 'w' selects
  // Ucs4.
  if (format == nullptr) return false;
  if (*format == '@' || *format == '=' ||
      (*format == '<' && std::endian::native == std::endian::little)) {
    ++format;
  }
  while (*format >= '0' && *format <= '9') ++format;
  // Exactly one type character may follow the digits, which turns away the formats of structured
  // items.
  if (format[1] != '\0') return false;
  if (format[0] == 'w') {
    *encoding = column::Encoding::Ucs4;
    return true;
  }
  if (format[0] == 's') {
    *encoding = column::Encoding::Bytes;
    return true;
  }
  return false;
}

}  // namespace

// The table returned is borrowed and stays alive once published, so callers must not free it.
// caller is the name shown in the error when NumPy cannot be imported.
const Api* api(const char* caller) {
  if (loaded != nullptr) return loaded;
  PyObject* numpy = PyImport_ImportModule("numpy");
  if (numpy == nullptr) {
    // Only an ImportError is reworded; another exception raised while NumPy loads passes through
    // as it is.
    if (PyErr_ExceptionMatches(PyExc_ImportError)) {
      PyErr_Format(PyExc_ImportError,
                   "%s needs NumPy, which is not installed; install it with "
                   "'pip install numpy'",
                   caller);
    }
    return nullptr;
  }
  // Value-initialised, so that members load did not fill are null. An allocation failure becomes a
  // MemoryError rather than a C++ exception crossing into Python's C code.
  auto* made = new (std::nothrow) Api{};
  if (made == nullptr) {
    Py_DECREF(numpy);
    PyErr_NoMemory();
    return nullptr;
  }
  const bool ok = load(numpy, made);
  Py_DECREF(numpy);
  if (!ok) {
    // Must name each member load fills, or a failed load leaks the missing one.
    for (PyObject* o : {made->datetime64, made->timedelta64, made->ndarray, made->datetime_data,
                        made->empty, made->int64, made->days, made->nanos, made->view,
                        made->dtype}) {
      Py_XDECREF(o);
    }
    delete made;
    return nullptr;
  }
  if (loaded == nullptr) loaded = made;  // another thread's, when it finished first, is kept too
  return loaded;
}

// Calls numpy.datetime64(count, unit), or timedelta64 when delta, and returns a new reference.
// With count 1 and unit "D" the datetime is 1970-01-02. A failed step leaves null for the next
// ones, so the first exception is the one reported.
PyObject* make_scalar(const Api& np, bool delta, std::int64_t count, const char* unit) {
  PyObject* number = from_i64(count);
  PyObject* code = number == nullptr ? nullptr : PyUnicode_FromString(unit);
  PyObject* result = code == nullptr ? nullptr
                                     : PyObject_CallFunctionObjArgs(
                                           delta ? np.timedelta64 : np.datetime64, number, code,
                                           nullptr);
  Py_XDECREF(number);
  Py_XDECREF(code);
  return result;
}

// Asks numpy.datetime_data for the (code, multiple) pair: datetime64[10ms] gives ("ms", 10). *unit
// is meaningful only when this returns true.
bool unit_of(const Api& np, PyObject* dtype, column::TimeUnit* unit) {
  PyObject* data = PyObject_CallFunctionObjArgs(np.datetime_data, dtype, nullptr);
  if (data == nullptr) return false;
  bool ok = false;
  if (PyTuple_Check(data) && PyTuple_GET_SIZE(data) == 2) {
    Py_ssize_t size;
    const char* code = PyUnicode_Check(PyTuple_GET_ITEM(data, 0))
                           ? PyUnicode_AsUTF8AndSize(PyTuple_GET_ITEM(data, 0), &size)
                           : nullptr;
    const long long multiple = PyLong_AsLongLong(PyTuple_GET_ITEM(data, 1));
    // -1 is both a possible value and PyLong_AsLongLong's error return, so only a pending
    // exception tells them apart.
    if (code != nullptr && !(multiple == -1 && PyErr_Occurred())) {
      ok = multiple > 0 &&
           column::unit_from_code(std::string_view(code, static_cast<std::size_t>(size)),
                                  &unit->unit);
      unit->multiple = multiple;
      if (!ok) PyErr_Format(PyExc_ValueError, "A NumPy time unit '%s' is not a unit of time", code);
    }
  } else {
    PyErr_SetString(PyExc_TypeError, "numpy.datetime_data() did not return a (unit, count) pair");
  }
  // Released only now because code points into a str owned by this tuple, and the error message
  // above still reads it.
  Py_DECREF(data);
  return ok;
}

// Writes *count only on success, while *unit may already be changed when a later step fails.
bool read_scalar(const Api& np, PyObject* value, bool delta, const char* parameter,
                 std::int64_t* count, column::TimeUnit* unit) {
  const char* expected = delta ? "numpy.timedelta64" : "numpy.datetime64";
  if (!check_foreign_instance(value, delta ? np.timedelta64 : np.datetime64, expected,
                              parameter)) {
    return false;
  }
  // Viewing the scalar as int64 yields its raw count in its own unit, with no conversion and so no
  // rounding or overflow.
  PyObject* counts = PyObject_CallMethodObjArgs(value, np.view, np.int64, nullptr);
  if (counts == nullptr) return fail_conversion(parameter);
  const long long n = PyLong_AsLongLong(counts);
  Py_DECREF(counts);
  // A count of -1 is valid, such as 1969-12-31 in days, so it is a failure only with an exception
  // pending.
  if (n == -1 && PyErr_Occurred()) return fail_conversion(parameter);
  // NumPy stores NaT as the smallest int64. Testing it before the unit is read means a NaT without
  // a unit is still reported as NaT.
  if (n == INT64_MIN) {
    PyErr_Format(PyExc_ValueError, "NaT is not a %s", delta ? "duration" : "point in time");
    return fail_conversion(parameter);
  }
  PyObject* dtype = PyObject_GetAttr(value, np.dtype);
  const bool ok = dtype != nullptr && unit_of(np, dtype, unit);
  Py_XDECREF(dtype);
  if (!ok) return fail_conversion(parameter);
  *count = n;
  return true;
}

// Always returns false, so a caller can return its result directly.
bool raise_count_error(column::CountError error, const CountMessages& messages) {
  switch (error) {
    case column::CountError::OutOfRange:
      raise_core_error(messages.out_of_range, error);
      break;
    case column::CountError::NotExact:
      PyErr_SetString(PyExc_ValueError, messages.not_exact);
      break;
    case column::CountError::NotFixedLength:
      PyErr_SetString(PyExc_ValueError,
                      "A timedelta64 of months or years has no fixed length in nanoseconds");
      break;
  }
  return false;
}

// text must be a str, as %U requires. The lower bound in the message is one nanosecond above the
// smallest int64, which is NaT. Always returns nullptr for the caller to pass on.
PyObject* raise_outside_nanos(PyObject* text) {
  PyErr_Format(PyExc_ValueError,
               "'%U' is outside the range of datetime64[ns], 1677-09-21T00:12:43.145224193Z to "
               "2262-04-11T23:47:16.854775807Z",
               text);
  return nullptr;
}

NewCounts::~NewCounts() { release(); }

// array_ being non-null is what marks view_ as held. It is cleared here, so a second call, or the
// destructor after finish, does nothing.
void NewCounts::release() {
  if (array_ == nullptr) return;
  PyBuffer_Release(&view_);
  Py_CLEAR(array_);
}

// Has numpy.empty allocate n items, uninitialised, and checks the result before its memory is
// written as int64s. On success the object owns both the array and its open buffer; on failure it
// owns neither.
bool NewCounts::make(const Api& np, Py_ssize_t n, const char* caller) {
  PyObject* length = PyLong_FromSsize_t(n);
  if (length == nullptr) return false;
  PyObject* array = PyObject_CallFunctionObjArgs(np.empty, length, np.int64, nullptr);
  Py_DECREF(length);
  if (array == nullptr) return false;
  // Formats the description of what came back first, then puts it into the full message. It always
  // returns false, also when formatting fails and leaves its own exception.
  auto refuse = [&](const char* format, auto... what) {
    PyObject* returned = PyUnicode_FromFormat(format, what...);
    if (returned != nullptr) {
      PyErr_Format(PyExc_TypeError,
                   "%s needs numpy.empty(%zd, int64) to return a writable array of %zd int64 "
                   "items; it returned %U",
                   caller, n, n, returned);
      Py_DECREF(returned);
    }
    return false;
  };
  if (!PyObject_TypeCheck(array, reinterpret_cast<PyTypeObject*>(np.ndarray))) {
    if (PyObject* type = type_name(array)) {
      refuse("a '%U'", type);
      Py_DECREF(type);
    }
    Py_DECREF(array);
    return false;
  }
  // The request does not insist on writable memory, so a read-only array gets through to its own
  // message below. Until array_ is set, release() would do nothing, hence the Py_DECREF by hand on
  // failure.
  if (PyObject_GetBuffer(array, &view_, PyBUF_RECORDS_RO) < 0) {
    PyErr_Clear();
    refuse("one that exports no buffer");
    Py_DECREF(array);
    return false;
  }
  array_ = array;
  const int ndim = view_.ndim;
  // These values are copied out because release() runs before the messages that report them. shape
  // and strides are read only when there is one dimension.
  const Py_ssize_t items = ndim == 1 ? view_.shape[0] : 0;
  const Py_ssize_t item_size = view_.itemsize;
  // The stride must equal the item size, so that the items can be filled as one contiguous run.
  const bool writable = !view_.readonly && ndim == 1 && view_.strides[0] == item_size;
  if (ndim == 1 && writable && item_size == sizeof(std::int64_t) && items == n) return true;
  release();
  // Tested first because writable is also false when there is not exactly one dimension, and that
  // message would mislead.
  if (ndim != 1) return refuse("one of %d dimensions", ndim);
  if (!writable) return refuse("one that cannot be written");
  if (item_size != sizeof(std::int64_t)) {
    return refuse("one of %zd items of %zd bytes", items, item_size);
  }
  return refuse("one of %zd items", items);
}

// Call once, after make succeeded and the counts are written. Returns the same memory seen as
// dtype, without a copy, or nullptr with the exception set.
PyObject* NewCounts::finish(const Api& np, PyObject* dtype) {
  PyObject* array = array_;
  // release() drops the object's own reference, so this one keeps the array alive until the view
  // has been made.
  Py_INCREF(array);
  release();
  PyObject* typed = PyObject_CallMethodObjArgs(array, np.view, dtype, nullptr);
  Py_DECREF(array);
  return typed;
}

// counts_ is set as the last step of open, so a failed open leaves nothing here to release.
DatetimeCounts::~DatetimeCounts() {
  if (counts_ != nullptr) {
    PyBuffer_Release(&view_);
    Py_DECREF(counts_);
  }
}

bool DatetimeCounts::open(const Api& np, PyObject* array, const char* expected) {
  if (!PyObject_TypeCheck(array, reinterpret_cast<PyTypeObject*>(np.ndarray))) {
    if (PyObject* type = type_name(array)) {
      PyErr_Format(PyExc_TypeError, "%s takes a NumPy array of datetime64, not '%U'", expected,
                   type);
      Py_DECREF(type);
    }
    return false;
  }
  PyObject* dtype = PyObject_GetAttr(array, np.dtype);
  if (dtype == nullptr) return false;
  PyObject* kind = PyObject_GetAttrString(dtype, "kind");
  // Kind "M" is datetime64; timedelta64 is "m" and is refused.
  const bool is_datetime = kind != nullptr && PyUnicode_Check(kind) &&
                           PyUnicode_CompareWithASCIIString(kind, "M") == 0;
  Py_XDECREF(kind);
  if (!is_datetime) {
    // If reading kind raised, that exception is kept instead of being replaced by the message
    // about the type.
    if (!PyErr_Occurred()) {
      PyErr_Format(PyExc_TypeError, "%s takes a NumPy array of datetime64, not of %R", expected,
                   dtype);
    }
    Py_DECREF(dtype);
    return false;
  }
  const bool ok = unit_of(np, dtype, &unit_);
  Py_DECREF(dtype);
  if (!ok) return false;
  // Must come before the int64 view, which takes the bytes as they lie: a big-endian count of 1
  // would read as 2^56 on a little-endian machine.
  PyObject* native = in_native_order(np, array);
  if (native == nullptr) return false;
  // The buffer is taken from an int64 view because NumPy exports none for datetime64 itself.
  PyObject* counts = PyObject_CallMethodObjArgs(native, np.view, np.int64, nullptr);
  Py_DECREF(native);
  if (counts == nullptr) return false;
  // Asking for strides admits slices such as a[::2], whose items lie 16 bytes apart; without that
  // flag NumPy would refuse them.
  if (PyObject_GetBuffer(counts, &view_, PyBUF_STRIDES | PyBUF_FORMAT) < 0) {
    Py_DECREF(counts);
    return false;
  }
  if (view_.ndim != 1 || view_.itemsize != sizeof(std::int64_t)) {
    PyBuffer_Release(&view_);
    Py_DECREF(counts);
    PyErr_Format(PyExc_TypeError, "%s takes a one-dimensional array, not one of %d dimensions",
                 expected, view_.ndim);
    return false;
  }
  counts_ = counts;
  return true;
}

// array_ is set before the buffer is opened, so open_ records separately whether view_ needs
// releasing. This also cleans up after an open that failed halfway.
TextArray::~TextArray() {
  if (open_) PyBuffer_Release(&view_);
  Py_XDECREF(array_);
}

// An object that is not a NumPy array is no error: the result is true with *is_array false, and no
// texts are set. Callers must check both before using the texts.
bool TextArray::open(const Api& np, PyObject* array, const char* expected, bool* is_array) {
  *is_array = PyObject_TypeCheck(array, reinterpret_cast<PyTypeObject*>(np.ndarray));
  if (!*is_array) return true;
  // Names the dtype of the array as it was passed in, and always returns false.
  auto refuse_items = [&] {
    PyObject* dtype = PyObject_GetAttr(array, np.dtype);
    if (dtype != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s takes a NumPy array of str or bytes, not of %R", expected,
                   dtype);
      Py_DECREF(dtype);
    }
    return false;
  };
  array_ = in_native_order(np, array);
  if (array_ == nullptr) return false;
  if (PyObject_GetBuffer(array_, &view_, PyBUF_STRIDES | PyBUF_FORMAT) < 0) {
    PyErr_Clear();  // an array of objects or of datetimes exports no buffer
    return refuse_items();
  }
  open_ = true;
  column::Encoding encoding;
  if (!text_format(view_.format, &encoding)) return refuse_items();
  if (view_.ndim != 1) {
    PyErr_Format(PyExc_TypeError, "%s takes a one-dimensional array, not one of %d dimensions",
                 expected, view_.ndim);
    return false;
  }
  // The texts point into the buffer, or into the native-order copy's, and so are valid only while
  // this object lives. The stride is negative for a reversed slice, with buf at its first item.
  texts_ = {static_cast<const char*>(view_.buf), static_cast<std::size_t>(view_.shape[0]),
            view_.strides[0], static_cast<std::size_t>(view_.itemsize), encoding};
  return true;
}

// Builds a new str from item i for use outside the array. i must be below the number of items, as
// it is not checked here.
PyObject* TextArray::item(std::size_t i) const {
  const char* item = texts_.data + static_cast<std::ptrdiff_t>(i) * texts_.stride;
  if (texts_.encoding == column::Encoding::Bytes) {
    const std::size_t size = column::without_padding(item, texts_.item_size);
    // A byte outside ASCII does not raise but appears as an escape: 0xE9 becomes the four
    // characters \xe9.
    return PyUnicode_DecodeASCII(item, static_cast<Py_ssize_t>(size), "backslashreplace");
  }
  // The last non-zero byte lies in the last code point that is not padding.
  const std::size_t length = (column::without_padding(item, texts_.item_size / 4 * 4) + 3) / 4;
  // On a little-endian machine "AB" in a 5-character item fills 20 bytes with its last non-zero
  // byte at index 4, so 5 bytes remain and (5 + 3) / 4 gives 2 characters.
  return PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, item, static_cast<Py_ssize_t>(length));
}

}  // namespace quorvane::binding::numpy
