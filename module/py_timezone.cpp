// The TimeZone class: zones of the IANA database, found where the standard
// library's zoneinfo finds them and loaded once per key for the process.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "module/messages.h"
#include "module/zones.h"

namespace quorvane::binding {
namespace {

// The largest zone file read. The files of the database are a few KiB; the
// limit is checked before reading, so that a key naming a huge file costs
// nothing.
constexpr off_t kMaxZoneFileSize = 1 << 20;

constexpr auto kTimeZoneNew = signature("TimeZone.__new__()", {"key"});
constexpr auto kTimeZoneOffsetAt = signature("TimeZone.offset_at()", {"utc"});
constexpr auto kTimeZoneFromStdlib = signature("TimeZone.from_stdlib()", {"value"});
constexpr auto kTimeZoneReconstruct = signature("_time_zone()", {"key"});

// The TimeZone of every key loaded so far: key str to TimeZone, for the life
// of the process.
PyObject* loaded_zones = nullptr;

// The zone last found by zone_of_key, which parse looks up by text.
const ZoneEntry* last_found = nullptr;

PyObject* zoneinfo_module() {
  static PyObject* module = nullptr;
  if (module == nullptr) module = PyImport_ImportModule("zoneinfo");
  return module;
}

// Why a key is not a relative path of plain names, or nullptr. This is what
// keeps a key from naming a file outside the search path: it cannot start at
// the root or climb out of a directory.
const char* key_fault(std::string_view key) {
  if (key.empty()) return "it is empty";
  if (key.find('\0') != std::string_view::npos) return "it contains a NUL character";
  if (key.front() == '/') return "it is an absolute path";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = key.find('/', start);
    const std::string_view part = key.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") {
      return "it is not a normalized relative path (no empty, '.' or '..' parts)";
    }
    if (end == std::string_view::npos) return nullptr;
    start = end + 1;
  }
}

enum class Found : std::uint8_t { Yes, No, Failed };

// A file's bytes, owned.
struct FileBytes {
  unsigned char* data = nullptr;
  std::size_t size = 0;
  FileBytes() = default;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes() { PyMem_Free(data); }
};

// Reads the regular file at path. No when there is none (nothing there, or a
// directory or other kind of file, which the search passes over as zoneinfo
// does); Failed with the exception set when it cannot be read or is too
// large.
Found read_zone_file(const char* path, FileBytes* out) {
  // Non-blocking, so that a FIFO under the search path does not stall the
  // open; it is then passed over as not regular.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  if (!interp::audit_open(path, flags)) return Found::Failed;
  int fd;
  do {
    fd = open(path, flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return Found::No;
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path);
    return Found::Failed;
  }
  struct stat status;
  Found found = Found::Yes;
  if (fstat(fd, &status) < 0) {
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path);
    found = Found::Failed;
  } else if (!S_ISREG(status.st_mode)) {
    found = Found::No;
  } else if (status.st_size > kMaxZoneFileSize) {
    PyErr_Format(PyExc_ValueError,
                 "Invalid time zone file %s: %lld bytes, more than the %lld a zone file may have",
                 path, static_cast<long long>(status.st_size),
                 static_cast<long long>(kMaxZoneFileSize));
    found = Found::Failed;
  } else {
    // At most the size seen: a file that grows meanwhile is read as it was.
    const auto size = static_cast<std::size_t>(status.st_size);
    out->data = static_cast<unsigned char*>(PyMem_Malloc(size == 0 ? 1 : size));
    if (out->data == nullptr) {
      PyErr_NoMemory();
      found = Found::Failed;
    }
    while (found == Found::Yes && out->size < size) {
      const ssize_t n = read(fd, out->data + out->size, size - out->size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        PyErr_SetFromErrnoWithFilename(PyExc_OSError, path);
        found = Found::Failed;
      } else if (n == 0) {
        break;
      } else {
        out->size += static_cast<std::size_t>(n);
      }
    }
  }
  close(fd);
  return found;
}

// The directory of the tzdata package's zone files as a new str, None when
// the package is not installed, or nullptr with the exception set.
PyObject* tzdata_directory() {
  PyObject* tzdata = PyImport_ImportModule("tzdata");
  if (tzdata == nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_ImportError)) return nullptr;
    PyErr_Clear();
    Py_RETURN_NONE;
  }
  PyObject* file = PyObject_GetAttrString(tzdata, "__file__");
  Py_DECREF(tzdata);
  if (file == nullptr) return nullptr;
  PyObject* os_path = PyImport_ImportModule("os.path");
  PyObject* package = os_path == nullptr ? nullptr
                                         : PyObject_CallMethod(os_path, "dirname", "O", file);
  PyObject* directory =
      package == nullptr ? nullptr
                         : PyObject_CallMethod(os_path, "join", "Os", package, "zoneinfo");
  Py_XDECREF(package);
  Py_XDECREF(os_path);
  Py_DECREF(file);
  return directory;
}

// Looks for key under directory (a str). On Yes, *path is the file's path.
Found find_in(PyObject* directory, std::string_view key, char (&path)[PATH_MAX], FileBytes* out) {
  if (!PyUnicode_Check(directory)) {
    raise_type_mismatch(directory, "str");
    return Found::Failed;
  }
  Py_ssize_t size;
  const char* text = PyUnicode_AsUTF8AndSize(directory, &size);
  if (text == nullptr) return Found::Failed;
  const auto length = static_cast<std::size_t>(size);
  // A path too long to open names no file, as for open itself.
  if (length + 1 + key.size() + 1 > sizeof path) return Found::No;
  std::memcpy(path, text, length);
  path[length] = '/';
  std::memcpy(path + length + 1, key.data(), key.size());
  path[length + 1 + key.size()] = '\0';
  return read_zone_file(path, out);
}

PyObject* raise_not_found(PyObject* key, PyObject* tzpath, PyObject* tzdata) {
  PyObject* not_found = time_zone_not_found_class();
  if (not_found == nullptr) return nullptr;
  PyObject* separator = PyUnicode_FromString(", ");
  PyObject* searched = separator == nullptr ? nullptr : PyUnicode_Join(separator, tzpath);
  Py_XDECREF(separator);
  if (searched == nullptr) return nullptr;
  PyObject* message =
      tzdata == Py_None
          ? PyUnicode_FromFormat("No time zone found with key %R (searched: %U; the tzdata "
                                 "package is not installed)",
                                 key, searched)
          : PyUnicode_FromFormat("No time zone found with key %R (searched: %U, then %U)", key,
                                 searched, tzdata);
  Py_DECREF(searched);
  if (message == nullptr) return nullptr;
  PyErr_SetObject(not_found, message);
  Py_DECREF(message);
  return nullptr;
}

// The zone's entry made from a file's bytes: a new TimeZone, or nullptr with
// the exception set.
PyObject* make_time_zone(PyObject* key, std::string_view key_text, const char* path,
                         const FileBytes& bytes) {
  const auto loaded = Zone::from_tzif({bytes.data, bytes.size});
  if (!loaded) {
    PyObject* error = from_text(name(loaded.error()));
    if (error == nullptr) return nullptr;
    PyErr_Format(PyExc_ValueError, "Invalid time zone file %s for key %R: %U", path, key, error);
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

PyObject* new_reference(PyObject* object) {
  Py_XINCREF(object);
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
  PyObject* zoneinfo = zoneinfo_module();
  if (zoneinfo == nullptr) return nullptr;
  // A tuple, as zoneinfo keeps it, read afresh: reset_tzpath changes it.
  PyObject* tzpath = PyObject_GetAttrString(zoneinfo, "TZPATH");
  if (tzpath == nullptr) return nullptr;
  PyObject* directories = PySequence_Fast(tzpath, "zoneinfo.TZPATH is not a sequence");
  Py_DECREF(tzpath);
  if (directories == nullptr) return nullptr;
  char path[PATH_MAX];
  FileBytes bytes;
  Found found = Found::No;
  for (Py_ssize_t i = 0; found == Found::No && i < PySequence_Fast_GET_SIZE(directories); ++i) {
    found = find_in(PySequence_Fast_GET_ITEM(directories, i), key_text, path, &bytes);
  }
  if (found == Found::No) {
    PyObject* tzdata = tzdata_directory();
    if (tzdata == nullptr) {
      found = Found::Failed;
    } else {
      if (tzdata != Py_None) found = find_in(tzdata, key_text, path, &bytes);
      if (found == Found::No) raise_not_found(key, directories, tzdata);
      Py_DECREF(tzdata);
    }
  }
  Py_DECREF(directories);
  if (found != Found::Yes) return nullptr;
  PyObject* made = make_time_zone(key, key_text, path, bytes);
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

// The TimeZone of a key str, loaded on first use (borrowed).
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

const ZoneEntry* entry_of(PyObject* self) {
  const ZoneEntry* entry = value_of<const ZoneEntry*>(self);
  if (entry == nullptr) {
    PyErr_SetString(PyExc_ValueError, "This TimeZone was not made by TimeZone(key)");
  }
  return entry;
}

PyObject* time_zone_from_key(const SignatureView& sig, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  const Arguments a(sig, args, nargs, kwnames);
  std::string_view ignored;
  if (!a || !a.str(0, &ignored)) return nullptr;
  return new_reference(time_zone_of_str(a[0]));
}

PyObject* time_zone_new(PyObject*, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) {
  return time_zone_from_key(kTimeZoneNew, args, PyVectorcall_NARGS(nargsf), kwnames);
}

PyObject* time_zone_reconstruct(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return time_zone_from_key(kTimeZoneReconstruct, args, nargs, kwnames);
}

PyObject* time_zone_key(PyObject* self, void*) {
  const ZoneEntry* entry = entry_of(self);
  return new_reference(entry == nullptr ? nullptr : entry->key);
}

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

PyObject* time_zone_to_stdlib(PyObject* self, PyObject*) {
  const ZoneEntry* entry = entry_of(self);
  PyObject* zoneinfo = entry == nullptr ? nullptr : zoneinfo_module();
  if (zoneinfo == nullptr) return nullptr;
  return PyObject_CallMethod(zoneinfo, "ZoneInfo", "O", entry->key);
}

PyObject* time_zone_from_stdlib(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  const Arguments a(kTimeZoneFromStdlib, args, nargs, kwnames);
  PyObject* zoneinfo = a ? zoneinfo_module() : nullptr;
  if (zoneinfo == nullptr) return nullptr;
  PyObject* type = PyObject_GetAttrString(zoneinfo, "ZoneInfo");
  if (type == nullptr) return nullptr;
  PyObject* value = a.foreign(0, type, "zoneinfo.ZoneInfo");
  Py_DECREF(type);
  if (value == nullptr) return nullptr;
  PyObject* key = PyObject_GetAttrString(value, "key");
  if (key == nullptr) return nullptr;
  PyObject* result = nullptr;
  if (key == Py_None) {
    PyErr_SetString(PyExc_ValueError,
                    "This ZoneInfo has no key (it was made from a file): no TimeZone matches it");
  } else if (!PyUnicode_Check(key)) {
    raise_type_mismatch(key, "str");
  } else {
    result = new_reference(time_zone_of_str(key));
  }
  Py_DECREF(key);
  return result;
}

PyObject* time_zone_available(PyObject*, PyObject*) {
  PyObject* zoneinfo = zoneinfo_module();
  return zoneinfo == nullptr ? nullptr
                             : PyObject_CallMethod(zoneinfo, "available_timezones", nullptr);
}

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
  return entry == nullptr ? nullptr : PyUnicode_FromFormat("TimeZone(%R)", entry->key);
}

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
    no_args_method("__reduce__", time_zone_reduce, kReduceDoc),
    one_arg_method("__reduce_ex__", time_zone_reduce, kReduceExDoc),
    kEndOfMethods,
};

PyMethodDef time_zone_reconstructor = args_method("_time_zone", time_zone_reconstruct,
    "_time_zone(key)\n--\n\nThe TimeZone of a pickled key, as "
    "TimeZone(key).\n\nRaises:\n    TimeZoneNotFoundError: If no zone of that key is found here.");

PyGetSetDef time_zone_getset[] = {
    property("key", time_zone_key),
    kEndOfProperties,
};

PyType_Slot time_zone_slots[] = {
    slot(Py_tp_str, time_zone_str),
    slot(Py_tp_repr, time_zone_repr),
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
  static PyObject* not_found = nullptr;
  return exception_class_once(
      &not_found, "quorvane.TimeZoneNotFoundError",
      "Raised for a time zone key that names no zone file in the search path: a KeyError, as "
      "zoneinfo.ZoneInfoNotFoundError is.",
      PyExc_KeyError);
}

const ZoneEntry* zone_argument(PyObject* argument, const char* parameter) {
  if (is_instance(time_zone_class, argument)) return entry_of(argument);
  if (!PyUnicode_Check(argument)) {
    PyObject* qualname =
        PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(argument)), "__qualname__");
    if (qualname != nullptr) {
      PyErr_Format(PyExc_TypeError, "'%U' object is neither a TimeZone nor a str", qualname);
      Py_DECREF(qualname);
    }
    fail_conversion(parameter);
    return nullptr;
  }
  PyObject* zone = time_zone_of_str(argument);
  return zone == nullptr ? nullptr : value_of<const ZoneEntry*>(zone);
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
