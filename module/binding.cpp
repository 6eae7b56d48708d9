// The binding machinery shared by all classes: types, arguments, conversions,
// results, errors and comparison.
#include "module/binding.h"

#include <cassert>
#include <cstring>

namespace quorvane::binding {
namespace {

// ---------------------------------------------------------------------------
// What PyPy's C API lacks, built from what the classes need of it.

// Every class whose type exists, so that the slots shared by all classes can
// find the class of the type they are called for.
Class* created[8];
int created_count = 0;

Class* class_of(PyTypeObject* type) {
  for (int i = 0; i < created_count; ++i) {
    if (created[i]->type == type) return created[i];
  }
  return nullptr;
}

#ifdef PYPY_VERSION

// The qualified name, which PyPy leaves out of the tp_name of types made from a spec.
const char* full_name(PyTypeObject* type) {
  Class* cls = class_of(type);
  return cls != nullptr ? cls->spec->name : type->tp_name;
}

// PyPy keeps no disallow-instantiation flag: a class without a constructor
// would otherwise inherit object's and make empty instances.
PyObject* refuse_new(PyTypeObject* type, PyObject*, PyObject*) {
  PyErr_Format(PyExc_TypeError, "cannot create '%s' instances", full_name(type));
  return nullptr;
}

// PyPy lets extension objects take new attributes even without a __dict__.
int refuse_setattr(PyObject* self, PyObject* name, PyObject*) {
  if (PyObject_HasAttr(reinterpret_cast<PyObject*>(Py_TYPE(self)), name)) {
    PyErr_Format(PyExc_AttributeError, "attribute '%U' of '%s' objects is not writable", name,
                 full_name(Py_TYPE(self)));
  } else {
    PyErr_Format(PyExc_AttributeError, "'%s' object has no attribute '%U'",
                 full_name(Py_TYPE(self)), name);
  }
  return -1;
}

// PyPy allows subclassing a type without the base-type flag; refusing in
// __init_subclass__ stops the class statement before the subclass exists.
PyObject* refuse_subclass(PyObject* base, PyObject*, PyObject*) {
  PyErr_Format(PyExc_TypeError, "type '%s' is not an acceptable base type",
               full_name(reinterpret_cast<PyTypeObject*>(base)));
  return nullptr;
}

PyMethodDef refuse_subclass_def = {"__init_subclass__", reinterpret_cast<PyCFunction>(
                                       reinterpret_cast<void (*)()>(refuse_subclass)),
                                   METH_VARARGS | METH_KEYWORDS, nullptr};

// PyPy gives every extension object a __dict__ that would take attributes.
PyObject* refuse_dict(PyObject* self, void*) {
  PyErr_Format(PyExc_AttributeError, "'%s' object has no attribute '__dict__'",
               full_name(Py_TYPE(self)));
  return nullptr;
}

PyGetSetDef refuse_dict_def = {"__dict__", refuse_dict, nullptr, nullptr, nullptr};

// Gives the type on PyPy what the missing type flags give it on CPython.
int seal(PyTypeObject* type) {
  PyObject* no_dict = PyDescr_NewGetSet(type, &refuse_dict_def);
  if (no_dict == nullptr) return -1;
  const int dict_status = PyDict_SetItemString(type->tp_dict, "__dict__", no_dict);
  Py_DECREF(no_dict);
  if (dict_status < 0) return -1;

  PyObject* function = PyCFunction_NewEx(&refuse_subclass_def, reinterpret_cast<PyObject*>(type),
                                         nullptr);
  if (function == nullptr) return -1;
  PyObject* method = PyClassMethod_New(function);
  Py_DECREF(function);
  if (method == nullptr) return -1;
  const int status = PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), "__init_subclass__",
                                            method);
  Py_DECREF(method);
  return status;
}

PyObject* type_qualname(PyTypeObject* type) {
  return PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__qualname__");
}

#else

PyObject* type_qualname(PyTypeObject* type) { return PyType_GetQualName(type); }

#endif

// __copy__ and __deepcopy__ of every class: a value is immutable, so it is its
// own copy. The method descriptors have already checked the receiver's type.
PyObject* copy_self(PyObject* self, PyObject*) {
  Py_INCREF(self);
  return self;
}

constexpr PyMethodDef kSharedMethods[] = {
    {"__copy__", copy_self, METH_NOARGS,
     "__copy__($self, /)\n--\n\nReturn the value itself: it is immutable."},
    {"__deepcopy__", copy_self, METH_O,
     "__deepcopy__($self, memo, /)\n--\n\nReturn the value itself: it is immutable."},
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
  table[count + kShared] = {nullptr, nullptr, 0, nullptr};
  return table;
}

PyTypeObject* create_type(Class& cls) {
  PyType_Slot slots[40];
  int n = 0;
  const PyMethodDef* own_methods = nullptr;
  for (const PyType_Slot* s = cls.spec->slots; s->slot != 0; ++s) {
    if (s->slot == Py_tp_methods) {
      own_methods = static_cast<const PyMethodDef*>(s->pfunc);
    } else {
      slots[n++] = *s;
    }
  }
  PyMethodDef* methods = with_shared_methods(own_methods);
  if (methods == nullptr) {
    PyErr_NoMemory();
    return nullptr;
  }
  slots[n++] = {Py_tp_methods, methods};
  slots[n++] = {Py_tp_dealloc, reinterpret_cast<void*>(deallocate)};
  unsigned int flags = Py_TPFLAGS_DEFAULT;
  if (cls.constructor != nullptr) {
    slots[n++] = {Py_tp_new, reinterpret_cast<void*>(construct)};
  }
#ifdef PYPY_VERSION
  if (cls.constructor == nullptr) slots[n++] = {Py_tp_new, reinterpret_cast<void*>(refuse_new)};
  slots[n++] = {Py_tp_setattro, reinterpret_cast<void*>(refuse_setattr)};
#else
  flags |= Py_TPFLAGS_IMMUTABLETYPE;
  if (cls.constructor == nullptr) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
#endif
  slots[n] = {0, nullptr};
  PyType_Spec spec = *cls.spec;
  spec.flags |= flags;
  spec.slots = slots;

  auto* type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
  if (type == nullptr) {
    delete[] methods;
    return nullptr;
  }
#ifdef PYPY_VERSION
  // PyPy drops the doc of types made from a spec.
  const char* doc = nullptr;
  for (const PyType_Slot* s = cls.spec->slots; s->slot != 0; ++s) {
    if (s->slot == Py_tp_doc) doc = static_cast<const char*>(s->pfunc);
  }
  if (doc != nullptr) {
    PyObject* text = PyUnicode_FromString(doc);
    const int status = text == nullptr ? -1
                                       : PyObject_SetAttrString(reinterpret_cast<PyObject*>(type),
                                                                "__doc__", text);
    Py_XDECREF(text);
    if (status < 0) {
      Py_DECREF(type);
      return nullptr;
    }
  }
  if (seal(type) < 0) {
    Py_DECREF(type);
    return nullptr;
  }
#else
  // Calls of the class then skip the argument tuple and dictionary.
  type->tp_vectorcall = cls.constructor;
#endif
  if (cls.add_attributes != nullptr && cls.add_attributes(type) < 0) {
    Py_DECREF(type);
    return nullptr;
  }
  PyType_Modified(type);
  return type;
}

// The class's reconstructor, a function of the module found by its name.
bool create_reconstructor(Class& cls) {
  if (cls.reconstructor_def == nullptr) return true;
  PyObject* module_name = PyUnicode_FromString("quorvane");
  if (module_name == nullptr) return false;
  cls.reconstructor = PyCFunction_NewEx(cls.reconstructor_def, nullptr, module_name);
  Py_DECREF(module_name);
  return cls.reconstructor != nullptr;
}

// ---------------------------------------------------------------------------
// Argument binding messages

PyObject* raise_too_many(const Signature& sig, Py_ssize_t given) {
  const char* verb = given == 1 ? "was" : "were";
  if (sig.required == sig.count) {
    PyErr_Format(PyExc_TypeError, "%s takes %d positional arguments but %zd %s given",
                 sig.function, sig.count, given, verb);
  } else {
    PyErr_Format(PyExc_TypeError, "%s takes from %d to %d positional arguments but %zd %s given",
                 sig.function, sig.required, sig.count, given, verb);
  }
  return nullptr;
}

PyObject* raise_missing(const Signature& sig, PyObject* const* values) {
  const char* missing[Signature::kMaxParameters];
  int count = 0;
  for (int i = 0; i < sig.required; ++i) {
    if (values[i] == nullptr) missing[count++] = sig.names[i];
  }
  // 'a' / 'a' and 'b' / 'a', 'b', and 'c'
  char names[256];
  std::size_t size = 0;
  auto append = [&](const char* text) {
    const std::size_t length = std::strlen(text);
    if (size + length < sizeof names) {
      std::memcpy(names + size, text, length);
      size += length;
    }
  };
  for (int i = 0; i < count; ++i) {
    if (i > 0) append(count == 2 ? " and " : (i + 1 == count ? ", and " : ", "));
    append("'");
    append(missing[i]);
    append("'");
  }
  names[size] = '\0';
  PyErr_Format(PyExc_TypeError, "%s missing %d required positional %s: %s", sig.function, count,
               count == 1 ? "argument" : "arguments", names);
  return nullptr;
}

int parameter_index(const Signature& sig, PyObject* keyword) {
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

void add_note(const char* parameter) {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value != nullptr) {
    // Interpreters without exception notes have no add_note; the note is
    // then left out and the exception raised as it is.
    PyObject* note = PyUnicode_FromFormat("while processing '%s'", parameter);
    if (note != nullptr) {
      Py_XDECREF(PyObject_CallMethod(value, "add_note", "O", note));
      Py_DECREF(note);
    }
    PyErr_Clear();
  }
  PyErr_Restore(type, value, traceback);
}

bool fail(const char* parameter) {
  add_note(parameter);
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

bool read_ranged(PyObject* object, const char* parameter, long min, long max, long* out) {
  if (!read_long(object, parameter, out)) return false;
  if (*out < min || *out > max) {
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
    return fail(parameter);
  }
  return true;
}

bool is_numpy_bool(PyObject* object) {
  const char* name = Py_TYPE(object)->tp_name;
  return std::strcmp(name, "numpy.bool_") == 0 || std::strcmp(name, "numpy.bool") == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Classes and objects

PyTypeObject* type_of(Class& cls) {
  if (cls.type != nullptr) return cls.type;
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
  PyTypeObject* type = cls.type;  // made by the thread that held the lock before
  if (type == nullptr) {
    type = create_type(cls);
    if (type != nullptr && !create_reconstructor(cls)) {
      Py_DECREF(type);
      type = nullptr;
    }
    if (type != nullptr) {
      cls.type = type;
      created[created_count++] = &cls;
    }
  }
  if (!nested) {
    maker = 0;
    PyThread_release_lock(making);
  }
  return type;
}

PyObject* allocate(Class& cls) {
  PyTypeObject* type = type_of(cls);
  if (type == nullptr) return nullptr;
#ifdef PYPY_VERSION
  return type->tp_alloc(type, 0);
#else
  // Instances hold no references and are not tracked by the collector, so
  // a plain allocation and header is all they need.
  auto* object = static_cast<PyObject*>(PyObject_Malloc(static_cast<std::size_t>(type->tp_basicsize)));
  if (object == nullptr) return PyErr_NoMemory();
  return PyObject_Init(object, type);
#endif
}

void deallocate(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);
}

bool check_receiver(const Class& cls, PyObject* self) {
  return is_instance(cls, self) || raise_type_mismatch(self, cls.name);
}

// ---------------------------------------------------------------------------
// Argument binding

PyObject* const* bind_general(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames, BoundArguments& storage) {
  if (nargs > sig.count) return reinterpret_cast<PyObject* const*>(raise_too_many(sig, nargs));
  PyObject** values = storage.values;
  for (int i = 0; i < sig.count; ++i) values[i] = i < nargs ? args[i] : nullptr;
  const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t k = 0; k < keywords; ++k) {
    PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
    const int index = parameter_index(sig, keyword);
    if (index < 0) {
      PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", sig.function,
                   keyword);
      return nullptr;
    }
    if (values[index] != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'", sig.function,
                   sig.names[index]);
      return nullptr;
    }
    values[index] = args[nargs + k];
  }
  for (int i = 0; i < sig.required; ++i) {
    if (values[i] == nullptr) return reinterpret_cast<PyObject* const*>(raise_missing(sig, values));
  }
  return values;
}

PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Class* cls = class_of(type);
  if (cls == nullptr || cls->constructor == nullptr) {
    PyErr_Format(PyExc_TypeError, "cannot create '%s' instances", type->tp_name);
    return nullptr;
  }
  vectorcallfunc constructor = cls->constructor;
  auto* callable = reinterpret_cast<PyObject*>(type);
  const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  PyObject* const* positional = nargs == 0 ? nullptr : &PyTuple_GET_ITEM(args, 0);
  const Py_ssize_t keywords = kwargs == nullptr ? 0 : PyDict_Size(kwargs);
  if (keywords == 0) return constructor(callable, positional, static_cast<std::size_t>(nargs), nullptr);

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
  int overflow;
  // long is 64 bits here, and PyPy reads one faster than a long long.
  const long small = PyLong_AsLongAndOverflow(index, &overflow);
  if (overflow == 0) {
    Py_DECREF(index);
    if (small == -1 && PyErr_Occurred()) return fail(parameter);
    *out = small;
    return true;
  }
  unsigned char bytes[16];
  const int status = _PyLong_AsByteArray(reinterpret_cast<PyLongObject*>(index), bytes, sizeof bytes,
                                         /*little_endian=*/1, /*is_signed=*/1);
  Py_DECREF(index);
  if (status < 0) return fail(parameter);
  u128 value = 0;
  for (int i = 15; i >= 0; --i) value = (value << 8) | bytes[i];
  *out = static_cast<i128>(value);
  return true;
}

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
  return _PyLong_FromByteArray(bytes, sizeof bytes, /*little_endian=*/1, /*is_signed=*/1);
}

PyObject* from_bool(bool value) { return PyBool_FromLong(value); }

PyObject* from_text(std::string_view text) {
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// ---------------------------------------------------------------------------
// Pickling

PyObject* reduce(const Class& cls, std::initializer_list<PyObject*> args) {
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
  // The receiver is an instance, so the type and with it the reconstructor exist.
  Py_INCREF(cls.reconstructor);
  PyTuple_SET_ITEM(result, 0, cls.reconstructor);
  PyTuple_SET_ITEM(result, 1, arguments);
  return result;
}

// ---------------------------------------------------------------------------
// Errors

PyObject* raise_value_error(std::string_view prefix, std::string_view variant) {
  char text[128];
  const std::size_t size = prefix.size() + variant.size();
  assert(size <= sizeof text);
  std::memcpy(text, prefix.data(), prefix.size());
  std::memcpy(text + prefix.size(), variant.data(), variant.size());
  PyObject* message = PyUnicode_FromStringAndSize(text, static_cast<Py_ssize_t>(size));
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

PyObject* internal_error_class() {
  static PyObject* internal_error = nullptr;
  if (internal_error == nullptr) {
    PyObject* made = PyErr_NewExceptionWithDoc(
        "quorvane.InternalError",
        "An invariant of quorvane failed. Derived from BaseException so that it is not "
        "swallowed by 'except Exception'.",
        PyExc_BaseException, nullptr);
    if (made == nullptr) return nullptr;
    // Making the class can run Python code, and with it another thread's
    // first raise: the first one kept wins.
    if (internal_error == nullptr) {
      internal_error = made;
    } else {
      Py_DECREF(made);
    }
  }
  return internal_error;
}

PyObject* raise_internal_error(std::string_view message) {
  PyObject* internal_error = internal_error_class();
  if (internal_error == nullptr) return nullptr;
  PyObject* text = PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size()));
  if (text == nullptr) return nullptr;
  PyErr_SetObject(internal_error, text);
  Py_DECREF(text);
  return nullptr;
}

bool raise_type_mismatch(PyObject* object, const char* expected) {
  if (object == Py_None) {
    PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%s'", expected);
    return false;
  }
  PyObject* qualname = type_qualname(Py_TYPE(object));
  if (qualname == nullptr) return false;
  PyErr_Format(PyExc_TypeError, "'%U' object is not an instance of '%s'", qualname, expected);
  Py_DECREF(qualname);
  return false;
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
