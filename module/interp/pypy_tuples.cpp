// Column methods that take a tuple as the list of its elements; see
// module/interp/pypy.h.
#include "module/interp/interp.h"

namespace quorvane::interp {
namespace {

// The front of a column method: an exact tuple becomes a list of its
// elements, made at the interpreter's level (a copy of its pointers), before
// the call crosses into C. A tuple subclass crosses as it is, to be read for
// what it holds.
constexpr const char* kFrontSource = R"(
def front(cls, name, parameter):
    impl = getattr(cls, name)
    def method(cls, *args, **kwargs):
        if args:
            if type(args[0]) is tuple:
                args = (list(args[0]),) + args[1:]
        elif type(kwargs.get(parameter)) is tuple:
            kwargs[parameter] = list(kwargs[parameter])
        return impl(*args, **kwargs)
    method.__name__ = name
    method.__qualname__ = cls.__name__ + "." + name
    method.__module__ = cls.__module__
    method.__doc__ = impl.__doc__
    return classmethod(method)
)";

struct Column {
  const char* name;
  const char* parameter;  // the sequence's name
};

constexpr Column kColumns[] = {
    {"parse_many", "texts"}, {"parse_array", "texts"}, {"to_array", "values"}};

}  // namespace

int take_tuples_as_lists(PyTypeObject* type) {
  static PyObject* front = nullptr;  // kept for the life of the process
  if (front == nullptr && !define_functions(kFrontSource, {"front"}, &front)) return -1;
  for (const Column& column : kColumns) {
    if (PyDict_GetItemString(type->tp_dict, column.name) == nullptr) continue;
    PyObject* method = PyObject_CallFunction(front, "Oss", reinterpret_cast<PyObject*>(type),
                                             column.name, column.parameter);
    if (method == nullptr) return -1;
    const int status = PyDict_SetItemString(type->tp_dict, column.name, method);
    Py_DECREF(method);
    if (status < 0) return -1;
  }
  return 0;
}

}  // namespace quorvane::interp
