// Calendar values printed through strftime-style patterns.
#include "core/format.h"

#include <cstring>

namespace quorvane {
namespace {

// Expands a strftime-style pattern in one left-to-right pass: runs of plain text are copied whole,
// and each '%' is read with the character after it and replaced by text made from the fields. The
// number helpers reserve their exact width in the sink and write in place, or write nothing when
// it returns null. A faulty directive ends the pass at once.
void put_two_digits(TextSink& out, unsigned value) {
  if (char8_t* text = out.extend(2)) write_two_digits(text, value);
}

void put_digits(TextSink& out, std::uint64_t value, int width) {
  if (char8_t* text = out.extend(static_cast<std::size_t>(width))) write_digits(text, value, width);
}

// A '-' for a negative year, then at least four digits.
void put_year(TextSink& out, std::int64_t year) {
  const bool negative = year < 0;
  // The magnitude of every 64-bit year, the most negative included.
  const std::uint64_t magnitude =
      negative ? std::uint64_t{0} - static_cast<std::uint64_t>(year)
               : static_cast<std::uint64_t>(year);
  const int length = decimal_length(magnitude);
  const int width = length < 4 ? 4 : length;
  // The bool adds one place for the sign: year -44 has magnitude 44 and width 4, so five
  // characters are reserved for -0044.
  char8_t* text = out.extend(static_cast<std::size_t>(negative + width));
  if (text == nullptr) return;
  if (negative) *text++ = u8'-';
  write_digits(text, magnitude, width);
}

// The offset's sign ('+' for zero), hours and minutes, and seconds only when
// it has them.
void put_offset(TextSink& out, std::int32_t seconds) {
  out.put(seconds < 0 ? '-' : '+');
  const auto magnitude = static_cast<unsigned>(seconds < 0 ? -seconds : seconds);  // [0, 86400]
  // An offset of 19815 seconds gives 5, then 330 % 60 = 30, then 15, written as +053015.
  put_two_digits(out, magnitude / 3600);
  put_two_digits(out, magnitude / 60 % 60);
  if (magnitude % 60 != 0) put_two_digits(out, magnitude % 60);
}

}  // namespace

std::optional<PatternFault> format(std::string_view pattern, const FormatFields& fields,
                                   TextSink& out) {
  const Date& date = fields.date;
  const Time& time = fields.time;
  std::size_t at = 0;
  while (at < pattern.size()) {
    // Copy the text up to the next '%' in one piece.
    const void* percent = std::memchr(pattern.data() + at, '%', pattern.size() - at);
    const std::size_t next =
        percent == nullptr
            ? pattern.size()
            : static_cast<std::size_t>(static_cast<const char*>(percent) - pattern.data());
    if (next > at) out.put(pattern.substr(at, next - at));
    // This must come before the next test and the switch: with no '%' left, next + 1 is past the
    // end and must not be read.
    if (next == pattern.size()) break;
    if (next + 1 == pattern.size()) return PatternFault{FormatError::LonePercent, next};
    switch (pattern[next + 1]) {
      case 'a': out.put(name(weekday(date)).substr(0, 3)); break;
      case 'A': out.put(name(weekday(date))); break;
      case 'b': out.put(kMonthNames[date.month() - 1].substr(0, 3)); break;
      case 'B': out.put(kMonthNames[date.month() - 1]); break;
      case 'd': put_two_digits(out, date.day()); break;
      case 'm': put_two_digits(out, date.month()); break;
      case 'j': put_digits(out, ordinal(date), 3); break;
      case 'y': {
        // The remainder takes the sign of the year, so -44 % 100 is -44 and is negated before the
        // unsigned cast, giving 44.
        const std::int32_t year = date.year();
        // The digits as the year is written, whatever its sign.
        put_two_digits(out, static_cast<unsigned>(year < 0 ? -(year % 100) : year % 100));
        break;
      }
      case 'Y': put_year(out, date.year()); break;
      // The ISO year can differ from %Y around January 1: 2021-01-01 is in week 53 of 2020, so %V
      // belongs with %G.
      case 'G': put_year(out, iso_week_date(date).year); break;
      case 'V': put_two_digits(out, iso_week_date(date).week); break;
      case 'u': out.put(static_cast<char>('0' + number_from_monday(weekday(date)))); break;
      case 'w': out.put(static_cast<char>('0' + number_from_monday(weekday(date)) % 7)); break;
      case 'H': put_two_digits(out, time.hour()); break;
      // Hours 0 and 12 both show as 12; 13 shows as 01.
      case 'I': put_two_digits(out, time.hour() % 12 == 0 ? 12u : time.hour() % 12u); break;
      case 'p': out.put(time.hour() < 12 ? "AM" : "PM"); break;
      case 'M': put_two_digits(out, time.minute()); break;
      case 'S': put_two_digits(out, time.second()); break;
      // The division truncates, so 999999999 prints as 999999 and cannot round up into a seventh
      // digit.
      case 'f': put_digits(out, time.nanosecond() / 1000, 6); break;
      case 'N': put_digits(out, time.nanosecond(), 9); break;
      case 'z':
        if (fields.has_offset) put_offset(out, fields.offset_seconds);
        break;
      case 'Z':
        if (!fields.has_zone) return PatternFault{FormatError::UnknownDirective, next};
        out.put(fields.abbreviation);
        break;
      case '%': out.put('%'); break;
      default: return PatternFault{FormatError::UnknownDirective, next};
    }
    // Steps over both characters, so the second '%' of %% does not start another directive.
    at = next + 2;
  }
  return std::nullopt;
}

}  // namespace quorvane
