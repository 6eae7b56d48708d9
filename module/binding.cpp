// The binding machinery shared by all classes: types, arguments, conversions,
// results, errors and comparison.
#include "module/binding.h"

#include <cassert>
#include <cstdarg>
#include <cstring>

#include "module/compat.h"

namespace quorvane::binding {
namespace {

// ---------------------------------------------------------------------------
// Type objects. Where the type flags that make a class immutable and final do
// not exist (PyPy, CPython 3.9), the classes are static types, which those
// interpreters refuse to change; elsewhere heap types made from their specs.

#if defined(PYPY_VERSION) || PY_VERSION_HEX < 0x030A0000
#define QUORVANE_STATIC_TYPES 1
#endif

#ifdef PYPY_VERSION

// PyPy lets extension objects take new attributes even without a __dict__.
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

// PyPy takes no notice of a missing base-type flag, so the metatype refuses
// to make a subclass, whatever the other bases are: the class statement
// calls it with the bases.
PyObject* refuse_subclass_creation(PyTypeObject*, PyObject* args, PyObject*) {
  PyTypeObject* base = nullptr;
  if (PyTuple_Check(args) && PyTuple_GET_SIZE(args) == 3) base = sealed_base(PyTuple_GET_ITEM(args, 1));
  if (base == nullptr) {
    PyErr_SetString(PyExc_TypeError, "cannot create 'quorvane.ImmutableType' instances");
  } else {
    PyErr_Format(PyExc_TypeError, "type '%s' is not an acceptable base type", base->tp_name);
  }
  return nullptr;
}

// PyPy refuses to set the attributes of a static type itself, but not to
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

PyMethodDef refuse_subclass_def = {"__init_subclass__", reinterpret_cast<PyCFunction>(
                                       reinterpret_cast<void (*)()>(refuse_subclass)),
                                   METH_VARARGS | METH_KEYWORDS, nullptr};

// PyPy gives every extension object a __dict__ that would take attributes.
PyObject* refuse_dict(PyObject* self, void*) {
  PyErr_Format(PyExc_AttributeError, "'%s' object has no attribute '__dict__'",
               Py_TYPE(self)->tp_name);
  return nullptr;
}

PyGetSetDef refuse_dict_def = {"__dict__", refuse_dict, nullptr, nullptr, nullptr};

int add_to_dict(PyTypeObject* type, const char* name, PyObject* value) {
  if (value == nullptr) return -1;
  const int status = PyDict_SetItemString(type->tp_dict, name, value);
  Py_DECREF(value);
  return status;
}

// What the type flags PyPy lacks give the type on CPython: no instance
// dictionary, no subclass. And the doc, which PyPy leaves out.
int seal(PyTypeObject* type) {
  if (type->tp_doc != nullptr && add_to_dict(type, "__doc__", PyUnicode_FromString(type->tp_doc)) < 0) {
    return -1;
  }
  if (add_to_dict(type, "__dict__", PyDescr_NewGetSet(type, &refuse_dict_def)) < 0) return -1;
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

int finish_static_type(PyTypeObject* type, const Class&) { return seal(type); }

PyObject* type_qualname(PyTypeObject* type) {
  return PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__qualname__");
}

#else

PyObject* type_qualname(PyTypeObject* type) { return compat::type_qualname(type); }

#ifdef QUORVANE_STATIC_TYPES
// CPython 3.9's static types need nothing beyond what PyType_Ready gives them
// but the fast-call constructor.
int prepare_static_type(PyTypeObject*) { return 0; }

int finish_static_type(PyTypeObject* type, const Class& cls) {
  type->tp_vectorcall = cls.constructor;
  return 0;
}
#endif

#endif  // PYPY_VERSION

#ifdef QUORVANE_STATIC_TYPES

// Places a spec slot in the static type; false for a slot no class uses.
bool place_slot(PyTypeObject* type, PyNumberMethods* number, const PyType_Slot& slot) {
  void* f = slot.pfunc;
  switch (slot.slot) {
    case Py_tp_doc: type->tp_doc = static_cast<const char*>(f); return true;
    case Py_tp_str: type->tp_str = reinterpret_cast<reprfunc>(f); return true;
    case Py_tp_repr: type->tp_repr = reinterpret_cast<reprfunc>(f); return true;
    case Py_tp_hash: type->tp_hash = reinterpret_cast<hashfunc>(f); return true;
    case Py_tp_richcompare: type->tp_richcompare = reinterpret_cast<richcmpfunc>(f); return true;
    case Py_tp_getset: type->tp_getset = static_cast<PyGetSetDef*>(f); return true;
    case Py_tp_members: type->tp_members = static_cast<PyMemberDef*>(f); return true;
    case Py_nb_add: number->nb_add = reinterpret_cast<binaryfunc>(f); break;
    case Py_nb_subtract: number->nb_subtract = reinterpret_cast<binaryfunc>(f); break;
    case Py_nb_negative: number->nb_negative = reinterpret_cast<unaryfunc>(f); break;
    case Py_nb_positive: number->nb_positive = reinterpret_cast<unaryfunc>(f); break;
    case Py_nb_absolute: number->nb_absolute = reinterpret_cast<unaryfunc>(f); break;
    case Py_nb_multiply: number->nb_multiply = reinterpret_cast<binaryfunc>(f); break;
    case Py_nb_floor_divide: number->nb_floor_divide = reinterpret_cast<binaryfunc>(f); break;
    case Py_nb_remainder: number->nb_remainder = reinterpret_cast<binaryfunc>(f); break;
    case Py_nb_divmod: number->nb_divmod = reinterpret_cast<binaryfunc>(f); break;
    case Py_nb_true_divide: number->nb_true_divide = reinterpret_cast<binaryfunc>(f); break;
    default: return false;
  }
  type->tp_as_number = number;
  return true;
}

// A static type described by the class's spec. PyPy refuses changes to a
// static type (one readied from a PyTypeObject), not to one made from a spec,
// and only a static type can have a metatype. It lives for the rest of the
// process.
PyTypeObject* make_type(const Class& cls, PyMethodDef* methods) {
  auto* type = new (std::nothrow) PyTypeObject{};
  auto* number = new (std::nothrow) PyNumberMethods{};
  if (type == nullptr || number == nullptr) {
    delete type;
    delete number;
    return reinterpret_cast<PyTypeObject*>(PyErr_NoMemory());
  }
  Py_SET_REFCNT(type, 1);
  if (prepare_static_type(type) < 0) {
    delete type;
    delete number;
    return nullptr;
  }
  type->tp_name = cls.spec->name;
  type->tp_basicsize = cls.spec->basicsize;
  type->tp_flags = cls.spec->flags;
  type->tp_methods = methods;
  type->tp_dealloc = deallocate;
  type->tp_new = cls.new_slot;
  for (const PyType_Slot* s = cls.spec->slots; s->slot != 0; ++s) {
    if (s->slot != Py_tp_methods && !place_slot(type, number, *s)) {
      PyErr_Format(PyExc_SystemError, "%s: slot %d has no place in a static type", cls.spec->name,
                   s->slot);
      delete type;
      delete number;
      return nullptr;
    }
  }
  if (type->tp_as_number == nullptr) delete number;
  // A type PyType_Ready has seen belongs to the interpreter even when it fails.
  if (PyType_Ready(type) < 0 || finish_static_type(type, cls) < 0) return nullptr;
  return type;
}

// Types live for the rest of the process; the interpreter may hold on to a
// static type even when readying it failed.
void discard(PyTypeObject*) {}

#else

// Room for a class's own slots and those every class gets.
constexpr int kMaxSlots = 24;

// A heap type from the class's spec, its methods replaced by the given table.
PyTypeObject* make_type(const Class& cls, PyMethodDef* methods) {
  PyType_Slot slots[kMaxSlots];
  int n = 0;
  for (const PyType_Slot* s = cls.spec->slots; s->slot != 0; ++s) {
    if (s->slot != Py_tp_methods) slots[n++] = *s;
  }
  slots[n++] = {Py_tp_methods, methods};
  slots[n++] = {Py_tp_dealloc, reinterpret_cast<void*>(deallocate)};
  unsigned long flags = Py_TPFLAGS_IMMUTABLETYPE;
  if (cls.constructor != nullptr) {
    slots[n++] = {Py_tp_new, reinterpret_cast<void*>(cls.new_slot)};
  } else {
    flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
  }
  assert(n < kMaxSlots);
  slots[n] = {0, nullptr};
  PyType_Spec spec = *cls.spec;
  spec.flags |= static_cast<unsigned int>(flags);
  spec.slots = slots;
  auto* type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
  if (type == nullptr) {
    delete[] methods;
    return nullptr;
  }
  // Calls of the class then skip the argument tuple and dictionary.
  type->tp_vectorcall = cls.constructor;
  return type;
}

void discard(PyTypeObject* type) { Py_DECREF(type); }

#endif  // QUORVANE_STATIC_TYPES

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

// The type of a class: its own methods, the shared ones and the slots every
// class has, with the class attributes added.
PyTypeObject* create_type(const Class& cls) {
  const PyMethodDef* own_methods = nullptr;
  for (const PyType_Slot* s = cls.spec->slots; s->slot != 0; ++s) {
    if (s->slot == Py_tp_methods) own_methods = static_cast<const PyMethodDef*>(s->pfunc);
  }
  PyMethodDef* methods = with_shared_methods(own_methods);
  if (methods == nullptr) return reinterpret_cast<PyTypeObject*>(PyErr_NoMemory());
  PyTypeObject* type = make_type(cls, methods);
  if (type == nullptr) return nullptr;
  if (cls.add_attributes != nullptr && cls.add_attributes(type) < 0) {
    discard(type);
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
  cls.reconstructor = PyCFunction_NewEx(cls.reconstructor_def, nullptr, module_name);
  if (cls.reconstructor != nullptr && cls.bytes_reconstructor_def != nullptr) {
    cls.bytes_reconstructor = PyCFunction_NewEx(cls.bytes_reconstructor_def, nullptr, module_name);
    if (cls.bytes_reconstructor == nullptr) Py_CLEAR(cls.reconstructor);
  }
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
    if (type != nullptr && !create_reconstructors(cls)) {
      discard(type);
      type = nullptr;
    }
    if (type != nullptr) cls.type = type;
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
  // Only instances of heap types hold a reference to their type.
  if (PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE)) Py_DECREF(type);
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

namespace {

PyObject* construct_from_tuple(vectorcallfunc constructor, PyTypeObject* type, PyObject* args,
                               PyObject* kwargs) {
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
  if (type != cls.type) {
    PyErr_Format(PyExc_TypeError, "%s.__new__(%s): %s is not a subtype of %s", name,
                 type->tp_name, type->tp_name, name);
    return nullptr;
  }
  vectorcallfunc constructor = cls.constructor;
  if (constructor == nullptr) {
    PyErr_Format(PyExc_TypeError, "cannot create '%s' instances", name);
    return nullptr;
  }
#ifdef PYPY_VERSION
  // Near the end of the stack PyPy's C API emulation fails where it cannot
  // report it, or reports SystemError; its own check makes that the
  // RecursionError CPython raises.
  if (Py_EnterRecursiveCall(" while constructing a value") != 0) return nullptr;
  PyObject* result = construct_from_tuple(constructor, type, args, kwargs);
  Py_LeaveRecursiveCall();
  return result;
#else
  return construct_from_tuple(constructor, type, args, kwargs);
#endif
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
  const int status = compat::long_to_le128(index, bytes);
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

#ifdef PYPY_VERSION

bool Arguments::replace_by_exact_str(int i) const {
  // str's own slicing, which a subclass cannot change, copies the real text
  // (str's own __str__ would copy it at the length __len__ claims).
  static PyObject* get_item = nullptr;
  static PyObject* everything = nullptr;
  if (everything == nullptr) {
    get_item = PyObject_GetAttrString(reinterpret_cast<PyObject*>(&PyUnicode_Type), "__getitem__");
    everything = get_item == nullptr ? nullptr : PySlice_New(nullptr, nullptr, nullptr);
    if (everything == nullptr) return fail(sig_.names[i]);
  }
  assert(copy_ == nullptr);  // one str parameter per signature
  copy_ = PyObject_CallFunctionObjArgs(get_item, values_[i], everything, nullptr);
  if (copy_ == nullptr) return fail(sig_.names[i]);
  if (values_ != storage_.values) {
    for (int k = 0; k < sig_.count; ++k) storage_.values[k] = values_[k];
    values_ = storage_.values;
  }
  storage_.values[i] = copy_;
  return true;
}

#endif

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
  return compat::long_from_le128(bytes);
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
  return reduce_to(cls.reconstructor, args);
}

PyObject* reduce_to_bytes(const Class& cls, PyObject* state) {
  return reduce_to(cls.bytes_reconstructor, {state});
}

// ---------------------------------------------------------------------------
// Errors

#ifdef PYPY_VERSION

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

#endif

#if PY_VERSION_HEX >= 0x030B0000 && !defined(PYPY_VERSION)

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

// Interpreters without exception notes raise the exception as it is; asking
// for add_note there would only raise again, and at the recursion limit
// PyPy cannot recover from that.
void add_exception_note(const char*, ...) {}

#endif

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
        "Raised by str() and repr() of an OffsetDateTime whose local date and time lie "
        "outside the DateTime range, which only from_utc and add_duration near either end "
        "of the range make. Derived directly from BaseException, so 'except Exception' does "
        "not catch it.",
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
  if (PyUnicode_Check(qualname)) {
    PyErr_Format(PyExc_TypeError, "'%U' object is not an instance of '%s'", qualname, expected);
  } else {
    // A metaclass's __qualname__ may return anything where the interpreter
    // asks it: the type's own name stands in.
    PyErr_Format(PyExc_TypeError, "'%s' object is not an instance of '%s'",
                 Py_TYPE(object)->tp_name, expected);
  }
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
