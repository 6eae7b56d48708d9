// OffsetDateTime::parse (RFC 3339 with 'Z' or a numeric offset) on arbitrary
// bytes: it accepts exactly what the grammar accepts, with the same local
// fields, offset and instant, and UTC fields that name that instant. A parsed
// offset is whole minutes within 23:59 and its local date is a parsed one, so
// the printed text always parses back to an equal value and prints the same
// again.
#include "fuzz/fuzz_helpers.h"

using namespace quorvane;
using namespace quorvane::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ExactInput input(data, size);
  const std::string_view text = input.text();
  const auto parsed = OffsetDateTime::parse(text);
  const auto expected = reference::offset_date_time(text);
  FUZZ_CHECK(parsed.ok() == expected.has_value(), text);
  if (!parsed) return 0;
  const OffsetDateTime odt = parsed.value();
  FUZZ_CHECK(odt.offset().as_seconds() == expected->offset_seconds, text);
  FUZZ_CHECK(unix_timestamp_nanos(odt) == expected->utc_nanos, text);
  // The stored UTC fields are the ones its instant names, each in range.
  const auto utc = DateTime::from_unix_timestamp(
      unix_timestamp(odt), static_cast<std::int32_t>(odt.utc().time().nanosecond()));
  FUZZ_CHECK(utc.ok() && utc.value() == odt.utc(), text);
  const auto local = to_local(odt);
  FUZZ_CHECK(local.ok() && same(expected->local, local.value()), text);

  TextSink sink;
  FUZZ_CHECK(print(odt, sink), text);
  const std::string out(sink.view());
  const auto again = OffsetDateTime::parse(out);
  FUZZ_CHECK(again.ok() && again.value() == odt, text);
  TextSink sink_again;
  FUZZ_CHECK(print(again.value(), sink_again) && sink_again.view() == out, text);
  return 0;
}
