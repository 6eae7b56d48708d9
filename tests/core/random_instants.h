// Fixed-seed random instants and spans for the date-time round-trip tests.
#pragma once

#include <cstdint>
#include <random>

#include "core/datetime.h"

namespace quorvane {

// Instants drawn over the whole range, with extra weight at both ends and
// near the epoch, and fractions that are often zero or a single nanosecond.
class RandomInstants {
 public:
  explicit RandomInstants(std::uint64_t seed) : rng_(seed) {}

  i128 next() {
    std::int64_t secs;
    switch (rng_() % 4) {
      case 0:
        secs = kMinUnixSeconds + static_cast<std::int64_t>(rng_() % 200'000);
        break;
      case 1:
        secs = kMaxUnixSeconds - static_cast<std::int64_t>(rng_() % 200'000);
        break;
      case 2:
        secs = static_cast<std::int64_t>(rng_() % 400'000) - 200'000;
        break;
      default:
        secs = std::uniform_int_distribution<std::int64_t>(kMinUnixSeconds, kMaxUnixSeconds)(rng_);
    }
    constexpr std::int64_t kFractions[] = {0, 1, 999'999'999, 100'000'000};
    const std::uint64_t pick = rng_() % 5;
    const std::int64_t nanos = pick < 4 ? kFractions[pick]
                                        : static_cast<std::int64_t>(rng_() % kNanosPerSecond);
    return i128{secs} * kNanosPerSecond + nanos;
  }

  i128 next_span() {
    // Below 2^126 in magnitude, so that adding it to an instant cannot
    // overflow 128 bits; from tiny spans to far beyond the whole range.
    const u128 bits = (u128{rng_()} << 64 | rng_()) >> (rng_() % 126 + 2);
    i128 span = static_cast<i128>(bits);
    return rng_() % 2 ? span : -span;
  }

  /// Seconds of a whole-minute offset, -23:59 to +23:59.
  std::int32_t next_minute_offset() {
    return (static_cast<std::int32_t>(rng_() % (2 * 1439 + 1)) - 1439) * 60;
  }

 private:
  std::mt19937_64 rng_;
};

}  // namespace quorvane
