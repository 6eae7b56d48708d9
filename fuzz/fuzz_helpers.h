// What every parser fuzz target shares: the input copied into a buffer of
// exactly its length (so AddressSanitizer sees any read past the end), a
// check that stops the run with the input shown, printing helpers, and a
// small reference reading of each text form written straight from the
// grammar, independent of the core's parsers, to compare their results with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/common.h"
#include "core/date.h"
#include "core/datetime.h"
#include "core/offset.h"
#include "core/time.h"

namespace quorvane::fuzz {

/// The input in a heap block of exactly its size: one byte more read is a
/// heap-buffer-overflow.
class ExactInput {
 public:
  ExactInput(const std::uint8_t* data, std::size_t size) : bytes_(new char[size]), size_(size) {
    for (std::size_t i = 0; i < size; ++i) bytes_[i] = static_cast<char>(data[i]);
  }
  std::string_view text() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_;
};

[[noreturn]] inline void fail(const char* what, std::string_view input, const char* file,
                              int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\ninput (%zu bytes): \"", file, line, what,
               input.size());
  for (const char c : input) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
      std::fputc(b, stderr);
    } else {
      std::fprintf(stderr, "\\x%02x", b);
    }
  }
  std::fputs("\"\n", stderr);
  std::abort();
}

#define FUZZ_CHECK(condition, input)                                                  \
  do {                                                                                \
    if (!(condition)) ::quorvane::fuzz::fail(#condition, (input), __FILE__, __LINE__); \
  } while (0)

template <class T>
std::string printed(const T& value) {
  TextSink sink;
  print(value, sink);
  return std::string(sink.view());
}

// ---------------------------------------------------------------------------
// Reference readings. Plain scanning and wide arithmetic, no shared helpers
// with the core beyond its value types.

namespace reference {

struct Fields {
  std::int64_t year = 0;
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::int64_t nanosecond = 0;
};

inline bool digit(char c) { return c >= '0' && c <= '9'; }

/// Reads a run of digits at text[*at], saturating its value at cap + 1.
inline bool digits(std::string_view text, std::size_t* at, std::int64_t cap, std::int64_t* value,
                   std::size_t* count = nullptr) {
  const std::size_t start = *at;
  std::int64_t v = 0;
  while (*at < text.size() && digit(text[*at])) {
    v = v * 10 + (text[*at] - '0');
    if (v > cap) v = cap + 1;
    ++*at;
  }
  if (count != nullptr) *count = *at - start;
  *value = v;
  return *at > start;
}

inline bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

inline int month_length(std::int64_t y, int m) {
  constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kLengths[m - 1];
}

/// "[+|-]D+-D+-D+", year in 32 bits, a real month and day.
inline std::optional<Fields> date(std::string_view text) {
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  std::int64_t year, month, day;
  if (!digits(text, &at, std::int64_t{1} << 32, &year)) return std::nullopt;
  if (at >= text.size() || text[at++] != '-') return std::nullopt;
  if (!digits(text, &at, 99, &month)) return std::nullopt;
  if (at >= text.size() || text[at++] != '-') return std::nullopt;
  if (!digits(text, &at, 99, &day) || at != text.size()) return std::nullopt;
  if (negative) year = -year;
  if (year < INT32_MIN || year > INT32_MAX || month < 1 || month > 12 || day < 1 ||
      day > month_length(year, static_cast<int>(month))) {
    return std::nullopt;
  }
  Fields f;
  f.year = year;
  f.month = static_cast<int>(month);
  f.day = static_cast<int>(day);
  return f;
}

/// "D+:D+:D+[.D{1,9}]" within a day, no leap second.
inline std::optional<Fields> time(std::string_view text) {
  std::size_t at = 0;
  std::int64_t h, m, s, fraction = 0;
  if (!digits(text, &at, 99, &h) || at >= text.size() || text[at++] != ':') return std::nullopt;
  if (!digits(text, &at, 99, &m) || at >= text.size() || text[at++] != ':') return std::nullopt;
  if (!digits(text, &at, 99, &s)) return std::nullopt;
  std::int64_t scale = 1;
  if (at < text.size() && text[at] == '.') {
    ++at;
    std::size_t count;
    if (!digits(text, &at, 999'999'999'999, &fraction, &count) || count > 9) return std::nullopt;
    for (std::size_t i = count; i < 9; ++i) scale *= 10;
  }
  if (at != text.size() || h > 23 || m > 59 || s > 59) return std::nullopt;
  Fields f;
  f.hour = static_cast<int>(h);
  f.minute = static_cast<int>(m);
  f.second = static_cast<int>(s);
  f.nanosecond = fraction * scale;
  return f;
}

/// The date and time of text split at its first 'T', or its first space
/// when it has no 'T'.
inline std::optional<Fields> date_and_time(std::string_view text) {
  std::size_t sep = text.find('T');
  if (sep == std::string_view::npos) sep = text.find(' ');
  if (sep == std::string_view::npos) return std::nullopt;
  const auto d = date(text.substr(0, sep));
  const auto t = time(text.substr(sep + 1));
  if (!d || !t) return std::nullopt;
  Fields f = *t;
  f.year = d->year;
  f.month = d->month;
  f.day = d->day;
  return f;
}

/// The UTC form: a date-time followed by 'Z' or 'z', nothing trimmed.
inline std::optional<Fields> utc_date_time(std::string_view text) {
  if (text.empty() || (text.back() != 'Z' && text.back() != 'z')) return std::nullopt;
  return date_and_time(text.substr(0, text.size() - 1));
}

/// Days since 1970-01-01 of a civil date, counting eras of 400 years.
inline std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

inline i128 unix_nanos(const Fields& f) {
  const std::int64_t secs = days_from_civil(f.year, f.month, f.day) * 86400 + f.hour * 3600 +
                            f.minute * 60 + f.second;
  return i128{secs} * 1'000'000'000 + f.nanosecond;
}

struct Offset {
  Fields local;
  std::int32_t offset_seconds = 0;
  i128 utc_nanos = 0;
};

/// Unicode White_Space code points as UTF-8, matched as whole byte strings.
inline constexpr std::string_view kWhiteSpace[] = {
    "\t", "\n", "\v", "\f", "\r", " ", "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001",
    "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a",
    "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};

inline std::string_view trim(std::string_view text) {
  for (bool again = true; again;) {
    again = false;
    for (const std::string_view ws : kWhiteSpace) {
      if (text.starts_with(ws)) {
        text.remove_prefix(ws.size());
        again = true;
      }
      if (text.ends_with(ws)) {
        text.remove_suffix(ws.size());
        again = true;
      }
    }
  }
  return text;
}

/// "+HH:MM", "+H:MM", "+H:M", "+HH:M", "+HH:", "+H:", "+HH", "+HHMM" (or
/// '-'), at most 23:59; the offset in seconds.
inline std::optional<std::int32_t> numeric_offset(std::string_view text) {
  if (text.size() < 3 || (text[0] != '+' && text[0] != '-')) return std::nullopt;
  const std::string_view body = text.substr(1);
  std::string_view hours, minutes;
  const std::size_t colon = body.find(':');
  if (colon != std::string_view::npos) {
    hours = body.substr(0, colon);
    minutes = body.substr(colon + 1);
    if (hours.empty() || hours.size() > 2 || minutes.size() > 2) return std::nullopt;
  } else if (body.size() == 2 || body.size() == 4) {
    hours = body.substr(0, 2);
    minutes = body.substr(2);
  } else {
    return std::nullopt;
  }
  int h = 0, m = 0;
  for (const char c : hours) {
    if (!digit(c)) return std::nullopt;
    h = h * 10 + (c - '0');
  }
  for (const char c : minutes) {
    if (!digit(c)) return std::nullopt;
    m = m * 10 + (c - '0');
  }
  if (h > 23 || m > 59) return std::nullopt;
  return (text[0] == '-' ? -1 : 1) * (h * 3600 + m * 60);
}

/// The RFC 3339 form: trimmed, a date-time, then 'Z', 'z' or a numeric
/// offset; the UTC instant must lie in the date-time range.
inline std::optional<Offset> offset_date_time(std::string_view text) {
  text = trim(text);
  std::size_t sep = text.find('T');
  if (sep == std::string_view::npos) sep = text.find(' ');
  if (sep == std::string_view::npos) return std::nullopt;
  const auto d = date(text.substr(0, sep));
  if (!d) return std::nullopt;
  const std::string_view rest = text.substr(sep + 1);
  std::optional<Fields> t;
  std::int32_t offset = 0;
  if (!rest.empty() && (rest.back() == 'Z' || rest.back() == 'z')) {
    t = time(rest.substr(0, rest.size() - 1));
  } else {
    const std::size_t sign = rest.find_last_of("+-");
    if (sign == std::string_view::npos) return std::nullopt;
    const auto o = numeric_offset(rest.substr(sign));
    if (!o) return std::nullopt;
    offset = *o;
    t = time(rest.substr(0, sign));
  }
  if (!t) return std::nullopt;
  Offset result;
  result.local = *t;
  result.local.year = d->year;
  result.local.month = d->month;
  result.local.day = d->day;
  result.offset_seconds = offset;
  result.utc_nanos = unix_nanos(result.local) - i128{offset} * 1'000'000'000;
  if (result.utc_nanos < kMinUnixNanos || result.utc_nanos > kMaxUnixNanos) return std::nullopt;
  return result;
}

}  // namespace reference

inline bool same(const reference::Fields& f, const Date& d) {
  return f.year == d.year() && f.month == d.month() && f.day == d.day();
}

inline bool same(const reference::Fields& f, const Time& t) {
  return f.hour == t.hour() && f.minute == t.minute() && f.second == t.second() &&
         f.nanosecond == t.nanosecond();
}

inline bool same(const reference::Fields& f, const DateTime& dt) {
  return same(f, dt.date()) && same(f, dt.time());
}

}  // namespace quorvane::fuzz
