// Whole columns of values at once: fixed-width texts (NumPy's S and U
// arrays) read into day or nanosecond counts, and counts of any NumPy time
// unit converted exactly to dates, date-times and durations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/common.h"
#include "core/date.h"
#include "core/datetime.h"
#include "core/detail/canonical.h"
#include "core/duration.h"
#include "core/offset.h"

namespace quorvane::column {

// ---------------------------------------------------------------------------
// Fixed-width texts

/// How the items of a fixed-width column hold their characters.
enum class Encoding : std::uint8_t {
  Bytes,  // one byte per character (NumPy S): ASCII, anything else is refused
  Ucs4,   // one native-endian 32-bit code point per character (NumPy U)
};

/// A column of count items of item_size bytes, stride bytes apart; trailing
/// NUL characters of an item are padding, not text.
struct FixedWidthTexts {
  const char* data;
  std::size_t count;
  std::ptrdiff_t stride;
  std::size_t item_size;
  Encoding encoding;

  /// The bytes a caller must lend read_item for one item's UTF-8 text.
  std::size_t scratch_size() const {
    return encoding == Encoding::Bytes ? 0 : item_size / 4 * 4;
  }
};

/// The size of the item without its trailing NUL bytes, eight at a time.
inline std::size_t without_padding(const char* item, std::size_t size) {
  while (size >= 8) {
    // The item's last byte lands in the top bits.
    const std::uint64_t last = detail::load_8_bytes(item + size - 8);
    if (last != 0) return size - static_cast<std::size_t>(__builtin_clzll(last) / 8);
    size -= 8;
  }
  while (size > 0 && item[size - 1] == '\0') --size;
  return size;
}

/// read_item of a Bytes column, inline: the loops over NumPy S arrays call it
/// for every item.
inline std::string_view read_bytes_item(const FixedWidthTexts& texts, std::size_t i,
                                        bool* valid) {
  const char* item = texts.data + static_cast<std::ptrdiff_t>(i) * texts.stride;
  const std::size_t size = without_padding(item, texts.item_size);
  // Every parser accepts ASCII alone, but for the Unicode white space that
  // OffsetDateTime::parse trims from the ends. So a byte at or above 0x80
  // can only be accepted at either end, and testing those two bytes is
  // enough to refuse every item that is not ASCII and would parse.
  *valid = size == 0 || (static_cast<unsigned char>(item[0]) < 0x80 &&
                         static_cast<unsigned char>(item[size - 1]) < 0x80);
  return {item, size};
}

/// The text of item i as UTF-8: the item itself for Bytes, or its code
/// points encoded into scratch (scratch_size() bytes) for Ucs4. Sets *valid to
/// false, and the text is then meaningless, for a byte at or above 0x80, a
/// surrogate or a code point beyond U+10FFFF.
std::string_view read_item(const FixedWidthTexts& texts, std::size_t i, char* scratch,
                           bool* valid);

// ---------------------------------------------------------------------------
// Texts to counts

/// Why a column conversion stopped at an item, or None. The core's loops
/// give the first four; the last three are for callers that read the items
/// from containers of their own, which the core does not know.
enum class Fault : std::uint8_t {
  None,
  Invalid,     // the one-value parser refuses the text
  OutOfRange,  // it parsed, but its count does not fit the column's type
  Malformed,   // the item's bounds point outside the column's characters
  NotText,     // the item is not a text at all
  Raised,      // reading the item failed, and the caller's error is set
  Changed,     // the container changed size while it was read
};

/// Where a column conversion stopped: index is the column's length, and
/// fault None, when every item converted.
struct Stop {
  std::int64_t index;
  Fault fault;
};

/// The instant as NumPy's datetime64[ns] holds it: nanoseconds since the
/// epoch within int64, whose least value means NaT and is therefore refused.
inline Fault to_int64_nanos(const DateTime& dt, std::int64_t* out) {
  const i128 nanos = unix_timestamp_nanos(dt);
  if (nanos <= INT64_MIN || nanos > INT64_MAX) return Fault::OutOfRange;
  *out = static_cast<std::int64_t>(nanos);
  return Fault::None;
}

/// Date::parse to days since 1970-01-01; every date fits.
inline Fault parse_days(std::string_view text, std::int64_t* out) {
  const auto parsed = Date::parse(text);
  if (!parsed) return Fault::Invalid;
  *out = days_since_unix_epoch(parsed.value());
  return Fault::None;
}

/// The first and the last year whose every instant datetime64[ns] holds.
inline constexpr std::int32_t kFirstWholeNanosYear = 1678;
inline constexpr std::int32_t kLastWholeNanosYear = 2261;

/// Unix nanoseconds at the start of each year from kFirstWholeNanosYear to
/// kLastWholeNanosYear.
inline constexpr auto kYearStartNanos = [] {
  std::array<std::int64_t, kLastWholeNanosYear - kFirstWholeNanosYear + 1> starts{};
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::int32_t year = kFirstWholeNanosYear + static_cast<std::int32_t>(i);
    starts[i] = days_since_unix_epoch(Date::create(year, 1, 1).value()) * kSecondsPerDay *
                kNanosPerSecond;
  }
  return starts;
}();

static_assert(kYearStartNanos.front() == -9'214'560'000'000'000'000);  // 1678-01-01T00:00:00Z
// The last year ends within int64, and the year before the first begins outside it.
static_assert(days_since_unix_epoch(Date::create(kLastWholeNanosYear + 1, 1, 1).value()) *
                  kSecondsPerDay <= INT64_MAX / kNanosPerSecond);
static_assert(days_since_unix_epoch(Date::create(kFirstWholeNanosYear - 1, 1, 1).value()) *
                  kSecondsPerDay < INT64_MIN / kNanosPerSecond);

/// parse_utc_nanos for every text its table of years cannot count: out of
/// line, so that the common reading stays small enough to inline into the
/// loops.
[[gnu::noinline]] Fault parse_utc_nanos_general(std::string_view text, std::int64_t* out);

/// DateTime::parse to Unix nanoseconds within int64.
inline Fault parse_utc_nanos(std::string_view text, std::int64_t* out) {
  // A canonical text in a year that datetime64[ns] holds whole, nearly every
  // text of a column, is counted from the start of its year, where no sum
  // can overflow. The years at the ends of int64 are counted the general way.
  if (detail::CanonicalDateTime f; detail::read_canonical_utc(text, &f) &&
                                   f.year >= kFirstWholeNanosYear &&
                                   f.year <= kLastWholeNanosYear) [[likely]] {
    const std::uint32_t day_of_year = detail::kDaysBeforeMonth[f.month - 1] +
                                      ((f.month > 2) & is_leap_year(f.year)) + f.day - 1u;
    const std::uint32_t second_of_year = day_of_year * std::uint32_t{kSecondsPerDay} +
                                         f.hour * 3600u + f.minute * 60u + f.second;
    *out = kYearStartNanos[static_cast<std::size_t>(f.year - kFirstWholeNanosYear)] +
           std::int64_t{second_of_year} * kNanosPerSecond + f.nanosecond;
    return Fault::None;
  }
  return parse_utc_nanos_general(text, out);
}

/// OffsetDateTime::parse to the Unix nanoseconds of its instant within int64.
inline Fault parse_offset_nanos(std::string_view text, std::int64_t* out) {
  const auto parsed = OffsetDateTime::parse(text);
  if (!parsed) return Fault::Invalid;
  return to_int64_nanos(parsed.value().utc(), out);
}

/// How many items ahead parse_all asks for an item's memory: the texts of a
/// fixed-width column lie one after another, a few to a cache line, so the
/// distance is long.
inline constexpr std::size_t kFixedWidthPrefetchAhead = 64;

/// Converts every text of the column with parse (one of the parse_* above)
/// into out[0..count), stopping at the first that fails; an item that is
/// not valid text stops it as Invalid.
template <class Parse>
Stop parse_all(const FixedWidthTexts& texts, char* scratch, std::int64_t* out, Parse parse) {
  // One loop per encoding, so that the bytes of an S item are read inline.
  auto convert = [&](auto read) -> Stop {
    for (std::size_t i = 0; i < texts.count; ++i) {
      // Asked for a few items ahead, the texts arrive while the items before
      // are parsed.
      __builtin_prefetch(texts.data +
                         static_cast<std::ptrdiff_t>(i + kFixedWidthPrefetchAhead) * texts.stride);
      bool valid = true;
      const std::string_view text = read(i, &valid);
      const Fault fault = valid ? parse(text, &out[i]) : Fault::Invalid;
      if (fault != Fault::None) return {static_cast<std::int64_t>(i), fault};
    }
    return {static_cast<std::int64_t>(texts.count), Fault::None};
  };
  if (texts.encoding == Encoding::Bytes) {
    return convert([&](std::size_t i, bool* valid) { return read_bytes_item(texts, i, valid); });
  }
  return convert(
      [&](std::size_t i, bool* valid) { return read_item(texts, i, scratch, valid); });
}

// ---------------------------------------------------------------------------
// Counts of a time unit

/// NumPy's time units, coarsest first.
enum class Unit : std::uint8_t { Year, Month, Week, Day, Hour, Minute, Second, Milli, Micro, Nano,
                                 Pico, Femto, Atto };

/// A unit and its multiple: datetime64[10ms] is {Milli, 10}.
struct TimeUnit {
  Unit unit;
  std::int64_t multiple;
};

/// The unit of a NumPy unit code ("Y", "M", "W", "D", "h", "m", "s", "ms",
/// "us", "ns", "ps", "fs", "as"); false for any other.
bool unit_from_code(std::string_view code, Unit* out);

/// Why a count could not become a value.
enum class CountError : std::uint8_t {
  OutOfRange,     // beyond the value type's range
  NotExact,       // finer than the value type holds (a part of a nanosecond, or of a day)
  NotFixedLength  // a duration in months or years, which have no fixed length
};

/// The variant's name, the text that ends an error's message.
constexpr std::string_view name(CountError e) {
  switch (e) {
    case CountError::OutOfRange: return "OutOfRange";
    case CountError::NotExact: return "NotExact";
    case CountError::NotFixedLength: return "NotFixedLength";
  }
  return "OutOfRange";
}

/// The date-time count units after 1970-01-01T00:00:00Z (before it when
/// negative), exactly.
Result<DateTime, CountError> datetime_from_count(std::int64_t count, TimeUnit unit);

/// The date count units after 1970-01-01, which must be whole days.
Result<Date, CountError> date_from_count(std::int64_t count, TimeUnit unit);

/// The duration of count units, exactly.
Result<Duration, CountError> duration_from_count(std::int64_t count, TimeUnit unit);

}  // namespace quorvane::column
