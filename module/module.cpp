// The quorvane module: its definition and the registration of its classes.
#include "module/columns/arrow.h"
#include "module/zones/zones.h"

namespace quorvane::binding {
namespace {

// Registration order, which is also the order of __all__.
Class* const kClasses[] = {&weekday_class, &date_class, &time_class, &duration_class,
                           &datetime_class, &utc_offset_class, &offset_datetime_class,
                           &time_zone_class, &zoned_datetime_class};

// Adds the class's name to __all__, then sets its reconstructors and last the class itself on the
// module. Returns -1 with the exception set at the first step that fails, leaving the earlier
// steps done.
int register_class(PyObject* module, Class& cls) {
  PyTypeObject* type = type_of(cls);
  if (type == nullptr) return -1;
  PyObject* all = PyObject_GetAttrString(module, "__all__");
  if (all == nullptr) {
    // A missing __all__ is expected for the first class and is cleared; another kind of error is
    // passed on.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    all = PyList_New(0);
    if (all == nullptr || PyObject_SetAttrString(module, "__all__", all) < 0) {
      Py_XDECREF(all);
      return -1;
    }
  } else if (!PyList_Check(all)) {
    raise_type_mismatch(all, "list");
    Py_DECREF(all);
    return -1;
  }
  PyObject* name = PyUnicode_FromString(cls.name);
  // PyList_Append takes its own reference, so the name and the list are released below whether or
  // not it succeeded.
  const int status = name == nullptr ? -1 : PyList_Append(all, name);
  Py_XDECREF(name);
  Py_DECREF(all);
  if (status < 0) return -1;
  // A reconstructor is set under its function's own name, such as _date_time for DateTime, and
  // stays out of __all__. When there is none, the null test also keeps its definition from being
  // read.
  if (cls.made.reconstructor != nullptr &&
      PyObject_SetAttrString(module, cls.reconstructor_def->ml_name, cls.made.reconstructor) < 0) {
    return -1;
  }
  if (cls.made.bytes_reconstructor != nullptr &&
      PyObject_SetAttrString(module, cls.bytes_reconstructor_def->ml_name,
                             cls.made.bytes_reconstructor) < 0) {
    return -1;
  }
  return PyObject_SetAttrString(module, cls.name, reinterpret_cast<PyObject*>(type));
}

// Run by the interpreter on the newly created module. A -1 from here makes the import fail with
// the exception already set.
int module_exec(PyObject* module) {
  if (!PyModule_Check(module)) {
    raise_type_mismatch(module, "module");
    return -1;
  }
  for (Class* cls : kClasses) {
    if (register_class(module, *cls) < 0) return -1;
  }
  // The project's version, handed to the build by the build backend.
  if (PyModule_AddStringConstant(module, "__version__", QUORVANE_VERSION) < 0) return -1;
  // Not in __all__: the column methods make its instances.
  PyTypeObject* arrow_column = arrow_capsule::arrow_column_type();
  if (arrow_column == nullptr ||
      PyObject_SetAttrString(module, "ArrowColumn", reinterpret_cast<PyObject*>(arrow_column)) <
          0) {
    return -1;
  }
  // Not in __all__, which names the classes: they are there to be caught by
  // name and unpickled.
  PyObject* not_found = time_zone_not_found_class();
  if (not_found == nullptr ||
      PyObject_SetAttrString(module, "TimeZoneNotFoundError", not_found) < 0) {
    return -1;
  }
  PyObject* internal_error = internal_error_class();
  return internal_error == nullptr
             ? -1
             : PyObject_SetAttrString(module, "InternalError", internal_error);
}

// The slots of multi-phase initialization, ended by a zero entry.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    interp::kGilSlot,
    {0, nullptr},
};

// Multi-phase initialization needs an m_size that is not negative. Zero means the module object
// carries no state of its own: the classes live in the global Class objects.
PyModuleDef module_def = {.m_base = PyModuleDef_HEAD_INIT,
                          .m_name = "quorvane",
                          .m_doc = "",
                          .m_size = 0,
                          .m_methods = nullptr,
                          .m_slots = module_slots,
                          .m_traverse = nullptr,
                          .m_clear = nullptr,
                          .m_free = nullptr};

}  // namespace
}  // namespace quorvane::binding

// Returns the definition and not a module: the interpreter creates the module from it and then
// runs module_exec. Python looks this function up as PyInit_ followed by the module's name, so the
// two must change together.
PyMODINIT_FUNC PyInit_quorvane() { return PyModuleDef_Init(&quorvane::binding::module_def); }
