/*
 * Checks a duration held as a signed 128-bit count of nanoseconds. Two kinds of arithmetic are
 * kept apart: the plain operators wrap modulo 2^128, while multiply, absolute and the floor
 * division report what does not fit as an error. Conversions to double are compared exactly,
 * total_seconds against a reference rounding done with integers in this code. The ISO text form is
 * tested by known strings, by its error kinds and by printing and reparsing random counts.
 */
#include "core/duration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/core/int128_print.h"

namespace quorvane {
namespace {

// These are 2^127 - 1 and -2^127. The negative side reaches one further, and many of the cases
// below turn on that single extra value.
constexpr i128 kMaxCount = static_cast<i128>(~u128{0} >> 1);
constexpr i128 kMinCount = -kMaxCount - 1;
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();

static_assert(Duration::seconds(1).total_nanos() == 1'000'000'000);
static_assert(Duration::nanoseconds(0) == Duration::seconds(0));
// Signed overflow is not allowed in a constant expression, so this builds only while the negation
// reaches its wrapped result without one.
static_assert(-Duration::nanoseconds(kMinCount) == Duration::nanoseconds(kMinCount));

TEST(DurationUnits, ExactProducts) {
  struct Case {
    Duration duration;
    i128 nanos;
  };
  // 10^27-scale literals built from 64-bit pieces.
  constexpr i128 kBillion = 1'000'000'000;
  // The i128{...} around the 64-bit limits widens them before the multiplication, which would
  // otherwise overflow in 64 bits.
  const Case kCases[] = {
      {Duration::seconds(1), 1'000'000'000},
      {Duration::milliseconds(-1500), -1'500'000'000},
      {Duration::microseconds(1), 1'000},
      {Duration::nanoseconds(0), 0},
      {Duration::seconds(kMax64), i128{9'223'372'036'854'775'807} * kBillion},
      {Duration::seconds(kMin64), i128{kMin64} * kBillion},
      {Duration::milliseconds(kMin64), i128{kMin64} * 1'000'000},
      {Duration::microseconds(kMax64), i128{kMax64} * 1'000},
      {Duration::nanoseconds(kMinCount), kMinCount},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(to_string(c.nanos));
    EXPECT_EQ(c.duration.total_nanos(), c.nanos);
  }
  // The widest products, spelled out in decimal.
  EXPECT_EQ(to_string(Duration::seconds(kMax64).total_nanos()),
            "9223372036854775807000000000");
  EXPECT_EQ(to_string(Duration::seconds(kMin64).total_nanos()),
            "-9223372036854775808000000000");
}

TEST(DurationArithmetic, WrapsModulo2To128) {
  struct Case {
    i128 a, b, sum, difference;
  };
  // Results past one end come back in at the other. kMaxCount + kMaxCount is 2^128 - 2, which
  // wraps to -2, and twice kMinCount is -2^128, which wraps to 0. Zero minus kMinCount is
  // kMinCount again, as 2^127 is not representable.
  constexpr Case kCases[] = {
      {1, 2, 3, -1},
      {kMaxCount, 1, kMinCount, kMaxCount - 1},
      {kMinCount, -1, kMaxCount, kMinCount + 1},
      {kMinCount, 1, kMinCount + 1, kMaxCount},
      {kMaxCount, kMaxCount, -2, 0},
      {kMinCount, kMinCount, 0, 0},
      {0, kMinCount, kMinCount, kMinCount},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(to_string(c.a) + ", " + to_string(c.b));
    const auto a = Duration::nanoseconds(c.a);
    const auto b = Duration::nanoseconds(c.b);
    EXPECT_EQ((a + b).total_nanos(), c.sum);
    EXPECT_EQ((a - b).total_nanos(), c.difference);
  }
  EXPECT_EQ((-Duration::nanoseconds(0)).total_nanos(), 0);
  EXPECT_EQ((-Duration::nanoseconds(kMaxCount)).total_nanos(), kMinCount + 1);
  EXPECT_EQ((-Duration::seconds(-5)).total_nanos(), 5'000'000'000);
}

TEST(DurationOrdering, SignedCount) {
  EXPECT_LT(Duration::seconds(-1), Duration::nanoseconds(0));
  EXPECT_LT(Duration::nanoseconds(0), Duration::nanoseconds(1));
  // Taken as unsigned, kMinCount would be 2^127 and sort above kMaxCount, so this fails if the
  // comparison loses the sign.
  EXPECT_LT(Duration::nanoseconds(kMinCount), Duration::nanoseconds(kMaxCount));
  EXPECT_EQ(Duration::milliseconds(1), Duration::microseconds(1000));
  EXPECT_NE(Duration::nanoseconds(kMinCount), Duration::nanoseconds(kMaxCount));
}

// Rounds a 128-bit count to the nearest double, ties to even, by hand: the
// reference the compiler's conversion in total_seconds is held to.
double nearest_double(i128 value) {
  const bool negative = value < 0;
  // Subtracting from zero in unsigned arithmetic gives the right magnitude even for kMinCount,
  // where a signed negation would overflow.
  const u128 magnitude = negative ? u128{0} - static_cast<u128>(value) : static_cast<u128>(value);
  // Counts the significant bits. The test against 128 comes first because shifting a 128-bit value
  // by 128 is undefined.
  int bits = 0;
  while (bits < 128 && (magnitude >> bits) != 0) ++bits;
  double result;
  if (bits <= 53) {
    result = static_cast<double>(static_cast<std::uint64_t>(magnitude));
  } else {
    // Keeps the top 53 bits and compares the dropped ones with half a step. For 2^53 + 1 the shift
    // is 1, the mantissa 2^52 and both rest and half are 1. The mantissa is even, so it stays and
    // the result is 2^53.
    const int shift = bits - 53;
    u128 mantissa = magnitude >> shift;
    const u128 rest = magnitude & ((u128{1} << shift) - 1);
    const u128 half = u128{1} << (shift - 1);
    if (rest > half || (rest == half && (mantissa & 1) != 0)) ++mantissa;  // may reach 2^53: exact
    result = std::ldexp(static_cast<double>(static_cast<std::uint64_t>(mantissa)), shift);
  }
  return negative ? -result : result;
}

// Counts whose conversion needs rounding: around every power of two, exact
// ties with an even and with an odd mantissa, and just off those ties.
TEST(DurationTotalSeconds, RoundsCountToNearestEven) {
  std::vector<i128> counts = {0, 1, -1, kMaxCount, kMinCount, kMaxCount - 1, kMinCount + 1};
  // Stopping at 2^126 keeps the largest delta inside i128.
  for (int k = 1; k < 127; ++k) {
    for (int delta = -3; delta <= 3; ++delta) counts.push_back((i128{1} << k) + delta);
  }
  // A 53-bit mantissa followed by a one bit and then zeros lies exactly halfway between two
  // doubles. With a shift of 74 it fills 127 bits, the most a positive count can hold. The
  // mantissas are the two smallest and the two largest, and rounding up 2^53 - 1 carries into the
  // next power of two.
  for (int shift = 1; shift <= 74; ++shift) {
    for (u128 mantissa : {(u128{1} << 52) | 0, (u128{1} << 52) | 1, (u128{1} << 53) - 1,
                          (u128{1} << 53) - 2}) {
      const u128 tie = (mantissa << shift) | (u128{1} << (shift - 1));
      if (tie >> 127 != 0) continue;
      for (int delta = -1; delta <= 1; ++delta) counts.push_back(static_cast<i128>(tie) + delta);
    }
  }
  std::mt19937_64 rng(1234);
  for (int i = 0; i < 100'000; ++i) {
    // The random shift varies the length of the number, as unshifted 128-bit values would almost
    // never be small.
    const u128 bits = (u128{rng()} << 64 | rng()) >> (rng() % 128);
    counts.push_back(static_cast<i128>(bits));
  }
  for (const i128 count : counts) {
    // Each count is tried with both signs. Negating through Duration wraps, so kMinCount maps to
    // itself and does not overflow here.
    for (const i128 signed_count : {count, (-Duration::nanoseconds(count)).total_nanos()}) {
      SCOPED_TRACE(to_string(signed_count));
      // There are two roundings, first the count to a double and then the division by 1e9. Exact
      // equality holds only while total_seconds does them in this order.
      const double expected = nearest_double(signed_count) / 1e9;
      ASSERT_EQ(Duration::nanoseconds(signed_count).total_seconds(), expected);
    }
  }
}

TEST(DurationTotalSeconds, KnownValues) {
  EXPECT_EQ(Duration::seconds(1).total_seconds(), 1.0);
  EXPECT_EQ(Duration::nanoseconds(1).total_seconds(), 1e-09);
  EXPECT_EQ(Duration::milliseconds(-1500).total_seconds(), -1.5);
  // kMaxCount rounds up to 2^127, so both ends give the same magnitude.
  EXPECT_EQ(Duration::nanoseconds(kMaxCount).total_seconds(), 1.7014118346046924e+29);
  EXPECT_EQ(Duration::nanoseconds(kMinCount).total_seconds(), -1.7014118346046924e+29);
  // 2^53 + 1 ns is a tie between 2^53 and 2^53 + 2, and goes to the even 2^53.
  EXPECT_EQ(Duration::nanoseconds((i128{1} << 53) + 1).total_seconds(), 9007199254740992.0 / 1e9);
}

static_assert(Duration::minutes(1).total_nanos() == 60'000'000'000);
static_assert(Duration::days(-1).total_nanos() == -86'400'000'000'000);
// This is about 8 * 10^32 ns, far below the limit of about 1.7 * 10^38, so even the largest 64-bit
// number of days is exact.
static_assert(Duration::days(kMax64).total_nanos() == i128{kMax64} * 86'400'000'000'000);

TEST(DurationExact, RangeIsReportedNotWrapped) {
  struct Case {
    i128 a, b;
    bool product_fits, quotient_fits;
  };
  // kMinCount with -1 fails both ways, since product and quotient are each 2^127, one more than
  // kMaxCount. 2^64 times 2^63 misses by the same one, while 2^63 squared is 2^126 and fits. -1
  // divided by kMinCount is a tiny positive fraction, so its quotient is 0.
  const Case kCases[] = {
      {kMaxCount, 1, true, true},      {kMaxCount, 2, false, true},
      {kMinCount, -1, false, false},   {kMinCount, 1, true, true},
      {-1, kMinCount, false, true},    {1, kMinCount, true, true},
      {i128{1} << 64, i128{1} << 63, false, true},
      {i128{1} << 63, i128{1} << 63, true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(to_string(c.a) + " " + to_string(c.b));
    const auto product = multiply(Duration::nanoseconds(c.a), c.b);
    ASSERT_EQ(product.ok(), c.product_fits);
    if (c.product_fits) {
      // The plain product is formed only where it fits, because signed overflow is undefined.
      EXPECT_EQ(product.value().total_nanos(), c.a * c.b);
    }
    const auto quotient = floor_quotient(c.a, c.b);
    ASSERT_EQ(quotient.ok(), c.quotient_fits);
    // The remainder exists for any divisor but zero. For kMinCount and -1 it must succeed although
    // the quotient does not fit.
    const auto remainder = floor_remainder(c.a, c.b);
    ASSERT_TRUE(remainder.ok());
    // The identity a == q * b + r, in wrapping arithmetic where q * b does not fit.
    if (c.quotient_fits) {
      const u128 back = static_cast<u128>(quotient.value()) * static_cast<u128>(c.b) +
                        static_cast<u128>(remainder.value());
      EXPECT_EQ(static_cast<i128>(back), c.a);
      // The remainder takes the divisor's sign and is smaller than it.
      EXPECT_TRUE(remainder.value() == 0 || (remainder.value() < 0) == (c.b < 0));
    }
  }
  EXPECT_EQ(floor_quotient(1, 0).error(), DurationError::DivisionByZero);
  EXPECT_EQ(floor_remainder(1, 0).error(), DurationError::DivisionByZero);
  // -7 / 2 is -3.5 and floors to -4, which leaves -7 + 8 = 1. With 7 and -2 the quotient is also
  // -4 and leaves 7 - 8 = -1.
  EXPECT_EQ(floor_quotient(-7, 2).value(), -4);
  EXPECT_EQ(floor_remainder(-7, 2).value(), 1);
  EXPECT_EQ(floor_remainder(7, -2).value(), -1);
  EXPECT_EQ(absolute(Duration::nanoseconds(kMinCount)).error(), DurationError::OutOfRange);
  EXPECT_EQ(absolute(Duration::nanoseconds(kMinCount + 1)).value().total_nanos(), kMaxCount);
}

TEST(DurationRatio, CorrectlyRounded) {
  struct Case {
    i128 a, b;
    double expected;
  };
  // In the row with divisor 4 the exact result is 2^53 + 1.25. Doubles are 2 apart there, so it
  // lies past the midpoint and goes up to 2^53 + 2.
  const Case kCases[] = {
      {1, 3, 1.0 / 3},
      {0, kMinCount, -0.0},
      {kMinCount, 1, -0x1p127},
      {kMaxCount, kMaxCount, 1.0},
      {1, kMinCount, -0x1p-127},
      // 2^54 + 2 over 2 is 2^53 + 1, a tie that goes to the even 2^53; one
      // more in the numerator leaves a remainder that breaks the tie upward.
      {(i128{1} << 54) + 2, 2, 0x1p53},
      {(i128{1} << 55) + 5, 4, 0x1p53 + 2},
      {(i128{1} << 100) + 1, i128{1} << 47, 0x1p53},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(to_string(c.a) + " / " + to_string(c.b));
    const auto r = ratio(c.a, c.b);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), c.expected);
    // -0.0 and 0.0 compare equal, so the sign of zero over a negative divisor needs a check of its
    // own.
    EXPECT_EQ(std::signbit(r.value()), std::signbit(c.expected));
  }
  EXPECT_EQ(ratio(1, 0).error(), DurationError::DivisionByZero);
}

std::string iso(i128 nanos) {
  TextSink sink;
  print_iso(Duration::nanoseconds(nanos), sink);
  return std::string(sink.view());
}

TEST(DurationIso, PrintsTheCanonicalForm) {
  // Days are taken as exactly 24 hours, so 26 hours print as P1DT2H. Zero parts are left out, and
  // the T with them when no time part remains; only a zero duration keeps 0S. One leading minus
  // covers the whole value.
  constexpr i128 kHour = 3'600'000'000'000;
  EXPECT_EQ(iso(0), "PT0S");
  EXPECT_EQ(iso(-1), "-PT0.000000001S");
  EXPECT_EQ(iso(kHour * 3 / 2), "PT1H30M");
  EXPECT_EQ(iso(kHour * 26), "P1DT2H");
  EXPECT_EQ(iso(kHour * 48), "P2D");
  EXPECT_EQ(iso(1'500'000'000), "PT1.5S");
  EXPECT_EQ(iso(kMaxCount), "P1969226660422097589487121DT13H41M55.884105727S");
  // The printed magnitude is 2^127, which no positive i128 can hold, so the printer must not
  // simply negate the count.
  EXPECT_EQ(iso(kMinCount), "-P1969226660422097589487121DT13H41M55.884105728S");
}

TEST(DurationIso, ParseErrors) {
  struct Case {
    std::string_view text;
    DurationParseError error;
  };
  // Units must come in descending order, a fraction may stand only on the last one, and a T needs
  // something after it. Years and months have no fixed length and get an error of their own. The
  // OutOfRange rows start one nanosecond past each end of the range.
  const Case kCases[] = {
      {"", DurationParseError::Invalid},         {"P", DurationParseError::Invalid},
      {"PT", DurationParseError::Invalid},       {"P1DT", DurationParseError::Invalid},
      {"PT1S1M", DurationParseError::Invalid},   {"PT1.5M1S", DurationParseError::Invalid},
      {"PT0.0000000001S", DurationParseError::Invalid},
      {"P1Y", DurationParseError::CalendarUnit}, {"P2M", DurationParseError::CalendarUnit},
      {"PT170141183460469231731687303715.884105728S", DurationParseError::OutOfRange},
      {"-PT170141183460469231731687303715.884105729S", DurationParseError::OutOfRange},
      {"P99999999999999999999999999999999999999999999D", DurationParseError::OutOfRange},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_iso(c.text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), c.error);
  }
  // The same digits are refused without the minus, so the range check has to take the sign into
  // account.
  EXPECT_EQ(parse_iso("-PT170141183460469231731687303715.884105728S").value().total_nanos(),
            kMinCount);
  // A fraction is not limited to seconds: 10^-9 of an hour is 3600 ns.
  EXPECT_EQ(parse_iso("PT0.000000001H").value().total_nanos(), 3600);
}

TEST(DurationIso, RandomRoundTripOverWholeRange) {
  std::mt19937_64 rng(27);
  for (int i = 0; i < 100'000; ++i) {
    // Mixed lengths bring up texts from a few nanoseconds to many days, and the next line picks
    // the sign.
    const u128 bits = (u128{rng()} << 64 | rng()) >> (rng() % 128);
    const i128 count = static_cast<i128>(bits) * (rng() % 2 == 0 ? 1 : -1);
    SCOPED_TRACE(to_string(count));
    const auto parsed = parse_iso(iso(count));
    ASSERT_TRUE(parsed.ok());
    ASSERT_EQ(parsed.value().total_nanos(), count);
  }
}

}  // namespace
}  // namespace quorvane
