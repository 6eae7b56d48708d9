/*
 * Checks that parse_format() turns text into the right date, time, offset and instant under a
 * pattern, and that it reports a bad pattern or a bad text at the right place. Every call goes
 * through one of two helpers: parsed() expects success and returns the fields, while fault_of()
 * expects failure and returns the fault. The round trip test builds its text with formatted(), so
 * printing and reading are held against each other there, while the fault tests work from
 * hand-written tables. The target passed along decides which fields a pattern must supply. The
 * tests share no changing state.
 */
#include "core/parse_format.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/offset.h"

namespace quorvane {
namespace {

constexpr std::int32_t kMinYear = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMaxYear = std::numeric_limits<std::int32_t>::max();

using E = PatternParseError;
using T = PatternTarget;

// The casts wrap instead of checking: a month of 257 would arrive as 1. Callers must pass numbers
// that already name a real day.
Date date(std::int32_t y, int m, int d) {
  return Date::create(y, static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(d)).value();
}

Time time(int h, int mi, int s, std::uint32_t ns = 0) {
  return Time::create(static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(mi),
                      static_cast<std::uint8_t>(s), ns)
      .value();
}

// These expectations do not end the test, so after a failed format the caller still compares
// whatever the sink holds. Copying into a string lets the text outlive the local sink.
std::string formatted(std::string_view pattern, const FormatFields& f) {
  TextSink sink;
  EXPECT_FALSE(format(pattern, f, sink).has_value()) << pattern;
  EXPECT_FALSE(sink.overflowed());
  return std::string(sink.view());
}

// A function that returns a value cannot use the fatal ASSERT macros, so an unexpected fault is
// recorded and out is still returned, with whatever parse_format() left in it. Read a failure
// reported here before the field mismatches that follow it.
ParsedFields parsed(std::string_view text, std::string_view pattern, PatternTarget target) {
  ParsedFields out;
  const auto fault = parse_format(text, pattern, target, &out);
  EXPECT_FALSE(fault.has_value()) << "'" << text << "' through '" << pattern << "': error "
                                  << static_cast<int>(fault ? fault->error : E::Mismatch)
                                  << " at " << (fault ? fault->text_at : 0);
  return out;
}

// If the text is accepted after all, a default fault is returned, so the caller's comparisons can
// run without reading an empty optional.
PatternParseFault fault_of(std::string_view text, std::string_view pattern, PatternTarget target) {
  ParsedFields out;
  const auto fault = parse_format(text, pattern, target, &out);
  EXPECT_TRUE(fault.has_value()) << "'" << text << "' through '" << pattern << "' was accepted";
  return fault.value_or(PatternParseFault{});
}

// Every day of a few years around each kind of year boundary, with a time
// that moves through the day, prints and reads back through patterns that
// lose nothing, each way of determining the date among them.
TEST(ParseFormat, ReadsBackWhatFormatPrints) {
  // The date is fixed by month and day, by week and weekday, or by day of the year. The last
  // pattern fixes it by week and adds %y, %j and %m, which must then agree with it. The second has
  // no separators, so each field must end by its width alone.
  constexpr const char* kPatterns[] = {
      "%Y-%m-%dT%H:%M:%S.%N%z",       "%Y%m%d%H%M%S%N%z",
      "%G-W%V-%u %I:%M:%S.%N %p %z",  "%Y.%j %H%M%S %N %z",
      "%A, %d %B %Y %H:%M:%S.%N %z",  "%a %b %d %H:%M:%S.%N %Y %z",
      "%d/%b/%Y:%H:%M:%S %z|%N",      "%G%V%w %H %M %S %N %z %y %j %m",
  };
  // 3'661 is one hour, one minute and one second, so the offset has to print its seconds too. The
  // last two are 24 hours either way, the furthest an offset may go.
  constexpr std::int32_t kOffsets[] = {0, 19'800, -25'200, 3'661, -86'400, 86'400};
  const std::int64_t starts[] = {days_since_unix_epoch(date(1999, 12, 1)),
                                 days_since_unix_epoch(date(-5, 12, 20)),
                                 days_since_unix_epoch(date(2100, 2, 20))};
  // The step runs on across all three starts, from 0 to 2399, so that times and offsets keep
  // varying. The largest product, 2399 * 7919 = 18,997,681, fits an int.
  int step = 0;
  for (const std::int64_t start : starts) {
    for (std::int64_t days = start; days < start + 800; ++days, ++step) {
      const Date d = Date::from_days_since_unix_epoch(days).value();
      // 7919 shares no factor with 86'400, so no second of the day comes twice in the 2400 steps.
      // Step 11 gives 87,109 % 86'400 = 709, which is 00:11:49.
      const std::uint32_t second = static_cast<std::uint32_t>(step * 7919 % 86'400);
      const Time t = Time::from_second_of_day(second, static_cast<std::uint32_t>(step) * 1'234'567u % 1'000'000'000u);
      // The 6 is the length of kOffsets and must change along with it.
      const std::int32_t offset = kOffsets[step % 6];
      for (const char* pattern : kPatterns) {
        const std::string text = formatted(pattern, {d, t, true, offset});
        SCOPED_TRACE(text + " through " + pattern);
        const ParsedFields got = parsed(text, pattern, T::OffsetDateTime);
        EXPECT_EQ(got.date, d);
        EXPECT_EQ(got.time, t);
        EXPECT_EQ(got.offset_seconds, offset);
        // The expected instant comes from the original date, time and offset, not from the parsed
        // ones, so an error in the parsed fields cannot cancel out here.
        const auto instant = OffsetDateTime::from_local(d, t, UtcOffset::from_seconds(offset).value());
        ASSERT_TRUE(instant.ok());
        EXPECT_EQ(got.utc, instant.value().utc());
      }
    }
  }
}

TEST(ParseFormat, YearsAtTheEndsOfTheRange) {
  struct Case {
    Date date;
    const char* pattern;
  };
  // The ISO year can differ from the calendar year. The last day of the range is a Tuesday in week
  // 1 of the next ISO year, so %G has to carry 2147483648, one more than an int32 holds. In the
  // last row, 1 January of year 0 is a Saturday that belongs to the final week of ISO year -1.
  const Case kCases[] = {
      {date(kMinYear, 1, 1), "%Y-%m-%d"},       {date(kMaxYear, 12, 31), "%Y-%m-%d"},
      {date(kMinYear, 1, 1), "%G-W%V-%u"},      {date(kMaxYear, 12, 31), "%G-W%V-%u"},
      {date(kMaxYear, 12, 31), "%Y %j"},        {date(-44, 3, 15), "%Y%m%d"},
      {date(12345, 6, 1), "%Y/%m/%d"},          {date(0, 1, 1), "%Y%m%d %G%V%u"},
  };
  for (const auto& c : kCases) {
    const std::string text = formatted(c.pattern, {c.date, FormatFields::kNoTime, false, 0});
    SCOPED_TRACE(text);
    EXPECT_EQ(parsed(text, c.pattern, T::Date).date, c.date);
  }
}

// Forms format() does not print but a reader expects: names in any case, a
// short fraction, the other offset forms.
TEST(ParseFormat, AcceptedVariants) {
  struct Case {
    const char* text;
    const char* pattern;
    Date date;
    Time time;
    std::int32_t offset;
  };
  // Two-digit years from 69 up fall in the 1900s and those up to 68 in the 2000s. Twelve am is
  // hour 0 and twelve pm is hour 12. Minutes and seconds that the pattern leaves out come back as
  // zero. The offset -01:02:03 is -(3600 + 120 + 3) = -3'723 seconds, its sign covering all three
  // parts.
  const Case kCases[] = {
      {"10/Oct/2000:13:55:36 -0700", "%d/%b/%Y:%H:%M:%S %z", date(2000, 10, 10), time(13, 55, 36), -25'200},
      {"TUESDAY 10 october 2000 01 pm +05:30", "%A %d %B %Y %I %p %z", date(2000, 10, 10), time(13, 0, 0), 19'800},
      {"2000-10-10 12:00:00.5Z", "%Y-%m-%d %H:%M:%S.%f%z", date(2000, 10, 10), time(12, 0, 0, 500'000'000), 0},
      {"2000-10-10 12 am -01:02:03", "%Y-%m-%d %I %p %z", date(2000, 10, 10), time(0, 0, 0), -3'723},
      {"2000-10-10 12 PM +2400", "%Y-%m-%d %I %p %z", date(2000, 10, 10), time(12, 0, 0), 86'400},
      {"00-02-29 00:00:00.000001 +0000", "%y-%m-%d %H:%M:%S.%f %z", date(2000, 2, 29), time(0, 0, 0, 1000), 0},
      {"69-01-01 00 +0000", "%y-%m-%d %H %z", date(1969, 1, 1), time(0, 0, 0), 0},
      {"68-12-31 23:59 +0000", "%y-%m-%d %H:%M %z", date(2068, 12, 31), time(23, 59, 0), 0},
      {"2024 366 12 +0000", "%Y %j %H %z", date(2024, 12, 31), time(12, 0, 0), 0},
      {"%2024%12%31 00 +0000", "%%%Y%%%m%%%d %H %z", date(2024, 12, 31), time(0, 0, 0), 0},
      {"+000001 2024-01-01 01", "%z %Y-%m-%d %H", date(2024, 1, 1), time(1, 0, 0), 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const ParsedFields got = parsed(c.text, c.pattern, T::OffsetDateTime);
    EXPECT_EQ(got.date, c.date);
    EXPECT_EQ(got.time, c.time);
    EXPECT_EQ(got.offset_seconds, c.offset);
  }
}

TEST(ParseFormat, EachTargetTakesItsOwnFields) {
  const std::string_view text = "2024-02-29 13:05:09 +0100";
  const std::string_view pattern = "%Y-%m-%d %H:%M:%S %z";
  EXPECT_EQ(parsed("2024-02-29 13:05:09", "%Y-%m-%d %H:%M:%S", T::Date).date, date(2024, 2, 29));
  EXPECT_EQ(parsed("2024-02-29 13:05:09", "%Y-%m-%d %H:%M:%S", T::Time).time, time(13, 5, 9));
  // A DateTime read with an offset is the instant, in UTC.
  const ParsedFields dt = parsed(text, pattern, T::DateTime);
  // 13:05:09 at one hour ahead of UTC is 12:05:09 in UTC. The next check has no offset in its
  // pattern, and its local fields are then taken as UTC unchanged.
  EXPECT_EQ(dt.utc, DateTime::create(date(2024, 2, 29), time(12, 5, 9)));
  EXPECT_EQ(parsed("2024-02-29 13", "%Y-%m-%d %H", T::DateTime).utc,
            DateTime::create(date(2024, 2, 29), time(13, 0, 0)));
  // A field the target does not hold is read for its shape and range only.
  EXPECT_EQ(parsed("2023-02-29 23", "%Y-%m-%d %H", T::Time).time, time(23, 0, 0));
}

TEST(ParseFormat, PatternFaults) {
  struct Case {
    PatternTarget target;
    const char* pattern;
    PatternParseError error;
    // Compared for Undetermined alone, where it names the field that is missing.
    PatternField field;
    // Byte offset of the percent sign at fault. It is compared for the errors other than
    // Undetermined, which have one place in the pattern to point at.
    std::size_t at;
  };
  // Finer fields need the coarser ones: seconds without minutes lack Minute, and a fraction
  // without seconds lacks Second. %V does not pair with %Y, so that row still lacks Month. In "%%z
  // %H %z" the first z is plain text after an escaped percent, so the fault lies at 7. The byte
  // 0xe4 without its top bit is 0x64, the letter d.
  const Case kCases[] = {
      {T::Date, "%Y-%m-%q", E::UnknownDirective, PatternField::Year, 6},
      // A character past ASCII whose low seven bits are those of a directive.
      {T::Date, "%Y-%m-%\xe4\xb8\x80", E::UnknownDirective, PatternField::Year, 6},
      {T::Date, "%Y-%m-%d%", E::LonePercent, PatternField::Year, 8},
      {T::Date, "%Y-%m-%d %z", E::OffsetNotHeld, PatternField::Offset, 9},
      {T::Time, "%%z %H %z", E::OffsetNotHeld, PatternField::Offset, 7},
      {T::Date, "%m-%d", E::Undetermined, PatternField::Year, 0},
      {T::Date, "%Y-%m", E::Undetermined, PatternField::Day, 0},
      {T::Date, "%Y %d", E::Undetermined, PatternField::Month, 0},
      {T::Date, "%Y %V %u", E::Undetermined, PatternField::Month, 0},
      {T::Date, "%G %u", E::Undetermined, PatternField::Week, 0},
      {T::Date, "%G %V", E::Undetermined, PatternField::Weekday, 0},
      {T::Date, "", E::Undetermined, PatternField::Year, 0},
      {T::Time, "%M:%S", E::Undetermined, PatternField::Hour, 0},
      {T::Time, "%I:%M", E::Undetermined, PatternField::HalfDay, 0},
      {T::Time, "%H:%S", E::Undetermined, PatternField::Minute, 0},
      {T::Time, "%H:%M.%f", E::Undetermined, PatternField::Second, 0},
      {T::DateTime, "%Y-%m-%d", E::Undetermined, PatternField::Hour, 0},
      {T::DateTime, "%m-%d %H", E::Undetermined, PatternField::Year, 0},
      {T::OffsetDateTime, "%Y-%m-%d %H", E::Undetermined, PatternField::Offset, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern);
    // The pattern's fault comes first, whatever the text.
    const PatternParseFault f = fault_of("no text", c.pattern, c.target);
    EXPECT_TRUE(f.in_pattern());
    EXPECT_EQ(f.error, c.error);
    if (c.error == E::Undetermined) {
      EXPECT_EQ(f.field, c.field);
    } else {
      EXPECT_EQ(f.pattern_at, c.at);
    }
  }
  // Even a text that the pattern would match were the character a directive.
  const PatternParseFault f = fault_of("2024-01-15\xb8\x80", "%Y-%m-%\xe4\xb8\x80", T::Date);
  EXPECT_EQ(f.error, E::UnknownDirective);
  EXPECT_EQ(f.pattern_at, 6u);
}

TEST(ParseFormat, TextFaults) {
  struct Case {
    const char* text;
    const char* pattern;
    PatternParseError error;
    // Both positions count bytes from zero and mark where the failing item starts, not the
    // character inside it that failed. For trailing text the pattern position is the pattern's
    // length.
    std::size_t pattern_at;
    std::size_t text_at;
  };
  // When fields contradict each other, the surplus one is blamed: in "Mon 2024-01-02" the date
  // stands and the weekday at 0 is reported. With 13 on the 24-hour clock, "01 AM" fails at %p but
  // "03 PM" at %I. A year of 2147483648 is out of range for %Y, yet %G admits it, and the row with
  // W02 fails later because the resulting day lies past the range.
  const Case kCases[] = {
      {"2024-1-05 00", "%Y-%m-%d %H", E::Mismatch, 3, 5},
      {"2024-13-05 00", "%Y-%m-%d %H", E::OutOfRange, 3, 5},
      {"2024/01/05 00", "%Y-%m-%d %H", E::Mismatch, 2, 4},
      {"2024-01-05 00 ", "%Y-%m-%d %H", E::TrailingText, 11, 13},
      {"2024-01-05", "%Y-%m-%d %H", E::Mismatch, 8, 10},
      {"202-01-05 00", "%Y-%m-%d %H", E::Mismatch, 0, 0},
      {"-202-01-05 00", "%Y-%m-%d %H", E::Mismatch, 0, 0},
      {"21474836480-01-05 00", "%Y-%m-%d %H", E::OutOfRange, 0, 0},
      {"2147483648-01-05 00", "%Y-%m-%d %H", E::OutOfRange, 0, 0},
      {"-2147483649-01-05 00", "%Y-%m-%d %H", E::OutOfRange, 0, 0},
      {"2023-02-29 00", "%Y-%m-%d %H", E::NoSuchDate, 6, 8},
      {"29.02.2023 00", "%d.%m.%Y %H", E::NoSuchDate, 0, 0},
      {"2023 366 00", "%Y %j %H", E::NoSuchDate, 3, 5},
      {"2021-W53-1 00", "%G-W%V-%u %H", E::NoSuchDate, 4, 6},
      {"2147483648-W02-1 00", "%G-W%V-%u %H", E::ResultOutOfRange, 0, 0},
      {"Mon 2024-01-02 00", "%a %Y-%m-%d %H", E::Disagrees, 0, 0},
      {"2024-01-02 00 2025", "%Y-%m-%d %H %Y", E::Disagrees, 12, 14},
      {"2024-01-02 00 23", "%Y-%m-%d %H %y", E::Disagrees, 12, 14},
      {"2024-01-02 00001", "%Y-%m-%d %H%j", E::Disagrees, 11, 13},
      {"2024-01-02 00 2024-W01-3", "%Y-%m-%d %H %G-W%V-%u", E::Disagrees, 19, 23},
      {"2024-01-02 13 01 AM", "%Y-%m-%d %H %I %p", E::Disagrees, 15, 17},
      {"2024-01-02 13 03 PM", "%Y-%m-%d %H %I %p", E::Disagrees, 12, 14},
      {"2024-01-02 13:00:00.5 000500001", "%Y-%m-%d %H:%M:%S.%f %N", E::Disagrees, 18, 20},
      {"2024-01-02 Tuesdy 00", "%Y-%m-%d %A %H", E::Mismatch, 9, 11},
      {"2024-01-02 00 XM", "%Y-%m-%d %H %p", E::Mismatch, 12, 14},
      {"2024-01-02 00:00:00.", "%Y-%m-%d %H:%M:%S.%f", E::Mismatch, 18, 20},
      {"2024-01-02 00 0100", "%Y-%m-%d %H %z", E::Mismatch, 12, 14},
      {"2024-01-02 00 +01", "%Y-%m-%d %H %z", E::Mismatch, 12, 14},
      {"2024-01-02 00 +0160", "%Y-%m-%d %H %z", E::OutOfRange, 12, 14},
      {"2024-01-02 00 +2401", "%Y-%m-%d %H %z", E::OutOfRange, 12, 14},
      {"2024-01-02 00 z", "%Y-%m-%d %H %z", E::Mismatch, 12, 14},
      {"2024-01-02 00 50", "%Y-%m-%d %H %%", E::Mismatch, 12, 14},
      // A literal of several bytes is reported from its first byte.
      {"\xc3\xa9t\xc3\xa8 2024-01-02 00", "\xc3\xa9t\xc3\xa9 %Y-%m-%d %H", E::Mismatch, 3, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.text) + " through " + c.pattern);
    // A DateTime needs a date and at least an hour, which is why each pattern carries %H. Without
    // it the pattern's own fault would hide the text's.
    const PatternParseFault f = fault_of(c.text, c.pattern, T::DateTime);
    EXPECT_EQ(f.error, c.error);
    EXPECT_EQ(f.pattern_at, c.pattern_at);
    EXPECT_EQ(f.text_at, c.text_at);
  }
}

TEST(ParseFormat, InstantsOutsideTheRange) {
  // The local fields are valid, but the instant they name is not.
  for (const T target : {T::DateTime, T::OffsetDateTime}) {
    // Midnight at one minute ahead of UTC is 23:59 of the day before, which falls in a year below
    // the range. The fault points at the offset, byte 21, since the offset is what moves the
    // instant out.
    const PatternParseFault low = fault_of("-2147483648-01-01 00 +0001", "%Y-%m-%d %H %z", target);
    EXPECT_EQ(low.error, E::ResultOutOfRange);
    EXPECT_EQ(low.text_at, 21u);
    // One minute behind UTC turns 23:59 into midnight of the following year. With the sign
    // reversed, below, the same local time becomes 23:58 and fits.
    const PatternParseFault high = fault_of("2147483647-12-31 23:59 -0001", "%Y-%m-%d %H:%M %z", target);
    EXPECT_EQ(high.error, E::ResultOutOfRange);
    EXPECT_EQ(parsed("2147483647-12-31 23:59 +0001", "%Y-%m-%d %H:%M %z", target).utc,
              DateTime::create(date(kMaxYear, 12, 31), time(23, 58, 0)));
  }
}

// A field of open width looks at the character after its shortest form. "+01000520240102" must
// split as +0100, 05, 2024, 01, 02, for reading +010005 as the offset would swallow the hour. A
// year's minus sign is not one of its four digits.
TEST(ParseFormat, OpenWidthsLeaveDigitsToWhatFollows) {
  // Four year digits when a digit follows; every digit otherwise.
  EXPECT_EQ(parsed("202401022", "%Y%m%d%u", T::Date).date, date(2024, 1, 2));
  EXPECT_EQ(parsed("12024-01-02", "%Y-%m-%d", T::Date).date, date(12024, 1, 2));
  EXPECT_EQ(parsed("-0044031500", "%Y%m%d%H", T::DateTime).utc,
            DateTime::create(date(-44, 3, 15), time(0, 0, 0)));
  // An offset's seconds only when no digit follows.
  EXPECT_EQ(parsed("+01000520240102", "%z%H%Y%m%d", T::OffsetDateTime).time, time(5, 0, 0));
  // One hour and five seconds: the text ends after the sixth digit, so 05 belongs to the offset.
  EXPECT_EQ(parsed("2024-01-02 05 +010005", "%Y-%m-%d %H %z", T::OffsetDateTime).offset_seconds, 3'605);
  // The fraction takes at most six digits.
  EXPECT_EQ(parsed("05:00:00.12345600", "%H:%M:%S.%f%M", T::Time).time, time(5, 0, 0, 123'456'000));
}

}  // namespace
}  // namespace quorvane
