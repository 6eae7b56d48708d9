// Times of day with nanosecond resolution and their text form
// "HH:MM:SS[.fffffffff]".
#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

#include "core/common.h"
#include "core/detail/canonical.h"

namespace quorvane {

/// Every day has exactly this many seconds: there are no leap seconds.
inline constexpr std::int64_t kSecondsPerDay = 86'400;
inline constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

enum class TimeError : std::uint8_t { InvalidTime };

/// The variant's name, the text that ends an error's message.
constexpr std::string_view name(TimeError) { return "InvalidTime"; }

/// True when hour, minute, second and nanosecond are each within their range.
constexpr bool is_valid_time(std::uint8_t hour, std::uint8_t minute, std::uint8_t second,
                             std::uint32_t nanosecond) {
  // Bitwise, not short-circuit: the parsers test many fields at once.
  return (hour < 24) & (minute < 60) & (second < 60) & (nanosecond < kNanosPerSecond);
}

/// A time of day: hour 0-23, minute 0-59, second 0-59 (never 60) and
/// nanosecond 0-999,999,999.
class Time {
 public:
  /// The time with these fields.
  /// Errors: InvalidTime when any field is beyond its range.
  static constexpr Result<Time, TimeError> create(std::uint8_t hour, std::uint8_t minute,
                                                  std::uint8_t second,
                                                  std::uint32_t nanosecond) {
    if (!is_valid_time(hour, minute, second, nanosecond)) return TimeError::InvalidTime;
    return Time(hour, minute, second, nanosecond);
  }

  /// The time of fields already known to be valid (is_valid_time holds), for
  /// readers that check many fields at once: they are not checked again.
  static constexpr Time from_valid_fields(std::uint8_t hour, std::uint8_t minute,
                                          std::uint8_t second, std::uint32_t nanosecond) {
    assert(is_valid_time(hour, minute, second, nanosecond));
    return Time(hour, minute, second, nanosecond);
  }

  /// Reads "H...:M...:S...[.f]": one or more ASCII digits per field (leading
  /// zeros allowed) and an optional fraction of one to nine digits. Reads
  /// nothing beyond text.size(), so it may be given a slice of a longer text.
  /// Errors: InvalidTime for any other text (whitespace, signs, letters,
  /// non-ASCII digits) and for a field beyond its range.
  /// Example: "1:2:3.5" is 01:02:03.5; "24:00:00" and "12:00:00." fail.
  static Result<Time, TimeError> parse(std::string_view text);

  constexpr std::uint8_t hour() const { return static_cast<std::uint8_t>(fields_); }
  constexpr std::uint8_t minute() const { return static_cast<std::uint8_t>(fields_ >> 8); }
  constexpr std::uint8_t second() const { return static_cast<std::uint8_t>(fields_ >> 16); }
  constexpr std::uint32_t nanosecond() const { return static_cast<std::uint32_t>(fields_ >> 32); }

  /// Whole seconds since midnight, 0 to 86,399; the nanosecond is dropped.
  constexpr std::uint32_t seconds_since_midnight() const {
    return hour() * 3600u + minute() * 60u + second();
  }

  /// Nanoseconds since midnight, 0 to 86,399,999,999,999.
  constexpr std::uint64_t nanos_since_midnight() const {
    return std::uint64_t{seconds_since_midnight()} * kNanosPerSecond + nanosecond();
  }

  /// The time second_of_day seconds and nanosecond nanoseconds after
  /// midnight, for callers whose arithmetic already keeps both in range
  /// (second_of_day below kSecondsPerDay, nanosecond below kNanosPerSecond):
  /// they are not checked.
  static constexpr Time from_second_of_day(std::uint32_t second_of_day,
                                           std::uint32_t nanosecond) {
    assert(second_of_day < kSecondsPerDay && nanosecond < kNanosPerSecond);
    return Time(static_cast<std::uint8_t>(second_of_day / 3600),
                static_cast<std::uint8_t>(second_of_day % 3600 / 60),
                static_cast<std::uint8_t>(second_of_day % 60), nanosecond);
  }

  friend constexpr bool operator==(const Time&, const Time&) = default;

 private:
  constexpr Time(std::uint8_t hour, std::uint8_t minute, std::uint8_t second,
                 std::uint32_t nanosecond)
      : fields_(hour | std::uint32_t{minute} << 8 | std::uint32_t{second} << 16 |
                std::uint64_t{nanosecond} << 32) {}

  // parse for every text but a valid canonical one: out of line, so that
  // the canonical reading stays small enough to inline into its callers.
  [[gnu::noinline]] static Result<Time, TimeError> parse_general(std::string_view text);

  // The hour, minute and second in the low bytes and the nanosecond in the
  // high half of one word: made, copied and compared in a register rather
  // than field by field.
  std::uint64_t fields_;
};

static_assert(std::is_trivially_copyable_v<Time>);
static_assert(Time::create(23, 59, 59, 999'999'999).value().nanos_since_midnight() ==
              kSecondsPerDay * kNanosPerSecond - 1);

inline Result<Time, TimeError> Time::parse(std::string_view text) {
  // The canonical "HH:MM:SS[.f{1,9}]" is read at fixed positions with one
  // test for both its shape and its fields. Every other text, and a canonical
  // one with a field out of range, is read the general way, which gives the
  // same answer for every canonical text.
  if (const std::size_t size = text.size(); size == 8 || (size >= 10 && size <= 18)) {
    const auto f = detail::read_canonical_time(text.data(), size);
    if ((f.mismatch | !is_valid_time(f.hour, f.minute, f.second, f.nanosecond)) == 0) {
      return from_valid_fields(f.hour, f.minute, f.second, f.nanosecond);
    }
  }
  return parse_general(text);
}

/// Ordered by nanoseconds since midnight, the same as (hour, minute, second,
/// nanosecond) taken lexicographically.
constexpr std::strong_ordering operator<=>(const Time& a, const Time& b) {
  return a.nanos_since_midnight() <=> b.nanos_since_midnight();
}

/// Writes "HH:MM:SS", then, for a non-zero nanosecond, '.' and the fraction
/// without its trailing zeros (one to nine digits).
void print(const Time& time, TextSink& out);

}  // namespace quorvane
