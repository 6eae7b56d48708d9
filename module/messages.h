// The message texts that more than one file raises: the ValueError prefixes
// that a core error's variant name completes, and the internal error's text.
// A text used by one class only stays next to that class's table.
#pragma once

#include <string_view>

#include "core/date.h"

namespace quorvane::binding {

inline constexpr std::string_view kInvalidDate = "Invalid date: ";
inline constexpr std::string_view kInvalidTime = "Invalid time: ";
inline constexpr std::string_view kInvalidOffset = "Invalid offset: ";
inline constexpr std::string_view kDateTimeOutOfRange = "DateTime out of range: ";

/// Printing an OffsetDateTime whose local form lies outside the date-time
/// range, raised as the internal error.
inline constexpr std::string_view kOffsetDateTimeLocalOutOfRange =
    "OffsetDateTime local representation out of range: OutOfRange";
static_assert(kOffsetDateTimeLocalOutOfRange.ends_with(name(DateError::OutOfRange)));

}  // namespace quorvane::binding
