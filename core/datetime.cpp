// UTC date-times from the system clock, duration arithmetic, and the UTC
// date-time text form.
#include "core/datetime.h"

#include <ctime>

namespace quorvane {

Result<DateTime, DateError> DateTime::now_utc() {
  // POSIX keeps tv_nsec in [0, 999999999] and lets tv_sec go negative, so a
  // clock before 1970 is already the floor split that from_unix_timestamp
  // takes. CLOCK_REALTIME always exists; a failure cannot happen.
  timespec now{};
  [[maybe_unused]] const int rc = clock_gettime(CLOCK_REALTIME, &now);
  assert(rc == 0);
  static_assert(sizeof(now.tv_sec) == sizeof(std::int64_t), "64-bit time_t only");
  return from_unix_timestamp(now.tv_sec, static_cast<std::int32_t>(now.tv_nsec));
}

Result<DateTime, DateError> add_duration(const DateTime& dt, const Duration& d) {
  const i128 count = d.total_nanos();
  // A duration within about 292 years needs no 128-bit arithmetic, and no day
  // count either: whole days move the date, the rest moves the time of day,
  // carrying at most one more day.
  if (count >= INT64_MIN && count <= INT64_MAX) {
    const auto n = static_cast<std::int64_t>(count);
    std::int64_t days = floor_div(n, kNanosPerDay);
    // [0, 2 days)
    std::int64_t nanos_of_day =
        static_cast<std::int64_t>(dt.time().nanos_since_midnight()) + floor_mod(n, kNanosPerDay);
    if (nanos_of_day >= kNanosPerDay) {
      nanos_of_day -= kNanosPerDay;
      ++days;
    }
    Date date = dt.date();
    if (days != 0) {
      const auto shifted = add_days(date, days);
      if (!shifted) return shifted.error();
      date = shifted.value();
    }
    return DateTime(date, DateTime::time_of_day(static_cast<std::uint64_t>(nanos_of_day)));
  }
  i128 sum;
  if (!checked_add(unix_timestamp_nanos(dt), d.total_nanos(), &sum)) return DateError::OutOfRange;
  if (sum < kMinUnixNanos || sum > kMaxUnixNanos) return DateError::OutOfRange;
  // In range, the floor quotient lies in [kMinUnixSeconds, kMaxUnixSeconds].
  const i128 secs = floor_div<i128>(sum, kNanosPerSecond);
  const i128 nanos = floor_mod<i128>(sum, kNanosPerSecond);  // [0, 999999999]
  return DateTime::from_unix_timestamp(static_cast<std::int64_t>(secs),
                                       static_cast<std::int32_t>(nanos));
}

Result<DateTime, DateError> subtract_duration(const DateTime& dt, const Duration& d) {
  // Only the most negative count, -2^127 ns, negates to itself; subtracting
  // it would move far beyond the range, which spans under 2^97 ns.
  constexpr i128 kMostNegative = static_cast<i128>(u128{1} << 127);
  if (d.total_nanos() == kMostNegative) return DateError::OutOfRange;
  return add_duration(dt, -d);
}

void print(const DateTime& dt, TextSink& out) {
  print(dt.date(), out);
  out.put('T');
  print(dt.time(), out);
  out.put('Z');
}

Result<DateTime, ParseError> DateTime::parse_general(std::string_view text) {
  constexpr auto kInvalid = ParseError::Invalid;
  if (text.empty() || (text.back() != 'Z' && text.back() != 'z')) return kInvalid;
  const std::string_view body = text.substr(0, text.size() - 1);

  std::size_t separator = body.find('T');
  if (separator == std::string_view::npos) separator = body.find(' ');
  if (separator == std::string_view::npos) return kInvalid;

  const auto date = Date::parse(body.substr(0, separator));
  if (!date) return kInvalid;
  const auto time = Time::parse(body.substr(separator + 1));
  if (!time) return kInvalid;
  return DateTime(date.value(), time.value());
}

Result<DateTime, RoundError> round_to(const DateTime& dt, const Duration& unit, Rounding mode) {
  if (!divides_day(unit)) return RoundError::InvalidUnit;
  const std::uint64_t nanos = round_nanos_of_day(dt.time().nanos_since_midnight(),
                                                 static_cast<std::uint64_t>(unit.total_nanos()),
                                                 mode);
  if (nanos < static_cast<std::uint64_t>(kNanosPerDay)) {
    return DateTime::create(dt.date(), Time::from_second_of_day(
                                           static_cast<std::uint32_t>(nanos / kNanosPerSecond),
                                           static_cast<std::uint32_t>(nanos % kNanosPerSecond)));
  }
  const auto next = add_days(dt.date(), 1);
  if (!next) return RoundError::OutOfRange;
  return DateTime::create(next.value(), Time::from_second_of_day(0, 0));
}

}  // namespace quorvane
