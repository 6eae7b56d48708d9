/* The bare extension calls that module_bench.py measures quorvane against.
 *
 * One small class, "Bare", made with PyType_FromSpec, whose instances hold the
 * same fields as a quorvane Date. Each member does the least a call of its
 * shape can do: read its arguments with the plain C API, build the result and
 * return it, with no validation beyond what the C API itself needs. Objects
 * are allocated as quorvane allocates them: PyObject_Malloc and PyObject_Init
 * on CPython, tp_alloc on PyPy. The constructor is a vectorcall function set
 * on the type on CPython and tp_new on PyPy, as quorvane's are.
 *
 * Built by module_bench.py at run time with the interpreter's own headers.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stdint.h>
#include <string.h>

typedef struct {
  PyObject_HEAD
  int32_t year;
  uint8_t month;
  uint8_t day;
} BareObject;

static PyTypeObject* bare_type = NULL;
static PyObject* bare_shared_instance = NULL; /* handed out by Bare.shared() */

static PyObject* bare_alloc(PyTypeObject* type) {
#ifdef PYPY_VERSION
  return type->tp_alloc(type, 0);
#else
  PyObject* object = (PyObject*)PyObject_Malloc((size_t)type->tp_basicsize);
  if (object == NULL) return PyErr_NoMemory();
  return PyObject_Init(object, type);
#endif
}

static PyObject* bare_make(long year, long month, long day) {
  BareObject* object = (BareObject*)bare_alloc(bare_type);
  if (object == NULL) return NULL;
  object->year = (int32_t)year;
  object->month = (uint8_t)month;
  object->day = (uint8_t)day;
  return (PyObject*)object;
}

static void bare_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);
}

static PyObject* wrong_arguments(void) {
  PyErr_SetString(PyExc_TypeError, "wrong arguments");
  return NULL;
}

/* Text results are ASCII; build them the way quorvane does. */
static PyObject* ascii_text(const char* text, Py_ssize_t size) {
#ifdef PYPY_VERSION
  return PyUnicode_FromStringAndSize(text, size);
#else
  PyObject* result = PyUnicode_New(size, 127);
  if (result != NULL) memcpy(PyUnicode_1BYTE_DATA(result), text, (size_t)size);
  return result;
#endif
}

/* ------------------------------------------------------------------------ */
/* Constructor: three ints. */

static PyObject* bare_from_three(PyObject* const* args) {
  const long year = PyLong_AsLong(args[0]);
  if (year == -1 && PyErr_Occurred()) return NULL;
  const long month = PyLong_AsLong(args[1]);
  if (month == -1 && PyErr_Occurred()) return NULL;
  const long day = PyLong_AsLong(args[2]);
  if (day == -1 && PyErr_Occurred()) return NULL;
  return bare_make(year, month, day);
}

static PyObject* bare_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  (void)type;
  if (PyTuple_GET_SIZE(args) != 3 || (kwargs != NULL && PyDict_Size(kwargs) != 0)) {
    return wrong_arguments();
  }
  return bare_from_three(&PyTuple_GET_ITEM(args, 0));
}

#ifndef PYPY_VERSION
static PyObject* bare_vectorcall(PyObject* type, PyObject* const* args, size_t nargsf,
                                 PyObject* kwnames) {
  (void)type;
  if (PyVectorcall_NARGS(nargsf) != 3 || kwnames != NULL) return wrong_arguments();
  return bare_from_three(args);
}
#endif

/* ------------------------------------------------------------------------ */
/* Methods */

/* METH_NOARGS returning a small (cached) int. */
static PyObject* bare_small(PyObject* self, PyObject* unused) {
  (void)unused;
  return PyLong_FromLong(((BareObject*)self)->day);
}

/* METH_NOARGS returning an int outside the small-int cache. */
static PyObject* bare_number(PyObject* self, PyObject* unused) {
  (void)unused;
  return PyLong_FromLong(((BareObject*)self)->year * 10L);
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

/* ------------------------------------------------------------------------ */
/* Getters */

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
  return ascii_text("2024-01-15", 10);
}

static PyObject* bare_repr(PyObject* self) {
  (void)self;
  return ascii_text("Bare(year=2024, month=1, day=15)", 32);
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

/* ------------------------------------------------------------------------ */
/* Type and module */

static PyMethodDef bare_methods[] = {
    {"small", (PyCFunction)(void (*)(void))bare_small, METH_NOARGS, NULL},
    {"number", (PyCFunction)(void (*)(void))bare_number, METH_NOARGS, NULL},
    {"shared", (PyCFunction)(void (*)(void))bare_shared, METH_NOARGS, NULL},
    {"with_int", (PyCFunction)(void (*)(void))bare_with_int, METH_FASTCALL | METH_KEYWORDS, NULL},
    {"from_int", (PyCFunction)(void (*)(void))bare_from_int,
     METH_FASTCALL | METH_KEYWORDS | METH_CLASS, NULL},
    {"from_str", (PyCFunction)(void (*)(void))bare_from_str,
     METH_FASTCALL | METH_KEYWORDS | METH_CLASS, NULL},
    {NULL, NULL, 0, NULL},
};

static PyGetSetDef bare_getset[] = {
    {"year", bare_get_year, NULL, NULL, NULL},
    {"month", bare_get_month, NULL, NULL, NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

static PyType_Slot bare_slots[] = {
    {Py_tp_dealloc, (void*)bare_dealloc},
    {Py_tp_new, (void*)bare_new},
    {Py_tp_str, (void*)bare_str},
    {Py_tp_repr, (void*)bare_repr},
    {Py_tp_hash, (void*)bare_hash},
    {Py_tp_richcompare, (void*)bare_richcompare},
    {Py_tp_methods, bare_methods},
    {Py_tp_getset, bare_getset},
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

static struct PyModuleDef bare_module = {
    PyModuleDef_HEAD_INIT, "_quorvane_baseline", NULL, -1, NULL, NULL, NULL, NULL, NULL,
};

PyMODINIT_FUNC PyInit__quorvane_baseline(void) {
  PyObject* module = PyModule_Create(&bare_module);
  if (module == NULL) return NULL;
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
  return module;
}
