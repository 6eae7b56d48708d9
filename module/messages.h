// The texts of the module's messages that are not one class's own: the
// variant names of the core's errors, which end every ValueError raised for
// one, the prefixes that more than one file puts before them, and the
// internal error's text. A prefix used by one class only stays next to that
// class's table.
#pragma once

#include <string_view>

#include "core/date.h"
#include "core/offset.h"
#include "core/time.h"

namespace quorvane {

// One table per error enum, in the enums' namespace, where raise_core_error
// finds them.
constexpr std::string_view name(DateError e) {
  return e == DateError::InvalidDate ? "InvalidDate" : "OutOfRange";
}
constexpr std::string_view name(TimeError) { return "InvalidTime"; }
constexpr std::string_view name(UtcOffsetError) { return "OutOfRange"; }

}  // namespace quorvane

namespace quorvane::binding {

inline constexpr std::string_view kInvalidDate = "Invalid date: ";
inline constexpr std::string_view kInvalidTime = "Invalid time: ";
inline constexpr std::string_view kInvalidOffset = "Invalid offset: ";
inline constexpr std::string_view kDateTimeOutOfRange = "DateTime out of range: ";
inline constexpr std::string_view kInvalidTimestamp = "Invalid timestamp: ";
inline constexpr const char* kInvalidRoundingUnit =
    "Invalid rounding unit: expected a Duration of 1 ns to 24 hours that divides a day";

/// Printing an OffsetDateTime whose local form lies outside the date-time
/// range, raised as the internal error.
inline constexpr std::string_view kOffsetDateTimeLocalOutOfRange =
    "OffsetDateTime local representation out of range: OutOfRange";
static_assert(kOffsetDateTimeLocalOutOfRange.ends_with(name(DateError::OutOfRange)));

}  // namespace quorvane::binding
