// Classes made as static types, where the type flags that make a heap type
// immutable and final do not exist (PyPy, CPython 3.9): those interpreters
// refuse changes to a static type. Part of the seam, used by both sides.
#pragma once

#include "module/interp/interp.h"

namespace quorvane::interp {

/// A static type made of parts, living for the rest of the process. prepare
/// runs before PyType_Ready, finish after it; each returns -1 with the
/// exception set when it fails.
PyTypeObject* make_static_type(const TypeParts& parts, int (*prepare)(PyTypeObject* type),
                               int (*finish)(PyTypeObject* type, const TypeParts& parts));

}  // namespace quorvane::interp
