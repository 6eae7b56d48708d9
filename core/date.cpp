// Date from a day count, day arithmetic, and the date text form.
#include "core/date.h"

namespace quorvane {

Result<Date, DateError> add_days(const Date& date, std::int64_t days) {
  // Most steps stay inside the month and need no day count.
  if (days > -31 && days < 31) {
    const std::int64_t day = date.day() + days;
    if (day >= 1 && day <= days_in_month(date.year(), date.month())) {
      return Date(date.year(), date.month(), static_cast<std::uint8_t>(day));
    }
  }
  std::int64_t sum;
  if (!checked_add(days_since_unix_epoch(date), days, &sum)) return DateError::OutOfRange;
  return Date::from_days_since_unix_epoch(sum);
}

void print(const Date& date, TextSink& out) {
  const std::int64_t year = date.year();
  char8_t* text;
  if (year >= 0 && year <= 9999) {  // nearly every date: four digits, no sign
    text = out.extend(10);
    if (text == nullptr) return;
    write_two_digits(text, static_cast<unsigned>(year / 100));
    write_two_digits(text + 2, static_cast<unsigned>(year % 100));
    text += 4;
  } else {
    const bool negative = year < 0;
    const auto magnitude = static_cast<std::uint64_t>(negative ? -year : year);
    // At least four characters, the sign included.
    const int year_digits = magnitude < 1000 ? 4 - negative : decimal_length(magnitude);
    text = out.extend(static_cast<std::size_t>(negative + year_digits + 6));
    if (text == nullptr) return;
    if (negative) *text++ = u8'-';
    write_digits(text, magnitude, year_digits);
    text += year_digits;
  }
  text[0] = u8'-';
  write_two_digits(text + 1, date.month());
  text[3] = u8'-';
  write_two_digits(text + 4, date.day());
}

Result<Date, DateError> Date::parse_general(std::string_view text) {
  // One pass: an optional sign, then each field is the run of digits up to
  // the next separator.
  const bool negative = !text.empty() && text[0] == '-';
  std::size_t at = !text.empty() && (negative || text[0] == '+');
  std::uint64_t magnitude, month, day;
  if (!read_bounded_digits(text, &at, negative ? 2147483648u : 2147483647u, &magnitude) ||
      !read_separator(text, &at, '-') || !read_bounded_digits(text, &at, 12, &month) ||
      !read_separator(text, &at, '-') || !read_bounded_digits(text, &at, 31, &day) ||
      at != text.size()) {
    return DateError::InvalidDate;
  }
  const std::int64_t year =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return create(static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month),
                static_cast<std::uint8_t>(day));
}

}  // namespace quorvane
