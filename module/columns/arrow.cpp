// Arrow columns through the PyCapsule interface: importing arrays and
// streams, and the module's own arrays, ArrowColumn.
//
// An array this module makes keeps its buffers in one block of state shared,
// with an atomic count, by the ArrowColumn and every array it exported: a
// consumer may release its array on any thread, without the GIL, so the
// release callbacks touch no Python object.
#include "module/columns/arrow.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "module/binding/binding.h"
#include "module/binding/messages.h"

namespace quorvane::binding::arrow_capsule {
namespace {

using arrow::Stream;

// A capsule keeps only the pointer to its name, so the names are constants that outlive every
// capsule. The same constant is used to make a capsule and to check it.
constexpr const char* kSchemaName = "arrow_schema";
constexpr const char* kArrayName = "arrow_array";
constexpr const char* kStreamName = "arrow_array_stream";
constexpr std::int64_t kNullable = 2;  // the schema flag of a field that may hold nulls

// ---------------------------------------------------------------------------
// Import

// The struct a capsule of the given name points to, or nullptr with the
// exception set.
void* capsule_pointer(PyObject* capsule, const char* name, const char* caller) {
  // The check is false for an object that is no capsule as well as for a capsule of another name,
  // so both end in the TypeError that names the type of what was returned.
  if (!PyCapsule_IsValid(capsule, name)) {
    if (PyObject* type = interp::type_name(capsule)) {
      PyErr_Format(PyExc_TypeError, "%s: the Arrow producer returned a '%U' where a PyCapsule "
                   "named '%s' was expected", caller, type, name);
      Py_DECREF(type);
    }
    return nullptr;
  }
  return PyCapsule_GetPointer(capsule, name);
}

// Releases a producer's struct, whose callback may run Python code, keeping
// the exception that is set (if any) from it.
template <class T>
void release_keeping_error(T* released) {
  // PyErr_Restore replaces whatever the callback left set. If no exception was set before,
  // restoring three null pointers clears one the callback raised.
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  released->release(released);
  PyErr_Restore(type, value, traceback);
}

// Must run before the stream is released, since the message belongs to the stream; PyErr_Format
// copies it into the exception. Both a missing callback and a null message become "no message".
// Returns false so that callers can assign the result to their ok flag.
bool raise_stream_error(Stream& stream, int code, const char* caller) {
  const char* message = stream.get_last_error == nullptr ? nullptr : stream.get_last_error(&stream);
  PyErr_Format(PyExc_ValueError, "%s: the Arrow stream failed (error %d): %s", caller, code,
               message == nullptr ? "no message" : message);
  return false;
}

// ---------------------------------------------------------------------------
// Export

struct Shared {
  // Starts at one for the ArrowColumn; each exported array and each exported stream adds one. The
  // other fields are set once, in Builder::finish, and only read until the last reference goes, so
  // threads can read them without a lock.
  std::atomic<std::int64_t> references;
  std::int64_t length;
  std::int64_t null_count;
  const char* format;
  std::int64_t n_buffers;
  // In Arrow's order: validity bits or nullptr, then values or offsets, then the characters of a
  // text column. Exported arrays point at this very member rather than at a copy, which is one
  // more reason they must hold a reference.
  const void* buffers[3];
  std::size_t bytes;  // of the buffers, counted as held outside the interpreter's heap
};

void unref(Shared* shared) {
  // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
  // The acquire-release order makes everything other threads did with the buffers happen before
  // they are freed here.
  if (shared->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Unused places hold nullptr, which free ignores.
  for (const void* buffer : shared->buffers) std::free(const_cast<void*>(buffer));
  interp::release_external(shared->bytes);
  // The block came from malloc and was filled by placement new, so it is destroyed and freed in
  // two steps.
  shared->~Shared();
  std::free(shared);
}

// The schema owns nothing: its format and name are constant strings, and it takes no reference to
// the Shared. Setting release to nullptr is how Arrow marks a struct as released.
void release_schema(Schema* schema) { schema->release = nullptr; }

void release_array(Array* array) {
  // Gives back the reference fill_array took. The buffers go with it only if no column, stream or
  // other array still holds them.
  unref(static_cast<Shared*>(array->private_data));
  array->release = nullptr;
}

void fill_schema(const Shared& shared, Schema* out) {
  *out = Schema{shared.format, "", nullptr, kNullable, 0, nullptr, nullptr, release_schema,
                nullptr};
}

void fill_array(Shared& shared, Array* out) {
  // Relaxed order is enough, because the caller reaches the Shared through a reference of its own,
  // so the count cannot fall to zero meanwhile.
  shared.references.fetch_add(1, std::memory_order_relaxed);
  *out = Array{shared.length, shared.null_count, 0, shared.n_buffers, 0,
               shared.buffers, nullptr, nullptr, release_array, &shared};
}

// A stream of one array.
struct StreamState {
  // The stream's own reference, taken in column_c_stream, which keeps the buffers alive after the
  // ArrowColumn is gone.
  Shared* shared;
  bool sent;
};

int stream_schema(Stream* stream, Schema* out) {
  fill_schema(*static_cast<StreamState*>(stream->private_data)->shared, out);
  return 0;
}

// The first call hands out the whole column as one chunk with its own reference; each later call
// reports the end.
int stream_next(Stream* stream, Array* out) {
  auto* state = static_cast<StreamState*>(stream->private_data);
  if (state->sent) {
    std::memset(out, 0, sizeof *out);  // a released array: the end
    return 0;
  }
  state->sent = true;
  fill_array(*state->shared, out);
  return 0;
}

const char* stream_error(Stream*) { return nullptr; }

void release_stream(Stream* stream) {
  auto* state = static_cast<StreamState*>(stream->private_data);
  // Arrays already handed out stay valid, as each holds a reference separate from the stream's.
  unref(state->shared);
  std::free(state);
  stream->release = nullptr;
}

// Capsule destructors: the struct is released unless its consumer moved it
// out (and marked it released), then freed.
void free_schema_capsule(PyObject* capsule) {
  auto* schema = static_cast<Schema*>(PyCapsule_GetPointer(capsule, kSchemaName));
  // A destructor has no caller to raise to, so the error is dropped.
  if (schema == nullptr) return PyErr_Clear();
  if (schema->release != nullptr) schema->release(schema);
  std::free(schema);
}

void free_array_capsule(PyObject* capsule) {
  auto* array = static_cast<Array*>(PyCapsule_GetPointer(capsule, kArrayName));
  if (array == nullptr) return PyErr_Clear();
  if (array->release != nullptr) array->release(array);
  std::free(array);
}

void free_stream_capsule(PyObject* capsule) {
  auto* stream = static_cast<Stream*>(PyCapsule_GetPointer(capsule, kStreamName));
  if (stream == nullptr) return PyErr_Clear();
  if (stream->release != nullptr) stream->release(stream);
  std::free(stream);
}

template <class T>
T* new_struct() {
  // Zeroed memory has a null release, so a struct not yet filled counts as released. It comes from
  // the C allocator because the capsule destructors give it back with std::free.
  auto* made = static_cast<T*>(std::calloc(1, sizeof(T)));
  if (made == nullptr) PyErr_NoMemory();
  return made;
}

PyObject* schema_capsule(const Shared& shared) {
  auto* schema = new_struct<Schema>();
  if (schema == nullptr) return nullptr;
  fill_schema(shared, schema);
  PyObject* capsule = PyCapsule_New(schema, kSchemaName, free_schema_capsule);
  // Freeing is enough here, since release_schema has nothing to give back; compare array_capsule,
  // which must release first.
  if (capsule == nullptr) std::free(schema);
  return capsule;
}

PyObject* array_capsule(Shared& shared) {
  auto* array = new_struct<Array>();
  if (array == nullptr) return nullptr;
  fill_array(shared, array);
  PyObject* capsule = PyCapsule_New(array, kArrayName, free_array_capsule);
  if (capsule == nullptr) {
    // Without this the reference taken by fill_array would never be returned and the buffers would
    // stay allocated.
    array->release(array);
    std::free(array);
  }
  return capsule;
}

struct PyColumn {
  PyObject_HEAD
  Shared* shared;  // nullptr for an instance made by object.__new__
};

// Returns a borrowed pointer, valid while self lives, or nullptr with a TypeError set.
Shared* shared_of(PyObject* self) {
  Shared* shared = reinterpret_cast<PyColumn*>(self)->shared;
  if (shared == nullptr) {
    PyErr_SetString(PyExc_TypeError, "this ArrowColumn holds no array: ArrowColumn objects "
                    "are made by the column methods");
  }
  return shared;
}

// requested_schema may be None or any schema: a consumer may be given the
// array as it is, and casts it if it wants another type.
bool check_request(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                   const char* name) {
  // nargs counts positional arguments only; keywords are counted by kwnames. One positional and
  // one keyword argument make 2 and are refused, so a lone keyword is the only one whose name
  // needs checking.
  const Py_ssize_t given = nargs + (kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames));
  if (given > 1) {
    PyErr_Format(PyExc_TypeError, "%s takes at most one argument (%zd given)", name, given);
    return false;
  }
  if (kwnames != nullptr && PyTuple_GET_SIZE(kwnames) == 1 &&
      PyUnicode_CompareWithASCIIString(PyTuple_GET_ITEM(kwnames, 0), "requested_schema") != 0) {
    PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", name,
                 PyTuple_GET_ITEM(kwnames, 0));
    return false;
  }
  (void)args;
  return true;
}

PyObject* column_c_schema(PyObject* self, PyObject*) {
  Shared* shared = shared_of(self);
  return shared == nullptr ? nullptr : schema_capsule(*shared);
}

PyObject* column_c_array(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  if (!check_request(args, nargs, kwnames, "ArrowColumn.__arrow_c_array__()")) return nullptr;
  Shared* shared = shared_of(self);
  if (shared == nullptr) return nullptr;
  PyObject* schema = schema_capsule(*shared);
  // Each step runs only if the one before it succeeded, and the failed step leaves its exception
  // set.
  PyObject* array = schema == nullptr ? nullptr : array_capsule(*shared);
  PyObject* pair = array == nullptr ? nullptr : PyTuple_Pack(2, schema, array);
  // PyTuple_Pack took references of its own, so these are dropped on success too. On failure
  // dropping them runs the capsule destructors, which release and free the structs.
  Py_XDECREF(schema);
  Py_XDECREF(array);
  return pair;
}

PyObject* column_c_stream(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  if (!check_request(args, nargs, kwnames, "ArrowColumn.__arrow_c_stream__()")) return nullptr;
  Shared* shared = shared_of(self);
  if (shared == nullptr) return nullptr;
  auto* state = new_struct<StreamState>();
  auto* stream = state == nullptr ? nullptr : new_struct<Stream>();
  if (stream == nullptr) {
    // Reached when either allocation failed; state may be nullptr, which free accepts.
    std::free(state);
    return nullptr;
  }
  // Taken before the capsule exists, so that the stream's release callback has a reference to
  // return on every path from here on.
  shared->references.fetch_add(1, std::memory_order_relaxed);
  *state = StreamState{shared, false};
  *stream = Stream{stream_schema, stream_next, stream_error, release_stream, state};
  PyObject* capsule = PyCapsule_New(stream, kStreamName, free_stream_capsule);
  if (capsule == nullptr) {
    // Returns the reference and frees state as well, leaving only the stream struct to free.
    stream->release(stream);
    std::free(stream);
  }
  return capsule;
}

Py_ssize_t column_length(PyObject* self) {
  Shared* shared = shared_of(self);
  // -1 with an exception set is how a length slot reports an error.
  return shared == nullptr ? -1 : static_cast<Py_ssize_t>(shared->length);
}

const char* type_name(const char* format) {
  if (std::strcmp(format, arrow::kTimestampFormat) == 0) return "timestamp[ns, tz=UTC]";
  if (std::strcmp(format, arrow::kDate32Format) == 0) return "date32";
  if (std::strcmp(format, arrow::kUtf8Format) == 0) return "string";
  // Builder::finish is called with one of four formats, so what is left after the three
  // comparisons is the large string.
  return "large_string";
}

PyObject* column_repr(PyObject* self) {
  Shared* shared = shared_of(self);
  if (shared == nullptr) return nullptr;
  return PyUnicode_FromFormat("<quorvane.ArrowColumn %s, %lld values, %lld null>",
                              type_name(shared->format), static_cast<long long>(shared->length),
                              static_cast<long long>(shared->null_count));
}

void column_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  // Drops only the column's reference; arrays and streams exported earlier keep the buffers.
  if (Shared* shared = reinterpret_cast<PyColumn*>(self)->shared) unref(shared);
  type->tp_free(self);
  // An instance of a type made from a spec holds a reference to that type. It is dropped last,
  // because tp_free is still read from the type.
  Py_DECREF(type);
}

PyMethodDef column_methods[] = {
    no_args_method("__arrow_c_schema__", column_c_schema,
        "__arrow_c_schema__($self, /)\n--\n\nExport the array's type as an Arrow schema "
        "PyCapsule."),
    args_method("__arrow_c_array__", column_c_array,
        "__arrow_c_array__($self, /, requested_schema=None)\n--\n\nExport the array as a pair of "
        "Arrow schema and array PyCapsules; requested_schema is not used."),
    args_method("__arrow_c_stream__", column_c_stream,
        "__arrow_c_stream__($self, /, requested_schema=None)\n--\n\nExport the array as an Arrow "
        "stream PyCapsule of one chunk; requested_schema is not used."),
    kEndOfMethods,
};

PyType_Slot column_slots[] = {
    slot(Py_tp_doc, "An Arrow array made by a column method, shared with Arrow "
        "libraries without a copy through the Arrow PyCapsule interface."),
    slot(Py_tp_methods, column_methods),
    slot(Py_tp_repr, column_repr),
    slot(Py_tp_dealloc, column_dealloc),
    slot(Py_sq_length, column_length),
    kEndOfSlots,
};

PyType_Spec column_spec = type_spec<PyColumn>("quorvane.ArrowColumn", column_slots);

PyTypeObject* column_type = nullptr;

// Raises the error of an array that cannot be read, whose text may name the
// array's format; returns false.
bool raise_array_error(const ArrowArrayError& error, const char* caller,
                       const Schema* schema = nullptr) {
  // The error texts are format strings whose arguments are the caller and then the Arrow format,
  // in that order. A null format is replaced because %s needs a string.
  const char* format = schema == nullptr || schema->format == nullptr ? "(none)" : schema->format;
  PyErr_Format(error.type_error ? PyExc_TypeError : PyExc_ValueError, error.text, caller, format);
  return false;
}

}  // namespace

// Made on first use and kept from then on; the caller gets a borrowed reference. After a failure
// column_type is still nullptr, so the next call tries again.
PyTypeObject* arrow_column_type() {
  if (column_type == nullptr) {
    column_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&column_spec));
  }
  return column_type;
}

// Only looks the methods up, without calling them. PyObject_HasAttrString swallows exceptions, so
// a lookup that raises counts as not offered.
bool offers_arrow(PyObject* object) {
  return PyObject_HasAttrString(object, "__arrow_c_array__") ||
         PyObject_HasAttrString(object, "__arrow_c_stream__");
}

Imported::~Imported() {
  // A producer's release callbacks may run Python code, which must not see
  // the exception being raised.
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  for (std::int64_t i = 0; i < count_; ++i) {
    // Chunks whose release is already null are skipped, as calling through it would crash.
    if (arrays_[i].release != nullptr) arrays_[i].release(&arrays_[i]);
  }
  PyMem_Free(arrays_);
  if (schema_.release != nullptr) schema_.release(&schema_);
  PyErr_Restore(type, value, traceback);
}

// Copies the struct and on success takes over its release: the caller must then mark its own copy
// released. On false the caller still owns the array. Capacity grows 4, 8, 16 and so on.
bool Imported::add(const Array& array) {
  if (count_ == capacity_) {
    const std::int64_t capacity = capacity_ == 0 ? 4 : capacity_ * 2;
    auto* grown = static_cast<Array*>(
        PyMem_Realloc(arrays_, static_cast<std::size_t>(capacity) * sizeof(Array)));
    if (grown == nullptr) {
      PyErr_NoMemory();
      return false;
    }
    // Stored only after the check: a failed realloc leaves the old block valid, and arrays_ must
    // go on pointing to it for the destructor.
    arrays_ = grown;
    capacity_ = capacity;
  }
  arrays_[count_++] = array;
  return true;
}

bool Imported::open(PyObject* object, const char* caller) {
  // An object that offers both methods is read through the array method, which gives a single
  // chunk.
  if (PyObject_HasAttrString(object, "__arrow_c_array__")) {
    PyObject* pair = PyObject_CallMethod(object, "__arrow_c_array__", nullptr);
    if (pair == nullptr) return false;
    if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2) {
      if (PyObject* type = interp::type_name(pair)) {
        PyErr_Format(PyExc_TypeError, "%s: __arrow_c_array__() returned a '%U', not a pair of "
                     "PyCapsules", caller, type);
        Py_DECREF(type);
      }
      Py_DECREF(pair);
      return false;
    }
    auto* schema = static_cast<Schema*>(
        capsule_pointer(PyTuple_GET_ITEM(pair, 0), kSchemaName, caller));
    // The second capsule is looked at only if the first was good, so the first exception is the
    // one that is kept.
    auto* array = schema == nullptr ? nullptr
                                    : static_cast<Array*>(capsule_pointer(
                                          PyTuple_GET_ITEM(pair, 1), kArrayName, caller));
    bool ok = array != nullptr;
    if (ok && (schema->release == nullptr || array->release == nullptr)) {
      ok = raise_array_error(kArrowReleased, caller);
    }
    // Moved here: the capsules, marked released, no longer release them.
    if (ok) {
      schema_ = *schema;
      schema->release = nullptr;
      ok = add(*array);
      // If add failed, the array stays with its capsule, whose destructor releases it when pair is
      // dropped. The schema has moved already and is released by the destructor of Imported.
      if (ok) array->release = nullptr;
    }
    Py_DECREF(pair);
    return ok;
  }
  if (!PyObject_HasAttrString(object, "__arrow_c_stream__")) {
    if (PyObject* type = interp::type_name(object)) {
      PyErr_Format(PyExc_TypeError, "%s: '%U' offers no Arrow array or stream", caller, type);
      Py_DECREF(type);
    }
    return false;
  }
  PyObject* capsule = PyObject_CallMethod(object, "__arrow_c_stream__", nullptr);
  if (capsule == nullptr) return false;
  auto* offered = static_cast<Stream*>(capsule_pointer(capsule, kStreamName, caller));
  if (offered == nullptr || offered->release == nullptr) {
    if (offered != nullptr) {
      PyErr_Format(PyExc_ValueError, "%s: the Arrow stream was released already", caller);
    }
    Py_DECREF(capsule);
    return false;
  }
  // Moved onto the stack in the same way, so the capsule can go at once and the stream is released
  // exactly once, at the end of this method.
  Stream stream = *offered;
  offered->release = nullptr;
  Py_DECREF(capsule);
  bool ok = true;
  if (const int code = stream.get_schema(&stream, &schema_); code != 0) {
    // After a failed call the struct's contents mean nothing; a leftover release pointer would be
    // called by the destructor.
    schema_.release = nullptr;
    ok = raise_stream_error(stream, code, caller);
  }
  while (ok) {
    Array array{};
    if (const int code = stream.get_next(&stream, &array); code != 0) {
      ok = raise_stream_error(stream, code, caller);
      break;
    }
    if (array.release == nullptr) break;  // the end
    if (!add(array)) {
      // The array came out of the stream but was not stored, so nothing else would release it. The
      // MemoryError from add is kept.
      release_keeping_error(&array);
      ok = false;
    }
  }
  // Done on success and failure alike, and only after raise_stream_error has read the message. The
  // chunks stay usable, since Arrow lets arrays outlive the stream they came from.
  release_keeping_error(&stream);
  return ok;
}

bool Imported::total_length(Py_ssize_t* out) const {
  std::int64_t total = 0;
  for (std::int64_t i = 0; i < count_; ++i) {
    if (arrays_[i].length < 0) continue;  // refused when the chunk is opened
    // The sum is checked twice: for overflow of 64 bits, and against Py_ssize_t, which can be
    // narrower. No entry of *out is written on failure.
    if (!checked_add(total, arrays_[i].length, &total) || total > PY_SSIZE_T_MAX) {
      PyErr_SetString(PyExc_OverflowError, "the Arrow column is too long");
      return false;
    }
  }
  *out = static_cast<Py_ssize_t>(total);
  return true;
}

// ---------------------------------------------------------------------------
// Building

namespace {

// The bytes padded() takes for size.
std::size_t padded_size(std::size_t size) { return size == 0 ? 64 : (size + 63) / 64 * 64; }

}  // namespace

// A block for size bytes, its contents left to be written but its padding
// zeroed; counted in held_.
void* Builder::padded(std::size_t size) {
  // Rounded up to whole 64-byte lines, zeroed past the end as Arrow asks.
  const std::size_t rounded = padded_size(size);
  // aligned_alloc wants a size that is a multiple of the alignment, which the rounding provides as
  // well.
  void* block = std::aligned_alloc(64, rounded);
  if (block == nullptr) {
    PyErr_NoMemory();
    return nullptr;
  }
  // For a size of 100 the block has 128 bytes and the last 28 are zeroed here.
  std::memset(static_cast<char*>(block) + size, 0, rounded - size);
  held(rounded);
  return block;
}

// Keeps held_ equal to the bytes of the blocks the builder owns. finish passes that sum to the
// Shared, and unref reports the same sum as released.
void Builder::held(std::size_t bytes) {
  held_ += bytes;
  interp::hold_external(bytes);
}

// bytes must be the size that was counted, so for a block from padded() the rounded one, not the
// size asked for.
void Builder::freed(void* block, std::size_t bytes) {
  std::free(block);
  held_ -= bytes;
  interp::release_external(bytes);
}

// After a successful finish the pointers are null and held_ is 0, so this does nothing. After a
// failure at any step it frees what was allocated, which is why the methods can simply return.
Builder::~Builder() {
  std::free(values_);
  std::free(validity_);
  std::free(characters_);
  interp::release_external(held_);
}

bool Builder::counts(std::int64_t length) {
  length_ = length;
  values_ = padded(static_cast<std::size_t>(length) * 8);
  return values_ != nullptr;
}

PyObject* Builder::finish(const char* format, std::int64_t null_count, void* third) {
  PyTypeObject* type = arrow_column_type();
  if (type == nullptr) return nullptr;
  auto* shared = static_cast<Shared*>(std::malloc(sizeof(Shared)));
  if (shared == nullptr) return PyErr_NoMemory();
  // Allocated before any buffer changes hands: if it fails, only the Shared is freed and the
  // builder still owns its blocks.
  PyObject* column = PyType_GenericAlloc(type, 0);
  if (column == nullptr) {
    std::free(shared);
    return nullptr;
  }
  new (shared) Shared{{1}, length_, null_count, format, third == nullptr ? 2 : 3,
                      {validity_, values_, third}, held_};
  reinterpret_cast<PyColumn*>(column)->shared = shared;
  // The buffers now belong to the Shared; left here, they would be freed a second time by the
  // destructor.
  values_ = nullptr;
  validity_ = nullptr;
  characters_ = nullptr;
  held_ = 0;
  return column;
}

// Builds the validity bits from the 64-bit counts and returns the number of nulls, or -1 with an
// exception set. Ten values take (10 + 7) / 8 = 2 bytes of bits. Without nulls the bitmap is
// dropped, as Arrow allows a null pointer for it then.
std::int64_t Builder::count_validity() {
  validity_ = static_cast<std::uint8_t*>(padded(static_cast<std::size_t>((length_ + 7) / 8)));
  if (validity_ == nullptr) return -1;
  const std::int64_t nulls = length_ - arrow::fill_validity(count_data(), length_, validity_);
  if (nulls == 0) {
    freed(validity_, padded_size(static_cast<std::size_t>((length_ + 7) / 8)));
    validity_ = nullptr;
  }
  return nulls;
}

PyObject* Builder::finish_timestamps() {
  const std::int64_t nulls = count_validity();
  return nulls < 0 ? nullptr : finish(arrow::kTimestampFormat, nulls, nullptr);
}

PyObject* Builder::finish_dates() {
  // Must come before narrow_days, which rewrites the same block as 32-bit days: the validity is
  // read from the 64-bit counts.
  const std::int64_t nulls = count_validity();
  if (nulls < 0) return nullptr;
  arrow::narrow_days(count_data(), length_);
  return finish(arrow::kDate32Format, nulls, nullptr);
}

bool Builder::texts(std::int64_t length, std::size_t max_width) {
  length_ = length;
  max_width_ = max_width;
  // Decided from the widest possible total, before any text is printed, so the offset width never
  // changes midway. 100,000,000 texts of up to 30 bytes could reach 3,000,000,000, above
  // INT32_MAX, and get 64-bit offsets.
  large_ = static_cast<std::uint64_t>(length) * max_width > INT32_MAX;
  // One offset more than there are texts: text i lies between offsets i and i + 1.
  values_ = padded(static_cast<std::size_t>(length + 1) * (large_ ? 8 : 4));
  validity_ = static_cast<std::uint8_t*>(padded(static_cast<std::size_t>((length + 7) / 8)));
  if (values_ != nullptr) std::memset(values_, 0, large_ ? 8 : 4);  // the first offset
  // All bits start as missing, so add_text only has to set those of present texts.
  if (validity_ != nullptr) std::memset(validity_, 0, static_cast<std::size_t>((length + 7) / 8));
  // Room for every text at its widest: reallocated smaller at the end.
  const std::size_t room = static_cast<std::size_t>(length) * max_width + 1;
  characters_ = static_cast<char*>(std::malloc(room));
  if (characters_ != nullptr) held(room);
  if (values_ == nullptr || validity_ == nullptr || characters_ == nullptr) {
    // padded() has set its own MemoryError; only the plain malloc has not. Blocks that did succeed
    // are freed by the destructor.
    if (characters_ == nullptr) PyErr_NoMemory();
    return false;
  }
  return true;
}

// Must be called once for each i in rising order, because used_ is a running total and becomes the
// end offset of text i. Widths 10, 0 and 12 give the offsets 0, 10, 10, 22.
void Builder::add_text(std::int64_t i, std::size_t width, bool missing) {
  used_ += width;
  if (large_) {
    static_cast<std::int64_t*>(values_)[i + 1] = static_cast<std::int64_t>(used_);
  } else {
    static_cast<std::int32_t*>(values_)[i + 1] = static_cast<std::int32_t>(used_);
  }
  if (missing) {
    ++nulls_;
  } else {
    // Bits are numbered from the lowest: i = 10 sets bit 2 of byte 1.
    validity_[i >> 3] = static_cast<std::uint8_t>(validity_[i >> 3] | (1u << (i & 7)));
  }
}

PyObject* Builder::finish_texts() {
  if (nulls_ == 0) {
    freed(validity_, padded_size(static_cast<std::size_t>((length_ + 7) / 8)));
    validity_ = nullptr;
  }
  // Shrunk to what was printed; a failed shrink keeps the larger block.
  if (void* shrunk = std::realloc(characters_, used_ + 1)) {
    characters_ = static_cast<char*>(shrunk);
    // The same sum as in texts(). With 1000 texts of at most 30 bytes and 20,000 used, the block
    // goes from 30,001 to 20,001 bytes and 10,000 are given back.
    const std::size_t room = static_cast<std::size_t>(length_) * max_width_ + 1;
    held_ -= room - (used_ + 1);
    interp::release_external(room - (used_ + 1));
  }
  return finish(large_ ? arrow::kLargeUtf8Format : arrow::kUtf8Format, nulls_, characters_);
}

bool raise_open_error(arrow::OpenError error, const Schema& schema, const char* caller) {
  // The enum's value is the index into the table, so the two must keep the same order.
  return raise_array_error(kArrowOpenErrors[static_cast<std::size_t>(error)], caller, &schema);
}

bool raise_counts_error(arrow::CountsError error, const Schema& schema, const char* caller) {
  return raise_array_error(kArrowCountsErrors[static_cast<std::size_t>(error)], caller, &schema);
}

}  // namespace quorvane::binding::arrow_capsule
