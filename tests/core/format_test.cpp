/*
 * Pins down the text that format() writes for a pattern and a set of date, time and offset fields.
 * The helpers build a FormatFields value and pass it through a fresh TextSink, so most tests
 * reduce to comparing a pattern with its expected string. Tables then cover the directives, year
 * and offset extremes and sub-second truncation. Faulty patterns and the measuring sink call
 * format() directly, because they need the returned fault or the sink itself.
 */
#include "core/format.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace quorvane {
namespace {

// The widest years a date can hold. At the upper end the week-based year no longer fits in 32
// bits.
constexpr std::int32_t kMinYear = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMaxYear = std::numeric_limits<std::int32_t>::max();

// Takes plain ints so that the tables can pass literals without narrowing errors. The values must
// form a valid date and time, since value() is called unchecked. The result carries no offset
// until a test sets one.
FormatFields fields(std::int32_t y, int mo, int d, int h = 0, int mi = 0, int s = 0,
                    std::uint32_t ns = 0) {
  return {Date::create(y, static_cast<std::uint8_t>(mo), static_cast<std::uint8_t>(d)).value(),
          Time::create(static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(mi),
                       static_cast<std::uint8_t>(s), ns)
              .value(),
          false, 0};
}

// Works on its own copy, so the caller's fields keep their state.
FormatFields with_offset(FormatFields f, std::int32_t seconds) {
  f.has_offset = true;
  f.offset_seconds = seconds;
  return f;
}

/// The formatted text; fails the test on a pattern fault.
std::string formatted(std::string_view pattern, const FormatFields& f) {
  TextSink sink;
  // The checks below are EXPECT rather than ASSERT because a fatal assertion can't be used in a
  // function that returns a value.
  const auto fault = format(pattern, f, sink);
  EXPECT_FALSE(fault.has_value()) << pattern;
  EXPECT_FALSE(sink.overflowed());
  return std::string(sink.view());
}

TEST(Format, EveryDirective) {
  // Day 31 + 29 = 60 of the year. 2024 began on a Monday, so week 1 starts on 1 January and day 60
  // falls in week 59 / 7 + 1 = 9. The offset 19'800 is 5 h 30 min.
  const FormatFields leap_day = with_offset(fields(2024, 2, 29, 13, 5, 9, 123'456'789), 19'800);
  struct Case {
    const char* pattern;
    const char* text;
  };
  constexpr Case kCases[] = {
      {"%a", "Thu"},       {"%A", "Thursday"}, {"%b", "Feb"},     {"%B", "February"},
      {"%d", "29"},        {"%m", "02"},       {"%j", "060"},     {"%y", "24"},
      {"%Y", "2024"},      {"%G", "2024"},     {"%V", "09"},      {"%u", "4"},
      {"%w", "4"},         {"%H", "13"},       {"%I", "01"},      {"%p", "PM"},
      {"%M", "05"},        {"%S", "09"},       {"%f", "123456"},  {"%N", "123456789"},
      {"%z", "+0530"},     {"%%", "%"},        {"", ""},          {"plain", "plain"},
      {"%Y-%m-%dT%H:%M:%S.%N%z", "2024-02-29T13:05:09.123456789+0530"},
      {"%%Y%%", "%Y%"},    {"\xc3\xa9t\xc3\xa9 %Y", "\xc3\xa9t\xc3\xa9 2024"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(formatted(c.pattern, leap_day), c.text);
  }
  // A NUL is text like any other.
  EXPECT_EQ(formatted(std::string_view("%d\0%m", 5), leap_day), std::string("29\0" "02", 5));
}

TEST(Format, NamesOfEveryMonthAndWeekday) {
  constexpr const char* kMonths[] = {"January", "February", "March",     "April",
                                     "May",     "June",     "July",      "August",
                                     "September", "October", "November", "December"};
  // Day 1 exists in each month, so one loop covers the table. The short name is the first three
  // letters of the long one, which for May is the whole name.
  for (int m = 1; m <= 12; ++m) {
    EXPECT_EQ(formatted("%B %b", fields(2023, m, 1)),
              std::string(kMonths[m - 1]) + " " + std::string(kMonths[m - 1]).substr(0, 3));
  }
  // 2024-01-01 was a Monday.
  constexpr const char* kDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday",
                                   "Friday", "Saturday", "Sunday"};
  // The two weekday numbers differ on Sunday alone: d = 7 gives %u 7 but %w 7 % 7 = 0.
  for (int d = 1; d <= 7; ++d) {
    const std::string name = kDays[d - 1];
    EXPECT_EQ(formatted("%A %a %u %w", fields(2024, 1, d)),
              name + " " + name.substr(0, 3) + " " + std::to_string(d) + " " +
                  std::to_string(d % 7));
  }
}

TEST(Format, TwelveHourClock) {
  struct Case {
    int hour;
    const char* text;
  };
  // Both sides of midnight and noon: hours 0 and 12 print as 12 and differ in the AM/PM mark,
  // while 13 wraps to 01.
  constexpr Case kCases[] = {{0, "12 AM"}, {1, "01 AM"}, {11, "11 AM"},
                             {12, "12 PM"}, {13, "01 PM"}, {23, "11 PM"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.hour);
    EXPECT_EQ(formatted("%I %p", fields(2024, 1, 1, c.hour)), c.text);
  }
}

TEST(Format, YearsOfEverySize) {
  struct Case {
    std::int32_t year;
    int month, day;
    const char* text;  // "%Y %y %G"
  };
  // The sign comes on top of the four padded digits, and %y takes the last two digits of the
  // magnitude: -44 gives 44, not 56. The last row needs a week-based year one above the 32-bit
  // maximum.
  constexpr Case kCases[] = {
      {2024, 6, 1, "2024 24 2024"},
      {5, 6, 1, "0005 05 0005"},
      {0, 6, 1, "0000 00 0000"},
      {-44, 6, 1, "-0044 44 -0044"},
      {-1, 6, 1, "-0001 01 -0001"},
      {12345, 6, 1, "12345 45 12345"},
      {-12345, 6, 1, "-12345 45 -12345"},
      {0, 1, 1, "0000 00 -0001"},  // in the last week of the year before
      {kMinYear, 1, 1, "-2147483648 48 -2147483648"},
      {kMaxYear, 12, 31, "2147483647 47 2147483648"},  // in week 1 of the year after
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.year);
    EXPECT_EQ(formatted("%Y %y %G", fields(c.year, c.month, c.day)), c.text);
  }
}

TEST(Format, Offsets) {
  struct Case {
    bool has_offset;
    std::int32_t seconds;
    const char* text;
  };
  // Seconds appear when they are not zero: 3'661 is 1 h 1 min 1 s, hence +010101. The sign
  // survives zero hours and minutes, as in -000030.
  constexpr Case kCases[] = {
      {false, 0, "[]"},          {true, 0, "[+0000]"},          {true, 19'800, "[+0530]"},
      {true, -3'600, "[-0100]"}, {true, 3'661, "[+010101]"},    {true, -30, "[-000030]"},
      {true, 86'400, "[+2400]"}, {true, -86'399, "[-235959]"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.seconds);
    FormatFields f = fields(2024, 1, 1);
    // Set apart from the seconds, because a missing offset prints nothing while an offset of zero
    // prints +0000.
    f.has_offset = c.has_offset;
    f.offset_seconds = c.seconds;
    EXPECT_EQ(formatted("[%z]", f), c.text);
  }
}

TEST(Format, FractionsAreTruncated) {
  // Rounding would carry 999'999'999 ns up to 1'000'000 µs, which no longer fits six digits.
  EXPECT_EQ(formatted("%f %N", fields(2024, 1, 1, 0, 0, 0, 999'999'999)), "999999 999999999");
  EXPECT_EQ(formatted("%f %N", fields(2024, 1, 1, 0, 0, 0, 999)), "000000 000000999");
  EXPECT_EQ(formatted("%f %N", fields(2024, 1, 1, 0, 0, 0, 1'000)), "000001 000001000");
}

TEST(Format, FaultsNameTheirPercent) {
  struct Case {
    std::string_view pattern;
    FormatError error;
    std::size_t at;
  };
  // The position is the byte index of the percent sign that starts the bad directive. In "%%%E"
  // the first two signs pair up as a literal, so the fault is at 2.
  constexpr Case kCases[] = {
      {"%Q", FormatError::UnknownDirective, 0},
      {"%Y-%q", FormatError::UnknownDirective, 3},
      {"%Z", FormatError::UnknownDirective, 0},
      {"%c", FormatError::UnknownDirective, 0},
      {"% ", FormatError::UnknownDirective, 0},
      {"%%%E", FormatError::UnknownDirective, 2},
      {"x%\xc3\xa9", FormatError::UnknownDirective, 1},
      {"%", FormatError::LonePercent, 0},
      {"abc%", FormatError::LonePercent, 3},
      {"%%%", FormatError::LonePercent, 2},
      {"%Q%", FormatError::UnknownDirective, 0},  // the first fault counts
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern);
    TextSink sink;
    const auto fault = format(c.pattern, fields(2024, 1, 1), sink);
    // Fatal, because the next lines dereference the optional.
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(fault->error, c.error);
    EXPECT_EQ(fault->at, c.at);
  }
  EXPECT_EQ(name(FormatError::UnknownDirective), "UnknownDirective");
  EXPECT_EQ(name(FormatError::LonePercent), "LonePercent");
}

TEST(Format, MeasuringAgreesWithPrinting) {
  // Fields chosen for long output: the eleven-character year appears twice, and -45'296 is -(12 h
  // 34 min 56 s), which adds seconds to the offset.
  const FormatFields f = with_offset(fields(kMinYear, 1, 1, 23, 59, 59, 1), -45'296);
  const std::string_view pattern = "%A, %d %B %Y (%G-W%V-%u) %I:%M:%S.%N %p %z %% literal text";
  // A measuring sink goes through the same format() call, so its size can be compared with that of
  // the sink that keeps the text.
  TextSink measure = TextSink::measuring();
  ASSERT_FALSE(format(pattern, f, measure).has_value());
  char buffer[200];
  TextSink sink(buffer, sizeof buffer);
  ASSERT_FALSE(format(pattern, f, sink).has_value());
  EXPECT_EQ(measure.size(), sink.size());
  // Equal sizes alone would also hold if both passes were wrong in the same way, so the text is
  // checked too.
  EXPECT_EQ(sink.view(),
            "Tuesday, 01 January -2147483648 (-2147483648-W01-2) 11:59:59.000000001 PM -123456 % "
            "literal text");
}

}  // namespace
}  // namespace quorvane
