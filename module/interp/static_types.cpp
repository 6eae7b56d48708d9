// Classes made as static types; see static_types.h. And the deallocation
// of every type made, static or not.
#include "module/interp/static_types.h"

namespace quorvane::interp {
namespace {

// Places a spec slot in the static type; false for a slot no class uses.
bool place_slot(PyTypeObject* type, PyNumberMethods* number, const PyType_Slot& slot) {
  // The spec stores each slot as a void pointer, so the cast must name the exact type of the field
  // it fills. A wrong pairing would still compile and then fail when Python calls the slot.
  void* f = slot.pfunc;
  switch (slot.slot) {
    case Py_tp_doc: type->tp_doc = static_cast<const char*>(f); return true;
    case Py_tp_str: type->tp_str = reinterpret_cast<reprfunc>(f); return true;
    case Py_tp_repr: type->tp_repr = reinterpret_cast<reprfunc>(f); return true;
    case Py_tp_dealloc: type->tp_dealloc = reinterpret_cast<destructor>(f); return true;
    case Py_tp_hash: type->tp_hash = reinterpret_cast<hashfunc>(f); return true;
    case Py_tp_richcompare: type->tp_richcompare = reinterpret_cast<richcmpfunc>(f); return true;
    case Py_tp_getset: type->tp_getset = static_cast<PyGetSetDef*>(f); return true;
    case Py_tp_members: type->tp_members = static_cast<PyMemberDef*>(f); return true;
    case Py_nb_add: number->nb_add = reinterpret_cast<binaryfunc>(f); break;
    case Py_nb_subtract: number->nb_subtract = reinterpret_cast<binaryfunc>(f); break;
    case Py_nb_negative: number->nb_negative = reinterpret_cast<unaryfunc>(f); break;
    case Py_nb_positive: number->nb_positive = reinterpret_cast<unaryfunc>(f); break;
    case Py_nb_absolute: number->nb_absolute = reinterpret_cast<unaryfunc>(f); break;
    case Py_nb_multiply: number->nb_multiply = reinterpret_cast<binaryfunc>(f); break;
    case Py_nb_floor_divide: number->nb_floor_divide = reinterpret_cast<binaryfunc>(f); break;
    case Py_nb_remainder: number->nb_remainder = reinterpret_cast<binaryfunc>(f); break;
    case Py_nb_divmod: number->nb_divmod = reinterpret_cast<binaryfunc>(f); break;
    case Py_nb_true_divide: number->nb_true_divide = reinterpret_cast<binaryfunc>(f); break;
    default: return false;
  }
  // Just the number slots break out of the switch and arrive here. A class without any keeps
  // tp_as_number null, which is how make_static_type later knows that the table was not used.
  type->tp_as_number = number;
  return true;
}

}  // namespace

// The type is read before tp_free, because self is gone afterwards and the heap-type test still
// needs it.
void deallocate(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  // Only instances of heap types hold a reference to their type.
  if (PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE)) Py_DECREF(type);
}

// Fills a zeroed type from the spec, readies it and hands it to finish. Until PyType_Ready is
// called, a failure deletes both allocations; after that, neither is deleted.
PyTypeObject* make_static_type(const TypeParts& parts, int (*prepare)(PyTypeObject* type),
                               int (*finish)(PyTypeObject* type, const TypeParts& parts)) {
  auto* type = new (std::nothrow) PyTypeObject{};
  auto* number = new (std::nothrow) PyNumberMethods{};
  if (type == nullptr || number == nullptr) {
    delete type;
    delete number;
    return reinterpret_cast<PyTypeObject*>(PyErr_NoMemory());
  }
  // The zeroed object starts with a count of zero. This one reference is what the caller receives.
  Py_SET_REFCNT(type, 1);
  // prepare sees the type while its other fields are still blank. The name, size, flags, methods,
  // tp_dealloc and tp_new are assigned below and would overwrite whatever it put there.
  if (prepare(type) < 0) {
    delete type;
    delete number;
    return nullptr;
  }
  type->tp_name = parts.spec->name;
  type->tp_basicsize = parts.spec->basicsize;
  type->tp_flags = parts.spec->flags;
  type->tp_methods = parts.methods;
  // Set before the slots are walked, so that a Py_tp_dealloc slot in the spec replaces this
  // default.
  type->tp_dealloc = deallocate;
  type->tp_new = parts.new_slot;
  // A slot id of 0 ends the list. Py_tp_methods is passed over because the method table was
  // already taken from parts.methods.
  for (const PyType_Slot* s = parts.spec->slots; s->slot != 0; ++s) {
    if (s->slot != Py_tp_methods && !place_slot(type, number, *s)) {
      PyErr_Format(PyExc_SystemError, "%s: slot %d has no place in a static type", parts.spec->name,
                   s->slot);
      delete type;
      delete number;
      return nullptr;
    }
  }
  if (type->tp_as_number == nullptr) delete number;
  // A type PyType_Ready has seen belongs to the interpreter even when it fails.
  if (PyType_Ready(type) < 0 || finish(type, parts) < 0) return nullptr;
  return type;
}

}  // namespace quorvane::interp
