// parse_format on arbitrary patterns and texts. The first byte picks the
// target; the rest is the pattern, a NUL, and the text. Each is read from a
// buffer of exactly its size. A fault lies within the pattern or the text, and
// a fault of the pattern does not depend on the text. What is read prints
// through the same pattern to a text that reads back to the same value and
// prints the same again.
#include "core/parse_format.h"
#include "core/offset.h"
#include "fuzz/fuzz_helpers.h"

using namespace quorvane;
using namespace quorvane::fuzz;

namespace {

// The fields format() prints for what the target holds, as each class
// passes them; a date-time as it was read, before its offset took it to UTC,
// where the pattern may not show every unit the offset changed.
FormatFields printable(PatternTarget target, const ParsedFields& f) {
  switch (target) {
    case PatternTarget::Date: return {f.date, FormatFields::kNoTime, false, 0};
    case PatternTarget::Time: return {FormatFields::kNoDate, f.time, false, 0};
    default: return {f.date, f.time, true, f.offset_seconds};
  }
}

bool same(PatternTarget target, const ParsedFields& a, const ParsedFields& b) {
  switch (target) {
    case PatternTarget::Date: return a.date == b.date;
    case PatternTarget::Time: return a.time == b.time;
    case PatternTarget::DateTime: return a.utc == b.utc;
    case PatternTarget::OffsetDateTime: break;
  }
  return a.utc == b.utc && a.offset_seconds == b.offset_seconds;
}

std::string printed_through(std::string_view pattern, const FormatFields& fields) {
  TextSink measure = TextSink::measuring();
  static_cast<void>(format(pattern, fields, measure));
  std::string text(measure.size(), '\0');
  TextSink sink(text.data(), text.size());
  static_cast<void>(format(pattern, fields, sink));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto target = static_cast<PatternTarget>(data[0] % 4);
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t nul = rest.find('\0');
  const std::size_t pattern_size = nul == std::string_view::npos ? rest.size() : nul;
  const std::size_t text_start = nul == std::string_view::npos ? rest.size() : nul + 1;
  const ExactInput pattern_input(data + 1, pattern_size);
  const ExactInput text_input(data + 1 + text_start, rest.size() - text_start);
  const std::string_view pattern = pattern_input.text();
  const std::string_view text = text_input.text();
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  ParsedFields fields;
  const auto fault = parse_format(text, pattern, target, &fields);
  if (fault) {
    FUZZ_CHECK(fault->pattern_at <= pattern.size(), input);
    if (fault->in_pattern()) {
      ParsedFields other;
      const auto again = parse_format({}, pattern, target, &other);
      FUZZ_CHECK(again && again->error == fault->error && again->field == fault->field &&
                     again->pattern_at == fault->pattern_at,
                 input);
    } else {
      FUZZ_CHECK(fault->text_at <= text.size(), input);
    }
    return 0;
  }
  if (target == PatternTarget::DateTime || target == PatternTarget::OffsetDateTime) {
    const auto instant = OffsetDateTime::from_local(
        fields.date, fields.time, UtcOffset::from_seconds(fields.offset_seconds).value());
    FUZZ_CHECK(instant && instant.value().utc() == fields.utc, input);
  }

  const std::string out = printed_through(pattern, printable(target, fields));
  ParsedFields back;
  const auto back_fault = parse_format(out, pattern, target, &back);
  FUZZ_CHECK(!back_fault && same(target, fields, back), input);
  FUZZ_CHECK(printed_through(pattern, printable(target, back)) == out, input);
  return 0;
}
