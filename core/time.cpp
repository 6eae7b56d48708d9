// The time-of-day text form: its parser and its printer.
#include "core/time.h"

namespace quorvane {

Result<Time, TimeError> Time::parse(std::string_view text) {
  constexpr auto kInvalid = TimeError::InvalidTime;
  if (text.empty()) return kInvalid;

  // The first '.' ends the hours-minutes-seconds part; anything after it,
  // a further '.' included, is the fraction.
  const std::size_t dot = text.find('.');
  if (dot == 0) return kInvalid;
  const std::string_view main = text.substr(0, dot);

  std::string_view fields[3];
  if (!split_in_three(main, ':', 0, fields)) return kInvalid;

  std::uint64_t hour, minute, sec;
  if (!parse_bounded_digits(fields[0], 23, &hour) || !parse_bounded_digits(fields[1], 59, &minute) ||
      !parse_bounded_digits(fields[2], 59, &sec)) {
    return kInvalid;
  }

  std::uint64_t nanosecond = 0;
  if (dot != std::string_view::npos) {
    // A shortened fraction is scaled back up: ".5" is 500,000,000 ns.
    constexpr std::uint64_t kScale[] = {1,       10,       100,        1'000,      10'000,
                                        100'000, 1'000'000, 10'000'000, 100'000'000};
    const std::string_view fraction = text.substr(dot + 1);
    if (fraction.empty() || fraction.size() > 9) return kInvalid;
    std::uint64_t digits;  // at most nine digits, so the bound only checks they are digits
    if (!parse_bounded_digits(fraction, 999'999'999, &digits)) return kInvalid;
    nanosecond = digits * kScale[9 - fraction.size()];
  }
  return create(static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute),
                static_cast<std::uint8_t>(sec), static_cast<std::uint32_t>(nanosecond));
}

void print(const Time& time, TextSink& out) {
  out.put_two_digits(time.hour());
  out.put(':');
  out.put_two_digits(time.minute());
  out.put(':');
  out.put_two_digits(time.second());
  if (time.nanosecond() == 0) return;

  char fraction[9];
  std::uint32_t rest = time.nanosecond();
  for (int i = 8; i >= 0; --i) {
    fraction[i] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  std::size_t length = 9;
  while (fraction[length - 1] == '0') --length;  // stops at a non-zero digit
  out.put('.');
  out.put(std::string_view(fraction, length));
}

}  // namespace quorvane
