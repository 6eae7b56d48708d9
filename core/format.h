// Calendar values printed through strftime-style patterns, with the
// directives that do not depend on the locale and English names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/common.h"
#include "core/date.h"
#include "core/time.h"

namespace quorvane {

/// The English month names, January first.
inline constexpr std::string_view kMonthNames[12] = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

enum class FormatError : std::uint8_t { UnknownDirective, LonePercent };

constexpr std::string_view name(FormatError e) {
  return e == FormatError::UnknownDirective ? "UnknownDirective" : "LonePercent";
}

/// The first fault of a pattern and the offset of the '%' that starts it.
struct PatternFault {
  FormatError error;
  std::size_t at;
};

/// What a pattern can show: a date, a time of day and, for a value that has
/// one, its offset from UTC in seconds.
struct FormatFields {
  // What a value without a date or without a time shows in its place, as the
  // standard library's strftime does.
  static constexpr Date kNoDate = Date::create(1900, 1, 1).value();
  static constexpr Time kNoTime = Time::create(0, 0, 0, 0).value();

  Date date;
  Time time;
  bool has_offset;
  std::int32_t offset_seconds;
  // Only a value with a zone has %Z: its abbreviation at the value's
  // instant ("CEST").
  bool has_zone = false;
  std::string_view abbreviation = {};
};

/// Writes pattern with every directive replaced by the field it names and
/// every other character copied as it is:
///
///   %a %A  weekday, "Mon" / "Monday"      %H  hour 00-23
///   %b %B  month, "Jan" / "January"       %I  hour 01-12
///   %d     day 01-31                      %p  "AM" or "PM"
///   %m     month 01-12                    %M  minute 00-59
///   %j     day of the year 001-366        %S  second 00-59
///   %y     last two digits of the year    %f  microsecond, six digits
///   %Y     year, at least four digits     %N  nanosecond, nine digits
///   %G     ISO week-numbering year        %z  offset +HHMM, +HHMMSS when it
///   %V     ISO week 01-53                     has seconds; nothing without
///   %u     weekday 1 (Monday) to 7            an offset
///   %w     weekday 0 (Sunday) to 6        %Z  the zone's abbreviation, for a
///                                             value with a zone only
///                                         %%  a '%'
///
/// %Y and %G print a '-' before a negative year and at least four digits
/// after it (0005, -0044); %y prints the last two digits of the year without
/// its sign.
/// Errors: UnknownDirective for '%' before any other character; LonePercent
/// for a '%' that ends the pattern. The text written up to the fault is left
/// in the sink.
[[nodiscard]] std::optional<PatternFault> format(std::string_view pattern,
                                                 const FormatFields& fields, TextSink& out);

}  // namespace quorvane
