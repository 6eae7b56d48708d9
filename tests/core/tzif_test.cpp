/*
 * Checks TzifFile::read against byte images that build_tzif makes from a TzifSpec, and against the
 * zone files of the system. sample() gives the valid base; the fault tables spoil a fresh copy of
 * it, either in the spec before the bytes are built or in the finished bytes, and expect one named
 * ZoneError. The remaining tests read back what was written, cut files short and append bytes.
 * Since a TzifFile points into the bytes it was read from, they are kept in a named variable for
 * as long as the result is used.
 */
#include "core/tzif.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/core/tzif_builder.h"

namespace quorvane {
namespace {

using testing::build_tzif;
using testing::TzifSpec;

// Local mean time, then CET and CEST in 2024, and the rule that follows.
TzifSpec sample(char version = '2') {
  TzifSpec s;
  s.version = version;
  // Types are numbered in the order they are added, 0 for LMT, 1 for CET and 2 for CEST, and the
  // second argument of transition() is such a number. The tests below rely on this order.
  s.type(561, false, "LMT").type(3600, false, "CET").type(7200, true, "CEST");
  // Version 1 times are 32-bit: the first falls back to the earliest of them.
  s.transition(version == '\0' ? -2147483648 : -2486592561, 1);
  // 1711846800 is 2024-03-31T01:00:00Z and 1729990800 is 2024-10-27T01:00:00Z, the changes the
  // footer's rule gives for 2024: 02:00 at +01:00 and 03:00 at +02:00. The last one goes to CET,
  // and the footer must agree with it.
  s.transition(1711846800, 2).transition(1729990800, 1);
  if (version != '\0') s.footer = "CET-1CEST,M3.5.0,M10.5.0/3";
  return s;
}

// The file points into its bytes, which must outlive it: no temporaries.
Result<TzifFile, ZoneError> read(const std::vector<unsigned char>& bytes) {
  return TzifFile::read(bytes);
}
// A temporary vector binds to this overload in preference to the const reference, so
// read(build_tzif(s)) fails to compile instead of leaving the file with dangling pointers.
Result<TzifFile, ZoneError> read(std::vector<unsigned char>&&) = delete;

std::string error_name(const Result<TzifFile, ZoneError>& r) {
  return r ? "ok" : std::string(name(r.error()));
}

TEST(TzifRead, GivesBackWhatWasWritten) {
  for (const char version : {'2', '3', '4'}) {
    SCOPED_TRACE(version);
    const auto bytes = build_tzif(sample(version));
    const auto r = read(bytes);
    ASSERT_TRUE(r.ok()) << error_name(r);
    const TzifFile& f = r.value();
    EXPECT_EQ(f.version(), version - '0');
    ASSERT_EQ(f.transition_count(), 3u);
    ASSERT_EQ(f.type_count(), 3u);
    EXPECT_EQ(f.transition_time(0), -2486592561);  // needs the 64-bit block
    EXPECT_EQ(f.transition_time(2), 1729990800);
    EXPECT_EQ(f.transition_type(1), 2);
    EXPECT_EQ(f.type(0).utc_offset_seconds, 561);
    EXPECT_TRUE(f.type(2).is_dst);
    EXPECT_FALSE(f.type(1).is_dst);
    EXPECT_EQ(f.designation(0), "LMT");
    EXPECT_EQ(f.designation(2), "CEST");
    EXPECT_EQ(f.footer(), "CET-1CEST,M3.5.0,M10.5.0/3");
  }
}

TEST(TzifRead, VersionOneFileHasThirtyTwoBitTimesAndNoFooter) {
  TzifSpec s;
  s.version = '\0';
  s.type(-18000, false, "EST").type(-14400, true, "EDT");
  // The earliest 32-bit time has just its top bit set, so it reads back right only if the four
  // bytes are widened with their sign.
  s.transition(std::numeric_limits<std::int32_t>::min(), 0).transition(1710054000, 1);
  const auto bytes = build_tzif(s);
  const auto r = read(bytes);
  ASSERT_TRUE(r.ok()) << error_name(r);
  EXPECT_EQ(r.value().version(), 1);
  EXPECT_EQ(r.value().transition_time(0), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(r.value().transition_time(1), 1710054000);
  EXPECT_EQ(r.value().designation(1), "EDT");
  EXPECT_EQ(r.value().footer(), "");
}

TEST(TzifRead, LeapSecondRecordsAndIndicatorsAreSkippedOver) {
  TzifSpec s = sample();
  s.leap_count = 3;
  s.std_indicators = {0, 1, 1};
  s.ut_indicators = {0, 0, 1};
  const auto bytes = build_tzif(s);
  const auto r = read(bytes);
  ASSERT_TRUE(r.ok()) << error_name(r);
  EXPECT_EQ(r.value().designation(2), "CEST");
  // The footer follows the leap-second records and the indicators in the file, so it is found only
  // if the sizes of all three were counted.
  EXPECT_EQ(r.value().footer(), "CET-1CEST,M3.5.0,M10.5.0/3");
}

TEST(TzifRead, EmptyFooterLeavesTheFutureToTheLastType) {
  TzifSpec s = sample();
  // An empty footer is still two newlines in the file, unlike a missing one, for which
  // FaultyBytesAreNamed expects MissingFooter.
  s.footer = "";
  const auto bytes = build_tzif(s);
  const auto r = read(bytes);
  ASSERT_TRUE(r.ok()) << error_name(r);
  EXPECT_EQ(r.value().footer(), "");
}

TEST(TzifRead, FaultyFieldsAreNamed) {
  struct Case {
    const char* what;
    void (*spoil)(TzifSpec&);
    ZoneError expected;
  };
  // The footer rows depend on how sample() ends, in CET at +01:00. TZ strings count hours west as
  // positive, so CET-1 is +3600 and agrees, while CET-2 is +7200 and does not. In
  // CET-1CEST,J1/0,J365/25 daylight time starts on January 1 at 00:00 and ends on December 31 at
  // 25:00, which is 00:00 standard time on January 1, when it starts again; the rule is thus in
  // daylight time all year and contradicts the last change.
  const Case cases[] = {
      {"no types",
       [](TzifSpec& s) {
         s.types.clear();
         s.times.clear();
         s.time_types.clear();
       },
       ZoneError::NoLocalTimeTypes},
      {"no designations", [](TzifSpec& s) { s.designations.clear(); }, ZoneError::NoDesignations},
      {"std indicators for some types", [](TzifSpec& s) { s.std_indicators = {0}; },
       ZoneError::IndicatorCountMismatch},
      {"ut indicators for too many types", [](TzifSpec& s) { s.ut_indicators = {0, 0, 0, 0}; },
       ZoneError::IndicatorCountMismatch},
      {"indicator of 2", [](TzifSpec& s) { s.std_indicators = {0, 2, 0}; },
       ZoneError::BadIndicator},
      {"equal times", [](TzifSpec& s) { s.times[1] = s.times[0]; },
       ZoneError::TransitionsNotAscending},
      {"descending times", [](TzifSpec& s) { s.times[2] = s.times[1] - 1; },
       ZoneError::TransitionsNotAscending},
      {"type index past the types", [](TzifSpec& s) { s.time_types[0] = 3; },
       ZoneError::TransitionTypeOutOfRange},
      {"type index 255", [](TzifSpec& s) { s.time_types[1] = 255; },
       ZoneError::TransitionTypeOutOfRange},
      {"offset above 24 hours", [](TzifSpec& s) { s.types[0].utc_offset_seconds = 86401; },
       ZoneError::OffsetOutOfRange},
      {"offset below -24 hours", [](TzifSpec& s) { s.types[0].utc_offset_seconds = -86401; },
       ZoneError::OffsetOutOfRange},
      {"offset -2^31",
       [](TzifSpec& s) {
         // This value has no positive counterpart in 32 bits, so a check that negates it before
         // comparing would overflow.
         s.types[0].utc_offset_seconds = std::numeric_limits<std::int32_t>::min();
       },
       ZoneError::OffsetOutOfRange},
      {"dst flag 2", [](TzifSpec& s) { s.types[1].is_dst = 2; }, ZoneError::BadDstFlag},
      {"designation index past the characters",
       [](TzifSpec& s) {
         s.types[0].designation_index = static_cast<std::uint8_t>(s.designations.size());
       },
       ZoneError::DesignationOutOfRange},
      {"last designation without its NUL", [](TzifSpec& s) { s.designations.pop_back(); },
       ZoneError::DesignationOutOfRange},
      {"footer with another offset",
       [](TzifSpec& s) { s.footer = "CET-2CEST,M3.5.0,M10.5.0/3"; }, ZoneError::FooterMismatch},
      {"footer with another name", [](TzifSpec& s) { s.footer = "MET-1"; },
       ZoneError::FooterMismatch},
      {"footer in daylight time after a change to standard time",
       [](TzifSpec& s) { s.footer = "CET-1CEST,J1/0,J365/25"; }, ZoneError::FooterMismatch},
      {"footer without an offset", [](TzifSpec& s) { s.footer = "CET"; },
       ZoneError::InvalidTzOffset},
      {"footer with a short name", [](TzifSpec& s) { s.footer = "CE-1"; },
       ZoneError::InvalidTzName},
      {"footer with daylight time and no rule", [](TzifSpec& s) { s.footer = "CET-1CEST"; },
       ZoneError::InvalidTzRule},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new sample for each row keeps the faults from adding up.
    TzifSpec s = sample();
    c.spoil(s);
    const auto bytes = build_tzif(s);
    const auto r = read(bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(name(r.error()), name(c.expected));
  }
}

TEST(TzifRead, FaultyBytesAreNamed) {
  const std::vector<unsigned char> good = build_tzif(sample());
  ASSERT_TRUE(read(good).ok());
  // A constexpr local can be used by the lambdas without a capture, which would stop them
  // converting to function pointers.
  constexpr std::size_t k2 = testing::kSecondHeaderAt;
  struct Case {
    const char* what;
    void (*spoil)(std::vector<unsigned char>&);
    ZoneError expected;
  };
  const Case cases[] = {
      {"empty", [](std::vector<unsigned char>& b) { b.clear(); }, ZoneError::NotTzif},
      {"other magic", [](std::vector<unsigned char>& b) { b[3] = 'F'; }, ZoneError::NotTzif},
      {"magic only", [](std::vector<unsigned char>& b) { b.resize(4); }, ZoneError::Truncated},
      {"version '1'", [](std::vector<unsigned char>& b) { b[4] = '1'; },
       ZoneError::UnknownVersion},
      {"version '5'", [](std::vector<unsigned char>& b) { b[4] = '5'; },
       ZoneError::UnknownVersion},
      {"second header of another version", [](std::vector<unsigned char>& b) { b[k2 + 4] = '3'; },
       ZoneError::UnknownVersion},
      {"second header without its magic", [](std::vector<unsigned char>& b) { b[k2] = 'X'; },
       ZoneError::NotTzif},
      {"no closing newline", [](std::vector<unsigned char>& b) { b.pop_back(); },
       ZoneError::MissingFooter},
      {"no footer at all",
       [](std::vector<unsigned char>& b) {
         // The footer is 26 characters and its two newlines make 28 bytes, so this cuts the file
         // right after the second data block.
         b.resize(b.size() - std::string("\nCET-1CEST,M3.5.0,M10.5.0/3\n").size());
       },
       ZoneError::MissingFooter},
      {"footer not opened by a newline",
       [](std::vector<unsigned char>& b) {
         b[b.size() - std::string("\nCET-1CEST,M3.5.0,M10.5.0/3\n").size()] = ' ';
       },
       ZoneError::MissingFooter},
      {"a byte after the footer", [](std::vector<unsigned char>& b) { b.push_back('\n'); },
       ZoneError::TrailingBytes},
      // Counts whose blocks could not fit, whatever the arithmetic's width.
      {"2^32 - 1 transitions",
       [](std::vector<unsigned char>& b) {
         // A header holds six big-endian counts of four bytes in bytes 20 to 43; the number of
         // transitions is at 32 and the number of types at 36. At eight bytes of time and one of
         // type, 2^32 - 1 transitions would need 38654705655 bytes, more than 32 bits can hold.
         for (int i = 0; i < 4; ++i) b[k2 + 32 + i] = 0xFF;
       },
       ZoneError::Truncated},
      {"every count 2^32 - 1",
       [](std::vector<unsigned char>& b) {
         for (int i = 20; i < 44; ++i) b[k2 + i] = 0xFF;
       },
       ZoneError::Truncated},
      {"version 1 block of 2^32 - 1 types",
       [](std::vector<unsigned char>& b) {
         // No k2 here: the first header starts at byte 0, and its block must be measured too, to
         // find the second header.
         for (int i = 0; i < 4; ++i) b[36 + i] = 0xFF;
       },
       ZoneError::Truncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> bytes = good;
    c.spoil(bytes);
    const auto r = read(bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(name(r.error()), name(c.expected));
  }
}

TEST(TzifRead, EveryShorterPrefixIsRefused) {
  TzifSpec v1 = sample('\0');
  // The version 1 file has no footer, so there a cut in the data block can show only in the
  // counts. Where the system has no Paris file the third entry is empty and contributes no
  // prefixes.
  for (const auto& bytes :
       {build_tzif(sample()), build_tzif(v1), testing::system_zone("Europe/Paris")}) {
    for (std::size_t size = 0; size < bytes.size(); ++size) {
      // An exact-size copy: a read past the prefix is a fault the sanitizers see.
      const std::vector<unsigned char> prefix(bytes.begin(),
                                              bytes.begin() + static_cast<long>(size));
      const auto r = read(prefix);
      ASSERT_FALSE(r.ok()) << size << " of " << bytes.size();
    }
  }
}

TEST(TzifRead, VersionOneFileWithTrailingBytes) {
  auto bytes = build_tzif(sample('\0'));
  // Without a footer, the end of the one data block must be the end of the file, even if what
  // follows is a zero byte.
  bytes.push_back(0);
  const auto r = read(bytes);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(name(r.error()), "TrailingBytes");
}

TEST(TzifRead, EverySystemZoneFile) {
  const std::vector<std::string> keys = testing::system_zone_keys();
  if (keys.empty()) GTEST_SKIP() << "no zone data at " << testing::kSystemZones;
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    const auto bytes = testing::file_bytes(testing::kSystemZones / key);
    const auto r = read(bytes);
    ASSERT_TRUE(r.ok()) << error_name(r);
    EXPECT_GE(r.value().version(), 2);
  }
  const auto paris_bytes = testing::system_zone("Europe/Paris");
  const auto paris = read(paris_bytes);
  ASSERT_TRUE(paris.ok());
  EXPECT_EQ(paris.value().footer(), "CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(paris.value().designation(0), "LMT");
  // Not zone data, though it lives beside it.
  const auto table_bytes = testing::system_zone("zone1970.tab");
  const auto table = read(table_bytes);
  ASSERT_FALSE(table.ok());
  EXPECT_EQ(name(table.error()), "NotTzif");
}

}  // namespace
}  // namespace quorvane
