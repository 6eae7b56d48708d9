/*
 * Checks the grammar of zone keys and the reading and printing of date-times with an offset and a
 * zone in brackets, such as 2024-03-31T03:30:00+02:00[Europe/Paris]. zone_key judges a key by its
 * text; parse_zoned gives the UTC time, the offset and the key, or an error with the part at
 * fault; print_zoned writes a wall-clock time and must give text that parse_zoned takes back. No
 * zone data is loaded here, so an offset is not compared with what the zone had at that time.
 */
#include "core/zoned_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

DateTime utc(std::string_view text) {
  const auto r = DateTime::parse(std::string(text) + "Z");
  EXPECT_TRUE(r.ok()) << text;
  // The epoch stands in after a failure has been recorded, so that the calling test can run on.
  return r ? r.value() : DateTime::from_unix_timestamp(0, 0).value();
}

TEST(ZoneKey, Grammar) {
  struct Case {
    std::string_view key;
    bool ok;
    // Read only for refused keys; the accepted rows carry E::Empty as a filler.
    ZoneKeyError error;
  };
  using E = ZoneKeyError;
  // Keys with a NUL need the length spelled out, since a view made from a plain literal stops at
  // the first NUL: 13 counts Europe/Pa, the NUL and ris. Where two faults meet, the order shows: a
  // slash followed by a NUL is Nul, and a lone slash is Absolute rather than NotNormalized.
  const Case cases[] = {
      {"Europe/Paris", true, E::Empty},
      {"UTC", true, E::Empty},
      {"America/Argentina/Buenos_Aires", true, E::Empty},
      {"Etc/GMT+5", true, E::Empty},
      {"..x/y.", true, E::Empty},  // dots inside a part are plain names
      {"\xC3\x9C/\xC3\xA9", true, E::Empty},  // UTF-8 beyond ASCII, as zoneinfo takes it
      {"", false, E::Empty},
      {std::string_view("Europe/Pa\0ris", 13), false, E::Nul},
      {std::string_view("/\0", 2), false, E::Nul},  // NUL is checked first
      {"/etc/localtime", false, E::Absolute},
      {"/", false, E::Absolute},
      {"Europe//Paris", false, E::NotNormalized},
      {"Europe/Paris/", false, E::NotNormalized},
      {"./Paris", false, E::NotNormalized},
      {"Europe/./Paris", false, E::NotNormalized},
      {"..", false, E::NotNormalized},
      {"../../etc/passwd", false, E::NotNormalized},
      {"Europe/..", false, E::NotNormalized},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key));
    const auto r = zone_key(c.key);
    ASSERT_EQ(r.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(r.value(), c.key);
    } else {
      EXPECT_EQ(r.error(), c.error) << name(r.error());
    }
  }
}

TEST(ZonedText, Reads) {
  struct Case {
    std::string_view text;
    std::string_view utc;
    std::int32_t offset;
    // False when the text has Z in place of an offset; the offset is then 0.
    bool written;
    // Set by the ! before the key, which is not part of the key.
    bool critical;
    std::string_view key;
  };
  // The UTC time is the written time less the offset: 03:30:00 less 7200 seconds is 01:30:00.
  // Older offsets have seconds, as in -04:56:02, which is -(4 * 3600 + 56 * 60 + 2) = -17762, and
  // taking it off moves 00:00:00 on to 04:56:02. For 1890, 561 seconds before midnight is 23:50:39
  // of the day before.
  const Case cases[] = {
      {"2024-03-31T03:30:00+02:00[Europe/Paris]", "2024-03-31T01:30:00", 7200, true, false,
       "Europe/Paris"},
      {"2024-03-31T03:30:00.123456789+02:00[Europe/Paris]", "2024-03-31T01:30:00.123456789",
       7200, true, false, "Europe/Paris"},
      {"2024-03-31T01:30:00Z[Europe/Paris]", "2024-03-31T01:30:00", 0, false, false,
       "Europe/Paris"},
      {"2024-03-31 03:30:00+02:00[Europe/Paris]", "2024-03-31T01:30:00", 7200, true, false,
       "Europe/Paris"},
      {"1890-01-01T00:00:00+00:09:21[Europe/Paris]", "1889-12-31T23:50:39", 561, true, false,
       "Europe/Paris"},
      {"1880-01-01T00:00:00-04:56:02[America/New_York]", "1880-01-01T04:56:02", -17762, true,
       false, "America/New_York"},
      {"2024-03-31T03:30:00+02:00[!Europe/Paris]", "2024-03-31T01:30:00", 7200, true, true,
       "Europe/Paris"},
      // Elective annotations are ignored, understood or not; a critical one
      // is read when it is understood.
      {"2024-03-31T03:30:00+02:00[Europe/Paris][u-ca=iso8601]", "2024-03-31T01:30:00", 7200,
       true, false, "Europe/Paris"},
      {"2024-03-31T03:30:00+02:00[Europe/Paris][!u-ca=iso8601][u-ca=hebrew][_x-y=a-b-c9]",
       "2024-03-31T01:30:00", 7200, true, false, "Europe/Paris"},
      {"2024-03-31T03:30:00+02:00[Europe/Paris][foo=bar]", "2024-03-31T01:30:00", 7200, true,
       false, "Europe/Paris"},
      // The key is not looked up here: an offset or any name is a key.
      {"2024-03-31T03:30:00+02:00[+02:00]", "2024-03-31T01:30:00", 7200, true, false, "+02:00"},
      {"2024-03-31T03:30:00+02:00[\xC3\x9C]", "2024-03-31T01:30:00", 7200, true, false,
       "\xC3\x9C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = parse_zoned(c.text);
    ASSERT_TRUE(r.ok()) << name(r.error());
    EXPECT_EQ(r.value().utc, utc(c.utc));
    EXPECT_EQ(r.value().offset_seconds, c.offset);
    EXPECT_EQ(r.value().offset_written, c.written);
    EXPECT_EQ(r.value().zone_critical, c.critical);
    EXPECT_EQ(r.value().key, c.key);
  }
}

TEST(ZonedText, Refuses) {
  using E = ZonedTextError;
  struct Case {
    std::string_view text;
    E error;
    // Empty for Invalid, the key without its ! for InvalidKey, and the whole annotation with its
    // brackets for Critical.
    std::string_view detail;
  };
  // The last rows fix the order of the errors: the form of the whole text comes first, then the
  // key, then critical annotations. So a bad date with a bad key is Invalid, and
  // [!/etc/localtime][!foo=bar] is InvalidKey. Of two critical annotations the first is reported,
  // and the elective one before it is passed over.
  const Case cases[] = {
      {"2024-03-31T03:30:00+02:00", E::Invalid, ""},
      {"2024-03-31T03:30:00+02:00[", E::Invalid, ""},
      {"2024-03-31T03:30:00+02:00[]", E::Invalid, ""},
      {"2024-03-31T03:30:00+02:00[!]", E::Invalid, ""},
      // A second flag would make a key that prints back as a critical zone.
      {"2024-03-31T03:30:00+02:00[!!Europe/Paris]", E::Invalid, ""},
      {"2024-03-31T03:30:00+02:00Europe/Paris]", E::Invalid, ""},
      {"2024-03-31T03:30:00+02:00[Europe/Paris", E::Invalid, ""},
      {"2024-03-31T03:30:00[Europe/Paris]", E::Invalid, ""},
      {"[Europe/Paris]", E::Invalid, ""},
      {"2024-03-31T03:30:00+02:00:60[Europe/Paris]", E::Invalid, ""},
      {"2024-03-31T03:30:00Z:01[Europe/Paris]", E::Invalid, ""},
      {"2024-02-30T03:30:00+02:00[Europe/Paris]", E::Invalid, ""},
      // White space around the date-time, which OffsetDateTime would trim.
      {"2024-03-31T03:30:00+02:00 [Europe/Paris]", E::Invalid, ""},
      {" 2024-03-31T03:30:00+02:00[Europe/Paris]", E::Invalid, ""},
      {"2024-03-31T03:30:00+02:00\xE2\x80\x83[Europe/Paris]", E::Invalid, ""},
      {"2024-03-31T03:30:00+02:00[Europe/Paris] ", E::Invalid, ""},
      // Nor inside the offset, before seconds that would be taken off.
      {"2024-03-31T03:30:00+02\xE2\x80\xA9:00[Europe/Paris]", E::Invalid, ""},
      {"2024-03-31T03:30:00+02\t\t\t:00[Europe/Paris]", E::Invalid, ""},
      // Brackets that do not pair.
      {"2024-03-31T03:30:00+02:00[Europe/Paris]]", E::Invalid, ""},
      {"2024-03-31T03:30:00+02:00[[Europe/Paris]", E::Invalid, ""},
      {"2024-03-31T03:30:00+02:00[Europe[/Paris]", E::Invalid, ""},
      {"2024-03-31T03:30:00+02:00[Europe/Paris]x", E::Invalid, ""},
      {"2024-03-31T03:30:00+02:00[Europe/Paris][u-ca=iso8601", E::Invalid, ""},
      // The zone must come first, and once.
      {"2024-03-31T03:30:00+02:00[u-ca=iso8601]", E::Invalid, ""},
      {"2024-03-31T03:30:00+02:00[u-ca=iso8601][Europe/Paris]", E::Invalid, ""},
      {"2024-03-31T03:30:00+02:00[Europe/Paris][Europe/Berlin]", E::Invalid, ""},
      // Malformed annotations, elective or not.
      {"2024-03-31T03:30:00+02:00[Europe/Paris][U-ca=iso8601]", E::Invalid, ""},
      {"2024-03-31T03:30:00+02:00[Europe/Paris][u-ca=]", E::Invalid, ""},
      {"2024-03-31T03:30:00+02:00[Europe/Paris][=x]", E::Invalid, ""},
      {"2024-03-31T03:30:00+02:00[Europe/Paris][u-ca=iso--8601]", E::Invalid, ""},
      {"2024-03-31T03:30:00+02:00[Europe/Paris][u-ca=iso8601-]", E::Invalid, ""},
      {"2024-03-31T03:30:00+02:00[Europe/Paris][u-ca=a=b]", E::Invalid, ""},
      {"2024-03-31T03:30:00+02:00[Europe/Paris][!!u-ca=iso8601]", E::Invalid, ""},
      {"2024-03-31T03:30:00+02:00[Europe/Paris][1a=b]", E::Invalid, ""},
      // A malformed text is Invalid before its key or annotations count.
      {"2024-02-30T03:30:00+02:00[../x][!u-ca=hebrew]", E::Invalid, ""},
      {"2024-03-31T03:30:00+02:00[../etc/passwd]", E::InvalidKey, "../etc/passwd"},
      {"2024-03-31T03:30:00+02:00[!/etc/localtime][!foo=bar]", E::InvalidKey, "/etc/localtime"},
      {"2024-03-31T03:30:00+02:00[Europe/Paris][!u-ca=hebrew]", E::Critical, "[!u-ca=hebrew]"},
      {"2024-03-31T03:30:00+02:00[Europe/Paris][u-ca=iso8601][!foo=bar][!x=y]", E::Critical,
       "[!foo=bar]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // New for each row, so that no detail is left over from the row before.
    std::string_view detail;
    const auto r = parse_zoned(c.text, &detail);
    ASSERT_FALSE(r.ok()) << r.value().key;
    EXPECT_EQ(r.error(), c.error) << name(r.error());
    EXPECT_EQ(detail, c.detail);
  }
}

TEST(ZonedText, PrintsWhatItReads) {
  struct Case {
    std::string_view local;
    std::int32_t offset;
    std::string_view key;
    std::string_view text;
  };
  // Seconds are printed only when the offset has some: 7200 gives +02:00 and 561 gives +00:09:21.
  // Offset 0 is printed as +00:00; a Z would read back with offset_written false. In the last row
  // the UTC time falls in the year before, just after 0000-12-31T00:00:01, so reading it back must
  // allow year 0.
  const Case cases[] = {
      {"2024-03-31T03:30:00", 7200, "Europe/Paris", "2024-03-31T03:30:00+02:00[Europe/Paris]"},
      {"2024-03-31T03:30:00.5", -12600, "America/St_Johns",
       "2024-03-31T03:30:00.5-03:30[America/St_Johns]"},
      {"1890-01-01T00:00:00", 561, "Europe/Paris", "1890-01-01T00:00:00+00:09:21[Europe/Paris]"},
      {"1880-01-01T00:00:00", -17762, "America/New_York",
       "1880-01-01T00:00:00-04:56:02[America/New_York]"},
      {"2024-01-01T00:00:00", 0, "UTC", "2024-01-01T00:00:00+00:00[UTC]"},
      {"0001-01-01T00:00:00.000000001", 86399, "X",
       "0001-01-01T00:00:00.000000001+23:59:59[X]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextSink sink;
    // utc() serves here just to parse the wall-clock text; the value is local time, and
    // print_zoned writes it unshifted beside the offset.
    print_zoned(utc(c.local), c.offset, c.key, sink);
    EXPECT_EQ(sink.view(), c.text);
    const auto back = parse_zoned(sink.view());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value().offset_seconds, c.offset);
    EXPECT_EQ(back.value().key, c.key);
    // Ties the two times together: 01:30:00 UTC plus 7200 seconds is the 03:30:00 that was
    // printed.
    EXPECT_EQ(unix_timestamp(back.value().utc) + c.offset, unix_timestamp(utc(c.local)));
  }
}

}  // namespace
}  // namespace quorvane
