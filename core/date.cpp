// Date from a day count, day arithmetic, and the date text form.
#include "core/date.h"

namespace quorvane {

namespace {

// The same algorithm in 32-bit arithmetic, which is faster, with the shift
// of 82 cycles that the paper's 32-bit version uses. It is exact while
// 4 * N + 3 fits in 32 bits: years -32800 to about 2.9 million.
constexpr std::uint32_t kNarrowCycles = 82;
constexpr std::uint32_t kNarrowShift = 719468 + 146097 * kNarrowCycles;  // K
constexpr std::int64_t kNarrowMinDays = -std::int64_t{kNarrowShift};
constexpr std::int64_t kNarrowMaxDays = (std::int64_t{1} << 30) - 1 - kNarrowShift;

}  // namespace

Date Date::from_days_narrow(std::int64_t days) {
  const std::uint32_t N = static_cast<std::uint32_t>(days + kNarrowShift);  // [0, 2^30)
  const std::uint32_t N_1 = 4 * N + 3;
  const std::uint32_t C = N_1 / 146097;
  const std::uint32_t N_C = N_1 % 146097 / 4;
  const std::uint32_t N_2 = 4 * N_C + 3;
  const std::uint64_t P_2 = std::uint64_t{2939745} * N_2;
  const std::uint32_t Z = static_cast<std::uint32_t>(P_2 >> 32);
  const std::uint32_t N_Y = static_cast<std::uint32_t>(P_2) / 2939745 / 4;
  const std::uint32_t Y = 100 * C + Z;
  const std::uint32_t N_3 = 2141 * N_Y + 197913;
  const std::uint32_t M = N_3 >> 16;
  const std::uint32_t D = (N_3 & 0xFFFF) / 2141;
  const bool J = N_Y >= 306;
  const std::int64_t year = std::int64_t{Y} + J - 400 * std::int64_t{kNarrowCycles};
  return Date(static_cast<std::int32_t>(year), static_cast<std::uint8_t>(J ? M - 12 : M),
              static_cast<std::uint8_t>(D + 1));
}

Result<Date, DateError> Date::from_days_since_unix_epoch(std::int64_t days) {
  if (days < kMinDays || days > kMaxDays) return DateError::OutOfRange;
  if (days >= kNarrowMinDays && days <= kNarrowMaxDays) return from_days_narrow(days);

  // Neri and Schneider, "Euclidean affine functions and their application to
  // calendar algorithms" (2022), to_date of section 5 with its symbols,
  // widened to 64 bits. The count is shifted by s whole 400-year cycles (and
  // to 0000-03-01) so that every step works on non-negative numbers.
  constexpr std::uint64_t s = 5368710;
  constexpr std::uint64_t K = 719468 + 146097 * s;
  constexpr std::uint64_t L = 400 * s;
  static_assert(K + kMinDays >= 0, "the shift must cover the first day of the range");

  const std::uint64_t N = static_cast<std::uint64_t>(days + static_cast<std::int64_t>(K));
  // Century.
  const std::uint64_t N_1 = 4 * N + 3;
  const std::uint64_t C = N_1 / 146097;             // [0, 42949676]
  const std::uint64_t N_C = N_1 % 146097 / 4;       // [0, 36524] day of the century
  // Year of the century, by the multiply-and-shift form of division by 1461.
  const std::uint64_t N_2 = 4 * N_C + 3;
  const std::uint64_t P_2 = 2939745 * N_2;
  const std::uint64_t Z = P_2 >> 32;                                  // [0, 99]
  const std::uint64_t N_Y = static_cast<std::uint32_t>(P_2) / 2939745 / 4;  // [0, 365] from 1 March
  const std::uint64_t Y = 100 * C + Z;
  // Month and day, with the year starting in March.
  const std::uint64_t N_3 = 2141 * N_Y + 197913;
  const std::uint64_t M = N_3 >> 16;                  // [3, 14]
  const std::uint64_t D = (N_3 & 0xFFFF) / 2141;      // [0, 30]
  // Back to January as the first month.
  const bool J = N_Y >= 306;
  const std::int64_t year = static_cast<std::int64_t>(Y + J) - static_cast<std::int64_t>(L);
  const auto month = static_cast<std::uint8_t>(J ? M - 12 : M);
  const auto day = static_cast<std::uint8_t>(D + 1);
  return Date(static_cast<std::int32_t>(year), month, day);
}

Result<Date, DateError> add_days(const Date& date, std::int64_t days) {
  // Most steps stay inside the month and need no day count.
  if (days > -31 && days < 31) {
    const std::int64_t day = date.day() + days;
    if (day >= 1 && day <= days_in_month(date.year(), date.month())) {
      return Date(date.year(), date.month(), static_cast<std::uint8_t>(day));
    }
  }
  std::int64_t sum;
  if (!checked_add(days_since_unix_epoch(date), days, &sum)) return DateError::OutOfRange;
  return Date::from_days_since_unix_epoch(sum);
}

void print(const Date& date, TextSink& out) {
  const std::int64_t year = date.year();
  if (year < 0) {
    out.put('-');
    out.put_digits(static_cast<std::uint64_t>(-year), 3);  // the sign is the fourth character
  } else {
    out.put_digits(static_cast<std::uint64_t>(year), 4);
  }
  out.put('-');
  out.put_two_digits(date.month());
  out.put('-');
  out.put_two_digits(date.day());
}

Result<Date, DateError> Date::parse_general(std::string_view text) {
  // One pass: an optional sign, then each field is the run of digits up to
  // the next separator.
  const bool negative = !text.empty() && text[0] == '-';
  std::size_t at = !text.empty() && (negative || text[0] == '+');
  std::uint64_t magnitude, month, day;
  if (!read_bounded_digits(text, &at, negative ? 2147483648u : 2147483647u, &magnitude) ||
      !read_separator(text, &at, '-') || !read_bounded_digits(text, &at, 12, &month) ||
      !read_separator(text, &at, '-') || !read_bounded_digits(text, &at, 31, &day) ||
      at != text.size()) {
    return DateError::InvalidDate;
  }
  const std::int64_t year =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return create(static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month),
                static_cast<std::uint8_t>(day));
}

}  // namespace quorvane
