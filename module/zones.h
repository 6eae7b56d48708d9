// Named time zones as the classes see them: the loaded zones, one per key
// for the life of the process, and the values of ZonedDateTime.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/zone.h"
#include "module/classes.h"

namespace quorvane::binding {

/// A zone loaded for a key. Made once per key and never freed: the TimeZone
/// object that shows it is kept by the cache, and every ZonedDateTime points
/// at it without holding a reference.
struct ZoneEntry {
  Zone zone;
  PyObject* key;         // the key as an exact str
  std::string_view key_text;  // its UTF-8, which lives as long as the str
  bool key_ascii;
  PyObject* object;      // the TimeZone that shows this zone
};

/// A TimeZone holds its entry; null only in an instance PyPy's object.__new__
/// made of zeroed memory, which every method refuses.
using PyTimeZone = Object<const ZoneEntry*>;

/// One instant seen in one zone, with the zone's offset at that instant.
struct Zoned {
  DateTime utc;
  const ZoneEntry* zone;
  std::int32_t offset_seconds;
};
static_assert(std::is_trivially_copyable_v<Zoned>);
using PyZonedDateTime = Object<Zoned>;

/// The zone of an argument that is a TimeZone or a key str, loading it on
/// first use; nullptr with the exception set (the TypeError carries the
/// parameter note).
const ZoneEntry* zone_argument(PyObject* argument, const char* parameter);

/// The zone of a key given as UTF-8 text, as zone_argument finds a str.
const ZoneEntry* zone_of_key(std::string_view key);

/// The zone's offset at a UTC instant.
inline std::int32_t offset_at(const ZoneEntry& zone, const DateTime& utc) {
  return zone.zone.offset_at(unix_timestamp(utc)).utc_offset_seconds;
}

/// A new ZonedDateTime of the instant in the zone.
PyObject* zoned_from_utc(const DateTime& utc, const ZoneEntry* zone);

/// The exception class a missing key raises, made once for the process
/// (borrowed), or nullptr with an exception set.
PyObject* time_zone_not_found_class();

}  // namespace quorvane::binding
