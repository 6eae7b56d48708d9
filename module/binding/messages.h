// The texts of the module's messages that are not one class's own: the
// prefixes that more than one file puts before the core errors' variant
// names (which the core names next to its enums), the texts more than one
// file raises, and the internal error's text. A prefix used by one class
// only stays next to that class's table.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

#include "core/arrow.h"
#include "core/date.h"
#include "core/offset.h"
#include "core/time.h"

namespace quorvane::binding {

inline constexpr std::string_view kInvalidDate = "Invalid date: ";
inline constexpr std::string_view kInvalidTime = "Invalid time: ";
inline constexpr std::string_view kInvalidOffset = "Invalid offset: ";
inline constexpr std::string_view kDateTimeOutOfRange = "DateTime out of range: ";
inline constexpr std::string_view kInvalidTimestamp = "Invalid timestamp: ";
inline constexpr std::string_view kLocalDateTimeOutOfRange = "Local datetime out of range: ";
inline constexpr std::string_view kCurrentTimeFailed = "Failed to get current time: ";
// The members added after the first release say a range error in words,
// where the first ones give the core error's variant name.
#define QUORVANE_BEYOND_YEARS "beyond the years -2147483648 to 2147483647"
inline constexpr const char* kDateBeyondRange = "Date out of range: " QUORVANE_BEYOND_YEARS;
inline constexpr const char* kDateTimeBeyondRange = "DateTime out of range: " QUORVANE_BEYOND_YEARS;
inline constexpr const char* kTimestampBeyondRange = "Invalid timestamp: " QUORVANE_BEYOND_YEARS;
#undef QUORVANE_BEYOND_YEARS
inline constexpr const char* kInvalidRoundingUnit =
    "Invalid rounding unit: expected a Duration of 1 ns to 24 hours that divides a day";

/// An int argument beyond the parameter's integer type, as the interpreter's
/// own conversions say it.
inline constexpr const char* kIntegerOutOfRange = "out of range integral type conversion attempted";
/// A count of a unit finer than a nanosecond that is not a whole number of
/// nanoseconds.
inline constexpr const char* kFinerThanNanosecond = "Value has digits finer than a nanosecond";

/// Printing an OffsetDateTime whose local form lies outside the date-time
/// range, raised as the internal error.
inline constexpr std::string_view kOffsetDateTimeLocalOutOfRange =
    "OffsetDateTime local representation out of range: OutOfRange";
static_assert(kOffsetDateTimeLocalOutOfRange.ends_with(name(DateError::OutOfRange)));
/// The internal error's docstring, which says where it comes from.
inline constexpr const char* kInternalErrorDoc =
    "Raised by str() and repr() of an OffsetDateTime whose local date and time lie outside the "
    "DateTime range, which only from_utc and add_duration near either end of the range make. "
    "Derived directly from BaseException, so 'except Exception' does not catch it.";

/// Why an Arrow array cannot be read, as a printf-style text given the
/// caller's name and then the array's format: a TypeError for an array of
/// another kind, a ValueError for one that is broken.
struct ArrowArrayError {
  bool type_error;
  const char* text;
};

inline constexpr ArrowArrayError kArrowReleased{false, "%s: the Arrow array was released already"};
inline constexpr ArrowArrayError kArrowShape{
    false, "%s: the Arrow array has a negative length or offset"};
inline constexpr ArrowArrayError kArrowNullCount{
    false, "%s: the Arrow array's null count is impossible for its length and validity bitmap"};
inline constexpr ArrowArrayError kArrowBuffers{
    false, "%s: the Arrow array lacks a buffer its format needs"};

/// For each arrow::OpenError, in the enum's order.
inline constexpr ArrowArrayError kArrowOpenErrors[] = {
    kArrowReleased,
    {true, "%s takes Arrow arrays of strings (utf8, large_utf8 or string_view), not of Arrow "
           "format '%s'"},
    {true, "%s takes Arrow string arrays without children or a dictionary"},
    kArrowShape,
    kArrowNullCount,
    kArrowBuffers,
    {false, "%s: the Arrow array's first and last offsets are out of order or negative"},
};
static_assert(std::size(kArrowOpenErrors) ==
              static_cast<std::size_t>(arrow::OpenError::Offsets) + 1);

/// For each arrow::CountsError, in the enum's order.
inline constexpr ArrowArrayError kArrowCountsErrors[] = {
    kArrowReleased,
    {true, "%s takes Arrow arrays of timestamps or dates, not of Arrow format '%s'"},
    {true, "%s takes Arrow arrays without children or a dictionary"},
    kArrowShape,
    kArrowNullCount,
    kArrowBuffers,
};
static_assert(std::size(kArrowCountsErrors) ==
              static_cast<std::size_t>(arrow::CountsError::Buffers) + 1);

}  // namespace quorvane::binding
