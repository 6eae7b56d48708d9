// The time-of-day text form: its parser and its printer.
#include "core/time.h"

namespace quorvane {

namespace {

// A shortened fraction is scaled back up: ".5" is 500,000,000 ns.
constexpr std::uint32_t kFractionScale[] = {1,       10,        100,        1'000,      10'000,
                                            100'000, 1'000'000, 10'000'000, 100'000'000};

/// The nanoseconds of the digits after the point: one to nine ASCII digits.
constexpr bool parse_fraction(std::string_view fraction, std::uint32_t* nanosecond) {
  if (fraction.empty() || fraction.size() > 9 || !all_digits(fraction)) return false;
  *nanosecond = digits_value(fraction) * kFractionScale[9 - fraction.size()];
  return true;
}

}  // namespace

Result<Time, TimeError> Time::parse(std::string_view text) {
  constexpr auto kInvalid = TimeError::InvalidTime;
  std::uint32_t nanosecond = 0;

  // The canonical "HH:MM:SS[.f...]" needs no search for its separators.
  if (text.size() >= 8 && text[2] == ':' && text[5] == ':' && all_digits(text.substr(0, 2)) &&
      all_digits(text.substr(3, 2)) && all_digits(text.substr(6, 2)) &&
      (text.size() == 8 || text[8] == '.')) {
    if (text.size() > 8 && !parse_fraction(text.substr(9), &nanosecond)) return kInvalid;
    return create(static_cast<std::uint8_t>(digits_value(text.substr(0, 2))),
                  static_cast<std::uint8_t>(digits_value(text.substr(3, 2))),
                  static_cast<std::uint8_t>(digits_value(text.substr(6, 2))), nanosecond);
  }

  // Otherwise the first '.' ends the hours-minutes-seconds part; anything
  // after it, a further '.' included, is the fraction.
  if (text.empty()) return kInvalid;
  const std::size_t dot = text.find('.');
  if (dot == 0) return kInvalid;
  std::string_view fields[3];
  if (!split_in_three(text.substr(0, dot), ':', 0, fields)) return kInvalid;

  std::uint64_t hour, minute, sec;
  if (!parse_bounded_digits(fields[0], 23, &hour) || !parse_bounded_digits(fields[1], 59, &minute) ||
      !parse_bounded_digits(fields[2], 59, &sec)) {
    return kInvalid;
  }
  if (dot != std::string_view::npos && !parse_fraction(text.substr(dot + 1), &nanosecond)) {
    return kInvalid;
  }
  return create(static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute),
                static_cast<std::uint8_t>(sec), nanosecond);
}

void print(const Time& time, TextSink& out) {
  // The fraction loses its trailing zeros, and its point when nothing is left.
  std::uint32_t fraction = time.nanosecond();
  int fraction_digits = 0;
  if (fraction != 0) {
    fraction_digits = 9;
    for (; fraction % 10 == 0; fraction /= 10) --fraction_digits;
  }
  char8_t* text = out.extend(fraction_digits == 0 ? 8u : 9u + static_cast<unsigned>(fraction_digits));
  if (text == nullptr) return;
  write_two_digits(text, time.hour());
  text[2] = u8':';
  write_two_digits(text + 3, time.minute());
  text[5] = u8':';
  write_two_digits(text + 6, time.second());
  if (fraction_digits == 0) return;
  text[8] = u8'.';
  write_digits(text + 9, fraction, fraction_digits);
}

}  // namespace quorvane
