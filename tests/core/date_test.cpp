/*
 * Tests the calendar date type over its whole range of 32-bit years: creation, day counts,
 * weekdays, ordinals, printing, parsing, ISO weeks and month arithmetic. Known answers sit in
 * tables, while long runs compare the closed-form conversions with naive steppers that move one
 * day or one month at a time. Those steppers take their starting values, and the month lengths,
 * from the library itself, so the tables of known dates are what anchor them. Failures are checked
 * by error code as well as by refusal.
 */
#include "core/date.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <string>

namespace quorvane {
namespace {

// Any 32-bit year is valid, so these are the real ends of the range, and a computation that steps
// one year past them must be done in a wider type.
constexpr std::int32_t kMinYear = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMaxYear = std::numeric_limits<std::int32_t>::max();

// Month and day are narrowed to 8 bits here, so callers must pass values from 0 to 255 or they
// would wrap. A bad date is reported with EXPECT because the ASSERT macros need a function that
// returns void.
Date make(std::int32_t y, int m, int d) {
  auto r = Date::create(y, static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(d));
  EXPECT_TRUE(r.ok()) << y << "-" << m << "-" << d;
  return r.value();
}

std::string text(const Date& d) {
  TextSink sink;
  print(d, sink);
  // The text is copied out because the sink ends with this function.
  return std::string(sink.view());
}

// Evaluated at compile time, so is_leap_year must stay constexpr. The negative years check that
// the divisibility rules hold below zero: -400 is a leap year and -100 is not.
static_assert(is_leap_year(0) && is_leap_year(-4) && is_leap_year(-400) && is_leap_year(2000) &&
              is_leap_year(2024));
static_assert(!is_leap_year(-100) && !is_leap_year(1900) && !is_leap_year(2023) &&
              !is_leap_year(kMaxYear));
static_assert(is_leap_year(kMinYear));  // -2^31 is a multiple of 16 but not of 25

// An interpreter may hand out an instance whose memory it zeroed without
// calling the constructor; that memory must hold a valid date.
TEST(DateLayout, AllBitsZeroIsTheFirstDayOfYearZero) {
  // The bit_cast compiles only while Date is trivially copyable and exactly 8 bytes long. Since
  // zeroed memory must read as month 1 and day 1, the stored form cannot simply hold those numbers
  // as they are; a change of layout has to keep this.
  const Date zero = std::bit_cast<Date>(std::uint64_t{0});
  EXPECT_EQ(zero, make(0, 1, 1));
  EXPECT_EQ(zero.month(), 1);
  EXPECT_EQ(zero.day(), 1);
  EXPECT_EQ(text(zero), "0000-01-01");
}

TEST(DateCreate, ValidatesMonthAndDay) {
  struct Case {
    std::int32_t y;
    int m, d;
    bool ok;
  };
  // 1900 and 2000 separate the century rule from the 400-year rule, and 255 is the largest value
  // the 8-bit parameters can carry. Both extreme years are accepted, so create has no year limit
  // of its own.
  constexpr Case kCases[] = {
      {2024, 2, 29, true},  {2023, 2, 29, false}, {1900, 2, 29, false}, {2000, 2, 29, true},
      {2024, 4, 31, false}, {2024, 0, 1, false},  {2024, 13, 1, false}, {2024, 1, 0, false},
      {2024, 1, 31, true},  {kMinYear, 1, 1, true}, {kMaxYear, 12, 31, true}, {0, 2, 29, true},
      {2024, 255, 1, false}, {2024, 1, 255, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    auto r = Date::create(c.y, static_cast<std::uint8_t>(c.m), static_cast<std::uint8_t>(c.d));
    ASSERT_EQ(r.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(r.error(), DateError::InvalidDate);
    }
  }
}

TEST(DateDays, KnownCounts) {
  struct Case {
    std::int32_t y;
    int m, d;
    std::int64_t days;
  };
  // 2000-02-29 can be worked out by hand: 30 years of 365 days are 10950, the leap days of 1972 to
  // 1996 add 7, and 59 more days lead from 1 January to 29 February, which gives 11016. Years 0
  // and 1 lie 366 days apart because year 0 is a leap year.
  constexpr Case kCases[] = {
      {1970, 1, 1, 0},       {1969, 12, 31, -1},          {2000, 3, 1, 11017},
      {2000, 2, 29, 11016},  {9999, 12, 31, 2932896},     {1, 1, 1, -719162},
      {0, 1, 1, -719528},    {kMinYear, 1, 1, kMinDays},  {kMaxYear, 12, 31, kMaxDays},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.days);
    const Date d = make(c.y, c.m, c.d);
    EXPECT_EQ(days_since_unix_epoch(d), c.days);
    auto back = Date::from_days_since_unix_epoch(c.days);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), d);
  }
}

TEST(DateDays, RangeLimits) {
  // The first two counts are one day beyond each end. The 64-bit extremes would overflow if the
  // conversion shifted the count before checking its range.
  for (std::int64_t days : {kMaxDays + 1, kMinDays - 1, std::numeric_limits<std::int64_t>::max(),
                            std::numeric_limits<std::int64_t>::min()}) {
    SCOPED_TRACE(days);
    auto r = Date::from_days_since_unix_epoch(days);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), DateError::OutOfRange);
  }
}

// A naive stepper: one day at a time from a known date, checked against both
// conversions, the weekday succession and the ordinal.
void walk(Date start, std::int64_t steps) {
  std::int32_t y = start.year();
  int m = start.month(), d = start.day();
  std::int64_t count = days_since_unix_epoch(start);
  // The stepping below relies on the Weekday values being 0 to 6 in calendar order, wrapping from
  // 6 to 0.
  int wd = static_cast<int>(weekday(start));
  int ord = ordinal(start);
  for (std::int64_t i = 0; i < steps; ++i) {
    const Date expected = make(y, m, d);
    auto from = Date::from_days_since_unix_epoch(count);
    ASSERT_TRUE(from.ok());
    ASSERT_EQ(from.value(), expected) << count;
    ASSERT_EQ(days_since_unix_epoch(expected), count);
    ASSERT_EQ(static_cast<int>(weekday(expected)), wd);
    ASSERT_EQ(ordinal(expected), ord);
    // Leaves before stepping past the last day checked. A walk that ends on 31 December of the
    // greatest year would otherwise overflow y in the step that follows.
    if (i + 1 == steps) break;
    ++count;
    wd = (wd + 1) % 7;
    ++ord;
    // From 2024-02-29, d becomes 30, which exceeds 29, so the next day is 1 March. The ordinal
    // runs on across months and restarts only with the year.
    if (++d > days_in_month(y, static_cast<std::uint8_t>(m))) {
      d = 1;
      if (++m > 12) {
        m = 1;
        ++y;
        ord = 1;
      }
    }
  }
}

TEST(DateDays, WalkTwentyThousandYearsAroundEpoch) {
  // The 20001 years from -10000 to 10000 are counted at 366 days each, which overshoots their true
  // length, so the walk passes the end of year 10000 by some 40 years.
  walk(make(-10000, 1, 1), 20001LL * 366);
}

TEST(DateDays, WalkAtBothEndsOfRange) {
  // Starts on the very first day of the range. The first year is a leap year and the next two are
  // not, so 3 * 366 steps cover all three and two days more.
  walk(make(kMinYear, 1, 1), 3 * 366);
  walk(make(kMaxYear - 2, 1, 1), 3 * 365);  // none of the three is a leap year
}

TEST(DateDays, WalkAcrossTheEndsOfThe32BitConversion) {
  // Day counts from -12699422 to 1061042401 convert in 32-bit arithmetic,
  // the rest in 64-bit; the naive stepper checks both sides of each end.
  for (std::int64_t end : {std::int64_t{-12699422}, std::int64_t{1061042401}}) {
    SCOPED_TRACE(end);
    // Starts 800 days before the boundary, so the 1600 days checked straddle it.
    walk(Date::from_days_since_unix_epoch(end - 800).value(), 1600);
  }
}

TEST(DateDays, RandomRoundTripOverWholeRange) {
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 200000; ++i) {
    // A linear congruential generator with a fixed seed, so a failure can be repeated. Its lowest
    // bits have short periods, and the shift by 11 below drops them; the 53 bits left still far
    // exceed the number of days in the range.
    state = state * 6364136223846793005u + 1442695040888963407u;
    const std::int64_t days =
        kMinDays + static_cast<std::int64_t>((state >> 11) % static_cast<std::uint64_t>(kMaxDays - kMinDays + 1));
    auto d = Date::from_days_since_unix_epoch(days);
    ASSERT_TRUE(d.ok());
    ASSERT_EQ(days_since_unix_epoch(d.value()), days);
    // The same random days also test that parse undoes print, including years that are negative or
    // longer than four digits.
    auto parsed = Date::parse(text(d.value()));
    ASSERT_TRUE(parsed.ok()) << text(d.value());
    ASSERT_EQ(parsed.value(), d.value());
  }
}

TEST(DateAddDays, StepsAndOverflow) {
  EXPECT_EQ(add_days(make(2024, 2, 28), 1).value(), make(2024, 2, 29));
  EXPECT_EQ(add_days(make(2024, 3, 1), -1).value(), make(2024, 2, 29));
  EXPECT_EQ(add_days(make(1970, 1, 1), -1).value(), make(1969, 12, 31));
  // The 365 days after 29 February 2024 contain no other leap day, so the sum stops one day short
  // of 1 March 2025.
  EXPECT_EQ(add_days(make(2024, 2, 29), 365).value(), make(2025, 2, 28));
  struct Case {
    Date from;
    std::int64_t days;
  };
  // The last two rows differ in kind. 1970-01-01 is day 0, so adding INT64_MIN gives a sum that
  // fits 64 bits but lies out of range, while 2024-01-01 is day 19723, so adding INT64_MAX would
  // overflow the sum itself.
  const Case kFailures[] = {
      {make(kMaxYear, 12, 31), 1},
      {make(kMinYear, 1, 1), -1},
      {make(1970, 1, 1), std::numeric_limits<std::int64_t>::min()},
      {make(2024, 1, 1), std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& c : kFailures) {
    SCOPED_TRACE(c.days);
    auto r = add_days(c.from, c.days);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), DateError::OutOfRange);
  }
}

TEST(DateWeekday, KnownDays) {
  struct Case {
    std::int32_t y;
    int m, d;
    Weekday w;
  };
  // Dates before 1970 have negative day counts, where a plain % 7 gives a negative remainder:
  // 1969-12-31 is day -1 and must still come out as Wednesday.
  constexpr Case kCases[] = {
      {1970, 1, 1, Weekday::Thursday}, {1, 1, 1, Weekday::Monday},
      {2000, 2, 29, Weekday::Tuesday}, {1969, 12, 31, Weekday::Wednesday},
      {0, 1, 1, Weekday::Saturday},    {-1, 12, 31, Weekday::Friday},
      {2024, 1, 15, Weekday::Monday},  {2024, 1, 21, Weekday::Sunday},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    EXPECT_EQ(weekday(make(c.y, c.m, c.d)), c.w);
  }
  EXPECT_EQ(number_from_monday(Weekday::Monday), 1);
  EXPECT_EQ(number_from_monday(Weekday::Sunday), 7);
  EXPECT_EQ(name(Weekday::Wednesday), "Wednesday");
}

TEST(DateOrdinal, MonthStartsAndYearEnds) {
  EXPECT_EQ(ordinal(make(2024, 12, 31)), 366);
  EXPECT_EQ(ordinal(make(2023, 12, 31)), 365);
  // 31 + 29 + 1 = 61 in a leap year and 60 otherwise; the leap day shifts the ordinals from March
  // on.
  EXPECT_EQ(ordinal(make(2024, 3, 1)), 61);
  EXPECT_EQ(ordinal(make(2023, 3, 1)), 60);
  EXPECT_EQ(ordinal(make(2023, 1, 1)), 1);
}

TEST(DateOrdering, ByDay) {
  EXPECT_LT(make(-1, 12, 31), make(0, 1, 1));
  EXPECT_LT(make(0, 1, 1), make(1, 1, 1));
  EXPECT_LT(make(2024, 1, 31), make(2024, 2, 1));
  // The two years differ by 2^32 - 1, so an ordering that subtracted them in 32 bits would get
  // this wrong. The year must also outweigh the later month.
  EXPECT_GT(make(kMaxYear, 1, 1), make(kMinYear, 12, 31));
  EXPECT_EQ(make(2024, 1, 1) <=> make(2024, 1, 1), std::strong_ordering::equal);
}

TEST(DatePrint, YearPadding) {
  struct Case {
    std::int32_t y;
    int m, d;
    const char* text;
  };
  // The minus sign counts towards the minimum width of four: -5 prints as -005, not -0005. Longer
  // years print in full, without a plus sign.
  constexpr Case kCases[] = {
      {2024, 1, 5, "2024-01-05"},      {5, 1, 1, "0005-01-01"},
      {0, 1, 1, "0000-01-01"},         {-5, 12, 31, "-005-12-31"},
      {-50, 1, 1, "-050-01-01"},       {-500, 1, 1, "-500-01-01"},
      {-5000, 1, 1, "-5000-01-01"},    {12345, 6, 7, "12345-06-07"},
      {999, 1, 9, "0999-01-09"},       {-999, 1, 9, "-999-01-09"},
      {-1000, 1, 9, "-1000-01-09"},    {kMinYear, 1, 1, "-2147483648-01-01"},
      {kMaxYear, 12, 31, "2147483647-12-31"}, {9999, 12, 31, "9999-12-31"},
      {10000, 1, 1, "10000-01-01"},    {-1, 1, 1, "-001-01-01"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(text(make(c.y, c.m, c.d)), c.text);
  }
}

TEST(DateParse, Accepted) {
  struct Case {
    const char* text;
    std::int32_t y;
    int m, d;
  };
  // Only the year may carry a sign. Fields may be short or padded with extra zeros, so a digit
  // count alone cannot decide overflow: the last text has far more digits than a 32-bit year
  // needs, yet its value fits. The least year also has a magnitude one greater than a positive
  // 32-bit integer can hold.
  constexpr Case kCases[] = {
      {"2024-01-15", 2024, 1, 15},         {"2024-1-5", 2024, 1, 5},
      {"+2024-01-15", 2024, 1, 15},        {"00002024-001-0015", 2024, 1, 15},
      {"-0001-01-01", -1, 1, 1},           {"-005-12-31", -5, 12, 31},
      {"12345-06-07", 12345, 6, 7},        {"2147483647-12-31", kMaxYear, 12, 31},
      {"-2147483648-01-01", kMinYear, 1, 1}, {"-0-02-29", 0, 2, 29},
      {"0-1-1", 0, 1, 1},                  {"-00000000000000000002147483648-1-1", kMinYear, 1, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    auto r = Date::parse(c.text);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), make(c.y, c.m, c.d));
  }
}

TEST(DateParse, Rejected) {
  // A year just past either end is reported as InvalidDate, unlike a day count out of range. The
  // month with 22 digits must be refused rather than wrap round to some valid number.
  constexpr const char* kCases[] = {
      "",           "-",           "+",           "1",          "--",
      "2023-02-29", "1900-02-29",  "2024-13-01",  "2024-00-10", "2024-04-31",
      "2024-01-15T00:00", " 2024-01-15", "2024-01-15 ", "2024/01/15", "20240115",
      "2024-01",    "2024-01-15-", "+-2024-01-01", "2024-+1-01", "2147483648-01-01",
      "-2147483649-01-01", "2024--01",  "-2024-01",   "--1-1",      "2024-1-",
      "2024--1-1",  "-1-1",        "+-1-1",       "2024-01-1x", "2024-0x-01",
      "2024-01-32", "2024-1000000000000000000000-1", "\xd9\xa2\xd9\xa0-01-01",
  };
  for (const char* text : kCases) {
    SCOPED_TRACE(text);
    auto r = Date::parse(text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), DateError::InvalidDate);
  }
}

TEST(DateParse, StopsAtGivenLength) {
  // The character after the view is another digit, so a parser that read on would see day 159
  // instead of 15.
  const char buffer[] = "2024-01-159";
  auto r = Date::parse(std::string_view(buffer, 10));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), make(2024, 1, 15));
}


// ISO week dates against a stepper that knows only the definition: a week
// runs Monday to Sunday and belongs to the year of its Thursday.
TEST(DateIsoWeek, EveryDayOfTwentyThousandYearsAgainstStepper) {
  Date date = make(-10000, 1, 1);
  IsoWeekDate expected = iso_week_date(date);
  // The anchor itself, from the definition: 1 January is in week 1 exactly
  // when it falls on Monday to Thursday.
  const std::uint8_t first_weekday = number_from_monday(weekday(date));
  // If the first of January falls on Friday to Sunday, its week's Thursday lies in the year
  // before, so the day belongs to the last week of year -10001.
  ASSERT_EQ(expected.weekday, first_weekday);
  ASSERT_EQ(expected.year, first_weekday <= 4 ? -10000 : -10001);
  ASSERT_EQ(expected.week, first_weekday <= 4 ? 1 : iso_weeks_in_year(-10001));
  const Date end = make(10000, 12, 31);
  while (date != end) {
    date = add_days(date, 1).value();
    // date has already moved on while expected still describes the day before. A 7 here therefore
    // means that date is a Monday, and its Thursday is three days ahead. After Sunday 2021-01-03,
    // in week 53 of 2020, comes Monday 2021-01-04, whose Thursday is in 2021, so the result is
    // week 1, day 1 of 2021.
    if (expected.weekday == 7) {
      const std::int32_t thursday_year = add_days(date, 3).value().year();
      if (thursday_year != expected.year) {
        // The week that just ended was the last of its ISO year, so its number has to equal the
        // year's week count. This ties iso_weeks_in_year to the stepper.
        ASSERT_EQ(expected.week, iso_weeks_in_year(expected.year)) << expected.year;
        expected = {thursday_year, 1, 1};
      } else {
        expected = {expected.year, static_cast<std::uint8_t>(expected.week + 1), 1};
      }
    } else {
      ++expected.weekday;
    }
    const IsoWeekDate got = iso_week_date(date);
    ASSERT_EQ(got, expected) << text(date);
    const auto back = from_iso_week_date(got.year, got.week, got.weekday);
    ASSERT_TRUE(back.ok()) << text(date);
    ASSERT_EQ(back.value(), date);
  }
}

TEST(DateIsoWeek, KnownDatesAndRangeEnds) {
  struct Case {
    Date date;
    IsoWeekDate iso;
  };
  // The ISO year can differ from the calendar year in either direction: 2008-12-29 is a Monday
  // whose Thursday is 2009-01-01, so it opens 2009. At the upper end it reaches one past the
  // 32-bit range, which is why it needs a wider type.
  const Case kCases[] = {
      {make(1970, 1, 1), {1970, 1, 4}},
      {make(1969, 12, 31), {1970, 1, 3}},
      {make(2008, 12, 29), {2009, 1, 1}},
      {make(2010, 1, 3), {2009, 53, 7}},
      {make(2024, 2, 29), {2024, 9, 4}},
      {make(0, 1, 1), {-1, 52, 6}},
      // The first day of the range is a Tuesday in week 1 of its year; the
      // last is a Tuesday in week 1 of the year after the range.
      {make(kMinYear, 1, 1), {kMinYear, 1, 2}},
      {make(kMaxYear, 12, 30), {std::int64_t{kMaxYear} + 1, 1, 1}},
      {make(kMaxYear, 12, 31), {std::int64_t{kMaxYear} + 1, 1, 2}},
      {make(kMaxYear, 12, 29), {kMaxYear, 52, 7}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(text(c.date));
    EXPECT_EQ(iso_week_date(c.date), c.iso);
    const auto back = from_iso_week_date(c.iso.year, c.iso.week, c.iso.weekday);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), c.date);
  }
}

TEST(DateIsoWeek, RefusesImpossibleWeeksAndDaysBeyondTheRange) {
  struct Case {
    std::int64_t year, week, weekday;
    IsoWeekDateError error;
  };
  constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
  // The fields are 64-bit so that values such as -1 and 255 arrive unchanged and must be refused
  // as they are, not after narrowing. The weekday is judged before the range too, so OutOfRange is
  // expected only for a week and day that are valid in themselves. Day 3 of week 1 after the
  // greatest year is the first day too late, as the range ends on day 2.
  constexpr Case kCases[] = {
      {2024, 0, 1, IsoWeekDateError::InvalidWeek},
      {2021, 53, 1, IsoWeekDateError::InvalidWeek},  // a 52-week year
      {2020, 54, 1, IsoWeekDateError::InvalidWeek},
      {2020, 255, 1, IsoWeekDateError::InvalidWeek},
      {2020, -1, 1, IsoWeekDateError::InvalidWeek},
      {2020, kMin64, 1, IsoWeekDateError::InvalidWeek},
      {2020, kMax64, kMax64, IsoWeekDateError::InvalidWeek},
      {2020, 0, 0, IsoWeekDateError::InvalidWeek},  // the week is checked first
      {2024, 1, 0, IsoWeekDateError::InvalidWeekday},
      {2024, 1, 8, IsoWeekDateError::InvalidWeekday},
      {2024, 1, 255, IsoWeekDateError::InvalidWeekday},
      {2024, 1, -1, IsoWeekDateError::InvalidWeekday},
      {2024, 1, kMin64, IsoWeekDateError::InvalidWeekday},
      {kMinYear, 1, 1, IsoWeekDateError::OutOfRange},  // Monday 31 December of the year before
      {std::int64_t{kMaxYear} + 1, 1, 3, IsoWeekDateError::OutOfRange},
      {std::int64_t{kMinYear} - 1, 52, 7, IsoWeekDateError::OutOfRange},
      {std::int64_t{kMaxYear} + 2, 1, 1, IsoWeekDateError::OutOfRange},
      {kMin64, 1, 1, IsoWeekDateError::OutOfRange},
      {kMax64, 1, 1, IsoWeekDateError::OutOfRange},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.year << "-W" << c.week << "-" << c.weekday);
    const auto r = from_iso_week_date(c.year, c.week, c.weekday);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(from_iso_week_date(2020, 53, 7).value(), make(2021, 1, 3));
}

TEST(DateIsoWeek, WeeksInYearFollowTheFourHundredYearCycle) {
  // 71 of every 400 years have 53 weeks, wherever the cycle starts.
  for (const std::int64_t start : {std::int64_t{-2147483649}, std::int64_t{0}, std::int64_t{1601},
                                   std::int64_t{2147483249}}) {
    int long_years = 0;
    // 400 years hold 146097 days, exactly 20871 weeks, and 20871 - 400 * 52 = 71. The first and
    // last starts take the count one year beyond each end of the 32-bit years, hence the 64-bit y.
    for (std::int64_t y = start; y < start + 400; ++y) long_years += iso_weeks_in_year(y) == 53;
    EXPECT_EQ(long_years, 71) << start;
  }
}

TEST(DateIsoWeek, ErrorNames) {
  EXPECT_EQ(name(IsoWeekDateError::InvalidWeek), "InvalidWeek");
  EXPECT_EQ(name(IsoWeekDateError::InvalidWeekday), "InvalidWeekday");
  EXPECT_EQ(name(IsoWeekDateError::OutOfRange), "OutOfRange");
}

// Months added one at a time by a naive stepper, the day clamped at the end.
Date step_months(Date d, int months) {
  int year = d.year(), month = d.month();
  for (int i = 0; i < std::abs(months); ++i) {
    month += months > 0 ? 1 : -1;
    if (month == 13) month = 1, ++year;
    if (month == 0) month = 12, --year;
  }
  // The day is clamped once, against the final month. Two months after 2024-01-31 is 2024-03-31;
  // clamping on the way through February would give 29 March.
  const auto length = days_in_month(year, static_cast<std::uint8_t>(month));
  return Date::create(year, static_cast<std::uint8_t>(month), std::min(d.day(), length)).value();
}

TEST(DateAddMonths, AgainstANaiveStepperOverEightYears) {
  for (std::int64_t days = -1000; days < 2000; days += 1) {
    const Date d = Date::from_days_since_unix_epoch(days).value();
    for (int months = -30; months <= 30; ++months) {
      // Packs both loop variables into one number. Since months stays within 30 of zero, rounding
      // to the nearest hundred recovers them: 497 is day 5 with months -3.
      SCOPED_TRACE(days * 100 + months);
      ASSERT_EQ(add_months(d, months).value(), step_months(d, months));
    }
  }
}

TEST(DateAddMonths, RangeEnds) {
  const Date last = Date::create(2147483647, 12, 31).value();
  const Date first = Date::create(-2147483648, 1, 31).value();
  EXPECT_EQ(add_months(last, 1).error(), DateError::OutOfRange);
  EXPECT_EQ(add_months(first, -1).error(), DateError::OutOfRange);
  EXPECT_EQ(add_months(first, INT64_MIN).error(), DateError::OutOfRange);
  EXPECT_EQ(add_months(last, INT64_MAX).error(), DateError::OutOfRange);
  // The least year is a leap year, so 31 January is clamped to the 29th.
  EXPECT_EQ(add_months(first, 1).value(), Date::create(-2147483648, 2, 29).value());
  EXPECT_EQ(add_years(last, 1).error(), DateError::OutOfRange);
  EXPECT_EQ(add_years(first, INT64_MIN).error(), DateError::OutOfRange);
  // UINT32_MAX is exactly the distance between the least and greatest years, so this one valid
  // step spans the whole range and needs a count wider than 32 bits.
  EXPECT_EQ(add_years(first, std::int64_t{UINT32_MAX}).value(),
            Date::create(2147483647, 1, 31).value());
  EXPECT_EQ(days_until(Date::create(-2147483648, 1, 1).value(), last), kMaxDays - kMinDays);
}

}  // namespace
}  // namespace quorvane
