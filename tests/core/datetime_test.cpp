/*
 * Checks the date-time code at fixed instants, at both ends of the representable range and on
 * seeded random instants. The helpers at the top turn text or a nanosecond count into a DateTime
 * and back into text, so that most tables can state plain strings and integers. The count of
 * nanoseconds since 1970 is the common reference: ordering, addition, difference and the round
 * trips are all compared with 128-bit arithmetic on it. Failures are expected as error values, so
 * the tests look at ok() or error() and use value() where success is expected.
 */
#include "core/datetime.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <random>
#include <string>

#include "tests/core/int128_print.h"
#include "tests/core/random_instants.h"

namespace quorvane {
namespace {

constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
// All 128 bits set, shifted right once, give 2^127 - 1. The minimum is built from it as -kMaxCount
// - 1, because 2^127 itself has no positive i128 to negate.
constexpr i128 kMaxCount = static_cast<i128>(~u128{0} >> 1);
constexpr i128 kMinCount = -kMaxCount - 1;

// The earliest second is midnight of the earliest day, so this division has no remainder:
// -67'768'100'567'971'200 / 86'400 is -784'353'015'833.
static_assert(kMinUnixSeconds / kSecondsPerDay == kMinDays);
static_assert(unix_timestamp(DateTime::create(Date::create(1970, 1, 1).value(),
                                              Time::create(0, 0, 0, 0).value())) == 0);

// The view refers to the local sink, so the text is copied into a string before the sink goes out
// of scope.
std::string text(const DateTime& dt) {
  TextSink sink;
  print(dt, sink);
  return std::string(sink.view());
}

// GoogleTest's ASSERT_ macros need a function returning void, so this helper uses EXPECT_TRUE,
// which records a failure and carries on to value(). Pass only texts that are meant to parse.
DateTime parsed(std::string_view s) {
  auto r = DateTime::parse(s);
  EXPECT_TRUE(r.ok()) << s;
  return r.value();
}

// Flooring keeps the nanosecond part in 0 to 999'999'999 for counts before 1970 too: n = -1
// becomes second -1 and nanosecond 999'999'999, where truncation would give 0 and -1. The seconds
// are narrowed to 64 bits before the range check, so n has to lie near the supported range.
DateTime from_nanos(i128 n) {
  auto r = DateTime::from_unix_timestamp(
      static_cast<std::int64_t>(floor_div<i128>(n, kNanosPerSecond)),
      static_cast<std::int32_t>(floor_mod<i128>(n, kNanosPerSecond)));
  EXPECT_TRUE(r.ok()) << to_string(n);
  return r.value();
}

constexpr DateTime kFirst = DateTime::create(Date::create(-2147483648, 1, 1).value(),
                                             Time::create(0, 0, 0, 0).value());
constexpr DateTime kLast = DateTime::create(Date::create(2147483647, 12, 31).value(),
                                            Time::create(23, 59, 59, 999'999'999).value());

TEST(DateTimeFromUnix, KnownInstants) {
  struct Case {
    std::int64_t secs;
    std::int32_t nanos;
    const char* text;
  };
  // The nanoseconds may have either sign and exceed a second, and the surplus moves into the
  // seconds. kMin32 is -2'147'483'648 ns, which is -3 s plus 852'516'352 ns, hence
  // 23:59:57.852516352. The last rows pair a second just outside the range with nanoseconds that
  // bring it back inside, so the limit must apply to the sum and not to the seconds alone. The
  // rows for 1900 and 2100 sit one second before March 1, as neither is a leap year.
  constexpr Case kCases[] = {
      {0, 0, "1970-01-01T00:00:00Z"},
      {-1, 0, "1969-12-31T23:59:59Z"},
      {0, -1, "1969-12-31T23:59:59.999999999Z"},
      {-1, 500'000'000, "1969-12-31T23:59:59.5Z"},
      {0, -500'000'000, "1969-12-31T23:59:59.5Z"},
      {0, kMax32, "1970-01-01T00:00:02.147483647Z"},
      {0, kMin32, "1969-12-31T23:59:57.852516352Z"},
      {86'399, 999'999'999, "1970-01-01T23:59:59.999999999Z"},
      {951'868'800, 0, "2000-03-01T00:00:00Z"},
      {951'782'400, 0, "2000-02-29T00:00:00Z"},
      {-2'203'891'201, 0, "1900-02-28T23:59:59Z"},
      {4'107'542'399, 0, "2100-02-28T23:59:59Z"},
      {1'709'164'800, 0, "2024-02-29T00:00:00Z"},
      {-62'135'596'800, 0, "0001-01-01T00:00:00Z"},
      {67'767'976'233'532'799, 999'999'999, "2147483647-12-31T23:59:59.999999999Z"},
      {67'767'976'233'532'800, -1, "2147483647-12-31T23:59:59.999999999Z"},
      {-67'768'100'567'971'200, 0, "-2147483648-01-01T00:00:00Z"},
      {-67'768'100'567'971'201, 1'000'000'000, "-2147483648-01-01T00:00:00Z"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.secs << " s " << c.nanos << " ns");
    auto r = DateTime::from_unix_timestamp(c.secs, c.nanos);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(text(r.value()), c.text);
  }
}

TEST(DateTimeFromUnix, OutOfRange) {
  struct Case {
    std::int64_t secs;
    std::int32_t nanos;
  };
  // The first three rows each lie exactly one nanosecond outside the range, the first two being
  // the same instant written in two ways.
  constexpr Case kCases[] = {
      {67'767'976'233'532'800, 0},
      {67'767'976'233'532'799, 1'000'000'000},
      {-67'768'100'567'971'200, -1},
      {kMax64, 0},
      {kMin64, 0},
      {kMin64, -1},      // the borrow leaves 64 bits
      {kMax64, kMax32},  // the carry leaves 64 bits
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.secs << " s " << c.nanos << " ns");
    auto r = DateTime::from_unix_timestamp(c.secs, c.nanos);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), DateError::OutOfRange);
  }
}

TEST(DateTimeToUnix, SecondsAreFloorOfInstant) {
  struct Case {
    const char* text;
    std::int64_t secs;
    i128 nanos;
  };
  // Half a second before 1970 has a nanosecond count of -500'000'000 but belongs to second -1.
  // Truncating the division would give 0 and merge the seconds on both sides of the epoch.
  const Case kCases[] = {
      {"1969-12-31T23:59:59.5Z", -1, -500'000'000},
      {"1969-12-31T23:59:59.999999999Z", -1, -1},
      {"1970-01-01T00:00:00.000000001Z", 0, 1},
      {"2024-01-01T12:00:00Z", 1'704'110'400, i128{1'704'110'400} * kNanosPerSecond},
      {"-2147483648-01-01T00:00:00Z", kMinUnixSeconds, kMinUnixNanos},
      {"2147483647-12-31T23:59:59.999999999Z", kMaxUnixSeconds, kMaxUnixNanos},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const DateTime dt = parsed(c.text);
    EXPECT_EQ(unix_timestamp(dt), c.secs);
    EXPECT_EQ(unix_timestamp_nanos(dt), c.nanos);
  }
  // The decimal strings pin the limits without going through the constants used in the table
  // above.
  EXPECT_EQ(to_string(kMinUnixNanos), "-67768100567971200000000000");
  EXPECT_EQ(to_string(kMaxUnixNanos), "67767976233532799999999999");
}

TEST(DateTimeAddDuration, InsideAndAtTheEdges) {
  struct Case {
    const char* from;
    i128 nanos;
    const char* to;
  };
  // Borrows and carries have to cross every field: 0.25 s minus 0.5 s is -0.25 s, which reads as
  // 59.75 s of the previous minute, on the previous day and in the previous year. The last two
  // rows jump the full span in one step, so a duration may be far wider than 64 bits and still be
  // valid.
  const Case kCases[] = {
      {"2024-01-01T12:00:00Z", 0, "2024-01-01T12:00:00Z"},
      {"2024-02-28T23:59:59.999999999Z", 1, "2024-02-29T00:00:00Z"},
      {"1970-01-01T00:00:00Z", -1, "1969-12-31T23:59:59.999999999Z"},
      {"1970-01-01T00:00:00.25Z", -500'000'000, "1969-12-31T23:59:59.75Z"},
      {"2147483647-12-31T23:59:59.999999998Z", 1, "2147483647-12-31T23:59:59.999999999Z"},
      {"-2147483648-01-01T00:00:00.000000001Z", -1, "-2147483648-01-01T00:00:00Z"},
      {"-2147483648-01-01T00:00:00Z", kMaxUnixNanos - kMinUnixNanos,
       "2147483647-12-31T23:59:59.999999999Z"},
      {"2147483647-12-31T23:59:59.999999999Z", kMinUnixNanos - kMaxUnixNanos,
       "-2147483648-01-01T00:00:00Z"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.from << " + " << to_string(c.nanos));
    auto r = add_duration(parsed(c.from), Duration::nanoseconds(c.nanos));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(text(r.value()), c.to);
  }
}

TEST(DateTimeAddDuration, OutOfRangeNeverWraps) {
  struct Case {
    DateTime from;
    i128 nanos;
  };
  const DateTime epoch = parsed("1970-01-01T00:00:00Z");
  // The last two rows are aimed at the narrowing to 64-bit seconds. The first comes to 2^63
  // seconds, one more than kMax64, and the second floors to one less than kMin64, so the check has
  // to happen before any cast.
  const Case kCases[] = {
      {kLast, 1},
      {kFirst, -1},
      {kLast, kMaxCount},  // overflows 128 bits
      {kFirst, kMinCount},  // overflows 128 bits
      {epoch, kMaxCount},
      {epoch, kMinCount},
      {kFirst, kMaxUnixNanos - kMinUnixNanos + 1},
      // Fits 128 bits but not 64-bit seconds.
      {epoch, i128{kMax64} * kNanosPerSecond + kNanosPerSecond},
      {epoch, i128{kMin64} * kNanosPerSecond - 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << text(c.from) << " + " << to_string(c.nanos));
    auto r = add_duration(c.from, Duration::nanoseconds(c.nanos));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), DateError::OutOfRange);
  }
}

// Subtraction is the exact mirror of addition: every count but the most
// negative gives what adding its negation gives, and the most negative, which
// negates to itself, is refused instead of being added.
TEST(DateTimeSubtractDuration, MirrorsAdditionExactly) {
  struct Case {
    DateTime from;
    i128 nanos;
  };
  const DateTime epoch = parsed("1970-01-01T00:00:00Z");
  // kMinCount + 1 is the lowest count whose negation is exact. kMinCount cannot be compared with
  // an addition in this way and is handled by the loop below.
  const Case kCases[] = {
      {epoch, 0},         {epoch, 1},         {epoch, -1},
      {kLast, -1},        {kFirst, 1},        {kLast, 1},
      {kFirst, -1},       {kLast, kMaxUnixNanos - kMinUnixNanos},
      {kFirst, kMinUnixNanos - kMaxUnixNanos},
      {kFirst, kMaxCount}, {epoch, kMaxCount}, {epoch, kMinCount + 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << text(c.from) << " - " << to_string(c.nanos));
    const auto minus = subtract_duration(c.from, Duration::nanoseconds(c.nanos));
    const auto plus = add_duration(c.from, -Duration::nanoseconds(c.nanos));
    // Both sides must agree on success first, since the values are compared only when both exist.
    ASSERT_EQ(minus.ok(), plus.ok());
    if (minus.ok()) {
      EXPECT_EQ(minus.value(), plus.value());
    } else {
      EXPECT_EQ(minus.error(), DateError::OutOfRange);
    }
  }
  for (const DateTime& from : {kFirst, epoch, kLast}) {
    SCOPED_TRACE(text(from));
    // Adding the wrapped negation would move the other way and succeed.
    ASSERT_EQ(-Duration::nanoseconds(kMinCount), Duration::nanoseconds(kMinCount));
    const auto r = subtract_duration(from, Duration::nanoseconds(kMinCount));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), DateError::OutOfRange);
  }
  EXPECT_EQ(text(subtract_duration(kLast, Duration::nanoseconds(kMaxUnixNanos - kMinUnixNanos)).value()),
            "-2147483648-01-01T00:00:00Z");
}

TEST(DateTimeDifference, WholeRange) {
  // The first argument is the later end and the result is first minus second. The whole span is
  // about 1.36 * 10^26 ns, so the subtraction needs more than 64 bits.
  EXPECT_EQ(to_string(difference(kLast, kFirst).total_nanos()), "135536076801503999999999999");
  EXPECT_EQ(difference(kFirst, kLast), -difference(kLast, kFirst));
  EXPECT_EQ(difference(parsed("1970-01-01T00:00:00Z"), parsed("1969-12-31T23:59:59.5Z")),
            Duration::milliseconds(500));
  EXPECT_EQ(difference(kLast, kLast), Duration::nanoseconds(0));
}

TEST(DateTimeParse, Accepted) {
  struct Case {
    const char* text;
    const char* printed;
  };
  // Input is looser than output: a lower-case z, a space as separator, a plus sign and unpadded
  // fields are read but never printed back. Trailing zeros of the fraction are dropped, so .50
  // becomes .5. The sign counts towards the four-character width of the year, which is why year -1
  // prints as -001.
  constexpr Case kCases[] = {
      {"2024-01-01T12:00:00Z", "2024-01-01T12:00:00Z"},
      {"2024-01-01T12:00:00z", "2024-01-01T12:00:00Z"},
      {"2024-01-01 12:00:00Z", "2024-01-01T12:00:00Z"},
      {"2024-01-01T12:00:00.123456789Z", "2024-01-01T12:00:00.123456789Z"},
      {"2024-02-29T08:05:09.000000001Z", "2024-02-29T08:05:09.000000001Z"},
      {"+2024-1-1T1:2:3.50Z", "2024-01-01T01:02:03.5Z"},
      {"-0001-12-31T23:59:59Z", "-001-12-31T23:59:59Z"},
      {"2147483647-12-31T23:59:59.999999999Z", "2147483647-12-31T23:59:59.999999999Z"},
      {"-2147483648-01-01T00:00:00Z", "-2147483648-01-01T00:00:00Z"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    auto r = DateTime::parse(c.text);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(text(r.value()), c.printed);
  }
}

TEST(DateTimeParse, Rejected) {
  // Some near misses matter here: a lower-case t is refused although a lower-case z is accepted,
  // and so is a numeric offset, even a zero one. A fraction needs one to nine digits, so a tenth
  // is refused even when it is 0. An impossible date or time gives the same Invalid error as bad
  // syntax.
  constexpr const char* kCases[] = {
      "",
      "Z",
      "TZ",
      "2024-01-01T12:00:00",
      "2024-01-01T12:00:00+00:00",
      "2024-01-01t12:00:00Z",
      " 2024-01-01T12:00:00Z",
      "2024-01-01T12:00:00Z ",
      "2024-02-30T00:00:00Z",
      "2024-01-01T24:00:00Z",
      "2024-01-01 T12:00:00Z",  // the 'T' wins, leaving "2024-01-01 " as the date
      "2024-01-01T 12:00:00Z",
      "2024-01-01TT12:00:00Z",
      "2024-01-01T12:00:00ZZ",
      "2024-01-01T12:00:00.Z",
      "2024-01-01T12:00:00.1234567890Z",
      "2024-01-01_12:00:00Z",
      "2147483648-01-01T00:00:00Z",
      "2024-01-01T12:00:00\xef\xbc\xba",  // full-width Z
  };
  for (const char* text : kCases) {
    SCOPED_TRACE(text);
    auto r = DateTime::parse(text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), ParseError::Invalid);
  }
}

TEST(DateTimeOrdering, AgreesWithUnixNanos) {
  std::mt19937_64 rng(7);
  // Few distinct values per field, so that ties at every level are common.
  constexpr std::int64_t kSeconds[] = {kMinUnixSeconds, -86'400, -1,  0,
                                       59,              86'400,  kMaxUnixSeconds};
  constexpr std::int32_t kNanos[] = {0, 1, 999'999'999};
  // Seven seconds times three nanosecond values give 21 instants. Even kMinUnixSeconds with 0 and
  // kMaxUnixSeconds with 999'999'999 are in range, so value() always has a result here.
  auto random_dt = [&] {
    return DateTime::from_unix_timestamp(kSeconds[rng() % std::size(kSeconds)],
                                         kNanos[rng() % std::size(kNanos)])
        .value();
  };
  for (int i = 0; i < 10'000; ++i) {
    const DateTime a = random_dt();
    const DateTime b = random_dt();
    ASSERT_EQ(a <=> b, unix_timestamp_nanos(a) <=> unix_timestamp_nanos(b))
        << text(a) << " vs " << text(b);
    ASSERT_EQ(a == b, unix_timestamp_nanos(a) == unix_timestamp_nanos(b));
  }
  EXPECT_LT(kFirst, kLast);
  // Year 0000 exists and directly follows year -1, so these two instants are one nanosecond apart.
  EXPECT_LT(parsed("-0001-12-31T23:59:59.999999999Z"), parsed("0000-01-01T00:00:00Z"));
}

TEST(DateTimeRoundTrip, RandomInstantsOverWholeRange) {
  // The fixed seed makes a failing instant come up again on the next run.
  RandomInstants random(0x5eed);
  for (int i = 0; i < 200'000; ++i) {
    const i128 n = random.next();
    const DateTime dt = from_nanos(n);
    ASSERT_EQ(unix_timestamp_nanos(dt), n);
    ASSERT_EQ(unix_timestamp(dt), floor_div<i128>(n, kNanosPerSecond));

    // The floored second and the nanosecond within it are enough to rebuild the instant. The
    // nanosecond counts forward from that second, before 1970 as well.
    auto again = DateTime::from_unix_timestamp(unix_timestamp(dt),
                                               static_cast<std::int32_t>(dt.time().nanosecond()));
    ASSERT_TRUE(again.ok());
    ASSERT_EQ(again.value(), dt);

    auto reparsed = DateTime::parse(text(dt));
    ASSERT_TRUE(reparsed.ok()) << text(dt);
    ASSERT_EQ(reparsed.value(), dt) << text(dt);

    const Duration d = Duration::nanoseconds(random.next_span());
    // The expected outcome is worked out on plain counts, so add_duration is held to both
    // directions: it must succeed inside the range and fail outside it.
    const bool in_range = n + d.total_nanos() >= kMinUnixNanos &&
                          n + d.total_nanos() <= kMaxUnixNanos;  // no overflow: |d| < 2^126
    auto moved = add_duration(dt, d);
    ASSERT_EQ(moved.ok(), in_range) << text(dt) << " + " << to_string(d.total_nanos());
    if (in_range) {
      ASSERT_EQ(difference(moved.value(), dt), d);
      auto back = add_duration(moved.value(), -d);
      ASSERT_TRUE(back.ok());
      ASSERT_EQ(back.value(), dt);
    }
  }
}

TEST(DateTimeNow, MatchesSystemClock) {
  // Reading the clock before and after the call brackets the result, however long the call takes.
  const std::time_t before = std::time(nullptr);
  auto now = DateTime::now_utc();
  const std::time_t after = std::time(nullptr);
  ASSERT_TRUE(now.ok());
  // time() may lag the real-time clock by up to a tick; allow one second.
  EXPECT_GE(unix_timestamp(now.value()), before - 1);
  EXPECT_LE(unix_timestamp(now.value()), after + 1);
}

TEST(DateTimeRound, ModesAndTies) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  struct Case {
    std::int64_t nanos_of_day, unit;
    std::int64_t floor, ceil, half_even;
  };
  // A tie goes to the even multiple of the unit: 1.5 s and 2.5 s both become 2 s, while one
  // nanosecond more than 2.5 s gives 3 s. Half a day lies between 0 and 1 days and goes to 0.
  // Rounding up may return kNanosPerDay, which is no longer a time of day, so a caller has to
  // carry it into the date.
  const Case kCases[] = {
      {1'500'000'000, kSecond, kSecond, 2 * kSecond, 2 * kSecond},
      {2'500'000'000, kSecond, 2 * kSecond, 3 * kSecond, 2 * kSecond},
      {2'500'000'001, kSecond, 2 * kSecond, 3 * kSecond, 3 * kSecond},
      {0, kNanosPerDay, 0, 0, 0},
      {kNanosPerDay / 2, kNanosPerDay, 0, kNanosPerDay, 0},
      {kNanosPerDay - 1, 1, kNanosPerDay - 1, kNanosPerDay - 1, kNanosPerDay - 1},
      {kNanosPerDay - 1, 3 * 3'600 * kSecond, 21 * 3'600 * kSecond, kNanosPerDay, kNanosPerDay},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.nanos_of_day);
    const auto n = static_cast<std::uint64_t>(c.nanos_of_day);
    const auto u = static_cast<std::uint64_t>(c.unit);
    EXPECT_EQ(round_nanos_of_day(n, u, Rounding::Floor), static_cast<std::uint64_t>(c.floor));
    EXPECT_EQ(round_nanos_of_day(n, u, Rounding::Ceil), static_cast<std::uint64_t>(c.ceil));
    EXPECT_EQ(round_nanos_of_day(n, u, Rounding::HalfEven), static_cast<std::uint64_t>(c.half_even));
  }
}

TEST(DateTimeRound, UnitsAndRangeEnd) {
  // A unit must be positive and fit a whole number of times into 24 hours. 45 minutes fits 32
  // times, whereas 7 minutes leaves 5 of the 1440 over. The negative day is refused although it
  // would divide without remainder.
  EXPECT_TRUE(divides_day(Duration::nanoseconds(1)));
  EXPECT_TRUE(divides_day(Duration::hours(24)));
  EXPECT_TRUE(divides_day(Duration::minutes(45)));
  EXPECT_FALSE(divides_day(Duration::minutes(7)));
  EXPECT_FALSE(divides_day(Duration::hours(48)));
  EXPECT_FALSE(divides_day(Duration::nanoseconds(0)));
  EXPECT_FALSE(divides_day(Duration::nanoseconds(-kNanosPerDay)));
  const DateTime last = DateTime::from_unix_timestamp(kMaxUnixSeconds, 999'999'999).value();
  // The next full second after the last instant would start a year that cannot be represented.
  // With 7 minutes the unit itself is the error, whatever the rounding mode.
  EXPECT_EQ(round_to(last, Duration::seconds(1), Rounding::Ceil).error(), RoundError::OutOfRange);
  EXPECT_EQ(round_to(last, Duration::minutes(7), Rounding::Floor).error(), RoundError::InvalidUnit);
  EXPECT_EQ(round_to(last, Duration::hours(24), Rounding::Floor).value(),
            DateTime::from_unix_timestamp(kMaxUnixSeconds - 86'399, 0).value());
  // 23:59:59.6 rounds up to midnight, and the date has to move on to January 2 with it.
  const DateTime late = DateTime::from_unix_timestamp(86'399, 600'000'000).value();
  EXPECT_EQ(round_to(late, Duration::seconds(1), Rounding::HalfEven).value(),
            DateTime::from_unix_timestamp(86'400, 0).value());
}

TEST(DateTimeUnixCount, MillisecondsAndMicroseconds) {
  // The second argument is the number of nanoseconds in one unit. A count of -1 ms is second -1
  // plus 999'000'000 ns.
  EXPECT_EQ(from_unix_count(-1, 1'000'000).value(),
            DateTime::from_unix_timestamp(-1, 999'000'000).value());
  // Converting back floors as well: one nanosecond before the epoch is microsecond -1, not 0.
  EXPECT_EQ(unix_count(DateTime::from_unix_timestamp(-1, 999'999'999).value(), 1'000), -1);
  // The division drops the last 999 ns, giving the last whole microsecond in range, and adding 1
  // steps just past it. The lower limit is a multiple of 1000 and converts exactly.
  EXPECT_EQ(from_unix_count(kMaxUnixNanos / 1000 + 1, 1000).error(), DateError::OutOfRange);
  EXPECT_EQ(from_unix_count(kMinUnixNanos / 1000, 1000).value(),
            DateTime::from_unix_timestamp(kMinUnixSeconds, 0).value());
  // This count times 1000 does not fit 128 bits, so it must be reported as out of range and not
  // wrapped into a valid instant.
  EXPECT_EQ(from_unix_count(static_cast<i128>(~u128{0} >> 1), 1000).error(), DateError::OutOfRange);
}

}  // namespace
}  // namespace quorvane
