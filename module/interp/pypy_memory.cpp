// The bytes outside PyPy's heap that its collector frees without counting
// them; see module/interp.h.
#include <atomic>

#include "module/interp/interp.h"

namespace quorvane::interp {
namespace {

// Held by live objects, given back on any thread (a consumer may release an
// Arrow array without the GIL).
std::atomic<std::size_t> held{0};
// Spent since the last collection, which frees them.
std::atomic<std::size_t> spent{0};
// What was held after the last collection; read and written with the GIL.
std::size_t held_after_collection = 0;

}  // namespace

void hold_external(std::size_t bytes) { held.fetch_add(bytes, std::memory_order_relaxed); }

void release_external(std::size_t bytes) { held.fetch_sub(bytes, std::memory_order_relaxed); }

void spend_external(std::size_t bytes) { spent.fetch_add(bytes, std::memory_order_relaxed); }

void collect_when_pressed() {
  const std::size_t now = held.load(std::memory_order_relaxed);
  const std::size_t grown = now > held_after_collection ? now - held_after_collection : 0;
  // Columns that stay alive raise the bar with them, as PyPy's collector
  // waits for its heap to grow by a fraction of what survived: a program
  // that keeps its columns is not collected at every call.
  const std::size_t bar = held_after_collection > kExternalMargin ? held_after_collection
                                                                  : kExternalMargin;
  if (grown + spent.load(std::memory_order_relaxed) < bar) return;
  spent.store(0, std::memory_order_relaxed);
  // gc.collect() alone frees the objects dropped since: PyPy's C API offers
  // no call that runs its collector, and telling it of memory pressure did
  // not make it run sooner. A failure leaves the bytes to the next call.
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyObject* gc = PyImport_ImportModule("gc");
  PyObject* collected = gc == nullptr ? nullptr : PyObject_CallMethod(gc, "collect", nullptr);
  Py_XDECREF(collected);
  Py_XDECREF(gc);
  PyErr_Clear();
  PyErr_Restore(type, value, traceback);
  held_after_collection = held.load(std::memory_order_relaxed);
}

}  // namespace quorvane::interp
