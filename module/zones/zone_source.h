// Where zone data comes from: a key checked, its file found where the
// standard library's zoneinfo finds it, and read. The cache of loaded zones
// (zone_cache.cpp) is the one user.
#pragma once

#include <climits>
#include <cstdint>
#include <cstddef>
#include <string_view>

#include "module/binding/binding.h"

namespace quorvane::binding {

/// The zoneinfo module, imported on first use and kept (borrowed), or nullptr
/// with the exception set.
PyObject* zoneinfo_module();

/// Why a key is not a relative path of plain names, or nullptr. This is what
/// keeps a key from naming a file outside the search path: it cannot start at
/// the root or climb out of a directory.
const char* key_fault(std::string_view key);

/// A zone file's bytes and where they were read, owned.
struct ZoneFile {
  unsigned char* data = nullptr;
  std::size_t size = 0;
  char path[PATH_MAX] = {};
  ZoneFile() = default;
  ZoneFile(const ZoneFile&) = delete;
  ZoneFile& operator=(const ZoneFile&) = delete;
  ~ZoneFile();
};

enum class Found : std::uint8_t { Yes, No, Failed };

/// Looks for the file of a key that passed key_fault, as zoneinfo does: in
/// each directory of zoneinfo.TZPATH (read afresh: reset_tzpath changes it),
/// then in the tzdata package. Yes with *file read; No with *not_found the
/// message for TimeZoneNotFoundError, naming where it looked (a new str);
/// Failed with the exception set (a file found but unreadable, too large, or
/// refused by an audit hook).
Found find_zone_file(PyObject* key, std::string_view key_text, ZoneFile* file,
                     PyObject** not_found);

}  // namespace quorvane::binding
