// The binding machinery shared by all classes: types, arguments, conversions,
// results, errors and comparison.
#include "module/binding/binding.h"
#include "module/binding/messages.h"

#include <cassert>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>


namespace quorvane::binding {
namespace {

// __copy__ and __deepcopy__ of every class: a value is immutable, so it is its
// own copy. The method descriptors have already checked the receiver's type.
PyObject* copy_self(PyObject* self, PyObject*) {
  Py_INCREF(self);
  return self;
}

constexpr PyMethodDef kSharedMethods[] = {
    no_args_method("__copy__", copy_self,
                   "__copy__($self, /)\n--\n\nReturn the value itself: it is immutable."),
    one_arg_method("__deepcopy__", copy_self,
                   "__deepcopy__($self, memo, /)\n--\n\nReturn the value itself: it is immutable."),
};

// The class's own methods followed by the shared ones; the table lives as long
// as the type, that is for the rest of the process.
PyMethodDef* with_shared_methods(const PyMethodDef* own) {
  constexpr std::size_t kMaxOwn = 64;  // far more than any class has
  std::size_t count = 0;
  while (own != nullptr && count < kMaxOwn && own[count].ml_name != nullptr) ++count;
  assert(own == nullptr || own[count].ml_name == nullptr);
  constexpr std::size_t kShared = sizeof kSharedMethods / sizeof kSharedMethods[0];
  auto* table = new (std::nothrow) PyMethodDef[count + kShared + 1];
  if (table == nullptr) return nullptr;
  for (std::size_t i = 0; i < count; ++i) table[i] = own[i];
  for (std::size_t i = 0; i < kShared; ++i) table[count + i] = kSharedMethods[i];
  table[count + kShared] = kEndOfMethods;
  return table;
}

// The type of a class: its own methods, the shared ones and the slots every
// class has, with the class attributes added.
PyTypeObject* create_type(const Class& cls) {
  const PyMethodDef* own_methods = nullptr;
  for (const PyType_Slot* s = cls.spec->slots; s->slot != 0; ++s) {
    if (s->slot == Py_tp_methods) own_methods = static_cast<const PyMethodDef*>(s->pfunc);
  }
  PyMethodDef* methods = with_shared_methods(own_methods);
  if (methods == nullptr) return reinterpret_cast<PyTypeObject*>(PyErr_NoMemory());
  PyTypeObject* type = interp::make_type({.spec = cls.spec,
                                          .methods = methods,
                                          .new_slot = cls.new_slot,
                                          .constructor = cls.constructor});
  if (type == nullptr) return nullptr;
  if (cls.add_attributes != nullptr && cls.add_attributes(type) < 0) {
    interp::discard(type);
    return nullptr;
  }
  PyType_Modified(type);
  return type;
}

// The class's reconstructors, functions of the module found by their names.
bool create_reconstructors(Class& cls) {
  if (cls.reconstructor_def == nullptr) return true;
  PyObject* module_name = PyUnicode_FromString("quorvane");
  if (module_name == nullptr) return false;
  cls.made.reconstructor = PyCFunction_NewEx(cls.reconstructor_def, nullptr, module_name);
  if (cls.made.reconstructor != nullptr && cls.bytes_reconstructor_def != nullptr) {
    cls.made.bytes_reconstructor =
        PyCFunction_NewEx(cls.bytes_reconstructor_def, nullptr, module_name);
    if (cls.made.bytes_reconstructor == nullptr) Py_CLEAR(cls.made.reconstructor);
  }
  Py_DECREF(module_name);
  return cls.made.reconstructor != nullptr;
}

// ---------------------------------------------------------------------------
// Argument binding messages

PyObject* raise_too_many(const SignatureView& sig, Py_ssize_t given) {
  const char* verb = given == 1 ? "was" : "were";
  if (sig.required >= sig.positional) {
    PyErr_Format(PyExc_TypeError, "%s takes %d positional arguments but %zd %s given",
                 sig.function, sig.positional, given, verb);
  } else {
    PyErr_Format(PyExc_TypeError, "%s takes from %d to %d positional arguments but %zd %s given",
                 sig.function, sig.required, sig.positional, given, verb);
  }
  return nullptr;
}

// Raises "<function> missing <n> required <kind> argument(s): 'a', 'b', and
// 'c'" for the required parameters in [first, end) that were not given.
PyObject* raise_missing(const SignatureView& sig, PyObject* const* values, int first, int end,
                        const char* kind) {
  int count = 0;
  for (int i = first; i < end; ++i) count += values[i] == nullptr;
  PyObject* names = PyUnicode_FromString("");
  for (int i = first, listed = 0; i < end && names != nullptr; ++i) {
    if (values[i] != nullptr) continue;
    const char* separator = listed == 0       ? ""
                            : count == 2      ? " and "
                            : listed + 1 == count ? ", and "
                                                  : ", ";
    PyObject* longer = PyUnicode_FromFormat("%U%s'%s'", names, separator, sig.names[i]);
    Py_DECREF(names);
    names = longer;
    ++listed;
  }
  if (names == nullptr) return nullptr;
  PyErr_Format(PyExc_TypeError, "%s missing %d required %s %s: %U", sig.function, count, kind,
               count == 1 ? "argument" : "arguments", names);
  Py_DECREF(names);
  return nullptr;
}

int parameter_index(const SignatureView& sig, PyObject* keyword) {
  Py_ssize_t length;
  const char* text = PyUnicode_AsUTF8AndSize(keyword, &length);
  if (text == nullptr) {
    PyErr_Clear();
    return -1;
  }
  for (int i = 0; i < sig.count; ++i) {
    if (std::strlen(sig.names[i]) == static_cast<std::size_t>(length) &&
        std::memcmp(sig.names[i], text, static_cast<std::size_t>(length)) == 0) {
      return i;
    }
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Conversion helpers

bool fail(const char* parameter) {
  add_exception_note("while processing '%s'", parameter);
  return false;
}

// PyLong_AsLong, but only for integers: PyPy's would also truncate floats.
bool read_long(PyObject* object, const char* parameter, long* out) {
  if (PyLong_Check(object)) {
    *out = PyLong_AsLong(object);
  } else {
    PyObject* index = PyNumber_Index(object);
    if (index == nullptr) return fail(parameter);
    *out = PyLong_AsLong(index);
    Py_DECREF(index);
  }
  if (*out == -1 && PyErr_Occurred()) return fail(parameter);
  return true;
}

[[gnu::always_inline]] inline bool read_ranged(PyObject* object, const char* parameter, long min,
                                              long max, long* out) {
  if (!read_long(object, parameter, out)) return false;
  if (*out < min || *out > max) {
    PyErr_SetString(PyExc_OverflowError, kIntegerOutOfRange);
    return fail(parameter);
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Classes and objects

PyTypeObject* type_of(Class& cls) {
  if (cls.made.type != nullptr) return cls.made.type;
  // Making a type can run Python code (a collection's callbacks, finalizers)
  // and so let other threads run. Only one thread makes types at a time:
  // another thread must not make a second type of the same class meanwhile,
  // since a class's add_attributes publishes the instances it makes (the
  // Weekday days) and a loser's would be handed out. The lock is waited for
  // without the GIL, which its holder needs to finish. A type made from code
  // run during the making of another (same thread) goes ahead unlocked.
  static PyThread_type_lock making = PyThread_allocate_lock();
  static unsigned long maker = 0;  // the thread holding `making`, read under the GIL
  if (making == nullptr) {
    PyErr_NoMemory();
    return nullptr;
  }
  const unsigned long me = PyThread_get_thread_ident();
  const bool nested = maker == me;
  if (!nested) {
    if (!PyThread_acquire_lock(making, NOWAIT_LOCK)) {
      Py_BEGIN_ALLOW_THREADS
      PyThread_acquire_lock(making, WAIT_LOCK);
      Py_END_ALLOW_THREADS
    }
    maker = me;
  }
  PyTypeObject* type = cls.made.type;  // made by the thread that held the lock before
  if (type == nullptr) {
    type = create_type(cls);
    if (type != nullptr && !create_reconstructors(cls)) {
      interp::discard(type);
      type = nullptr;
    }
    if (type != nullptr) cls.made.type = type;
  }
  if (!nested) {
    maker = 0;
    PyThread_release_lock(making);
  }
  return type;
}

PyObject* allocate(Class& cls) {
  PyTypeObject* type = type_of(cls);
  return type == nullptr ? nullptr : interp::allocate(type);
}

// ---------------------------------------------------------------------------
// Argument binding

PyObject* const* bind_general(const SignatureView& sig, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames, PyObject** room) {
  if (nargs > sig.positional) return reinterpret_cast<PyObject* const*>(raise_too_many(sig, nargs));
  for (int i = 0; i < sig.count; ++i) room[i] = i < nargs ? args[i] : nullptr;
  const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t k = 0; k < keywords; ++k) {
    PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
    const int index = parameter_index(sig, keyword);
    if (index < 0) {
      PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", sig.function,
                   keyword);
      return nullptr;
    }
    if (room[index] != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'", sig.function,
                   sig.names[index]);
      return nullptr;
    }
    room[index] = args[nargs + k];
  }
  // Python reports the missing positional parameters before the keyword-only ones.
  const int required_positional = sig.required < sig.positional ? sig.required : sig.positional;
  for (int i = 0; i < required_positional; ++i) {
    if (room[i] == nullptr) {
      return reinterpret_cast<PyObject* const*>(
          raise_missing(sig, room, 0, required_positional, "positional"));
    }
  }
  for (int i = sig.positional; i < sig.required; ++i) {
    if (room[i] == nullptr) {
      return reinterpret_cast<PyObject* const*>(
          raise_missing(sig, room, sig.positional, sig.required, "keyword-only"));
    }
  }
  return room;
}

// "*" in a declaration starts the keyword-only parameters, as in Python.
constexpr auto kKeywordOnlyExample = signature("f()", {"a", "*", "b", "c"}, 1);
static_assert(kKeywordOnlyExample.count == 3 && kKeywordOnlyExample.positional == 1 &&
              kKeywordOnlyExample.required == 2 && kKeywordOnlyExample.names[1][0] == 'b');
constexpr auto kAllPositional = signature("g()", {"a", "b"});
static_assert(kAllPositional.positional == 2 && kAllPositional.required == 2);

PyObject** Arguments::allocate_room(int count) {
  auto* room =
      static_cast<PyObject**>(PyMem_Malloc(sizeof(PyObject*) * static_cast<std::size_t>(count)));
  if (room == nullptr) PyErr_NoMemory();
  return room;
}

void Arguments::release() {
  if (room_ != inline_room_) PyMem_Free(room_);
  copies_.release();
}

namespace {

PyObject* construct_from_tuple(vectorcallfunc constructor, PyTypeObject* type, PyObject* args,
                               PyObject* kwargs) {
  auto* callable = reinterpret_cast<PyObject*>(type);
  const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  PyObject* const* positional = nargs == 0 ? nullptr : &PyTuple_GET_ITEM(args, 0);
  const Py_ssize_t keywords = kwargs == nullptr ? 0 : PyDict_Size(kwargs);
  if (keywords == 0) {
    return constructor(callable, positional, static_cast<std::size_t>(nargs), nullptr);
  }

  // Keywords arrive in a dictionary: lay them out as a fast call would.
  auto** values = static_cast<PyObject**>(PyMem_Malloc(sizeof(PyObject*) *
                                                       static_cast<std::size_t>(nargs + keywords)));
  PyObject* kwnames = PyTuple_New(keywords);
  PyObject* result = nullptr;
  if (values == nullptr || kwnames == nullptr) {
    PyErr_NoMemory();
  } else {
    for (Py_ssize_t i = 0; i < nargs; ++i) values[i] = positional[i];
    Py_ssize_t position = 0, k = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
      Py_INCREF(key);
      PyTuple_SET_ITEM(kwnames, k, key);
      values[nargs + k++] = value;
    }
    result = constructor(callable, values, static_cast<std::size_t>(nargs), kwnames);
  }
  Py_XDECREF(kwnames);
  PyMem_Free(values);
  return result;
}

}  // namespace

PyObject* construct(const Class& cls, PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  // PyPy's __new__ hands on whatever it is given, a type or not: CPython's
  // checks, made here.
  const char* name = cls.spec->name;
  if (!PyType_Check(type)) {
    PyErr_Format(PyExc_TypeError, "%s.__new__(X): X is not a type object (%s)", name,
                 Py_TYPE(type)->tp_name);
    return nullptr;
  }
  if (type != cls.made.type) {
    PyErr_Format(PyExc_TypeError, "%s.__new__(%s): %s is not a subtype of %s", name,
                 type->tp_name, type->tp_name, name);
    return nullptr;
  }
  vectorcallfunc constructor = cls.constructor;
  if (constructor == nullptr) {
    PyErr_Format(PyExc_TypeError, "cannot create '%s' instances", name);
    return nullptr;
  }
  return interp::guarded_construction(
      [&] { return construct_from_tuple(constructor, type, args, kwargs); });
}

// ---------------------------------------------------------------------------
// Argument conversion

bool to_u8(PyObject* object, const char* parameter, std::uint8_t* out) {
  long v;
  if (!read_ranged(object, parameter, 0, 255, &v)) return false;
  *out = static_cast<std::uint8_t>(v);
  return true;
}

bool to_i32(PyObject* object, const char* parameter, std::int32_t* out) {
  long v;
  if (!read_ranged(object, parameter, INT32_MIN, INT32_MAX, &v)) return false;
  *out = static_cast<std::int32_t>(v);
  return true;
}

bool to_u32(PyObject* object, const char* parameter, std::uint32_t* out) {
  long v;
  if (!read_ranged(object, parameter, 0, UINT32_MAX, &v)) return false;
  *out = static_cast<std::uint32_t>(v);
  return true;
}

bool to_i64(PyObject* object, const char* parameter, std::int64_t* out) {
  static_assert(sizeof(long) == sizeof(std::int64_t));
  long v;
  if (!read_long(object, parameter, &v)) return false;
  *out = v;
  return true;
}

bool to_i128(PyObject* object, const char* parameter, i128* out) {
  // An int is read as it is; anything else through its __index__.
  PyObject* index = object;
  if (PyLong_Check(object)) {
    Py_INCREF(index);
  } else {
    index = PyNumber_Index(object);
    if (index == nullptr) return fail(parameter);
  }
  const int status = interp::long_to_i128(index, out);
  Py_DECREF(index);
  return status == 0 || fail(parameter);
}

namespace {

// Whether object is a NumPy bool scalar, which a bool argument accepts, told
// by its type's name so that NumPy need not be imported.
bool is_numpy_bool(PyObject* object) {
  const char* name = Py_TYPE(object)->tp_name;
  return std::strcmp(name, "numpy.bool_") == 0 || std::strcmp(name, "numpy.bool") == 0;
}

}  // namespace

bool to_bool(PyObject* object, const char* parameter, bool* out) {
  if (object == Py_True || object == Py_False) {
    *out = object == Py_True;
    return true;
  }
  if (is_numpy_bool(object)) {
    const int truth = PyObject_IsTrue(object);
    if (truth < 0) return fail(parameter);
    *out = truth != 0;
    return true;
  }
  raise_type_mismatch(object, "bool");
  return fail(parameter);
}

bool to_str(PyObject* object, const char* parameter, std::string_view* out) {
  if (!PyUnicode_Check(object)) {
    raise_type_mismatch(object, "str");
    return fail(parameter);
  }
  Py_ssize_t size;
  const char* data = PyUnicode_AsUTF8AndSize(object, &size);
  if (data == nullptr) return fail(parameter);
  *out = std::string_view(data, static_cast<std::size_t>(size));
  return true;
}

bool Arguments::replace_by_exact_str(int i) const {
  PyObject* copy = interp::exact_str(values_[i]);
  if (copy == nullptr || !copies_.keep(copy)) return fail(names_[i]);
  if (values_ != room_) {
    for (int k = 0; k < copies_.count(); ++k) room_[k] = values_[k];
    values_ = room_;
  }
  room_[i] = copy;
  return true;
}

namespace {

[[gnu::cold]] bool raise_not_an_option(const char* function, const char* parameter,
                                       std::initializer_list<const char*> choices,
                                       PyObject* given) {
  char listed[256];  // "'a', 'b' or 'c'"; the choices are a few short words
  std::size_t used = 0;
  std::size_t k = 0;
  for (const char* choice : choices) {
    const char* separator = k == 0 ? "" : k + 1 == choices.size() ? " or " : ", ";
    const int n = std::snprintf(listed + used, sizeof listed - used, "%s'%s'", separator, choice);
    if (n > 0) used = std::min(sizeof listed - 1, used + static_cast<std::size_t>(n));
    ++k;
  }
  if (PyUnicode_Check(given)) {
    // The repr of the text itself: a subclass's __repr__ is the caller's code.
    PyObject* text = PyUnicode_CheckExact(given) ? given : interp::exact_str(given);
    if (text != nullptr) {
      PyErr_Format(PyExc_ValueError, "%s: %s must be %s, not %R", function, parameter, listed,
                   text);
      if (text != given) Py_DECREF(text);
    }
  } else if (PyObject* name = type_name(given)) {
    PyErr_Format(PyExc_TypeError, "%s: %s must be %s, not '%U'", function, parameter, listed,
                 name);
    Py_DECREF(name);
  }
  return false;
}

}  // namespace

bool Arguments::option(int i, const char* function, std::initializer_list<const char*> choices,
                       int* out) const {
  *out = 0;
  if (!given(i)) return true;
  if (PyUnicode_Check(values_[i])) {
    std::string_view text;
    if (!str(i, &text)) return false;
    int k = 0;
    for (const char* choice : choices) {
      if (text == choice) {
        *out = k;
        return true;
      }
      ++k;
    }
  }
  return raise_not_an_option(function, names_[i], choices, values_[i]);
}

bool check_instance(const Class& cls, PyObject* object, const char* parameter) {
  if (is_instance(cls, object)) return true;
  raise_type_mismatch(object, cls.name);
  return fail(parameter);
}

bool check_foreign_instance(PyObject* object, PyObject* type, const char* expected,
                            const char* parameter) {
  if (PyObject_TypeCheck(object, reinterpret_cast<PyTypeObject*>(type))) return true;
  raise_type_mismatch(object, expected);
  return fail(parameter);
}

bool fail_conversion(const char* parameter) { return fail(parameter); }

// ---------------------------------------------------------------------------
// Results

PyObject* from_i64(std::int64_t value) {
  // long is 64 bits here, and PyPy makes ints from it faster than from long long.
  return PyLong_FromLong(value);
}

PyObject* from_u64(std::uint64_t value) {
  return value <= INT64_MAX ? from_i64(static_cast<std::int64_t>(value))
                            : PyLong_FromUnsignedLongLong(value);
}

PyObject* from_i128(i128 value) {
  if (value >= INT64_MIN && value <= INT64_MAX) return from_i64(static_cast<std::int64_t>(value));
  unsigned char bytes[16];
  auto u = static_cast<u128>(value);
  for (unsigned char& byte : bytes) {
    byte = static_cast<unsigned char>(u);
    u >>= 8;
  }
  return interp::long_from_le128(bytes);
}

PyObject* from_bool(bool value) { return PyBool_FromLong(value); }

PyObject* from_text(std::string_view text) {
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// ---------------------------------------------------------------------------
// Pickling

namespace {

// (reconstructor, args). The receiver is an instance, so the type and with
// it the reconstructors exist.
PyObject* reduce_to(PyObject* reconstructor, std::initializer_list<PyObject*> args) {
  bool complete = true;
  for (PyObject* arg : args) complete = complete && arg != nullptr;
  PyObject* arguments = complete ? PyTuple_New(static_cast<Py_ssize_t>(args.size())) : nullptr;
  PyObject* result = arguments == nullptr ? nullptr : PyTuple_New(2);
  if (result == nullptr) {
    Py_XDECREF(arguments);
    for (PyObject* arg : args) Py_XDECREF(arg);
    return nullptr;
  }
  Py_ssize_t i = 0;
  for (PyObject* arg : args) PyTuple_SET_ITEM(arguments, i++, arg);
  Py_INCREF(reconstructor);
  PyTuple_SET_ITEM(result, 0, reconstructor);
  PyTuple_SET_ITEM(result, 1, arguments);
  return result;
}

}  // namespace

PyObject* reduce(const Class& cls, std::initializer_list<PyObject*> args) {
  return reduce_to(cls.made.reconstructor, args);
}

PyObject* reduce_to_bytes(const Class& cls, PyObject* state) {
  return reduce_to(cls.made.bytes_reconstructor, {state});
}

// ---------------------------------------------------------------------------
// Errors

PyObject* raise_value_error(std::string_view prefix, std::string_view variant) {
  // Joined on the stack, or for a longer message on the heap.
  char stack[128];
  const std::size_t size = prefix.size() + variant.size();
  char* text = size <= sizeof stack ? stack : static_cast<char*>(PyMem_Malloc(size));
  if (text == nullptr) return PyErr_NoMemory();
  std::memcpy(text, prefix.data(), prefix.size());
  std::memcpy(text + prefix.size(), variant.data(), variant.size());
  PyObject* message = PyUnicode_FromStringAndSize(text, static_cast<Py_ssize_t>(size));
  if (text != stack) PyMem_Free(text);
  if (message != nullptr) {
    PyErr_SetObject(PyExc_ValueError, message);
    Py_DECREF(message);
  }
  return nullptr;
}

PyObject* raise_value_error_quoting(const char* before, PyObject* argument, const char* after) {
  PyErr_Format(PyExc_ValueError, "%s%U%s", before, argument, after);
  return nullptr;
}

PyObject* exception_class_once(PyObject** kept, const char* name, const char* doc,
                               PyObject* base) {
  if (*kept == nullptr) {
    PyObject* made = PyErr_NewExceptionWithDoc(name, doc, base, nullptr);
    if (made == nullptr) return nullptr;
    // Making the class can run Python code, and with it another thread's
    // first use: the first one kept wins.
    if (*kept == nullptr) {
      *kept = made;
    } else {
      Py_DECREF(made);
    }
  }
  return *kept;
}

PyObject* internal_error_class() {
  static PyObject* internal_error = nullptr;
  return exception_class_once(&internal_error, "quorvane.InternalError", kInternalErrorDoc,
                              PyExc_BaseException);
}

PyObject* raise_internal_error(std::string_view message) {
  PyObject* internal_error = internal_error_class();
  if (internal_error == nullptr) return nullptr;
  PyObject* text =
      PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size()));
  if (text == nullptr) return nullptr;
  PyErr_SetObject(internal_error, text);
  Py_DECREF(text);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Comparison

PyObject* comparison_result(std::strong_ordering order, bool equal, int op) {
  bool result;
  switch (op) {
    case Py_EQ: result = equal; break;
    case Py_NE: result = !equal; break;
    case Py_LT: result = order < 0; break;
    case Py_LE: result = order <= 0; break;
    case Py_GT: result = order > 0; break;
    case Py_GE: result = order >= 0; break;
    default: Py_RETURN_NOTIMPLEMENTED;
  }
  return PyBool_FromLong(result);
}

}  // namespace quorvane::binding
