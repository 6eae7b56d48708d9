// parse_iso on arbitrary bytes against a reading of the ISO 8601 duration
// grammar ([+|-]P[nW][nD][T[nH][nM][nS]], a fraction on the last part only):
// the same texts accepted with the same length, lengths beyond 128 bits of
// nanoseconds refused as OutOfRange, years and months only ever refused;
// an accepted duration printed by print_iso and parsed back to itself.
#include <optional>
#include <string>
#include <vector>

#include "core/duration.h"
#include "fuzz/fuzz_helpers.h"

using namespace quorvane;
using namespace quorvane::fuzz;

namespace {

struct Part {
  std::string_view whole, fraction;
  char unit;
};

// The parts of a grammatical text, or nothing.
std::optional<std::vector<Part>> parts_of(std::string_view body, std::string_view units) {
  std::vector<Part> parts;
  std::size_t next_unit = 0;
  while (!body.empty()) {
    std::size_t i = 0;
    while (i < body.size() && reference::digit(body[i])) ++i;
    if (i == 0) return std::nullopt;
    Part p{body.substr(0, i), {}, 0};
    if (i < body.size() && (body[i] == '.' || body[i] == ',')) {
      const std::size_t start = ++i;
      while (i < body.size() && reference::digit(body[i])) ++i;
      p.fraction = body.substr(start, i - start);
      if (p.fraction.empty() || p.fraction.size() > 9) return std::nullopt;
    }
    if (i == body.size()) return std::nullopt;
    const std::size_t unit = units.find(body[i], next_unit);
    if (unit == std::string_view::npos) return std::nullopt;
    next_unit = unit + 1;
    p.unit = body[i];
    parts.push_back(p);
    body.remove_prefix(i + 1);
  }
  return parts;
}

struct Expected {
  bool grammatical = false;
  bool fits = false;
  i128 nanos = 0;
};

Expected expected_of(std::string_view text) {
  Expected e;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (!text.starts_with('P')) return e;
  text.remove_prefix(1);
  const std::size_t t = text.find('T');
  const auto date = parts_of(text.substr(0, t), "WD");
  const auto time = t == std::string_view::npos ? std::optional<std::vector<Part>>(
                                                      std::vector<Part>{})
                                                : parts_of(text.substr(t + 1), "HMS");
  if (!date || !time) return e;
  if (t != std::string_view::npos && time->empty()) return e;
  std::vector<Part> all = *date;
  all.insert(all.end(), time->begin(), time->end());
  if (all.empty()) return e;
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {
    if (!all[i].fraction.empty()) return e;
  }
  e.grammatical = true;
  // Exact sums in 128 bits, with every overflow seen: past 39 significant
  // digits a count is beyond any limit.
  u128 total = 0;
  for (const Part& p : all) {
    const u128 seconds = p.unit == 'W' ? 604800 : p.unit == 'D' ? 86400 : p.unit == 'H' ? 3600
                                                              : p.unit == 'M' ? 60 : 1;
    std::string_view digits = p.whole;
    while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
    if (digits.size() > 39) return e;
    u128 whole = 0;
    for (const char c : digits) {
      if (__builtin_mul_overflow(whole, u128{10}, &whole) ||
          __builtin_add_overflow(whole, u128(c - '0'), &whole)) {
        return e;
      }
    }
    u128 fraction = 0;  // in nanoseconds of a second, then of the unit
    for (std::size_t i = 0; i < 9; ++i) {
      fraction = fraction * 10 + (i < p.fraction.size() ? u128(p.fraction[i] - '0') : 0);
    }
    u128 part;
    if (__builtin_mul_overflow(whole, seconds * 1'000'000'000, &part) ||
        __builtin_add_overflow(part, fraction * seconds, &part) ||
        __builtin_add_overflow(total, part, &total)) {
      return e;
    }
  }
  const u128 limit = (u128{1} << 127) - (negative ? 0 : 1);
  if (total > limit) return e;
  e.fits = true;
  e.nanos = negative ? static_cast<i128>(u128{0} - total) : static_cast<i128>(total);
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ExactInput input(data, size);
  const std::string_view text = input.text();
  const auto parsed = parse_iso(text);
  const Expected e = expected_of(text);
  FUZZ_CHECK(parsed.ok() == (e.grammatical && e.fits), text);
  if (!parsed) {
    // A text of the grammar fails only for its length.
    if (e.grammatical) FUZZ_CHECK(parsed.error() == DurationParseError::OutOfRange, text);
    if (parsed.error() == DurationParseError::CalendarUnit) {
      // Only a year, or a month before the time.
      const std::size_t t = text.find('T');
      FUZZ_CHECK(text.find('Y') != text.npos || text.substr(0, t).find('M') != text.npos, text);
    }
    return 0;
  }
  FUZZ_CHECK(parsed.value().total_nanos() == e.nanos, text);
  TextSink sink;
  print_iso(parsed.value(), sink);
  FUZZ_CHECK(!sink.overflowed(), text);
  const std::string out(sink.view());
  const auto again = parse_iso(out);
  FUZZ_CHECK(again.ok() && again.value().total_nanos() == e.nanos, text);
  TextSink sink_again;
  print_iso(again.value(), sink_again);
  FUZZ_CHECK(sink_again.view() == out, text);
  return 0;
}
