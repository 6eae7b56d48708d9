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

Result<Time, TimeError> Time::parse_general(std::string_view text) {
  constexpr auto kInvalid = TimeError::InvalidTime;
  // One pass: each field is the run of digits up to the next separator, and
  // everything after the '.' that may follow the seconds is the fraction.
  std::size_t at = 0;
  std::uint64_t hour, minute, second;
  if (!read_bounded_digits(text, &at, 23, &hour) || !read_separator(text, &at, ':') ||
      !read_bounded_digits(text, &at, 59, &minute) || !read_separator(text, &at, ':') ||
      !read_bounded_digits(text, &at, 59, &second)) {
    return kInvalid;
  }
  std::uint32_t nanosecond = 0;
  if (at != text.size() &&
      (!read_separator(text, &at, '.') || !parse_fraction(text.substr(at), &nanosecond))) {
    return kInvalid;
  }
  return create(static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute),
                static_cast<std::uint8_t>(second), nanosecond);
}

void print(const Time& time, TextSink& out) {
  // The fraction loses its trailing zeros, and its point when nothing is left.
  std::uint32_t fraction = time.nanosecond();
  int fraction_digits = 0;
  if (fraction != 0) {
    fraction_digits = 9;
    for (; fraction % 10 == 0; fraction /= 10) --fraction_digits;
  }
  char8_t* text =
      out.extend(fraction_digits == 0 ? 8u : 9u + static_cast<unsigned>(fraction_digits));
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
