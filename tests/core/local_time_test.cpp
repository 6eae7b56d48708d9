/*
 * Checks how a local clock reading is turned into an instant in a zone whose offset changes. Small
 * zones are built in memory from a rule string, so the expected gaps and folds can be worked out
 * by hand. resolve_local() is tested for the two candidate instants, from_local() for the choice
 * between them, and is_later_in_fold() for telling the two apart. A randomised test then checks
 * the same relations against the system's zones, where those are available.
 */
#include "core/local_time.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/core/tzif_builder.h"

namespace quorvane {
namespace {

using Kind = LocalMeaning::Kind;

// The Z only satisfies the parser; callers use the result both for UTC and for local readings.
// After a parse failure the epoch is returned, so value() is not called on an error and the test
// can go on to report it.
DateTime date_time(std::string_view text) {
  const auto r = DateTime::parse(std::string(text) + "Z");
  EXPECT_TRUE(r.ok()) << text;
  return r ? r.value() : DateTime::from_unix_timestamp(0, 0).value();
}

// The zone gets one type and no transitions, so the footer rule decides its offsets. The signs run
// opposite ways: the rule string counts hours west of Greenwich and offset counts seconds east, so
// "CET-1" goes with 3600 and "EST5" with -18000.
std::optional<Zone> zone_with_rule(const char* rule, std::int32_t offset) {
  testing::TzifSpec s;
  s.type(offset, false, "STD");
  s.footer = rule;
  const auto r = Zone::from_tzif(testing::build_tzif(s));
  EXPECT_TRUE(r.ok());
  if (!r) return std::nullopt;
  return r.value();
}

// Central European time: 02:00-03:00 skipped on 2024-03-31, 02:00-03:00
// twice on 2024-10-27.
std::optional<Zone> paris() { return zone_with_rule("CET-1CEST,M3.5.0,M10.5.0/3", 3600); }

TEST(LocalTime, ResolutionGivesTheInstantsOnBothSides) {
  const auto zone = paris();
  ASSERT_TRUE(zone);
  struct Case {
    std::string_view local;
    Kind kind;
    std::string_view earlier;  // UTC
    std::int32_t earlier_offset;
    std::string_view later;
    std::int32_t later_offset;
  };
  // The end of a gap or fold is exclusive: 02:00 belongs to it and 03:00 is already unique. In the
  // fold, 02:00 read with +02:00 is 00:00 UTC and with +01:00 is 01:00 UTC.
  const Case cases[] = {
      {"2024-06-01T12:00:00", Kind::Unique, "2024-06-01T10:00:00", 7200, "2024-06-01T10:00:00",
       7200},
      // Read with +02:00 the gap's local time is before the change (shown
      // as 01:30+01:00); with +01:00, after it (shown as 03:30+02:00).
      {"2024-03-31T02:30:00", Kind::Gap, "2024-03-31T00:30:00", 3600, "2024-03-31T01:30:00",
       7200},
      {"2024-03-31T02:00:00", Kind::Gap, "2024-03-31T00:00:00", 3600, "2024-03-31T01:00:00",
       7200},
      {"2024-03-31T03:00:00", Kind::Unique, "2024-03-31T01:00:00", 7200, "2024-03-31T01:00:00",
       7200},
      {"2024-10-27T02:00:00", Kind::Fold, "2024-10-27T00:00:00", 7200, "2024-10-27T01:00:00",
       3600},
      {"2024-10-27T02:59:59", Kind::Fold, "2024-10-27T00:59:59", 7200, "2024-10-27T01:59:59",
       3600},
      {"2024-10-27T03:00:00", Kind::Unique, "2024-10-27T02:00:00", 3600, "2024-10-27T02:00:00",
       3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.local);
    const LocalResolution r = resolve_local(*zone, date_time(c.local));
    // Compares kind, instants and offsets in one go. A unique time carries the same instant on
    // both sides.
    EXPECT_EQ(r, (LocalResolution{c.kind,
                                  {unix_timestamp(date_time(c.earlier)), c.earlier_offset},
                                  {unix_timestamp(date_time(c.later)), c.later_offset}}));
  }
}

TEST(LocalTime, EachChoiceInEachCase) {
  const auto zone = paris();
  ASSERT_TRUE(zone);
  using D = Disambiguation;
  struct Case {
    std::string_view local;
    D how;
    std::string_view utc;  // empty for an error
    std::int32_t offset;
    LocalTimeError error;
  };
  // Fills the error column of rows that succeed, where it is not read.
  constexpr auto kNone = LocalTimeError::OutOfRange;
  // Compatible takes the later instant in a gap and the earlier one in a fold: 02:30 becomes 01:30
  // UTC in March and 00:30 UTC in October. Reject fails in both but accepts a unique time.
  // Fractions of a second pass through unchanged.
  const Case cases[] = {
      {"2024-06-01T12:00:00.5", D::Compatible, "2024-06-01T10:00:00.5", 7200, kNone},
      {"2024-06-01T12:00:00", D::Earlier, "2024-06-01T10:00:00", 7200, kNone},
      {"2024-06-01T12:00:00", D::Later, "2024-06-01T10:00:00", 7200, kNone},
      {"2024-06-01T12:00:00", D::Reject, "2024-06-01T10:00:00", 7200, kNone},
      {"2024-03-31T02:30:00.000000001", D::Compatible, "2024-03-31T01:30:00.000000001", 7200,
       kNone},
      {"2024-03-31T02:30:00", D::Later, "2024-03-31T01:30:00", 7200, kNone},
      {"2024-03-31T02:30:00", D::Earlier, "2024-03-31T00:30:00", 3600, kNone},
      {"2024-03-31T02:30:00", D::Reject, "", 0, LocalTimeError::Gap},
      {"2024-10-27T02:30:00", D::Compatible, "2024-10-27T00:30:00", 7200, kNone},
      {"2024-10-27T02:30:00", D::Earlier, "2024-10-27T00:30:00", 7200, kNone},
      {"2024-10-27T02:30:00", D::Later, "2024-10-27T01:30:00", 3600, kNone},
      {"2024-10-27T02:30:00", D::Reject, "", 0, LocalTimeError::Fold},
      // Read with +01:00 the first local time is an hour before the range.
      {"-2147483648-01-01T00:30:00", D::Compatible, "", 0, LocalTimeError::OutOfRange},
      {"-2147483648-01-01T01:00:00", D::Compatible, "-2147483648-01-01T00:00:00", 3600, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.local << " " << static_cast<int>(c.how));
    const auto r = from_local(*zone, date_time(c.local), c.how);
    if (c.utc.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error) << name(r.error());
    } else {
      ASSERT_TRUE(r.ok()) << name(r.error());
      EXPECT_EQ(r.value(), (ZonedInstant{date_time(c.utc), c.offset}));
    }
  }
  // West of Greenwich, the last local times are instants past the range.
  const auto west = zone_with_rule("EST5", -18000);
  ASSERT_TRUE(west);
  // 23:30 plus five hours is 04:30 on the first day of the next year, which a 32-bit year can't
  // hold.
  const auto last = from_local(*west, date_time("2147483647-12-31T23:30:00"), D::Earlier);
  ASSERT_FALSE(last.ok());
  EXPECT_EQ(last.error(), LocalTimeError::OutOfRange);
}

TEST(LocalTime, FoldMarksOnlyTheLaterInstant) {
  const auto zone = paris();
  ASSERT_TRUE(zone);
  const LocalResolution fold = resolve_local(*zone, date_time("2024-10-27T02:30:00"));
  // In the fold +02:00 is in force first, so 7200 marks the earlier instant and 3600 the later.
  EXPECT_FALSE(is_later_in_fold(fold, 7200));
  EXPECT_TRUE(is_later_in_fold(fold, 3600));
  const LocalResolution gap = resolve_local(*zone, date_time("2024-03-31T02:30:00"));
  // A gap also has two sides with these offsets, yet neither counts as later in a fold.
  EXPECT_FALSE(is_later_in_fold(gap, 7200));
  EXPECT_FALSE(is_later_in_fold(gap, 3600));
  EXPECT_FALSE(is_later_in_fold(resolve_local(*zone, date_time("2024-06-01T12:00:00")), 7200));
}

// Over random local times of real zones: each side's offset is the zone's
// at its instant, and the side reads back to the local time (directly, or
// across a gap with the other side's offset).
TEST(LocalTime, SidesAgreeWithTheZone) {
  // A fixed seed makes a failure repeatable.
  std::mt19937_64 random(20241027);
  for (const char* key : {"Europe/Paris", "America/New_York", "Australia/Lord_Howe",
                          "Pacific/Apia", "Asia/Kolkata"}) {
    const auto bytes = testing::system_zone(key);
    // A zone that can't be loaded from the system is skipped rather than failed.
    if (bytes.empty()) continue;
    const auto loaded = Zone::from_tzif(bytes);
    ASSERT_TRUE(loaded.ok()) << key;
    const Zone& zone = loaded.value();
    const auto changes = zone.transition_times();
    for (int i = 0; i < 20000; ++i) {
      // Near a change half the time, where gaps and folds are.
      std::int64_t local = static_cast<std::int64_t>(random() % (400ULL * 365 * 86400)) -
                           200LL * 365 * 86400;
      // The emptiness check also protects the modulo below from a zero divisor.
      if (i % 2 == 0 && !changes.empty()) {
        // The remainder is made signed before 7200 is subtracted, giving a shift from -7200 to
        // 7199 seconds.
        local = changes[random() % changes.size()] + static_cast<std::int64_t>(random() % 14400) -
                7200;
      }
      const auto dt = DateTime::from_unix_timestamp(local, 0);
      ASSERT_TRUE(dt.ok());
      const LocalResolution r = resolve_local(zone, dt.value());
      SCOPED_TRACE(::testing::Message() << key << " local " << local);
      for (const LocalInstant& side : {r.earlier, r.later}) {
        EXPECT_EQ(zone.offset_at(side.unix_seconds).utc_offset_seconds, side.offset_seconds);
      }
      EXPECT_LE(r.earlier.unix_seconds, r.later.unix_seconds);
      if (r.kind == Kind::Gap) {
        // In a gap each side pairs with the other's offset. For 02:30 in Paris, 00:30 UTC + 2 h
        // and 01:30 UTC + 1 h both give 02:30.
        EXPECT_EQ(r.earlier.unix_seconds + r.later.offset_seconds, local);
        EXPECT_EQ(r.later.unix_seconds + r.earlier.offset_seconds, local);
      } else {
        EXPECT_EQ(r.earlier.unix_seconds + r.earlier.offset_seconds, local);
        EXPECT_EQ(r.later.unix_seconds + r.later.offset_seconds, local);
        // Works in both directions: a unique time has equal sides, and a fold must have different
        // ones.
        EXPECT_EQ(r.kind == Kind::Unique, r.earlier == r.later);
      }
    }
  }
}

}  // namespace
}  // namespace quorvane
