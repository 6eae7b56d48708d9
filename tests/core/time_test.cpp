/*
 * Tests a time-of-day value: creation, counts since midnight, ordering, parsing and printing, then
 * a trip through print and parse for every second of a day. Most tests walk a table of cases, and
 * their expected values come from one helper that calls Time::create, so a fault there would show
 * up in nearly all of them. A second helper turns a value back into text, both as a result to
 * check and as the label on failures. The tests share no state and can run in any order.
 */
#include "core/time.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <tuple>

namespace quorvane {
namespace {

// Pass fields that form a valid time. The ints are narrowed to 8 bits before create sees them, so
// 256 would arrive as 0 and be accepted, and EXPECT_TRUE records a failure without stopping the
// call to value().
Time make(int h, int m, int s, std::uint32_t ns = 0) {
  auto r = Time::create(static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(m),
                        static_cast<std::uint8_t>(s), ns);
  EXPECT_TRUE(r.ok()) << h << ":" << m << ":" << s << "." << ns;
  return r.value();
}

// Returns an owning copy, because the sink is gone once the call ends.
std::string text(const Time& t) {
  TextSink sink;
  print(t, sink);
  return std::string(sink.view());
}

TEST(TimeCreate, ValidatesEveryField) {
  struct Case {
    int h, m, s;
    std::uint32_t ns;
    bool ok;
  };
  // Each rejected row breaks one field and leaves the others at zero, so a single missing check
  // cannot hide behind another. 255 and 4'294'967'295 are the largest values the 8-bit and 32-bit
  // parameters can carry.
  constexpr Case kCases[] = {
      {0, 0, 0, 0, true},          {23, 59, 59, 999'999'999, true},
      {24, 0, 0, 0, false},        {0, 60, 0, 0, false},
      {0, 0, 60, 0, false},        {0, 0, 0, 1'000'000'000, false},
      {255, 0, 0, 0, false},       {0, 0, 0, 4'294'967'295u, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.h << ":" << c.m << ":" << c.s << "." << c.ns);
    auto r = Time::create(static_cast<std::uint8_t>(c.h), static_cast<std::uint8_t>(c.m),
                          static_cast<std::uint8_t>(c.s), c.ns);
    // Stops here on a mismatch, so that value() and error() below are asked only of a result of
    // the matching kind.
    ASSERT_EQ(r.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(r.value().hour(), c.h);
      EXPECT_EQ(r.value().minute(), c.m);
      EXPECT_EQ(r.value().second(), c.s);
      EXPECT_EQ(r.value().nanosecond(), c.ns);
    } else {
      EXPECT_EQ(r.error(), TimeError::InvalidTime);
    }
  }
}

TEST(TimeCounts, SinceMidnight) {
  struct Case {
    Time time;
    std::uint32_t seconds;
    std::uint64_t nanos;
  };
  // For 01:02:03 and 4 ns the seconds are 3600 + 120 + 3 = 3723, and the nanoseconds are 3723 *
  // 1'000'000'000 + 4.
  const Case kCases[] = {
      {make(0, 0, 0), 0, 0},
      {make(0, 0, 0, 1), 0, 1},
      {make(12, 0, 0, 999'999'999), 43'200, 43'200'999'999'999},  // truncated, not rounded
      {make(1, 2, 3, 4), 3'723, 3'723'000'000'004},
      {make(23, 59, 59, 999'999'999), 86'399, 86'399'999'999'999},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(text(c.time));
    EXPECT_EQ(c.time.seconds_since_midnight(), c.seconds);
    EXPECT_EQ(c.time.nanos_since_midnight(), c.nanos);
  }
}

TEST(TimeOrdering, AgreesWithFieldOrder) {
  EXPECT_LT(make(12, 0, 0), make(12, 0, 0, 1));
  EXPECT_LT(make(12, 0, 0, 1), make(12, 0, 1));
  EXPECT_LT(make(12, 0, 59, 999'999'999), make(12, 1, 0));
  EXPECT_LT(make(0, 59, 59), make(1, 0, 0));

  std::mt19937_64 rng(20240101);
  // Four fields of three values give 81 times, so about one pair in 81 is fully equal. The largest
  // fraction is 2 * 499'999'999 = 999'999'998, still below a second.
  auto random_time = [&rng] {
    // Few values per field, so that equal fields are common.
    return make(static_cast<int>(rng() % 3), static_cast<int>(rng() % 3),
                static_cast<int>(rng() % 3), static_cast<std::uint32_t>(rng() % 3) * 499'999'999);
  };
  for (int i = 0; i < 20'000; ++i) {
    const Time a = random_time();
    const Time b = random_time();
    const auto fields = [](const Time& t) {
      return std::tuple(t.hour(), t.minute(), t.second(), t.nanosecond());
    };
    // A tuple compares from left to right, so the hour decides first and the nanosecond last.
    ASSERT_EQ(a <=> b, fields(a) <=> fields(b)) << text(a) << " vs " << text(b);
    ASSERT_EQ(a == b, fields(a) == fields(b));
  }
}

TEST(TimeParse, Accepted) {
  struct Case {
    const char* text;
    Time expected;
  };
  // Leading zeros are free in the first three fields, but fraction digits count from the left: .1
  // is 100'000'000 ns and .000001 is 1'000 ns.
  const Case kCases[] = {
      {"00:00:00", make(0, 0, 0)},
      {"23:59:59.999999999", make(23, 59, 59, 999'999'999)},
      {"1:2:3", make(1, 2, 3)},
      {"0012:000:0003", make(12, 0, 3)},
      {"00000000000000000000023:59:59", make(23, 59, 59)},
      {"12:00:00.1", make(12, 0, 0, 100'000'000)},
      {"12:00:00.5", make(12, 0, 0, 500'000'000)},
      {"12:00:00.000001", make(12, 0, 0, 1'000)},
      {"12:00:00.000000001", make(12, 0, 0, 1)},
      {"12:00:00.123456789", make(12, 0, 0, 123'456'789)},
      {"12:00:00.000", make(12, 0, 0)},
      {"12:00:00.000000000", make(12, 0, 0)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    auto r = Time::parse(c.text);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), c.expected);
  }
}

TEST(TimeParse, Rejected) {
  // Leading zeros do not excuse a value out of range, as 024 shows. The huge hour in the last row
  // is a multiple of 256, so a sum kept in 8 bits would wrap to 0 and pass.
  constexpr const char* kCases[] = {
      "",                  "24:00:00",          "12:60:00",       "12:00:60",
      "024:00:00",         "99:00:00",          "12:00",          "12:00:00:00",
      "12::00",            ":00:00",            "12:00:",         "::",
      "12:00:00.",         "12:00:00.1234567890", ".5",           "12:00:00.5.5",
      "12:00:00.0000000001", "12:00:00.0000000000",  // ten digits, each small in value
      " 12:00:00",         "12:00:00 ",         "+12:00:00",      "12:00:00Z",
      "12:00:00,5",        "T12:00:00",         "12:00:00.-5",    "12:00:00.+5",
      "1 :00:00",          "12:0a:00",          "12:00:00.5 ",    "12:00.5:00",
      "\xd9\xa1\xd9\xa2:00:00",  // Arabic-Indic digits
      "12:00:00.\xd9\xa5", "\xef\xbc\x91\xef\xbc\x92:00:00",  // full-width digits
      "1000000000000000000000000000000:00:00",
  };
  for (const char* text : kCases) {
    SCOPED_TRACE(text);
    auto r = Time::parse(text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), TimeError::InvalidTime);
  }
}

// Each text is copied into a heap block of exactly its length, so a read past
// the end would be caught by the address sanitizer; every prefix is tried.
TEST(TimeParse, ReadsOnlyTheGivenBytes) {
  constexpr const char* kTexts[] = {"12:34:56.789", "1:2:3", "12:00:00.", "23:59:59.999999999"};
  for (const char* full : kTexts) {
    const std::string source(full);
    for (std::size_t n = 0; n <= source.size(); ++n) {
      SCOPED_TRACE(source.substr(0, n));
      // The block has no terminator. Only the empty prefix gets a spare byte.
      std::unique_ptr<char[]> block(new char[n == 0 ? 1 : n]);
      source.copy(block.get(), n);
      auto sliced = Time::parse(std::string_view(block.get(), n));
      // A std::string keeps a NUL after its text, so a parser that relied on one could disagree
      // with the bare slice.
      auto copied = Time::parse(source.substr(0, n));
      ASSERT_EQ(sliced.ok(), copied.ok());
      if (sliced.ok()) {
        EXPECT_EQ(sliced.value(), copied.value());
      }
    }
  }
  // The byte after the slice would make the text invalid.
  const char buffer[] = "12:00:00.5x";
  // Ten bytes are exactly "12:00:00.5", leaving the x just outside.
  auto r = Time::parse(std::string_view(buffer, 10));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), make(12, 0, 0, 500'000'000));
}

TEST(TimePrint, FractionTrimmed) {
  struct Case {
    Time time;
    const char* text;
  };
  // Only zeros at the end go: 100 ns is 000000100 in nine digits and prints as .0000001, while
  // 900'000'009 keeps its inner zeros.
  const Case kCases[] = {
      {make(0, 0, 0), "00:00:00"},
      {make(9, 5, 0), "09:05:00"},
      {make(23, 59, 59, 999'999'999), "23:59:59.999999999"},
      {make(12, 0, 0, 500'000'000), "12:00:00.5"},
      {make(12, 0, 0, 1), "12:00:00.000000001"},
      {make(12, 0, 0, 123'456'000), "12:00:00.123456"},
      {make(12, 0, 0, 100), "12:00:00.0000001"},
      {make(12, 0, 0, 120'000'000), "12:00:00.12"},
      {make(1, 2, 3, 10), "01:02:03.00000001"},
      {make(1, 2, 3, 123'000'000), "01:02:03.123"},
      {make(1, 2, 3, 123'400'000), "01:02:03.1234"},
      {make(1, 2, 3, 123'450'000), "01:02:03.12345"},
      {make(1, 2, 3, 900'000'009), "01:02:03.900000009"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(text(c.time), c.text);
  }
}

TEST(TimePrint, NormalisesParsedText) {
  struct Case {
    const char* input;
    const char* printed;
  };
  constexpr Case kCases[] = {
      {"1:2:3", "01:02:03"},
      {"12:00:00.000", "12:00:00"},
      {"12:00:00.120", "12:00:00.12"},
      {"0012:000:0003.0000000", "12:00:03"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    auto r = Time::parse(c.input);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(text(r.value()), c.printed);
  }
}

// Every second of the day, each with a fraction of a different length.
TEST(TimeRoundTrip, EverySecondOfTheDay) {
  // Ten entries divide 60 evenly, so the last digit of the second picks the fraction: :00 and :10
  // get none, :01 and :11 get 1 ns. A list of another length would change that pairing.
  constexpr std::uint32_t kFractions[] = {0,          1,          10,        999'999'999,
                                          100'000'000, 123'456'789, 500'000'000, 1'000,
                                          999'000'000, 7};
  std::size_t k = 0;
  for (int h = 0; h < 24; ++h) {
    for (int m = 0; m < 60; ++m) {
      for (int s = 0; s < 60; ++s) {
        const Time t = make(h, m, s, kFractions[k++ % std::size(kFractions)]);
        auto back = Time::parse(text(t));
        // ASSERT leaves the test at the first bad time, which avoids up to 86'400 repeated
        // failures.
        ASSERT_TRUE(back.ok()) << text(t);
        ASSERT_EQ(back.value(), t) << text(t);
      }
    }
  }
}

}  // namespace
}  // namespace quorvane
