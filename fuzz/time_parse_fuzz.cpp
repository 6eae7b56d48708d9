// Time::parse on arbitrary bytes: it accepts exactly what the grammar
// accepts, with the same fields, and an accepted time prints to a text that
// parses back to it and prints the same again.
#include "fuzz/fuzz_helpers.h"

using namespace quorvane;
using namespace quorvane::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ExactInput input(data, size);
  const std::string_view text = input.text();
  const auto parsed = Time::parse(text);
  const auto expected = reference::time(text);
  FUZZ_CHECK(parsed.ok() == expected.has_value(), text);
  if (!parsed) return 0;
  const Time t = parsed.value();
  FUZZ_CHECK(same(*expected, t), text);

  const std::string out = printed(t);
  const auto again = Time::parse(out);
  FUZZ_CHECK(again.ok() && again.value() == t, text);
  FUZZ_CHECK(printed(again.value()) == out, text);
  FUZZ_CHECK(t.nanos_since_midnight() ==
                 std::uint64_t{t.seconds_since_midnight()} * 1'000'000'000 + t.nanosecond(),
             text);
  return 0;
}
