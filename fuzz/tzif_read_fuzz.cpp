// TzifFile::read and Zone::from_tzif on arbitrary bytes: they agree on what
// they accept and why they refuse; an accepted zone gives, at and around its
// transitions and at the ends of the range, the offsets of its file, and
// local times whose every instant has the offset claimed for it.
#include <algorithm>
#include <vector>

#include "core/tzif.h"
#include "core/zone.h"
#include "fuzz/fuzz_helpers.h"

using namespace quorvane;
using namespace quorvane::fuzz;

namespace {

void check_local(const Zone& zone, std::int64_t local, std::string_view input) {
  if (local < kMinUnixSeconds || local > kMaxUnixSeconds) return;
  const LocalMeaning m = zone.meaning_of_local(local);
  switch (m.kind) {
    case LocalMeaning::Kind::Unique:
      FUZZ_CHECK(m.offset_before == m.offset_after, input);
      FUZZ_CHECK(zone.offset_at(local - m.offset_before).utc_offset_seconds == m.offset_before,
                 input);
      break;
    case LocalMeaning::Kind::Fold:
      FUZZ_CHECK(m.offset_before > m.offset_after, input);
      FUZZ_CHECK(zone.offset_at(local - m.offset_before).utc_offset_seconds == m.offset_before,
                 input);
      FUZZ_CHECK(zone.offset_at(local - m.offset_after).utc_offset_seconds == m.offset_after,
                 input);
      break;
    case LocalMeaning::Kind::Gap:
      // Neither reading is an instant of the local time.
      FUZZ_CHECK(m.offset_before < m.offset_after, input);
      FUZZ_CHECK(zone.offset_at(local - m.offset_before).utc_offset_seconds != m.offset_before,
                 input);
      FUZZ_CHECK(zone.offset_at(local - m.offset_after).utc_offset_seconds != m.offset_after,
                 input);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size heap copy: a read past the end is a heap-buffer-overflow.
  const std::vector<unsigned char> bytes(data, data + size);
  const std::string_view input(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const auto file = TzifFile::read(bytes);
  const auto zone = Zone::from_tzif(bytes);
  FUZZ_CHECK(file.ok() == zone.ok(), input);
  if (!file) {
    FUZZ_CHECK(file.error() == zone.error(), input);
    return 0;
  }
  const TzifFile& f = file.value();
  const Zone& z = zone.value();
  const std::uint32_t n = f.transition_count();
  FUZZ_CHECK(z.transition_times().size() == n, input);
  const bool has_rule = z.rule() != nullptr;
  auto type_after = [&](std::uint32_t passed) {
    return f.type(passed == 0 ? 0 : f.transition_type(passed - 1));
  };
  // The first and last transitions of long files: the rest is the same code.
  for (std::uint32_t i = 0; i < n; i = (i == 32 && n > 64) ? n - 32 : i + 1) {
    const std::int64_t t = f.transition_time(i);
    FUZZ_CHECK(z.transition_times()[i] == t, input);
    const ZoneOffset at = z.offset_at(t);
    const TzifType expected = type_after(i + 1);
    FUZZ_CHECK(at.utc_offset_seconds == expected.utc_offset_seconds, input);
    FUZZ_CHECK(at.is_dst == expected.is_dst, input);
    FUZZ_CHECK(at.abbreviation == f.designation(f.transition_type(i)), input);
    if (t > INT64_MIN) {
      FUZZ_CHECK(z.offset_at(t - 1).utc_offset_seconds == type_after(i).utc_offset_seconds, input);
    }
    for (const std::int32_t o : {type_after(i).utc_offset_seconds, expected.utc_offset_seconds}) {
      for (const std::int64_t d : {-1, 0, 1, 1800}) {
        // Transitions may lie far outside the date-time range.
        if (t > -(INT64_MAX / 2) && t < INT64_MAX / 2) check_local(z, t + o + d, input);
      }
    }
  }
  if (!has_rule) {
    FUZZ_CHECK(z.offset_at(INT64_MAX).utc_offset_seconds == type_after(n).utc_offset_seconds,
               input);
  }
  if (n == 0 || f.transition_time(0) > kMinUnixSeconds) {
    FUZZ_CHECK(z.offset_at(kMinUnixSeconds).utc_offset_seconds == f.type(0).utc_offset_seconds ||
                   (n == 0 && has_rule),
               input);
  }
  for (const std::int64_t local : {kMinUnixSeconds, kMaxUnixSeconds, std::int64_t{0},
                                   std::int64_t{1'700'000'000}, INT64_MIN, INT64_MAX}) {
    (void)z.offset_at(local);
    (void)z.meaning_of_local(local);
    check_local(z, std::clamp(local, kMinUnixSeconds, kMaxUnixSeconds), input);
  }
  return 0;
}
