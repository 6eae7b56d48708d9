// The exact conversions from counts of a NumPy time unit, on arbitrary
// counts, units and multiples: a fixed-length unit's date-time lies exactly
// the duration of the same count after the epoch; a date is the date-time at
// midnight; whatever converts prints and parses back to itself.
//
// Input: eight bytes of count, one of unit, eight of multiple (taken as at
// least 1, as NumPy's are).
#include "core/column.h"
#include "fuzz/fuzz_helpers.h"

using namespace quorvane;
using namespace quorvane::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 17) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::int64_t count, multiple;
  std::memcpy(&count, data, 8);
  std::memcpy(&multiple, data + 9, 8);
  multiple = multiple == INT64_MIN ? 1 : (multiple < 0 ? -multiple : multiple);
  if (multiple == 0) multiple = 1;
  const column::TimeUnit unit{static_cast<column::Unit>(data[8] % 13), multiple};
  const bool months = unit.unit == column::Unit::Year || unit.unit == column::Unit::Month;

  const auto dt = column::datetime_from_count(count, unit);
  const auto date = column::date_from_count(count, unit);
  const auto duration = column::duration_from_count(count, unit);

  FUZZ_CHECK(months == (!duration.ok() && duration.error() == column::CountError::NotFixedLength),
             input);
  if (date) {
    FUZZ_CHECK(dt.ok() && dt.value().date() == date.value() &&
                   dt.value().time().nanos_since_midnight() == 0,
               input);
  }
  if (dt && duration) {
    FUZZ_CHECK(unix_timestamp_nanos(dt.value()) == duration.value().total_nanos(), input);
  }
  if (dt) {
    const std::string text = printed(dt.value());
    const auto again = DateTime::parse(text);
    FUZZ_CHECK(again.ok() && again.value() == dt.value(), input);
  }
  if (unit.unit == column::Unit::Nano && multiple == 1) {
    FUZZ_CHECK(dt.ok() && unix_timestamp_nanos(dt.value()) == count, input);
    std::int64_t back;
    FUZZ_CHECK((column::to_int64_nanos(dt.value(), &back) == column::Fault::None) ==
                   (count != INT64_MIN),
               input);
    FUZZ_CHECK(count == INT64_MIN || back == count, input);
  }
  if (unit.unit == column::Unit::Day && multiple == 1) {
    FUZZ_CHECK(date.ok() == (count >= kMinDays && count <= kMaxDays), input);
    FUZZ_CHECK(!date || days_since_unix_epoch(date.value()) == count, input);
  }
  return 0;
}
