// DateTime::parse (the UTC form ending in 'Z') on arbitrary bytes: it
// accepts exactly what the grammar accepts, with the same fields and Unix
// time; an accepted value prints to a text that parses back to it, and comes
// back from its own Unix time.
#include "fuzz/fuzz_helpers.h"

using namespace quorvane;
using namespace quorvane::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ExactInput input(data, size);
  const std::string_view text = input.text();
  const auto parsed = DateTime::parse(text);
  const auto expected = reference::utc_date_time(text);
  FUZZ_CHECK(parsed.ok() == expected.has_value(), text);
  if (!parsed) return 0;
  const DateTime dt = parsed.value();
  FUZZ_CHECK(same(*expected, dt), text);
  FUZZ_CHECK(unix_timestamp_nanos(dt) == reference::unix_nanos(*expected), text);

  const std::string out = printed(dt);
  const auto again = DateTime::parse(out);
  FUZZ_CHECK(again.ok() && again.value() == dt, text);
  FUZZ_CHECK(printed(again.value()) == out, text);

  const auto back = DateTime::from_unix_timestamp(
      unix_timestamp(dt), static_cast<std::int32_t>(dt.time().nanosecond()));
  FUZZ_CHECK(back.ok() && back.value() == dt, text);
  return 0;
}
