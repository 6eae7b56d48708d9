// Date::parse on arbitrary bytes: it accepts exactly what the grammar
// accepts, with the same fields; an accepted date prints to a text that
// parses back to it, and its day count, weekday and ordinal agree with a
// reference count and survive the way back from the day count.
#include "fuzz/fuzz_helpers.h"

using namespace quorvane;
using namespace quorvane::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ExactInput input(data, size);
  const std::string_view text = input.text();
  const auto parsed = Date::parse(text);
  const auto expected = reference::date(text);
  FUZZ_CHECK(parsed.ok() == expected.has_value(), text);
  if (!parsed) {
    FUZZ_CHECK(parsed.error() == DateError::InvalidDate, text);
    return 0;
  }
  const Date d = parsed.value();
  FUZZ_CHECK(same(*expected, d), text);

  const std::string out = printed(d);
  const auto again = Date::parse(out);
  FUZZ_CHECK(again.ok() && again.value() == d, text);
  FUZZ_CHECK(printed(again.value()) == out, text);

  const std::int64_t days = days_since_unix_epoch(d);
  FUZZ_CHECK(days == reference::days_from_civil(d.year(), d.month(), d.day()), text);
  const auto back = Date::from_days_since_unix_epoch(days);
  FUZZ_CHECK(back.ok() && back.value() == d, text);
  // 1970-01-01 was a Thursday, code 3.
  FUZZ_CHECK(static_cast<int>(weekday(d)) == static_cast<int>(((days % 7 + 7) % 7 + 3) % 7), text);
  const std::int64_t first = reference::days_from_civil(d.year(), 1, 1);
  FUZZ_CHECK(ordinal(d) == days - first + 1, text);
  return 0;
}
