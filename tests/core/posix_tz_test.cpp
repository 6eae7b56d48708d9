/*
 * Checks PosixTz, which reads POSIX time zone strings and works out offsets and the instants at
 * which they change. The checks build on one another. The yearly start and end instants are
 * compared with known dates and with a day-by-day calendar walk, and reference_offset() then uses
 * those instants to judge offset_at(). In turn offset_at() judges changes_in(), whose short spans
 * judge for_each_change() over a long one. When several tests fail, begin with the earliest link
 * in that chain. Most of the later tests run over the shared table kRules.
 */
#include "core/posix_tz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/datetime.h"

namespace quorvane {
namespace {

constexpr std::int64_t kDay = 86400;

// A refused text is recorded as a failure and replaced by a default PosixTz, so the caller goes on
// with a zone it did not ask for.
PosixTz parsed(std::string_view text) {
  const auto r = PosixTz::parse(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r ? "" : name(r.error()));
  return r ? r.value() : PosixTz();
}

// A UTC date and time ("2024-03-10T07:00:00").
std::int64_t instant(std::string_view text) {
  // The added Z marks the text as UTC. If it does not parse, the failure is recorded and 0 is
  // returned, which is also the valid instant 1970-01-01T00:00:00.
  const auto r = DateTime::parse(std::string(text) + "Z");
  EXPECT_TRUE(r.ok()) << text;
  return r ? unix_timestamp(r.value()) : 0;
}

TEST(PosixTzParse, Fields) {
  using K = PosixRule::Kind;
  struct Case {
    std::string_view text;
    std::string_view std_name;
    // Seconds ahead of UTC, the reverse of the sign in the text: EST+5 is five hours behind and
    // becomes -18000.
    std::int32_t std_offset;
    std::string_view dst_name;  // empty: no daylight time
    std::int32_t dst_offset;
    PosixRule start, end;
  };
  constexpr PosixRule kNone{};
  // A rule lists its kind, month, week, weekday, day and time in seconds, and the parts its kind
  // does not use are zero. A rule without a time means 02:00, hence 7200. Daylight time without an
  // offset is one hour ahead of standard, so -18000 gives -14400. Angle brackets are not part of
  // the name. A minus sign before a time covers its minutes and seconds as well.
  const Case cases[] = {
      {"UTC0", "UTC", 0, "", 0, kNone, kNone},
      {"<+0330>-3:30", "+0330", 12600, "", 0, kNone, kNone},
      {"<-00>0", "-00", 0, "", 0, kNone, kNone},
      {"EST+5", "EST", -18000, "", 0, kNone, kNone},
      {"XXX-24", "XXX", 86400, "", 0, kNone, kNone},
      {"XXX24", "XXX", -86400, "", 0, kNone, kNone},
      {"XXX1:02:03", "XXX", -3723, "", 0, kNone, kNone},
      {"EST5EDT,M3.2.0,M11.1.0", "EST", -18000, "EDT", -14400,
       {K::MonthWeekDay, 3, 2, 0, 0, 7200}, {K::MonthWeekDay, 11, 1, 0, 0, 7200}},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "CET", 3600, "CEST", 7200,
       {K::MonthWeekDay, 3, 5, 0, 0, 7200}, {K::MonthWeekDay, 10, 5, 0, 0, 10800}},
      // Negative daylight saving: standard time is the summer one.
      {"IST-1GMT0,M10.5.0,M3.5.0/1", "IST", 3600, "GMT", 0,
       {K::MonthWeekDay, 10, 5, 0, 0, 7200}, {K::MonthWeekDay, 3, 5, 0, 0, 3600}},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "-02", -7200, "-01", -3600,
       {K::MonthWeekDay, 3, 5, 0, 0, -3600}, {K::MonthWeekDay, 10, 5, 0, 0, 0}},
      {"LHST-10:30LHDT-11,M10.1.0,M4.1.0", "LHST", 37800, "LHDT", 39600,
       {K::MonthWeekDay, 10, 1, 0, 0, 7200}, {K::MonthWeekDay, 4, 1, 0, 0, 7200}},
      {"EST5EDT4,J60/0,300/+167", "EST", -18000, "EDT", -14400,
       {K::JulianNoLeap, 0, 0, 0, 60, 0}, {K::ZeroBased, 0, 0, 0, 300, 167 * 3600}},
      {"AAA0BBB,0/0,J365/25", "AAA", 0, "BBB", 3600, {K::ZeroBased, 0, 0, 0, 0, 0},
       {K::JulianNoLeap, 0, 0, 0, 365, 25 * 3600}},
      {"AAA0BBB,365/-167:59:59,M12.5.6/167", "AAA", 0, "BBB", 3600,
       {K::ZeroBased, 0, 0, 0, 365, -(167 * 3600 + 59 * 60 + 59)},
       {K::MonthWeekDay, 12, 5, 6, 0, 167 * 3600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = PosixTz::parse(c.text);
    ASSERT_TRUE(r.ok()) << name(r.error());
    const PosixTz& tz = r.value();
    EXPECT_EQ(tz.standard().abbreviation, c.std_name);
    EXPECT_EQ(tz.standard().utc_offset_seconds, c.std_offset);
    EXPECT_FALSE(tz.standard().is_dst);
    EXPECT_EQ(tz.has_dst(), !c.dst_name.empty());
    // A zone without daylight time has no rules to compare, so the kNone entries in the table are
    // placeholders.
    if (!tz.has_dst()) continue;
    EXPECT_EQ(tz.daylight().abbreviation, c.dst_name);
    EXPECT_EQ(tz.daylight().utc_offset_seconds, c.dst_offset);
    EXPECT_TRUE(tz.daylight().is_dst);
    EXPECT_TRUE(tz.start_rule() == c.start);
    EXPECT_TRUE(tz.end_rule() == c.end);
  }
}

TEST(PosixTzParse, Refusals) {
  struct Case {
    std::string_view text;
    ZoneError expected;
  };
  // The error tells which part of the text failed. "UTC0 " is refused as a name, because whatever
  // follows the standard offset is read as the daylight name. Digit limits follow the longest
  // legal value: 24 allows two hour digits in an offset, so 001 is refused, while 167 allows three
  // in a rule, so 0002 is refused.
  const Case cases[] = {
      {"", ZoneError::InvalidTzName},
      {"UT0", ZoneError::InvalidTzName},
      {"<UT>0", ZoneError::InvalidTzName},
      {"<UTC0", ZoneError::InvalidTzName},
      {"<U_C>0", ZoneError::InvalidTzName},
      {"0", ZoneError::InvalidTzName},
      {"UTC", ZoneError::InvalidTzOffset},
      {"UTC+", ZoneError::InvalidTzOffset},
      {"UTC25", ZoneError::InvalidTzOffset},
      {"UTC24:00:01", ZoneError::InvalidTzOffset},
      {"UTC1:60", ZoneError::InvalidTzOffset},
      {"UTC1:00:60", ZoneError::InvalidTzOffset},
      {"UTC1:", ZoneError::InvalidTzOffset},
      {"UTC0 ", ZoneError::InvalidTzName},
      {"EST5ED,M3.2.0,M11.1.0", ZoneError::InvalidTzName},
      {"EST5EDT25,M3.2.0,M11.1.0", ZoneError::InvalidTzOffset},
      // Daylight time one hour ahead of an offset of 24 hours would pass 24 hours.
      {"XXX-24YYY,M3.2.0,M11.1.0", ZoneError::InvalidTzOffset},
      {"EST5EDT", ZoneError::InvalidTzRule},
      {"EST5EDT,M3.2.0", ZoneError::InvalidTzRule},
      {"EST5EDT,M3.2.0,", ZoneError::InvalidTzRule},
      {"EST5EDT,M3.2.0,M11.1.0,", ZoneError::InvalidTzRule},
      {"EST5EDT,M3.2.0,M11.1.0x", ZoneError::InvalidTzRule},
      {"EST5EDT,M0.2.0,M11.1.0", ZoneError::InvalidTzRule},
      {"EST5EDT,M13.2.0,M11.1.0", ZoneError::InvalidTzRule},
      {"EST5EDT,M3.0.0,M11.1.0", ZoneError::InvalidTzRule},
      {"EST5EDT,M3.6.0,M11.1.0", ZoneError::InvalidTzRule},
      {"EST5EDT,M3.2.7,M11.1.0", ZoneError::InvalidTzRule},
      {"EST5EDT,M3.2,M11.1.0", ZoneError::InvalidTzRule},
      {"EST5EDT,J0,J100", ZoneError::InvalidTzRule},
      {"EST5EDT,J366,J100", ZoneError::InvalidTzRule},
      {"EST5EDT,366,100", ZoneError::InvalidTzRule},
      {"EST5EDT,1/168,100", ZoneError::InvalidTzRule},
      {"EST5EDT,1/-168,100", ZoneError::InvalidTzRule},
      {"EST5EDT,1/,100", ZoneError::InvalidTzRule},
      {"EST5EDT,1/1:60,100", ZoneError::InvalidTzRule},
      {"EST5EDT,99999999999999999999,100", ZoneError::InvalidTzRule},
      // Digits beyond those of the longest value are refused, even zeros.
      {"UTC001", ZoneError::InvalidTzOffset},
      {"UTC1:001", ZoneError::InvalidTzOffset},
      {"EST5EDT,M003.2.0,M11.1.0", ZoneError::InvalidTzRule},
      {"EST5EDT,M3.02.0,M11.1.0", ZoneError::InvalidTzRule},
      {"EST5EDT,J0060,100", ZoneError::InvalidTzRule},
      {"EST5EDT,60/0002,100", ZoneError::InvalidTzRule},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = PosixTz::parse(c.text);
    // The assertion must come before error() is read, and it ends the whole test at the first text
    // wrongly accepted.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(name(r.error()), name(c.expected));
  }
}

TEST(PosixTzRules, StartAndEndOfKnownYears) {
  struct Case {
    std::string_view tz;
    std::int64_t year;
    // The start is given in standard time and the end in daylight time. For EST5EDT, 02:00 at five
    // hours behind is 07:00 UTC, and 02:00 at four hours behind is 06:00 UTC.
    std::string_view start, end;  // UTC
  };
  // A time may carry a change into another day: J1/167 is 1 January plus 6 days and 23 hours,
  // which is 7 January at 23:00. J365/-167 is 24 December at 01:00 daylight time, or 00:00 UTC. A
  // start may also come later in the year than the end, as in the IST and NZST rows.
  const Case cases[] = {
      {"EST5EDT,M3.2.0,M11.1.0", 2024, "2024-03-10T07:00:00", "2024-11-03T06:00:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 2024, "2024-03-31T01:00:00", "2024-10-27T01:00:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 2100, "2100-03-28T01:00:00", "2100-10-31T01:00:00"},
      {"IST-1GMT0,M10.5.0,M3.5.0/1", 2024, "2024-10-27T01:00:00", "2024-03-31T01:00:00"},
      {"NZST-12NZDT,M9.5.0,M4.1.0/3", 2024, "2024-09-28T14:00:00", "2024-04-06T14:00:00"},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 2024, "2024-03-31T01:00:00", "2024-10-27T01:00:00"},
      // The fifth week is the last; the first week starts on the 1st.
      {"AAA0BBB,M2.5.4/0,M5.5.3/0", 2024, "2024-02-29T00:00:00", "2024-05-28T23:00:00"},
      {"AAA0BBB,M2.5.4/0,M5.1.3/0", 2023, "2023-02-23T00:00:00", "2023-05-02T23:00:00"},
      // Jn never counts 29 February; n does.
      {"AAA0BBB,J60/0,59/0", 2024, "2024-03-01T00:00:00", "2024-02-28T23:00:00"},
      {"AAA0BBB,J60/0,59/0", 2023, "2023-03-01T00:00:00", "2023-02-28T23:00:00"},
      {"AAA0BBB,J365/0,365/0", 2024, "2024-12-31T00:00:00", "2024-12-30T23:00:00"},
      // Times up to a week either way of midnight.
      {"AAA0BBB,J1/167,J365/-167", 2024, "2024-01-07T23:00:00", "2024-12-24T00:00:00"},
      {"AAA0BBB,J1/167,J365/-167", -2147483648, "-2147483648-01-07T23:00:00",
       "-2147483648-12-24T00:00:00"},
      {"AAA0BBB,J1/167,J365/-167", 2147483647, "2147483647-01-07T23:00:00",
       "2147483647-12-24T00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tz << " " << c.year);
    const PosixTz tz = parsed(c.tz);
    EXPECT_EQ(tz.start_in_year(c.year), instant(c.start));
    EXPECT_EQ(tz.end_in_year(c.year), instant(c.end));
  }
}

TEST(PosixTzRules, ChangesJustOutsideTheRangeOfYears) {
  // A week before the first day of the range, and a week after the last.
  const PosixTz tz = parsed("AAA0BBB,J1/-167,J365/167");
  // The results are plain seconds and may lie where no valid Date exists, so they are compared as
  // numbers and not through instant().
  EXPECT_EQ(tz.start_in_year(-2147483648), kMinUnixSeconds - 167 * 3600);
  // kMaxUnixSeconds + 1 - kDay is midnight at the start of the last day. The rule adds 167 hours,
  // and the last 3600 comes off because the end is given in daylight time, one hour ahead of UTC.
  EXPECT_EQ(tz.end_in_year(2147483647), kMaxUnixSeconds + 1 - kDay + 167 * 3600 - 3600);
}

// The same days found by walking the calendar a day at a time.
std::int64_t walked_rule_day(const PosixRule& rule, std::int32_t year) {
  const std::int64_t first = days_since_unix_epoch(Date::create(year, 1, 1).value());
  if (rule.kind == PosixRule::Kind::ZeroBased) return first + rule.day;
  std::int64_t day = first;
  if (rule.kind == PosixRule::Kind::JulianNoLeap) {
    // The continue steps to the next day without counting, so 29 February takes no number: in
    // 2024, 28 February is 59 and 1 March is 60. The loop has no other exit than the return, so
    // rule.day must be at least 1.
    for (int counted = 1;; ++day) {
      const Date d = Date::from_days_since_unix_epoch(day).value();
      if (d.month() == 2 && d.day() == 29) continue;
      if (counted++ == rule.day) return day;
    }
  }
  std::int64_t found = 0;
  int seen = 0;
  for (std::uint8_t d = 1; d <= days_in_month(year, rule.month); ++d) {
    const Date date = Date::create(year, rule.month, d).value();
    // Numbers from Monday run from 1 to 7, while the rules count Sunday as 0. The remainder turns
    // 7 into 0 and leaves the other days alone.
    if ((number_from_monday(weekday(date)) % 7) != rule.weekday) continue;
    found = days_since_unix_epoch(date);
    // Stops at the week asked for. If the month has only four such weekdays, week 5 never stops
    // the loop and found keeps the last one, which is what week 5 means.
    if (++seen == rule.week) break;
  }
  return found;
}

TEST(PosixTzRules, EveryRuleAgainstACalendarWalk) {
  std::vector<std::int32_t> years;
  // This stretch holds 1900 and 2100, which have no 29 February, and 2000, which has one.
  for (std::int32_t y = 1896; y <= 2104; ++y) years.push_back(y);
  for (const std::int32_t y : {-2147483647, -2147483248, -1, 0, 1, 2147483647}) {
    years.push_back(y);
  }
  std::vector<std::string> rules;
  for (int m = 1; m <= 12; ++m) {
    for (int w = 1; w <= 5; ++w) {
      for (int d = 0; d <= 6; ++d) {
        // The longest rule, such as M12.5.6, takes 7 characters and a terminator, so 16 bytes are
        // enough.
        char rule[16];
        std::snprintf(rule, sizeof rule, "M%d.%d.%d", m, w, d);
        rules.emplace_back(rule);
      }
    }
  }
  for (int n : {1, 58, 59, 60, 61, 200, 365}) {
    rules.push_back(std::string("J").append(std::to_string(n)));
  }
  for (int n : {0, 58, 59, 60, 364}) rules.push_back(std::to_string(n));
  // Only the start rule is under test. The fixed end J200/0 is there because a text with daylight
  // time and just one rule is refused.
  for (const std::string& rule : rules) {
    SCOPED_TRACE(rule);
    // Midnight standard time at offset zero: the instant is the day itself.
    const PosixTz tz = parsed(std::string("AAA0BBB,").append(rule).append("/0,J200/0"));
    for (const std::int32_t year : years) {
      const std::int64_t expected = walked_rule_day(tz.start_rule(), year) * kDay;
      ASSERT_EQ(tz.start_in_year(year), expected) << year;
    }
  }
}

// The offset at t found the long way: every change of seven years around
// it, and the last one at or before it (a later year's first at one
// instant, and an end after a start).
std::int32_t reference_offset(const PosixTz& tz, std::int64_t t) {
  if (!tz.has_dst()) return tz.standard().utc_offset_seconds;
  // Instants past either end are answered as if at that end, the behaviour that offset_at() is
  // expected to show.
  t = std::clamp(t, kMinUnixSeconds, kMaxUnixSeconds);
  // Rounding down matters before 1970: second -1 belongs to day -1, the last of 1969, but plain
  // division would give day 0.
  const std::int64_t year = Date::from_days_since_unix_epoch(floor_div(t, kDay)).value().year();
  struct Change {
    std::int64_t at, year;
    // Settles ties within a year. For J100/0,J100/1 the start is 00:00 standard time and the end
    // 01:00 daylight time, the same instant in UTC. The end sorts last, so daylight time never
    // takes hold.
    int order;  // 0 start, 1 end
    bool dst;
  };
  std::vector<Change> changes;
  // The years on both sides are needed because a time of up to 167 hours can push a change over
  // New Year. The earlier ones also make sure that some change precedes t. The counter is 64 bits
  // wide, so it can pass the last int32 year without wrapping.
  for (std::int64_t y = year - 3; y <= year + 3; ++y) {
    changes.push_back({tz.start_in_year(y), y, 0, true});
    changes.push_back({tz.end_in_year(y), y, 1, false});
  }
  std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
    return std::tie(a.at, a.year, a.order) < std::tie(b.at, b.year, b.order);
  });
  bool dst = false;
  for (const Change& c : changes) {
    // A change counts from its own second on. The list is sorted, so the last assignment made is
    // the latest change at or before t.
    if (c.at <= t) dst = c.dst;
  }
  return dst ? tz.daylight().utc_offset_seconds : tz.standard().utc_offset_seconds;
}

// Rules of every shape: northern and southern, negative saving, times far
// outside the day, changes in the first and last days of the year, all-year
// daylight time, and changes that come in the other order some years.
constexpr std::string_view kRules[] = {
    "EST5EDT,M3.2.0,M11.1.0",
    "CET-1CEST,M3.5.0,M10.5.0/3",
    "IST-1GMT0,M10.5.0,M3.5.0/1",
    "NZST-12NZDT,M9.5.0,M4.1.0/3",
    "<-02>2<-01>,M3.5.0/-1,M10.5.0/0",
    "LHST-10:30LHDT-11,M10.1.0,M4.1.0",
    "<+00>0<+02>-2,M3.5.0/1,M10.5.0/3",
    "EST5EDT,0/0,J365/25",
    "AAA0BBB,J1/167,J365/-167",
    "AAA0BBB,J1/-167,J365/167",
    "AAA-24BBB-23:59:59,M12.5.6/167,M1.1.0/-167",
    "AAA24BBB23,365/167,0/-167",
    "AAA0BBB,M3.5.0,J90",
    "AAA0BBB,J100/0,J100/1",
    "UTC0",
};

TEST(PosixTzOffsets, RandomInstantsAgainstTheLongWay) {
  // The fixed seed repeats the same sequence on each run with one standard library. Another
  // library may draw different values through uniform_int_distribution, so a failing t is best
  // kept as a number.
  std::mt19937_64 rng(26);
  for (const std::string_view text : kRules) {
    SCOPED_TRACE(text);
    const PosixTz tz = parsed(text);
    for (int i = 0; i < 20000; ++i) {
      std::int64_t t;
      // Each of the four kinds gets 5000 instants per rule. Uniform draws over the full range
      // would almost never land within seconds of a change, where an error by one shows.
      switch (i % 4) {
        case 0:  // 1800 to 2400
          t = std::uniform_int_distribution<std::int64_t>(-5364662400, 13569465600)(rng);
          break;
        case 1:  // near a change
          // In this case i % 8 is 1 or 5, which picks the start or the end. The remainder less 3
          // moves t from three seconds before the change to three after it.
          t = (i % 8 == 1 ? tz.start_in_year(2000 + i % 50) : tz.end_in_year(2000 + i % 50)) +
              static_cast<std::int64_t>(rng() % 7) - 3;
          break;
        case 2:  // near either end of the range
          t = (i % 8 == 2 ? kMinUnixSeconds : kMaxUnixSeconds - 40 * kDay) +
              static_cast<std::int64_t>(rng() % (40 * kDay));
          break;
        default:
          t = std::uniform_int_distribution<std::int64_t>(kMinUnixSeconds, kMaxUnixSeconds)(rng);
      }
      ASSERT_EQ(tz.offset_at(t).utc_offset_seconds, reference_offset(tz, t)) << t;
    }
  }
}

TEST(PosixTzOffsets, NamesAndFlagsFollowTheOffset) {
  // The start rule falls in October, so daylight time covers the winter and has the smaller
  // offset. July is standard time although its clock is ahead, which shows that is_dst cannot be
  // told from the offset.
  const PosixTz tz = parsed("IST-1GMT0,M10.5.0,M3.5.0/1");
  const ZoneOffset summer = tz.offset_at(instant("2024-07-01T00:00:00"));
  const ZoneOffset winter = tz.offset_at(instant("2024-01-01T00:00:00"));
  EXPECT_EQ(summer.abbreviation, "IST");
  EXPECT_EQ(summer.utc_offset_seconds, 3600);
  EXPECT_FALSE(summer.is_dst);
  EXPECT_EQ(winter.abbreviation, "GMT");
  EXPECT_EQ(winter.utc_offset_seconds, 0);
  EXPECT_TRUE(winter.is_dst);
}

TEST(PosixTzOffsets, AllYearDaylightTime) {
  // The end, 25 hours into 31 December, is 01:00 daylight time on 1 January, or 05:00 UTC. The
  // next year's start, midnight standard time, is 05:00 UTC too. The start of the later year must
  // win that tie, or standard time would show at each New Year.
  const PosixTz tz = parsed("EST5EDT,0/0,J365/25");
  for (const std::string_view t : {"2024-01-01T05:00:00", "2023-12-31T23:59:59",
                                   "2024-07-01T00:00:00",
                                   "2100-12-31T23:00:00", "2101-01-01T04:59:59"}) {
    EXPECT_EQ(tz.offset_at(instant(t)).abbreviation, "EDT") << t;
  }
}

TEST(PosixTzOffsets, PastTheRangeAsAtItsEnds) {
  for (const std::string_view text : kRules) {
    SCOPED_TRACE(text);
    const PosixTz tz = parsed(text);
    EXPECT_EQ(tz.offset_at(std::numeric_limits<std::int64_t>::min()),
              tz.offset_at(kMinUnixSeconds));
    EXPECT_EQ(tz.offset_at(kMinUnixSeconds - 1), tz.offset_at(kMinUnixSeconds));
    EXPECT_EQ(tz.offset_at(std::numeric_limits<std::int64_t>::max()),
              tz.offset_at(kMaxUnixSeconds));
  }
}

// changes_in gives the offset at the span's start and every change in it,
// each agreeing with offset_at on both sides.
void check_changes(const PosixTz& tz, std::int64_t from, std::int64_t to) {
  // Left unset on purpose of the call below: changes_in() has to fill it even when it reports no
  // change.
  std::int32_t offset;
  ZoneChange changes[PosixTz::kMaxChangesInSpan];
  const std::size_t count = tz.changes_in(from, to, &offset, changes);
  // Must hold before the loop reads the array. A fatal assertion here leaves only this helper, and
  // the calling test goes on with its next span.
  ASSERT_LE(count, PosixTz::kMaxChangesInSpan);
  EXPECT_EQ(offset, tz.offset_at(from).utc_offset_seconds);
  std::int64_t previous = std::clamp(from, kMinUnixSeconds, kMaxUnixSeconds);
  // There is one stretch more than there are changes, so the loop runs once past the last change
  // to cover the time up to the end of the span.
  for (std::size_t i = 0; i <= count; ++i) {
    // Constant from the previous change up to this one.
    const std::int64_t next =
        i < count ? changes[i].unix_seconds - 1 : std::clamp(to, previous, kMaxUnixSeconds);
    ASSERT_LE(previous, next);
    // Tests the first, middle and last second of each stretch. Halving the difference, not the
    // sum, finds the middle without adding two large instants.
    for (const std::int64_t t : {previous, previous + (next - previous) / 2, next}) {
      ASSERT_EQ(tz.offset_at(t).utc_offset_seconds, offset) << from << " " << to << " at " << t;
    }
    if (i < count) {
      // A span leaves out its first second and includes its last. A change exactly at from is
      // already part of the starting offset, and one exactly at to is reported.
      ASSERT_GT(changes[i].unix_seconds, from);
      ASSERT_LE(changes[i].unix_seconds, to);
      // Changes that leave the offset as it was must not be reported.
      ASSERT_NE(changes[i].offset_after, offset);
      offset = changes[i].offset_after;
      previous = changes[i].unix_seconds;
    }
  }
  EXPECT_EQ(offset, tz.offset_at(to).utc_offset_seconds);
}

TEST(PosixTzChanges, SpansOfAFewDaysAgreeWithOffsetAt) {
  std::mt19937_64 rng(9557);
  for (const std::string_view text : kRules) {
    SCOPED_TRACE(text);
    const PosixTz tz = parsed(text);
    for (int i = 0; i < 5000; ++i) {
      const std::int64_t year = 1900 + static_cast<std::int64_t>(rng() % 300);
      // The span starts less than three days before a change and lasts less than three days, so
      // the change may fall inside it, on its edge or beyond it. Its length can also be zero.
      const std::int64_t around = (i % 2 ? tz.start_in_year(year) : tz.end_in_year(year));
      const std::int64_t from = around - static_cast<std::int64_t>(rng() % (3 * kDay));
      const std::int64_t to = from + static_cast<std::int64_t>(rng() % (3 * kDay));
      check_changes(tz, from, to);
    }
    // These spans cross the lower end of the range, cross the upper end, and lie wholly below it.
    // In the last case check_changes() narrows the span to the single second kMinUnixSeconds.
    for (const std::int64_t from : {kMinUnixSeconds - 2 * kDay, kMaxUnixSeconds - 2 * kDay,
                                    std::numeric_limits<std::int64_t>::min()}) {
      check_changes(tz, from, from + 4 * kDay);
    }
    check_changes(tz, kMaxUnixSeconds - kDay, std::numeric_limits<std::int64_t>::max());
  }
}

TEST(PosixTzChanges, LongSpansGiveWhatShortOnesGive) {
  const std::int64_t from = instant("1890-01-01T00:00:00");
  const std::int64_t to = instant("2110-01-01T00:00:00");
  for (const std::string_view text : kRules) {
    SCOPED_TRACE(text);
    const PosixTz tz = parsed(text);
    std::vector<std::pair<std::int64_t, std::int32_t>> long_span, short_spans;
    tz.for_each_change(from, to, [&](const ZoneChange& c) {
      long_span.emplace_back(c.unix_seconds, c.offset_after);
    });
    ZoneChange changes[PosixTz::kMaxChangesInSpan];
    // Neighbouring spans share an edge, and a change on that edge belongs to the earlier one
    // alone, so nothing is lost or counted twice. The 220 years hold 80,353 days, an odd number,
    // so std::min cuts the last step to one day.
    for (std::int64_t a = from; a < to; a += 2 * kDay) {
      std::int32_t offset;
      const std::size_t count = tz.changes_in(a, std::min(a + 2 * kDay, to), &offset, changes);
      for (std::size_t i = 0; i < count; ++i) {
        short_spans.emplace_back(changes[i].unix_seconds, changes[i].offset_after);
      }
    }
    EXPECT_EQ(long_span, short_spans);
    // Two a year for a rule of two changes each year.
    if (text.starts_with("CET")) {
      // 1890 through 2109 is 220 years with two changes each, hence 440. This catches a fault that
      // drops the same changes from both lists.
      EXPECT_EQ(long_span.size(), 440u);
    }
  }
}

}  // namespace
}  // namespace quorvane
