// Zone files found and read as the standard library's zoneinfo finds them:
// zoneinfo.TZPATH in order, then the tzdata package.

#include "module/zones/zone_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/zoned_text.h"
#include "module/zones/zones.h"

namespace quorvane::binding {
namespace {

// The largest zone file read. The files of the database are a few KiB; the
// limit is checked before reading, so that a key naming a huge file costs
// nothing.
constexpr off_t kMaxZoneFileSize = 1 << 20;

// Reads the file at path, which stat found regular. Failed with the exception
// set when it cannot be opened or read, or is too large; No when it is no
// longer a regular file, replaced since.
Found read_zone_file(const char* path, ZoneFile* out) {
  // Non-blocking, so that a FIFO put in the file's place does not stall the
  // open; it is then passed over as not regular.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  if (!interp::audit_open(path, flags)) return Found::Failed;
  int fd;
  do {
    fd = open(path, flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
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

// Looks for key under directory (a str), as zoneinfo does: a path that stat
// does not find to be a regular file (whatever the error: nothing there, a
// directory, a symlink loop, no permission to search) is passed over, as
// os.path.isfile passes it over; a file found and then not read is an error.
Found find_in(PyObject* directory, std::string_view key, ZoneFile* out) {
  if (!PyUnicode_Check(directory)) {
    raise_type_mismatch(directory, "str");
    return Found::Failed;
  }
  Py_ssize_t size;
  const char* text = PyUnicode_AsUTF8AndSize(directory, &size);
  if (text == nullptr) return Found::Failed;
  const auto length = static_cast<std::size_t>(size);
  char(&path)[PATH_MAX] = out->path;
  // A path too long to open names no file, as for stat itself.
  if (length + 1 + key.size() + 1 > sizeof path) return Found::No;
  std::memcpy(path, text, length);
  path[length] = '/';
  std::memcpy(path + length + 1, key.data(), key.size());
  path[length + 1 + key.size()] = '\0';
  struct stat status;
  if (stat(path, &status) < 0 || !S_ISREG(status.st_mode)) return Found::No;
  return read_zone_file(path, out);
}

PyObject* not_found_message(PyObject* key, PyObject* tzpath, PyObject* tzdata) {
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
  return message;
}

}  // namespace

PyObject* zoneinfo_module() {
  static PyObject* module = nullptr;
  if (module == nullptr) module = PyImport_ImportModule("zoneinfo");
  return module;
}

ZoneFile::~ZoneFile() { PyMem_Free(data); }

const char* key_fault(std::string_view key) {
  const auto checked = zone_key(key);
  if (checked) return nullptr;
  switch (checked.error()) {
    case ZoneKeyError::Empty: return "it is empty";
    case ZoneKeyError::Nul: return "it contains a NUL character";
    case ZoneKeyError::Absolute: return "it is an absolute path";
    case ZoneKeyError::NotNormalized: break;
  }
  return "it is not a normalized relative path (no empty, '.' or '..' parts)";
}

Found find_zone_file(PyObject* key, std::string_view key_text, ZoneFile* file,
                     PyObject** not_found) {
  PyObject* zoneinfo = zoneinfo_module();
  if (zoneinfo == nullptr) return Found::Failed;
  // A tuple, as zoneinfo keeps it, read afresh: reset_tzpath changes it.
  PyObject* tzpath = PyObject_GetAttrString(zoneinfo, "TZPATH");
  if (tzpath == nullptr) return Found::Failed;
  PyObject* directories = PySequence_Fast(tzpath, "zoneinfo.TZPATH is not a sequence");
  Py_DECREF(tzpath);
  if (directories == nullptr) return Found::Failed;
  Found found = Found::No;
  for (Py_ssize_t i = 0; found == Found::No && i < PySequence_Fast_GET_SIZE(directories); ++i) {
    found = find_in(PySequence_Fast_GET_ITEM(directories, i), key_text, file);
  }
  if (found == Found::No) {
    PyObject* tzdata = tzdata_directory();
    if (tzdata == nullptr) {
      found = Found::Failed;
    } else {
      if (tzdata != Py_None) found = find_in(tzdata, key_text, file);
      if (found == Found::No) {
        *not_found = not_found_message(key, directories, tzdata);
        if (*not_found == nullptr) found = Found::Failed;
      }
      Py_DECREF(tzdata);
    }
  }
  Py_DECREF(directories);
  return found;
}

}  // namespace quorvane::binding
