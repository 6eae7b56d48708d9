// The parsers read canonical texts at fixed positions and every other text
// the general way. A leading zero on the year (or the hour) means the same in
// the grammar but takes a text off the fixed positions, so each text must
// parse exactly as the same text with a '0' in front.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/date.h"
#include "core/datetime.h"
#include "core/offset.h"
#include "core/time.h"

namespace quorvane {
namespace {

const auto kDate = [](std::string_view s) { return Date::parse(s); };
const auto kTime = [](std::string_view s) { return Time::parse(s); };
const auto kDateTime = [](std::string_view s) { return DateTime::parse(s); };
const auto kOffsetDateTime = [](std::string_view s) { return OffsetDateTime::parse(s); };

template <class Parse>
testing::AssertionResult same_as_general(Parse parse, const std::string& text) {
  const auto canonical = parse(text);
  const auto general = parse("0" + text);
  if (canonical.ok() != general.ok()) {
    return testing::AssertionFailure() << testing::PrintToString(text) << " ok " << canonical.ok()
                                       << ", with a leading zero " << general.ok();
  }
  if (canonical.ok() && !(canonical.value() == general.value())) {
    return testing::AssertionFailure() << testing::PrintToString(text) << " reads differently";
  }
  return testing::AssertionSuccess();
}

/// Checks every text and returns how many were accepted, so that a table
/// the parser rejects as a whole cannot pass unnoticed.
template <class Parse>
int check_all(Parse parse, const std::vector<std::string>& texts) {
  int accepted = 0;
  for (const auto& text : texts) {
    EXPECT_TRUE(same_as_general(parse, text));
    accepted += parse(text).ok();
  }
  return accepted;
}

/// Every text made of one piece from each list, in order.
std::vector<std::string> combinations(const std::vector<std::vector<std::string>>& parts) {
  std::vector<std::string> texts = {""};
  for (const auto& choices : parts) {
    std::vector<std::string> longer;
    for (const auto& head : texts) {
      for (const auto& choice : choices) longer.push_back(head + choice);
    }
    texts = longer;
  }
  return texts;
}

const std::vector<std::string> kFractions = {
    "",           ".",           ".0",          ".5",           ".05",         ".123",
    ".1234",      ".12345",      ".123456",     ".1234567",     ".12345678",   ".123456789",
    ".999999999", ".000000001",  ".1234567890", ".0000000000",  ".12345678x",  ".1234x6789",
};

TEST(CanonicalParse, DateFieldsAtTheirBounds) {
  const auto texts =
      combinations({{"0000", "0001", "1900", "2000", "2023", "2024", "2100", "9999"},
                    {"-"},
                    {"00", "01", "02", "04", "07", "08", "09", "10", "12", "13", "19", "99"},
                    {"-"},
                    {"00", "01", "28", "29", "30", "31", "32", "39", "99"}});
  EXPECT_GT(check_all(kDate, texts), 0);
}

TEST(CanonicalParse, TimeFieldsAndFractions) {
  const auto texts = combinations({{"00", "09", "10", "19", "20", "23", "24", "29", "99"},
                                   {":"},
                                   {"00", "09", "59", "60", "99"},
                                   {":"},
                                   {"00", "59", "60"},
                                   kFractions});
  EXPECT_GT(check_all(kTime, texts), 0);
}

TEST(CanonicalParse, DateTimeSeparatorsEndsAndFractions) {
  const auto texts =
      combinations({{"2024-02-29", "2023-02-29", "0000-01-01", "9999-12-31", "2024-13-01"},
                    {"T", " ", "t", "_"},
                    {"00:00:00", "23:59:59", "24:00:00", "12:60:30"},
                    kFractions,
                    {"Z", "z", "+00:00", "ZZ", ""}});
  EXPECT_GT(check_all(kDateTime, texts), 0);
}

// The offset moves the UTC date a day either way, across a month, February's
// end, a year and the ends of the four-digit years.
TEST(CanonicalParse, OffsetDateTimeOffsetsAndDayShifts) {
  const auto texts = combinations(
      {{"2024-03-01", "2023-03-01", "2024-02-29", "2023-02-28", "2024-12-31", "2025-01-01",
        "2024-01-31", "2024-04-30", "0000-01-01", "9999-12-31", "2023-02-29"},
       {"T", " "},
       {"00:00:00", "00:30:00", "12:30:45", "18:30:00", "23:00:00", "23:30:00", "23:59:59",
        "24:00:00"},
       {"", ".5", ".123456789", ".1234567890"},
       {"Z", "z", "+00:00", "-00:00", "+01:00", "-01:00", "+05:30", "-05:30", "+23:59", "-23:59",
        "+24:00", "-00:60", "+0530", "+5:30", "*01:00", "+01-00"}});
  EXPECT_GT(check_all(kOffsetDateTime, texts), 0);
}

// One byte changed to each of its 256 values at each position but the first,
// which stays a digit so that the leading zero keeps the text's meaning.
template <class Parse>
void check_every_byte(Parse parse, const std::vector<std::string>& bases) {
  for (const auto& base : bases) {
    for (std::size_t i = 1; i < base.size(); ++i) {
      for (int b = 0; b < 256; ++b) {
        std::string text = base;
        text[i] = static_cast<char>(b);
        ASSERT_TRUE(same_as_general(parse, text)) << "byte " << i << " = " << b;
      }
    }
  }
}

TEST(CanonicalParse, EveryByteAtEveryPosition) {
  check_every_byte(kDate, {"2024-02-29", "1999-12-31"});
  check_every_byte(kTime, {"23:59:59", "12:30:45.123456789", "12:30:45.5"});
  check_every_byte(kDateTime, {"2024-02-29T23:59:59Z", "2024-01-15 12:30:45.123456789z",
                               "2024-01-15T12:30:45.1234Z"});
  check_every_byte(kOffsetDateTime, {"2024-02-29T23:59:59Z", "2024-01-01T00:30:00+01:00",
                                     "2024-12-31T23:30:00.123456789-23:59",
                                     "2024-01-15 12:30:45.5-00:00"});
}

}  // namespace
}  // namespace quorvane
