// The RFC 9557 text of a date-time in a named zone,
// "YYYY-MM-DDTHH:MM:SS[.fffffffff]+HH:MM[Area/City]", and the grammar of the
// zone keys it names.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/common.h"
#include "core/datetime.h"

namespace quorvane {

/// Why a text is not a zone key: the key must be a normalized relative path,
/// as zoneinfo requires, so that it cannot name a file outside the
/// directories searched.
enum class ZoneKeyError : std::uint8_t { Empty, Nul, Absolute, NotNormalized };

constexpr std::string_view name(ZoneKeyError e) {
  switch (e) {
    case ZoneKeyError::Empty: return "Empty";
    case ZoneKeyError::Nul: return "Nul";
    case ZoneKeyError::Absolute: return "Absolute";
    case ZoneKeyError::NotNormalized: return "NotNormalized";
  }
  return "NotNormalized";
}

/// The text as a zone key: not empty, no NUL, no leading '/', and no empty,
/// "." or ".." part between its slashes. Any other byte is allowed (keys
/// are UTF-8, not only ASCII), as zoneinfo allows them.
/// Errors: the first of those rules it breaks, in that order.
Result<std::string_view, ZoneKeyError> zone_key(std::string_view text);

/// What a zoned text says. The key points into the text.
struct ZonedText {
  DateTime utc;                 // the instant the date-time and offset give
  std::int32_t offset_seconds;  // as written, 0 for 'Z'
  bool offset_written;          // false for 'Z': the instant alone, no offset claimed
  bool zone_critical;           // "[!Area/City]"
  std::string_view key;
};

/// Invalid: not of the form. InvalidKey: of the form, but what the brackets
/// hold is not a zone key. Critical: an annotation marked '!' that is not
/// understood.
enum class ZonedTextError : std::uint8_t { Invalid, InvalidKey, Critical };

constexpr std::string_view name(ZonedTextError e) {
  switch (e) {
    case ZonedTextError::Invalid: return "Invalid";
    case ZonedTextError::InvalidKey: return "InvalidKey";
    case ZonedTextError::Critical: return "Critical";
  }
  return "Invalid";
}

/// Reads an RFC 9557 text: an RFC 3339 date-time as OffsetDateTime::parse
/// reads it, but with no white space around it and with an offset that may
/// also have seconds (+HH:MM:SS, as local mean times have); then the zone's
/// key in brackets, "[!key]" alike; then any number of "[key=value]"
/// annotations, nothing between or after them. Of those, "u-ca=iso8601" (the
/// calendar every value uses) is understood; any other is ignored, unless it
/// is critical ("[!key=value]"), when the text is refused.
/// Errors: InvalidKey with *detail the key; Critical with *detail the
/// annotation, brackets and all; Invalid for every other text, an impossible
/// date or time, or an instant outside the range.
Result<ZonedText, ZonedTextError> parse_zoned(std::string_view text,
                                              std::string_view* detail = nullptr);

/// Writes an offset as RFC 3339 does, with ":SS" after the minutes when it
/// has seconds, so that the text reads back to the same instant.
void print_offset_seconds(std::int32_t seconds, TextSink& out);

/// Writes the local date-time, its offset and the key in brackets, as
/// parse_zoned reads them.
void print_zoned(const DateTime& local, std::int32_t offset_seconds, std::string_view key,
                 TextSink& out);

}  // namespace quorvane
