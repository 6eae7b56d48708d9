// Signed spans of time counted in nanoseconds, with wrapping arithmetic.
#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

#include "core/common.h"

namespace quorvane {

/// A signed span of nanoseconds; every 128-bit count is a valid duration.
///
/// Negation, addition and subtraction wrap modulo 2^128 in two's complement
/// and never report an overflow: the largest count plus one nanosecond is the
/// smallest count, and the smallest count negates to itself. They are done on
/// u128, where wrapping is defined, because signed 128-bit overflow is
/// undefined behaviour. Range checks belong to the operations that add a
/// duration to an instant.
class Duration {
 public:
  // The 64-bit argument is widened before the product: 2^63 * 10^9 is far
  // inside the 128-bit range, so the three unit constructors are exact.
  static constexpr Duration seconds(std::int64_t secs) {
    return Duration(i128{secs} * 1'000'000'000);
  }
  static constexpr Duration milliseconds(std::int64_t ms) { return Duration(i128{ms} * 1'000'000); }
  static constexpr Duration microseconds(std::int64_t us) { return Duration(i128{us} * 1'000); }
  static constexpr Duration nanoseconds(i128 ns) { return Duration(ns); }
  // Minutes, hours and days are fixed lengths (a day is 86,400 seconds), and
  // 2^63 days is still far inside the 128-bit range.
  static constexpr Duration minutes(std::int64_t m) { return Duration(i128{m} * 60'000'000'000); }
  static constexpr Duration hours(std::int64_t h) { return Duration(i128{h} * 3'600'000'000'000); }
  static constexpr Duration days(std::int64_t d) { return Duration(i128{d} * 86'400'000'000'000); }

  constexpr i128 total_nanos() const { return count_; }

  /// The count rounded to the nearest double (ties to even), then divided by
  /// 10^9 in one double division. Never infinite; exact only up to 2^53 ns.
  double total_seconds() const {
    // GCC lowers this conversion to libgcc's __floattidf, which rounds to
    // nearest-even over the whole 128-bit range; the tests check it against
    // a hand-rounded reference at every power-of-two boundary.
    return static_cast<double>(count_) / 1e9;
  }

  friend constexpr Duration operator-(const Duration& d) {
    return Duration(static_cast<i128>(u128{0} - static_cast<u128>(d.count_)));
  }
  friend constexpr Duration operator+(const Duration& a, const Duration& b) {
    return Duration(static_cast<i128>(static_cast<u128>(a.count_) + static_cast<u128>(b.count_)));
  }
  friend constexpr Duration operator-(const Duration& a, const Duration& b) {
    return Duration(static_cast<i128>(static_cast<u128>(a.count_) - static_cast<u128>(b.count_)));
  }

  friend constexpr bool operator==(const Duration&, const Duration&) = default;
  friend constexpr std::strong_ordering operator<=>(const Duration& a, const Duration& b) {
    return a.count_ <=> b.count_;
  }

 private:
  constexpr explicit Duration(i128 count) : count_(count) {}

  i128 count_;
};

static_assert(std::is_trivially_copyable_v<Duration>);

// ---------------------------------------------------------------------------
// Exact arithmetic. Unlike the operators above, these report a result beyond
// the 128-bit range instead of wrapping.

enum class DurationError : std::uint8_t { OutOfRange, DivisionByZero };

constexpr std::string_view name(DurationError e) {
  return e == DurationError::OutOfRange ? "OutOfRange" : "DivisionByZero";
}

/// d times factor.
/// Errors: OutOfRange when the product leaves the 128-bit range.
constexpr Result<Duration, DurationError> multiply(const Duration& d, i128 factor) {
  i128 product;
  if (!checked_mul(d.total_nanos(), factor, &product)) return DurationError::OutOfRange;
  return Duration::nanoseconds(product);
}

/// The magnitude of d.
/// Errors: OutOfRange for the most negative count, whose magnitude is 2^127.
constexpr Result<Duration, DurationError> absolute(const Duration& d) {
  const i128 n = d.total_nanos();
  if (n >= 0) return d;
  i128 negated;
  if (!checked_mul<i128>(n, -1, &negated)) return DurationError::OutOfRange;
  return Duration::nanoseconds(negated);
}

/// The quotient rounded toward minus infinity, as Python's ints divide.
/// Errors: DivisionByZero for a zero divisor; OutOfRange for -2^127 / -1,
/// the one quotient beyond 128 bits.
constexpr Result<i128, DurationError> floor_quotient(i128 a, i128 b) {
  if (b == 0) return DurationError::DivisionByZero;
  if (b == -1) {
    i128 negated;
    if (!checked_mul<i128>(a, -1, &negated)) return DurationError::OutOfRange;
    return negated;
  }
  return floor_div(a, b);
}

/// The remainder with the divisor's sign, so that a == floor_quotient(a, b) * b
/// + floor_remainder(a, b); never out of range.
/// Errors: DivisionByZero for a zero divisor.
constexpr Result<i128, DurationError> floor_remainder(i128 a, i128 b) {
  if (b == 0) return DurationError::DivisionByZero;
  // -2^127 % -1 traps in hardware; every remainder by -1 is zero.
  if (b == -1) return i128{0};
  return floor_mod(a, b);
}

/// a / b correctly rounded to the nearest double (ties to even), as Python
/// divides two ints.
/// Errors: DivisionByZero for a zero b.
Result<double, DurationError> ratio(i128 a, i128 b);

/// Writes the ISO 8601 form: an optional '-', 'P', whole days with 'D', then
/// after 'T' the hours, minutes and seconds that are not zero, the seconds
/// with the fraction without trailing zeros. Zero is "PT0S".
/// Example: 26 h 30 min is "P1DT2H30M"; -1 ns is "-PT0.000000001S".
void print_iso(const Duration& d, TextSink& out);

enum class DurationParseError : std::uint8_t { Invalid, CalendarUnit, OutOfRange };

/// Reads an ISO 8601 duration of weeks, days, hours, minutes and seconds:
/// [+|-]P[nW][nD][T[nH][nM][nS]] with at least one part, the parts in that
/// order, and a fraction of one to nine digits after '.' or ',' on the last
/// part only. A day is 86,400 seconds and a week seven days.
/// Errors: CalendarUnit for years and months ('Y', or 'M' before 'T'), which
/// have no fixed length; OutOfRange for a length beyond 128 bits of
/// nanoseconds; Invalid for any other text.
Result<Duration, DurationParseError> parse_iso(std::string_view text);

}  // namespace quorvane
