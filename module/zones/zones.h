// Named time zones as the classes see them: the loaded zones and the values
// of ZonedDateTime.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/zone.h"
#include "module/binding/classes.h"

namespace quorvane::binding {

/// A zone loaded for a key, owned by the TimeZone that shows it and freed
/// with it. The cache holds each key's TimeZone until TimeZone.clear_cache
/// drops it, and every ZonedDateTime holds its zone's, so a value made
/// before a clear keeps its zone while a new load of the key makes another.
struct ZoneEntry {
  Zone zone;
  PyObject* key;         // the key as an exact str
  std::string_view key_text;  // its UTF-8, which lives as long as the str
  bool key_ascii;
  PyObject* object;      // the TimeZone that shows this zone and owns this entry
};

/// A TimeZone holds its entry; null only in an instance PyPy's object.__new__
/// made of zeroed memory, which every method refuses.
using PyTimeZone = Object<const ZoneEntry*>;

/// One instant seen in one zone, with the zone's offset at that instant.
struct Zoned {
  DateTime utc;
  const ZoneEntry* zone;  // its TimeZone, zone->object, is held by the ZonedDateTime
  std::int32_t offset_seconds;
};
static_assert(std::is_trivially_copyable_v<Zoned>);
using PyZonedDateTime = Object<Zoned>;

/// The zone of an argument that is a TimeZone or a key str, loading it on
/// first use; nullptr with the exception set (the TypeError carries the
/// parameter note). Borrowed: the caller takes a reference to zone->object
/// (as zoned_from_utc does) before running Python code.
const ZoneEntry* zone_argument(PyObject* argument, const char* parameter);

/// The zone of a key given as UTF-8 text, as zone_argument finds a str
/// (borrowed alike).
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
