// The cache of loaded zones: the TimeZone of each key found so far, made
// from the file zone_source.cpp reads, and the last keys that named none.

#include "module/zones/zone_cache.h"

#include <new>

#include "module/zones/zone_source.h"
#include "module/zones/zones.h"

namespace quorvane::binding {
namespace {

// The TimeZone of every key loaded since the last clear: exact key str to
// TimeZone.
PyObject* loaded_zones = nullptr;

// The zone last found by zone_of_key, which parse looks up by text; it is in
// loaded_zones, and forgotten when that is cleared.
const ZoneEntry* last_found = nullptr;

// The last keys that named no zone, the most recently asked first, with the
// message of their TimeZoneNotFoundError: asking again costs a comparison of
// texts, not a search of every directory and an import of tzdata. A few are
// kept, least recently asked dropped first, so that a stream of distinct bad
// keys holds no more.
constexpr int kMissesKept = 8;
struct Miss {
  PyObject* key;               // an exact str
  std::string_view key_text;   // its UTF-8, which lives as long as the str
  PyObject* message;
};
Miss misses[kMissesKept] = {};
int miss_count = 0;

void forget_miss(int i) {
  Py_DECREF(misses[i].key);
  Py_DECREF(misses[i].message);
  for (; i + 1 < miss_count; ++i) misses[i] = misses[i + 1];
  --miss_count;
}

// The message of the remembered miss of a key, now the most recent, or
// nullptr.
PyObject* remembered_miss(std::string_view key_text) {
  for (int i = 0; i < miss_count; ++i) {
    if (misses[i].key_text != key_text) continue;
    const Miss found = misses[i];
    for (; i > 0; --i) misses[i] = misses[i - 1];
    misses[0] = found;
    return found.message;
  }
  return nullptr;
}

void remember_miss(PyObject* key, std::string_view key_text, PyObject* message) {
  if (miss_count == kMissesKept) forget_miss(kMissesKept - 1);
  for (int i = miss_count; i > 0; --i) misses[i] = misses[i - 1];
  Py_INCREF(key);
  Py_INCREF(message);
  misses[0] = {key, key_text, message};
  ++miss_count;
}

PyObject* raise_not_found(PyObject* message) {
  PyObject* not_found = time_zone_not_found_class();
  if (not_found != nullptr) PyErr_SetObject(not_found, message);
  return nullptr;
}

// The zone's entry made from a file's bytes: a new TimeZone that owns it, or
// nullptr with the exception set.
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
  Py_INCREF(key);
  PyObject* object = wrap(time_zone_class, static_cast<const ZoneEntry*>(entry));
  if (object == nullptr) {
    Py_DECREF(key);
    delete entry;
    return nullptr;
  }
  entry->object = object;
  if (!interp::hold_outside_memory(entry->zone.table_bytes())) {
    Py_DECREF(object);
    return nullptr;
  }
  return object;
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
  if (PyObject* message = remembered_miss(key_text)) return raise_not_found(message);
  ZoneFile file;
  PyObject* not_found = nullptr;
  const Found found = find_zone_file(key, key_text, &file, &not_found);
  if (found == Found::No) {
    remember_miss(key, key_text, not_found);
    raise_not_found(not_found);
    Py_DECREF(not_found);
  }
  if (found != Found::Yes) return nullptr;
  PyObject* made = make_time_zone(key, key_text, file);
  if (made == nullptr) return nullptr;
  // Loading ran Python code (the audit hooks, imports), and another thread
  // may have loaded the key meanwhile: the first one kept wins, and the
  // other, which nothing else has seen, is freed.
  PyObject* kept = PyDict_GetItemWithError(loaded_zones, key);
  if (kept != nullptr || PyErr_Occurred() || PyDict_SetItem(loaded_zones, key, made) < 0) {
    Py_DECREF(made);
    return kept;
  }
  Py_DECREF(made);  // the cache holds it
  return made;
}

// The exact strs of the keys an iterable gives, each with its UTF-8 made, as
// a new list, or nullptr with the exception set.
PyObject* exact_keys(PyObject* only_keys) {
  if (PyUnicode_Check(only_keys)) {
    PyErr_SetString(PyExc_TypeError,
                    "TimeZone.clear_cache() only_keys must be an iterable of keys, not a str");
    return nullptr;
  }
  PyObject* keys = PySequence_List(only_keys);
  if (keys == nullptr) return nullptr;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(keys); ++i) {
    PyObject* key = PyList_GET_ITEM(keys, i);
    if (!PyUnicode_Check(key)) {
      PyErr_Format(PyExc_TypeError,
                   "TimeZone.clear_cache() only_keys must hold strs, not '%s' (at index %zd)",
                   Py_TYPE(key)->tp_name, i);
      Py_DECREF(keys);
      return nullptr;
    }
    Py_ssize_t size;
    const char* text = PyUnicode_AsUTF8AndSize(key, &size);
    if (text != nullptr && !PyUnicode_CheckExact(key)) {
      PyObject* exact = PyUnicode_FromStringAndSize(text, size);
      text = exact == nullptr ? nullptr : PyUnicode_AsUTF8AndSize(exact, &size);
      if (exact != nullptr) PyList_SetItem(keys, i, exact);
    }
    if (text == nullptr) {
      Py_DECREF(keys);
      return nullptr;
    }
  }
  return keys;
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

bool clear_zone_cache(PyObject* only_keys) {
  PyObject* keys = only_keys == nullptr ? nullptr : exact_keys(only_keys);
  if (only_keys != nullptr && keys == nullptr) return false;
  // Dropping a TimeZone runs no Python code: it frees its zone and key, or
  // only lets go of it when values still hold it.
  last_found = nullptr;
  if (keys == nullptr) {
    if (loaded_zones != nullptr) PyDict_Clear(loaded_zones);
    while (miss_count > 0) forget_miss(miss_count - 1);
    return true;
  }
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(keys); ++i) {
    PyObject* key = PyList_GET_ITEM(keys, i);
    Py_ssize_t size;
    const char* text = PyUnicode_AsUTF8AndSize(key, &size);  // made above
    if (text == nullptr) break;
    const std::string_view key_text(text, static_cast<std::size_t>(size));
    for (int m = 0; m < miss_count; ++m) {
      if (misses[m].key_text == key_text) {
        forget_miss(m);
        break;
      }
    }
    // An exact str's lookup and removal run no Python code and cannot fail.
    if (loaded_zones != nullptr && PyDict_GetItem(loaded_zones, key) != nullptr) {
      PyDict_DelItem(loaded_zones, key);
    }
  }
  Py_DECREF(keys);
  return !PyErr_Occurred();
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
