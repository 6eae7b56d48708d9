// Offsets from UTC, conversions between local and UTC time, and the RFC 3339
// printer and parser.
#include "core/offset.h"

namespace quorvane {

void print(const UtcOffset& offset, TextSink& out) {
  const std::int32_t seconds = offset.as_seconds();
  // [0, 86400]
  const auto magnitude = static_cast<std::uint32_t>(seconds < 0 ? -seconds : seconds);
  char8_t* text = out.extend(6);
  if (text == nullptr) return;
  text[0] = seconds < 0 ? u8'-' : u8'+';
  write_two_digits(text + 1, magnitude / 3600);       // [0, 24]
  text[3] = u8':';
  write_two_digits(text + 4, magnitude % 3600 / 60);  // [0, 59]; leftover seconds dropped
}

namespace {

/// The date-time `seconds` later (earlier when negative), for shifts of at
/// most a day either way, as offsets are: the time of day moves and the date
/// changes by one day at most. Every conversion between local and UTC time
/// goes through here.
/// Errors: OutOfRange when the shifted instant leaves the date-time range.
[[gnu::always_inline]] inline Result<DateTime, DateError> shift_by_offset(const DateTime& dt,
                                                                         std::int32_t seconds) {
  assert(seconds >= -UtcOffset::kMaxSeconds && seconds <= UtcOffset::kMaxSeconds);
  constexpr auto kDay = static_cast<std::int32_t>(kSecondsPerDay);
  const std::int32_t second_of_day =
      static_cast<std::int32_t>(dt.time().seconds_since_midnight()) + seconds;  // (-kDay, 2 * kDay)
  const std::int32_t day_shift = (second_of_day >= kDay) - (second_of_day < 0);  // -1, 0 or 1
  Date date = dt.date();
  if (day_shift != 0) {
    // A day count only when the shift leaves the month.
    const auto day = static_cast<std::uint8_t>(date.day() + day_shift);
    if (is_valid_date(date.year(), date.month(), day)) {
      date = Date::from_valid_fields(date.year(), date.month(), day);
    } else {
      const auto shifted = add_days(date, day_shift);
      if (!shifted) return shifted.error();
      date = shifted.value();
    }
  }
  const auto local_second = static_cast<std::uint32_t>(second_of_day - day_shift * kDay);
  return DateTime::create(date, Time::from_second_of_day(local_second, dt.time().nanosecond()));
}

}  // namespace

Result<OffsetDateTime, DateError> OffsetDateTime::from_local(Date date, Time time,
                                                             UtcOffset offset) {
  const auto utc = shift_by_offset(DateTime::create(date, time), -offset.as_seconds());
  if (!utc) return utc.error();
  return OffsetDateTime(utc.value(), offset);
}

Result<DateTime, DateError> to_local(const OffsetDateTime& odt) {
  return shift_by_offset(odt.utc(), odt.offset().as_seconds());
}

Result<OffsetDateTime, DateError> add_duration(const OffsetDateTime& odt, const Duration& d) {
  const auto utc = add_duration(odt.utc(), d);
  if (!utc) return utc.error();
  return OffsetDateTime::from_utc(utc.value(), odt.offset());
}

Result<OffsetDateTime, DateError> subtract_duration(const OffsetDateTime& odt, const Duration& d) {
  const auto utc = subtract_duration(odt.utc(), d);
  if (!utc) return utc.error();
  return OffsetDateTime::from_utc(utc.value(), odt.offset());
}

void print_rfc3339(const DateTime& local, const UtcOffset& offset, TextSink& out) {
  print(local.date(), out);
  out.put('T');
  print(local.time(), out);
  if (offset.is_utc()) {
    out.put('Z');
  } else {
    print(offset, out);
  }
}

bool print(const OffsetDateTime& odt, TextSink& out) {
  const auto local = to_local(odt);
  if (!local) return false;
  print_rfc3339(local.value(), odt.offset(), out);
  return true;
}

namespace {

/// Length of the Unicode White_Space character that text starts with, or 0.
/// The property's 25 code points, as UTF-8: U+0009-U+000D, U+0020, U+0085,
/// U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
constexpr std::size_t leading_white_space(std::string_view text) {
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if ((b0 >= 0x09 && b0 <= 0x0D) || b0 == 0x20) return 1;
  if (text.size() < 2) return 0;
  const auto b1 = static_cast<unsigned char>(text[1]);
  if (b0 == 0xC2) return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;
  if (text.size() < 3) return 0;
  const auto b2 = static_cast<unsigned char>(text[2]);
  if (b0 == 0xE1) return (b1 == 0x9A && b2 == 0x80) ? 3 : 0;
  if (b0 == 0xE3) return (b1 == 0x80 && b2 == 0x80) ? 3 : 0;
  if (b0 != 0xE2) return 0;
  if (b1 == 0x80) {
    return (b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF ? 3 : 0;
  }
  return (b1 == 0x81 && b2 == 0x9F) ? 3 : 0;
}

/// Length of the White_Space character that text ends with, or 0. A lead
/// byte (0xC2, 0xE1-0xE3) is never a continuation byte, so a match on the
/// last one to three bytes is a whole character of valid UTF-8.
constexpr std::size_t trailing_white_space(std::string_view text) {
  for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    if (leading_white_space(text.substr(text.size() - length)) == length) return length;
  }
  return 0;
}

constexpr std::string_view trim_white_space(std::string_view text) {
  while (const std::size_t n = leading_white_space(text)) text.remove_prefix(n);
  while (const std::size_t n = trailing_white_space(text)) text.remove_suffix(n);
  return text;
}

static_assert(trim_white_space("\t\u3000 x\u00a0y \u2029\u0085\n") == "x\u00a0y");
static_assert(trim_white_space("\u200b x") == "\u200b x");  // zero width space is not White_Space

/// Reads the numeric offset text, sign included ("+05:30", "-0530", "+5:",
/// "-05"); hours at most 23 and minutes at most 59.
constexpr bool parse_numeric_offset(std::string_view text, UtcOffset* offset) {
  if (text.size() < 3) return false;
  const bool positive = text[0] == '+';
  const std::string_view body = text.substr(1);
  std::string_view hours, minutes;
  if (const std::size_t colon = body.find(':'); colon != std::string_view::npos) {
    hours = body.substr(0, colon);
    minutes = body.substr(colon + 1);
    if (hours.empty() || hours.size() > 2 || minutes.size() > 2) return false;
  } else if (text.size() == 3 || text.size() == 5) {
    hours = body.substr(0, 2);
    minutes = body.substr(2);
  } else {
    return false;
  }
  std::uint64_t h, m = 0;
  if (!parse_bounded_digits(hours, 23, &h)) return false;
  if (!minutes.empty() && !parse_bounded_digits(minutes, 59, &m)) return false;
  const auto result = UtcOffset::from_hours_minutes(positive, static_cast<std::uint8_t>(h),
                                                    static_cast<std::uint8_t>(m));
  if (!result) return false;
  *offset = result.value();
  return true;
}

/// OffsetDateTime::parse for every text but a valid canonical one: white
/// space is trimmed, the separator and the offset are searched for, and each
/// part is read the general way. Out of line, so that its stack frame stays
/// off the canonical path.
[[gnu::noinline]] Result<OffsetDateTime, ParseError> parse_general(std::string_view text) {
  constexpr auto kInvalid = ParseError::Invalid;
  text = trim_white_space(text);

  std::size_t separator = text.find('T');
  if (separator == std::string_view::npos) separator = text.find(' ');
  if (separator == std::string_view::npos) return kInvalid;
  const auto date = Date::parse(text.substr(0, separator));
  if (!date) return kInvalid;

  const std::string_view rest = text.substr(separator + 1);
  std::string_view time_text;
  UtcOffset offset = UtcOffset::from_seconds(0).value();
  if (!rest.empty() && (rest.back() == 'Z' || rest.back() == 'z')) {
    time_text = rest.substr(0, rest.size() - 1);
  } else {
    // The time text holds no sign, so the last one starts the offset.
    const std::size_t sign = rest.find_last_of("+-");
    if (sign == std::string_view::npos) return kInvalid;
    time_text = rest.substr(0, sign);
    if (!parse_numeric_offset(rest.substr(sign), &offset)) return kInvalid;
  }
  const auto time = Time::parse(time_text);
  if (!time) return kInvalid;

  const auto result = OffsetDateTime::from_local(date.value(), time.value(), offset);
  if (!result) return kInvalid;
  return result.value();
}

}  // namespace

Result<OffsetDateTime, ParseError> OffsetDateTime::parse(std::string_view text) {
  // The canonical "YYYY-MM-DDTHH:MM:SS[.f{1,9}]" ('T' or a space) followed by
  // 'Z', 'z' or "+HH:MM" / "-HH:MM" is read at fixed positions with one test
  // for its shape and its fields. It starts with a digit and ends with a digit
  // or a letter, so there is no white space to trim; its only 'T' or space is
  // the separator and its only sign starts the offset, so the general way
  // would split it at the same places and give the same answer. That way
  // reads every other text, and canonical ones that fail.
  if (const std::size_t size = text.size(); size >= 20 && size <= 35) {
    const char* p = text.data();
    const bool utc = p[size - 1] == 'Z' || p[size - 1] == 'z';
    const std::size_t time_end = utc ? size - 1 : size - 6;
    if (time_end == 19 || (time_end >= 21 && time_end <= 29)) {
      const auto numeric = detail::read_canonical_offset(p + size - 6);
      const auto offset = utc ? UtcOffset::from_seconds(0)
                              : UtcOffset::from_hours_minutes(numeric.positive, numeric.hours,
                                                              numeric.minutes);
      const auto f = detail::read_canonical_date_time(p, time_end);
      if ((detail::mismatch(f) | (utc ? 0 : numeric.mismatch) | !offset.ok()) == 0) {
        // A four-digit year is far from both ends of the range, so the UTC
        // instant always exists.
        const UtcOffset shift = offset.value();
        const auto utc_instant = shift_by_offset(detail::date_time_of(f), -shift.as_seconds());
        return OffsetDateTime(utc_instant.value(), shift);
      }
    }
  }
  return parse_general(text);
}

Result<OffsetDateTime, RoundError> round_to(const OffsetDateTime& odt, const Duration& unit,
                                            Rounding mode) {
  if (!divides_day(unit)) return RoundError::InvalidUnit;
  const auto local = to_local(odt);
  if (!local) return RoundError::OutOfRange;
  const auto rounded = round_to(local.value(), unit, mode);
  if (!rounded) return rounded.error();
  const auto result =
      OffsetDateTime::from_local(rounded.value().date(), rounded.value().time(), odt.offset());
  if (!result) return RoundError::OutOfRange;
  return result.value();
}

}  // namespace quorvane
