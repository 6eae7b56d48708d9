// UTC date-times: Unix time conversions, arithmetic with durations, the
// system clock, and the text form "YYYY-MM-DDTHH:MM:SS[.fffffffff]Z".
#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

#include "core/common.h"
#include "core/date.h"
#include "core/duration.h"
#include "core/time.h"

namespace quorvane {

/// Unix seconds of -2147483648-01-01T00:00:00Z and 2147483647-12-31T23:59:59Z:
/// the date-time range is exactly the date range.
inline constexpr std::int64_t kMinUnixSeconds = kMinDays * kSecondsPerDay;
inline constexpr std::int64_t kMaxUnixSeconds = (kMaxDays + 1) * kSecondsPerDay - 1;
/// Unix nanoseconds of the first and of the last instant of the range.
inline constexpr i128 kMinUnixNanos = i128{kMinUnixSeconds} * kNanosPerSecond;
inline constexpr i128 kMaxUnixNanos = i128{kMaxUnixSeconds} * kNanosPerSecond + kNanosPerSecond - 1;

static_assert(kMinUnixSeconds == -67'768'100'567'971'200);
static_assert(kMaxUnixSeconds == 67'767'976'233'532'799);

/// A date and a time of day in UTC; every pair of a valid Date and a valid
/// Time is one, so the range runs from -2147483648-01-01T00:00:00Z to
/// 2147483647-12-31T23:59:59.999999999Z.
class DateTime {
 public:
  static constexpr DateTime create(Date date, Time time) { return DateTime(date, time); }

  /// The instant secs seconds and nanos nanoseconds after the epoch. Any
  /// nanos is accepted: a negative one borrows from the seconds, so (-1,
  /// 500000000) and (0, -500000000) are the same instant.
  /// Errors: OutOfRange when the instant lies outside the range, or when the
  /// carry from nanos takes secs beyond 64 bits.
  [[gnu::always_inline]] static constexpr Result<DateTime, DateError> from_unix_timestamp(
      std::int64_t secs, std::int32_t nanos);

  /// The system's real-time clock, read as UTC; a clock set before 1970
  /// gives the matching earlier date-time.
  /// Errors: OutOfRange when the clock lies outside the range.
  static Result<DateTime, DateError> now_utc();

  /// Reads a date, 'T' (or, when the text has no 'T', a space), a time and a
  /// final 'Z' or 'z'. Nothing is trimmed and no numeric offset is accepted.
  /// Errors: ParseError::Invalid for any other text and for an impossible
  /// date or time.
  static Result<DateTime, ParseError> parse(std::string_view text);

  constexpr Date date() const { return date_; }
  constexpr Time time() const { return time_; }

  friend constexpr bool operator==(const DateTime&, const DateTime&) = default;

 private:
  friend Result<DateTime, DateError> add_duration(const DateTime& dt, const Duration& d);

  constexpr DateTime(Date date, Time time) : date_(date), time_(time) {}

  /// The time nanos_of_day nanoseconds after midnight; less than a day.
  static constexpr Time time_of_day(std::uint64_t nanos_of_day) {
    return Time::from_second_of_day(static_cast<std::uint32_t>(nanos_of_day / kNanosPerSecond),
                                    static_cast<std::uint32_t>(nanos_of_day % kNanosPerSecond));
  }

  // parse for every text but a valid canonical one: out of line, so that
  // the canonical reading stays small enough to inline into its callers.
  [[gnu::noinline]] static Result<DateTime, ParseError> parse_general(std::string_view text);

  Date date_;
  Time time_;
};

namespace detail {

/// Non-zero unless a canonical date-time prefix had the shape and its fields
/// make a valid date and time: a mismatch, to be combined with the rest of
/// the text's.
constexpr std::uint64_t mismatch(const CanonicalDateTime& f) {
  return f.mismatch | !is_valid_date(f.year, f.month, f.day) |
         !is_valid_time(f.hour, f.minute, f.second, f.nanosecond);
}

/// The date-time of a canonical prefix whose mismatch is zero.
constexpr DateTime date_time_of(const CanonicalDateTime& f) {
  return DateTime::create(Date::from_valid_fields(f.year, f.month, f.day),
                          Time::from_valid_fields(f.hour, f.minute, f.second, f.nanosecond));
}

/// The fields of a canonical "YYYY-MM-DDTHH:MM:SS[.f{1,9}]Z" ('T' or a
/// space, 'Z' or 'z'), read at fixed positions with one test for its shape
/// and its fields; false for every other text, and for a canonical one whose
/// fields make no valid date or time.
constexpr bool read_canonical_utc(std::string_view text, CanonicalDateTime* f) {
  const std::size_t size = text.size();
  if (size != 20 && (size < 22 || size > 30)) return false;
  *f = read_canonical_date_time(text.data(), size - 1);
  const char last = text[size - 1];
  return (mismatch(*f) | ((last != 'Z') & (last != 'z'))) == 0;
}

}  // namespace detail

inline Result<DateTime, ParseError> DateTime::parse(std::string_view text) {
  // A canonical text's only 'T' or space is the separator, so the general
  // way would split it there too and give the same answer; that way reads
  // every other text, and canonical ones that fail.
  if (detail::CanonicalDateTime f; detail::read_canonical_utc(text, &f)) {
    return detail::date_time_of(f);
  }
  return parse_general(text);
}

constexpr Result<DateTime, DateError> DateTime::from_unix_timestamp(std::int64_t secs,
                                                                    std::int32_t nanos) {
  std::int64_t total = secs;
  auto nanosecond = static_cast<std::uint32_t>(nanos);
  if (nanos < 0 || nanos >= kNanosPerSecond) {
    const std::int32_t carry = floor_div<std::int32_t>(nanos, kNanosPerSecond);  // [-3, 2]
    nanosecond = static_cast<std::uint32_t>(floor_mod<std::int32_t>(nanos, kNanosPerSecond));
    if (!checked_add<std::int64_t>(secs, carry, &total)) return DateError::OutOfRange;
  }
  if (total < kMinUnixSeconds || total > kMaxUnixSeconds) return DateError::OutOfRange;
  // Counted from the first second of the range, which starts a day, the
  // seconds are never negative: plain unsigned division gives the day and the
  // second of the day, with no rounding toward minus infinity to correct.
  const auto since_first = static_cast<std::uint64_t>(total - kMinUnixSeconds);
  const std::uint64_t days_since_first = since_first / kSecondsPerDay;
  const auto second_of_day =
      static_cast<std::uint32_t>(since_first - days_since_first * kSecondsPerDay);
  const std::int64_t days = static_cast<std::int64_t>(days_since_first) + kMinDays;
  return DateTime(Date::from_days_since_unix_epoch(days).value(),
                  Time::from_second_of_day(second_of_day, nanosecond));
}

/// Whole seconds since the epoch, the floor of the instant:
/// 1969-12-31T23:59:59.5Z gives -1.
constexpr std::int64_t unix_timestamp(const DateTime& dt) {
  // [kMinUnixSeconds, kMaxUnixSeconds]: no overflow anywhere in the range.
  return days_since_unix_epoch(dt.date()) * kSecondsPerDay + dt.time().seconds_since_midnight();
}

/// Nanoseconds since the epoch, in [kMinUnixNanos, kMaxUnixNanos].
constexpr i128 unix_timestamp_nanos(const DateTime& dt) {
  return i128{unix_timestamp(dt)} * kNanosPerSecond + dt.time().nanosecond();
}

/// The instant count units of unit_nanos nanoseconds after the epoch
/// (before it for a negative count): milliseconds are 1,000,000.
/// Errors: OutOfRange when the instant lies outside the range.
constexpr Result<DateTime, DateError> from_unix_count(i128 count, std::int64_t unit_nanos) {
  i128 nanos;
  if (!checked_mul<i128>(count, unit_nanos, &nanos) || nanos < kMinUnixNanos ||
      nanos > kMaxUnixNanos) {
    return DateError::OutOfRange;
  }
  // In range, the seconds fit in 64 bits.
  return DateTime::from_unix_timestamp(
      static_cast<std::int64_t>(floor_div<i128>(nanos, kNanosPerSecond)),
      static_cast<std::int32_t>(floor_mod<i128>(nanos, kNanosPerSecond)));
}

/// Whole units of unit_nanos nanoseconds since the epoch, the floor of the
/// instant: 1969-12-31T23:59:59.9995Z is -1 millisecond. The unit divides a
/// second.
constexpr i128 unix_count(const DateTime& dt, std::int64_t unit_nanos) {
  // The nanosecond is never negative, so dividing it alone floors the whole;
  // no 128-bit division is needed.
  const std::int64_t per_second = kNanosPerSecond / unit_nanos;
  return i128{unix_timestamp(dt)} * per_second + dt.time().nanosecond() / unit_nanos;
}

/// The date-time d later (earlier for a negative d).
/// Errors: OutOfRange when the sum leaves the range; it never wraps.
Result<DateTime, DateError> add_duration(const DateTime& dt, const Duration& d);

/// The date-time d earlier (later for a negative d), exactly: unlike adding
/// -d, it does not wrap for the most negative duration.
/// Errors: OutOfRange when the result leaves the range.
Result<DateTime, DateError> subtract_duration(const DateTime& dt, const Duration& d);

static_assert(std::is_trivially_copyable_v<DateTime>);
static_assert(unix_timestamp(DateTime::create(Date::create(-2147483648, 1, 1).value(),
                                              Time::create(0, 0, 0, 0).value())) ==
              kMinUnixSeconds);
static_assert(unix_timestamp_nanos(
                  DateTime::create(Date::create(2147483647, 12, 31).value(),
                                   Time::create(23, 59, 59, 999'999'999).value())) ==
              kMaxUnixNanos);

/// self minus other, exact: at most about 1.36e26 ns in magnitude.
constexpr Duration difference(const DateTime& self, const DateTime& other) {
  return Duration::nanoseconds(unix_timestamp_nanos(self) - unix_timestamp_nanos(other));
}

/// How round_to picks between the two multiples of a unit around a value.
enum class Rounding : std::uint8_t { Floor, Ceil, HalfEven };

enum class RoundError : std::uint8_t { InvalidUnit, OutOfRange };

inline constexpr std::int64_t kNanosPerDay = kSecondsPerDay * kNanosPerSecond;

/// True for a unit of 1 ns to 24 h that a day holds a whole number of times:
/// its multiples then start again at every midnight.
constexpr bool divides_day(const Duration& unit) {
  const i128 n = unit.total_nanos();
  return n > 0 && n <= i128{kNanosPerDay} && i128{kNanosPerDay} % n == 0;
}

/// The nanosecond of the day rounded to a multiple of unit, a divisor of a
/// day; a full day when it rounds up past the last multiple.
constexpr std::uint64_t round_nanos_of_day(std::uint64_t nanos, std::uint64_t unit,
                                           Rounding mode) {
  const std::uint64_t below = nanos - nanos % unit;
  const std::uint64_t rest = nanos - below;  // [0, unit)
  if (rest == 0 || mode == Rounding::Floor) return below;
  if (mode == Rounding::Ceil) return below + unit;
  // Half to even: an exact half goes to the even multiple.
  const bool odd = (below / unit) % 2 != 0;
  return (2 * rest > unit || (2 * rest == unit && odd)) ? below + unit : below;
}

/// The date-time rounded to a multiple of unit counted from midnight UTC.
/// Errors: InvalidUnit when unit does not divide a day (divides_day);
/// OutOfRange when rounding up passes the end of the range.
Result<DateTime, RoundError> round_to(const DateTime& dt, const Duration& unit, Rounding mode);

/// Ordered by instant, the same as comparing the date, then the time.
constexpr std::strong_ordering operator<=>(const DateTime& a, const DateTime& b) {
  if (const auto by_date = a.date() <=> b.date(); by_date != 0) return by_date;
  return a.time() <=> b.time();
}

/// Writes the date, 'T', the time and 'Z'.
void print(const DateTime& dt, TextSink& out);

}  // namespace quorvane
