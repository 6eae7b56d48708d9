// Local times resolved in a zone, and the choice of an instant.
#include "core/local_time.h"

namespace quorvane {

// Turns a local time into UTC by subtracting the offsets the zone gives for it, keeps both
// candidate instants, and leaves the pick between them to a separate step. from_local runs the two
// steps and then checks that the chosen instant fits a DateTime.
LocalResolution resolve_local(const Zone& zone, const DateTime& local) {
  // Within the date-time range, local seconds minus any int32 offset stays
  // far from overflow.
  const std::int64_t seconds = unix_timestamp(local);
  const LocalMeaning m = zone.meaning_of_local(seconds);
  switch (m.kind) {
    case LocalMeaning::Kind::Unique: {
      const LocalInstant one{seconds - m.offset_before, m.offset_before};
      return {m.kind, one, one};
    }
    case LocalMeaning::Kind::Fold:
      return {m.kind, {seconds - m.offset_before, m.offset_before},
              {seconds - m.offset_after, m.offset_after}};
    case LocalMeaning::Kind::Gap:
      break;
  }
  // Local 02:30 (9000 s into the day) in a gap from +3600 to +7200 gives 1800, shown as 01:30, and
  // 5400, shown as 03:30: each instant is paired with the offset it was not read with.
  return {m.kind, {seconds - m.offset_after, m.offset_before},
          {seconds - m.offset_before, m.offset_after}};
}

Result<LocalInstant, LocalTimeError> choose(const LocalResolution& r, Disambiguation how) {
  if (r.kind == LocalMeaning::Kind::Unique) return r.earlier;
  const bool gap = r.kind == LocalMeaning::Kind::Gap;
  switch (how) {
    case Disambiguation::Compatible: return gap ? r.later : r.earlier;
    case Disambiguation::Earlier: return r.earlier;
    case Disambiguation::Later: return r.later;
    case Disambiguation::Reject: break;
  }
  return gap ? LocalTimeError::Gap : LocalTimeError::Fold;
}

Result<ZonedInstant, LocalTimeError> from_local(const Zone& zone, const DateTime& local,
                                                Disambiguation how) {
  const auto chosen = choose(resolve_local(zone, local), how);
  if (!chosen) return chosen.error();
  const auto utc = DateTime::from_unix_timestamp(
      chosen.value().unix_seconds, static_cast<std::int32_t>(local.time().nanosecond()));
  // A local time close to either end of the range can have its UTC instant beyond that end.
  if (!utc) return LocalTimeError::OutOfRange;
  return ZonedInstant{utc.value(), chosen.value().offset_seconds};
}

bool is_later_in_fold(const LocalResolution& r, std::int32_t offset_seconds) {
  // Without the last test, two sides with equal offsets would both be taken for the later one.
  return r.kind == LocalMeaning::Kind::Fold && offset_seconds == r.later.offset_seconds &&
         r.later.offset_seconds != r.earlier.offset_seconds;
}

}  // namespace quorvane
