/*
 * Checks column::parse_utc_nanos, which reads UTC text into 64-bit nanoseconds since the epoch,
 * against a slower reference. The reference parses the text with DateTime::parse, widens the
 * instant to 128 bits and then decides whether it fits. Both the fault and, on success, the value
 * must match, so the tables below hold bare texts without expected results. Fixed texts cover
 * range ends, calendar edges and unusual shapes, and printed random instants cover the rest.
 */
#include "core/column.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/core/int128_print.h"

namespace quorvane {
namespace {

// What parse_utc_nanos must give: DateTime::parse's instant when it fits
// datetime64[ns], computed the slow way in 128 bits.
column::Fault expected_nanos(std::string_view text, std::int64_t* out) {
  const auto parsed = DateTime::parse(text);
  if (!parsed) return column::Fault::Invalid;
  const i128 nanos = unix_timestamp_nanos(parsed.value());
  // The comparison is made in 128 bits, before the cast, so an instant far outside the range
  // cannot wrap into it. The lower bound is exclusive because INT64_MIN is NaT, which leaves
  // INT64_MIN + 1 as the first accepted value.
  if (nanos <= INT64_MIN || nanos > INT64_MAX) return column::Fault::OutOfRange;
  *out = static_cast<std::int64_t>(nanos);
  return column::Fault::None;
}

void expect_agrees(std::string_view text) {
  std::int64_t want = 0;
  std::int64_t got = 0;
  const column::Fault expected = expected_nanos(text, &want);
  ASSERT_EQ(column::parse_utc_nanos(text, &got), expected) << text;
  // The value counts on success alone; what the parser leaves in got after a fault is not checked.
  if (expected == column::Fault::None) {
    EXPECT_EQ(got, want) << text;
  }
}

TEST(ParseUtcNanos, AgreesAtTheEndsOfItsYearsAndOfInt64) {
  for (const char* text : {
           "1677-09-21T00:12:43.145224192Z",  // INT64_MIN: NaT, refused
           "1677-09-21T00:12:43.145224193Z",
           "1677-12-31T23:59:59.999999999Z",
           "1678-01-01T00:00:00Z",
           "1970-01-01T00:00:00Z",
           "1969-12-31T23:59:59.999999999Z",
           "2261-12-31T23:59:59.999999999Z",
           "2262-01-01T00:00:00Z",
           "2262-04-11T23:47:16.854775807Z",
           "2262-04-11T23:47:16.854775808Z",
           "9999-12-31T23:59:59Z",
           "0000-01-01T00:00:00Z",
       }) {
    expect_agrees(text);
  }
}

TEST(ParseUtcNanos, AgreesOnLeapDaysAndMonthEnds) {
  for (const char* text : {
           "2000-02-29T12:00:00Z", "2004-02-29T12:00:00Z", "1900-02-29T12:00:00Z",
           "2100-02-29T12:00:00Z", "2023-02-29T12:00:00Z", "1700-03-01T00:00:00Z",
           "2024-03-01T00:00:00.5Z", "2023-04-31T00:00:00Z", "2023-12-31T23:59:59Z",
           "2023-13-01T00:00:00Z", "2023-00-10T00:00:00Z", "2023-01-00T00:00:00Z",
       }) {
    expect_agrees(text);
  }
}

TEST(ParseUtcNanos, AgreesOnOtherShapes) {
  for (const char* text : {
           "2024-05-06 07:08:09z", "2024-05-06T07:08:09.Z", "2024-05-06T07:08:09.1234567890Z",
           "2024-05-06T24:00:00Z", "2024-05-06T07:60:00Z", "2024-05-06T07:08:60Z",
           "+2024-05-06T07:08:09Z", "2024-5-6T7:8:9Z", "2024-05-06T07:08:09+00:00",
       }) {
    expect_agrees(text);
  }
}

TEST(ParseUtcNanos, AgreesOnRandomInstantsOfEveryFractionLength) {
  std::mt19937_64 rng(1678);
  // Seconds from 1600 to 2400, beyond both ends of datetime64[ns].
  std::uniform_int_distribution<std::int64_t> seconds(-11'676'096'000, 13'569'465'600);
  for (int i = 0; i < 200'000; ++i) {
    const int digits = i % 10;
    // With digits = 3 the loop makes step 1'000'000, so nanos is a multiple of a millisecond from
    // 0 to 999'000'000. With digits = 9 step stays 1.
    std::uint32_t step = 1;
    for (int k = digits; k < 9; ++k) step *= 10;
    const auto nanos =
        digits == 0 ? 0u : static_cast<std::uint32_t>(rng() % (1'000'000'000 / step) * step);
    const auto dt = DateTime::from_unix_timestamp(seconds(rng), static_cast<std::int32_t>(nanos));
    ASSERT_TRUE(dt.ok());
    TextSink sink;
    print(dt.value(), sink);
    expect_agrees(sink.view());
  }
}

}  // namespace
}  // namespace quorvane
