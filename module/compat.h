// What the C API of a supported CPython lacks or has changed, filled in here so
// that the rest of the module is written once: 3.9 and 3.10 lack
// PyType_GetQualName; 3.13 has public conversions between ints and byte
// arrays, and changed the private ones. The type flags 3.9 lacks, and PyPy's
// gaps, are made up for where the classes are made (binding.cpp).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstring>

#if !defined(PYPY_VERSION) && PY_VERSION_HEX >= 0x030D0000
#define QUORVANE_PUBLIC_NATIVE_BYTES 1
#endif

namespace quorvane::binding::compat {

#ifndef PYPY_VERSION

/// The type's __qualname__, a new reference.
inline PyObject* type_qualname(PyTypeObject* type) {
#if PY_VERSION_HEX >= 0x030B0000
  return PyType_GetQualName(type);
#else
  // A heap type keeps its qualified name; a static type's is the last part of
  // its dotted tp_name. Reading the attribute instead could run a metaclass's
  // Python code.
  if (PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE)) {
    PyObject* name = reinterpret_cast<PyHeapTypeObject*>(type)->ht_qualname;
    Py_INCREF(name);
    return name;
  }
  const char* dot = std::strrchr(type->tp_name, '.');
  return PyUnicode_FromString(dot != nullptr ? dot + 1 : type->tp_name);
#endif
}

#endif  // PYPY_VERSION

/// Writes an int as 16 little-endian bytes in two's complement. Returns 0, or
/// -1 with OverflowError when the value needs more, or with the exception of
/// the interpreter's conversion.
inline int long_to_le128(PyObject* integer, unsigned char (&bytes)[16]) {
#ifdef QUORVANE_PUBLIC_NATIVE_BYTES
  // Returns the size the value needs, sign bit included, even when that is
  // more than the buffer holds: overflow is the caller's to report.
  const Py_ssize_t needed =
      PyLong_AsNativeBytes(integer, bytes, sizeof bytes, Py_ASNATIVEBYTES_LITTLE_ENDIAN);
  if (needed < 0) return -1;
  if (needed > static_cast<Py_ssize_t>(sizeof bytes)) {
    PyErr_SetString(PyExc_OverflowError, "int too big to convert");
    return -1;
  }
  return 0;
#else
  // No public call before 3.13 (nor on PyPy 3.9); the private one is stable
  // up to 3.12 and on PyPy.
  return _PyLong_AsByteArray(reinterpret_cast<PyLongObject*>(integer), bytes, sizeof bytes,
                             /*little_endian=*/1, /*is_signed=*/1);
#endif
}

/// A new int from 16 little-endian bytes in two's complement.
inline PyObject* long_from_le128(const unsigned char (&bytes)[16]) {
#ifdef QUORVANE_PUBLIC_NATIVE_BYTES
  return PyLong_FromNativeBytes(bytes, sizeof bytes, Py_ASNATIVEBYTES_LITTLE_ENDIAN);
#else
  return _PyLong_FromByteArray(bytes, sizeof bytes, /*little_endian=*/1, /*is_signed=*/1);
#endif
}

}  // namespace quorvane::binding::compat
