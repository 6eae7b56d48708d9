// Signed spans of time counted in nanoseconds, with wrapping arithmetic.
#pragma once

#include <compare>
#include <cstdint>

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

}  // namespace quorvane
