// Calendar values read back from text through the strftime-style patterns
// that format() prints, directive for directive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/date.h"
#include "core/datetime.h"
#include "core/format.h"
#include "core/time.h"

namespace quorvane {

/// The value a pattern is read into; it decides which fields the pattern must
/// determine and whether it may hold an offset.
enum class PatternTarget : std::uint8_t { Date, Time, DateTime, OffsetDateTime };

enum class PatternParseError : std::uint8_t {
  // Faults of the pattern, found before any text is read.
  UnknownDirective,  // '%' before a character that is no directive
  LonePercent,       // '%' at the end of the pattern
  OffsetNotHeld,     // %z for a Date or a Time, which have no offset
  Undetermined,      // the pattern leaves a field of the target undetermined
  // Faults of the text.
  Mismatch,          // the text lacks the shape of a directive or a literal
  OutOfRange,        // well-formed digits that the field cannot take
  NoSuchDate,        // fields each in range that name no day (30 February)
  Disagrees,         // a field given twice, or a weekday not of the date...
  TrailingText,      // text left after the pattern's end
  ResultOutOfRange,  // a date outside the range, or a UTC instant outside it
};

/// The field a pattern leaves undetermined.
enum class PatternField : std::uint8_t {
  Year, Month, Day, Week, Weekday, Hour, HalfDay, Minute, Second, Offset
};

/// The first fault of a pattern or of the text read through it.
struct PatternParseFault {
  PatternParseError error;
  PatternField field;      // for Undetermined
  std::size_t pattern_at;  // the '%' of the directive, or the literal's first byte
  std::size_t text_at;     // where the directive's or literal's text starts
                           // (text faults only)

  constexpr bool in_pattern() const { return error <= PatternParseError::Undetermined; }
};

/// What a text says, as far as the target holds it: the local date and time
/// (a Date target leaves the time at midnight, a Time target the date at
/// 1900-01-01), the offset in seconds (zero without %z), and for the
/// DateTime and OffsetDateTime targets the UTC date-time of the instant.
struct ParsedFields {
  Date date = FormatFields::kNoDate;
  Time time = FormatFields::kNoTime;
  std::int32_t offset_seconds = 0;
  DateTime utc = DateTime::create(FormatFields::kNoDate, FormatFields::kNoTime);
};

/// Reads text through pattern, the inverse of format(): every character of
/// the pattern other than a directive must stand in the text as it is, and
/// each directive reads what format() prints for it:
///
///   %d %m %y %H %I %M %S %V  two digits     %a %b  three letters of an
///   %j                       three digits          English name, any case
///   %u %w                    one digit      %A %B  the whole English name
///   %N                       nine digits    %p     AM or PM, any case
///   %f     one to six digits, the fraction of a second to the microsecond
///   %Y %G  an optional '-' and at least four digits; exactly four when the
///          next part of the pattern reads a digit
///   %z     Z, or a sign and HHMM, HH:MM, HHMMSS or HH:MM:SS (HHMM only when
///          the next part of the pattern reads a digit); at most 24 hours
///   %%     a '%'
///
/// What determines what:
/// - the date: %Y (or %y, read as 1969 to 2068) with a month (%m %b %B) and
///   %d; or a year with %j; or %G, %V and a weekday (%u %w %a %A);
/// - the time: the hour from %H or from %I with %p; the minute, the second
///   and the fraction (%f or %N) are zero when absent, each only if every
///   larger unit is present;
/// - the offset: %z; a DateTime read with one is the UTC instant of the
///   local fields, without one its fields are UTC.
/// Any other directive is checked against the value the others determine: a
/// repeated field, the weekday, %j, %G and %V, %y beside %Y, %I and %p
/// beside %H, %f beside %N. A target reads fields it does not hold (a time in
/// a Date's text) for their shape and range only.
///
/// Errors: a fault of the pattern (unknown directive, lone '%', %z for a
/// Date or a Time, a field of the target left undetermined) comes before any
/// text is read; then the first fault of the text, with its place. out is
/// written only on success.
[[nodiscard]] std::optional<PatternParseFault> parse_format(std::string_view text,
                                                            std::string_view pattern,
                                                            PatternTarget target,
                                                            ParsedFields* out);

}  // namespace quorvane
