/*
 * Covers UTC offsets and the date-times that pair a UTC instant with one. The tests go from
 * creating and printing an offset, through parsing and local conversion, to comparison and
 * arithmetic. A value keeps its instant and its offset separately, so its instant can be in range
 * while its local form is not, and many cases sit exactly on that border. The text() overloads and
 * parsed() carry values to and from strings. The last test ties printing, local conversion and
 * parsing together over random values.
 */
#include "core/offset.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "tests/core/int128_print.h"
#include "tests/core/random_instants.h"

namespace quorvane {
namespace {

// The extreme inputs for from_seconds(), far outside the accepted offsets.
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();

// Equality and instant order disagree, so there must be no relational
// operators that could silently pick one of them.
template <class T>
concept HasLess = requires(T a, T b) { a < b; };
// Checked separately from HasLess, so that a direct use of the three-way operator is ruled out as
// well.
template <class T>
concept HasThreeWay = requires(T a, T b) { a <=> b; };
// Evaluated while compiling, so adding an ordering to OffsetDateTime breaks the build rather than
// a test run.
static_assert(!HasLess<OffsetDateTime> && !HasThreeWay<OffsetDateTime>);
// Shows that the concept can be satisfied, so the negative assertion above is not true merely by a
// mistake in HasLess.
static_assert(HasLess<UtcOffset>);

// The argument must lie within ±86'400, since the result is unwrapped without a check.
UtcOffset offset_of(std::int32_t seconds) { return UtcOffset::from_seconds(seconds).value(); }

// Also used to write local readings in tables; the Z then carries no meaning beyond satisfying the
// parser.
DateTime utc_of(std::string_view text) {
  auto r = DateTime::parse(text);
  EXPECT_TRUE(r.ok()) << text;
  return r.value();
}

std::string text(const UtcOffset& o) {
  TextSink sink;
  print(o, sink);
  return std::string(sink.view());
}

std::string text(const DateTime& dt) {
  TextSink sink;
  print(dt, sink);
  return std::string(sink.view());
}

/// The printed text, or "<unprintable>" when print refuses.
std::string text(const OffsetDateTime& odt) {
  TextSink sink;
  // print() reports failure when the local form is out of range. The marker lets a test compare
  // that outcome as ordinary text.
  if (!print(odt, sink)) return "<unprintable>";
  return std::string(sink.view());
}

// For inputs that are expected to parse. Rejected text goes to OffsetDateTime::parse() directly,
// so that the error can be examined.
OffsetDateTime parsed(std::string_view s) {
  auto r = OffsetDateTime::parse(s);
  EXPECT_TRUE(r.ok()) << s;
  return r.value();
}

TEST(UtcOffsetCreate, FromSeconds) {
  struct Case {
    std::int32_t seconds;
    bool ok;
  };
  // The limits are inclusive: 86'400 seconds, a full 24 hours, is accepted on either side of zero,
  // and one second more is refused.
  constexpr Case kCases[] = {
      {0, true},       {1, true},       {-1, true},      {86'400, true},  {-86'400, true},
      {86'401, false}, {-86'401, false}, {kMax32, false}, {kMin32, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.seconds);
    auto r = UtcOffset::from_seconds(c.seconds);
    ASSERT_EQ(r.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(r.value().as_seconds(), c.seconds);
      // Zero is the one accepted value that counts as UTC; a single second either way does not.
      EXPECT_EQ(r.value().is_utc(), c.seconds == 0);
    } else {
      EXPECT_EQ(r.error(), UtcOffsetError::OutOfRange);
    }
  }
}

TEST(UtcOffsetCreate, FromHoursMinutes) {
  struct Case {
    bool positive;
    int hours, minutes;
    bool ok;
    std::int32_t seconds;
  };
  // Narrower than from_seconds(): hours stop at 23 and minutes at 59, so the largest result is 23
  // * 3600 + 59 * 60 = 86'340. The 255 row is the largest value the uint8_t parameters can hold.
  constexpr Case kCases[] = {
      {true, 23, 59, true, 86'340},  {false, 23, 59, true, -86'340}, {true, 5, 30, true, 19'800},
      {false, 5, 30, true, -19'800}, {false, 0, 0, true, 0},         {true, 0, 0, true, 0},
      {true, 24, 0, false, 0},       {false, 24, 0, false, 0},       {true, 0, 60, false, 0},
      {false, 0, 60, false, 0},      {true, 255, 255, false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << (c.positive ? '+' : '-') << c.hours << ":" << c.minutes);
    auto r = UtcOffset::from_hours_minutes(c.positive, static_cast<std::uint8_t>(c.hours),
                                           static_cast<std::uint8_t>(c.minutes));
    ASSERT_EQ(r.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(r.value().as_seconds(), c.seconds);
    } else {
      EXPECT_EQ(r.error(), UtcOffsetError::OutOfRange);
    }
  }
  // A negative zero keeps no trace of its sign.
  EXPECT_TRUE(UtcOffset::from_hours_minutes(false, 0, 0).value().is_utc());
}

TEST(UtcOffsetPrint, SecondsAreDropped) {
  struct Case {
    std::int32_t seconds;
    const char* text;
  };
  // Truncation goes towards zero: 3'659 is 1 h 0 min 59 s and prints +01:00, and -86'399 prints
  // -23:59, not -24:00. The sign comes from the full value, so -59 prints -00:00 while 59 prints
  // +00:00.
  constexpr Case kCases[] = {
      {0, "+00:00"},       {19'800, "+05:30"},  {-12'600, "-03:30"}, {86'400, "+24:00"},
      {-86'400, "-24:00"}, {3'659, "+01:00"},   {-59, "-00:00"},     {59, "+00:00"},
      {86'340, "+23:59"},  {-86'399, "-23:59"}, {600, "+00:10"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(text(offset_of(c.seconds)), c.text);
  }
}

TEST(UtcOffsetOrdering, BySeconds) {
  // The order is that of the signed seconds, from west to east.
  EXPECT_LT(offset_of(-86'400), offset_of(-1));
  EXPECT_LT(offset_of(-1), offset_of(0));
  EXPECT_LT(offset_of(0), offset_of(86'400));
  // Zero built from hours and minutes with a negative sign equals zero built from seconds.
  EXPECT_EQ(offset_of(0), UtcOffset::from_hours_minutes(false, 0, 0).value());
}

TEST(OffsetDateTimePrint, LocalTimeAndOffset) {
  struct Case {
    const char* utc;
    std::int32_t offset;
    const char* text;
  };
  // The clock reading is the instant plus the full offset, including the seconds that the printed
  // offset drops: 30 gives 12:00:30+00:00. An offset of exactly zero prints Z here, while a bare
  // UtcOffset prints +00:00. The last rows land just inside the range: 23:00:00 + 3'599 s is
  // 23:59:59 on the final day.
  constexpr Case kCases[] = {
      {"2024-01-01T12:00:00Z", 0, "2024-01-01T12:00:00Z"},
      {"2024-01-01T12:00:00Z", 3'600, "2024-01-01T13:00:00+01:00"},
      {"2024-01-01T00:30:00Z", -3'600, "2023-12-31T23:30:00-01:00"},
      {"2024-01-01T12:00:00.5Z", 19'800, "2024-01-01T17:30:00.5+05:30"},
      {"2024-01-01T12:00:00Z", 30, "2024-01-01T12:00:30+00:00"},
      {"2024-01-01T12:00:00Z", -1, "2024-01-01T11:59:59-00:00"},
      {"2024-02-28T23:00:00.000000001Z", 3'600, "2024-02-29T00:00:00.000000001+01:00"},
      {"2024-01-01T00:00:00Z", 86'400, "2024-01-02T00:00:00+24:00"},
      {"2147483647-12-31T23:00:00Z", 3'599, "2147483647-12-31T23:59:59+00:59"},
      {"-2147483648-01-01T00:00:00Z", 1, "-2147483648-01-01T00:00:01+00:00"},
      {"-2147483648-01-01T23:59:59.999999999Z", -86'340,
       "-2147483648-01-01T00:00:59.999999999-23:59"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.utc << " " << c.offset);
    EXPECT_EQ(text(OffsetDateTime::from_utc(utc_of(c.utc), offset_of(c.offset))), c.text);
  }
}

// Values whose instant is valid but whose local form is not: everything but
// to_local and printing still works on them.
TEST(OffsetDateTimePrint, UnrepresentableLocalForm) {
  struct Case {
    const char* utc;
    std::int32_t offset;
  };
  // Each row crosses an end of the range by as little as it can. 23:00 plus an hour is midnight of
  // a year that doesn't exist, and 23:59:59.999999999 on the first day minus 24 h is one
  // nanosecond before the start.
  constexpr Case kCases[] = {
      {"2147483647-12-31T23:00:00Z", 3'600},
      {"2147483647-12-31T23:59:59.999999999Z", 1},
      {"-2147483648-01-01T00:00:00Z", -1},
      {"-2147483648-01-01T23:59:59.999999999Z", -86'400},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.utc << " " << c.offset);
    const DateTime utc = utc_of(c.utc);
    const auto odt = OffsetDateTime::from_utc(utc, offset_of(c.offset));
    auto local = to_local(odt);
    ASSERT_FALSE(local.ok());
    EXPECT_EQ(local.error(), DateError::OutOfRange);
    TextSink sink;
    EXPECT_FALSE(print(odt, sink));
    // The refusal comes before any output, so a caller's sink is not left with half a date.
    EXPECT_EQ(sink.size(), 0u);

    EXPECT_EQ(odt.utc(), utc);
    EXPECT_EQ(unix_timestamp(odt), unix_timestamp(utc));
    EXPECT_EQ(unix_timestamp_nanos(odt), unix_timestamp_nanos(utc));
    // The same instant with a zero offset, whose local form is representable. Comparing the two
    // shows that ordering and difference work from the instant and don't go through local time.
    const auto utc_view = OffsetDateTime::from_utc(utc, offset_of(0));
    EXPECT_EQ(compare_instants(odt, utc_view), std::strong_ordering::equal);
    EXPECT_EQ(difference(odt, utc_view), Duration::nanoseconds(0));
  }
}

TEST(OffsetDateTimeParse, Accepted) {
  struct Case {
    const char* text;
    const char* utc;
    std::int32_t offset;
  };
  // The UTC column is the local time minus the offset. A one-digit hour needs a colon after it,
  // and the minutes may be missing or have one digit: +05:3 is 5 h 3 min, or 18'180 s, so 14:30
  // becomes 09:27. A lower-case z, a space as separator and surrounding white space are accepted
  // too.
  constexpr Case kCases[] = {
      {"2024-03-10T14:30:00+05:30", "2024-03-10T09:00:00Z", 19'800},
      {"2024-03-10T14:30:00-05:30", "2024-03-10T20:00:00Z", -19'800},
      {"2024-03-10T14:30:00Z", "2024-03-10T14:30:00Z", 0},
      {"2024-03-10 14:30:00z", "2024-03-10T14:30:00Z", 0},
      {" 2024-03-10T14:30:00Z\n", "2024-03-10T14:30:00Z", 0},
      {"2024-01-01T00:30:00+01:00", "2023-12-31T23:30:00Z", 3'600},
      // Every offset form.
      {"2024-03-10T14:30:00+0530", "2024-03-10T09:00:00Z", 19'800},
      {"2024-03-10T14:30:00+5:30", "2024-03-10T09:00:00Z", 19'800},
      {"2024-03-10T14:30:00+05", "2024-03-10T09:30:00Z", 18'000},
      {"2024-03-10T14:30:00+05:", "2024-03-10T09:30:00Z", 18'000},
      {"2024-03-10T14:30:00+5:", "2024-03-10T09:30:00Z", 18'000},
      {"2024-03-10T14:30:00+05:3", "2024-03-10T09:27:00Z", 18'180},
      {"2024-03-10T14:30:00+5:3", "2024-03-10T09:27:00Z", 18'180},
      {"2024-03-10T14:30:00-00:00", "2024-03-10T14:30:00Z", 0},
      {"2024-03-10T14:30:00+23:59", "2024-03-09T14:31:00Z", 86'340},
      {"2024-03-10T14:30:00-2359", "2024-03-11T14:29:00Z", -86'340},
      {"2024-03-10T14:30:00.000000001-01", "2024-03-10T15:30:00.000000001Z", -3'600},
      // No 'T' anywhere: the first space separates.
      {"2024-3-1 1:2:3.5-1:", "2024-03-01T02:02:03.5Z", -3'600},
      // The local form of the range's ends, pushed inside by the offset.
      {"2147483647-12-31T23:59:59.999999999+00:01", "2147483647-12-31T23:58:59.999999999Z", 60},
      {"-2147483648-01-01T00:00:00-00:01", "-2147483648-01-01T00:01:00Z", -60},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    auto r = OffsetDateTime::parse(c.text);
    ASSERT_TRUE(r.ok());
    // Checks the instant and the offset separately, because a wrong offset could still print a
    // plausible local time.
    EXPECT_EQ(text(r.value().utc()), c.utc);
    EXPECT_EQ(r.value().offset().as_seconds(), c.offset);
  }
  EXPECT_EQ(unix_timestamp(parsed("2024-03-10T14:30:00+05:30")), 1'710'061'200);
  // Printing normalises: the original text comes back for +05:30, while surrounding white space is
  // lost and -00:00 turns into Z.
  EXPECT_EQ(text(parsed("2024-03-10T14:30:00+05:30")), "2024-03-10T14:30:00+05:30");
  EXPECT_EQ(text(parsed(" 2024-03-10T14:30:00Z\n")), "2024-03-10T14:30:00Z");
  EXPECT_EQ(text(parsed("2024-03-10T14:30:00-00:00")), "2024-03-10T14:30:00Z");
  // to_local() returns a plain DateTime, which has no offset to show. The Z is simply how DateTime
  // prints, and the digits are the local reading.
  EXPECT_EQ(text(to_local(parsed("2024-01-01T00:30:00+01:00")).value()), "2024-01-01T00:30:00Z");
}

TEST(OffsetDateTimeParse, TrimsEveryUnicodeWhiteSpace) {
  // The entries take one, two or three bytes in UTF-8, so trimming has to recognise whole encoded
  // characters rather than single bytes.
  constexpr const char* kWhiteSpace[] = {
      "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00a0", "\u1680",
      "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
      "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000",
  };
  // Neighbours of the above that are not White_Space, and a stray byte.
  constexpr const char* kNotWhiteSpace[] = {
      "\u0008", "\u000e", "\u001f", "\u0084", "\u00a1", "\u1681", "\u180e", "\u200b",
      "\u2027", "\u202a", "\u2030", "\u205e", "\u2060", "\u3001", "\ufeff", "\xa0",
  };
  const std::string body = "2024-03-10T14:30:00+01:00";
  const OffsetDateTime expected = parsed(body);
  for (const char* ws : kWhiteSpace) {
    SCOPED_TRACE(testing::PrintToString(std::string(ws)));
    // The doubled forms show that trimming goes on past the first character at both ends. The
    // parentheses in the last one are required, since two plain C strings can't be added.
    for (const std::string& s : {ws + body, body + ws, ws + body + ws + ws, ws + (ws + body)}) {
      auto r = OffsetDateTime::parse(s);
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(r.value(), expected);
    }
  }
  for (const char* other : kNotWhiteSpace) {
    SCOPED_TRACE(testing::PrintToString(std::string(other)));
    // Tried at both ends, because leading and trailing text are trimmed separately and either
    // could accept a character too many.
    EXPECT_FALSE(OffsetDateTime::parse(other + body).ok());
    EXPECT_FALSE(OffsetDateTime::parse(body + other).ok());
  }
  // Inside the text, white space is never removed.
  EXPECT_FALSE(OffsetDateTime::parse("2024-03-10T14:30:00\u00a0+01:00").ok());
  // Text made of white space alone is empty once trimmed, and is refused like the empty string.
  EXPECT_FALSE(OffsetDateTime::parse("\u3000").ok());
  EXPECT_FALSE(OffsetDateTime::parse(" \n\t").ok());
}

TEST(OffsetDateTimeParse, Rejected) {
  // Several rows differ by one character from accepted text: +5 lacks the colon that +5: has, and
  // +530 has three digits where two or four are needed. +24:00 is refused here although
  // from_seconds() accepts 86'400, so an offset of that size prints as text that can't be read
  // back. A lower-case t is refused even though a lower-case z is not.
  constexpr const char* kCases[] = {
      "",
      "2024-03-10t14:30:00Z",
      "2024-03-10T14:30:00",
      "2024-03-10T14:30:00 +05:30",
      "2024-03-10T14:30:00+05:30Z",
      "2024-03-10T14:30:00+5",
      "2024-03-10T14:30:00+530",
      "2024-03-10T14:30:00+24:00",
      "2024-03-10T14:30:00-24:00",
      "2024-03-10T14:30:00+05:60",
      "2024-03-10T14:30:00+05:30:00",
      "2024-03-10T14:30:00+ab:cd",
      "2024-03-10T14:30:00+",
      "2024-03-10T14:30:00+:30",
      "2024-03-10T14:30:00+005:30",
      "2024-03-10T14:30:00+05:030",
      "2024-03-10T14:30:00+05::",
      "2024-03-10T14:30:00+053",
      "2024-03-10T14:30:00+05300",
      "2024-03-10T14:30:00+0 :30",
      "2024-03-10T14:30:00--05:00",
      "2024-03-10T14:30:00Z+05:00",
      "2024-03-10T14:30:00 Z",
      "2024-03-10T14:30:00ZZ",
      "2024-03-10T14:30:00\xef\xbc\x8b" "05:00",  // full-width plus sign
      "2024-03-10TZ",
      "2024-03-10T",
      "T14:30:00Z",
      "2024-02-30T14:30:00Z",
      "2024-03-10T24:00:00Z",
      "2024-03-10T14:30:00.Z",
      "2024-03-10 T14:30:00Z",
      "2024-03-10_14:30:00Z",
      // The UTC instant falls just outside the range.
      "-2147483648-01-01T00:00:00+00:01",
      "2147483647-12-31T23:59:59-00:01",
  };
  // Within this loop the variable hides the text() helpers above.
  for (const char* text : kCases) {
    SCOPED_TRACE(text);
    auto r = OffsetDateTime::parse(text);
    ASSERT_FALSE(r.ok());
    // Bad syntax, an impossible date and an instant outside the range give the same error, so a
    // caller can't tell them apart by it.
    EXPECT_EQ(r.error(), ParseError::Invalid);
  }
}

TEST(OffsetDateTimeLocal, FromLocalAndBack) {
  struct Case {
    const char* local;
    std::int32_t offset;
    const char* utc;  // nullptr when the UTC instant is out of range
  };
  // The range applies to the instant, so the sign of the offset decides at the borders. The first
  // local second with -1 is an instant one second inside the range; with +1 it is one second
  // before it and fails.
  constexpr Case kCases[] = {
      {"2024-01-01T00:30:00Z", 3'600, "2023-12-31T23:30:00Z"},
      {"2024-01-01T00:30:00.75Z", -86'400, "2024-01-02T00:30:00.75Z"},
      {"-2147483648-01-01T00:00:00Z", 0, "-2147483648-01-01T00:00:00Z"},
      {"-2147483648-01-01T00:00:00Z", -1, "-2147483648-01-01T00:00:01Z"},
      {"-2147483648-01-01T00:00:00Z", 1, nullptr},
      {"-2147483648-01-01T23:59:59.999999999Z", 86'400, nullptr},
      {"2147483647-12-31T23:59:59.999999999Z", 1, "2147483647-12-31T23:59:58.999999999Z"},
      {"2147483647-12-31T23:59:59.999999999Z", -1, nullptr},
      {"2147483647-12-31T00:00:00Z", -86'400, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.local << " " << c.offset);
    const DateTime local = utc_of(c.local);
    // Only the date and time parts are passed on; the UTC meaning of the parsed value is dropped
    // here.
    auto r = OffsetDateTime::from_local(local.date(), local.time(), offset_of(c.offset));
    if (c.utc == nullptr) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), DateError::OutOfRange);
      // A failed conversion leaves no value to convert back, so the round trip below is skipped.
      continue;
    }
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(text(r.value().utc()), c.utc);
    EXPECT_EQ(r.value().offset(), offset_of(c.offset));
    // For a value built from a local reading, to_local() must give back exactly that reading,
    // fraction included.
    auto back = to_local(r.value());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), local);
  }
}

// One instant under two offsets: ordered as equal, yet not ==.
TEST(OffsetDateTimeCompare, InstantOrderAndFieldEquality) {
  const auto a = parsed("2024-01-01T12:00:00Z");
  const auto b = parsed("2024-01-01T13:00:00+01:00");
  // Equality compares the stored offset as well as the instant, so it is stricter than
  // compare_instants().
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a != b);
  EXPECT_EQ(compare_instants(a, b), std::strong_ordering::equal);
  EXPECT_EQ(difference(a, b), Duration::nanoseconds(0));
  // 1'704'067'200 is midnight on 2024-01-01, and twelve hours add 43'200. Both values give the
  // same count because the offset plays no part in it.
  EXPECT_EQ(unix_timestamp(a), 1'704'110'400);
  EXPECT_EQ(unix_timestamp(b), 1'704'110'400);

  const auto later = parsed("2024-01-01T12:00:00+01:00");  // 11:00 UTC: earlier
  EXPECT_EQ(compare_instants(later, a), std::strong_ordering::less);
  EXPECT_EQ(compare_instants(a, later), std::strong_ordering::greater);
  // The result is the first argument minus the second: 11:00 UTC minus 12:00 UTC is -3'600
  // seconds.
  EXPECT_EQ(difference(later, a), Duration::seconds(-3'600));
  EXPECT_EQ(difference(later, a).total_nanos(), -3'600'000'000'000);

  const auto c = parsed("2024-01-01T01:00:00+01:00");
  // 01:00 at +01:00 is midnight UTC, so the count is a whole number of days.
  EXPECT_EQ(unix_timestamp(c), 1'704'067'200);
  EXPECT_EQ(unix_timestamp_nanos(c), i128{1'704'067'200'000'000'000});

  // Same fields, different offset second: not equal.
  EXPECT_NE(OffsetDateTime::from_utc(a.utc(), offset_of(0)),
            OffsetDateTime::from_utc(a.utc(), offset_of(1)));
  // The counterpart to the inequality above: equal instants with equal offsets do compare equal,
  // even when the offset is not a whole minute.
  EXPECT_EQ(OffsetDateTime::from_utc(a.utc(), offset_of(1)),
            OffsetDateTime::from_utc(a.utc(), offset_of(1)));
}

TEST(OffsetDateTimeAddDuration, ChecksOnlyTheUtcInstant) {
  // The instant moves from 22:30 to 23:30 UTC on the same day, while the local reading passes
  // midnight.
  auto r = add_duration(parsed("2024-01-01T23:30:00+01:00"), Duration::seconds(3'600));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(text(r.value()), "2024-01-02T00:30:00+01:00");

  // The new instant is in range; its local form is not.
  const auto near_end = OffsetDateTime::from_utc(utc_of("2147483647-12-31T22:00:00Z"),
                                                 offset_of(3'600));
  // 22:00 UTC plus 90 minutes is 23:30 on the last day, still in range. At +01:00 the local
  // reading would be 00:30 in the following year, so the addition succeeds and printing doesn't.
  auto moved = add_duration(near_end, Duration::seconds(90 * 60));
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(text(moved.value().utc()), "2147483647-12-31T23:30:00Z");
  EXPECT_EQ(moved.value().offset(), offset_of(3'600));
  EXPECT_EQ(text(moved.value()), "<unprintable>");

  struct Case {
    const char* utc;
    i128 nanos;
  };
  // The first two rows are one nanosecond past either end. The last two use the largest and
  // smallest i128: ~u128{0} >> 1 is 2^127 - 1, and the minimum is written as its negative minus
  // one because 2^127 itself doesn't fit. Adding the maximum to a 2024 instant would overflow
  // i128, so the sum can't simply be formed and then checked.
  const Case kFailures[] = {
      {"2147483647-12-31T23:59:59.999999999Z", 1},
      {"-2147483648-01-01T00:00:00Z", -1},
      {"2024-01-01T00:00:00Z", static_cast<i128>(~u128{0} >> 1)},
      {"2024-01-01T00:00:00Z", -static_cast<i128>(~u128{0} >> 1) - 1},
  };
  for (const auto& c : kFailures) {
    SCOPED_TRACE(testing::Message() << c.utc << " + " << to_string(c.nanos));
    // With -01:00 the local form of the last instant plus one nanosecond would still be in range,
    // so the failure must come from the UTC check.
    auto f = add_duration(OffsetDateTime::from_utc(utc_of(c.utc), offset_of(-3'600)),
                          Duration::nanoseconds(c.nanos));
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error(), DateError::OutOfRange);
  }
}

TEST(OffsetDateTimeSubtractDuration, KeepsTheOffsetAndNeverWraps) {
  // The mirror image of the addition test: the local reading goes back over midnight and the
  // offset stays at +01:00.
  auto r = subtract_duration(parsed("2024-01-02T00:30:00+01:00"), Duration::seconds(3'600));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(text(r.value()), "2024-01-01T23:30:00+01:00");

  // This value has no positive counterpart in i128, so subtraction can't be done by negating the
  // duration and adding it.
  const i128 most_negative = -static_cast<i128>(~u128{0} >> 1) - 1;
  struct Case {
    const char* utc;
    i128 nanos;
  };
  // The two most_negative rows fail differently. From the first instant the exact result still
  // fits in i128 and is merely out of range; from 2024 it exceeds i128 itself.
  const Case kFailures[] = {
      {"2147483647-12-31T23:59:59.999999999Z", -1},
      {"-2147483648-01-01T00:00:00Z", 1},
      {"-2147483648-01-01T00:00:00Z", most_negative},
      {"2024-01-01T00:00:00Z", most_negative},
      {"2024-01-01T00:00:00Z", static_cast<i128>(~u128{0} >> 1)},
  };
  for (const auto& c : kFailures) {
    // The count goes through to_string(), which prints the full 128-bit value.
    SCOPED_TRACE(testing::Message() << c.utc << " - " << to_string(c.nanos));
    auto f = subtract_duration(OffsetDateTime::from_utc(utc_of(c.utc), offset_of(-3'600)),
                               Duration::nanoseconds(c.nanos));
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error(), DateError::OutOfRange);
  }
}

// Printing succeeds exactly when the local instant is in range, and then the
// text parses back to an equal value for every whole-minute offset below 24h.
TEST(OffsetDateTimeRoundTrip, RandomInstantsAndOffsets) {
  // The fixed seed gives the same sequence on each run, so a failure can be repeated.
  RandomInstants random(0x0ff5e7);
  int printed = 0;
  int unprintable = 0;
  for (int i = 0; i < 200'000; ++i) {
    const i128 n = random.next();
    const std::int32_t offset = random.next_minute_offset();
    // Floor division keeps the nanoseconds non-negative before 1970: n = -1 splits into second -1
    // and nanosecond 999'999'999, where truncation would give 0 and -1.
    auto utc = DateTime::from_unix_timestamp(
        static_cast<std::int64_t>(floor_div<i128>(n, kNanosPerSecond)),
        static_cast<std::int32_t>(floor_mod<i128>(n, kNanosPerSecond)));
    ASSERT_TRUE(utc.ok());
    const auto odt = OffsetDateTime::from_utc(utc.value(), offset_of(offset));

    // The offset is widened first, because even one hour in nanoseconds is far too large for 32
    // bits.
    const i128 local_nanos = n + i128{offset} * kNanosPerSecond;
    // Worked out from the raw count alone, without to_local(), so it is an independent prediction
    // of whether print() succeeds. Both ends of the range are included.
    const bool representable = local_nanos >= kMinUnixNanos && local_nanos <= kMaxUnixNanos;
    TextSink sink;
    ASSERT_EQ(print(odt, sink), representable) << text(utc.value()) << " " << offset;
    if (!representable) {
      ++unprintable;
      // Nothing was printed, so there is no text to read back.
      continue;
    }
    ++printed;
    auto local = to_local(odt);
    ASSERT_TRUE(local.ok());
    // Checks the local conversion to the nanosecond before the text is trusted with the same
    // information.
    ASSERT_EQ(unix_timestamp_nanos(local.value()), local_nanos);

    auto back = OffsetDateTime::parse(sink.view());
    ASSERT_TRUE(back.ok()) << sink.view();
    // Equality here demands the same instant and the same offset, so a parser that normalised to
    // UTC would fail.
    ASSERT_EQ(back.value(), odt) << sink.view();
  }
  // Both branches must have been exercised for the check above to mean much.
  EXPECT_GT(printed, 0);
  // Depends on the generator drawing instants within a day of the range's ends, since no offset
  // below 24 h can push others out.
  EXPECT_GT(unprintable, 0);
}

}  // namespace
}  // namespace quorvane
