// resolve_local and from_local on the zones of arbitrary TZif bytes, at local
// times around each transition and at the ends of the range: each side's
// offset is the zone's at its instant and reads back to the local time (across
// a gap, with the other side's offset); every choice takes the side it names,
// Reject refuses only a gap or a fold, and an instant outside the range only
// is OutOfRange.
#include <algorithm>
#include <vector>

#include "core/local_time.h"
#include "core/tzif.h"
#include "fuzz/fuzz_helpers.h"

using namespace quorvane;
using namespace quorvane::fuzz;

namespace {

using Kind = LocalMeaning::Kind;

void check_choice(const LocalResolution& r, const DateTime& local, Disambiguation how,
                  const LocalInstant& side, const Zone& zone, std::string_view input) {
  const auto chosen = from_local(zone, local, how);
  const bool in_range =
      side.unix_seconds >= kMinUnixSeconds && side.unix_seconds <= kMaxUnixSeconds;
  if (how == Disambiguation::Reject && r.kind != Kind::Unique) {
    FUZZ_CHECK(!chosen.ok(), input);
    const auto expected = r.kind == Kind::Gap ? LocalTimeError::Gap : LocalTimeError::Fold;
    FUZZ_CHECK(chosen.error() == expected, input);
    return;
  }
  FUZZ_CHECK(chosen.ok() == in_range, input);
  if (!chosen) {
    FUZZ_CHECK(chosen.error() == LocalTimeError::OutOfRange, input);
    return;
  }
  FUZZ_CHECK(unix_timestamp(chosen.value().utc) == side.unix_seconds, input);
  FUZZ_CHECK(chosen.value().utc.time().nanosecond() == local.time().nanosecond(), input);
  FUZZ_CHECK(chosen.value().offset_seconds == side.offset_seconds, input);
}

void check_local(const Zone& zone, std::int64_t seconds, std::string_view input) {
  if (seconds < kMinUnixSeconds || seconds > kMaxUnixSeconds) return;
  const DateTime local = DateTime::from_unix_timestamp(seconds, 999'999'999).value();
  const LocalResolution r = resolve_local(zone, local);
  // Where more than one change meets in a gap (only in made-up data) the
  // zone's offset at a side may be a third one: gaps are checked as
  // tzif_read checks them, and the other kinds side by side.
  if (r.kind != Kind::Gap) {
    for (const LocalInstant& side : {r.earlier, r.later}) {
      FUZZ_CHECK(zone.offset_at(side.unix_seconds).utc_offset_seconds == side.offset_seconds,
                 input);
    }
  }
  FUZZ_CHECK(r.earlier.unix_seconds <= r.later.unix_seconds, input);
  switch (r.kind) {
    case Kind::Unique:
      FUZZ_CHECK(r.earlier == r.later, input);
      FUZZ_CHECK(r.earlier.unix_seconds + r.earlier.offset_seconds == seconds, input);
      break;
    case Kind::Fold:
      FUZZ_CHECK(r.earlier.unix_seconds < r.later.unix_seconds, input);
      FUZZ_CHECK(r.earlier.unix_seconds + r.earlier.offset_seconds == seconds, input);
      FUZZ_CHECK(r.later.unix_seconds + r.later.offset_seconds == seconds, input);
      FUZZ_CHECK(is_later_in_fold(r, r.later.offset_seconds), input);
      FUZZ_CHECK(!is_later_in_fold(r, r.earlier.offset_seconds), input);
      break;
    case Kind::Gap:
      FUZZ_CHECK(r.earlier.unix_seconds < r.later.unix_seconds, input);
      FUZZ_CHECK(r.earlier.unix_seconds + r.later.offset_seconds == seconds, input);
      FUZZ_CHECK(r.later.unix_seconds + r.earlier.offset_seconds == seconds, input);
      // Neither reading is an instant of the local time.
      FUZZ_CHECK(zone.offset_at(r.earlier.unix_seconds).utc_offset_seconds !=
                     r.later.offset_seconds,
                 input);
      FUZZ_CHECK(zone.offset_at(r.later.unix_seconds).utc_offset_seconds !=
                     r.earlier.offset_seconds,
                 input);
      break;
  }
  const bool gap = r.kind == Kind::Gap;
  check_choice(r, local, Disambiguation::Compatible, gap ? r.later : r.earlier, zone, input);
  check_choice(r, local, Disambiguation::Earlier, r.earlier, zone, input);
  check_choice(r, local, Disambiguation::Later, r.later, zone, input);
  check_choice(r, local, Disambiguation::Reject, r.earlier, zone, input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size heap copy: a read past the end is a heap-buffer-overflow.
  const std::vector<unsigned char> bytes(data, data + size);
  const std::string_view input(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const auto zone = Zone::from_tzif(bytes);
  if (!zone) return 0;
  const Zone& z = zone.value();
  const auto times = z.transition_times();
  const std::size_t n = times.size();
  // The first and last transitions of long files: the rest is the same code.
  for (std::size_t i = 0; i < n; i = (i == 32 && n > 64) ? n - 32 : i + 1) {
    const std::int64_t t = times[i];
    // Transitions may lie far outside the date-time range.
    if (t <= -(INT64_MAX / 2) || t >= INT64_MAX / 2) continue;
    for (const std::int64_t side : {t - 1, t}) {
      const std::int32_t o = z.offset_at(side).utc_offset_seconds;
      for (const std::int64_t d : {-1, 0, 1, 1800}) check_local(z, t + o + d, input);
    }
  }
  for (const std::int64_t local : {kMinUnixSeconds, kMaxUnixSeconds, std::int64_t{0},
                                   std::int64_t{1'700'000'000}}) {
    check_local(z, local, input);
  }
  return 0;
}
