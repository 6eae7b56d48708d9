// Fixed-width texts read as UTF-8, and exact conversions from counts of a
// time unit.
#include "core/column.h"

namespace quorvane::column {
namespace {

constexpr i128 kNanosPerDay = i128{kSecondsPerDay} * kNanosPerSecond;

// UTF-8 of one code point at out, or 0 when it has none.
std::size_t encode_utf8(std::uint32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | c >> 6);
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c >= 0xD800 && c <= 0xDFFF) return 0;  // a surrogate encodes as no valid UTF-8
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | c >> 12);
    out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  if (c > 0x10FFFF) return 0;
  out[0] = static_cast<char>(0xF0 | c >> 18);
  out[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// Nanoseconds per unit from Week to Nano; the finer units divide instead.
constexpr std::int64_t kNanosPer[] = {7 * kSecondsPerDay * kNanosPerSecond,
                                      kSecondsPerDay * kNanosPerSecond,
                                      3600 * kNanosPerSecond,
                                      60 * kNanosPerSecond,
                                      kNanosPerSecond,
                                      1'000'000,
                                      1'000,
                                      1};

// The count in nanoseconds when the unit is fixed, at least a nanosecond,
// and the product fits 64 bits, as every datetime64[ns] does: the common
// case, converted without 128-bit division.
bool narrow_nanos(std::int64_t count, TimeUnit unit, std::int64_t* nanos) {
  if (unit.unit < Unit::Week || unit.unit > Unit::Nano) return false;
  std::int64_t per_count;
  const auto per_unit =
      kNanosPer[static_cast<std::size_t>(unit.unit) - static_cast<std::size_t>(Unit::Week)];
  return checked_mul<std::int64_t>(unit.multiple, per_unit, &per_count) &&
         checked_mul<std::int64_t>(count, per_count, nanos);
}

// The count in nanoseconds, exactly, for every unit of fixed length.
Result<i128, CountError> nanos_of(std::int64_t count, TimeUnit unit) {
  constexpr std::int64_t kPerNano[] = {1'000, 1'000'000, 1'000'000'000};
  i128 units;
  if (!checked_mul<i128>(count, unit.multiple, &units)) return CountError::OutOfRange;
  const auto index = static_cast<std::size_t>(unit.unit);
  if (unit.unit >= Unit::Pico) {
    const std::int64_t per_nano = kPerNano[index - static_cast<std::size_t>(Unit::Pico)];
    if (units % per_nano != 0) return CountError::NotExact;
    return units / per_nano;
  }
  i128 nanos;
  if (!checked_mul<i128>(units, kNanosPer[index - static_cast<std::size_t>(Unit::Week)], &nanos)) {
    return CountError::OutOfRange;
  }
  return nanos;
}

// The first day of the month count months after January 1970.
Result<Date, CountError> first_of_month(std::int64_t count, TimeUnit unit) {
  i128 months;
  if (!checked_mul<i128>(count, unit.multiple, &months) ||
      (unit.unit == Unit::Year && !checked_mul<i128>(months, 12, &months))) {
    return CountError::OutOfRange;
  }
  const i128 year = 1970 + floor_div<i128>(months, 12);
  if (year < INT32_MIN || year > INT32_MAX) return CountError::OutOfRange;
  return Date::create(static_cast<std::int32_t>(year),
                      static_cast<std::uint8_t>(floor_mod<i128>(months, 12) + 1), 1)
      .value();
}

bool counts_months(Unit unit) { return unit == Unit::Year || unit == Unit::Month; }

}  // namespace

Fault parse_utc_nanos_general(std::string_view text, std::int64_t* out) {
  const auto parsed = DateTime::parse(text);
  if (!parsed) return Fault::Invalid;
  return to_int64_nanos(parsed.value(), out);
}

std::string_view read_item(const FixedWidthTexts& texts, std::size_t i, char* scratch,
                           bool* valid) {
  if (texts.encoding == Encoding::Bytes) return read_bytes_item(texts, i, valid);
  const char* item = texts.data + static_cast<std::ptrdiff_t>(i) * texts.stride;
  auto code_point = [&](std::size_t k) {
    std::uint32_t c;
    std::memcpy(&c, item + 4 * k, sizeof c);
    return c;
  };
  // The last non-zero byte lies in the last code point that is not padding.
  const std::size_t length = (without_padding(item, texts.item_size / 4 * 4) + 3) / 4;
  std::size_t size = 0;
  std::size_t k = 0;
  // Two ASCII code points at a time while they last.
  for (; k + 2 <= length; k += 2) {
    const std::uint32_t first = code_point(k);
    const std::uint32_t second = code_point(k + 1);
    if ((first | second) >= 0x80) break;
    scratch[size] = static_cast<char>(first);
    scratch[size + 1] = static_cast<char>(second);
    size += 2;
  }
  for (; k < length; ++k) {
    const std::uint32_t c = code_point(k);
    if (c < 0x80) {
      scratch[size++] = static_cast<char>(c);
      continue;
    }
    const std::size_t written = encode_utf8(c, scratch + size);
    if (written == 0) {
      *valid = false;
      return {};
    }
    size += written;
  }
  *valid = true;
  return {scratch, size};
}

bool unit_from_code(std::string_view code, Unit* out) {
  constexpr std::string_view kCodes[] = {"Y",  "M",  "W",  "D",  "h",  "m", "s",
                                         "ms", "us", "ns", "ps", "fs", "as"};
  for (std::size_t i = 0; i < sizeof kCodes / sizeof kCodes[0]; ++i) {
    if (code == kCodes[i]) {
      *out = static_cast<Unit>(i);
      return true;
    }
  }
  return false;
}

Result<DateTime, CountError> datetime_from_count(std::int64_t count, TimeUnit unit) {
  if (counts_months(unit.unit)) {
    const auto date = first_of_month(count, unit);
    if (!date) return date.error();
    return DateTime::create(date.value(), Time::create(0, 0, 0, 0).value());
  }
  if (std::int64_t narrow; narrow_nanos(count, unit, &narrow)) {
    // Every 64-bit count of nanoseconds lies in the range.
    const auto nanos = static_cast<std::int32_t>(floor_mod(narrow, kNanosPerSecond));
    return DateTime::from_unix_timestamp(floor_div(narrow, kNanosPerSecond), nanos).value();
  }
  const auto nanos = nanos_of(count, unit);
  if (!nanos) return nanos.error();
  const i128 n = nanos.value();
  if (n < kMinUnixNanos || n > kMaxUnixNanos) return CountError::OutOfRange;
  // In range, the seconds fit 64 bits.
  const auto made = DateTime::from_unix_timestamp(
      static_cast<std::int64_t>(floor_div<i128>(n, kNanosPerSecond)),
      static_cast<std::int32_t>(floor_mod<i128>(n, kNanosPerSecond)));
  return made.value();
}

Result<Date, CountError> date_from_count(std::int64_t count, TimeUnit unit) {
  if (counts_months(unit.unit)) return first_of_month(count, unit);
  if (unit.unit == Unit::Day && unit.multiple == 1) {
    if (count < kMinDays || count > kMaxDays) return CountError::OutOfRange;
    return Date::from_days_since_unix_epoch(count).value();
  }
  const auto nanos = nanos_of(count, unit);
  if (!nanos) return nanos.error();
  if (nanos.value() % kNanosPerDay != 0) return CountError::NotExact;
  const i128 days = nanos.value() / kNanosPerDay;
  if (days < kMinDays || days > kMaxDays) return CountError::OutOfRange;
  return Date::from_days_since_unix_epoch(static_cast<std::int64_t>(days)).value();
}

Result<Duration, CountError> duration_from_count(std::int64_t count, TimeUnit unit) {
  if (counts_months(unit.unit)) return CountError::NotFixedLength;
  const auto nanos = nanos_of(count, unit);
  if (!nanos) return nanos.error();
  return Duration::nanoseconds(nanos.value());
}

}  // namespace quorvane::column
