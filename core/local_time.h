// What a local wall-clock date-time means in a named zone: the instants on
// both sides of a gap or fold, and the choice of one of them, so that no
// caller does offset arithmetic of its own.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/common.h"
#include "core/datetime.h"
#include "core/zone.h"

namespace quorvane {

/// An instant that a local time was read as, with the zone's offset at that
/// instant (which, across a gap, is not the offset it was read with).
struct LocalInstant {
  std::int64_t unix_seconds;
  std::int32_t offset_seconds;

  friend constexpr bool operator==(const LocalInstant&, const LocalInstant&) = default;
};

/// A local time resolved in a zone.
///   Unique: earlier == later, the one instant.
///   Fold: the two instants, earlier with the offset before the change,
///     later with the offset after it.
///   Gap: no instant has this local time. earlier is the local time read with
///     the offset after the change, an instant before the gap, which the
///     offset before the change shows; later is it read with the offset
///     before the change, an instant after the gap, shown with the offset
///     after it. Read that way, the wall clock moves by the gap's length.
struct LocalResolution {
  LocalMeaning::Kind kind;
  LocalInstant earlier;
  LocalInstant later;

  friend constexpr bool operator==(const LocalResolution&, const LocalResolution&) = default;
};

/// The local date-time's resolution in the zone (its nanosecond plays no
/// part: offsets are whole seconds).
LocalResolution resolve_local(const Zone& zone, const DateTime& local);

/// How one instant is chosen for a local time in a gap or fold; a unique
/// local time has its instant whatever the choice.
///   Compatible: the later side in a gap, the earlier in a fold (as zoneinfo
///     with fold=0 and RFC 5545 do).
///   Earlier, Later: that side in either case.
///   Reject: neither; the error says which it was.
enum class Disambiguation : std::uint8_t { Compatible, Earlier, Later, Reject };

/// Why no instant was chosen: the local time is in a gap or fold and the
/// choice was Reject, or the chosen instant is outside the date-time range.
enum class LocalTimeError : std::uint8_t { Gap, Fold, OutOfRange };

constexpr std::string_view name(LocalTimeError e) {
  switch (e) {
    case LocalTimeError::Gap: return "Gap";
    case LocalTimeError::Fold: return "Fold";
    case LocalTimeError::OutOfRange: return "OutOfRange";
  }
  return "OutOfRange";
}

/// The side of a resolution that the choice picks.
/// Errors: Gap or Fold for Reject in a gap or fold.
Result<LocalInstant, LocalTimeError> choose(const LocalResolution& r, Disambiguation how);

/// The instant of a UTC date-time with the zone's offset there: the value a
/// chosen side makes, keeping the local time's nanosecond.
struct ZonedInstant {
  DateTime utc;
  std::int32_t offset_seconds;

  friend constexpr bool operator==(const ZonedInstant&, const ZonedInstant&) = default;
};

/// The instant that the local date-time means in the zone, chosen as how
/// says for a gap or fold, with the zone's offset at it.
/// Errors: Gap or Fold for Reject; OutOfRange when the instant is outside
/// the date-time range.
Result<ZonedInstant, LocalTimeError> from_local(const Zone& zone, const DateTime& local,
                                                Disambiguation how);

/// Whether an instant shown with this offset is the later of the two that
/// its local time has in a fold (which zoneinfo marks with fold=1).
bool is_later_in_fold(const LocalResolution& r, std::int32_t offset_seconds);

}  // namespace quorvane
