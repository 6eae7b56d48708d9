/* The floors that columns_bench.py measures quorvane's column methods against.
 *
 * - new_instances(texts): a list of len(texts) new instances of a small class
 *   holding the same fields as a quorvane DateTime, allocated as quorvane
 *   allocates them (PyObject_Malloc and PyObject_Init on CPython, tp_alloc on
 *   PyPy); the texts are not read. The floor of parse_many.
 * - new_texts(texts): a list of new str objects with the texts of a list of
 *   str, each copied from its UTF-8 form as quorvane's printers make their
 *   strs. The floor of format_array: making the result strs alone.
 * - fixed_texts(text, n): a list of n new str objects, each a copy of the
 *   UTF-8 of one str made as new_texts makes its strs: the cost of making the
 *   strs alone, with no list of strs to read.
 * - split_lines(text): the lines of a bytes object of ASCII lines, as a list
 *   of str made by one str of the whole text split by the interpreter. On
 *   PyPy, where a str made through the C API costs far more than one made
 *   by the interpreter, the least C code pays for many strs.
 * - cut_texts(joined, widths, new_list, cut): the texts of a bytes object of
 *   texts one after another, as a list of str: new_list(n) makes the list,
 *   and a str made through the C API of each chunk of 32,768 texts is cut
 *   by the Python function cut(texts, first, chunk, widths), given the
 *   chunk's widths as bytes. The way quorvane's format_array makes its strs
 *   on PyPy, with nothing printed.
 * - read_utf8(texts): reads every element of a list of str as UTF-8 through
 *   the C API (PyList_GET_ITEM, PyUnicode_AsUTF8AndSize) and returns the sum
 *   of their lengths. On PyPy, the floor of anything that reads a list of str
 *   element by element.
 *
 * Built by columns_bench.py at run time with the interpreter's own headers.
 */
#include "made_as_quorvane.h"

#include <stdint.h>

typedef struct {
  PyObject_HEAD
  uint64_t date;
  uint64_t time;
} FloorObject;

static PyTypeObject* floor_type = NULL;

static void floor_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);
}

static PyObject* new_instances(PyObject* module, PyObject* texts) {
  (void)module;
  if (!PyList_Check(texts)) {
    PyErr_SetString(PyExc_TypeError, "a list");
    return NULL;
  }
  Py_ssize_t n = PyList_GET_SIZE(texts);
  PyObject* result = PyList_New(n);
  if (result == NULL) return NULL;
  for (Py_ssize_t i = 0; i < n; ++i) {
    FloorObject* object = (FloorObject*)alloc_instance(floor_type);
    if (object == NULL) {
      Py_DECREF(result);
      return NULL;
    }
    object->date = (uint64_t)i;
    object->time = 0;
    PyList_SET_ITEM(result, i, (PyObject*)object);
  }
  return result;
}

static PyObject* new_texts(PyObject* module, PyObject* texts) {
  (void)module;
  if (!PyList_Check(texts)) {
    PyErr_SetString(PyExc_TypeError, "a list");
    return NULL;
  }
  Py_ssize_t n = PyList_GET_SIZE(texts);
  PyObject* result = PyList_New(n);
  if (result == NULL) return NULL;
  for (Py_ssize_t i = 0; i < n; ++i) {
    Py_ssize_t size;
    const char* data = PyUnicode_AsUTF8AndSize(PyList_GET_ITEM(texts, i), &size);
    PyObject* text = data == NULL ? NULL : new_ascii(data, size);
    if (text == NULL) {
      Py_DECREF(result);
      return NULL;
    }
    PyList_SET_ITEM(result, i, text);
  }
  return result;
}

static PyObject* fixed_texts(PyObject* module, PyObject* const* args, Py_ssize_t nargs) {
  (void)module;
  if (nargs != 2 || !PyUnicode_Check(args[0]) || !PyLong_Check(args[1])) {
    PyErr_SetString(PyExc_TypeError, "a str and a count");
    return NULL;
  }
  Py_ssize_t size;
  const char* data = PyUnicode_AsUTF8AndSize(args[0], &size);
  const Py_ssize_t n = PyLong_AsSsize_t(args[1]);
  if (data == NULL || (n == -1 && PyErr_Occurred())) return NULL;
  PyObject* result = PyList_New(n);
  if (result == NULL) return NULL;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* text = new_ascii(data, size);
    if (text == NULL) {
      Py_DECREF(result);
      return NULL;
    }
    PyList_SET_ITEM(result, i, text);
  }
  return result;
}

static PyObject* split_lines(PyObject* module, PyObject* text) {
  (void)module;
  if (!PyBytes_Check(text)) {
    PyErr_SetString(PyExc_TypeError, "bytes");
    return NULL;
  }
  PyObject* whole = PyUnicode_FromStringAndSize(PyBytes_AS_STRING(text), PyBytes_GET_SIZE(text));
  if (whole == NULL) return NULL;
  PyObject* newline = PyUnicode_FromString("\n");
  PyObject* lines = newline == NULL ? NULL : PyUnicode_Split(whole, newline, -1);
  Py_XDECREF(newline);
  Py_DECREF(whole);
  return lines;
}

static PyObject* cut_texts(PyObject* module, PyObject* const* args, Py_ssize_t nargs) {
  (void)module;
  if (nargs != 4 || !PyBytes_Check(args[0]) || !PyBytes_Check(args[1])) {
    PyErr_SetString(PyExc_TypeError, "joined bytes, widths bytes, new_list, cut");
    return NULL;
  }
  const char* joined = PyBytes_AS_STRING(args[0]);
  const unsigned char* widths = (const unsigned char*)PyBytes_AS_STRING(args[1]);
  const Py_ssize_t n = PyBytes_GET_SIZE(args[1]);
  PyObject* list = PyObject_CallFunction(args[2], "n", n);
  if (list == NULL) return NULL;
  const Py_ssize_t chunk = 1 << 15;
  for (Py_ssize_t first = 0; first < n; first += chunk) {
    const Py_ssize_t end = first + chunk < n ? first + chunk : n;
    Py_ssize_t size = 0;
    for (Py_ssize_t i = first; i < end; ++i) size += widths[i];
    PyObject* text = PyUnicode_FromStringAndSize(joined, size);
    PyObject* chunk_widths =
        text == NULL ? NULL : PyBytes_FromStringAndSize((const char*)widths + first, end - first);
    PyObject* status = chunk_widths == NULL
                           ? NULL
                           : PyObject_CallFunction(args[3], "OnOO", list, first, text, chunk_widths);
    Py_XDECREF(text);
    Py_XDECREF(chunk_widths);
    if (status == NULL) {
      Py_DECREF(list);
      return NULL;
    }
    Py_DECREF(status);
    joined += size;
  }
  return list;
}

static PyObject* read_utf8(PyObject* module, PyObject* texts) {
  (void)module;
  if (!PyList_Check(texts)) {
    PyErr_SetString(PyExc_TypeError, "a list");
    return NULL;
  }
  Py_ssize_t n = PyList_GET_SIZE(texts);
  Py_ssize_t total = 0;
  for (Py_ssize_t i = 0; i < n; ++i) {
    Py_ssize_t size;
    const char* data = PyUnicode_AsUTF8AndSize(PyList_GET_ITEM(texts, i), &size);
    if (data == NULL) return NULL;
    total += size + (size > 0 && data[0] == '-');
  }
  return PyLong_FromSsize_t(total);
}

static PyType_Slot floor_slots[] = {
    {Py_tp_dealloc, (void*)floor_dealloc},
    {0, NULL},
};

static PyType_Spec floor_spec = {"_quorvane_columns_baseline.Floor", sizeof(FloorObject), 0,
                                 Py_TPFLAGS_DEFAULT, floor_slots};

static PyMethodDef module_methods[] = {
    {"new_instances", new_instances, METH_O, NULL},
    {"read_utf8", read_utf8, METH_O, NULL},
    {"new_texts", new_texts, METH_O, NULL},
    {"fixed_texts", (PyCFunction)(void (*)(void))fixed_texts, METH_FASTCALL, NULL},
    {"split_lines", split_lines, METH_O, NULL},
    {"cut_texts", (PyCFunction)(void (*)(void))cut_texts, METH_FASTCALL, NULL},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "_quorvane_columns_baseline", NULL,
                                        -1, module_methods};

PyMODINIT_FUNC PyInit__quorvane_columns_baseline(void) {
  floor_type = (PyTypeObject*)PyType_FromSpec(&floor_spec);
  if (floor_type == NULL) return NULL;
  return PyModule_Create(&module_def);
}
