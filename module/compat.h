// What the C API of a supported CPython lacks or has changed, filled in here so
// that the rest of the module is written once: 3.9 and 3.10 lack
// PyType_GetQualName; 3.9 also lacks the type flags that refuse instantiation
// and freeze a type, and drops the text signature from a type's doc; 3.13 has
// public conversions between ints and byte arrays, and changed the private
// ones. PyPy's gaps are filled where the classes are made (binding.cpp).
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

// 3.9 has neither type flag. A heap type's class attributes then stay
// writable, as on PyPy; instantiation is refused by finish_type.
#if PY_VERSION_HEX >= 0x030A0000
inline constexpr unsigned long kImmutableTypeFlag = Py_TPFLAGS_IMMUTABLETYPE;
inline constexpr unsigned long kDisallowInstantiationFlag = Py_TPFLAGS_DISALLOW_INSTANTIATION;
#else
inline constexpr unsigned long kImmutableTypeFlag = 0;
inline constexpr unsigned long kDisallowInstantiationFlag = 0;
#endif

/// Does to a type just made from spec what later versions' type creation
/// does: 0, or -1 with the exception set.
inline int finish_type([[maybe_unused]] PyTypeObject* type,
                       [[maybe_unused]] const PyType_Spec& spec,
                       [[maybe_unused]] bool instantiable) {
#if PY_VERSION_HEX < 0x030A0000
  // What the disallow-instantiation flag does from 3.10 on: calling the
  // class then raises "cannot create '<name>' instances".
  if (!instantiable) type->tp_new = nullptr;
  // 3.9 keeps the doc without its text signature, so the class would have no
  // __text_signature__; it gets the whole doc back (__doc__, read from the
  // type's dictionary, stays without the signature as on later versions).
  for (const PyType_Slot* s = spec.slots; s->slot != 0; ++s) {
    if (s->slot != Py_tp_doc || s->pfunc == nullptr) continue;
    const std::size_t size = std::strlen(static_cast<const char*>(s->pfunc)) + 1;
    auto* whole = static_cast<char*>(PyObject_Malloc(size));
    if (whole == nullptr) {
      PyErr_NoMemory();
      return -1;
    }
    std::memcpy(whole, s->pfunc, size);
    PyObject_Free(const_cast<char*>(type->tp_doc));
    type->tp_doc = whole;
  }
#endif
  return 0;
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
