// The POSIX TZ string that closes a TZif file ("CET-1CEST,M3.5.0,M10.5.0/3"):
// a standard time, and optionally a daylight time with the yearly rules that
// start and end it. It gives a zone's offsets after its last listed change.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/common.h"

namespace quorvane {

/// Why zone data was refused: a TZif file or a TZ string.
enum class ZoneError : std::uint8_t {
  NotTzif,                // the file does not start with "TZif"
  UnknownVersion,         // the version byte is not NUL, '2', '3' or '4'
  Truncated,              // the file ends before the data its header announces
  TrailingBytes,          // bytes follow the end of the data
  NoLocalTimeTypes,       // a file with no local time type
  NoDesignations,         // a file with no abbreviation characters
  IndicatorCountMismatch, // standard/wall or UT/local indicators neither absent nor one per type
  BadIndicator,           // an indicator other than 0 or 1
  TransitionsNotAscending,
  TransitionTypeOutOfRange,
  OffsetOutOfRange,       // an offset beyond 24 hours either way
  BadDstFlag,             // a DST flag other than 0 or 1
  DesignationOutOfRange,  // an abbreviation index past the characters, or one not ended by NUL
  MissingFooter,          // a version 2+ file without its newline-framed TZ string
  FooterMismatch,         // the TZ string disagrees with the type of the last transition
  InvalidTzName,          // a TZ string abbreviation that is malformed
  InvalidTzOffset,        // a TZ string offset that is malformed or beyond 24 hours
  InvalidTzRule,          // a TZ string rule that is malformed or missing
  OutOfMemory,            // no memory for a zone's tables
};

constexpr std::string_view name(ZoneError e) {
  constexpr std::string_view kNames[] = {"NotTzif",
                                         "UnknownVersion",
                                         "Truncated",
                                         "TrailingBytes",
                                         "NoLocalTimeTypes",
                                         "NoDesignations",
                                         "IndicatorCountMismatch",
                                         "BadIndicator",
                                         "TransitionsNotAscending",
                                         "TransitionTypeOutOfRange",
                                         "OffsetOutOfRange",
                                         "BadDstFlag",
                                         "DesignationOutOfRange",
                                         "MissingFooter",
                                         "FooterMismatch",
                                         "InvalidTzName",
                                         "InvalidTzOffset",
                                         "InvalidTzRule",
                                         "OutOfMemory"};
  return kNames[static_cast<std::uint8_t>(e)];
}

/// The largest offset a zone may have, as UtcOffset allows: 24 hours.
inline constexpr std::int32_t kMaxZoneOffsetSeconds = 86'400;

/// The offset from UTC in effect at an instant, as a zone tells it.
struct ZoneOffset {
  std::int32_t utc_offset_seconds;
  bool is_dst;
  std::string_view abbreviation;  // points into the storage of what it came from

  friend constexpr bool operator==(const ZoneOffset&, const ZoneOffset&) = default;
};

/// One change of a zone's offset: the first instant of the new offset.
struct ZoneChange {
  std::int64_t unix_seconds;
  std::int32_t offset_after;
};

/// The day of the year on which a daylight-time rule starts or ends, and the
/// local time of day (which may lie outside the day, -167 to 167 hours).
struct PosixRule {
  enum class Kind : std::uint8_t {
    JulianNoLeap,  // Jn: 1 to 365, 29 February never counted
    ZeroBased,     // n: 0 to 365, 29 February counted
    MonthWeekDay,  // Mm.w.d: day d (0 Sunday) of week w (5 the last) of month m
  } kind;
  std::uint8_t month;
  std::uint8_t week;
  std::uint8_t weekday;
  std::uint16_t day;
  std::int32_t time_seconds;

  friend constexpr bool operator==(const PosixRule&, const PosixRule&) = default;
};

/// A parsed TZ string. Its abbreviations point into the text it was read from.
class PosixTz {
 public:
  /// Standard time at offset zero with no name and no daylight time: what
  /// a zone without a TZ string keeps in its place.
  PosixTz() = default;

  /// Reads "std offset [dst [offset] ,start[/time],end[/time]]" as POSIX
  /// describes it with the extensions of TZif version 3: rule times from -167
  /// to 167 hours, and names either of three letters or more, or quoted in
  /// angle brackets ("<+0330>") with letters, digits, '+' and '-'. Offsets
  /// are [+-]h[h][:mm[:ss]] west of UTC ("EST5" is UTC-5), at most 24 hours;
  /// daylight time is one hour ahead of standard time unless its own offset
  /// is given; rule times (hours of up to three digits) default to 02:00. A
  /// daylight time needs its rules.
  /// Errors: InvalidTzName, InvalidTzOffset or InvalidTzRule for the first
  /// part that is malformed; trailing text is an InvalidTzRule.
  static Result<PosixTz, ZoneError> parse(std::string_view text);

  bool has_dst() const { return has_dst_; }
  /// Standard time, and daylight time (standard time again without one).
  ZoneOffset standard() const { return {std_offset_, false, std_name_}; }
  ZoneOffset daylight() const { return {dst_offset_, true, dst_name_}; }
  const PosixRule& start_rule() const { return start_; }
  const PosixRule& end_rule() const { return end_; }

  /// The offset in effect at an instant. Beyond the date-time range the
  /// rules are read as at its nearest end.
  ZoneOffset offset_at(std::int64_t unix_seconds) const;

  /// The offset in effect at from and the changes of offset in (from, to],
  /// in order, for a span of at most a few days; out needs room for
  /// kMaxChangesInSpan. Consistent with offset_at: each change's offset is
  /// offset_at of its instant and differs from the one before. Returns the
  /// number of changes written.
  static constexpr std::size_t kMaxChangesInSpan = 10;
  std::size_t changes_in(std::int64_t from, std::int64_t to, std::int32_t* offset_at_from,
                         ZoneChange* out) const;

  /// Calls f(ZoneChange) for each change of offset in (from, to], in order,
  /// as changes_in gives them, over a span of any length.
  template <class F>
  void for_each_change(std::int64_t from, std::int64_t to, F f) const;

  /// The instants at which daylight time starts and ends in a year (any
  /// year within one or two of the signed 32-bit range).
  std::int64_t start_in_year(std::int64_t year) const;
  std::int64_t end_in_year(std::int64_t year) const;

 private:
  bool dst_at(std::int64_t unix_seconds) const;
  // The UTC year of an instant, as at the nearest end of the date-time range
  // beyond it.
  static std::int64_t year_at(std::int64_t unix_seconds);

  std::string_view std_name_;
  std::string_view dst_name_;
  std::int32_t std_offset_ = 0;
  std::int32_t dst_offset_ = 0;
  PosixRule start_{};
  PosixRule end_{};
  bool has_dst_ = false;
  // Set when every start and end lies inside its own UTC year, in the same
  // order each year: a year's two instants then tell the state, with no
  // look at the years around it.
  bool regular_ = false;
  bool start_first_ = false;
};

template <class F>
void PosixTz::for_each_change(std::int64_t from, std::int64_t to, F f) const {
  if (!regular_) {
    // Spans short enough for changes_in, one after the other.
    constexpr std::int64_t kStep = 200 * 86400;
    ZoneChange changes[kMaxChangesInSpan];
    for (std::int64_t a = from; a < to;) {
      const std::int64_t b = to - a > kStep ? a + kStep : to;
      std::int32_t offset;
      const std::size_t count = changes_in(a, b, &offset, changes);
      for (std::size_t i = 0; i < count; ++i) f(changes[i]);
      a = b;
    }
    return;
  }
  // Each year's two changes, in the order they always come.
  std::int32_t offset = offset_at(from).utc_offset_seconds;
  const std::int64_t last_year = year_at(to);
  for (std::int64_t year = year_at(from); year <= last_year; ++year) {
    const ZoneChange start{start_in_year(year), dst_offset_};
    const ZoneChange end{end_in_year(year), std_offset_};
    for (const ZoneChange& c : {start_first_ ? start : end, start_first_ ? end : start}) {
      if (c.unix_seconds > from && c.unix_seconds <= to && c.offset_after != offset) {
        f(c);
        offset = c.offset_after;
      }
    }
  }
}

}  // namespace quorvane
