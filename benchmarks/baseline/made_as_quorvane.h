/* What both baseline extensions do as quorvane does, so that a floor pays the
 * same for it: allocating an instance and making an ASCII str. Included by
 * each extension's single source file. */
#ifndef QUORVANE_BASELINE_MADE_AS_QUORVANE_H
#define QUORVANE_BASELINE_MADE_AS_QUORVANE_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string.h>

/* PyObject_Malloc and PyObject_Init on CPython, skipping tp_alloc's zeroing
 * and its garbage-collector check; PyPy allocates through tp_alloc only. */
static PyObject* alloc_instance(PyTypeObject* type) {
#ifdef PYPY_VERSION
  return type->tp_alloc(type, 0);
#else
  PyObject* object = (PyObject*)PyObject_Malloc((size_t)type->tp_basicsize);
  if (object == NULL) return PyErr_NoMemory();
  return PyObject_Init(object, type);
#endif
}

/* A new str of size ASCII bytes: on CPython a compact ASCII str filled in
 * place, on PyPy one made from the bytes. */
static PyObject* new_ascii(const char* data, Py_ssize_t size) {
#ifdef PYPY_VERSION
  return PyUnicode_FromStringAndSize(data, size);
#else
  PyObject* text = PyUnicode_New(size, 127);
  if (text != NULL) memcpy(PyUnicode_1BYTE_DATA(text), data, (size_t)size);
  return text;
#endif
}

#endif
