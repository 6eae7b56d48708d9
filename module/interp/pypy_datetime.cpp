// The seam's datetime part on PyPy; see module/interp/datetime.h.
#include "module/interp/datetime.h"

namespace quorvane::interp {
namespace {

// PyPy 3.9 (7.3.x)'s C API emulation gives C a date, time, datetime or timedelta only
// after reading its fields through its Python attributes. Where C receives
// one as the result of a call, an exception in that reading (a subclass's
// property, a signal handler's KeyboardInterrupt) is fatal; where C receives
// one as an argument, it is raised as usual. So C never asks for one: the
// offsets that tzinfos and timezones give are read into ints in Python, and
// the objects that conversions make are handed to `receive` as arguments.
// datetime's own classes and methods are passed in, never looked up here.
constexpr const char* kHelperSource = R"(
def offset_micros(floordiv, microsecond, utcoffset, *args):
    offset = utcoffset(*args)
    if offset is None:
        return None
    micros = floordiv(offset, microsecond)
    if type(micros) is not int:
        raise TypeError("a datetime.timedelta's microseconds must be an int")
    return micros

def own_class(cls):
    return type(cls.min)

def make(receive, cls, *args):
    receive(cls(*args))
)";

// The object make() made, for the thread that asked; calls nested through
// the Python code that making runs keep their own.
thread_local PyObject* received = nullptr;

PyObject* receive(PyObject*, PyObject* object) {
  Py_INCREF(object);
  Py_XSETREF(received, object);
  Py_RETURN_NONE;
}

PyMethodDef receive_def = {
    .ml_name = "receive", .ml_meth = receive, .ml_flags = METH_O, .ml_doc = nullptr};

struct Helpers {
  PyObject* offset_micros;
  PyObject* own_class;
  PyObject* make;
  PyObject* receive;
};

// Made on first use and kept for the life of the process.
const Helpers* helpers() {
  static Helpers made{};
  if (made.receive != nullptr) return &made;
  PyObject* found[3];
  if (!define_functions(kHelperSource, {"offset_micros", "own_class", "make"}, found)) {
    return nullptr;
  }
  PyObject* receive_function = PyCFunction_NewEx(&receive_def, nullptr, nullptr);
  if (receive_function == nullptr || made.receive != nullptr) {
    // Failed, or made meanwhile by the code that defining ran.
    Py_XDECREF(receive_function);
    for (PyObject* function : found) Py_DECREF(function);
    return made.receive != nullptr ? &made : nullptr;
  }
  made = {found[0], found[1], found[2], receive_function};
  return &made;
}

// cls(ints..., last) made in Python and received as an argument. The ints
// come first, then `last` if it is given.
PyObject* call_class(PyTypeObject* cls, std::initializer_list<long> ints,
                     PyObject* last = nullptr) {
  const Helpers* h = helpers();
  if (h == nullptr) return nullptr;
  PyObject* args[11] = {h->receive, reinterpret_cast<PyObject*>(cls)};
  std::size_t count = 2;
  bool made = true;
  for (const long value : ints) {
    args[count] = PyLong_FromLong(value);
    made = made && args[count] != nullptr;
    ++count;
  }
  if (last != nullptr) args[count++] = last;
  PyObject* outer = received;
  received = nullptr;
  PyObject* status = made ? PyObject_Vectorcall(h->make, args, count, nullptr) : nullptr;
  for (std::size_t i = 2; i < 2 + ints.size(); ++i) Py_XDECREF(args[i]);
  PyObject* result = received;
  received = outer;
  if (status == nullptr) {
    Py_XDECREF(result);
    return nullptr;
  }
  Py_DECREF(status);
  return result;
}

}  // namespace

const PyDateTime_CAPI* datetime_api() {
  if (PyDateTimeAPI == nullptr) PyDateTime_IMPORT;
  return PyDateTimeAPI;
}

// Asked in Python, so that C is never handed the min object itself.
PyObject* class_of_min(PyTypeObject* cls) {
  const Helpers* h = helpers();
  return h == nullptr ? nullptr
                      : PyObject_CallOneArg(h->own_class, reinterpret_cast<PyObject*>(cls));
}

PyCFunction one_argument_function(PyObject*) { return nullptr; }

PyObject* new_date(const DateTimeTypes& t, int year, int month, int day) {
  return call_class(t.date, {year, month, day});
}

PyObject* new_time(const DateTimeTypes& t, int hour, int minute, int second, int microsecond) {
  return call_class(t.time, {hour, minute, second, microsecond});
}

PyObject* new_datetime(const DateTimeTypes& t, int year, int month, int day, int hour, int minute,
                       int second, int microsecond, PyObject* tzinfo) {
  return call_class(t.datetime, {year, month, day, hour, minute, second, microsecond}, tzinfo);
}

PyObject* new_timedelta(const DateTimeTypes& t, int days, int seconds, int microseconds) {
  return call_class(t.timedelta, {days, seconds, microseconds});
}

PyObject* new_timezone(const DateTimeTypes& t, PyObject* offset) {
  return call_class(t.timezone, {}, offset);
}

PyObject* own_tzinfo(const DateTimeTypes&, PyObject*) { return nullptr; }

// PyPy 3.9 (7.3.x)'s datetime keeps a timedelta's fields in Python, where its C interface
// reads each through the object's properties: one call of datetime's own
// arithmetic reads them all, as datetime sees them.
std::optional<i128> timedelta_micros(const DateTimeTypes& t, PyObject* value) {
  PyObject* count =
      PyObject_CallFunctionObjArgs(t.timedelta_floordiv, value, t.microsecond, nullptr);
  if (count == nullptr) return std::nullopt;
  i128 micros;
  const bool read = PyLong_Check(count) ? long_to_i128(count, &micros) == 0
                                        : raise_type_mismatch(count, "int");
  Py_DECREF(count);
  if (!read) return std::nullopt;
  return micros;
}

std::optional<i128> utcoffset_micros(const DateTimeTypes& t, PyObject* utcoffset,
                                     PyObject* first, PyObject* second, bool* naive) {
  const Helpers* h = helpers();
  if (h == nullptr) return std::nullopt;
  PyObject* micros = PyObject_CallFunctionObjArgs(h->offset_micros, t.timedelta_floordiv,
                                                  t.microsecond, utcoffset, first, second, nullptr);
  if (micros == nullptr) return std::nullopt;
  *naive = micros == Py_None;
  i128 value = 0;
  const bool read = *naive || long_to_i128(micros, &value) == 0;
  Py_DECREF(micros);
  if (!read) return std::nullopt;
  return value;
}

}  // namespace quorvane::interp
