/*
 * Checks that a Zone gives the right UTC offset for an instant and the right reading of a
 * wall-clock time: one instant, none in a gap, or several in a fold. Zones are built from TzifSpec
 * bytes or from the system's files. Expected answers come from written-out tables, from the file
 * or its rule, or from check_meaning, which tries the offsets collected by all_offsets and
 * compares the outcome with meaning_of_local. Wall-clock times are passed as local seconds, the
 * instant plus the offset in force. The last tests cover copies and moves, table sizes, refused
 * files and a zone shared by threads.
 */
#include "core/zone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/datetime.h"
#include "tests/core/tzif_builder.h"

namespace quorvane {
namespace {

using testing::build_tzif;
using testing::TzifSpec;
using Kind = LocalMeaning::Kind;

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// A UTC date and time ("2024-03-10T07:00:00") in unix seconds; the same
// text read as local seconds when it names a wall clock.
std::int64_t seconds(std::string_view text) {
  const auto r = DateTime::parse(std::string(text) + "Z");
  EXPECT_TRUE(r.ok()) << text;
  return r ? unix_timestamp(r.value()) : 0;
}

std::optional<Zone> zone_of(const std::vector<unsigned char>& bytes) {
  // A Zone may outlive the bytes: callers hand in temporaries and use the zone afterwards, which a
  // TzifFile would not allow.
  const auto r = Zone::from_tzif(bytes);
  EXPECT_TRUE(r.ok()) << (r ? "" : name(r.error()));
  if (!r) return std::nullopt;
  return r.value();
}

std::optional<Zone> system_zone(const std::string& key) {
  const auto bytes = testing::system_zone(key);
  if (bytes.empty()) return std::nullopt;
  return zone_of(bytes);
}

const char* kind_name(Kind k) {
  return k == Kind::Gap ? "gap" : k == Kind::Unique ? "unique" : "fold";
}

// Every offset the zone can be at: all its types' and its rule's.
std::vector<std::int32_t> all_offsets(const Zone& zone, const TzifFile& file) {
  // The set drops repeats and sorts upwards, and check_meaning relies on that order. An offset
  // that the zone is never at does no harm there, because it cannot solve for any local time.
  std::set<std::int32_t> offsets;
  for (std::uint32_t i = 0; i < file.type_count(); ++i) {
    offsets.insert(file.type(i).utc_offset_seconds);
  }
  if (const PosixTz* rule = zone.rule()) {
    offsets.insert(rule->standard().utc_offset_seconds);
    offsets.insert(rule->daylight().utc_offset_seconds);
  }
  return {offsets.begin(), offsets.end()};
}

// What meaning_of_local must say, found by trying every offset the zone
// has: local - o is an instant of the local time when the zone is at o
// then. A gap is checked as real zones have them, one change at a time;
// with made_up, only as a change from the one offset to the other between
// the two readings of the local time.
void check_meaning(const Zone& zone, const std::vector<std::int32_t>& offsets, std::int64_t local,
                   bool made_up = false) {
  // A larger offset gives an earlier instant, so ascending offsets list the latest instant first.
  // Take a fold at 1729990800 from 7200 to 3600 and local 1729996200: less 3600 it is 1729992600,
  // after the change, and less 7200 it is 1729989000, before it. Both offsets hold at their
  // instants, so the solutions are 3600 and 7200.
  std::vector<std::int32_t> solutions;  // latest instant first
  for (const std::int32_t o : offsets) {
    if (zone.offset_at(local - o).utc_offset_seconds == o) solutions.push_back(o);
  }
  const LocalMeaning m = zone.meaning_of_local(local);
  SCOPED_TRACE(::testing::Message() << "local " << local << ": " << kind_name(m.kind) << " "
                                    << m.offset_before << " " << m.offset_after);
  switch (solutions.size()) {
    case 0:
      // With a change at 1711846800 from 3600 to 7200 and local 1711852200, less 3600 is
      // 1711848600, where the zone is already at 7200, and less 7200 is 1711845000, where it is
      // still at 3600. Neither offset fits, so no instant has this local time.
      ASSERT_EQ(m.kind, Kind::Gap);
      // Read with the offset after the change, the local time falls before
      // it; read with the one before, after it.
      ASSERT_LT(m.offset_before, m.offset_after);
      if (made_up) {
        // The local time lies in the gap of the change at t when t is after the earlier reading
        // and not after the later one. Made-up changes can put it in two gaps at once: 1003600 is
        // skipped by the change from 0 to 7200 at 1000000 and by the one from -7200 to 3600 at
        // 1003600. The plain test below would fail for the first, as the zone has moved on to 3600
        // by local - 0, so any change that explains the answer is accepted.
        const auto times = zone.transition_times();
        ASSERT_TRUE(std::any_of(times.begin(), times.end(), [&](std::int64_t t) {
          return local - m.offset_after < t && t <= local - m.offset_before &&
                 zone.offset_at(t - 1).utc_offset_seconds == m.offset_before &&
                 zone.offset_at(t).utc_offset_seconds == m.offset_after;
        }));
        break;
      }
      ASSERT_EQ(zone.offset_at(local - m.offset_after).utc_offset_seconds, m.offset_before);
      ASSERT_EQ(zone.offset_at(local - m.offset_before).utc_offset_seconds, m.offset_after);
      break;
    case 1:
      ASSERT_EQ(m.kind, Kind::Unique);
      ASSERT_EQ(m.offset_before, solutions[0]);
      ASSERT_EQ(m.offset_after, solutions[0]);
      break;
    // Two solutions or more. A middle instant is not reported, since LocalMeaning holds two
    // offsets.
    default:
      ASSERT_EQ(m.kind, Kind::Fold);
      ASSERT_EQ(m.offset_before, solutions.back());  // the earliest instant
      ASSERT_EQ(m.offset_after, solutions.front());
  }
}

// Standard time +01:00 and summer time +02:00, changed twice in 2024, after
// local mean time; no rule after the last change.
TzifSpec two_changes(char version = '2') {
  TzifSpec s;
  s.version = version;
  s.type(561, false, "LMT").type(3600, false, "CET").type(7200, true, "CEST");
  // The first change is the earliest 32-bit time, so the same spec can be written as a version 1
  // file. With the footer left unset there is no rule.
  s.transition(-2147483648, 1).transition(1711846800, 2).transition(1729990800, 1);
  return s;
}

TEST(ZoneOffsetAt, TableBeforeBetweenAndAfterTheTransitions) {
  struct Case {
    std::int64_t at;
    std::int32_t offset;
    bool dst;
    std::string_view abbreviation;
  };
  // A change holds from its own second on, so the rows around one come a second apart: 1711846799
  // is still CET and 1711846800 is CEST. Before the first change the answer is type 0, here LMT.
  const Case cases[] = {
      {kInt64Min, 561, false, "LMT"},
      {kMinUnixSeconds, 561, false, "LMT"},
      {-2147483649, 561, false, "LMT"},
      {-2147483648, 3600, false, "CET"},
      {1711846799, 3600, false, "CET"},
      {1711846800, 7200, true, "CEST"},
      {1729990799, 7200, true, "CEST"},
      {1729990800, 3600, false, "CET"},
      // Past the last change without a rule: its type for ever.
      {1743296400, 3600, false, "CET"},
      {kMaxUnixSeconds, 3600, false, "CET"},
      {kInt64Max, 3600, false, "CET"},
  };
  for (const char version : {'\0', '2', '4'}) {
    SCOPED_TRACE(version);
    const auto zone = zone_of(build_tzif(two_changes(version)));
    ASSERT_TRUE(zone);
    // Twice over, so that the remembered interval is both hit and missed.
    for (int round = 0; round < 2; ++round) {
      for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        const ZoneOffset o = zone->offset_at(c.at);
        EXPECT_EQ(o.utc_offset_seconds, c.offset);
        EXPECT_EQ(o.is_dst, c.dst);
        EXPECT_EQ(o.abbreviation, c.abbreviation);
        // Asking again at once for the same instant must give the same answer in offset, flag and
        // abbreviation.
        EXPECT_EQ(zone->offset_at(c.at), o);
      }
    }
  }
}

TEST(ZoneMeaning, GapsAndFoldsOfATable) {
  struct Case {
    std::int64_t local;
    Kind kind;
    std::int32_t before, after;
  };
  // An instant plus an offset is the wall clock at that offset, so the spring change turns 02:00,
  // spring + 3600, into 03:00, spring + 7200. The times between are skipped, with 02:00 itself in
  // the gap and 03:00 out of it. In autumn the clock goes from autumn + 7200 back to autumn +
  // 3600, and the times between come twice, again without the end.
  constexpr std::int64_t spring = 1711846800, autumn = 1729990800;
  // The extreme rows are written out here because check_meaning computes local - o, which would
  // overflow for kInt64Min.
  const Case cases[] = {
      {spring + 3600 - 1, Kind::Unique, 3600, 3600},
      {spring + 3600, Kind::Gap, 3600, 7200},
      {spring + 7200 - 1, Kind::Gap, 3600, 7200},
      {spring + 7200, Kind::Unique, 7200, 7200},
      {autumn + 3600 - 1, Kind::Unique, 7200, 7200},
      {autumn + 3600, Kind::Fold, 7200, 3600},
      {autumn + 7200 - 1, Kind::Fold, 7200, 3600},
      {autumn + 7200, Kind::Unique, 3600, 3600},
      // From local mean time to CET, 3039 seconds of local time skipped.
      {-2147483648 + 561 - 1, Kind::Unique, 561, 561},
      {-2147483648 + 561, Kind::Gap, 561, 3600},
      {-2147483648 + 3600, Kind::Unique, 3600, 3600},
      {kMinUnixSeconds, Kind::Unique, 561, 561},
      {kMaxUnixSeconds + kDay, Kind::Unique, 3600, 3600},
      {kInt64Min, Kind::Unique, 561, 561},
      {kInt64Max, Kind::Unique, 3600, 3600},
  };
  const auto zone = zone_of(build_tzif(two_changes()));
  ASSERT_TRUE(zone);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.local);
    EXPECT_EQ(zone->meaning_of_local(c.local), (LocalMeaning{c.kind, c.before, c.after}));
  }
}

TEST(ZoneMeaning, RuleOnlyZone) {
  TzifSpec s;
  // CEST is not among the types of this file, so its offset and abbreviation below can come only
  // from the footer.
  s.type(3600, false, "CET");
  s.footer = "CET-1CEST,M3.5.0,M10.5.0/3";
  const auto zone = zone_of(build_tzif(s));
  ASSERT_TRUE(zone);
  EXPECT_TRUE(zone->transition_times().empty());
  struct Case {
    std::string_view local;
    Kind kind;
    std::int32_t before, after;
  };
  // Without transitions the rule holds in both directions, which the year 1066 and the first and
  // last 32-bit years check.
  const Case cases[] = {
      {"2024-03-31T01:59:59", Kind::Unique, 3600, 3600},
      {"2024-03-31T02:00:00", Kind::Gap, 3600, 7200},
      {"2024-03-31T02:59:59", Kind::Gap, 3600, 7200},
      {"2024-03-31T03:00:00", Kind::Unique, 7200, 7200},
      {"2024-10-27T01:59:59", Kind::Unique, 7200, 7200},
      {"2024-10-27T02:00:00", Kind::Fold, 7200, 3600},
      {"2024-10-27T02:59:59", Kind::Fold, 7200, 3600},
      {"2024-10-27T03:00:00", Kind::Unique, 3600, 3600},
      {"1066-12-25T02:30:00", Kind::Unique, 3600, 3600},
      {"2147483647-07-01T00:00:00", Kind::Unique, 7200, 7200},
      {"-2147483648-01-01T00:00:00", Kind::Unique, 3600, 3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.local);
    EXPECT_EQ(zone->meaning_of_local(seconds(c.local)), (LocalMeaning{c.kind, c.before, c.after}));
  }
  EXPECT_EQ(zone->offset_at(seconds("2024-07-01T00:00:00")).abbreviation, "CEST");
  EXPECT_EQ(zone->offset_at(seconds("2024-12-01T00:00:00")).abbreviation, "CET");
}

// A table that ends in 2024 and a rule after it, as compact files have
// them; with the rule's daylight type in the file or not.
TEST(ZoneOffsetAt, TableThenRuleAcrossTheYears) {
  for (const bool dst_type_in_file : {true, false}) {
    SCOPED_TRACE(dst_type_in_file);
    TzifSpec s;
    s.type(561, false, "LMT").type(3600, false, "CET");
    if (dst_type_in_file) s.type(7200, true, "CEST");
    s.transition(-2147483648, 1);
    if (dst_type_in_file) s.transition(1711846800, 2).transition(1729990800, 1);
    s.footer = "CET-1CEST,M3.5.0,M10.5.0/3";
    const auto bytes = build_tzif(s);
    const auto zone = zone_of(bytes);
    ASSERT_TRUE(zone);
    ASSERT_NE(zone->rule(), nullptr);
    EXPECT_EQ(zone->transition_times().size(), s.times.size());
    const PosixTz& rule = *zone->rule();
    const auto file = TzifFile::read(bytes);
    const auto offsets = all_offsets(*zone, file.value());
    for (std::int64_t year = 2024; year <= 2110; ++year) {
      for (const std::int64_t change : {rule.start_in_year(year), rule.end_in_year(year)}) {
        for (const std::int64_t t : {change - 1, change, change + 1800}) {
          ASSERT_EQ(zone->offset_at(t), rule.offset_at(t)) << t;
        }
        // Each change is read at every offset, not just the two it joins, so local times beside
        // the gaps and folds are tried as well.
        for (const std::int32_t o : offsets) {
          for (const std::int64_t d : {-1, 0, 1, 1800}) {
            check_meaning(*zone, offsets, change + o + d);
          }
        }
      }
    }
    EXPECT_EQ(zone->offset_at(seconds("2050-07-01T00:00:00")).abbreviation, "CEST");
    EXPECT_EQ(zone->offset_at(seconds("2100-12-31T23:59:59")).abbreviation, "CET");
    EXPECT_EQ(zone->offset_at(seconds("2101-01-01T00:00:00")).abbreviation, "CET");
  }
}

// Changes closer together than their offsets differ, which no real zone has:
// a local time can then have three instants, or fall in two gaps at once.
TEST(ZoneMeaning, MadeUpChangesThatOverlapInLocalTime) {
  TzifSpec s;
  s.type(0, false, "AAA").type(7200, true, "BBB");
  s.type(-7200, false, "CCC").type(3600, false, "DDD");
  s.transition(1000000, 1).transition(1001800, 2).transition(1003600, 3).transition(1005400, 0);
  s.transition(2000000, 3).transition(2000001, 0).transition(2000002, 3);
  // Must agree with the last change, to DDD at +01:00, or the file is refused with FooterMismatch.
  s.footer = "DDD-1";
  const auto bytes = build_tzif(s);
  const auto zone = zone_of(bytes);
  ASSERT_TRUE(zone);
  const auto file = TzifFile::read(bytes);
  ASSERT_TRUE(file.ok());
  const auto offsets = all_offsets(*zone, file.value());
  for (const std::int64_t base : {1000000, 2000000}) {
    // Eight hours in steps of 97 seconds make 297 local times; 97 does not divide 1800 or 3600, so
    // the steps do not keep hitting the same point of a change.
    for (std::int64_t local = base - 3 * 3600; local < base + 5 * 3600; local += 97) {
      check_meaning(*zone, offsets, local, /*made_up=*/true);
    }
  }
  // Three instants, at +02:00, +01:00 and +00:00: the earliest and the latest.
  EXPECT_EQ(zone->meaning_of_local(1007300), (LocalMeaning{Kind::Fold, 7200, 0}));
}

TEST(ZoneOffsetAt, KnownInstantsOfSystemZones) {
  struct Case {
    std::string key;
    std::string_view at;  // UTC
    std::int32_t offset;
    bool dst;
    std::string_view abbreviation;
  };
  // Lord Howe moves by half an hour: 15:30:00 UTC at +10:30 is 02:00 on October 6, when it goes to
  // +11:00. The rows in far years rest on the rule from the footer.
  const Case cases[] = {
      {"Europe/Paris", "1850-01-01T00:00:00", 561, false, "LMT"},
      {"Europe/Paris", "2024-03-31T00:59:59", 3600, false, "CET"},
      {"Europe/Paris", "2024-03-31T01:00:00", 7200, true, "CEST"},
      {"Europe/Paris", "2500-07-01T00:00:00", 7200, true, "CEST"},
      {"Europe/Paris", "2147483647-12-31T23:59:59", 3600, false, "CET"},
      {"America/New_York", "2024-11-03T05:59:59", -14400, true, "EDT"},
      {"America/New_York", "2024-11-03T06:00:00", -18000, false, "EST"},
      {"America/New_York", "2100-03-14T07:00:00", -14400, true, "EDT"},
      {"Australia/Sydney", "2024-04-06T15:59:59", 39600, true, "AEDT"},
      {"Australia/Sydney", "2024-04-06T16:00:00", 36000, false, "AEST"},
      // Irish standard time is the summer one: winter is marked DST.
      {"Europe/Dublin", "2024-01-15T12:00:00", 0, true, "GMT"},
      {"Europe/Dublin", "2024-07-15T12:00:00", 3600, false, "IST"},
      {"Europe/Dublin", "2300-01-15T12:00:00", 0, true, "GMT"},
      {"Australia/Lord_Howe", "2024-10-05T15:30:00", 39600, true, "+11"},
      {"Australia/Lord_Howe", "2024-10-05T15:29:59", 37800, false, "+1030"},
      {"Asia/Kolkata", "2024-01-01T00:00:00", 19800, false, "IST"},
      {"UTC", "2024-01-01T00:00:00", 0, false, "UTC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " " + std::string(c.at));
    const auto zone = system_zone(c.key);
    if (!zone) GTEST_SKIP() << "no zone data";
    const ZoneOffset o = zone->offset_at(seconds(c.at));
    EXPECT_EQ(o.utc_offset_seconds, c.offset);
    EXPECT_EQ(o.is_dst, c.dst);
    EXPECT_EQ(o.abbreviation, c.abbreviation);
  }
}

TEST(ZoneMeaning, KnownLocalTimesOfSystemZones) {
  struct Case {
    std::string key;
    std::string_view local;
    Kind kind;
    std::int32_t before, after;
  };
  // A gap goes with a rise of the offset and a fold with a fall, whatever the DST flags say.
  // Dublin's autumn change from 3600 to 0 is a fold although it turns the flag on.
  const Case cases[] = {
      {"Europe/Paris", "2024-03-31T02:30:00", Kind::Gap, 3600, 7200},
      {"Europe/Paris", "2024-10-27T02:30:00", Kind::Fold, 7200, 3600},
      {"Europe/Paris", "2024-10-27T03:00:00", Kind::Unique, 3600, 3600},
      {"Europe/Paris", "2100-03-28T02:00:00", Kind::Gap, 3600, 7200},
      {"America/New_York", "2100-03-14T02:30:00", Kind::Gap, -18000, -14400},
      {"America/New_York", "2100-11-07T01:30:00", Kind::Fold, -14400, -18000},
      {"Australia/Sydney", "2024-04-07T02:30:00", Kind::Fold, 39600, 36000},
      {"Australia/Lord_Howe", "2024-10-06T02:15:00", Kind::Gap, 37800, 39600},
      {"Australia/Lord_Howe", "2024-04-07T01:45:00", Kind::Fold, 39600, 37800},
      {"Europe/Dublin", "2024-10-27T01:30:00", Kind::Fold, 3600, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " " + std::string(c.local));
    const auto zone = system_zone(c.key);
    if (!zone) GTEST_SKIP() << "no zone data";
    EXPECT_EQ(zone->meaning_of_local(seconds(c.local)), (LocalMeaning{c.kind, c.before, c.after}));
  }
}

// Every system zone: the offset at each transition and the second before,
// against the file read the plain way; the rule after the table; and the
// meaning of local times around every change and at random, against trying
// every offset.
TEST(ZoneSystem, EveryZoneAgainstItsFileAndEveryOffset) {
  const std::vector<std::string> keys = testing::system_zone_keys();
  if (keys.empty()) GTEST_SKIP() << "no zone data at " << testing::kSystemZones;
  std::mt19937_64 rng(8536);
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    const auto bytes = testing::file_bytes(testing::kSystemZones / key);
    const auto file_read = TzifFile::read(bytes);
    ASSERT_TRUE(file_read.ok());
    const TzifFile& file = file_read.value();
    const auto zone = zone_of(bytes);
    ASSERT_TRUE(zone);
    const auto offsets = all_offsets(*zone, file);
    const std::uint32_t n = file.transition_count();
    ASSERT_EQ(zone->transition_times().size(), n);
    auto offset_after = [&](std::uint32_t i) {  // i transitions passed
      return file.type(i == 0 ? 0 : file.transition_type(i - 1)).utc_offset_seconds;
    };
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::int64_t t = file.transition_time(i);
      ASSERT_EQ(zone->transition_times()[i], t);
      ASSERT_EQ(zone->offset_at(t).utc_offset_seconds, offset_after(i + 1)) << t;
      // Times ascend strictly, so t - 1 is not before the previous transition and still has its
      // type.
      ASSERT_EQ(zone->offset_at(t - 1).utc_offset_seconds, offset_after(i)) << t;
      ASSERT_EQ(zone->offset_at(t).abbreviation, file.designation(file.transition_type(i)));
      for (const std::int32_t o : {offset_after(i), offset_after(i + 1)}) {
        // The steps fall on and around the edges of half-hour and hour-long gaps and folds,
        // counted from the wall clock on each side of the change.
        for (const std::int64_t d : {-3601, -1, 0, 1, 1799, 3599, 3600}) {
          check_meaning(*zone, offsets, t + o + d);
        }
      }
    }
    const PosixTz* rule = zone->rule();
    const std::int64_t table_end = n == 0 ? kInt64Min : file.transition_time(n - 1);
    for (int i = 0; i < 300; ++i) {
      // 1800 to 2400.
      const std::int64_t t =
          std::uniform_int_distribution<std::int64_t>(-5364662400, 13569465600)(rng);
      std::int32_t expected;
      // At the last transition itself the rule already answers; it gives the same offset as the
      // table there, or the reader would have refused the file.
      if (t >= table_end && rule != nullptr) {
        expected = rule->offset_at(t).utc_offset_seconds;
      } else {
        std::uint32_t passed = 0;
        while (passed < n && file.transition_time(passed) <= t) ++passed;
        expected = offset_after(passed);
      }
      ASSERT_EQ(zone->offset_at(t).utc_offset_seconds, expected) << t;
      check_meaning(*zone, offsets, t);
    }
    if (rule != nullptr && rule->has_dst()) {
      // 32-bit times run out in January 2038; the last year is the largest signed 32-bit number.
      for (const std::int64_t year : {2037, 2038, 2100, 2400, 1000000, 2147483647}) {
        for (const std::int64_t change : {rule->start_in_year(year), rule->end_in_year(year)}) {
          for (const std::int32_t o : offsets) {
            for (const std::int64_t d : {-1, 0, 1, 1800}) {
            check_meaning(*zone, offsets, change + o + d);
          }
          }
        }
      }
    }
  }
}

TEST(ZoneValue, CopiesShareTheTablesAndOutliveTheOriginal) {
  std::optional<Zone> original = zone_of(build_tzif(two_changes()));
  ASSERT_TRUE(original);
  Zone copy = *original;
  Zone moved = std::move(*original);
  // The zone has been moved from and is now destroyed, so neither the copy nor the moved zone may
  // depend on the object it came from.
  original.reset();
  EXPECT_EQ(copy.offset_at(1711846800).abbreviation, "CEST");
  EXPECT_EQ(moved.offset_at(1711846800).abbreviation, "CEST");
  // Both sides stem from one zone. If they share one allocation, giving up the old hold must not
  // free what is being assigned.
  copy = moved;
  EXPECT_EQ(copy.offset_at(0).abbreviation, "CET");
  copy = std::move(moved);
  EXPECT_EQ(copy.offset_at(0).abbreviation, "CET");
}

TEST(ZoneValue, TableBytesCountTheOneAllocationItsCopiesShare) {
  const auto small = zone_of(build_tzif(two_changes()));
  const auto paris = system_zone("Europe/Paris");
  ASSERT_TRUE(small && paris);
  // At least the instants of the transitions, one more that ends the search.
  EXPECT_GE(small->table_bytes(), 4 * sizeof(std::int64_t));
  EXPECT_GE(paris->table_bytes(), (paris->transition_times().size() + 1) * sizeof(std::int64_t));
  EXPECT_GT(paris->table_bytes(), small->table_bytes());
  const Zone copy = *paris;
  EXPECT_EQ(copy.table_bytes(), paris->table_bytes());
}

TEST(ZoneValue, RefusedFilesGiveTheReadersError) {
  TzifSpec s = two_changes();
  s.time_types[1] = 9;
  const auto r = Zone::from_tzif(build_tzif(s));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(name(r.error()), "TransitionTypeOutOfRange");
}

// Threads share one zone, whose remembered interval they overwrite for one
// another; each answer must still be the one a private zone gives.
TEST(ZoneThreads, SharedZoneGivesEveryThreadTheRightAnswer) {
  const auto bytes = testing::system_zone("America/New_York");
  if (bytes.empty()) GTEST_SKIP() << "no zone data";
  const auto shared = zone_of(bytes);
  const auto own = zone_of(bytes);
  ASSERT_TRUE(shared && own);
  std::vector<std::int64_t> instants;
  std::mt19937_64 rng(4);
  // The range runs from 1900 to 2100, so that both the table and the footer's rule are reached.
  for (int i = 0; i < 4096; ++i) {
    instants.push_back(std::uniform_int_distribution<std::int64_t>(-2208988800, 4102444800)(rng));
  }
  std::vector<ZoneOffset> offsets;
  std::vector<LocalMeaning> meanings;
  for (const std::int64_t t : instants) {
    offsets.push_back(own->offset_at(t));
    meanings.push_back(own->meaning_of_local(t));
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k) {
    // k is copied because the loop changes it while the thread runs; the vectors are shared by
    // reference and only read, and the counter is atomic.
    threads.emplace_back([&, k] {
      for (int round = 0; round < 50; ++round) {
        // With four starts and a stride of three, thread 3 walks the instants of thread 0 from the
        // second on, and threads 1 and 2 take the others. The instants are in random order, so
        // successive lookups rarely stay in one interval.
        for (std::size_t i = static_cast<std::size_t>(k); i < instants.size(); i += 3) {
          if (!(shared->offset_at(instants[i]) == offsets[i])) ++wrong;
          if (!(shared->meaning_of_local(instants[i]) == meanings[i])) ++wrong;
        }
      }
    });
  }
  // The threads refer to locals of this test, so they must end before it returns, and the count is
  // final only then.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace quorvane
