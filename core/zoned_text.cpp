// The RFC 9557 text of a zoned date-time and the grammar of zone keys.
#include "core/zoned_text.h"

#include "core/offset.h"

namespace quorvane {

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_alphanumeric(char c) {
  return is_digit(c) || is_lower(c) || (c >= 'A' && c <= 'Z');
}

// An annotation's key: a lower-case letter or '_', then those, digits and
// '-'.
constexpr bool is_suffix_key(std::string_view key) {
  if (key.empty() || !(is_lower(key.front()) || key.front() == '_')) return false;
  for (const char c : key) {
    if (!(is_lower(c) || c == '_' || is_digit(c) || c == '-')) return false;
  }
  return true;
}

// An annotation's value: runs of letters and digits joined by single '-'.
constexpr bool is_suffix_value(std::string_view value) {
  bool after_run = false;
  for (const char c : value) {
    if (c == '-') {
      if (!after_run) return false;
      after_run = false;
    } else if (is_alphanumeric(c)) {
      after_run = true;
    } else {
      return false;
    }
  }
  return after_run;
}

// Reads the RFC 3339 part: the offset's ":SS" is taken off and added back
// to the offset OffsetDateTime::parse reads.
Result<ZonedText, ZonedTextError> read_date_time(std::string_view date_time) {
  // OffsetDateTime::parse trims white space, which has no place here.
  const char first = date_time.front(), last = date_time.back();
  if (!(is_digit(first) || first == '+' || first == '-') ||
      !(is_digit(last) || last == ':' || last == 'Z' || last == 'z')) {
    return ZonedTextError::Invalid;
  }
  // Only "+HH:MM:SS" as a whole: taking ":SS" off anything else could leave
  // white space that OffsetDateTime::parse would trim.
  std::int32_t extra_seconds = 0;
  const std::size_t n = date_time.size();
  const auto digit_at = [&](std::size_t from_end) { return is_digit(date_time[n - from_end]); };
  if (n >= 9 && (date_time[n - 9] == '+' || date_time[n - 9] == '-') && digit_at(8) &&
      digit_at(7) && date_time[n - 6] == ':' && digit_at(5) && digit_at(4) &&
      date_time[n - 3] == ':' && digit_at(2) && digit_at(1)) {
    extra_seconds = (date_time[n - 2] - '0') * 10 + (date_time[n - 1] - '0');
    if (extra_seconds > 59) return ZonedTextError::Invalid;
    if (date_time[n - 9] == '-') extra_seconds = -extra_seconds;
    date_time.remove_suffix(3);
  }
  const bool instant_only = date_time.back() == 'Z' || date_time.back() == 'z';
  const auto parsed = OffsetDateTime::parse(date_time);
  if (!parsed || (instant_only && extra_seconds != 0)) return ZonedTextError::Invalid;
  const DateTime utc = parsed.value().utc();
  // Only an offset with seconds moves the instant the RFC 3339 part gives.
  const auto moved =
      extra_seconds == 0
          ? Result<DateTime, DateError>(utc)
          : DateTime::from_unix_timestamp(unix_timestamp(utc) - extra_seconds,
                                          static_cast<std::int32_t>(utc.time().nanosecond()));
  if (!moved) return ZonedTextError::Invalid;
  return ZonedText{moved.value(), parsed.value().offset().as_seconds() + extra_seconds,
                   !instant_only, false, {}};
}

}  // namespace

Result<std::string_view, ZoneKeyError> zone_key(std::string_view text) {
  if (text.empty()) return ZoneKeyError::Empty;
  if (text.find('\0') != std::string_view::npos) return ZoneKeyError::Nul;
  if (text.front() == '/') return ZoneKeyError::Absolute;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('/', start);
    const std::string_view part = text.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return ZoneKeyError::NotNormalized;
    if (end == std::string_view::npos) return text;
    start = end + 1;
  }
}

Result<ZonedText, ZonedTextError> parse_zoned(std::string_view text, std::string_view* detail) {
  const std::size_t open = text.find('[');
  if (open == std::string_view::npos || open == 0) return ZonedTextError::Invalid;
  // The annotations first: a malformed one refuses the text whatever else
  // it holds.
  std::string_view rest = text.substr(open);
  std::string_view key;
  bool zone_critical = false;
  std::string_view refused;  // the first critical annotation not understood
  while (!rest.empty()) {
    const std::size_t close = rest.find(']');
    if (rest.front() != '[' || close == std::string_view::npos) return ZonedTextError::Invalid;
    const std::string_view annotation = rest.substr(0, close + 1);
    std::string_view inner = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
    const bool critical = !inner.empty() && inner.front() == '!';
    if (critical) inner.remove_prefix(1);
    // One '!' marks a critical annotation; a second would begin a key that
    // prints back as a critical one of another key.
    if (inner.empty() || inner.front() == '!' || inner.find('[') != std::string_view::npos) {
      return ZonedTextError::Invalid;
    }
    const std::size_t equals = inner.find('=');
    // The zone comes first and alone: a key=value there is an annotation,
    // and the text names no zone; one after it is a second zone.
    if (key.empty() != (equals == std::string_view::npos)) return ZonedTextError::Invalid;
    if (key.empty()) {
      key = inner;
      // A critical zone is understood: it is the zone the value takes.
      zone_critical = critical;
      continue;
    }
    const std::string_view name = inner.substr(0, equals);
    const std::string_view value = inner.substr(equals + 1);
    if (!is_suffix_key(name) || !is_suffix_value(value)) return ZonedTextError::Invalid;
    const bool understood = name == "u-ca" && value == "iso8601";
    if (critical && !understood && refused.empty()) refused = annotation;
  }
  auto read = read_date_time(text.substr(0, open));
  if (!read) return read;
  if (!zone_key(key)) {
    if (detail != nullptr) *detail = key;
    return ZonedTextError::InvalidKey;
  }
  if (!refused.empty()) {
    if (detail != nullptr) *detail = refused;
    return ZonedTextError::Critical;
  }
  ZonedText zoned = read.value();
  zoned.zone_critical = zone_critical;
  zoned.key = key;
  return zoned;
}

void print_offset_seconds(std::int32_t seconds, TextSink& out) {
  const auto magnitude = static_cast<std::uint32_t>(seconds < 0 ? -std::int64_t{seconds} : seconds);
  out.put(seconds < 0 ? '-' : '+');
  if (char8_t* text = out.extend(5)) {
    write_two_digits(text, magnitude / 3600 % 100);
    text[2] = u8':';
    write_two_digits(text + 3, magnitude / 60 % 60);
  }
  if (magnitude % 60 != 0) {
    out.put(':');
    if (char8_t* s = out.extend(2)) write_two_digits(s, magnitude % 60);
  }
}

void print_zoned(const DateTime& local, std::int32_t offset_seconds, std::string_view key,
                 TextSink& out) {
  print(local.date(), out);
  out.put('T');
  print(local.time(), out);
  print_offset_seconds(offset_seconds, out);
  out.put('[');
  out.put(key);
  out.put(']');
}

}  // namespace quorvane
