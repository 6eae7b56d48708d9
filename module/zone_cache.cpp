// The cache of loaded zones: the TimeZone of each key found so far, made
// from the file zone_source.cpp reads.

#include "module/zone_cache.h"

#include <new>

#include "module/zone_source.h"
#include "module/zones.h"

namespace quorvane::binding {
namespace {

// The TimeZone of every key loaded so far: key str to TimeZone, for the life
// of the process.
PyObject* loaded_zones = nullptr;

// The zone last found by zone_of_key, which parse looks up by text.
const ZoneEntry* last_found = nullptr;

// The zone's entry made from a file's bytes: a new TimeZone, or nullptr with
// the exception set.
PyObject* make_time_zone(PyObject* key, std::string_view key_text, const ZoneFile& file) {
  const auto loaded = Zone::from_tzif({file.data, file.size});
  if (!loaded) {
    PyObject* error = from_text(name(loaded.error()));
    if (error == nullptr) return nullptr;
    PyErr_Format(PyExc_ValueError, "Invalid time zone file %s for key %R: %U", file.path, key,
                 error);
    Py_DECREF(error);
    return nullptr;
  }
  bool ascii = true;
  for (const char c : key_text) ascii &= static_cast<unsigned char>(c) < 0x80;
  auto* entry = new (std::nothrow) ZoneEntry{loaded.value(), key, key_text, ascii, nullptr};
  if (entry == nullptr) return PyErr_NoMemory();
  PyObject* object = wrap(time_zone_class, static_cast<const ZoneEntry*>(entry));
  if (object == nullptr) {
    delete entry;
    return nullptr;
  }
  Py_INCREF(key);
  entry->object = object;
  return object;
}

// Frees a TimeZone that lost the race to the cache: nothing else has seen it.
void discard(PyObject* object) {
  auto* zone = reinterpret_cast<PyTimeZone*>(object);
  const ZoneEntry* entry = zone->value;
  zone->value = nullptr;
  Py_DECREF(entry->key);
  delete entry;
  Py_DECREF(object);
}

// Finds and loads the zone of an exact str key: the TimeZone kept in the
// cache (borrowed), or nullptr with the exception set.
PyObject* load(PyObject* key) {
  Py_ssize_t size;
  const char* text = PyUnicode_AsUTF8AndSize(key, &size);
  if (text == nullptr) return nullptr;
  const std::string_view key_text(text, static_cast<std::size_t>(size));
  if (const char* fault = key_fault(key_text)) {
    PyErr_Format(PyExc_ValueError, "Invalid time zone key %R: %s", key, fault);
    return nullptr;
  }
  ZoneFile file;
  PyObject* not_found = nullptr;
  const Found found = find_zone_file(key, key_text, &file, &not_found);
  if (found == Found::No) {
    PyObject* not_found_class = time_zone_not_found_class();
    if (not_found_class != nullptr) PyErr_SetObject(not_found_class, not_found);
    Py_DECREF(not_found);
  }
  if (found != Found::Yes) return nullptr;
  PyObject* made = make_time_zone(key, key_text, file);
  if (made == nullptr) return nullptr;
  // Loading ran Python code (the audit hooks, imports), and another thread
  // may have loaded the key meanwhile: the first one kept wins.
  PyObject* kept = PyDict_GetItemWithError(loaded_zones, key);
  if (kept != nullptr) {
    discard(made);
    return kept;
  }
  if (PyErr_Occurred() || PyDict_SetItem(loaded_zones, key, made) < 0) {
    discard(made);
    return nullptr;
  }
  Py_DECREF(made);  // the cache holds it
  return made;
}

}  // namespace

PyObject* time_zone_of_str(PyObject* key) {
  if (loaded_zones == nullptr) {
    loaded_zones = PyDict_New();
    if (loaded_zones == nullptr) return nullptr;
  }
  // A str subclass could hash and compare as it likes: the cache sees only
  // exact strs.
  PyObject* exact;
  if (PyUnicode_CheckExact(key)) {
    Py_INCREF(key);
    exact = key;
  } else {
    Py_ssize_t size;
    const char* text = PyUnicode_AsUTF8AndSize(key, &size);
    exact = text == nullptr ? nullptr : PyUnicode_FromStringAndSize(text, size);
    if (exact == nullptr) return nullptr;
  }
  PyObject* zone = PyDict_GetItemWithError(loaded_zones, exact);
  if (zone == nullptr && !PyErr_Occurred()) zone = load(exact);
  Py_DECREF(exact);
  return zone;
}

const ZoneEntry* zone_of_key(std::string_view key) {
  if (last_found != nullptr && last_found->key_text == key) return last_found;
  PyObject* text = PyUnicode_DecodeUTF8(key.data(), static_cast<Py_ssize_t>(key.size()), nullptr);
  if (text == nullptr) return nullptr;
  PyObject* zone = time_zone_of_str(text);
  Py_DECREF(text);
  if (zone == nullptr) return nullptr;
  last_found = value_of<const ZoneEntry*>(zone);
  return last_found;
}

}  // namespace quorvane::binding
