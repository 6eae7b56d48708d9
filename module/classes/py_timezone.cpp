// The TimeZone class: zones of the IANA database by key, as the cache
// (zone_cache.cpp) keeps them.

#include "module/binding/messages.h"
#include "module/zones/zone_cache.h"
#include "module/zones/zone_source.h"
#include "module/zones/zones.h"

namespace quorvane::binding {
namespace {

constexpr auto kTimeZoneNew = signature("TimeZone.__new__()", {"key"});
constexpr auto kTimeZoneOffsetAt = signature("TimeZone.offset_at()", {"utc"});
constexpr auto kTimeZoneFromStdlib = signature("TimeZone.from_stdlib()", {"value"});
// The "*" only marks what follows as keyword-only and takes no index, so only_keys is argument 0
// in time_zone_clear_cache. The 1 goes with the one parameter that may be left out.
constexpr auto kTimeZoneClearCache = signature("TimeZone.clear_cache()", {"*", "only_keys"}, 1);
constexpr auto kTimeZoneReconstruct = signature("_time_zone()", {"key"});

// Turns a borrowed reference into one the caller may return to Python. nullptr passes through
// untouched, so a failed lookup can be wrapped directly and its exception stands.
PyObject* new_reference(PyObject* object) {
  Py_XINCREF(object);
  return object;
}

// Gives the zone behind a TimeZone, or nullptr with ValueError set when the object holds none, so
// callers test for nullptr and return at once. The entry belongs to self: the pointer is good only
// while self is alive.
const ZoneEntry* entry_of(PyObject* self) {
  const ZoneEntry* entry = value_of<const ZoneEntry*>(self);
  if (entry == nullptr) {
    PyErr_SetString(PyExc_ValueError, "This TimeZone was not made by TimeZone(key)");
  }
  return entry;
}

// Shared by the constructor and the unpickling function, which differ only in the signature they
// pass. Both therefore go through the same lookup and give the TimeZone that time_zone_of_str has
// for the key.
PyObject* time_zone_from_key(const SignatureView& sig, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  const Arguments a(sig, args, nargs, kwnames);
  std::string_view ignored;
  // The str() call is here for its check of the argument. The text it yields is dropped because
  // the lookup on the next line takes the Python object itself.
  if (!a || !a.str(0, &ignored)) return nullptr;
  return new_reference(time_zone_of_str(a[0]));
}

// A vectorcall entry point: nargsf can carry a flag bit beside the count, so PyVectorcall_NARGS
// must strip it before the number is used as a length.
PyObject* time_zone_new(PyObject*, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) {
  return time_zone_from_key(kTimeZoneNew, args, PyVectorcall_NARGS(nargsf), kwnames);
}

PyObject* time_zone_reconstruct(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return time_zone_from_key(kTimeZoneReconstruct, args, nargs, kwnames);
}

// The getter for key, also called by time_zone_str. When entry_of fails, its nullptr goes through
// new_reference and its ValueError reaches the caller.
PyObject* time_zone_key(PyObject* self, void*) {
  const ZoneEntry* entry = entry_of(self);
  return new_reference(entry == nullptr ? nullptr : entry->key);
}

// Checks the arguments first, then the receiver. The seconds that offset_at finds for the instant
// still have to fit a UtcOffset: from_seconds may refuse them, and wrap_or_raise then raises with
// kInvalidOffset instead of returning an object.
PyObject* time_zone_offset_at(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  const Arguments a(kTimeZoneOffsetAt, args, nargs, kwnames);
  if (!a) return nullptr;
  const DateTime* utc = a.instance<DateTime>(datetime_class, 0);
  if (utc == nullptr) return nullptr;
  const ZoneEntry* entry = entry_of(self);
  if (entry == nullptr) return nullptr;
  return wrap_or_raise(utc_offset_class, UtcOffset::from_seconds(offset_at(*entry, *utc)),
                       kInvalidOffset);
}

// Only the key crosses over. ZoneInfo does its own search for it, so this call can raise
// zoneinfo's not-found error for a key that this module did find.
PyObject* time_zone_to_stdlib(PyObject* self, PyObject*) {
  const ZoneEntry* entry = entry_of(self);
  PyObject* zoneinfo = entry == nullptr ? nullptr : zoneinfo_module();
  if (zoneinfo == nullptr) return nullptr;
  return PyObject_CallMethod(zoneinfo, "ZoneInfo", "O", entry->key);
}

// The reverse of to_stdlib, again by key alone: the ZoneInfo's own transitions are not read, and
// offsets then come from the data this module loads for that key. ZonedDateTime.from_stdlib calls
// this method too, so its checks and messages serve both.
PyObject* time_zone_from_stdlib(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  const Arguments a(kTimeZoneFromStdlib, args, nargs, kwnames);
  PyObject* zoneinfo = a ? zoneinfo_module() : nullptr;
  if (zoneinfo == nullptr) return nullptr;
  PyObject* type = PyObject_GetAttrString(zoneinfo, "ZoneInfo");
  if (type == nullptr) return nullptr;
  // foreign() gives back a borrowed argument, which is why value is not released below, while type
  // is an owned reference that can go as soon as the check is done.
  PyObject* value = a.foreign(0, type, "zoneinfo.ZoneInfo");
  Py_DECREF(type);
  if (value == nullptr) return nullptr;
  PyObject* key = PyObject_GetAttrString(value, "key");
  if (key == nullptr) return nullptr;
  PyObject* result = nullptr;
  // ZoneInfo.from_file leaves key as None unless the caller passes one. It also accepts a key of
  // any type, hence the str check in the next branch.
  if (key == Py_None) {
    PyErr_SetString(PyExc_ValueError,
                    "This ZoneInfo has no key (it was made from a file): no TimeZone matches it");
  } else if (!PyUnicode_Check(key)) {
    raise_type_mismatch(key, "str");
  } else {
    result = new_reference(time_zone_of_str(key));
  }
  // The key is released only after the lookup has used it; all three branches meet here so that
  // none of them leaks it.
  Py_DECREF(key);
  return result;
}

// The list is zoneinfo's, not this module's cache, so keys that have not been loaded appear in it
// too.
PyObject* time_zone_available(PyObject*, PyObject*) {
  PyObject* zoneinfo = zoneinfo_module();
  return zoneinfo == nullptr ? nullptr
                             : PyObject_CallMethod(zoneinfo, "available_timezones", nullptr);
}

PyObject* time_zone_clear_cache(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  const Arguments a(kTimeZoneClearCache, args, nargs, kwnames);
  if (!a) return nullptr;
  // Leaving out only_keys and passing None both become nullptr, which clears everything. An empty
  // list is not nullptr: it is handed on as a selection that names no key.
  PyObject* only_keys = a.given(0) && a[0] != Py_None ? a[0] : nullptr;
  if (!clear_zone_cache(only_keys)) return nullptr;
  Py_RETURN_NONE;
}

// A TimeZone owns its zone: the zone's tables go when the cache and the last
// ZonedDateTime let go of it.
void time_zone_dealloc(PyObject* self) {
  // An object that was never given a zone holds nullptr and skips this. The key must be released
  // before the entry that stores it is deleted. entry->object is not released: it is the TimeZone
  // that owns the entry, so counting it would have kept this function from running.
  if (const ZoneEntry* entry = value_of<const ZoneEntry*>(self)) {
    Py_DECREF(entry->key);
    delete entry;
  }
  deallocate(self);
}

// Pickles the key and none of the zone's tables, so loading looks the key up again and uses the
// zone data found there. The ignored second parameter lets the same function serve __reduce_ex__,
// which passes a protocol number. reduce is handed a reference of its own to the key.
PyObject* time_zone_reduce(PyObject* self, PyObject*) {
  const ZoneEntry* entry = entry_of(self);
  return entry == nullptr ? nullptr : reduce(time_zone_class, {new_reference(entry->key)});
}

PyObject* time_zone_str(PyObject* self) {
  if (!check_receiver(time_zone_class, self)) return nullptr;
  return time_zone_key(self, nullptr);
}

PyObject* time_zone_repr(PyObject* self) {
  if (!check_receiver(time_zone_class, self)) return nullptr;
  const ZoneEntry* entry = entry_of(self);
  // %R puts in the key's own repr, quotes and escapes included, as in TimeZone('Europe/Paris').
  return entry == nullptr ? nullptr : PyUnicode_FromFormat("TimeZone(%R)", entry->key);
}

// The key's UTF-8, the same in every process. One TimeZone is kept per key,
// so that equality, which is identity, agrees with it.
Py_hash_t time_zone_hash(PyObject* self) {
  // In a hash slot -1 means that an exception is set, so both failures here return it.
  if (!check_receiver(time_zone_class, self)) return -1;
  const ZoneEntry* entry = entry_of(self);
  // Hashes the stored UTF-8 rather than calling the str's own hash, which Python seeds afresh for
  // each process.
  return entry == nullptr ? -1 : python_hash(HashMessage().hash_then(entry->key_text));
}

// In each docstring, the part up to the line with two dashes is what CPython reads as the text
// signature for inspect and help. It has to agree with the parameter names and defaults in the
// signature constants above.
PyMethodDef time_zone_methods[] = {
    args_method("offset_at", time_zone_offset_at,
        "offset_at($self, utc)\n--\n\nThe zone's offset from UTC at an instant.\n\nArgs:\n    utc: "
        "A DateTime, read as UTC.\n\nReturns:\n    UtcOffset: The offset in effect at that "
        "instant.\n\nRaises:\n    ValueError: If the zone's data gives an offset of more than a "
        "day, which UtcOffset cannot hold."),
    no_args_method("to_stdlib", time_zone_to_stdlib,
        "to_stdlib($self)\n--\n\nThe standard library's zone of the same "
        "key.\n\nReturns:\n    zoneinfo.ZoneInfo: ZoneInfo(self.key)."),
    args_class_method("from_stdlib", time_zone_from_stdlib,
        "from_stdlib($cls, value)\n--\n\nThe TimeZone of a zoneinfo.ZoneInfo's "
        "key.\n\nArgs:\n    value: A zoneinfo.ZoneInfo.\n\nReturns:\n    TimeZone: "
        "TimeZone(value.key).\n\nRaises:\n    ValueError: If value was made from a file and has no "
        "key.\n    TimeZoneNotFoundError: If this module finds no zone of that key."),
    no_args_class_method("available", time_zone_available,
        "available($cls)\n--\n\nThe keys of every zone that can be found, as "
        "zoneinfo.available_timezones() lists them.\n\nReturns:\n    set[str]: The keys."),
    args_class_method("clear_cache", time_zone_clear_cache,
        "clear_cache($cls, *, only_keys=None)\n--\n\nForget the zones loaded so far, as "
        "zoneinfo.ZoneInfo.clear_cache does, so that the next TimeZone(key) reads the zone's "
        "file again (and finds a key that named no zone before).\n\nValues made before keep "
        "their zone: a TimeZone or ZonedDateTime made before the clear gives the same offsets, "
        "text and pickles, and a ZonedDateTime equals one of the same instant and key made "
        "after it. A TimeZone made after may be a new object, not the one made "
        "before.\n\nArgs:\n    only_keys: An iterable of keys, read once, to forget only "
        "those; keys not loaded are passed over. None forgets every key.\n\nRaises:\n    "
        "TypeError: If only_keys is a str or holds an item that is not a str; nothing is "
        "forgotten then."),
    no_args_method("__reduce__", time_zone_reduce, kReduceDoc),
    one_arg_method("__reduce_ex__", time_zone_reduce, kReduceExDoc),
    kEndOfMethods,
};

// Kept out of the method table: time_zone_class takes it through reconstructor_def, and it accepts
// the one argument that time_zone_reduce puts in the pickle.
PyMethodDef time_zone_reconstructor = args_method("_time_zone", time_zone_reconstruct,
    "_time_zone(key)\n--\n\nThe TimeZone of a pickled key, as "
    "TimeZone(key).\n\nRaises:\n    TimeZoneNotFoundError: If no zone of that key is found here.");

PyGetSetDef time_zone_getset[] = {
    property("key", time_zone_key),
    kEndOfProperties,
};

// There is no comparison slot on purpose of the hash: equality stays identity. Adding one means
// revisiting time_zone_hash, since equal objects must hash alike.
PyType_Slot time_zone_slots[] = {
    slot(Py_tp_dealloc, time_zone_dealloc),
    slot(Py_tp_str, time_zone_str),
    slot(Py_tp_repr, time_zone_repr),
    slot(Py_tp_hash, time_zone_hash),
    slot(Py_tp_methods, time_zone_methods),
    slot(Py_tp_getset, time_zone_getset),
    kEndOfSlots,
};

PyType_Spec time_zone_spec = type_spec<PyTimeZone>("quorvane.TimeZone", time_zone_slots);

}  // namespace

Class time_zone_class = {.name = "TimeZone",
                         .spec = &time_zone_spec,
                         .new_slot = construct_slot<time_zone_class>,
                         .constructor = time_zone_new,
                         .reconstructor_def = &time_zone_reconstructor};

PyObject* time_zone_not_found_class() {
  // The static keeps the class after the first call, so that what is raised and what callers catch
  // are the same class object.
  static PyObject* not_found = nullptr;
  return exception_class_once(
      &not_found, "quorvane.TimeZoneNotFoundError",
      "Raised for a time zone key that names no zone file in the search path: a KeyError, as "
      "zoneinfo.ZoneInfoNotFoundError is.",
      PyExc_KeyError);
}

// Accepts either form of a zone. The result is borrowed from the TimeZone, whether the argument
// itself or the one looked up, so a caller that runs Python code before it has built its value
// must hold entry->object meanwhile, as zoned_from_local does.
const ZoneEntry* zone_argument(PyObject* argument, const char* parameter) {
  if (is_instance(time_zone_class, argument)) return entry_of(argument);
  if (!PyUnicode_Check(argument)) {
    // type_name can fail as well; its own exception then stands in place of the TypeError.
    if (PyObject* name = type_name(argument)) {
      PyErr_Format(PyExc_TypeError, "'%U' object is neither a TimeZone nor a str", name);
      Py_DECREF(name);
    }
    fail_conversion(parameter);
    return nullptr;
  }
  PyObject* zone = time_zone_of_str(argument);
  return zone == nullptr ? nullptr : value_of<const ZoneEntry*>(zone);
}

}  // namespace quorvane::binding
