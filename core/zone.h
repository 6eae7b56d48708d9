// A named time zone's rules as a value: the offset at any instant, and what
// a local wall-clock time can mean (one instant, none in a gap, two in a
// fold).
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "core/common.h"
#include "core/posix_tz.h"
#include "core/tzif.h"

namespace quorvane {

/// What a local wall-clock time can mean. "Local seconds" are the local date
/// and time counted as if they were UTC (days_since_unix_epoch * 86400 plus
/// the seconds of the day).
struct LocalMeaning {
  enum class Kind : std::uint8_t { Gap, Unique, Fold } kind;
  std::int32_t offset_before;  // the offset in effect before the nearest change
  std::int32_t offset_after;   // the offset after it (== offset_before when Unique)
  // Unique: one instant, local - offset_before.
  // Fold: two instants, local - offset_before (earlier), local - offset_after (later).
  // Gap: none; "earlier" reads local with offset_after, "later" with offset_before.

  friend constexpr bool operator==(const LocalMeaning&, const LocalMeaning&) = default;
};

/// The rules of one zone, read from a TZif file. It owns its tables (one
/// allocation, shared by reference count: copies are cheap). The tables
/// never change once made, and lookups keep no state, so one zone may be
/// used from any number of threads at once. A zone moved from may only be
/// assigned to or destroyed.
class Zone {
 public:
  /// The zone a TZif file describes; the bytes are copied where needed and
  /// may be freed afterwards.
  /// Errors: those of TzifFile::read, and OutOfMemory.
  static Result<Zone, ZoneError> from_tzif(std::span<const unsigned char> bytes);

  Zone(const Zone& other);
  Zone(Zone&& other) noexcept : tables_(other.tables_) { other.tables_ = nullptr; }
  Zone& operator=(Zone other) noexcept {
    std::swap(tables_, other.tables_);
    return *this;
  }
  ~Zone();

  /// The offset in effect at an instant: type 0 of the file before its
  /// first transition, the TZ string after its last (or the last type when
  /// there is none). Any int64; past the date-time range the rules are read
  /// as at its nearest end. The abbreviation points into the zone's tables.
  ZoneOffset offset_at(std::int64_t unix_seconds) const;

  /// What a local time means, consistent with offset_at: each instant it
  /// gives has that offset. Where more than two instants share one local
  /// time (possible only in made-up data), the earliest and the latest.
  LocalMeaning meaning_of_local(std::int64_t local_seconds) const;

  /// The instants of the file's transitions, in order.
  std::span<const std::int64_t> transition_times() const;
  /// The TZ string that rules after the last transition, if the file has one.
  const PosixTz* rule() const;
  /// The bytes the tables take, shared by every copy.
  std::size_t table_bytes() const;

 private:
  struct Tables;

  Zone() = default;
  template <class, class>
  friend class Result;

  // The number of transitions at or before t (the file's and the rule's
  // written into the table): the interval of the table that holds it.
  std::uint32_t interval_of(std::int64_t t) const;

  Tables* tables_ = nullptr;
};

}  // namespace quorvane
