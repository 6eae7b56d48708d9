// Division of durations to a double, and the ISO 8601 duration text form.
#include "core/duration.h"

namespace quorvane {

namespace {

constexpr u128 magnitude(i128 n) {
  return n < 0 ? u128{0} - static_cast<u128>(n) : static_cast<u128>(n);
}

constexpr int bit_length(u128 n) {
  const auto high = static_cast<std::uint64_t>(n >> 64);
  if (high != 0) return 128 - __builtin_clzll(high);
  const auto low = static_cast<std::uint64_t>(n);
  return low == 0 ? 0 : 64 - __builtin_clzll(low);
}

constexpr i128 kNanosPerSecond128 = 1'000'000'000;

}  // namespace

Result<double, DurationError> ratio(i128 a, i128 b) {
  if (b == 0) return DurationError::DivisionByZero;
  constexpr i128 kExact = i128{1} << 53;
  // Both exact as doubles: one correctly rounded division.
  if (a >= -kExact && a <= kExact && b >= -kExact && b <= kExact) {
    return static_cast<double>(a) / static_cast<double>(b);
  }
  const bool negative = (a < 0) != (b < 0);
  // Zero has no significant bit for the long division to find; signed as a
  // double division would sign it.
  if (a == 0) return negative ? -0.0 : 0.0;
  const u128 divisor = magnitude(b);
  u128 quotient = magnitude(a) / divisor;
  u128 remainder = magnitude(a) % divisor;
  // Long division bit by bit until the quotient has at least 55 significant
  // bits: two beyond a double's 53, so that a non-zero remainder, folded into
  // the lowest bit, decides a tie without moving anything else. The divisor
  // is at most 2^127, so twice a remainder below it still fits.
  int exponent = 0;
  while (bit_length(quotient) < 55) {
    remainder <<= 1;
    quotient <<= 1;
    if (remainder >= divisor) {
      remainder -= divisor;
      quotient |= 1;
    }
    --exponent;
  }
  if (remainder != 0) quotient |= 1;
  // GCC converts with libgcc's __floatuntidf, rounding to nearest even; the
  // scaling by a power of two is exact, as the result is far from the
  // subnormal range (at least 2^-127).
  const double scaled = __builtin_ldexp(static_cast<double>(quotient), exponent);
  return negative ? -scaled : scaled;
}

void print_iso(const Duration& d, TextSink& out) {
  const i128 n = d.total_nanos();
  if (n < 0) out.put('-');
  const u128 m = magnitude(n);
  const u128 seconds = m / static_cast<u128>(kNanosPerSecond128);
  const auto fraction = static_cast<std::uint32_t>(m % static_cast<u128>(kNanosPerSecond128));
  const u128 days = seconds / 86'400;  // below 2^67
  const auto second_of_day = static_cast<std::uint32_t>(seconds % 86'400);
  out.put('P');
  if (days != 0) {
    out.put_decimal(static_cast<i128>(days));
    out.put('D');
  }
  if (second_of_day == 0 && fraction == 0) {
    if (days == 0) out.put("T0S");
    return;
  }
  out.put('T');
  if (const std::uint32_t hours = second_of_day / 3600; hours != 0) {
    out.put_unsigned(hours);
    out.put('H');
  }
  if (const std::uint32_t minutes = second_of_day % 3600 / 60; minutes != 0) {
    out.put_unsigned(minutes);
    out.put('M');
  }
  const std::uint32_t secs = second_of_day % 60;
  if (secs == 0 && fraction == 0) return;
  out.put_unsigned(secs);
  if (fraction != 0) {
    int digits = 9;
    std::uint32_t shown = fraction;
    while (shown % 10 == 0) {
      shown /= 10;
      --digits;
    }
    out.put('.');
    if (char8_t* at = out.extend(static_cast<std::size_t>(digits))) write_digits(at, shown, digits);
  }
  out.put('S');
}

Result<Duration, DurationParseError> parse_iso(std::string_view text) {
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at >= text.size() || text[at] != 'P') return DurationParseError::Invalid;
  ++at;
  // The units in the order they may appear; those after 'T' are the time's.
  struct Unit {
    char letter;
    bool in_time;
    u128 nanos;
  };
  constexpr Unit kUnits[] = {{'W', false, u128{604'800} * 1'000'000'000},
                             {'D', false, u128{86'400} * 1'000'000'000},
                             {'H', true, u128{3'600} * 1'000'000'000},
                             {'M', true, u128{60} * 1'000'000'000},
                             {'S', true, u128{1'000'000'000}}};
  // The largest magnitude the sign allows: 2^127 only for a negative count.
  const u128 limit = (u128{1} << 127) - (negative ? 0 : 1);
  u128 total = 0;
  int next_unit = 0;   // the index of the first unit still allowed
  bool in_time = false;
  bool any_part = false;
  bool time_part = false;
  bool fraction_seen = false;
  while (at < text.size()) {
    if (text[at] == 'T') {
      if (in_time) return DurationParseError::Invalid;
      in_time = true;
      ++at;
      continue;
    }
    // A part after one with a fraction is not allowed.
    if (fraction_seen) return DurationParseError::Invalid;
    // The whole number, with any number of digits, checked against the limit.
    u128 whole = 0;
    const std::size_t start = at;
    bool too_large = false;
    for (; at < text.size() && is_ascii_digit(text[at]); ++at) {
      // Past 2^123 ten times more would not fit; it is beyond the limit anyway.
      too_large |= whole >= (u128{1} << 123);
      if (!too_large) whole = whole * 10 + static_cast<unsigned>(text[at] - '0');
    }
    if (at == start) return DurationParseError::Invalid;
    std::uint32_t fraction = 0;
    int fraction_digits = 0;
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
      ++at;
      for (; at < text.size() && is_ascii_digit(text[at]); ++at) {
        if (++fraction_digits > 9) return DurationParseError::Invalid;
        fraction = fraction * 10 + static_cast<std::uint32_t>(text[at] - '0');
      }
      if (fraction_digits == 0) return DurationParseError::Invalid;
      fraction_seen = true;
    }
    if (at >= text.size()) return DurationParseError::Invalid;
    const char letter = text[at++];
    if (letter == 'Y' || (letter == 'M' && !in_time)) return DurationParseError::CalendarUnit;
    int unit = next_unit;
    while (unit < 5 && (kUnits[unit].letter != letter || kUnits[unit].in_time != in_time)) ++unit;
    if (unit == 5) return DurationParseError::Invalid;
    next_unit = unit + 1;
    any_part = true;
    time_part |= in_time;
    if (too_large) return DurationParseError::OutOfRange;
    // Every unit is a whole number of seconds, so nine fraction digits of
    // it are whole nanoseconds: the fraction adds exactly.
    u128 part;
    if (__builtin_mul_overflow(whole, kUnits[unit].nanos, &part) ||
        __builtin_add_overflow(part,
                               kUnits[unit].nanos / kPowersOfTen[fraction_digits] * fraction,
                               &part) ||
        __builtin_add_overflow(total, part, &total) || total > limit) {
      return DurationParseError::OutOfRange;
    }
  }
  // "P", "PT" and "P1DT" have no part after their designators.
  if (!any_part || (in_time && !time_part)) return DurationParseError::Invalid;
  return Duration::nanoseconds(negative ? static_cast<i128>(u128{0} - total)
                                        : static_cast<i128>(total));
}

}  // namespace quorvane
