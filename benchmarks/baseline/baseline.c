/* The bare extension calls that module_bench.py measures quorvane against.
 *
 * One small class, "Bare", made with PyType_FromSpec, whose instances hold the
 * same fields as a quorvane Date. Each member does the least a call of its
 * shape can do: read its arguments with the plain C API, build the result and
 * return it, with no validation beyond what the C API itself needs. Objects
 * are allocated as quorvane allocates them: PyObject_Malloc and PyObject_Init
 * on CPython, tp_alloc on PyPy. The constructor is a vectorcall function set
 * on the type on CPython and tp_new on PyPy, as quorvane's are; it takes
 * three or four ints, or two instances.
 *
 * Where an operation cannot be done without some fixed work that is not part
 * of the call itself (reading the real-time clock), the baseline does that
 * work too and says so in its comment.
 *
 * Built by module_bench.py at run time with the interpreter's own headers.
 */
#include "made_as_quorvane.h"

#include <structmember.h>

#include <stddef.h>
#include <stdint.h>
#include <time.h>

typedef struct {
  PyObject_HEAD
  int32_t year;
  uint8_t month;
  uint8_t day;
  uint32_t nanos;
  long long big;
  PyObject* held; /* one of bare_held_ints, read by a T_OBJECT_EX member */
} BareObject;

/* The ints 0 to 31, made once; each instance holds the one of its day. */
static PyObject* bare_held_ints[32];

static PyTypeObject* bare_type = NULL;
static PyObject* bare_shared_instance = NULL; /* handed out by Bare.shared() */

static PyObject* bare_make(long year, long month, long day) {
  BareObject* object = (BareObject*)alloc_instance(bare_type);
  if (object == NULL) return NULL;
  object->year = (int32_t)year;
  object->month = (uint8_t)month;
  object->day = (uint8_t)day;
  object->nanos = (uint32_t)day * 1000000u;
  object->big = (long long)year * 850000000000000LL;
  object->held = bare_held_ints[day & 31];
  Py_INCREF(object->held);
  return (PyObject*)object;
}

static void bare_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  Py_XDECREF(((BareObject*)self)->held);
  type->tp_free(self);
  Py_DECREF(type);
}

static PyObject* wrong_arguments(void) {
  PyErr_SetString(PyExc_TypeError, "wrong arguments");
  return NULL;
}

/* ------------------------------------------------------------------------ */
/* Constructor: three or four ints, or two instances. */

static int is_bare(PyObject* object) { return Py_TYPE(object) == bare_type; }

static PyObject* bare_from_ints(PyObject* const* args, Py_ssize_t nargs) {
  const long year = PyLong_AsLong(args[0]);
  if (year == -1 && PyErr_Occurred()) return NULL;
  const long month = PyLong_AsLong(args[1]);
  if (month == -1 && PyErr_Occurred()) return NULL;
  const long day = PyLong_AsLong(args[2]);
  if (day == -1 && PyErr_Occurred()) return NULL;
  if (nargs == 4) {
    const long extra = PyLong_AsLong(args[3]);
    if (extra == -1 && PyErr_Occurred()) return NULL;
    return bare_make(year, month, day + extra);
  }
  return bare_make(year, month, day);
}

/* Two instances combined into a new one, as DateTime(date, time) does. */
static PyObject* bare_from_pair(PyObject* first, PyObject* second) {
  if (!is_bare(first) || !is_bare(second)) return wrong_arguments();
  const BareObject* a = (const BareObject*)first;
  const BareObject* b = (const BareObject*)second;
  return bare_make(a->year, b->month, a->day);
}

static PyObject* bare_construct(PyObject* const* args, Py_ssize_t nargs) {
  if (nargs == 3 || nargs == 4) return bare_from_ints(args, nargs);
  if (nargs == 2) return bare_from_pair(args[0], args[1]);
  return wrong_arguments();
}

static PyObject* bare_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  (void)type;
  if (kwargs != NULL && PyDict_Size(kwargs) != 0) return wrong_arguments();
  return bare_construct(&PyTuple_GET_ITEM(args, 0), PyTuple_GET_SIZE(args));
}

static PyObject* bare_vectorcall(PyObject* type, PyObject* const* args, size_t nargsf,
                                 PyObject* kwnames) {
  (void)type;
  if (kwnames != NULL) return wrong_arguments();
  return bare_construct(args, PyVectorcall_NARGS(nargsf));
}

/* ------------------------------------------------------------------------ */
/* Methods */

/* METH_NOARGS returning a small (cached) int. */
static PyObject* bare_small(PyObject* self, PyObject* unused) {
  (void)unused;
  return PyLong_FromLong(((BareObject*)self)->day);
}

/* METH_NOARGS returning an int outside the small-int cache, below 2**30. */
static PyObject* bare_number(PyObject* self, PyObject* unused) {
  (void)unused;
  return PyLong_FromLong(((BareObject*)self)->year * 10L);
}

/* METH_NOARGS returning ints of 31 to 60 bits and of 61 to 63 bits: CPython
 * stores ints in 30-bit digits, and a result of two or three digits costs more
 * to make than one of one digit. */
static PyObject* bare_large(PyObject* self, PyObject* unused) {
  (void)unused;
  return PyLong_FromLong(((BareObject*)self)->year * 842000L);
}

static PyObject* bare_huge(PyObject* self, PyObject* unused) {
  (void)unused;
  return PyLong_FromLong(((BareObject*)self)->year * 850000000000000L);
}

/* METH_NOARGS returning an object that already exists. */
static PyObject* bare_shared(PyObject* self, PyObject* unused) {
  (void)self;
  (void)unused;
  Py_INCREF(bare_shared_instance);
  return bare_shared_instance;
}

/* METH_FASTCALL | METH_KEYWORDS: one int in, a new instance out. */
static PyObject* bare_with_int(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  if (nargs != 1 || kwnames != NULL) return wrong_arguments();
  const long days = PyLong_AsLong(args[0]);
  if (days == -1 && PyErr_Occurred()) return NULL;
  const BareObject* bare = (const BareObject*)self;
  return bare_make(bare->year, bare->month, bare->day + days);
}

/* METH_FASTCALL | METH_KEYWORDS: one int by the keyword day, a new instance out. */
static PyObject* bare_with_keyword(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
  if (nargs != 0 || kwnames == NULL || PyTuple_GET_SIZE(kwnames) != 1 ||
      PyUnicode_CompareWithASCIIString(PyTuple_GET_ITEM(kwnames, 0), "day") != 0) {
    return wrong_arguments();
  }
  const long day = PyLong_AsLong(args[0]);
  if (day == -1 && PyErr_Occurred()) return NULL;
  const BareObject* bare = (const BareObject*)self;
  return bare_make(bare->year, bare->month, day);
}

/* METH_O: one int in, a new instance out. */
static PyObject* bare_with_o(PyObject* self, PyObject* arg) {
  const long days = PyLong_AsLong(arg);
  if (days == -1 && PyErr_Occurred()) return NULL;
  const BareObject* bare = (const BareObject*)self;
  return bare_make(bare->year, bare->month, bare->day + days);
}

/* The same as a class method. */
static PyObject* bare_from_int(PyObject* cls, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  (void)cls;
  if (nargs != 1 || kwnames != NULL) return wrong_arguments();
  const long days = PyLong_AsLong(args[0]);
  if (days == -1 && PyErr_Occurred()) return NULL;
  return bare_make(days, 1, 1);
}

/* A class method taking a str, read as UTF-8, returning a new instance. */
static PyObject* bare_from_str(PyObject* cls, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  (void)cls;
  if (nargs != 1 || kwnames != NULL) return wrong_arguments();
  Py_ssize_t size;
  const char* text = PyUnicode_AsUTF8AndSize(args[0], &size);
  if (text == NULL) return NULL;
  return bare_make((long)size, 1, (unsigned char)text[0] & 31);
}

/* A class method reading the UTF-8 text of two strs. */
static PyObject* bare_from_two_strs(PyObject* cls, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  (void)cls;
  if (nargs != 2 || kwnames != NULL) return wrong_arguments();
  Py_ssize_t size, pattern_size;
  const char* text = PyUnicode_AsUTF8AndSize(args[0], &size);
  if (text == NULL) return NULL;
  const char* pattern = PyUnicode_AsUTF8AndSize(args[1], &pattern_size);
  if (pattern == NULL) return NULL;
  return bare_make((long)size, (int)pattern_size & 7, (unsigned char)(text[0] ^ pattern[0]) & 31);
}

/* METH_NOARGS returning a new instance. */
static PyObject* bare_copy(PyObject* self, PyObject* unused) {
  (void)unused;
  const BareObject* bare = (const BareObject*)self;
  return bare_make(bare->year, bare->month, bare->day);
}

/* METH_NOARGS returning a bool. */
static PyObject* bare_flag(PyObject* self, PyObject* unused) {
  (void)unused;
  return PyBool_FromLong(((BareObject*)self)->day == 0);
}

/* METH_NOARGS returning a float. */
static PyObject* bare_ratio(PyObject* self, PyObject* unused) {
  (void)unused;
  return PyFloat_FromDouble(((BareObject*)self)->year / 1e9);
}

/* METH_NOARGS returning an int beyond 64 bits, made from 16 bytes. */
static PyObject* bare_wide(PyObject* self, PyObject* unused) {
  (void)unused;
  __int128 value = (__int128)((BareObject*)self)->year * 100000000000000000LL * 1000;
  unsigned char bytes[16];
  unsigned __int128 u = (unsigned __int128)value;
  for (int i = 0; i < 16; ++i) {
    bytes[i] = (unsigned char)u;
    u >>= 8;
  }
#if !defined(PYPY_VERSION) && PY_VERSION_HEX >= 0x030D0000
  return PyLong_FromNativeBytes(bytes, sizeof bytes, Py_ASNATIVEBYTES_LITTLE_ENDIAN);
#else
  return _PyLong_FromByteArray(bytes, sizeof bytes, /*little_endian=*/1, /*is_signed=*/1);
#endif
}

/* METH_FASTCALL | METH_KEYWORDS: one instance in, a new instance out. */
static PyObject* bare_with_object(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  if (nargs != 1 || kwnames != NULL || !is_bare(args[0])) return wrong_arguments();
  const BareObject* bare = (const BareObject*)self;
  const BareObject* other = (const BareObject*)args[0];
  return bare_make(bare->year, bare->month, bare->day + other->day);
}

/* A class method taking two ints, returning a new instance. */
static PyObject* bare_from_two_ints(PyObject* cls, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  (void)cls;
  if (nargs != 2 || kwnames != NULL) return wrong_arguments();
  const long first = PyLong_AsLong(args[0]);
  if (first == -1 && PyErr_Occurred()) return NULL;
  const long second = PyLong_AsLong(args[1]);
  if (second == -1 && PyErr_Occurred()) return NULL;
  return bare_make(first, 1, second & 31);
}

/* ------------------------------------------------------------------------ */
/* Pickling: the least an extension class can pickle as, a module function of
 * one to three ints, each at most 64 bits, whose call makes a new instance.
 * A pickled instance keeps its ints in big, nanos and year, and how many
 * there are in month. */

static PyObject* bare_reconstructor = NULL; /* the module's _bare */

static PyObject* module_bare(PyObject* module, PyObject* const* args, Py_ssize_t nargs) {
  (void)module;
  if (nargs < 1 || nargs > 3) return wrong_arguments();
  long long values[3] = {0, 0, 0};
  for (Py_ssize_t i = 0; i < nargs; ++i) {
    values[i] = PyLong_AsLongLong(args[i]);
    if (values[i] == -1 && PyErr_Occurred()) return NULL;
  }
  BareObject* object = (BareObject*)bare_make(0, 0, 0);
  if (object == NULL) return NULL;
  object->big = values[0];
  object->nanos = (uint32_t)values[1];
  object->year = (int32_t)values[2];
  object->month = (uint8_t)nargs;
  return (PyObject*)object;
}

static PyObject* bare_reduce(PyObject* self, PyObject* unused) {
  (void)unused;
  const BareObject* b = (const BareObject*)self;
  if (b->month < 1 || b->month > 3) return wrong_arguments();
  PyObject* arguments = PyTuple_New(b->month);
  if (arguments == NULL) return NULL;
  const long long values[3] = {b->big, (long long)b->nanos, (long long)b->year};
  for (Py_ssize_t i = 0; i < b->month; ++i) {
    PyObject* value = PyLong_FromLongLong(values[i]);
    if (value == NULL) {
      Py_DECREF(arguments);
      return NULL;
    }
    PyTuple_SET_ITEM(arguments, i, value);
  }
  PyObject* result = PyTuple_Pack(2, bare_reconstructor, arguments);
  Py_DECREF(arguments);
  return result;
}

static PyObject* bare_reduce_ex(PyObject* self, PyObject* protocol) {
  (void)protocol;
  return bare_reduce(self, NULL);
}

/* A class method taking a bool and two ints, returning a new instance. */
static PyObject* bare_from_flag(PyObject* cls, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  (void)cls;
  if (nargs != 3 || kwnames != NULL) return wrong_arguments();
  if (args[0] != Py_True && args[0] != Py_False) return wrong_arguments();
  const long first = PyLong_AsLong(args[1]);
  if (first == -1 && PyErr_Occurred()) return NULL;
  const long second = PyLong_AsLong(args[2]);
  if (second == -1 && PyErr_Occurred()) return NULL;
  return bare_make(args[0] == Py_True ? first : -first, 1, second & 31);
}

/* A class method taking an int read as 128 bits, returning a new instance. */
static PyObject* bare_from_wide(PyObject* cls, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  (void)cls;
  if (nargs != 1 || kwnames != NULL || !PyLong_Check(args[0])) return wrong_arguments();
  unsigned char bytes[16];
  /* As quorvane reads it: the public call from 3.13 on, the private one before. */
#if !defined(PYPY_VERSION) && PY_VERSION_HEX >= 0x030D0000
  const Py_ssize_t needed =
      PyLong_AsNativeBytes(args[0], bytes, sizeof bytes, Py_ASNATIVEBYTES_LITTLE_ENDIAN);
  if (needed < 0) return NULL;
  if (needed > (Py_ssize_t)sizeof bytes) {
    PyErr_SetString(PyExc_OverflowError, "int too big to convert");
    return NULL;
  }
#else
  if (_PyLong_AsByteArray((PyLongObject*)args[0], bytes, sizeof bytes, /*little_endian=*/1,
                          /*is_signed=*/1) < 0) {
    return NULL;
  }
#endif
  return bare_make(bytes[15], 1, bytes[0] & 31);
}

/* A class method taking one to three instances, returning a new instance. */
static PyObject* bare_from_objects(PyObject* cls, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
  (void)cls;
  if (nargs < 1 || nargs > 3 || kwnames != NULL) return wrong_arguments();
  for (Py_ssize_t i = 0; i < nargs; ++i) {
    if (!is_bare(args[i])) return wrong_arguments();
  }
  const BareObject* a = (const BareObject*)args[0];
  const BareObject* b = (const BareObject*)args[nargs - 1];
  return bare_make(a->year, b->month, a->day);
}

/* A class method without arguments, returning a new instance. */
static PyObject* bare_make_new(PyObject* cls, PyObject* unused) {
  (void)cls;
  (void)unused;
  return bare_make(2024, 1, 15);
}

/* The same, reading the real-time clock first: the least a "now" can do. */
static PyObject* bare_now(PyObject* cls, PyObject* unused) {
  (void)cls;
  (void)unused;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return bare_make((long)(now.tv_sec / 31556952), 1, (long)(now.tv_nsec & 31));
}

/* ------------------------------------------------------------------------ */
/* Getters */

/* A getter returning a new instance. */
static PyObject* bare_get_copy(PyObject* self, void* closure) {
  (void)closure;
  return bare_copy(self, NULL);
}

static PyObject* bare_get_year(PyObject* self, void* closure) {
  (void)closure;
  return PyLong_FromLong(((BareObject*)self)->year);
}

static PyObject* bare_get_month(PyObject* self, void* closure) {
  (void)closure;
  return PyLong_FromLong(((BareObject*)self)->month);
}

/* ------------------------------------------------------------------------ */
/* Slots */

static PyObject* bare_str(PyObject* self) {
  (void)self;
  return new_ascii("2024-01-15", 10);
}

static PyObject* bare_repr(PyObject* self) {
  (void)self;
  return new_ascii("Bare(year=2024, month=1, day=15)", 32);
}

static Py_hash_t bare_hash(PyObject* self) {
  const BareObject* bare = (const BareObject*)self;
  Py_hash_t h = (Py_hash_t)(((uint64_t)(uint32_t)bare->year << 16 | (uint64_t)bare->month << 8 |
                             bare->day) * 0x9E3779B97F4A7C15ULL);
  return h == -1 ? -2 : h;
}

static PyObject* bare_richcompare(PyObject* self, PyObject* other, int op) {
  if (Py_TYPE(other) != Py_TYPE(self)) Py_RETURN_NOTIMPLEMENTED;
  const BareObject* a = (const BareObject*)self;
  const BareObject* b = (const BareObject*)other;
  const int64_t ka = (int64_t)a->year << 16 | a->month << 8 | a->day;
  const int64_t kb = (int64_t)b->year << 16 | b->month << 8 | b->day;
  int result;
  switch (op) {
    case Py_EQ: result = ka == kb; break;
    case Py_NE: result = ka != kb; break;
    case Py_LT: result = ka < kb; break;
    case Py_LE: result = ka <= kb; break;
    case Py_GT: result = ka > kb; break;
    case Py_GE: result = ka >= kb; break;
    default: Py_RETURN_NOTIMPLEMENTED;
  }
  return PyBool_FromLong(result);
}

/* Number slots: a new instance from two, or from one. */

static PyObject* bare_add(PyObject* a, PyObject* b) {
  if (!is_bare(a) || !is_bare(b)) Py_RETURN_NOTIMPLEMENTED;
  const BareObject* x = (const BareObject*)a;
  const BareObject* y = (const BareObject*)b;
  return bare_make(x->year + y->year, x->month, x->day);
}

static PyObject* bare_subtract(PyObject* a, PyObject* b) {
  if (!is_bare(a) || !is_bare(b)) Py_RETURN_NOTIMPLEMENTED;
  const BareObject* x = (const BareObject*)a;
  const BareObject* y = (const BareObject*)b;
  return bare_make(x->year - y->year, x->month, x->day);
}

static PyObject* bare_negative(PyObject* self) {
  const BareObject* x = (const BareObject*)self;
  return bare_make(-x->year, x->month, x->day);
}

/* ------------------------------------------------------------------------ */
/* Type and module */

static PyMethodDef bare_methods[] = {
    {"small", (PyCFunction)(void (*)(void))bare_small, METH_NOARGS, NULL},
    {"number", (PyCFunction)(void (*)(void))bare_number, METH_NOARGS, NULL},
    {"shared", (PyCFunction)(void (*)(void))bare_shared, METH_NOARGS, NULL},
    {"large", (PyCFunction)(void (*)(void))bare_large, METH_NOARGS, NULL},
    {"huge", (PyCFunction)(void (*)(void))bare_huge, METH_NOARGS, NULL},
    {"with_int", (PyCFunction)(void (*)(void))bare_with_int, METH_FASTCALL | METH_KEYWORDS, NULL},
    {"with_keyword", (PyCFunction)(void (*)(void))bare_with_keyword, METH_FASTCALL | METH_KEYWORDS,
     NULL},
    {"with_o", (PyCFunction)(void (*)(void))bare_with_o, METH_O, NULL},
    {"from_int", (PyCFunction)(void (*)(void))bare_from_int,
     METH_FASTCALL | METH_KEYWORDS | METH_CLASS, NULL},
    {"from_str", (PyCFunction)(void (*)(void))bare_from_str,
     METH_FASTCALL | METH_KEYWORDS | METH_CLASS, NULL},
    {"from_two_strs", (PyCFunction)(void (*)(void))bare_from_two_strs,
     METH_FASTCALL | METH_KEYWORDS | METH_CLASS, NULL},
    {"copy", (PyCFunction)(void (*)(void))bare_copy, METH_NOARGS, NULL},
    {"flag", (PyCFunction)(void (*)(void))bare_flag, METH_NOARGS, NULL},
    {"ratio", (PyCFunction)(void (*)(void))bare_ratio, METH_NOARGS, NULL},
    {"wide", (PyCFunction)(void (*)(void))bare_wide, METH_NOARGS, NULL},
    {"with_object", (PyCFunction)(void (*)(void))bare_with_object, METH_FASTCALL | METH_KEYWORDS,
     NULL},
    {"from_two_ints", (PyCFunction)(void (*)(void))bare_from_two_ints,
     METH_FASTCALL | METH_KEYWORDS | METH_CLASS, NULL},
    {"from_flag", (PyCFunction)(void (*)(void))bare_from_flag,
     METH_FASTCALL | METH_KEYWORDS | METH_CLASS, NULL},
    {"from_wide", (PyCFunction)(void (*)(void))bare_from_wide,
     METH_FASTCALL | METH_KEYWORDS | METH_CLASS, NULL},
    {"from_objects", (PyCFunction)(void (*)(void))bare_from_objects,
     METH_FASTCALL | METH_KEYWORDS | METH_CLASS, NULL},
    {"make", (PyCFunction)(void (*)(void))bare_make_new, METH_NOARGS | METH_CLASS, NULL},
    {"now", (PyCFunction)(void (*)(void))bare_now, METH_NOARGS | METH_CLASS, NULL},
    {"__reduce__", (PyCFunction)(void (*)(void))bare_reduce, METH_NOARGS, NULL},
    {"__reduce_ex__", (PyCFunction)(void (*)(void))bare_reduce_ex, METH_O, NULL},
    {NULL, NULL, 0, NULL},
};

static PyGetSetDef bare_getset[] = {
    {"year", bare_get_year, NULL, NULL, NULL},
    {"month", bare_get_month, NULL, NULL, NULL},
    {"copied", bare_get_copy, NULL, NULL, NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

/* Read-only member descriptors: the interpreter reads the field itself. */
static PyMemberDef bare_members[] = {
    {"m_year", T_INT, offsetof(BareObject, year), READONLY, NULL},
    {"m_month", T_UBYTE, offsetof(BareObject, month), READONLY, NULL},
    {"m_nanos", T_UINT, offsetof(BareObject, nanos), READONLY, NULL},
    {"m_big", T_LONGLONG, offsetof(BareObject, big), READONLY, NULL},
    {"m_held", T_OBJECT_EX, offsetof(BareObject, held), READONLY, NULL},
    {NULL, 0, 0, 0, NULL},
};

static PyType_Slot bare_slots[] = {
    {Py_tp_dealloc, (void*)bare_dealloc},
    {Py_tp_new, (void*)bare_new},
    {Py_tp_str, (void*)bare_str},
    {Py_tp_repr, (void*)bare_repr},
    {Py_tp_hash, (void*)bare_hash},
    {Py_tp_richcompare, (void*)bare_richcompare},
    {Py_nb_add, (void*)bare_add},
    {Py_nb_subtract, (void*)bare_subtract},
    {Py_nb_negative, (void*)bare_negative},
    {Py_tp_methods, bare_methods},
    {Py_tp_getset, bare_getset},
    {Py_tp_members, bare_members},
    {0, NULL},
};

static PyType_Spec bare_type_layout = {
    "_quorvane_baseline.Bare",
    sizeof(BareObject),
    0,
#ifdef PYPY_VERSION
    Py_TPFLAGS_DEFAULT,
#else
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
#endif
    bare_slots,
};

/* The same class twice more for the calls of the type alone: BareNew is
 * called through tp_new only, BareVector through a vectorcall function on
 * every interpreter (Bare has one on CPython only). */
static PyType_Spec bare_new_layout = {
    "_quorvane_baseline.BareNew", sizeof(BareObject), 0, Py_TPFLAGS_DEFAULT, bare_slots,
};

static PyType_Spec bare_vector_layout = {
    "_quorvane_baseline.BareVector", sizeof(BareObject), 0, Py_TPFLAGS_DEFAULT, bare_slots,
};

static int add_type(PyObject* module, const char* name, PyType_Spec* spec, int vectorcall) {
  PyTypeObject* type = (PyTypeObject*)PyType_FromSpec(spec);
  if (type == NULL) return -1;
  if (vectorcall) type->tp_vectorcall = bare_vectorcall;
  PyType_Modified(type);
  if (PyModule_AddObject(module, name, (PyObject*)type) < 0) {
    Py_DECREF(type);
    return -1;
  }
  return 0;
}

/* Sizes for the memory report: PyPy's types show no __basicsize__. */

static PyObject* module_basic_size(PyObject* module, PyObject* type) {
  (void)module;
  if (!PyType_Check(type)) return wrong_arguments();
  return PyLong_FromSsize_t(((PyTypeObject*)type)->tp_basicsize);
}

static PyObject* module_header_size(PyObject* module, PyObject* unused) {
  (void)module;
  (void)unused;
  return PyLong_FromSize_t(sizeof(PyObject));
}

static PyMethodDef module_methods[] = {
    {"basic_size", module_basic_size, METH_O, NULL},
    {"header_size", module_header_size, METH_NOARGS, NULL},
    {"_bare", (PyCFunction)(void (*)(void))module_bare, METH_FASTCALL, NULL},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef bare_module = {
    PyModuleDef_HEAD_INIT, "_quorvane_baseline", NULL, -1, module_methods, NULL, NULL, NULL, NULL,
};

PyMODINIT_FUNC PyInit__quorvane_baseline(void) {
  PyObject* module = PyModule_Create(&bare_module);
  if (module == NULL) return NULL;
  for (int i = 0; i < 32; ++i) {
    bare_held_ints[i] = PyLong_FromLong(i);
    if (bare_held_ints[i] == NULL) {
      Py_DECREF(module);
      return NULL;
    }
  }
  bare_reconstructor = PyObject_GetAttrString(module, "_bare");
  if (bare_reconstructor == NULL) {
    Py_DECREF(module);
    return NULL;
  }
  bare_type = (PyTypeObject*)PyType_FromSpec(&bare_type_layout);
  if (bare_type == NULL) {
    Py_DECREF(module);
    return NULL;
  }
#ifndef PYPY_VERSION
  bare_type->tp_vectorcall = bare_vectorcall;
#endif
  PyType_Modified(bare_type);
  bare_shared_instance = bare_make(2024, 1, 17);
  if (bare_shared_instance == NULL) {
    Py_DECREF(module);
    return NULL;
  }
  Py_INCREF(bare_type); /* the module attribute's reference; bare_type keeps its own */
  if (PyModule_AddObject(module, "Bare", (PyObject*)bare_type) < 0) {
    Py_DECREF(bare_type);
    Py_DECREF(module);
    return NULL;
  }
  if (add_type(module, "BareNew", &bare_new_layout, 0) < 0 ||
      add_type(module, "BareVector", &bare_vector_layout, 1) < 0) {
    Py_DECREF(module);
    return NULL;
  }
  return module;
}
