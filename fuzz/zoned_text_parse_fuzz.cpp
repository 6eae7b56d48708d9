// parse_zoned on arbitrary bytes against a reading of RFC 9557 written from
// its grammar: the same texts accepted with the same instant, offset and
// key, the same refusal and the same annotation or key named; an accepted
// text printed and parsed back to the same instant, offset and key.
#include <optional>
#include <string>
#include <vector>

#include "core/zoned_text.h"
#include "fuzz/fuzz_helpers.h"

using namespace quorvane;
using namespace quorvane::fuzz;

namespace {

struct Expected {
  ZonedTextError error = ZonedTextError::Invalid;
  bool ok = false;
  std::string_view detail;
  i128 utc_nanos = 0;
  std::int32_t offset = 0;
  bool written = false;
  bool critical = false;
  std::string_view key;
};

bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool alnum(char c) { return reference::digit(c) || lower(c) || (c >= 'A' && c <= 'Z'); }

// suffix-key = (lcalpha / "_") *(lcalpha / "_" / DIGIT / "-")
bool suffix_key(std::string_view k) {
  if (k.empty() || !(lower(k[0]) || k[0] == '_')) return false;
  for (const char c : k.substr(1)) {
    if (!(lower(c) || c == '_' || reference::digit(c) || c == '-')) return false;
  }
  return true;
}

// suffix-values = 1*alphanum *("-" 1*alphanum)
bool suffix_values(std::string_view v) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t dash = v.find('-', start);
    const std::string_view run = v.substr(start, dash - start);
    if (run.empty()) return false;
    for (const char c : run) {
      if (!alnum(c)) return false;
    }
    if (dash == std::string_view::npos) return true;
    start = dash + 1;
  }
}

// A zoneinfo key: a relative path of names, none empty, "." or "..", and no
// NUL; the first rule broken, in the order empty, NUL, absolute, parts.
std::optional<ZoneKeyError> key_fault(std::string_view key) {
  if (key.empty()) return ZoneKeyError::Empty;
  for (const char c : key) {
    if (c == '\0') return ZoneKeyError::Nul;
  }
  if (key[0] == '/') return ZoneKeyError::Absolute;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = key.find('/', start);
    parts.push_back(key.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  for (const std::string_view p : parts) {
    if (p.empty() || p == "." || p == "..") return ZoneKeyError::NotNormalized;
  }
  return std::nullopt;
}

Expected expected_of(std::string_view text) {
  Expected e;
  const std::size_t open = text.find('[');
  if (open == std::string_view::npos) return e;
  // The suffix: "[" ["!"] body "]" repeated to the end, no '[' in a body
  // and no second '!' before it;
  // the first body a key, the others key=value.
  std::vector<std::pair<bool, std::string_view>> annotations;
  for (std::size_t at = open; at < text.size();) {
    if (text[at] != '[') return e;
    const std::size_t close = text.find(']', at);
    if (close == std::string_view::npos) return e;
    std::string_view body = text.substr(at + 1, close - at - 1);
    const bool critical = body.starts_with('!');
    if (critical) body.remove_prefix(1);
    if (body.empty() || body.starts_with('!') || body.find('[') != std::string_view::npos) {
      return e;
    }
    annotations.emplace_back(critical, body);
    at = close + 1;
  }
  std::string_view refused;
  for (std::size_t i = 0; i < annotations.size(); ++i) {
    const std::string_view body = annotations[i].second;
    const std::size_t equals = body.find('=');
    if ((i == 0) != (equals == std::string_view::npos)) return e;
    if (i == 0) continue;
    const std::string_view k = body.substr(0, equals), v = body.substr(equals + 1);
    if (!suffix_key(k) || !suffix_values(v)) return e;
    if (annotations[i].first && !(k == "u-ca" && v == "iso8601") && refused.empty()) {
      // Found again in the text, with its brackets and flag.
      const std::string annotation = "[!" + std::string(body) + "]";
      refused = text.substr(text.find(annotation, open), annotation.size());
    }
  }
  // The date-time: RFC 3339 with no white space around it, its offset
  // perhaps with seconds.
  std::string_view date_time = text.substr(0, open);
  if (date_time.empty() || reference::trim(date_time) != date_time) return e;
  std::int32_t extra = 0;
  const std::size_t n = date_time.size();
  const auto matches = [&](std::string_view pattern) {
    if (n < pattern.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      const char c = date_time[n - pattern.size() + i];
      if (pattern[i] == 'd' ? !reference::digit(c) : pattern[i] == 's' ? c != '+' && c != '-'
                                                                        : c != pattern[i]) {
        return false;
      }
    }
    return true;
  };
  if (matches("sdd:dd:dd")) {
    extra = (date_time[n - 2] - '0') * 10 + (date_time[n - 1] - '0');
    if (extra > 59) return e;
    if (date_time[n - 9] == '-') extra = -extra;
    date_time.remove_suffix(3);
  }
  const auto odt = reference::offset_date_time(date_time);
  if (!odt) return e;
  const i128 utc = odt->utc_nanos - i128{extra} * 1'000'000'000;
  if (utc < kMinUnixNanos || utc > kMaxUnixNanos) return e;
  const std::string_view key = annotations[0].second;
  if (key_fault(key)) {
    e.error = ZonedTextError::InvalidKey;
    e.detail = key;
    return e;
  }
  if (!refused.empty()) {
    e.error = ZonedTextError::Critical;
    e.detail = refused;
    return e;
  }
  e.ok = true;
  e.utc_nanos = utc;
  e.offset = odt->offset_seconds + extra;
  e.written = !(date_time.back() == 'Z' || date_time.back() == 'z');
  e.critical = annotations[0].first;
  e.key = key;
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ExactInput input(data, size);
  const std::string_view text = input.text();
  std::string_view detail;
  const auto parsed = parse_zoned(text, &detail);
  const Expected e = expected_of(text);
  FUZZ_CHECK(parsed.ok() == e.ok, text);
  if (!parsed) {
    FUZZ_CHECK(parsed.error() == e.error, text);
    if (e.error != ZonedTextError::Invalid) {
      // The detail is a view of the input itself.
      FUZZ_CHECK(detail == e.detail && detail.data() == e.detail.data(), text);
    }
    return 0;
  }
  const ZonedText& z = parsed.value();
  FUZZ_CHECK(unix_timestamp_nanos(z.utc) == e.utc_nanos, text);
  FUZZ_CHECK(z.offset_seconds == e.offset && z.offset_written == e.written, text);
  FUZZ_CHECK(z.zone_critical == e.critical && z.key == e.key, text);
  FUZZ_CHECK(z.key.data() >= text.data() && z.key.data() + z.key.size() <= text.data() + size,
             text);

  // Printed with its local time, the text reads back the same.
  const auto local =
      DateTime::from_unix_timestamp(unix_timestamp(z.utc) + z.offset_seconds,
                                    static_cast<std::int32_t>(z.utc.time().nanosecond()));
  if (!local) return 0;
  std::string out;
  {
    TextSink measure = TextSink::measuring();
    print_zoned(local.value(), z.offset_seconds, z.key, measure);
    out.resize(measure.size());
    TextSink sink(out.data(), out.size());
    print_zoned(local.value(), z.offset_seconds, z.key, sink);
    FUZZ_CHECK(!sink.overflowed() && sink.size() == out.size(), text);
  }
  const auto again = parse_zoned(out);
  FUZZ_CHECK(again.ok(), text);
  FUZZ_CHECK(again.value().utc == z.utc && again.value().offset_seconds == z.offset_seconds, text);
  FUZZ_CHECK(again.value().key == z.key && again.value().offset_written, text);
  return 0;
}
